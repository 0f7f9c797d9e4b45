// ZGLPaintContext: the paint context the scripts and sprites create. It
// owns a software paint buffer and forwards every operation to it, taking
// the image objects behind the images it is given (so wrappers such as
// ZGLImage reach the painter as the pictures they hold). Kind-of questions
// and casts it cannot answer itself go to the paint buffer, so a paint
// context casts to the buffer's draw interface.
#pragma once

#include "graphics/object/image_holder.h"
#include "raster/paint/paint_context_interface.h"

namespace ZerovaGL {

class ZGLPaintBuffer;

class ZGLPaintContext : public ZGLPaintContextInterface {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    // Creates the paint buffer on the library heap. When that fails the
    // context stays usable and every drawing operation answers 1.
    ZGLPaintContext();
    // Deletes the owned buffer, then the wrappers.
    ~ZGLPaintContext() override;

    ZGLPaintBuffer* GetPaintBuffer() const { return buffer; }

    // The object given to AttachTargetImage, else the buffer's own target
    // in a wrapper (null when the buffer has none).
    ZGL_PAINT_CONTEXT_OVERRIDES()

private:
    // The picture behind an image given by the caller; a missing one is
    // written to the debug output with `message` and becomes null.
    static ZGLImageObject* PictureOf(ZGLImageObject* image, const char* message);

    ZGLPaintBuffer* buffer = nullptr;
    i32 ownsBuffer = 1;
    ZGLImage targetWrapper;
    ZGLImage zbufferWrapper;
    ZGLImageObject* attachedTarget = nullptr;   // not owned
    ZGLImageObject* attachedZBuffer = nullptr;  // not owned
};

}  // namespace ZerovaGL
