// Texture samplers: the source pixel under each destination pixel of a
// transformed draw, found by stepping the inverse mapping in 16.16.
#include <algorithm>
#include <cstring>

#include "raster/span/span_functions.h"
#include "raster/span/span_pixel.h"

namespace ZerovaGL::span {

namespace {

// The mapping's source position of the first pixel; 64 bits, so that far
// positions clamp instead of wrapping.
struct Walk {
    i64 u;
    i64 v;
    i64 du;
    i64 dv;
};

// A row moves only in x, so the step per pixel is m[0], m[1], and y enters the start alone. With
// m[0] = 0x8000 and the other entries 0, x = 3 starts at u = 0x18000, one and a half texels in.
Walk StartWalk(const ZGLSpanState& s, i32 x, i32 y) {
    const i32* m = s.inverseMapping;
    return {i64{x} * m[0] + i64{y} * m[2] + m[4], i64{x} * m[1] + i64{y} * m[3] + m[5], m[0], m[1]};
}

// Texel index of a 16.16 coordinate: outside the source it takes the first
// (negative coordinate) or the last index.
i32 TexelIndex(i64 c, i32 size) {
    // The shift rounds down, so 0x27FFF gives 2 and -1 gives -1, which falls back to 0. With size
    // 4, 0x40000 gives 4 and comes back as 3. The size must be at least 1, or the fallback itself
    // lies outside.
    const i64 i = c >> 16;
    if (i >= 0 && i < size)
        return static_cast<i32>(i);
    return c < 0 ? 0 : size - 1;
}

const u8* TexelAt(const ZGLSpanState& s, i32 ix, i32 iy) {
    return s.sourceOrigin + static_cast<std::ptrdiff_t>(iy) * s.source.pitchLine +
           static_cast<std::ptrdiff_t>(ix) * s.source.pitchPixel;
}

u32 Load32(const u8* p) {
    u32 v;
    // Copied as bytes because the address need not be a multiple of 4.
    std::memcpy(&v, p, 4);
    return v;
}

// Gathers `bytes` bytes per texel into the scratch line, then expands them
// with the source's line reader.
void GatherAndExpand(const ZGLSpanState& s, u32* out, i32 x, i32 y, u32 count, u8* scratch,
                     u32 bytes) {
    Walk w = StartWalk(s, x, y);
    for (u32 i = 0; i < count; ++i, w.u += w.du, w.v += w.dv) {
        const u8* t = TexelAt(s, TexelIndex(w.u, s.source.width), TexelIndex(w.v, s.source.height));
        // Texels land side by side whatever pitchPixel is, as the line reader gets one packed run.
        std::memcpy(scratch + i * bytes, t, bytes);
    }
    // A converter in the state goes before the one chosen by depth and format; with neither, out
    // is left unwritten.
    ZGLPixelLineFunction expand =
        s.sourceLineConverter ? s.sourceLineConverter
                              : zgl_detail::SelectPixelReader(s.source.depth, s.source.format);
    if (expand)
        expand(out, scratch, count);
}

}  // namespace

void Nearest8(const ZGLSpanState& s, u32* out, i32 x, i32 y, u32 count, u8* scratch) {
    GatherAndExpand(s, out, x, y, count, scratch, 1);
}

void Nearest16(const ZGLSpanState& s, u32* out, i32 x, i32 y, u32 count, u8* scratch) {
    GatherAndExpand(s, out, x, y, count, scratch, 2);
}

void Nearest24(const ZGLSpanState& s, u32* out, i32 x, i32 y, u32 count, u8*) {
    Walk w = StartWalk(s, x, y);
    for (u32 i = 0; i < count; ++i, w.u += w.du, w.v += w.dv) {
        const u8* t = TexelAt(s, TexelIndex(w.u, s.source.width), TexelIndex(w.v, s.source.height));
        // Built from three single bytes, so nothing past the texel is read.
        out[i] = 0xFF000000u | u32{t[2]} << 16 | u32{t[1]} << 8 | t[0];
    }
}

void Nearest32Pitched(const ZGLSpanState& s, u32* out, i32 x, i32 y, u32 count, u8*) {
    Walk w = StartWalk(s, x, y);
    for (u32 i = 0; i < count; ++i, w.u += w.du, w.v += w.dv)
        out[i] =
            Load32(TexelAt(s, TexelIndex(w.u, s.source.width), TexelIndex(w.v, s.source.height)));
}

// Steps by a fixed 4 bytes instead of pitchPixel, so it fits only sources with that pitch;
// SelectSampler returns it on that condition.
void Nearest32Packed(const ZGLSpanState& s, u32* out, i32 x, i32 y, u32 count, u8*) {
    Walk w = StartWalk(s, x, y);
    const i32 width = s.source.width, height = s.source.height;
    for (u32 i = 0; i < count; ++i, w.u += w.du, w.v += w.dv) {
        const u8* row = s.sourceOrigin +
                        static_cast<std::ptrdiff_t>(TexelIndex(w.v, height)) * s.source.pitchLine;
        out[i] = Load32(row + 4 * static_cast<std::ptrdiff_t>(TexelIndex(w.u, width)));
    }
}

void Bilinear32(const ZGLSpanState& s, u32* out, i32 x, i32 y, u32 count, u8*) {
    Walk w = StartWalk(s, x, y);
    const i32 width = s.source.width, height = s.source.height;
    for (u32 i = 0; i < count; ++i, w.u += w.du, w.v += w.dv) {
        const i32 ix = TexelIndex(w.u, width), iy = TexelIndex(w.v, height);
        // The right and lower neighbours stop at the last column and row: in a source 3 wide, ix =
        // 2 pairs with itself.
        const i32 ix1 = std::min(ix + 1, width - 1), iy1 = std::min(iy + 1, height - 1);
        // The upper 8 bits of the fraction are the weight: u = 0x14000 gives texel 1 with fx =
        // 0x40, so a quarter of texel 2 is mixed in.
        const u32 fx = static_cast<u32>(w.u >> 8) & 0xFF, fy = static_cast<u32>(w.v >> 8) & 0xFF;
        const u8* r0 = s.sourceOrigin + static_cast<std::ptrdiff_t>(iy) * s.source.pitchLine;
        const u8* r1 = s.sourceOrigin + static_cast<std::ptrdiff_t>(iy1) * s.source.pitchLine;
        const u32 top = Lerp(Load32(r0 + 4 * ix), Load32(r0 + 4 * ix1), fx);
        const u32 bottom = Lerp(Load32(r1 + 4 * ix), Load32(r1 + 4 * ix1), fx);
        out[i] = Lerp(top, bottom, fy);
    }
}

}  // namespace ZerovaGL::span
