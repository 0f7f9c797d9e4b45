// ZGLImageNoShadeMaterialInterface: nine unlit materials that carry one
// image as their main texture, kept with the image as an attached buffer
// interface, so the 3-D renderers draw 2-D images with their mesh path.
// The nine are the plain, no-z-buffer and no-z-write forms, each plain,
// with vertex alpha and with additive blending.
#pragma once

#include "pixel/image_buffer_interface.h"
#include "render3d/material.h"

namespace ZerovaGL {

class ZGLImageNoShadeMaterialInterface : public ZGLImageBufferInterface {
    NBX_DECLARE_CLASS()

public:
    static constexpr int kMaterialCount = 9;

    // Creates the nine materials; with an image, their texture slot 0
    // holds the image's own image object.
    explicit ZGLImageNoShadeMaterialInterface(ZGLImageObject* image);
    ~ZGLImageNoShadeMaterialInterface() override;

    // The interface attached to the image, attaching a new one when there
    // is none; `out` (may be null) receives the image's rectangle. Null
    // for a null image or when none can be had.
    static ZGLImageNoShadeMaterialInterface* GetInterface(ZGLImageObject* image, Rect* out);
    // The material for the paint flags (0x20000000 vertex alpha, 0x20000
    // no z-buffer, 0x40000 no z-write) and the extra flags byte (0x8
    // additive); null as for GetInterface.
    static S3DMaterial* GetMaterial(ZGLImageObject* image, Rect* out, u64 paintFlags,
                                    u8 extraFlags);

    // Null when its allocation failed.
    S3DMaterial* MaterialAt(int index) const {
        return index >= 0 && index < kMaterialCount ? materials[index] : nullptr;
    }

    // The record's changes do not concern the materials.
    [[nodiscard]] NBXError NotifyChanged(ZGLImageBuffer*, int) override { return 0; }
    [[nodiscard]] NBXError NotifyModified(ZGLImageBuffer*, const Rect*) override { return 0; }
    [[nodiscard]] NBXError CommitBuffer(ZGLImageBuffer*) override { return 0; }
    [[nodiscard]] NBXError ReadBackBuffer(ZGLImageBuffer*, u32) override { return 0; }
    [[nodiscard]] NBXError RequestMipmaps() override { return 0; }
    bool IsReleasedOnReformat(ZGLImageBuffer*) override { return false; }
    // True for the image it belongs to.
    bool IsReleasedWithImage(ZGLImageObject* image) override { return image == owner; }

private:
    S3DMaterial* materials[kMaterialCount] = {};
    ZGLImageObject* owner;
};

}  // namespace ZerovaGL
