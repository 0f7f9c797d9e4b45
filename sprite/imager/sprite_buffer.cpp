// The sprite's off-screen buffer: its images and the render context that
// paints into them.
#include <memory>

#include "render3d/render_context.h"
#include "sprite/core/sprite_stream.h"
#include "sprite/imager/sprite_imager.h"

// Holds the images a sprite is painted into and the render context for them. Create builds the
// images from one description, and both Duplicate and ReadObject go through it, so the flags for
// the left image and the depth buffer tell what was really made. Copies and stored records carry
// the description and settings, not the pixels.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSprite::Buffer, ZerovaGL::ZGLObject);

namespace ZerovaGL {

namespace {

constexpr u32 kFormatDepth = 0x12005;
// These bits are part of the stored record, so changing a value would make existing records read
// wrongly.
constexpr u32 kBitLeftImage = 1;
constexpr u32 kBitZBuffer = 2;
constexpr u32 kBitClear = 4;

// A buffer of the description for the image; false when it is refused.
bool MakeBuffer(ZGLImage& image, u32 format, u32 depth, i32 width, i32 height, u32 flags) {
    ZGLImageBufferInfo info;
    info.format = format;
    info.depth = depth;
    info.width = width;
    info.height = height;
    return image.CreateBuffer(&info, flags, 1, 0) == NBX_SUCCESS;
}

}  // namespace

ZGLSprite::Buffer::Buffer() : renderContext(new S3DRenderContext) {}

// Defined here because the header only forward-declares S3DRenderContext, and unique_ptr needs the
// complete type to delete it.
ZGLSprite::Buffer::~Buffer() = default;

int ZGLSprite::Buffer::Create(i32 width, i32 height, u32 format, u32 depth, u32 flags,
                              bool withZBuffer, bool stereo) {
    // The old images and flags go first, so when the main image is refused the flags do not claim
    // buffers from an earlier call.
    image.ReleaseBuffer();
    leftImage.ReleaseBuffer();
    zBuffer.ReleaseBuffer();
    hasLeftImage = 0;
    hasZBuffer = 0;
    // Keeps the caller's flags without the bits added below, so Duplicate and the stream pass on
    // the same value.
    creationFlags = flags;
    if (!MakeBuffer(image, format, depth, width, height, flags | ZGLImageObject::bufferNonPowerOf2))
        return 1;
    if (stereo && MakeBuffer(leftImage, format, depth, width, height,
                             flags | ZGLImageObject::bufferNonPowerOf2))
        hasLeftImage = 1;
    if (withZBuffer &&
        MakeBuffer(zBuffer, kFormatDepth, 32, width, height,
                   flags | ZGLImageObject::bufferOnDeviceOnly | ZGLImageObject::bufferNonPowerOf2))
        hasZBuffer = 1;
    return 0;
}

ZGLObject* ZGLSprite::Buffer::Duplicate() {
    auto* copy = new Buffer;
    if (!copy)
        return nullptr;
    // Set before Create, so the copy keeps its settings even when there is no image to describe or
    // its own images are refused.
    copy->clearBeforePaint = clearBeforePaint;
    copy->argbClear = argbClear;
    copy->creationFlags = creationFlags;
    ZGLImageBufferInfo info;
    if (image.GetImageInfo(&info) == NBX_SUCCESS)
        static_cast<void>(copy->Create(info.width, info.height, info.format, info.depth,
                                       creationFlags, hasZBuffer != 0, hasLeftImage != 0));
    return copy;
}

int ZGLSprite::Buffer::WriteObject(SSystem::SFileInterface* stream) {
    sprite_stream::Writer w(stream);
    w.U32((hasLeftImage ? kBitLeftImage : 0) | (hasZBuffer ? kBitZBuffer : 0) |
          (clearBeforePaint ? kBitClear : 0));
    w.U32(argbClear);
    w.U32(creationFlags);
    ZGLImageBufferInfo info;
    // Without an image a default description is written, so the record keeps its fixed length of
    // seven u32 values, 28 bytes.
    if (image.GetImageInfo(&info) != NBX_SUCCESS)
        info = ZGLImageBufferInfo();
    w.U32(info.format);
    w.U32(info.depth);
    w.U32(static_cast<u32>(info.width));
    w.U32(static_cast<u32>(info.height));
    return w.Result();
}

int ZGLSprite::Buffer::ReadObject(SSystem::SFileInterface* stream) {
    sprite_stream::Reader r(stream);
    const u32 bits = r.U32();
    const u32 clearColour = r.U32();
    const u32 flags = r.U32();
    const u32 format = r.U32();
    const u32 depth = r.U32();
    const u32 width = r.U32();
    const u32 height = r.U32();
    // Checked before a field changes. 16384 by 4096 just passes, while 8192 by 8193 fails on the
    // pixel count though both sides are in range.
    if (!r.Ok() || width > kMaxStoredSize || height > kMaxStoredSize ||
        u64{width} * height > kMaxStoredPixels)
        return 1;
    clearBeforePaint = (bits & kBitClear) ? 1 : 0;
    argbClear = clearColour;
    // A buffer stored without an image reads back without one.
    creationFlags = flags;
    if (width == 0 || height == 0)
        return 0;
    // A refused image does not fail the read, since the record itself was complete.
    static_cast<void>(Create(static_cast<i32>(width), static_cast<i32>(height), format, depth,
                             flags, (bits & kBitZBuffer) != 0, (bits & kBitLeftImage) != 0));
    return 0;
}

}  // namespace ZerovaGL
