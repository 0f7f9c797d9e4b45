// The image and painting classes of the graphics group (0x10): Image with
// its nested BufferInfo structure and its pixel operations, PaintContext
// with its PaintParam record, and ImageComposition with its Layer (which
// is an Image). They wrap the graphics core's image objects and the
// painter, and enter every machine initialised after InstallGraphicsClasses.
#pragma once

#include <vector>

#include "graphics/object/image_object.h"
#include "graphics/paint/paint_parameter.h"
#include "graphics/psd/image_composition.h"
#include "raster/paint/paint_context_interface.h"
#include "script/builtins/memory/structure_class.h"
#include "script/class/class.h"

namespace Pellion {

class PLImageClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;

    // The wrapper's engine image, or null after raising
    // "this が Image ではありません".
    static ZerovaGL::ZGLImageObject* CastThis(PLContext* ctx, PLObject* self);
    // The engine image behind a script value, or null; raises nothing.
    static ZerovaGL::ZGLImageObject* GetImageObject(PLObject* value);

    // "Image.BufferInfo": the ten words of an image buffer description.
    class BufferInfoClass : public PLStructuredPointerClass {
        PL_DECLARE_CLASS()

    public:
        using PLStructuredPointerClass::PLStructuredPointerClass;
        void DeclareMembers(PLContext* ctx) override;
    };

private:
    // The pixel operations, declared after the file methods.
    void DeclarePixelOperations(PLContext* ctx);
};

class PLPaintContextClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;

    // The wrapper's engine paint context, or null after raising
    // "this が PaintContext ではありません".
    static ZerovaGL::ZGLPaintContextInterface* CastThis(PLContext* ctx, PLObject* self);

    // Storage a paint parameter points into while it is drawn with.
    struct PaintParamStorage {
        ZerovaGL::ZGLAffine affine{};
        std::vector<float> vertices;
    };
    // Fills `out` from a "PaintContext.PaintParam" record: missing or
    // unreadable members count 0. The affine and the vertices are copied
    // into `storage`; only as many vertex pairs as the record's pointer
    // really holds are copied (the count stays the record's).
    static void ReadPaintParam(PLContext* ctx, PLObject* record, ZerovaGL::ZGLPaintParameter& out,
                               PaintParamStorage& storage);

    // "PaintContext.PaintParam": a plain record of one drawing's settings.
    class PaintParamClass : public PLClass {
        PL_DECLARE_CLASS()

    public:
        using PLClass::PLClass;
        void DeclareMembers(PLContext* ctx) override;
    };
};

class PLImageCompositionClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;

    // The wrapper's composition, or null after raising
    // "this が ImageComposition ではありません".
    static ZerovaGL::ZGLImageComposition* CastThis(PLContext* ctx, PLObject* self);

    // "ImageComposition.Layer": derived from "Image".
    class LayerClass : public PLClass {
        PL_DECLARE_CLASS()

    public:
        using PLClass::PLClass;
        void Initialize(PLContext* ctx) override;
        void DeclareMembers(PLContext* ctx) override;
        // The wrapper's layer, or null after raising
        // "this が ImageComposition.Layer ではありません".
        static ZerovaGL::ZGLImageComposition::Layer* CastThis(PLContext* ctx, PLObject* self);
    };
};

// Installs the graphics classes' registrar (once per process is enough).
void InstallGraphicsClasses();

}  // namespace Pellion
