/*
 * Supplies the helpers that work on a picture through its virtual operations, plus the translation
 * between buffer flags and a record's creation flags. The copy and blend helpers lock the pixels,
 * describe them in a buffer record on the stack, run a pixel primitive on the records and unlock
 * again.
 */
#include "graphics/object/image_object.h"

#include <cstring>

#include "pixel/image_buffer.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLImageObject, SSystem::SObject);

namespace ZerovaGL {

u32 zglCreationFlagsFromBufferFlags(u32 bufferFlags) {
    using I = ZGLImageObject;
    u32 flags = 0;
    // A texture or render target request picks one of two pairs: bufferForTexture alone (16) gives
    // 0x03, while 16 | 8 gives 0x05. Without either request bufferNonPowerOf2 has no effect.
    if (bufferFlags & (I::bufferForTexture | I::bufferForRenderTarget))
        flags = (bufferFlags & I::bufferNonPowerOf2) ? 0x01 | 0x04 : 0x01 | 0x02;
    if (bufferFlags & I::bufferOnDeviceOnly)
        flags |= 0x38;
    if (bufferFlags & I::bufferNoReadable)
        flags |= kImageCreateNoReadable;
    if (bufferFlags & I::bufferNoWritable)
        flags |= kImageCreateNoWritable;
    return flags;
}

// Not an exact inverse of zglCreationFlagsFromBufferFlags: bufferForRenderTarget is never
// reported, and bufferOnDeviceOnly comes from missing pixels rather than from a creation flag. A
// record without pixels whose flags hold kImageCreate32Bits but not kImageCreatePowerOf2 reports
// at least 256 | 16 | 8 = 280.
u32 zglBufferFlagsOfRecord(const ZGLImageBuffer* record) {
    using I = ZGLImageObject;
    const u64 c = record->creationFlags;
    u32 flags = 0;
    if (c & kImageCreateNoReadable)
        flags |= I::bufferNoReadable;
    if (c & kImageCreateNoWritable)
        flags |= I::bufferNoWritable;
    if (c & kImageCreateMipmap)
        flags |= I::bufferForMipmapTexture;
    if (!record->pixels)
        flags |= I::bufferOnDeviceOnly;
    if (c & kImageCreate32Bits) {
        flags |= I::bufferForTexture;
        if (!(c & kImageCreatePowerOf2))
            flags |= I::bufferNonPowerOf2;
    }
    return flags;
}

ZGLImageObject::Size ZGLImageObject::GetImageSize() {
    ZGLImageBufferInfo info;
    // A failed query looks like a 0 by 0 picture to callers.
    if (GetImageInfo(&info) != NBX_SUCCESS)
        return {0, 0};
    return {info.width, info.height};
}

NBXError ZGLImageObject::CreateImage(i32 width, i32 height, u32 format, u32 depth, u32 bufferFlags,
                                     int frames, u64 duration) {
    ZGLImageBufferInfo info;
    info.format = format;
    info.depth = depth;
    info.width = width;
    info.height = height;
    return CreateBuffer(&info, bufferFlags, frames, duration);
}

NBXError ZGLImageObject::CopyImageBuffer(const ZGLImageBuffer* src) {
    if (!src)
        return NBX_FAILURE;
    // Announces 256 entries, so a source palette must be at least that long.
    if (src->palette)
        SetPaletteTable(src->palette, 256);
    ZGLImageBuffer view;
    u8* pixels = LockBuffer(&view, lockWrite, nullptr);
    if (!pixels)
        return NBX_FAILURE;
    // LockBuffer fills in the size and pitches but returns the address separately, so the record
    // needs it stored by hand.
    view.pixels = pixels;
    // The copy's own result is not reported: the picture is whatever the
    // copy could write.
    (void)zglCopyImageBuffer(&view, const_cast<ZGLImageBuffer*>(src), 0, 0, nullptr);
    (void)UnlockBuffer(lockWrite);
    return NBX_SUCCESS;
}

namespace {

// Locks `dst` read-write and `src` read-only into stack records, runs the
// two-buffer primitive and unlocks `src`, then `dst`.
template <class Operation>
NBXError WithBothLocked(ZGLImageObject* dst, ZGLImageObject* src, Operation operation) {
    if (!src)
        return NBX_INVALID_PARAMETER;
    ZGLImageBuffer d, s;
    d.pixels = dst->LockBuffer(&d, ZGLImageObject::lockReadWrite, nullptr);
    if (!d.pixels)
        return NBX_INVALID_PARAMETER;
    s.pixels = src->LockBuffer(&s, ZGLImageObject::lockRead, nullptr);
    // The destination is already locked at this point, so it must be unlocked before giving up.
    if (!s.pixels) {
        (void)dst->UnlockBuffer(ZGLImageObject::lockReadWrite);
        return NBX_INVALID_PARAMETER;
    }
    const NBXError result = operation(&d, &s);
    (void)src->UnlockBuffer(ZGLImageObject::lockRead);
    (void)dst->UnlockBuffer(ZGLImageObject::lockReadWrite);
    return result;
}

}  // namespace

NBXError ZGLImageObject::CopyImage(ZGLImageObject* src) {
    return WithBothLocked(this, src, [](ZGLImageBuffer* d, ZGLImageBuffer* s) {
        return zglCopyImageBuffer(d, s, 0, 0, nullptr);
    });
}

NBXError ZGLImageObject::BlendImage(ZGLImageObject* src, int x, int y, const Rect* srcClip) {
    return WithBothLocked(this, src, [&](ZGLImageBuffer* d, ZGLImageBuffer* s) {
        return zglBlendImageBuffer(d, s, x, y, srcClip);
    });
}

}  // namespace ZerovaGL
