// The paint functions (paint flags bits 24-31) and the z step that puts a
// depth test in front of any of them. The destination's alpha stays unless
// a rule works on all four channels.
#include <algorithm>

#include "pixel/pixel_convert.h"
#include "raster/span/span_functions.h"
#include "raster/span/span_pixel.h"

namespace ZerovaGL::span {

namespace {

// d = f(d, s) on the three colour channels, destination alpha kept.
template <typename F>
void Colours(u32* dst, const u32* src, u32 count, F f) {
    for (u32 i = 0; i < count; ++i)
        dst[i] = PerColour(dst[i], src[i], Alpha(dst[i]), f);
}

template <typename F>
void AllFour(u32* dst, const u32* src, u32 count, F f) {
    for (u32 i = 0; i < count; ++i)
        dst[i] = PerChannel(dst[i], src[i], f);
}

}  // namespace

void PaintAdd(const ZGLSpanState&, u32* dst, float*, const u32* src, u32 count) {
    Colours(dst, src, count, [](u32 d, u32 s) { return std::min(255u, d + s); });
}

void PaintSubtract(const ZGLSpanState&, u32* dst, float*, const u32* src, u32 count) {
    Colours(dst, src, count, [](u32 d, u32 s) { return d > s ? d - s : 0; });
}

void PaintMultiply(const ZGLSpanState&, u32* dst, float*, const u32* src, u32 count) {
    Colours(dst, src, count, [](u32 d, u32 s) { return (d * (s + 1)) >> 8; });
}

// d x 256 / (255 - s) through the reciprocal table (units of 1/64); any
// product above 0x3FFF saturates.
void PaintDivide(const ZGLSpanState&, u32* dst, float*, const u32* src, u32 count) {
    Colours(dst, src, count, [](u32 d, u32 s) {
        const u32 product = d * zglReciprocalTable[s];
        return product > 0x3FFF ? 255u : product >> 6;
    });
}

void PaintMaximum(const ZGLSpanState&, u32* dst, float*, const u32* src, u32 count) {
    AllFour(dst, src, count, [](u32 d, u32 s) { return std::max(d, s); });
}

void PaintMinimum(const ZGLSpanState&, u32* dst, float*, const u32* src, u32 count) {
    AllFour(dst, src, count, [](u32 d, u32 s) { return std::min(d, s); });
}

void PaintScreen(const ZGLSpanState&, u32* dst, float*, const u32* src, u32 count) {
    Colours(dst, src, count, [](u32 d, u32 s) { return 255 - (((256 - s) * (255 - d)) >> 8); });
}

void PaintCopy(const ZGLSpanState&, u32* dst, float*, const u32* src, u32 count) {
    std::copy(src, src + count, dst);
}

void PaintTranslucentCopy(const ZGLSpanState& s, u32* dst, float*, const u32* src, u32 count) {
    const u8* o = s.opacityTable;
    const u8* b = s.backdropTable;
    AllFour(dst, src, count, [o, b](u32 d, u32 sc) { return o[sc] + b[d]; });
}

void PaintMultiplyAlphaAdd(const ZGLSpanState&, u32* dst, float*, const u32* src, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        const u32 d = dst[i], k = Alpha(src[i]) + 1;
        dst[i] = PerColour(src[i], d, (Alpha(d) * k) >> 8,
                           [k](u32 sc, u32 dc) { return std::min(255u, sc + ((dc * k) >> 8)); });
    }
}

// The source, scaled by the destination's alpha, over the destination;
// fully transparent destination pixels stay as they are.
void PaintDestinationAlphaMask(const ZGLSpanState&, u32* dst, float*, const u32* src, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        const u32 d = dst[i], da = Alpha(d);
        if (da == 0)
            continue;
        const u32 sp = Scale(src[i], da + 1), k = 256 - Alpha(sp);
        dst[i] = PerColour(sp, d, da,
                           [k](u32 sc, u32 dc) { return std::min(255u, sc + ((dc * k) >> 8)); });
    }
}

void ZStep(const ZGLSpanState& s, ZGLSpanBlend blend, u32* dst, float* z, const u32* src, u32 count,
           u32* saved) {
    std::copy(dst, dst + count, saved);
    blend(s, saved, z, src, count);
    const float zv = s.zValue;
    for (u32 i = 0; i < count; ++i)
        if (zv <= z[i]) {
            dst[i] = saved[i];
            z[i] = zv;
        }
}

}  // namespace ZerovaGL::span
