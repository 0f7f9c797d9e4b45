// The line readers and writers of pixel-format conversion and the
// conversion of a buffer pair through a 32-bit working line.
#include "graphics/image/pixel_convert.h"

#include <cstring>

#include "graphics/image/image_buffer_internal.h"

using zgl_detail::PixelAt;

namespace {

// Read8, Read565 and Read24 OR this in because their sources store no alpha, so their expanded
// pixels come out opaque.
constexpr u32 kAlpha = 0xFF000000u;

// Goes through memcpy because a line may start at an address that is not a multiple of 4. The word
// is in the host's byte order.
u32 Load32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
void Store32(u8* p, u32 v) {
    std::memcpy(p, &v, 4);
}
// Puts the low byte first whatever the host's order is, and works at odd addresses.
u32 Load16(const u8* p) {
    return p[0] | static_cast<u32>(p[1]) << 8;
}
void Store16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

void Read8(void* dst, const void* src, u32 n) {
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    // The multiplication copies the byte into all three colour channels: 0x80 becomes 0xFF808080.
    // Byte 0 therefore still holds the original value, which ApplyPalette needs as its index.
    for (u32 i = 0; i < n; ++i)
        Store32(d + 4 * i, kAlpha | s[i] * 0x010101u);
}

void Read565(void* dst, const void* src, u32 n) {
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    for (u32 i = 0; i < n; ++i) {
        const u32 v = Load16(s + 2 * i);
        const u32 r5 = v >> 11, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
        // The top bits are repeated in the low ones so that the full range is reached: r5 = 31
        // gives 248 + 7 = 255, g6 = 63 gives 252 + 3 = 255, and 0 stays 0.
        const u32 r = (r5 << 3) + (r5 >> 2), g = (g6 << 2) + (g6 >> 4), b = (b5 << 3) + (b5 >> 2);
        Store32(d + 4 * i, kAlpha | r << 16 | g << 8 | b);
    }
}

void Read4444(void* dst, const void* src, u32 n) {
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    for (u32 i = 0; i < n; ++i) {
        const u32 v = Load16(s + 2 * i);
        // Multiplying by 17 repeats the nibble, so 15 becomes 255. Alpha sits in the lowest nibble
        // here but in the top byte of the result: 0xF00F turns into 0xFFFF0000.
        const u32 r = (v >> 12) * 17, g = ((v >> 8) & 15) * 17, b = ((v >> 4) & 15) * 17,
                  a = (v & 15) * 17;
        Store32(d + 4 * i, a << 24 | r << 16 | g << 8 | b);
    }
}

void Read24(void* dst, const void* src, u32 n) {
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    for (u32 i = 0; i < n; ++i)
        Store32(d + 4 * i,
                kAlpha | s[3 * i] | s[3 * i + 1] << 8 | static_cast<u32>(s[3 * i + 2]) << 16);
}

void Write8(void* dst, const void* src, u32 n) {
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    // Takes byte 0 alone and does not weigh the channels, so the result is the true grey only
    // where the three colours are equal.
    for (u32 i = 0; i < n; ++i)
        d[i] = s[4 * i];
}

void Write565(void* dst, const void* src, u32 n) {
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    for (u32 i = 0; i < n; ++i) {
        const u32 p = Load32(s + 4 * i);
        const u32 r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // Low bits are cut off, not rounded, and alpha is dropped. A value from Read565 survives
        // the round trip: 16 expands to 132, and 132 >> 3 is 16 again.
        Store16(d + 2 * i, (r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    }
}

void Write4444(void* dst, const void* src, u32 n) {
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    for (u32 i = 0; i < n; ++i) {
        const u32 p = Load32(s + 4 * i);
        const u32 r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF, a = p >> 24;
        // Undoes Read4444 exactly, since 17 * v >> 4 is v for 0 to 15. Other values are rounded
        // down.
        Store16(d + 2 * i, (r >> 4) << 12 | (g >> 4) << 8 | (b >> 4) << 4 | a >> 4);
    }
}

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
    // replaces the whole pixel, including the alpha set by the reader.
    for (u32 i = 0; i < n; ++i)
        line[i] = palette[line[i] & 0xFF];
}

}  // namespace

namespace zgl_detail {

bool IsConvertibleDepth(u32 depth) {
    // The division rounds down: a depth of 15 counts as one byte, and a depth below 8 as none,
    // which is refused.
    const u32 bytes = depth >> 3;
    return bytes >= 1 && bytes <= 4;
}

// Null means that no expansion is needed for 32-bit pixels, but it also comes back for unsupported
// depths, so the caller has to check IsConvertibleDepth separately. At 16 bits the alpha flag
// alone chooses between 4444 and 565.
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

// Each line goes through up to four steps: expand to 32 bits, look up the palette, convert the
// colour type, pack to the destination depth. Steps that the formats don't need are skipped.
NBXError zglConvertImageBuffer(ZGLImageBuffer* dst, ZGLImageBuffer* src, int x, int y,
                               const Rect* srcClip) {
    if (!dst || !src)
        return NBX_INVALID_PARAMETER;
    ZGLPixelLineFunction convert = zglSelectPixelConverter(dst->format, src->format);
    ZGLPixelLineFunction convert2 = nullptr;
    if (!convert && ((dst->format & formatTypeMask) == formatBGR ||
                     (src->format & formatTypeMask) == formatBGR)) {
        // Keeps the destination's flags and changes only the colour type: for formatABGR
        // (0x4000003) the intermediate is formatARGB (0x4000001).
        const u32 intermediate = formatRGB | (dst->format & ~formatTypeMask);
        ZGLPixelLineFunction first = zglSelectPixelConverter(intermediate, src->format);
        ZGLPixelLineFunction second = zglSelectPixelConverter(dst->format, intermediate);
        // Both halves must exist, so convert2 is never set without convert.
        if (first && second) {
            convert = first;
            convert2 = second;
        }
    }
    const ZGLPixelLineFunction read = zgl_detail::SelectPixelReader(src->depth, src->format);
    const ZGLPixelLineFunction write = zgl_detail::SelectPixelWriter(dst->depth, dst->format);
    const bool srcIs32 = (src->depth >> 3) == 4, dstIs32 = (dst->depth >> 3) == 4;
    // With no converter, equal pixel pitches or two 32-bit depths leave only a copy. Past this
    // point and the depth check, a missing converter means that at least one of read and write is
    // set, which the last branches of the loop rely on.
    if (!convert && ((srcIs32 && dstIs32) || dst->pitchPixel == src->pitchPixel))
        return zglCopyImageBuffer(dst, src, x, y, srcClip);
    if (!zgl_detail::IsConvertibleDepth(src->depth) || !zgl_detail::IsConvertibleDepth(dst->depth))
        return NBX_INVALID_PARAMETER;
    // The line routines read and write packed pixels: a pixel pitch below
    // the depth's bytes would make them run past the line.
    if (src->pitchPixel < static_cast<i32>(src->depth >> 3) ||
        dst->pitchPixel < static_cast<i32>(dst->depth >> 3))
        return NBX_INVALID_PARAMETER;

    ZGLImageBuffer d, s;
    const NBXError clipped = zglClipImageBufferPair(&d, &s, dst, src, x, y, srcClip);
    if (clipped != NBX_SUCCESS)
        return clipped;
    if (!d.pixels || !s.pixels)
        return NBX_INVALID_PARAMETER;
    const u32 width = static_cast<u32>(d.width);
    // One block holds two lines of 32-bit pixels. The size is computed in 64 bits because width *
    // 8 can exceed 32 bits.
    u32* work = static_cast<u32*>(zgl_detail::AllocateBytes(u64{width} * 2 * sizeof(u32)));
    if (!work)
        return NBX_FAILURE;
    u32* converted = work;         // first half: converter output
    u32* expanded = work + width;  // second half: reader output
    const u32* palette = (src->format & formatFlagPalette) ? src->palette : nullptr;
    for (i32 row = 0; row < d.height; ++row) {
        u8* dl = PixelAt(d, 0, row);
        const u8* sl = PixelAt(s, 0, row);
        if (convert) {
            const void* input = sl;
            if (read) {
                read(expanded, sl, width);
                if (palette)
                    ApplyPalette(expanded, width, palette);
                // Without a reader the source line is already 32-bit and feeds the converter
                // directly.
                input = expanded;
            }
            if (write) {
                convert(converted, input, width);
                // Runs in place, so the second converter has to accept the same line as input and
                // output.
                if (convert2)
                    convert2(converted, converted, width);
                write(dl, converted, width);
            } else {
                // A 32-bit destination needs no packing, so the converter writes straight into its
                // line.
                convert(dl, input, width);
                if (convert2)
                    convert2(dl, dl, width);
            }
        } else if (read && write) {
            // Only the depth changes here, so the reader's output can be packed without using the
            // first half of the working block.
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
            write(dl, sl, width);
        }
    }
    // Nothing inside the loop returns early, so this one call releases the working block on every
    // path that allocated it.
    zgl_detail::FreeBytes(work);
    return NBX_SUCCESS;
}
