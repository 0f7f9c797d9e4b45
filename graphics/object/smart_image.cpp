/*
 * Presents one pixel buffer record as an image object, whose locking, palette, format, view and
 * interface calls all act on the current record. Calls that need other storage or a narrower view
 * obtain a new record and swap it in through ReplaceBuffer, which drops the old one through LetGo.
 * A write runs from LockBuffer, which holds the pixel block and remembers the rectangle, to
 * UnlockBuffer, which reports that rectangle as modified and commits the attached interfaces. Each
 * successful lock needs its own unlock. Having no buffer is a normal state, in which locks fail
 * and queries give null or zero.
 */
#include "graphics/object/smart_image.h"

#include <atomic>
#include <cstring>

#include "pixel/image_buffer_interface.h"
#include "pixel/pixel_convert.h"
#include "runtime/thread/process_locks.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSmartImage, ZerovaGL::ZGLImageObject);

namespace ZerovaGL {

namespace {

// Works on a plain i32 through atomic_ref. fetch_add yields the old value, so delta is added once
// more to return the new one: a counter of 2 with delta -1 gives 1.
i32 AtomicAdd(i32& counter, i32 delta) {
    return std::atomic_ref<i32>(counter).fetch_add(delta) + delta;
}

// The parent link is read under the process-wide lock, as the other readers of it here do.
ZGLImageBuffer* ParentOf(ZGLImageBuffer* record) {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    return record->parent;
}

}  // namespace

ZGLSmartImage::ZGLSmartImage(ZGLImageBuffer* record) : buffer(record), ownsBuffer(true) {}

ZGLSmartImage::ZGLSmartImage(ZGLImageBuffer* record, bool owns)
    : buffer(record), ownsBuffer(owns) {}

ZGLSmartImage::~ZGLSmartImage() {
    if (ownsBuffer && buffer)
        LetGo(buffer);
    buffer = nullptr;
    // Locks still outstanding give back their pixel blocks here. Each holds a block reference of
    // its own, apart from the record reference dropped above.
    for (u32 i = 0; i < lockedBlocks.GetLength(); ++i)
        zglReleasePixelBlock(lockedBlocks[i]);
}

// The interfaces go first, while the record is certain to exist, since dropping the reference may
// end its life.
void ZGLSmartImage::LetGo(ZGLImageBuffer* record) {
    zglReleaseInterfacesWithImage(record, this);
    (void)zglReleaseImageBuffer(record);
}

// The new record is in place before the old one is let go, so anything the release sets off
// already sees the new state. The record must bring a reference of its own, even if it is the
// current one, because the object owns it from here on. Outstanding locks are not touched and keep
// their blocks.
void ZGLSmartImage::ReplaceBuffer(ZGLImageBuffer* record) {
    ZGLImageBuffer* old = ownsBuffer ? buffer : nullptr;
    buffer = record;
    ownsBuffer = true;
    if (old)
        LetGo(old);
}

void ZGLSmartImage::AttachBuffer(ZGLImageBuffer* record) {
    ReplaceBuffer(record);
}

ZGLSmartImage* ZGLSmartImage::NewOver(ZGLImageBuffer* record) {
    if (!record)
        return nullptr;
    ZGLSmartImage* image = new ZGLSmartImage(record);
    if (!image)
        (void)zglReleaseImageBuffer(record);
    return image;
}

int ZGLSmartImage::GetLockCount() const {
    // atomic_ref needs a non-const object, hence the cast; the load changes nothing.
    return std::atomic_ref<i32>(const_cast<i32&>(lockCount)).load();
}

NBXError ZGLSmartImage::SelectFrame(int /*frame*/, int side) {
    if (!buffer)
        return NBX_FAILURE;
    // The view is made from the current buffer, so after an earlier selection it starts from that
    // view and not from the image as first attached. If it cannot be made, the current buffer
    // stays.
    ZGLImageBuffer* view = zglCreateImageBufferReference(buffer, nullptr, side);
    if (!view)
        return NBX_FAILURE;
    ReplaceBuffer(view);
    return NBX_SUCCESS;
}

int ZGLSmartImage::GetSelectedFrame(int* side) {
    if (side)
        *side = 0;
    return 0;
}

NBXError ZGLSmartImage::GetImageInfo(ZGLImageBufferInfo* out) {
    if (!buffer || !out)
        return NBX_FAILURE;
    out->Assign(*buffer);
    return NBX_SUCCESS;
}

int ZGLSmartImage::GetPaletteTable(u32* dst, int count) {
    if (!buffer || !dst || count <= 0)
        return 0;
    // At most 256 entries are copied, and the return value tells how many: a request for 300 gives
    // 256.
    const int n = count < 256 ? count : 256;
    if ((buffer->format & formatFlagPalette) && buffer->palette) {
        std::memcpy(dst, buffer->palette, static_cast<std::size_t>(n) * 4);
        return n;
    }
    // A gray image without a palette gets a computed ramp. The multiplication repeats the index in
    // all four bytes, so entry 128 becomes 0x80808080 and entry 255 becomes 0xFFFFFFFF; the limit
    // of 256 keeps the index within one byte.
    if ((buffer->format & formatTypeMask) == formatGray) {
        for (int i = 0; i < n; ++i)
            dst[i] = static_cast<u32>(i) * 0x01010101u;
        return n;
    }
    return 0;
}

int ZGLSmartImage::SetPaletteTable(const u32* src, int count) {
    // The test is for a palette in the record, not for the palette format flag. Only the table
    // changes; no modification notice is sent from here.
    if (!buffer || !buffer->palette || !src || count <= 0)
        return 0;
    const int n = count < 256 ? count : 256;
    std::memcpy(buffer->palette, src, static_cast<std::size_t>(n) * 4);
    return n;
}

void ZGLSmartImage::SetImageOrigin(int x, int y) {
    if (buffer)
        buffer->ptOrigin = {x, y};
}

u8* ZGLSmartImage::LockBuffer(ZGLImageBufferInfo* out, u32 flags, const Rect* rect) {
    if (!buffer)
        return nullptr;
    // The clipping is done in 64 bits so that x + w cannot overflow. With a buffer 100 wide, a
    // rectangle at x = -10 with w = 30 becomes x = 0 and w = min(20, 100) - 0 = 20. A rectangle
    // wholly outside fails the lock.
    i64 x = 0, y = 0, w = buffer->width, h = buffer->height;
    if (rect) {
        x = std::max<i64>(rect->x, 0);
        y = std::max<i64>(rect->y, 0);
        w = std::min<i64>(i64{rect->x} + rect->w, buffer->width) - x;
        h = std::min<i64>(i64{rect->y} + rect->h, buffer->height) - y;
        if (w <= 0 || h <= 0)
            return nullptr;
    }
    ZGLImageBufferInfo memory;
    u8* pixels = zglGetReadablePixels(buffer, &memory);
    // Writable pixels are requested only for a write lock that found no readable ones; a read lock
    // fails in that case.
    if (!pixels && (flags & lockWrite))
        pixels = zglGetWritablePixels(buffer, &memory);
    if (!pixels)
        return nullptr;
    // One block reference for each outstanding lock, so that nested locks
    // release exactly what they took.
    if (lockedBlocks.Add(zglReferencePixelBlock(buffer)) < 0)
        return nullptr;
    // There is one rectangle for the whole object, stored as the caller gave it, and it is what
    // FlushBuffer and UnlockBuffer report. Without a rectangle it covers the full image.
    modifiedRect = rect ? *rect : Rect{0, 0, buffer->width, buffer->height};
    AtomicAdd(lockCount, 1);
    // The caller gets the clipped size, but the pitches of the underlying memory, so rows must be
    // stepped by pitchLine and not by the width.
    if (out) {
        out->format = buffer->format;
        out->depth = buffer->depth;
        out->width = static_cast<i32>(w);
        out->height = static_cast<i32>(h);
        out->ptOrigin = buffer->ptOrigin;
        out->colorClip = buffer->colorClip;
        out->pitchPixel = memory.pitchPixel;
        out->pitchLine = memory.pitchLine;
    }
    // The pointer is to the first pixel of the clipped area: with pitches of 4 and 400 bytes, x =
    // 10 and y = 2 give an offset of 840.
    return pixels + y * memory.pitchLine + x * memory.pitchPixel;
}

NBXError ZGLSmartImage::FlushBuffer(u32 flags) {
    if (!buffer)
        return NBX_FAILURE;
    // Reports the writes so far while the lock stays in force; committing the interfaces is left
    // to UnlockBuffer.
    if (flags & lockWrite)
        return zglNotifyImageBufferModified(buffer, &modifiedRect);
    return NBX_SUCCESS;
}

NBXError ZGLSmartImage::UnlockBuffer(u32 flags) {
    if (!buffer || GetLockCount() <= 0)
        return NBX_FAILURE;
    AtomicAdd(lockCount, -1);
    const u32 n = lockedBlocks.GetLength();
    // The newest block goes first, so after a buffer swap between nested locks each unlock still
    // releases the block its own lock took.
    if (n) {
        zglReleasePixelBlock(lockedBlocks[n - 1]);
        lockedBlocks.RemoveAt(n - 1);
    }
    // The lock does not remember its flags, so a writer must pass lockWrite again here, or the
    // change is neither reported nor committed.
    if (!(flags & lockWrite))
        return NBX_SUCCESS;
    (void)zglNotifyImageBufferModified(buffer, &modifiedRect);
    return zglCommitImageBufferInterfaces(buffer);
}

NBXError ZGLSmartImage::ReadFrameBuffer(const ZGLImageBufferInfo* info, void* pixels, int,
                                        int side) {
    if (!buffer || !info || !pixels)
        return NBX_FAILURE;
    // A temporary record wraps the caller's memory, so the copy writes straight into it. The side
    // matters only for a side-by-side image, where a short-lived view of that half is the source.
    ZGLImageBuffer target;
    target.InitFromInfo(*info);
    target.pixels = static_cast<u8*>(pixels);
    if (!(buffer->format & formatFlagSideBySide))
        return zglCopyImageBuffer(&target, buffer, 0, 0, nullptr);
    ZGLImageBuffer* half = zglCreateImageBufferReference(buffer, nullptr, side);
    if (!half)
        return NBX_FAILURE;
    const NBXError result = zglCopyImageBuffer(&target, half, 0, 0, nullptr);
    (void)zglReleaseImageBuffer(half);
    return result;
}

ZGLImageObject* ZGLSmartImage::NewReference(const Rect* rect, int, int side) {
    if (!buffer)
        return nullptr;
    return NewOver(zglCreateImageBufferReference(buffer, rect, side));
}

NBXError ZGLSmartImage::NormalizeToTexture(u32 flags) {
    return buffer ? zglNormalizeImageBuffer(buffer, (flags & 8) ? 0x05 : 0x03) : NBX_FAILURE;
}

NBXError ZGLSmartImage::NormalizeToMipmapTexture(u32 flags) {
    // Bit 8 chooses as in NormalizeToTexture, with 0x100 added to either value.
    return buffer ? zglNormalizeImageBuffer(buffer, (flags & 8) ? 0x105 : 0x103) : NBX_FAILURE;
}

NBXError ZGLSmartImage::NormalizeToRenderTarget(u32) {
    return buffer ? zglNormalizeImageBuffer(buffer, 0x03) : NBX_FAILURE;
}

NBXError ZGLSmartImage::CreateBuffer(const ZGLImageBufferInfo* info, u32 flags, int, u64) {
    // The old buffer goes before the arguments are checked, so a failed call leaves the object
    // empty.
    ReleaseBuffer();
    if (!info)
        return NBX_FAILURE;
    ZGLImageBuffer* record = zglCreateImageBuffer(info, zglCreationFlagsFromBufferFlags(flags));
    if (!record)
        return NBX_FAILURE;
    ReplaceBuffer(record);
    return NBX_SUCCESS;
}

void ZGLSmartImage::ReleaseBuffer() {
    // The fields are cleared before the record is let go, so nothing reached from the release can
    // find it through this object.
    ZGLImageBuffer* old = ownsBuffer ? buffer : nullptr;
    buffer = nullptr;
    ownsBuffer = false;
    if (old)
        LetGo(old);
}

u32 ZGLSmartImage::GetBufferFlags() {
    return buffer ? zglBufferFlagsOfRecord(buffer) : 0;
}

NBXError ZGLSmartImage::NormalizeFormat(u32 format, u32 depth, u32 flags, int maxWidth,
                                        int maxHeight) {
    if (!buffer)
        return NBX_FAILURE;
    ZGLImageBuffer* result = nullptr;
    const NBXError error =
        zgl_detail::ReformatImageBuffer(buffer, format, depth, flags, maxWidth, maxHeight, &result);
    if (error != NBX_SUCCESS)
        return error;
    // Success with a null result means the record already fits, and it is kept.
    if (result)
        ReplaceBuffer(result);
    return NBX_SUCCESS;
}

ZGLImageObject* ZGLSmartImage::NewAnimationReference(Rect* rects, int count) {
    if (!buffer || count != 1)
        return nullptr;
    if (rects)
        rects[0] = {0, 0, buffer->width, buffer->height};
    (void)zglAddRefImageBuffer(buffer);
    // NewOver takes over the reference added just above. Both objects then share this very record,
    // so a change of pixels through one shows in the other.
    return NewOver(buffer);
}

Rect ZGLSmartImage::RectInRoot(ZGLImageBuffer* record, bool* isRoot) {
    // The parent and the view rectangle are read under one lock so that they belong together.
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    *isRoot = record->parent == nullptr;
    return *isRoot ? Rect{0, 0, record->width, record->height} : record->viewRect;
}

ZGLImageObject* ZGLSmartImage::GetRootImage(Rect* out, int) {
    if (!buffer) {
        if (out)
            *out = Rect();
        return nullptr;
    }
    bool isRoot = false;
    const Rect r = RectInRoot(buffer, &isRoot);
    if (out)
        *out = r;
    // No reference is added on either path, so the caller must not release the result.
    return isRoot ? this : zgl_detail::RootImageOf(ParentOf(buffer));
}

ZGLImageBufferInterface* ZGLSmartImage::FindBufferInterface(u32 kind, Rect* out,
                                                            bool thisRecordOnly) {
    if (!buffer)
        return nullptr;
    ZGLImageBuffer* owner = nullptr;
    ZGLImageBufferInterface* found =
        zglFindBufferInterface(buffer, kind, &owner, out, thisRecordOnly);
    // The interface is committed before it is handed out, against the record the search found it
    // on, which need not be this object's own.
    if (found)
        (void)found->CommitBuffer(owner);
    return found;
}

bool ZGLSmartImage::AttachBufferInterface(ZGLImageBufferInterface* iface, bool toRoot) {
    if (!buffer || !iface)
        return false;
    // The lock spans both the choice of record and the attaching, so the parent link cannot change
    // in between under code that takes the same lock.
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    ZGLImageBuffer* target = toRoot && buffer->parent ? buffer->parent : buffer;
    zglAttachBufferInterface(target, iface);
    return true;
}

bool ZGLSmartImage::DetachBufferInterface(ZGLImageBufferInterface* iface) {
    if (!buffer)
        return false;
    // The interface may have been attached to the parent, so the search climbs from this record
    // upwards and stops at the first that held it.
    for (ZGLImageBuffer* r = buffer; r; r = ParentOf(r))
        if (zglDetachBufferInterface(r, iface))
            return true;
    return false;
}

NBXError ZGLSmartImage::NotifyModified(const Rect* rect) {
    return buffer ? zglNotifyImageBufferModified(buffer, rect) : NBX_FAILURE;
}

void ZGLSmartImage::FlushImageObject() {
    if (buffer)
        (void)zglCommitImageBufferInterfaces(buffer);
}

NBXError ZGLSmartImage::ReadBackBufferInterface(u32 kind) {
    if (!buffer)
        return NBX_FAILURE;
    ZGLImageBuffer* owner = nullptr;
    ZGLImageBufferInterface* found = zglFindBufferInterface(buffer, kind, &owner, nullptr, false);
    if (!found)
        return NBX_FAILURE;
    (void)zglNotifyImageBufferModified(buffer, nullptr);
    (void)found->ReadBackBuffer(owner, 0);
    // Success means that an interface of this kind was found; the results of the notice and of the
    // read back are not passed on.
    return NBX_SUCCESS;
}

NBXError ZGLSmartImage::NotifyChanged(int parameter) {
    return buffer ? zglNotifyImageBufferChanged(buffer, parameter) : NBX_FAILURE;
}

}  // namespace ZerovaGL
