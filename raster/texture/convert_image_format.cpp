// Converting pixels between two image descriptors of the same size.
#include <algorithm>

#include "raster/texture/colour_models.h"
#include "raster/texture/texture_internal.h"

namespace convert_image_format {
using namespace e3d_detail;

namespace {

// The low 24 bits of a format are compared as its colour type; flags are tested on the full word.
constexpr u32 kTypeMask = 0xFFFFFF;

bool IsRGBType(u32 type) {
    return type == formatRGB || type == formatDefaultRGBA;
}

bool IsTrueColour(u32 depth) {
    return depth == 24 || depth == 32;
}

u8* Row(const E3DImageDescriptor* image, i32 y) {
    // Widened before multiplying, so that a large image's offset isn't computed in 32 bits.
    return image->pixels + static_cast<std::ptrdiff_t>(y) * image->pitch;
}

// A 24- or 32-bit pixel as a word (24 bits: alpha 0).
u32 ReadTrueColour(const u8* p, u32 depth) {
    u32 value = p[0] | (p[1] << 8) | (static_cast<u32>(p[2]) << 16);
    if (depth == 32)
        value |= static_cast<u32>(p[3]) << 24;
    return value;
}

void WriteTrueColour(u8* p, u32 depth, u32 value) {
    // Exactly three bytes are written at depth 24, so the next pixel isn't touched; the alpha is
    // dropped.
    p[0] = static_cast<u8>(value);
    p[1] = static_cast<u8>(value >> 8);
    p[2] = static_cast<u8>(value >> 16);
    if (depth == 32)
        p[3] = static_cast<u8>(value >> 24);
}

// Calls pixel(source pointer, destination pointer) over the image for
// depths that are whole bytes.
template <class Pixel>
void EachPixel(const E3DImageDescriptor* dst, const E3DImageDescriptor* src, Pixel pixel) {
    // Steps come from the depths, not the pitches, and the loop bounds come from the source alone.
    // The destination must be at least as large, which e3dConvertImageFormat ensures by requiring
    // equal sizes.
    const u32 sourceBytes = src->depth / 8;
    const u32 destinationBytes = dst->depth / 8;
    for (i32 y = 0; y < src->height; ++y) {
        const u8* s = Row(src, y);
        u8* d = Row(dst, y);
        for (i32 x = 0; x < src->width; ++x, s += sourceBytes, d += destinationBytes)
            pixel(s, d);
    }
}

bool HasClip(const E3DImageDescriptor* image) {
    return (image->format & formatFlagClipping) != 0;
}

// An index past the palette gives 0 rather than reading beyond the array.
u32 PaletteEntry(const E3DImageDescriptor* image, u32 index) {
    return index < image->paletteEntries ? image->palette[index] : 0;
}

// The palette index nearest to a colour; on a random draw below the best
// distance the second nearest, so that flat areas mix the two.
class NearestPaletteIndex {
public:
    // Only the pointer is kept, so the descriptor must outlive this object.
    explicit NearestPaletteIndex(const E3DImageDescriptor* palette) : image_(palette) {}

