// The SSE set's texel stages: per pixel a perspective-correct texel,
// nearest or bilinear, clamped or repeated, lit by the span's colour words
// or left unlit, stored with its destination factor and depth; and the
// untextured colour stages. The double-precision twins divide exactly in
// doubles; everything after the conversion to integers is shared.
#include <algorithm>
#include <cmath>
#include <limits>

#include "raster/spans/span_access.h"
#include "raster/spans/span_stages.h"

namespace texel_stages {
using namespace e3d_span;

namespace {

enum Output { kLit, kLitAlpha, kLitDual, kUnlit };

// Whole texel coordinate, rounded to nearest (ties to even) after limiting
// to the 16-bit range, so far coordinates saturate as the packed words do.
i32 Round16(double value) {
    // NaN passes through std::clamp and cannot be converted to an integer, so it gets the lowest
    // value. It can arise from 0 times infinity when Q is 0. The clamping stages then read column
    // or row 0.
    if (std::isnan(value))
        return -32768;
    return static_cast<i32>(std::nearbyint(std::clamp(value, -32768.0, 32767.0)));
}
// A 16.16 coordinate, rounded to nearest within the 32-bit range.
i32 RoundFixed(double value) {
    if (std::isnan(value))
        return std::numeric_limits<i32>::min();
    return static_cast<i32>(std::nearbyint(std::clamp(value, -2147483648.0, 2147483647.0)));
}

// A coordinate of a repeating stage: masked, and kept inside the texture
// where the mask of an odd size reaches past it.
i32 Repeat(i32 value, u16 mask, u32 size) {
    // Masking also wraps negative coordinates: -1 & 63 is 63. With a size of 48 and a mask of 63,
    // coordinate 50 passes the mask and is held at 47.
    return std::min<i32>(value & mask, static_cast<i32>(size) - 1);
}
i32 Clamp(i32 value, u32 size) {
    return value < 0 ? 0 : std::min<i32>(value, static_cast<i32>(size) - 1);
}

// Two taps weighted by a 15-bit fraction, per channel.
i32 Lerp(i32 from, i32 to, i32 weight) {
    // The weight runs from 0 to 32767, so the far tap is not quite reached: going from 0 to 255 at
    // the largest weight gives 255 * 32767 >> 15 = 254.
    return from + (((to - from) * weight) >> 15);
}

// Blends along each of the two rows first and then between the rows. Every step stays between its
// two taps, so the cast to a byte loses nothing.
u32 Bilinear(u8* const* rows, i32 u0, i32 u1, i32 v0, i32 v1, i32 fx, i32 fy) {
    const u32 t00 = TexelAt(rows, u0, v0), t01 = TexelAt(rows, u1, v0);
    const u32 t10 = TexelAt(rows, u0, v1), t11 = TexelAt(rows, u1, v1);
    u32 out = 0;
    for (int k = 0; k < 4; ++k) {
        const i32 a = Lerp(Channel(t00, k), Channel(t01, k), fx);
        const i32 b = Lerp(Channel(t10, k), Channel(t11, k), fx);
        out |= u32{static_cast<u8>(Lerp(a, b, fy))} << (8 * k);
    }
    return out;
}

struct Sample {
    u32 texel;
    u32 second;
};

template <bool kBilinear, bool kRepeat, bool kDual>
Sample Fetch(const E3DPolygonDevice* d, double u, double v) {
    const u32 w = d->textureWidth, h = d->textureHeight;
    Sample s{0, 0};
    if constexpr (kBilinear) {
        // The caller has already scaled the coordinates by 65536. For 2.75 the fixed value is
        // 180224, which splits into texel 2 and a fraction of 49152, halved to the 15-bit weight
        // 24576.
        const i32 fu = RoundFixed(u), fv = RoundFixed(v);
        const i32 iu = fu >> 16, iv = fv >> 16;
        const i32 iu1 = std::min(iu + 1, 32767), iv1 = std::min(iv + 1, 32767);
        const i32 fx = (fu & 0xFFFF) >> 1, fy = (fv & 0xFFFF) >> 1;
        if constexpr (kRepeat) {
            s.texel = Bilinear(d->textureRows, Repeat(iu, d->wrapMask[0], w),
                               Repeat(iu1, d->wrapMask[0], w), Repeat(iv, d->wrapMask[1], h),
                               Repeat(iv1, d->wrapMask[1], h), fx, fy);
        } else {
            // At the last column both taps clamp to the same texel, and below zero both are texel
            // 0, so the fraction has no effect outside the texture.
            s.texel =
                Bilinear(d->textureRows, fu < 0 ? 0 : Clamp(iu, w), fu < 0 ? 0 : Clamp(iu1, w),
                         fv < 0 ? 0 : Clamp(iv, h), fv < 0 ? 0 : Clamp(iv1, h), fx, fy);
        }
    } else {
        const i32 iu = Round16(u), iv = Round16(v);
        if constexpr (kRepeat)
            s.texel = TexelAt(d->textureRows, Repeat(iu, d->wrapMask[0], w),
                              Repeat(iv, d->wrapMask[1], h));
        else
            s.texel = TexelAt(d->textureRows, Clamp(iu, w), Clamp(iv, h));
        // The second texture is addressed with the first one's whole texel coordinates, wrapped by
        // its own masks and sizes. This lies in the nearest branch, so a bilinear dual stage would
        // see a second texel of 0.
        if constexpr (kDual)
            s.second =
                TexelAt(d->secondTextureRows,
                        Repeat(iu, d->secondWrapMask[0], static_cast<u32>(d->secondImage.width)),
                        Repeat(iv, d->secondWrapMask[1], static_cast<u32>(d->secondImage.height)));
    }
    return s;
}

// Colour and factor of one pixel from its texel and the colour words.
template <Output kOut>
void Shade(const E3DPolygonDevice* d, const Sample& s, const i16* a, const i16* b, u32& factor,
           u32& colour) {
    // The factor is the share of the stored pixel that a blending write keeps, so alpha 192 gives
    // 63 in each of B, G and R, 0x3F3F3F. A texture without alpha gives 0, which covers the pixel
    // fully.
    if constexpr (kOut == kUnlit) {
        colour = s.texel & 0x00FFFFFFu;
        const u32 alpha = s.texel >> 24;
        factor = (d->textureFormat & formatFlagAlpha) != 0 ? (255 - alpha) * 0x010101u : 0;
        return;
    }
    const i32 ta = static_cast<i32>(s.texel >> 24);
    i32 out[4];
    for (int k = 0; k < 4; ++k) {
        const i32 t = Channel(s.texel, k);
        // Works as t * a / 32768: texel 200 with word 16384 gives 6553600 >> 16 = 100.
        const i32 modulated = (2 * t * a[k]) >> 16;
        // B is scaled by the texel's alpha as well, so a fully transparent texel receives no added
        // colour. A B word of 12800 adds 100 in the other lit forms and 50 here at alpha 128.
        if constexpr (kOut == kLitAlpha)
            out[k] = Sat16(modulated + ((b[k] * 2 * ta) >> 16));
        else if constexpr (kOut == kLitDual)
            out[k] = Sat16(Sat16(modulated + (b[k] >> 7)) +
                           ((Channel(s.second, k) * d->secondWeight) >> 8));
        else
            out[k] = Sat16(modulated + (b[k] >> 7));
    }
    colour = Pack(out);
    // For alpha 64 the factor is 0x40BFBFBF: 191 in B, G and R, and the alpha itself in the top
    // byte.
    factor = kOut == kLitAlpha ? (255 - static_cast<u32>(ta)) * 0x010101u | u32(ta) << 24 : 0;
}

// Colour words of a span: stepped back one pixel at an odd start, the
// drivers' 0x2000 bias on B, G, R removed.
void StartWords(const E3DPolygonDevice* d, i16* a, i16* b, bool unbias) {
    // Works on copies, so the device's words are untouched until a stage writes them back.
    // Fragments are produced in pairs from an even pixel: a span starting at 5 also fills pixel 4,
    // whose colour lies one step before the start words.
    std::memcpy(a, d->colorAStart, 8);
    std::memcpy(b, d->colorBStart, 8);
    if ((d->spanLeft & 1) != 0) {
        StepBack(a, d->colorAStep);
        StepBack(b, d->colorBStep);
    }
    if (unbias) {
        for (int k = 0; k < 3; ++k) {
            a[k] = static_cast<i16>(Sat16(a[k] + 0x2000));
            b[k] = static_cast<i16>(Sat16(b[k] + 0x2000));
        }
    }
}
void Advance(const E3DPolygonDevice* d, i16* a, i16* b) {
    for (int k = 0; k < 4; ++k) {
        a[k] = static_cast<i16>(Sat16(a[k] + d->colorAStep[k]));
        b[k] = static_cast<i16>(Sat16(b[k] + d->colorBStep[k]));
    }
}

template <Output kOut, bool kBilinear, bool kRepeat, bool kDouble>
i32 TexelStage(E3DPolygonDevice* d) {
    constexpr bool kDual = kOut == kLitDual;
    constexpr bool kLitStage = kOut != kUnlit;
    alignas(8) i16 a[4], b[4];
    // The unlit form leaves a and b unset, which holds because its branch of Shade returns before
    // reading them.
    if constexpr (kLitStage)
        StartWords(d, a, b, true);
    if constexpr (kBilinear && kOut == kUnlit) {
        const u8 mask = (d->textureFormat & formatFlagAlpha) != 0 ? 0xFF : 0;
        std::memset(d->alphaMaskScratch, mask, 8);
    }
    const double scale = kBilinear ? 65536.0 : 1.0;
    const i64 e = d->spanLeftEven;
    const i64 pairs = PairCount(d);
    if constexpr (kDouble) {
        const double uStep = d->uvStepXD[0] * scale, vStep = d->uvStepXD[1] * scale;
        double U[2], V[2], Q[2];
        // Two lanes run side by side, lane 0 on even pixels and lane 1 on odd ones, each moving
        // two pixels per pair. From e = 4 they visit 4 and 5, then 6 and 7.
        Q[0] = d->qLineD + static_cast<double>(e) * d->qStepXD;
        U[0] = (d->uvLineD[0] + static_cast<double>(e) * d->uvStepXD[0]) * scale;
        V[0] = (d->uvLineD[1] + static_cast<double>(e) * d->uvStepXD[1]) * scale;
        Q[1] = Q[0] + d->qStepXD;
        U[1] = U[0] + uStep;
        V[1] = V[0] + vStep;
        for (i64 p = 0; p < pairs; ++p) {
            E3DFragmentPair& pair = d->fragmentBuffer[p];
            for (int j = 0; j < 2; ++j) {
                const double r = 1.0 / Q[j];
                pair.depth[j] = static_cast<float>(d->depthScaleD * r);
                const Sample s = Fetch<kBilinear, kRepeat, kDual>(d, (U[j] * r) * d->texelScaleD,
                                                                  (V[j] * r) * d->texelScaleD);
                Shade<kOut>(d, s, a, b, pair.factor[j], pair.colour[j]);
                if constexpr (kLitStage)
                    Advance(d, a, b);
                Q[j] += 2 * d->qStepXD;
                U[j] += 2 * uStep;
                V[j] += 2 * vStep;
            }
        }
    } else {
        const float fscale = static_cast<float>(scale);
        const float uStep = d->uvStepX[0] * fscale, vStep = d->uvStepX[1] * fscale;
        const float fe = static_cast<float>(e);
        float U[2], V[2], Q[2];
        Q[0] = d->qLine + fe * d->qStepX;
        U[0] = (d->uvLine[0] + fe * d->uvStepX[0]) * fscale;
        V[0] = (d->uvLine[1] + fe * d->uvStepX[1]) * fscale;
        Q[1] = Q[0] + d->qStepX;
        U[1] = U[0] + uStep;
        V[1] = V[0] + vStep;
        for (i64 p = 0; p < pairs; ++p) {
            E3DFragmentPair& pair = d->fragmentBuffer[p];
            for (int j = 0; j < 2; ++j) {
                // The reciprocal refined once, each step an exact division.
                const float r0 = 1.0f / Q[j];
                const float r = r0 * (1.0f / (Q[j] * r0));
                pair.depth[j] = d->depthScale * r;
                const float rt = r * d->texelScale;
                const Sample s = Fetch<kBilinear, kRepeat, kDual>(d, rt * U[j], rt * V[j]);
                Shade<kOut>(d, s, a, b, pair.factor[j], pair.colour[j]);
                if constexpr (kLitStage)
                    Advance(d, a, b);
                Q[j] += 2 * d->qStepX;
                U[j] += 2 * uStep;
                V[j] += 2 * vStep;
            }
        }
    }
    // The device's start words change here, so running such a stage twice on one span would
    // continue the colours rather than repeat them; the nearest stages leave those words alone.
    if constexpr (kBilinear && kLitStage) {
        // Advanced past the span, in the drivers' form (bias on B, G, R).
        for (int k = 0; k < 4; ++k) {
            d->colorAStart[k] = static_cast<i16>(Sat16(a[k] - (k < 3 ? 0x2000 : 0)));
            d->colorBStart[k] = static_cast<i16>(Sat16(b[k] - (k < 3 ? 0x2000 : 0)));
        }
    }
    return 0;
}

// A colour word with the drivers' bias on B, G, R given back, as a byte.
u8 WordByte(i16 word, int k) {
    // The seven low bits are the word's fraction. On B, G and R a stored 0 becomes 8192 >> 7 = 64
    // and -8192 becomes 0; the fourth channel has no bias.
    return SatByte(Sat16(word + (k < 3 ? 0x2000 : 0)) >> 7);
}

template <class DepthOfColumn>
i32 ColourStage(E3DPolygonDevice* d, DepthOfColumn depthOf) {
    alignas(8) i16 a[4], b[4];
    // The bias is left in the words because WordByte adds it back for each pixel; removing it here
    // too would count it twice.
    StartWords(d, a, b, false);
    const i64 pairs = PairCount(d);
    // A flat colour (no steps) gives every pixel the same two words.
    i16 steps[8];
    std::memcpy(steps, d->colorAStep, 8);
    std::memcpy(steps + 4, d->colorBStep, 8);
    const bool flat = std::all_of(steps, steps + 8, [](i16 v) { return v == 0; });
    u32 factor = 0, colour = 0;
    for (i64 p = 0; p < pairs; ++p) {
        E3DFragmentPair& pair = d->fragmentBuffer[p];
        for (int j = 0; j < 2; ++j) {
            // With flat colours the bytes are packed at the first pixel and reused; skipping
            // Advance changes nothing as the steps are zero. All eight steps count, so a change in
            // the fourth channel alone still takes the full path. Depth has no such shortcut and
            // is computed for each pixel.
            if (!flat || (p == 0 && j == 0)) {
                factor = 0;
                colour = 0;
                for (int k = 0; k < 4; ++k) {
                    factor |= u32{WordByte(a[k], k)} << (8 * k);
                    colour |= u32{WordByte(b[k], k)} << (8 * k);
                }
                Advance(d, a, b);
            }
            pair.factor[j] = factor;
            pair.colour[j] = colour;
            pair.depth[j] = depthOf(d->spanLeftEven + 2 * p + j);
        }
    }
    return 0;
}

}  // namespace
}  // namespace texel_stages

