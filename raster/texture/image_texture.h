// The bridge from pictures to software textures: ZGLImageE3DTexture is the
// buffer interface (kind kInterfaceE3DTexture) that keeps a picture's
// software texture attached to its buffer record, so that materials and
// sprites draw the picture as a texture; e3dTextureOfImage finds or makes
// it. Also the image descriptors of locked pictures and records.
#pragma once

#include "base/types.h"
#include "pixel/image_buffer.h"
#include "pixel/image_buffer_interface.h"
#include "raster/e3d_device.h"

namespace ZerovaGL {

class ZGLImageObject;

class ZGLImageE3DTexture : public ZGLImageBufferInterface {
    NBX_DECLARE_CLASS()

public:
    ZGLImageE3DTexture() : ZGLImageBufferInterface(kInterfaceE3DTexture) {}
    // Releases the texture.
    ~ZGLImageE3DTexture() override;

    // Marks the texture out of date; 0.
    [[nodiscard]] NBXError NotifyModified(ZGLImageBuffer* record, const Rect* rect) override;
    // Makes the texture when there is none yet: one over the record's own
    // 32-bit pixels, a 32-bit copy of other depths (16-bit pictures through
    // the pixel converters, which read their 5-6-5 and 4-4-4-4 layouts), an
    // empty texture of the record's size for a record without pixels. A
    // copy is converted again when the picture was modified. Always 0.
    [[nodiscard]] NBXError CommitBuffer(ZGLImageBuffer* record) override;
    [[nodiscard]] NBXError ReadBackBuffer(ZGLImageBuffer*, u32) override { return 0; }
    [[nodiscard]] NBXError RequestMipmaps() override { return 0; }
    bool IsReleasedOnReformat(ZGLImageBuffer*) override { return true; }
    bool IsReleasedWithImage(ZGLImageObject*) override { return false; }

    E3DTexture* GetTexture() const { return texture; }
    bool IsDirty() const { return dirty != 0; }

    u32 reserved = 0;
    E3DTexture* texture = nullptr;
    i32 dirty = 1;
};

// The software texture of the picture, made and attached on first use;
// null without an image, when nothing can be attached or no memory is
// left. The picture keeps it.
E3DTexture* e3dTextureOfImage(ZGLImageObject* image);

// An image descriptor (size tag kE3DDescriptorSize) of a picture with the
// given description and first pixel; `palette` may be null.
void e3dDescribeImage(E3DImageDescriptor* out, const ZGLImageBufferInfo& info, u8* pixels,
                      u32* palette, u32 paletteEntries);

// A 32-bit copy of a 16-bit picture in memory the caller owns: the
// converters read the picture's 5-6-5 or 4-4-4-4 layout, which the
// device's own readers (5-5-5) do not.
class E3DConvertedImage {
public:
    E3DConvertedImage() = default;
    ~E3DConvertedImage();
    E3DConvertedImage(const E3DConvertedImage&) = delete;
    E3DConvertedImage& operator=(const E3DConvertedImage&) = delete;

    // True for the depths that are converted before the device reads them.
    static bool Needed(u32 depth) { return depth == 16; }
    // Converts the described picture; false when memory runs out or the
    // picture cannot be converted. `out` then describes the copy.
    [[nodiscard]] bool Convert(const ZGLImageBufferInfo& info, u8* pixels, E3DImageDescriptor* out);

private:
    u8* memory = nullptr;
};

}  // namespace ZerovaGL