    u32 operator()(u32 colour) {
        u32 best = 0, second = 0;
        // The largest possible distance is 3 * 255 * 255 = 195075, below 0x3FFFF = 262143, so the
        // first entry always replaces this start value. With an empty palette the result is index
        // 0.
        u32 bestDistance = 0x3FFFF, secondDistance = 0x3FFFF;
        for (u32 i = 0; i < image_->paletteEntries; ++i) {
            const u32 entry = image_->palette[i];
            u32 distance = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const int difference = static_cast<int>((colour >> shift) & 0xFF) -
                                       static_cast<int>((entry >> shift) & 0xFF);
                distance += static_cast<u32>(difference * difference);
            }
            if (distance < bestDistance) {
                // The former best moves down to second place before it is replaced; otherwise the
                // runner-up would be lost.
                second = best;
                secondDistance = bestDistance;
                best = i;
                bestDistance = distance;
            } else if (distance < secondDistance) {
                second = i;
                secondDistance = distance;
            }
        }
        random_ = 5 * random_ + 0x351A29F3u;
        // The low 18 bits of the draw are compared with the best distance. An exact match has
        // distance 0 and is always kept, while a distance of 65536 gives way to the second nearest
        // in about a quarter of draws.
        return (random_ & 0x3FFFF) < bestDistance ? second : best;
    }

private:
    const E3DImageDescriptor* image_;
    u32 random_ = 0;  // a fixed start, so that a conversion is repeatable
};

// 8-8-8 to 5-5-5 with random rounding.
class Dither {
public:
    u32 Channel(u32 byte) {
        state_ = 9 * state_ - 0x7BC54AC7u;
        // The three bits lost by the shift become a threshold in eighths of the 32-bit range. Byte
        // 12 gives 1 with remainder 4, so it becomes 2 about half the time.
        const u32 threshold = (byte & 7) << 29;
        // Bytes from 249 up could round to 32, which needs a sixth bit and would spill into the
        // next channel, hence the limit of 31.
        return std::min<u32>((byte >> 3) + (state_ < threshold ? 1 : 0), 31);
    }

private:
    // The fixed start makes conversions repeatable. Each call advances the state, so results also
    // depend on the order of calls.
    u32 state_ = 0x87654321u;
};

i32 ConvertColourModel(const E3DImageDescriptor* dst, const E3DImageDescriptor* src, u32 dstType,
                       u32 srcType) {
    // Stays null when neither side is RGB or the other type is unknown. That is refused, as are
    // depths other than 24 and 32, before any pixel is written.
    u32 (*converter)(u32) = nullptr;
    if (IsRGBType(srcType) && dstType == formatYUV)
        converter = ConvertRGBToYUV;
    else if (IsRGBType(srcType) && dstType == formatHSB)
        converter = ConvertRGBToHSB;
    else if (IsRGBType(dstType) && srcType == formatYUV)
        converter = ConvertYUVToRGB;
    else if (IsRGBType(dstType) && srcType == formatHSB)
        converter = ConvertHSBToRGB;
    if (converter == nullptr || !IsTrueColour(dst->depth) || !IsTrueColour(src->depth))
        return 1;
    EachPixel(dst, src, [&](const u8* s, u8* d) {
        // The converters keep the top byte, so a 24-bit source yields alpha 0 in a 32-bit
        // destination.
        WriteTrueColour(d, dst->depth, converter(ReadTrueColour(s, src->depth)));
    });
    return 0;
}

// Picks the first case that fits the two depths, so the order of the tests matters: the loop at
// the end takes only pairs that none of the earlier ones claimed, such as 8 bits to 8 bits. A
// paletted source without its palette returns 1 before anything is written.
i32 ConvertByDepth(const E3DImageDescriptor* dst, const E3DImageDescriptor* src) {
    const u32 ds = src->depth, dd = dst->depth;
    const bool dstAlpha = (dst->format & formatFlagAlpha) != 0;
    const bool srcAlpha = (src->format & formatFlagAlpha) != 0;
    if (ds == 8 && IsTrueColour(dd)) {
        if (src->palette == nullptr)
            return 1;
        EachPixel(dst, src, [&](const u8* s, u8* d) {
            u32 value = PaletteEntry(src, *s);
            // Only a 32-bit destination with the alpha flag gets alpha: the clip index becomes 0,
            // fully transparent, and other indices become opaque. Otherwise the palette entry is
            // stored as it is.
            if (dd == 32 && dstAlpha)
                value = HasClip(src) && *s == src->colorClip ? 0 : value | 0xFF000000u;
            WriteTrueColour(d, dd, value);
        });
        return 0;
    }
    if (ds == 16 && IsTrueColour(dd)) {
        EachPixel(dst, src, [&](const u8* s, u8* d) {
            const u32 v = s[0] | (s[1] << 8);
            // Repeating the top bits in the low ones maps 0 to 0 and 31 to 248 | 7 = 255, so the
            // full range is reached.
            auto widen = [](u32 c) { return (c << 3) | (c >> 2); };
            WriteTrueColour(
                d, dd, widen(v & 31) | (widen((v >> 5) & 31) << 8) | (widen((v >> 10) & 31) << 16));
        });
        return 0;
    }
    if (dd == 16 && IsTrueColour(ds)) {
        // One dither serves the whole image, so its sequence runs on across rows instead of
        // repeating on each.
        Dither dither;
        EachPixel(dst, src, [&](const u8* s, u8* d) {
            // Separate statements fix the order of the draws as blue, green, red; within one
            // expression the order would be left to the compiler.
            const u32 b = dither.Channel(s[0]);
            const u32 g = dither.Channel(s[1]);
            const u32 r = dither.Channel(s[2]);
            const u32 v = b | (g << 5) | (r << 10);
            d[0] = static_cast<u8>(v);
            d[1] = static_cast<u8>(v >> 8);
        });
        return 0;
    }
    // These pixels are smaller than a byte, so EachPixel can't step over them and the pixel
    // accessors are used.
    if (ds == 4 || ds == 1) {
        if (src->palette == nullptr)
            return 1;
        for (i32 y = 0; y < src->height; ++y) {
            for (i32 x = 0; x < src->width; ++x) {
                const u32 index = e3dGetPixel(src, x, y);
                // For destinations below 24 bits the index itself is stored, without a palette
                // lookup.
                u32 value = index;
                if (HasClip(src) && index == src->colorClip)
                    value = 0;
                else if (dd >= 24)
                    value = PaletteEntry(src, index) | (dstAlpha ? 0xFF000000u : 0);
                NBX_IGNORE_STATUS(e3dSetPixel(dst, x, y, value), "inside the image");
            }
        }
        return 0;
    }
    if (IsTrueColour(ds) && IsTrueColour(dd)) {
        EachPixel(dst, src, [&](const u8* s, u8* d) {
            const u32 value = ReadTrueColour(s, ds);
            // Without the alpha flag the source's fourth byte means nothing, so the result is made
            // opaque. A 24-bit destination drops it again.
            WriteTrueColour(d, dd, srcAlpha ? value : value | 0xFF000000u);
        });
        return 0;
    }
    // Any other pair, pixel by pixel.
    const bool dstPalette = (dst->format & formatFlagPalette) != 0 && dst->palette != nullptr;
    // Created once, outside the loops, so that the random sequence continues over the image. It is
    // called only when the destination has a palette.
    NearestPaletteIndex nearest(dst);
    for (i32 y = 0; y < src->height; ++y) {
        for (i32 x = 0; x < src->width; ++x) {
            u32 value = e3dGetPixel(src, x, y);
            // The clip colour is compared with the raw pixel, before the palette lookup, so for a
            // paletted source it is an index.
            if (HasClip(src) && value == src->colorClip)
                value = 0;
            else if (src->palette != nullptr)
                value = value < src->paletteEntries ? src->palette[value] | 0xFF000000u : 0;
            else if (!srcAlpha)
                value |= 0xFF000000u;
            if (dst->format == formatGray) {
                const u32 b = value & 0xFF, g = (value >> 8) & 0xFF, r = (value >> 16) & 0xFF;
                // 43 / 256 stands for a sixth and is slightly too large: white gives (1530 * 43)
                // >> 8 = 256, hence the limit of 255.
                value = std::min<u32>(255, ((3 * g + 2 * r + b) * 43) >> 8);
            } else if (dstPalette) {
                value = nearest(value);
            }
            NBX_IGNORE_STATUS(e3dSetPixel(dst, x, y, value), "inside the image");
        }
    }
    return 0;
}

}  // namespace
}  // namespace convert_image_format