i32 e3dColourSpan(E3DPolygonDevice* d) {
    using namespace texel_stages;
    return ColourStage(d, [d](i64 x) {
        // Q is taken from the column number each time rather than by repeated addition, so
        // rounding errors do not build up along the span.
        const float q = d->qLine + static_cast<float>(x) * d->qStepX;
        const float r = 1.0f / q;
        return d->depthScale * r * (1.0f / (q * r));
    });
}

// Q at the pixel centre, one exact division.
i32 e3dColourSpanD(E3DPolygonDevice* d) {
    using namespace texel_stages;
    return ColourStage(d, [d](i64 x) {
        return static_cast<float>(d->depthScaleD /
                                  (d->qLineD + (static_cast<double>(x) + 0.5) * d->qStepXD));
    });
}

// Refills the depths alone; the factors and colours already in the buffer stay as they were.
i32 e3dDepthSpanD(E3DPolygonDevice* d) {
    using namespace texel_stages;
    const i64 pairs = PairCount(d);
    for (i64 p = 0; p < pairs; ++p) {
        for (int j = 0; j < 2; ++j) {
            const double x = static_cast<double>(d->spanLeftEven + 2 * p + j);
            d->fragmentBuffer[p].depth[j] =
                static_cast<float>(d->depthScaleD / (d->qLineD + x * d->qStepXD));
        }
    }
    return 0;
}

