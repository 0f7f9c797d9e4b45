// Pixel access on image descriptors: rectangles, halves, flipping, single
// pixels and fills.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/system/processor.h"
#include "raster/texture/texture_internal.h"

namespace texture_pixels {
using namespace e3d_detail;

namespace {

// Works on pixels through a descriptor's base pointer and signed pitch, so the same code serves
// images stored in either row direction. Descriptors of a part or of the right half share the
// pixels of the image they came from and carry the plain size tag. Flipping changes a descriptor
// in place and keeps a real texture's row table in step. Single pixel access checks its
// coordinates first, while the fill accepts only full textures, because it must look into their
// heap block to learn how far it may write.
u8* PixelRow(const E3DImageDescriptor* image, i32 y) {
    return image->pixels + static_cast<std::ptrdiff_t>(y) * image->pitch;
}

bool Inside(const E3DImageDescriptor* image, i32 x, i32 y) {
    return image != nullptr && image->pixels != nullptr && x >= 0 && y >= 0 && x < image->width &&
           y < image->height && image->depth <= 32;
}

// Whether the pixels are the texture's own (its block or its DIB section),
// so that the padding after each row is its own to write.
bool OwnsPixels(E3DTexture* texture) {
    if ((texture->textureFlags & kE3DTextureDIB) != 0)
        return true;
    // A heap texture's pixels lie in the same block as its header, also after a flip. A texture
    // made over an image has a block with header and row table only, so its pixel pointer falls
    // outside.
    const u8* block = static_cast<const u8*>(HiddenOf(texture)->rawBlock);
    const std::ptrdiff_t length = nbxHeapGetLength(e3dGetImageHeap(), block);
    return length > 0 && texture->pixels >= block && texture->pixels < block + length;
}

}  // namespace
}  // namespace texture_pixels

