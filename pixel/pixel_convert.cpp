// The line readers and writers of pixel-format conversion and the
// conversion of a buffer pair through a 32-bit working line.
#include "pixel/pixel_convert.h"

#include <cstring>

#include "pixel/image_buffer_internal.h"

using zgl_detail::Load32;
using zgl_detail::PixelAt;
using zgl_detail::Store32;

namespace {

// Converts a clipped rectangle between two buffers row by row through a chain of line routines: a
// reader to 32 bits, a palette lookup, one or two colour converters and a writer. The chain is
// chosen once from the two formats and depths, and a null routine means that its step is skipped.
// A working block of two lines holds the results between steps, so that no step writes into the
// source. In the 32-bit lines blue is byte 0 and alpha byte 3, and the shifts here depend on that
// order.
constexpr u32 kOpaqueAlpha = 0xFF000000u;

// Built from single bytes, so the value is little-endian on any host and `p` may be odd.
u32 Load16(const u8* p) {
    return p[0] | static_cast<u32>(p[1]) << 8;
}
void Store16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

// The byte is repeated in B, G and R: 0x7F becomes 0xFF7F7F7F. ApplyPalette relies on byte 0 still
// holding the source value, since that is the palette index.
void Read8(void* dst, const void* src, u32 n) {
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    for (u32 i = 0; i < n; ++i)
        Store32(d + 4 * i, kOpaqueAlpha | s[i] * 0x010101u);
}

void Read565(void* dst, const void* src, u32 n) {
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    for (u32 i = 0; i < n; ++i) {
        const u32 v = Load16(s + 2 * i);
        const u32 r5 = v >> 11, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
        // The top bits are repeated below the field so that the full range is reached: r5 = 31
        // gives 248 + 7 = 255, r5 = 16 gives 128 + 4 = 132, and g6 = 63 gives 252 + 3 = 255.
        const u32 r = (r5 << 3) + (r5 >> 2), g = (g6 << 2) + (g6 >> 4), b = (b5 << 3) + (b5 >> 2);
        Store32(d + 4 * i, kOpaqueAlpha | r << 16 | g << 8 | b);
    }
}

void Read4444(void* dst, const void* src, u32 n) {
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    for (u32 i = 0; i < n; ++i) {
        const u32 v = Load16(s + 2 * i);
        // Multiplying by 17 repeats the four bits, so 8 gives 0x88 and 15 gives 255. Red is the
        // top nibble and alpha the lowest one.
        const u32 r = (v >> 12) * 17, g = ((v >> 8) & 15) * 17, b = ((v >> 4) & 15) * 17,
                  a = (v & 15) * 17;
        Store32(d + 4 * i, a << 24 | r << 16 | g << 8 | b);
    }
}

// 24-bit pixels to 32 bits with alpha 255, four pixels (three words) at a
// time; `Swap` exchanges the first and third byte.
template <bool Swap>
void Read24Pixels(void* dst, const void* src, u32 n) {
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    auto pixel = [](u32 b0, u32 b1, u32 b2) {
        return Swap ? kOpaqueAlpha | b0 << 16 | b1 << 8 | b2
                    : kOpaqueAlpha | b2 << 16 | b1 << 8 | b0;
    };
    u32 i = 0;
    // Each round takes 12 source bytes, and only while four whole pixels remain, so the word loads
    // stay inside the 3 * n bytes of the line.
    for (; i + 4 <= n; i += 4, s += 12) {
        const u32 w0 = Load32(s), w1 = Load32(s + 4), w2 = Load32(s + 8);
        Store32(d + 4 * i, pixel(w0 & 0xFF, (w0 >> 8) & 0xFF, (w0 >> 16) & 0xFF));
        // This pixel straddles two words: source byte 3 is the top of w0, bytes 4 and 5 are the
        // bottom of w1.
        Store32(d + 4 * i + 4, pixel(w0 >> 24, w1 & 0xFF, (w1 >> 8) & 0xFF));
        Store32(d + 4 * i + 8, pixel((w1 >> 16) & 0xFF, w1 >> 24, w2 & 0xFF));
        Store32(d + 4 * i + 12, pixel((w2 >> 8) & 0xFF, (w2 >> 16) & 0xFF, w2 >> 24));
    }
    // Up to three pixels remain (n = 7 leaves 3). They are read by bytes because a word load could
    // pass the end of the line.
    for (; i < n; ++i, s += 3)
        Store32(d + 4 * i, pixel(s[0], s[1], s[2]));
}

void Read24(void* dst, const void* src, u32 n) {
    Read24Pixels<false>(dst, src, n);
}

// Read24, then red and blue exchanged: 24-bit BGR to 32-bit ARGB in one
// step.
void Read24Swapped(void* dst, const void* src, u32 n) {
    Read24Pixels<true>(dst, src, n);
}

// The reader that does the reader's and the converter's work at once, or
// null when the pair has none. Readers of 8, 5-6-5 and 24 bits already set
// alpha to 255.
ZGLPixelLineFunction FusedReader(ZGLPixelLineFunction read, ZGLPixelLineFunction convert) {
    const zgl_detail::ConverterKind kind = zgl_detail::KindOfConverter(convert);
    // Setting alpha after these readers changes nothing, so the reader alone does both jobs.
    // Read4444 is left out because its alpha comes from the pixel.
    if (kind == zgl_detail::ConverterKind::kSetAlpha &&
        (read == Read8 || read == Read565 || read == Read24))
        return read;
    if (kind == zgl_detail::ConverterKind::kSwapRedBlue && read == Read24)
        return Read24Swapped;
    // The caller keeps the two steps apart. A 32-bit source, whose reader is null, also ends here.
    return nullptr;
}

// Takes byte 0 as it stands and computes no grey from the other channels.
void Write8(void* dst, const void* src, u32 n) {
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    for (u32 i = 0; i < n; ++i)
        d[i] = s[4 * i];
}

void Write565(void* dst, const void* src, u32 n) {
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    for (u32 i = 0; i < n; ++i) {
        const u32 p = Load32(s + 4 * i);
        const u32 r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // Low bits are cut off, not rounded: 255 gives 31 and 7 gives 0. Values made by Read565
        // survive the round trip, as 132 >> 3 is 16 again.
        Store16(d + 2 * i, (r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    }
}

void Write4444(void* dst, const void* src, u32 n) {
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    for (u32 i = 0; i < n; ++i) {
        const u32 p = Load32(s + 4 * i);
        const u32 r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF, a = p >> 24;
        // Keeps the high nibble of each channel in the order Read4444 expects, so 0x88 is stored
        // as 8 and read back as 0x88.
        Store16(d + 2 * i, (r >> 4) << 12 | (g >> 4) << 8 | (b >> 4) << 4 | a >> 4);
    }
}

// Byte 3, the alpha, is dropped.
void Write24(void* dst, const void* src, u32 n) {
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    for (u32 i = 0; i < n; ++i) {
        d[3 * i] = s[4 * i];
        d[3 * i + 1] = s[4 * i + 1];
        d[3 * i + 2] = s[4 * i + 2];
    }
}

// Each expanded pixel becomes the palette entry its byte 0 indexes.
void ApplyPalette(u32* line, u32 n, const u32* palette) {
    // The mask keeps the index within 0 to 255, so the palette must have 256 entries. The entry
    // replaces the whole pixel, including the alpha the reader set.
    for (u32 i = 0; i < n; ++i)
        line[i] = palette[line[i] & 0xFF];
}

}  // namespace

namespace zgl_detail {

bool IsConvertibleDepth(u32 depth) {
    // The shift rounds down: 1, 2 and 4 bits give 0 and are refused, 39 still counts as 4 bytes,
    // and 40 gives 5 and is refused.
    const u32 bytes = depth >> 3;
    return bytes >= 1 && bytes <= 4;
}

// Null stands both for 32 bits and for an unsupported depth, so a caller must tell them apart with
// IsConvertibleDepth.
ZGLPixelLineFunction SelectPixelReader(u32 depth, u32 format) {
    switch (depth >> 3) {
        case 1:
            return Read8;
        case 2:
            return (format & formatFlagAlpha) ? Read4444 : Read565;
        case 3:
            return Read24;
        default:
            return nullptr;
    }
}

ZGLPixelLineFunction SelectPixelWriter(u32 depth, u32 format) {
    switch (depth >> 3) {
        case 1:
            return Write8;
        case 2:
            return (format & formatFlagAlpha) ? Write4444 : Write565;
        case 3:
            return Write24;
        default:
            return nullptr;
    }
}

}  // namespace zgl_detail

NBXError zglConvertImageBuffer(ZGLImageBuffer* dst, ZGLImageBuffer* src, int x, int y,
                               const Rect* srcClip) {
    if (!dst || !src)
        return NBX_INVALID_PARAMETER;
    ZGLPixelLineFunction convert = zglSelectPixelConverter(dst->format, src->format);
    ZGLPixelLineFunction convert2 = nullptr;
    if (!convert && ((dst->format & formatTypeMask) == formatBGR ||
                     (src->format & formatTypeMask) == formatBGR)) {
        // With no direct converter for a BGR pair, the way leads through RGB carrying the
        // destination's flags. Both halves must exist, otherwise neither is used.
        const u32 intermediate = formatRGB | (dst->format & ~formatTypeMask);
        ZGLPixelLineFunction first = zglSelectPixelConverter(intermediate, src->format);
        ZGLPixelLineFunction second = zglSelectPixelConverter(dst->format, intermediate);
        if (first && second) {
            convert = first;
            convert2 = second;
        }
    }
    ZGLPixelLineFunction read = zgl_detail::SelectPixelReader(src->depth, src->format);
    const ZGLPixelLineFunction write = zgl_detail::SelectPixelWriter(dst->depth, dst->format);
    const bool srcIs32 = (src->depth >> 3) == 4, dstIs32 = (dst->depth >> 3) == 4;
    // Tested before the depths are checked, so 1-bit pictures of equal pixel pitch can still be
    // handed to the plain copy.
    if (!convert && ((srcIs32 && dstIs32) || dst->pitchPixel == src->pitchPixel))
        return zglCopyImageBuffer(dst, src, x, y, srcClip);
    // From here on a null reader or writer can only mean 32 bits, which the branches of the row
    // loop rely on.
    if (!zgl_detail::IsConvertibleDepth(src->depth) || !zgl_detail::IsConvertibleDepth(dst->depth))
        return NBX_INVALID_PARAMETER;
    // The line routines read and write packed pixels: a pixel pitch below
    // the depth's bytes would make them run past the line.
    if (src->pitchPixel < static_cast<i32>(src->depth >> 3) ||
        dst->pitchPixel < static_cast<i32>(dst->depth >> 3))
        return NBX_INVALID_PARAMETER;

    // A reader and a single converter that run as one line routine (the
    // palette step, a second converter or a writer keep them apart).
    const bool indexed = (src->format & formatFlagPalette) && src->palette;
    // The fused routine writes straight into the destination line, which must therefore be 32 bits
    // wide. Clearing `convert` sends the rows to the branch with a reader only: 24-bit BGR to
    // 32-bit ARGB then takes one pass per row.
    if (convert && !convert2 && !write && !indexed) {
        if (ZGLPixelLineFunction fused = FusedReader(read, convert)) {
            read = fused;
            convert = nullptr;
        }
    }

    ZGLImageBuffer d, s;
    const NBXError clipped = zgl_detail::ClipPixelPair(&d, &s, dst, src, x, y, srcClip);
    if (clipped != NBX_SUCCESS)
        return clipped;
    const u32 width = static_cast<u32>(d.width);
    // Room for two 32-bit lines, 800 bytes for a width of 100. The u64 keeps the product from
    // wrapping at large widths.
    u32* work = static_cast<u32*>(zgl_detail::AllocateBytes(u64{width} * 2 * sizeof(u32)));
    if (!work)
        return NBX_FAILURE;
    u32* converted = work;         // first half: converter output
    u32* expanded = work + width;  // second half: reader output
    // If the flag is set but there is no palette, the lookup is skipped and the indices stay as
    // grey values.
    const u32* palette = (src->format & formatFlagPalette) ? src->palette : nullptr;
    // The case with neither converter, reader nor writer has already left through
    // zglCopyImageBuffer, so one of the branches below applies to each row.
    for (i32 row = 0; row < d.height; ++row) {
        u8* dl = PixelAt(d, 0, row);
        const u8* sl = PixelAt(s, 0, row);
        if (convert) {
            const void* input = sl;
            if (read) {
                read(expanded, sl, width);
                if (palette)
                    ApplyPalette(expanded, width, palette);
                input = expanded;
            }
            // The destination pixel is narrower than 32 bits, so the converted line is built in
            // the working block and packed afterwards.
            if (write) {
                convert(converted, input, width);
                if (convert2)
                    convert2(converted, converted, width);
                write(dl, converted, width);
            } else {
                // The destination has 32 bits, so the converter can write there directly and the
                // second one runs in place.
                convert(dl, input, width);
                if (convert2)
                    convert2(dl, dl, width);
            }
        } else if (read && write) {
            read(expanded, sl, width);
            if (palette)
                ApplyPalette(expanded, width, palette);
            write(dl, expanded, width);
        } else if (read) {
            read(dl, sl, width);
            if (palette) {
                // The destination line may be unaligned: go through the
                // working line.
                std::memcpy(expanded, dl, std::size_t{width} * 4);
                ApplyPalette(expanded, width, palette);
                std::memcpy(dl, expanded, std::size_t{width} * 4);
            }
        } else if (write) {
            // The source already has 32 bits per pixel and can be packed without a working line.
            write(dl, sl, width);
        }
    }
    zgl_detail::FreeBytes(work);
    return NBX_SUCCESS;
}