// Each use defines two functions from the same template arguments, the D twin differing in
// precision. A new stage also needs its place in the selector's tables before it can be chosen.
#define E3D_DEFINE_TEXEL_STAGE(name, output, bilinear, repeat)                             \
    i32 name(E3DPolygonDevice* d) {                                                        \
        return texel_stages::TexelStage<texel_stages::output, bilinear, repeat, false>(d); \
    }                                                                                      \
    i32 name##D(E3DPolygonDevice* d) {                                                     \
        return texel_stages::TexelStage<texel_stages::output, bilinear, repeat, true>(d);  \
    }
E3D_DEFINE_TEXEL_STAGE(e3dTexelLitNearestClamp, kLit, false, false)
E3D_DEFINE_TEXEL_STAGE(e3dTexelLitNearestClampAlpha, kLitAlpha, false, false)
E3D_DEFINE_TEXEL_STAGE(e3dTexelLitBilinearClamp, kLit, true, false)
E3D_DEFINE_TEXEL_STAGE(e3dTexelLitBilinearClampAlpha, kLitAlpha, true, false)
E3D_DEFINE_TEXEL_STAGE(e3dTexelLitNearestRepeat, kLit, false, true)
E3D_DEFINE_TEXEL_STAGE(e3dTexelLitNearestRepeatAlpha, kLitAlpha, false, true)
E3D_DEFINE_TEXEL_STAGE(e3dTexelLitNearestRepeatDual, kLitDual, false, true)
E3D_DEFINE_TEXEL_STAGE(e3dTexelLitBilinearRepeat, kLit, true, true)
E3D_DEFINE_TEXEL_STAGE(e3dTexelLitBilinearRepeatAlpha, kLitAlpha, true, true)
E3D_DEFINE_TEXEL_STAGE(e3dTexelUnlitNearestClamp, kUnlit, false, false)
E3D_DEFINE_TEXEL_STAGE(e3dTexelUnlitBilinearClamp, kUnlit, true, false)
E3D_DEFINE_TEXEL_STAGE(e3dTexelUnlitNearestRepeat, kUnlit, false, true)
E3D_DEFINE_TEXEL_STAGE(e3dTexelUnlitBilinearRepeat, kUnlit, true, true)
#undef E3D_DEFINE_TEXEL_STAGE
