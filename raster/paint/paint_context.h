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
    ZGLImageObject* GetTargetImage() override;
    ZGLImageObject* GetTargetZBuffer() override;
    [[nodiscard]] NBXError GetViewPort(Rect* out) override;
    [[nodiscard]] NBXError AttachTargetImage(ZGLImageObject* target, ZGLImageObject* zbuffer,
                                             const Rect* view) override;
    [[nodiscard]] NBXError DetachTargetImage() override;
    [[nodiscard]] NBXError AddTransformation(const ZGLAffine* affine, u32 transparency) override;
    [[nodiscard]] NBXError SetTransformation(const ZGLAffine* affine, u32 transparency) override;
    [[nodiscard]] NBXError CurrentAffine(ZGLAffine* out) override;
    i32 CurrentTransparency() override;
    [[nodiscard]] NBXError PushTransformation() override;
    [[nodiscard]] NBXError PopTransformation() override;
    [[nodiscard]] NBXError ResetTransformation() override;
    void SetPaintFlags(u64 flags) override;
    u64 GetPaintFlags() override;
    [[nodiscard]] NBXError FillClearTarget(u32 argb, u64 flags) override;
    [[nodiscard]] NBXError FillRectangle(i32 x, i32 y, i32 width, i32 height, u32 argb, double z,
                                         i32 flags) override;
    [[nodiscard]] NBXError FillPolygon(const float* points, u32 count, u32 argb, double z,
                                       i32 flags) override;
    [[nodiscard]] NBXError DrawImage(const ZGLPaintParameter* param, ZGLImageObject* source,
                                     const Rect* sourceClip) override;
    [[nodiscard]] NBXError DrawMesh(const float* dstMesh, const float* srcMesh, u32 meshWidth,
                                    u32 meshHeight, const ZGLPaintParameter* param,
                                    ZGLImageObject* source, const Rect* sourceClip) override;
    [[nodiscard]] NBXError Flush() override;
    [[nodiscard]] NBXError Finish() override;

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
