// Records and pixel blocks: creation, views, reference counts, release and
// the re-layout of a root.
#include <atomic>
#include <cstring>
#include <new>

#include "pixel/image_buffer.h"
#include "pixel/image_buffer_interface.h"
#include "pixel/image_buffer_internal.h"
#include "pixel/pixel_convert.h"
#include "runtime/thread/process_locks.h"

using zgl_detail::AllocateBytes;
using zgl_detail::FreeBytes;
using zgl_detail::NextPowerOfTwo;
using zgl_detail::RootOf;

namespace {

// A pixel block: this 16-byte header, then the pixels, so that the pixels
// keep the allocator's 16-byte alignment.
struct PixelBlockHeader {
    i32 referenceCount;
    u32 reserved;
    u64 byteSize;
};
static_assert(sizeof(PixelBlockHeader) == 16, "the block header is 16 bytes");

PixelBlockHeader* HeaderOf(u8* pixels) {
    return reinterpret_cast<PixelBlockHeader*>(pixels - sizeof(PixelBlockHeader));
}

// A zero-filled block of `bytes` pixel bytes with count 1; its pixels.
u8* NewPixelBlock(u64 bytes) {
    void* block = AllocateBytes(sizeof(PixelBlockHeader) + bytes);
    if (!block)
        return nullptr;
    std::memset(block, 0, static_cast<std::size_t>(sizeof(PixelBlockHeader) + bytes));
    auto* header = static_cast<PixelBlockHeader*>(block);
    header->referenceCount = 1;
    header->byteSize = bytes;
    return reinterpret_cast<u8*>(header + 1);
}

ZGLImageBuffer* NewRecord() {
    void* block = AllocateBytes(sizeof(ZGLImageBuffer));
    return block ? new (block) ZGLImageBuffer() : nullptr;
}

void FreeRecord(ZGLImageBuffer* record) {
    record->~ZGLImageBuffer();
    FreeBytes(record);
}

i32 AtomicAdd(i32& counter, i32 delta) {
    return std::atomic_ref<i32>(counter).fetch_add(delta) + delta;
}

// The layout zglCreateImageBuffer gives a description: the record's fields
// and the block size, or false when a size is negative or absurd.
struct Layout {
    u32 format;
    u32 depth;
    i64 width;      // pixels per line of the record (one side of a side-by-side root)
    i64 lineWidth;  // pixels each line holds (both sides)
    i64 height;
    i64 pitchPixel;
    i64 pitchLine;
    u64 blockBytes;
    bool sameSize;  // allocated size equals the size asked for
};

bool MakeLayout(const ZGLImageBufferInfo& desc, u32 flags, Layout* out) {
    if (desc.width < 0 || desc.height < 0 || desc.pitchPixel < 0)
        return false;
    Layout l;
    l.format = desc.format;
    l.depth = desc.depth;
    if ((l.format & formatTypeMask) == formatDefaultRGBA) {
        l.format = formatARGB;
        l.depth = 32;
    }
    if (flags & kImageCreate32Bits)
        l.depth = 32;
    if (l.depth == 0 || l.depth > 64)
        return false;
    const bool sideBySide = (l.format & formatFlagSideBySide) != 0;
    const i64 sides = sideBySide ? 2 : 1;
    i64 w = sides * desc.width;
    i64 h = desc.height;
    l.pitchPixel = std::max<i64>(desc.pitchPixel, (l.depth + 7) / 8);
    // A line holds its packed bits; at 8 bits and more it also holds every
    // pixel at the pixel pitch, so that a larger pitchPixel never steps
    // into the next line.
    auto lineBytes = [&](i64 pixels) {
        const i64 packed = (pixels * l.depth + 7) / 8;
        return l.depth >= 8 ? std::max(packed, pixels * l.pitchPixel) : packed;
    };
    const i64 packed = lineBytes(w);
    l.pitchLine = desc.pitchLine < packed ? (packed + 7) & ~i64{7} : desc.pitchLine;
    if (flags & kImageCreatePowerOf2) {
        w = static_cast<i64>(NextPowerOfTwo(static_cast<u64>(std::max<i64>(w, 1))));
        h = static_cast<i64>(NextPowerOfTwo(static_cast<u64>(std::max<i64>(h, 1))));
        l.pitchLine = w * l.pitchPixel;
    } else if (flags & kImageCreateExactPitch) {
        l.pitchLine = packed;
    }
    l.sameSize = w == sides * desc.width && h == desc.height;
    if (w == 0) {
        w = sides;
        l.pitchLine = w * l.pitchPixel;
    }
    if (h == 0)
        h = 1;
    // A side-by-side root is one side wide while its lines hold both, so
    // the second side starts `width` pixels into each line.
    l.lineWidth = w;
    l.width = w / sides;
    l.height = h;
    if (l.lineWidth > 0x7FFFFFFF || l.height > 0x7FFFFFFF || l.pitchPixel > 0x7FFFFFFF ||
        l.pitchLine > 0x7FFFFFFF)
        return false;
    // The block holds pitchLine x height bytes, and the last line's full
    // width at the pixel pitch as well (depths below 8 bits step one byte a
    // pixel in the byte-wise primitives).
    const i64 lastLine = l.lineWidth * l.pitchPixel;
    const u64 bytes = static_cast<u64>(l.pitchLine) * static_cast<u64>(l.height - 1) +
                      static_cast<u64>(std::max(l.pitchLine, lastLine));
    if (bytes > kMaxPixelBlockBytes)
        return false;
    l.blockBytes = bytes;
    *out = l;
    return true;
}

}  // namespace