extern "C" {

i32 e3dDescribeRect(E3DImageDescriptor* out, const E3DImageDescriptor* image, const Rect* rect) {
    // Cuts the rectangle to the image in 64 bits. In a 100 x 100 image, x -10, y 90, w 30, h 20
    // becomes columns 0 to 19 and rows 90 to 99. A result without rows is refused, one without
    // columns is not.
    const i64 right = std::min<i64>(i64{rect->x} + rect->w, image->width);
    const i64 bottom = std::min<i64>(i64{rect->y} + rect->h, image->height);
    const i64 left = std::max<i64>(rect->x, 0);
    const i64 top = std::max<i64>(rect->y, 0);
    if (right - left < 0 || bottom - top < 0 || bottom == top)
        return 1;
    *out = *image;
    // The copy has no row table even when `image` is a texture, and this tag keeps e3dFlipTexture
    // from rebuilding one.
    out->size = kE3DDescriptorSize;
    if (image->pixels != nullptr)
        out->pixels = image->pixels + top * image->pitch + left * image->depth / 8;
    out->width = static_cast<i32>(right - left);
    out->height = static_cast<i32>(bottom - top);
    // Takes the sign of the pitch, so it is negative for a flipped image.
    out->imageBytes = static_cast<i32>(i64{out->height} * image->pitch);
    return 0;
}

// Works out which destination rectangle a blit covers; null when nothing is left, with `out`
// unwritten. With neither a source rectangle nor a source size the area is empty.
Rect* e3dClipBlitRect(Rect* out, const ZGLRect* destinationClip, const ZGLRect* source,
                      const E3DPoint* destination, const E3DSize* sourceSize) {
    // Source rectangle, right and bottom exclusive.
    i64 left = 0, top = 0, right = 0, bottom = 0;
    if (source != nullptr) {
        left = std::max(source->left, 0);
        top = std::max(source->top, 0);
        right = i64{source->right} + 1;
        bottom = i64{source->bottom} + 1;
    } else if (sourceSize != nullptr) {
        right = sourceSize->w;
        bottom = sourceSize->h;
    }
    if (sourceSize != nullptr) {
        right = std::min<i64>(right, sourceSize->w);
        bottom = std::min<i64>(bottom, sourceSize->h);
    }
    i64 x = destination != nullptr ? destination->x : 0;
    i64 y = destination != nullptr ? destination->y : 0;
    i64 w = right - left;
    i64 h = bottom - top;
    if (destinationClip != nullptr) {
        // The far edge is cut before x moves. With x -5, w 20 and a clip from 0 to 9, w becomes 15
        // here, then the near edge takes 5 more and leaves x 0, w 10.
        w = std::min(w, i64{destinationClip->right} + 1 - x);
        h = std::min(h, i64{destinationClip->bottom} + 1 - y);
        if (x < destinationClip->left) {
            w -= destinationClip->left - x;
            x = destinationClip->left;
        }
        if (y < destinationClip->top) {
            h -= destinationClip->top - y;
            y = destinationClip->top;
        }
    }
    if (w < 1 || h < 1)
        return nullptr;
    *out = {static_cast<i32>(x), static_cast<i32>(y), static_cast<i32>(w), static_cast<i32>(h)};
    return out;
}

// Refuses images without the side-by-side flag. The right half starts `width` pixels into each
// row, 256 bytes for 64 pixels of 32 bits, and keeps the pitch that spans both halves.
i32 e3dGetRightHalf(const E3DImageDescriptor* image, E3DImageDescriptor* out) {
    if ((image->format & formatFlagSideBySide) == 0)
        return 1;
    *out = *image;
    out->size = kE3DDescriptorSize;
    out->pixels = image->pixels + static_cast<i64>(image->width) * image->depth / 8;
    return 0;
}

// Turns the row order round without moving a pixel: with height 4 and pitch 32 the base moves up
// 96 bytes and the pitch becomes -32. A second call restores the original state.
void e3dFlipTexture(E3DImageDescriptor* image) {
    using namespace texture_pixels;
    if (image->height < 1)
        return;
    image->pixels += static_cast<std::ptrdiff_t>(image->pitch) * (image->height - 1);
    image->pitch = -image->pitch;
    image->imageBytes = -image->imageBytes;
    if (image->size == kE3DTextureSize)
        BuildRowTable(static_cast<E3DTexture*>(image));
}

// Returns the raw value in the image's own depth, not a converted colour. Positions outside give
// 0, which looks the same as a pixel of value 0.
u32 e3dGetPixel(const E3DImageDescriptor* image, i32 x, i32 y) {
    using namespace texture_pixels;
    if (!Inside(image, x, y))
        return 0;
    const u8* row = PixelRow(image, y);
    switch (image->depth) {
        case 1:
            // The leftmost pixel is the top bit of its byte: x 5 is reached by a shift of 2.
            return (row[x / 8] >> (7 - x % 8)) & 1;
        case 4:
            // Even columns sit in the upper half of the byte.
            return (x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2]) & 15;
        case 8:
            return row[x];
        case 16: {
            u16 value;
            std::memcpy(&value, row + 2 * x, 2);
            return value;
        }
        case 24: {
            const u8* p = row + 3 * x;
            return p[0] | (p[1] << 8) | (static_cast<u32>(p[2]) << 16);
        }
        case 32: {
            u32 value;
            std::memcpy(&value, row + 4 * x, 4);
            return value;
        }
        default:
            return 0;
    }
}

