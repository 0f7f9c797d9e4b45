// Software textures: creation (own pixels, a DIB section or a view of an
// image), reference counting and release.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "raster/texture/texture_internal.h"

namespace e3d_detail {
namespace {

// Creates, shares and frees software textures. A texture lives in one zero-filled heap block that
// holds the hidden words, the header, the row table, the palette and, unless a DIB section or
// another image supplies them, the pixels. The creating functions size and allocate the block,
// fill in the header and then derive the row table and wrap masks from it, so pixels, pitch, width
// and height must be set by then. The reference count and the block's raw address sit in the
// hidden words, where the last release finds them.
constexpr u64 RoundUp16(u64 value) {
    return (value + 15) & ~u64{15};
}

// The header's size rounded to 16: the row table follows it.
constexpr u64 kHeaderBytes = RoundUp16(sizeof(E3DTexture));

bool IsTextureDepth(u32 depth) {
    return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// A zero-filled block of the image heap with room for the hidden words; the
// header starts on 16 bytes with the hidden words in front of it.
E3DTexture* AllocateTexture(u64 bytes) {
    if (bytes > kMaxPixelBlockBytes)
        return nullptr;
    NBXHeap heap = e3dGetImageHeap();
    if (heap == nullptr)
        return nullptr;
    void* block = nbxHeapAllocate(heap, static_cast<std::size_t>(bytes + 32), NBX_HEAP_ZERO_FILL);
    if (block == nullptr)
        return nullptr;
    // Adding 31 and rounding down leaves 16 to 31 bytes in front of the header for the hidden
    // words: a block at 0x1008 gives 0x1020, 24 bytes in. The 32 extra bytes cover the largest
    // shift, so `bytes` still fit behind the header.
    const auto address = (reinterpret_cast<std::uintptr_t>(block) + 31) & ~std::uintptr_t{15};
    auto* texture = reinterpret_cast<E3DTexture*>(address);
    E3DTextureHidden* hidden = HiddenOf(texture);
    hidden->rawBlock = block;
    // The creator's own reference counts as 0, so one release without any added reference already
    // frees the texture.
    hidden->references.store(0, std::memory_order_relaxed);
    return texture;
}

// Tells a full texture from a plain descriptor by its size tag. It has to pass before HiddenOf is
// used, because only a texture has hidden words in front of it.
bool Valid(const E3DTexture* texture) {
    return texture != nullptr && (reinterpret_cast<std::uintptr_t>(texture) & 15) == 0 &&
           texture->size >= kE3DTextureSize;
}

void SetRowsAndMasks(E3DTexture* texture) {
    texture->rows = reinterpret_cast<u8**>(reinterpret_cast<u8*>(texture) + kHeaderBytes);
    BuildRowTable(texture);
    texture->widthMask = WrapMask(texture->width);
    texture->heightMask = WrapMask(texture->height);
}

}  // namespace

u32 WrapMask(i32 size) {
    const u32 limit = (static_cast<u32>(size) + 1) | 1;
    u32 power = 1;
    // Comparing with half the limit stops before the shift could pass the limit. Size 100 gives
    // limit 101 and power 64, so mask 63; size 63 gives limit 65 and the same mask.
    while (power <= limit / 2)
        power <<= 1;
    return power - 1;
}

// A negative pitch works too: `pixels` is then the highest row in memory and the table steps down.
// Whoever changes pixels or pitch must call this again, or the rows point at the old places.
void BuildRowTable(E3DTexture* texture) {
    for (i32 y = 0; y < texture->height; ++y)
        texture->rows[y] = texture->pixels + static_cast<std::ptrdiff_t>(y) * texture->pitch;
}

}  // namespace e3d_detail

extern "C" {

E3DTexture* e3dCreateTexture(u32 format, i32 width, i32 height, u32 depth, u32 flags) {
    using namespace e3d_detail;
    if (!IsTextureDepth(depth))
        return nullptr;
    // Sizes below 1 are raised to 1 rather than refused.
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    // Sizes in 64 bits: a texture too large for the heap or for the 32-bit
    // fields gives null.
    const u64 lineBits = u64{depth} * static_cast<u64>(width);
    if (lineBits > 0xFFFFFF80u)
        return nullptr;
    // Each line is rounded up to whole 16-byte units: 10 pixels of 24 bits are 240 bits, which
    // take 2 units or 32 bytes.
    u64 pitch = ((lineBits + 127) / 128) * 16;
    if ((format & formatFlagSideBySide) != 0)
        pitch *= 2;
    // One line more than the height is allocated. In the heap it follows the last row; in a DIB
    // section it comes before row 0.
    const u64 lines = static_cast<u64>(height) + 1;
    const u64 imageBytes = lines * pitch;
    if (imageBytes > kMaxPixelBlockBytes)
        return nullptr;
    const u64 rowTableEnd = RoundUp16(kHeaderBytes + sizeof(u8*) * static_cast<u64>(height));
    const u32 paletteEntries = depth <= 8 ? 1u << depth : 0;
    const u64 paletteEnd = RoundUp16(rowTableEnd + 4 * u64{paletteEntries});

    TextureDIB dib;
    // A DIB section that cannot be made is no error: the texture then falls back to pixels in the
    // heap and goes without the DIB flag.
    bool inDIB = (flags & kE3DTextureDIB) != 0 &&
                 CreateTextureDIB(static_cast<i32>(pitch * 8 / depth), static_cast<i32>(lines),
                                  depth, static_cast<u32>(imageBytes), &dib);
    E3DTexture* texture = AllocateTexture(inDIB ? paletteEnd : paletteEnd + imageBytes);
    if (texture == nullptr) {
        // No texture exists yet to own the section, so it has to be deleted here.
        if (inDIB)
            DeleteTextureDIB(dib.dc, dib.bitmap);
        return nullptr;
    }
    // Fields not assigned below, such as the notify list, stay null or zero because the block was
    // zero-filled.
    u8* base = reinterpret_cast<u8*>(texture);
    texture->size = kE3DTextureSize;
    texture->format = format;
    if (paletteEntries != 0) {
        texture->palette = reinterpret_cast<u32*>(base + rowTableEnd);
        texture->paletteEntries = paletteEntries;
        for (u32 i = 0; i < paletteEntries; ++i)
            texture->palette[i] = i * 0x010101u;  // the grey ramp
    }
    texture->width = width;
    texture->height = height;
    texture->depth = depth;
    texture->pitch = static_cast<i32>(pitch);
    texture->imageBytes = static_cast<i32>(imageBytes);
    if (inDIB) {
        texture->textureFlags = kE3DTextureDIB;
        texture->dc = dib.dc;
        texture->bitmap = dib.bitmap;
        // Skipping the first line, the bottom one of the bottom-up section, puts the texture at
        // device rows 0 to height - 1. With height 4 the section has 5 lines, and texture row 0
        // appears at device row 3.
        texture->pixels = dib.bits + pitch;
        if (paletteEntries != 0)
            SetTextureDIBPalette(dib.dc, texture->palette, paletteEntries);
    } else {
        texture->pixels = base + paletteEnd;
    }
    SetRowsAndMasks(texture);
    return texture;
}

E3DTexture* e3dCreateTextureFromImage(const E3DImageDescriptor* image, const ZGLRect* clip,
                                      u32 flags) {
    using namespace e3d_detail;
    if (image == nullptr || image->pixels == nullptr)
        return nullptr;
    Rect rect{0, 0, image->width, image->height};
    if (clip != nullptr) {
        // The clip's right and bottom are inclusive: left 2 and right 5 make 4 columns. 64-bit
        // sums keep extreme coordinates from overflowing.
        const i64 w = i64{clip->right} - clip->left + 1;
        const i64 h = i64{clip->bottom} - clip->top + 1;
        if (w < 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX)
            return nullptr;
        rect = {clip->left, clip->top, static_cast<i32>(w), static_cast<i32>(h)};
    }
    if (rect.w < 0 || rect.h <= 0)
        return nullptr;
    E3DImageDescriptor view{};
    if (e3dDescribeRect(&view, image, &rect) != 0)
        return nullptr;

    // Other depths are converted into a new 32-bit texture unless bit 0x10 is set. With the bit,
    // as for 32-bit images, the texture only refers to the image's pixels, which must then outlive
    // it.
    if (image->depth != 32 && (flags & 0x10) == 0) {
        const u32 format =
            (image->format & (formatFlagClipping | formatFlagAlpha)) != 0 ? formatARGB : formatRGB;
        E3DTexture* texture = e3dCreateTexture(format, view.width, view.height, 32, 0);
        if (texture == nullptr)
            return nullptr;
        if (e3dConvertImageFormat(texture, &view) != 0) {
            NBX_IGNORE_STATUS(e3dReleaseTexture(texture), "the new texture has one owner");
            return nullptr;
        }
        return texture;
    }

    // A header and row table only; the pixels stay the image's.
    E3DTexture* texture =
        AllocateTexture(RoundUp16(kHeaderBytes + sizeof(u8*) * static_cast<u64>(view.height)));
    if (texture == nullptr)
        return nullptr;
    // Only the descriptor part is copied, and with it the descriptor's size tag. The tag must be
    // replaced next, or Valid would refuse the texture and it could not be released.
    static_cast<E3DImageDescriptor&>(*texture) = view;
    texture->size = kE3DTextureSize;
    SetRowsAndMasks(texture);
    return texture;
}

E3DTexture* e3dCopyToNewTexture(const E3DImageDescriptor* image, u32 flags) {
    using namespace e3d_detail;
    if (image == nullptr || image->pixels == nullptr)
        return nullptr;
    E3DTexture* texture =
        e3dCreateTexture(image->format, image->width, image->height, image->depth, flags);
    if (texture == nullptr)
        return nullptr;
    // Gives the copy the same row direction as the source. This must come before the rows are
    // copied, since flipping rebuilds the row table.
    if (image->pitch < 0)
        e3dFlipTexture(texture);
    if ((image->format & formatFlagPalette) != 0 && image->palette != nullptr &&
        texture->palette != nullptr) {
        const u32 entries = std::min(image->paletteEntries, texture->paletteEntries);
        std::memcpy(texture->palette, image->palette, entries * 4u);
        // GDI keeps its own colour table, so a changed palette has to be handed over again.
        if (texture->dc != nullptr)
            SetTextureDIBPalette(texture->dc, texture->palette, texture->paletteEntries);
    }
    // Source and texture share format and depth: an unscaled drawing of the
    // whole source at (0, 0) copies each row as it is.
    const u64 rowBytes = (u64{image->depth} * static_cast<u64>(image->width) + 7) / 8;
    for (i32 y = 0; y < image->height; ++y) {
        std::memcpy(texture->rows[y], image->pixels + static_cast<std::ptrdiff_t>(y) * image->pitch,
                    static_cast<std::size_t>(rowBytes));
    }
    return texture;
}

i32 e3dAddRefTexture(E3DTexture* texture) {
    using namespace e3d_detail;
    if (!Valid(texture))
        return 1;
    HiddenOf(texture)->references.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

i32 e3dReleaseTexture(E3DTexture* texture) {
    using namespace e3d_detail;
    if (!Valid(texture))
        return 1;
    E3DTextureHidden* hidden = HiddenOf(texture);
    // The old value is tested: with one added reference the first release sees 1 and returns, the
    // second sees 0 and goes on to free.
    if (hidden->references.fetch_sub(1, std::memory_order_acq_rel) >= 1)
        return 0;
    // Callbacks run before anything is freed, so they can still read the texture.
    for (E3DTextureNotify* record = texture->notifyList; record != nullptr;) {
        E3DTextureNotify* next = record->next;  // the callback may free the record
        record->callback(texture, record);
        record = next;
    }
    if ((texture->textureFlags & kE3DTextureDIB) != 0)
        DeleteTextureDIB(texture->dc, texture->bitmap);
    // The raw address is freed, not the header's. Pixels borrowed from an image are not in this
    // block and stay untouched.
    nbxHeapFree(e3dGetImageHeap(), hidden->rawBlock, 0);
    return 0;
}

void* e3dGetTextureDC(const E3DTexture* texture) {
    return texture != nullptr ? texture->dc : nullptr;
}

}  // extern "C"