u64 zglImageBufferBlockBytes(const ZGLImageBufferInfo* desc, u32 creationFlags) {
    Layout layout;
    return desc && MakeLayout(*desc, creationFlags, &layout) ? layout.blockBytes : 0;
}

ZGLImageBuffer* zglCreateImageBuffer(const ZGLImageBufferInfo* desc, u32 creationFlags) {
    if (!desc)
        return nullptr;
    Layout layout;
    if (!MakeLayout(*desc, creationFlags, &layout))
        return nullptr;
    ZGLImageBuffer* record = NewRecord();
    if (!record)
        return nullptr;
    record->Assign(*desc);
    record->creationFlags = static_cast<u64>(static_cast<i64>(static_cast<i32>(creationFlags)));
    record->format = layout.format;
    record->depth = layout.depth;
    record->width = static_cast<i32>(layout.width);
    record->height = static_cast<i32>(layout.height);
    record->pitchPixel = static_cast<i32>(layout.pitchPixel);
    record->pitchLine = static_cast<i32>(layout.pitchLine);
    if (record->format & formatFlagPalette) {
        record->palette = static_cast<u32*>(AllocateBytes(256 * sizeof(u32)));
        if (!record->palette) {
            FreeRecord(record);
            return nullptr;
        }
        for (u32 i = 0; i < 256; ++i)
            record->palette[i] = i * 0x01010101u;
    }
    if (!(creationFlags & kImageCreateNoPixels)) {
        record->pixels = NewPixelBlock(layout.blockBytes);
        if (!record->pixels) {
            FreeBytes(record->palette);
            FreeRecord(record);
            return nullptr;
        }
    }
    if (layout.sameSize) {
        record->referenceCount = 1;
        return record;
    }
    // The view below holds the root's only reference.
    record->referenceCount = 0;
    const Rect asked = {0, 0, desc->width, desc->height};
    ZGLImageBuffer* view = zglCreateImageBufferReference(record, &asked, 0);
    if (!view) {
        record->referenceCount = 1;
        (void)zglReleaseImageBuffer(record);
    }
    return view;
}

ZGLImageBuffer* zglCreateImageBufferReference(ZGLImageBuffer* source, const Rect* clip, int side) {
    if (!source)
        return nullptr;
    ZGLImageBuffer* view = NewRecord();
    if (!view)
        return nullptr;
    ZGLImageBuffer* root;
    Rect area;
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        if (source->parent) {
            root = source->parent;
            const Rect& sv = source->viewRect;
            area = sv;
            if (clip) {
                // The clip in the source's coordinates, kept inside the
                // source's own rectangle of the root.
                const i64 x0 = std::max<i64>(i64{clip->x} + sv.x, sv.x);
                const i64 y0 = std::max<i64>(i64{clip->y} + sv.y, sv.y);
                const i64 x1 = std::min<i64>(i64{clip->x} + sv.x + clip->w, i64{sv.x} + sv.w);
                const i64 y1 = std::min<i64>(i64{clip->y} + sv.y + clip->h, i64{sv.y} + sv.h);
                area = x1 > x0 && y1 > y0
                           ? Rect{static_cast<i32>(x0), static_cast<i32>(y0),
                                  static_cast<i32>(x1 - x0), static_cast<i32>(y1 - y0)}
                           : Rect{0, 0, 0, 0};
            }
        } else {
            root = source;
            area = clip ? *clip : Rect{0, 0, source->width, source->height};
        }
    }
    zglInitImageBufferView(view, root, &area);
    if (root->format & formatFlagSideBySide) {
        if (side == stereoBoth)
            view->width *= 2;
        else if ((side == stereoRight || side == stereoLeft) && view->pixels)
            view->pixels += static_cast<i64>(side) * root->width * root->pitchPixel;
    }
    view->parent = root;
    view->referenceCount = 1;
    AtomicAdd(root->referenceCount, 1);
    AtomicAdd(root->viewCount, 1);
    return view;
}

NBXError zglAddRefImageBuffer(ZGLImageBuffer* buffer) {
    if (!buffer)
        return NBX_INVALID_PARAMETER;
    AtomicAdd(buffer->referenceCount, 1);
    return NBX_SUCCESS;
}

