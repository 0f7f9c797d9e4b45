// The blends used when a call names no paint function, and the alpha blend
// behind a depth test.
#include <algorithm>

#include "raster/span/span_functions.h"
#include "raster/span/span_pixel.h"

namespace ZerovaGL::span {

namespace {

constexpr u32 kOpaque = 0xFF000000u;

// s over d with k = 256 - source alpha.
u32 Over(u32 d, u32 s, u32 k) {
    return PerColour(s, d, 255 - (((255 - Alpha(d)) * k) >> 8),
                     [k](u32 sc, u32 dc) { return std::min(255u, sc + ((dc * k) >> 8)); });
}

}  // namespace

void OpaqueCopy(const ZGLSpanState&, u32* dst, float*, const u32* src, u32 count) {
    for (u32 i = 0; i < count; ++i)
        dst[i] = src[i] | kOpaque;
}

void TranslucentMix(const ZGLSpanState& s, u32* dst, float*, const u32* src, u32 count) {
    const u8* o = s.opacityTable;
    const u8* b = s.backdropTable;
    for (u32 i = 0; i < count; ++i) {
        const u32 d = dst[i];
        dst[i] = PerColour(src[i], d, 255 - b[255 - Alpha(d)],
                           [o, b](u32 sc, u32 dc) { return o[sc] + b[dc]; });
    }
}

// A fully zero source leaves the destination; alpha 254 or more replaces it.
void AlphaBlend(const ZGLSpanState&, u32* dst, float*, const u32* src, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        const u32 sp = src[i];
        if (sp == 0)
            continue;
        const u32 a = Alpha(sp);
        dst[i] = a >= 0xFE ? sp | kOpaque : Over(dst[i], sp, 256 - a);
    }
}

// The source scaled by the opacity, then always blended (no replacing).
void TranslucentAlphaBlend(const ZGLSpanState& s, u32* dst, float*, const u32* src, u32 count) {
    const u32 m = 256 - s.transparency;
    for (u32 i = 0; i < count; ++i) {
        if (src[i] == 0)
            continue;
        const u32 sp = Scale(src[i], m);
        dst[i] = Over(dst[i], sp, 256 - Alpha(sp));
    }
}

void ZTestedAlphaBlend(const ZGLSpanState& s, u32* dst, float* z, const u32* src, u32 count) {
    const float zv = s.zValue;
    for (u32 i = 0; i < count; ++i) {
        const u32 sp = src[i];
        if (sp == 0 || !(zv <= z[i]))
            continue;
        const u32 a = Alpha(sp);
        if (a >= 0xFE) {
            dst[i] = sp | kOpaque;
            z[i] = zv;
        } else {
            dst[i] = Over(dst[i], sp, 256 - a);
        }
    }
}

}  // namespace ZerovaGL::span