// Returns 0 on success and 1 when the pair can't be converted; the last parameter is ignored.
// Checks that fail do so before the destination is changed.
i32 e3dConvertImageFormat(const E3DImageDescriptor* dst, const E3DImageDescriptor* src, u32) {
    using namespace convert_image_format;
    if (dst == nullptr || src == nullptr || dst->pixels == nullptr || src->pixels == nullptr)
        return 1;
    if (dst->width != src->width || dst->height != src->height)
        return 1;
    const u32 dstType = dst->format & kTypeMask;
    const u32 srcType = src->format & kTypeMask;
    if (dstType == formatGray && srcType == formatRGB && dst->depth == 8 &&
        IsTrueColour(src->depth)) {
        EachPixel(dst, src, [](const u8* s, u8* d) {
            // The weights add up to 6 and 10922 / 65536 is just under a sixth, so with rounding
            // white gives exactly 255 and no limit is needed.
            const u32 b = s[0], g = s[1], r = s[2];
            *d = static_cast<u8>(((3 * g + 2 * r + b) * 10922 + 0x8000) >> 16);
        });
        return 0;
    }
    // Grey on either side, or RGB on both, is a matter of depth and goes to ConvertByDepth. Of the
    // remaining pairs, at least one side must be RGB.
    if (dstType != formatGray && srcType != formatGray &&
        !(IsRGBType(dstType) && IsRGBType(srcType))) {
        if (!IsRGBType(dstType) && !IsRGBType(srcType))
            return 1;
        return ConvertColourModel(dst, src, dstType, srcType);
    }
    return ConvertByDepth(dst, src);
}