NBXError zglReleaseImageBuffer(ZGLImageBuffer* buffer) {
    if (!buffer)
        return NBX_INVALID_PARAMETER;
    if (AtomicAdd(buffer->referenceCount, -1) != 0)
        return NBX_SUCCESS;
    zglDeleteBufferInterfaces(buffer);
    if (buffer->parent) {
        AtomicAdd(buffer->parent->viewCount, -1);
        (void)zglReleaseImageBuffer(buffer->parent);
    } else {
        FreeBytes(buffer->palette);
        if (buffer->pixels)
            zglReleasePixelBlock(buffer->pixels);
    }
    FreeRecord(buffer);
    return NBX_SUCCESS;
}

u8* zglReferencePixelBlock(ZGLImageBuffer* buffer) {
    if (!buffer)
        return nullptr;
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    ZGLImageBuffer* root = buffer->parent ? buffer->parent : buffer;
    if (!root->pixels)
        return nullptr;
    AtomicAdd(HeaderOf(root->pixels)->referenceCount, 1);
    return root->pixels;
}

void zglReleasePixelBlock(u8* pixels) {
    if (!pixels)
        return;
    PixelBlockHeader* header = HeaderOf(pixels);
    if (AtomicAdd(header->referenceCount, -1) == 0)
        FreeBytes(header);
}

NBXError zglNormalizeImageBuffer(ZGLImageBuffer* buffer, u32 flags) {
    if (!buffer)
        return NBX_FAILURE;
    ZGLImageBuffer* root;
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        root = buffer->parent ? buffer->parent : buffer;
        const u64 recorded = flags & (kImageCreateMipmap | kImageCreateCubeFaces);
        buffer->creationFlags |= recorded;
        root->creationFlags |= recorded;
    }
    const i32 p = (flags & 0x01) ? 4 : root->pitchPixel;
    i64 width = buffer->width, height = buffer->height;
    if (flags & 0x02) {
        width = static_cast<i64>(NextPowerOfTwo(static_cast<u64>(std::max<i64>(width, 1))));
        height = static_cast<i64>(NextPowerOfTwo(static_cast<u64>(std::max<i64>(height, 1))));
    }
    const bool change = p != root->pitchPixel || width != buffer->width ||
                        height != buffer->height ||
                        ((flags & 0x04) && width * p != root->pitchLine);
    if (!change)
        return NBX_SUCCESS;
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return NBX_FAILURE;
    // Other views of a root read its block: it cannot move under them.
    if (root == buffer && std::atomic_ref<i32>(buffer->viewCount).load() > 0)
        return NBX_FAILURE;

    ZGLImageBufferInfo info;
    info.format = root->format;
    info.depth = static_cast<u32>(8 * p);
    info.width = static_cast<i32>(width);
    info.height = static_cast<i32>(height);
    info.ptOrigin = root->ptOrigin;
    info.pitchPixel = p;
    info.pitchLine = static_cast<i32>(std::min<i64>(width * p, 0x7FFFFFFF));
    u32 createFlags = static_cast<u32>(buffer->creationFlags);
    if (!root->pixels)
        createFlags |= kImageCreateNoPixels;
    // Only the layout asked for here: the normalisation flags of the
    // record's own creation (power-of-two rounding, exact pitch) have been
    // applied to the size above already.
    createFlags &= ~(kImageCreatePowerOf2 | kImageCreateExactPitch | kImageCreate32Bits);
    ZGLImageBuffer* newRoot = zglCreateImageBuffer(&info, createFlags);
    if (!newRoot)
        return NBX_FAILURE;
    if (newRoot->parent) {
        // Not expected (the size is already what it should be); keep the
        // record unchanged rather than stacking views.
        (void)zglReleaseImageBuffer(newRoot);
        return NBX_FAILURE;
    }
    if (root->pixels && newRoot->pixels)
        (void)zglConvertImageBuffer(newRoot, buffer, 0, 0, nullptr);
    if (root->palette && newRoot->palette)
        std::memcpy(newRoot->palette, root->palette, 256 * sizeof(u32));

    zglReleaseInterfacesOnReformat(buffer);
    ZGLImageBuffer* oldParent;
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        oldParent = buffer->parent;
    }
    if (oldParent) {
        AtomicAdd(oldParent->viewCount, -1);
        (void)zglReleaseImageBuffer(oldParent);
    } else {
        // The record was the root: it lets go of what only a root owns.
        FreeBytes(buffer->palette);
        if (buffer->pixels)
            zglReleasePixelBlock(buffer->pixels);
    }
    const Rect whole = {0, 0, newRoot->width, newRoot->height};
    const u64 keptFlags = buffer->creationFlags;
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        zglInitImageBufferView(buffer, newRoot, &whole);
        buffer->creationFlags = keptFlags | newRoot->creationFlags;
        buffer->parent = newRoot;  // takes over the creator's reference
    }
    AtomicAdd(newRoot->viewCount, 1);
    return NBX_SUCCESS;
}
