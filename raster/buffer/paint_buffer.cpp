// The paint buffer's life cycle: class records, attaching and locking the
// target, flushing, clearing, and the choice of workers.
#include "raster/buffer/paint_buffer.h"

#include <algorithm>
#include <new>

#include "graphics/object/image_object.h"
#include "runtime/system/platform_utilities.h"

// Both bases are listed, so type queries succeed for either one; DynamicCast must then pick the
// matching part of the object.
const NBXClassInfo ZerovaGL::ZGLPaintBuffer::classInfo = {
    "ZerovaGL::ZGLPaintBuffer", &ZerovaGL::ZGLPaintParameterContext::classInfo,
    &ZerovaGL::ZGLDrawContextInterface::classInfo};

namespace ZerovaGL {

namespace {

constexpr u32 kFarthestDepth = 0x7F000000;  // the f32 2^127

// A stack record over locked pixels, for the image-buffer primitives.
ZGLImageBuffer RecordOver(const ZGLImageBufferInfo& info, u8* origin) {
    // The pixels are set after InitFromInfo because that call clears the pointer. The record
    // doesn't own them, so it is good only while the lock is held.
    ZGLImageBuffer record;
    record.InitFromInfo(info);
    record.pixels = origin;
    return record;
}

}  // namespace

bool ZGLPaintBuffer::IsKindOf(const NBXClassInfo* record) const {
    return nbxRecordIsKindOf(&classInfo, record);
}

void* ZGLPaintBuffer::DynamicCast(const NBXClassInfo* record) {
    // The two bases can lie at different addresses, so the result must point at the part that was
    // asked for. The class's own record yields the context part, and so does any record that both
    // bases share, as it is tested first.
    if (record == &classInfo || nbxRecordIsKindOf(&ZGLPaintParameterContext::classInfo, record))
        return static_cast<ZGLPaintParameterContext*>(this);
    if (nbxRecordIsKindOf(&ZGLDrawContextInterface::classInfo, record))
        return static_cast<ZGLDrawContextInterface*>(this);
    return nullptr;
}

ZGLPaintBuffer::ZGLPaintBuffer() {
    paintFlags = paintSmoothStretch;
}

ZGLPaintBuffer::~ZGLPaintBuffer() {
    ReleaseLocks();
}

// A count of 0 becomes 1. The limit is read when a target is attached, so a change doesn't affect
// the current one.
void ZGLPaintBuffer::LimitWorkers(u32 count) {
    workerLimit = std::clamp<u32>(count, 1, kMaxWorkers);
}

// Gives back whatever is locked, one, both or neither, which lets the error paths of
// AttachTargetImage call it halfway through. The write flag is passed for a buffer only if
// something was drawn since its last flush. Clearing the pointers makes a second call do nothing.
void ZGLPaintBuffer::ReleaseLocks() {
    if (lockedTarget)
        NBX_IGNORE_STATUS(lockedTarget->UnlockBuffer(targetWritten ? ZGLImageObject::lockWrite : 0),
                          "nothing to report on a detach");
    if (lockedZBuffer)
        NBX_IGNORE_STATUS(lockedZBuffer->UnlockBuffer(zWritten ? ZGLImageObject::lockWrite : 0),
                          "nothing to report on a detach");
    lockedTarget = lockedZBuffer = nullptr;
    targetOrigin = zOrigin = nullptr;
    targetWritten = zWritten = false;
}

NBXError ZGLPaintBuffer::AttachTargetImage(ZGLImageObject* target, ZGLImageObject* zbuffer,
                                           const Rect* view) {
    // Earlier locks go first, so attaching again, even to the same image, never holds two. The
    // qualified name keeps a derived class's override from running here.
    NBX_IGNORE_STATUS(ZGLPaintBuffer::DetachTargetImage(), "always 0");
    // Four bytes a pixel with packed rows, the size kept.
    if (target)
        NBX_IGNORE_STATUS(target->NormalizeToTexture(ZGLImageObject::bufferNonPowerOf2),
                          "a target that keeps its layout is drawn through line converters");
    if (zbuffer)
        NBX_IGNORE_STATUS(zbuffer->NormalizeToTexture(ZGLImageObject::bufferNonPowerOf2),
                          "checked below");
    const NBXError attached = ZGLPaintParameterContext::AttachTargetImage(target, zbuffer, view);
    if (attached != NBX_SUCCESS)
        return attached;

    // The view port belongs to the new target only after the base class has attached it, so it
    // can't be read earlier.
    const Rect& vp = ViewPort();
    targetOrigin = target->LockBuffer(&targetInfo, ZGLImageObject::lockReadWrite, &vp);
    if (!targetOrigin)
        return NBX_FAILURE;
    // Set only once the lock has succeeded, since ReleaseLocks unlocks any image stored here.
    lockedTarget = target;
    const u32 bytes = targetInfo.depth >> 3;
    const ZGLImageObject::Size size = target->GetImageSize();
    // Depths below 8 bits give 0 bytes and are refused, as is anything above 4 bytes. The pitch
    // may be larger than the pixel, such as 24-bit colour in 4 bytes.
    bool usable = bytes >= 1 && bytes <= 4 && targetInfo.pitchPixel >= static_cast<i32>(bytes);
    if (usable && zbuffer) {
        zOrigin = zbuffer->LockBuffer(&zInfo, ZGLImageObject::lockReadWrite, &vp);
        if (zOrigin)
            lockedZBuffer = zbuffer;
        // A z-buffer holds one f32 per pixel and covers the whole target.
        const ZGLImageObject::Size zSize = zbuffer->GetImageSize();
        usable = zOrigin && zInfo.depth == 32 && zInfo.pitchPixel == 4 &&
                 zSize.width >= size.width && zSize.height >= size.height;
    }
    if (!usable) {
        ReleaseLocks();
        return NBX_FAILURE;
    }
    // Pixel coordinates are image coordinates from here on.
    targetOrigin -= static_cast<std::ptrdiff_t>(vp.x) * targetInfo.pitchPixel +
                    static_cast<std::ptrdiff_t>(vp.y) * targetInfo.pitchLine;
    // The lock returned the view port's corner, and the origin has now moved back to the image's
    // pixel (0, 0). For a view port at (10, 5) with pitches of 4 and 400 that is 40 + 2000 = 2040
    // bytes. The size has to describe the whole image too, or clipping would use the wrong bounds.
    targetInfo.width = size.width;
    targetInfo.height = size.height;
    if (zOrigin) {
        zOrigin -= static_cast<std::ptrdiff_t>(vp.x) * zInfo.pitchPixel +
                   static_cast<std::ptrdiff_t>(vp.y) * zInfo.pitchLine;
        // The target's size is used even if the z-buffer is larger, because both are addressed
        // with the same coordinates.
        zInfo.width = size.width;
        zInfo.height = size.height;
    }
    targetWritten = zWritten = false;

    try {
        // Rounds up to units of 8 bytes, so 20 bytes take 3 elements. The size depends on the view
        // port's height, so each attach sets it anew.
        spanListBytes.assign((ZGLPaintSpanList::BytesFor(vp.h) + 7) / 8, 0);
    } catch (const std::bad_alloc&) {
        ReleaseLocks();
        return NBX_FAILURE;
    }
    const u32 processors = std::max<u32>(SSystem::GetProcessorCount(), 1);
    workerCount = std::min({processors, kMaxWorkers, workerLimit});
    // Workers are prepared for the view port's width, and just as many as will be used. If one
    // fails, the locks taken above must be returned.
    for (u32 i = 0; i < workerCount; ++i)
        if (!workers[i].Prepare(static_cast<u32>(vp.w))) {
            ReleaseLocks();
            return NBX_FAILURE;
        }
    return NBX_SUCCESS;
}

// The locks are returned before the base class lets go of the images.
NBXError ZGLPaintBuffer::DetachTargetImage() {
    ReleaseLocks();
    return ZGLPaintParameterContext::DetachTargetImage();
}

// The buffers stay locked, so drawing can go on. Resetting the flags means that a later flush or
// unlock reports only what is written after this point.
NBXError ZGLPaintBuffer::Flush() {
    if (lockedTarget)
        NBX_IGNORE_STATUS(lockedTarget->FlushBuffer(targetWritten ? ZGLImageObject::lockWrite : 0),
                          "a flush has nothing to report");
    if (lockedZBuffer)
        NBX_IGNORE_STATUS(lockedZBuffer->FlushBuffer(zWritten ? ZGLImageObject::lockWrite : 0),
                          "a flush has nothing to report");
    targetWritten = zWritten = false;
    return NBX_SUCCESS;
}

NBXError ZGLPaintBuffer::Finish() {
    return Flush();
}

// Flags of 0 clear both buffers. One that isn't attached is skipped, and the call still succeeds.
NBXError ZGLPaintBuffer::FillClearTarget(u32 argb, u64 flags) {
    const Rect& vp = ViewPort();
    if (targetOrigin && (flags == 0 || (flags & clearTargetColor))) {
        // The origin is the image's first pixel, so the view port serves directly as the clip, and
        // pixels outside it keep their contents.
        ZGLImageBuffer record = RecordOver(targetInfo, targetOrigin);
        NBX_IGNORE_STATUS(zglFillImageBuffer(&record, &argb, &vp), "the view port lies inside");
        targetWritten = true;
    }
    if (zOrigin && (flags == 0 || (flags & clearTargetZBuffer))) {
        ZGLImageBuffer record = RecordOver(zInfo, zOrigin);
        // The fill copies raw bytes, so the depth is passed as the bit pattern of a float. This
        // fits because attaching accepts only z-buffers of 4 bytes a pixel.
        NBX_IGNORE_STATUS(zglFillImageBuffer(&record, &kFarthestDepth, &vp),
                          "the view port lies inside");
        zWritten = true;
    }
    return NBX_SUCCESS;
}

// The right and bottom edges are inclusive: a view port of 10 x 5 at (2, 3) gives 2, 3, 11, 7.
// With zero width the right edge lies left of the left one.
ZGLRect ZGLPaintBuffer::ViewClip() const {
    const Rect& vp = ViewPort();
    return {vp.x, vp.y, vp.x + vp.w - 1, vp.y + vp.h - 1};
}

}  // namespace ZerovaGL