// Takes the value layout that e3dGetPixel returns and ignores higher bits. Returns 1, with nothing
// written, for a position outside or another depth.
i32 e3dSetPixel(const E3DImageDescriptor* image, i32 x, i32 y, u32 value) {
    using namespace texture_pixels;
    if (!Inside(image, x, y))
        return 1;
    u8* row = PixelRow(image, y);
    switch (image->depth) {
        case 1: {
            const u8 bit = static_cast<u8>(0x80 >> (x % 8));
            // The other seven pixels of the byte are kept.
            row[x / 8] = static_cast<u8>((row[x / 8] & ~bit) | ((value & 1) != 0 ? bit : 0));
            return 0;
        }
        case 4: {
            u8& byte = row[x / 2];
            byte = x % 2 == 0 ? static_cast<u8>((byte & 0x0F) | ((value & 15) << 4))
                              : static_cast<u8>((byte & 0xF0) | (value & 15));
            return 0;
        }
        case 8:
            row[x] = static_cast<u8>(value);
            return 0;
        case 16: {
            const u16 half = static_cast<u16>(value);
            std::memcpy(row + 2 * x, &half, 2);
            return 0;
        }
        case 24:
            row[3 * x] = static_cast<u8>(value);
            row[3 * x + 1] = static_cast<u8>(value >> 8);
            row[3 * x + 2] = static_cast<u8>(value >> 16);
            return 0;
        case 32:
            std::memcpy(row + 4 * x, &value, 4);
            return 0;
        default:
            return 1;
    }
}

i32 e3dFillTexture(E3DTexture* texture, u32 value) {
    using namespace texture_pixels;
    if (texture == nullptr || texture->size < kE3DTextureSize)
        return 1;
    const u32 depth = texture->depth;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return 1;
    // Repeats the value until it fills a 32-bit word, so 0x12 becomes 0x12121212 and whole words
    // can be written below.
    if (depth == 8)
        value = (value & 0xFF) * 0x01010101u;
    else if (depth == 16)
        value = (value & 0xFFFF) * 0x00010001u;
    const i32 width = texture->width;
    // Three-byte pixels do not repeat evenly within a word, so they are written one at a time.
    if (depth == 24) {
        for (i32 y = 0; y < texture->height; ++y) {
            u8* p = PixelRow(texture, y);
            for (i32 x = 0; x < width; ++x, p += 3) {
                p[0] = static_cast<u8>(value);
                p[1] = static_cast<u8>(value >> 8);
                p[2] = static_cast<u8>(value >> 16);
            }
        }
        return 0;
    }
    const u64 rowBytes =
        static_cast<u64>(texture->pitch < 0 ? -i64{texture->pitch} : texture->pitch);
    // Streaming stores need 16-byte aligned addresses. Joining base and row length tests both at
    // once, and with both aligned every row start is aligned too.
    const bool aligned = ((reinterpret_cast<std::uintptr_t>(texture->pixels) | rowBytes) & 15) == 0;
    // A texture over an image's pixels writes only its own columns.
    const bool owned = OwnsPixels(texture);
    if ((vksGetEnabledProcessorType() & NBX_CPU_SSE) != 0 && aligned && owned) {
        // Whole rows, the padding after each included, 16 bytes at a time.
        const __m128i pattern = _mm_set1_epi32(static_cast<int>(value));
        for (i32 y = 0; y < texture->height; ++y) {
            u8* p = PixelRow(texture, y);
            for (u64 i = 0; i < rowBytes; i += 16)
                _mm_stream_si128(reinterpret_cast<__m128i*>(p + i), pattern);
        }
        // Streaming stores are weakly ordered; the fence puts them ahead of any later store.
        _mm_sfence();
        return 0;
    }
    // Whole words per row; in a texture's own rows the part word at the end
    // is filled too (its rows are padded to 16 bytes).
    u64 words = u64{depth} * static_cast<u64>(width) / 32;
    const u64 roundedUp = (u64{depth} * static_cast<u64>(width) + 31) / 32;
    // Ten 8-bit pixels are 80 bits, so 3 words instead of 2. The comparison keeps the rounded
    // length within the row.
    if (owned && roundedUp * 4 <= rowBytes)
        words = roundedUp;
    for (i32 y = 0; y < texture->height; ++y) {
        u8* p = PixelRow(texture, y);
        for (u64 i = 0; i < words; ++i)
            std::memcpy(p + 4 * i, &value, 4);
    }
    return 0;
}

}  // extern "C"
