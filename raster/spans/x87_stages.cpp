// The x87 stage set: texel stages that accumulate the colour words before
// each pixel and divide in extended precision, write stages that compare
// depths as unsigned bit patterns or with a per-pair bias, and blend B, G,
// R only. Byte 3 of a fragment colour carries the texel's alpha (0 from the
// colour stage and the unlit stage).
#include <cmath>

#include "raster/spans/span_access.h"
#include "raster/spans/span_stages.h"

namespace x87_stages {
using namespace e3d_span;

namespace {

// Whole texel coordinate, rounded to nearest within the 16-bit range.
i32 RoundCoordinate(long double value) {
    if (std::isnan(value))
        return -32768;
    return static_cast<i32>(std::nearbyint(std::clamp<long double>(value, -32768.0L, 32767.0L)));
}

struct Coordinates {
    i32 column;
    i32 row;
};

Coordinates Clamped(const E3DPolygonDevice* d, i32 u, i32 v) {
    return {u < 0 ? 0 : std::min<i32>(u, static_cast<i32>(d->textureWidth) - 1),
            v < 0 ? 0 : std::min<i32>(v, static_cast<i32>(d->textureHeight) - 1)};
}
Coordinates Repeated(const E3DPolygonDevice* d, i32 u, i32 v) {
    return {std::min<i32>(u & d->wrapMask[0], static_cast<i32>(d->textureWidth) - 1),
            std::min<i32>(v & d->wrapMask[1], static_cast<i32>(d->textureHeight) - 1)};
}

enum class Lit { kPlain, kClampAlpha, kRepeatAlpha, kRepeatDual };

// Visits every pixel of the span's pairs with its texel coordinates.
template <class PerPixel>
void WalkTexels(E3DPolygonDevice* d, PerPixel perPixel) {
    // The texel scale is folded into U and V before the loop, and one running value of each steps
    // pixel by pixel in long double. The reciprocal is handed on so that a caller that needs the
    // depth does not divide again.
    const long double e = d->spanLeftEven;
    const long double scale = d->texelScale;
    long double U = (d->uvLine[0] + e * d->uvStepX[0]) * scale;
    long double V = (d->uvLine[1] + e * d->uvStepX[1]) * scale;
    long double Q = d->qLine + e * d->qStepX;
    const long double uStep = d->uvStepX[0] * scale, vStep = d->uvStepX[1] * scale;
    const i64 pairs = PairCount(d);
    for (i64 p = 0; p < pairs; ++p) {
        for (int j = 0; j < 2; ++j) {
            const long double r = 1.0L / Q;
            perPixel(d->fragmentBuffer[p], j, r, RoundCoordinate(U * r), RoundCoordinate(V * r));
            U += uStep;
            V += vStep;
            Q += d->qStepX;
        }
    }
}

// Works in two passes. The colour stage first fills the pairs with depth, the A bytes in factor
// and the B bytes in colour; the walk then reads those as its inputs and overwrites them with the
// final values. Without the first pass it would shade from stale fragments.
template <Lit kLit, bool kRepeat>
i32 LitTexels(E3DPolygonDevice* d) {
    (void)e3dColourSpanX87(d);
    WalkTexels(d, [d](E3DFragmentPair& pair, int j, long double, i32 u, i32 v) {
        const Coordinates at = kRepeat ? Repeated(d, u, v) : Clamped(d, u, v);
        const u32 texel = TexelAt(d->textureRows, at.column, at.row);
        const u32 a = pair.factor[j], b = pair.colour[j];
        // White is handled apart because the product would darken it: 255 * 255 >> 8 is 254. Other
        // values are scaled, so texel 200 under A 128 gives 100 before B is added and the sum is
        // limited to 255.
        const bool white = (a & 0xFFFFFF) == 0xFFFFFF;
        const i32 ta = static_cast<i32>(texel >> 24);
        i32 colour[4], factor[4] = {0, 0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const i32 t = Channel(texel, k);
            colour[k] = std::min(255, (white ? t : (t * Channel(a, k)) >> 8) + Channel(b, k));
            if constexpr (kLit == Lit::kClampAlpha)
                factor[k] = 255 - ta;
            else if constexpr (kLit == Lit::kRepeatAlpha || kLit == Lit::kRepeatDual)
                factor[k] = white ? 255 - ta : (Channel(a, k) * (255 - ta)) >> 8;
        }
        colour[3] = ta;
        if constexpr (kLit == Lit::kRepeatDual) {
            const i32 column = std::min(at.column, d->secondImage.width - 1);
            const i32 row = std::min(at.row, d->secondImage.height - 1);
            const u32 second = TexelAt(d->secondTextureRows, column, row);
            for (int k = 0; k < 3; ++k) {
                const i32 t2 = Channel(second, k);
                colour[k] = std::min(
                    255, (d->secondWeight == 256 ? t2 : (t2 * d->secondWeight) >> 8) + colour[k]);
            }
        }
        pair.colour[j] = Pack(colour);
        pair.factor[j] = Pack(factor);
    });
    return 0;
}

bool PlainTest(E3DPolygonDevice* d, i64 x) {
    // Equal depths pass, so a polygon drawn again at the same depth overwrites the earlier one. As
    // unsigned patterns, non-negative floats keep their numeric order, while a negative depth
    // ranks behind every non-negative one.
    return DepthBitsOf(d, x) <= StoredDepthBits(d, x);
}
// The pair's bias: the larger of 2 |d0 - d1| and d0 / 512, by bit pattern.
bool BiasedTest(E3DPolygonDevice* d, i64 x) {
    // The bias comes from the pair, so both of its pixels must hold a depth even if one lies
    // outside the span. With both at 0.5 the spread is 0 and the share is 0.5 / 512, about
    // 0.00098, so the stored depth must exceed 0.5 by more than that.
    const E3DFragmentPair& pair = PairOf(d, x);
    const float spread = 2 * std::fabs(pair.depth[0] - pair.depth[1]);
    const float share = std::ldexp(pair.depth[0], -9);
    const float bias = FloatBits(spread) >= FloatBits(share) ? spread : share;
    return static_cast<double>(DepthOf(d, x)) + bias - StoredDepth(d, x) < 0;
}
bool AlphaTest(E3DPolygonDevice* d, i64 x) {
    // Passes when all three factor bytes are below 128. For a factor of 255 minus alpha, alpha 128
    // gives 127 and passes, while alpha 127 gives 128 and fails.
    return (FactorOf(d, x) & 0x808080u) == 0;
}

void WriteDepth(E3DPolygonDevice* d, i64 x) {
    StoreDepthBits(d, x, DepthBitsOf(d, x));
}
void TranslucentX87(E3DPolygonDevice* d, i64 x) {
    u32* pixel = TargetPixel(d, x);
    const u32 colour = ColourOf(d, x);
    u8 bytes[4];
    std::memcpy(bytes, pixel, 4);
    // The sum is cut to a byte without saturation, so the two table entries must add up to at most
    // 255; a larger sum would wrap round to a dark value.
    for (int k = 0; k < 3; ++k)
        bytes[k] = static_cast<u8>(KeepTable(d)[bytes[k]] + PassTable(d)[Channel(colour, k)]);
    std::memcpy(pixel, bytes, 4);
}
// A factor of at least 0xFC with colour 0 in every channel changes nothing.
bool NoEffect(u32 factor, u32 colour) {
    // A fragment this close to transparent is treated as if it were fully so: factor 0xFC would
    // take a pixel of 200 to 200 * 253 >> 8 = 197, but the callers leave both pixel and depth
    // alone.
    for (int k = 0; k < 3; ++k)
        if (Channel(factor, k) < 0xFC || Channel(colour, k) != 0)
            return false;
    return true;
}

}  // namespace
}  // namespace x87_stages

i32 e3dColourSpanX87(E3DPolygonDevice* d) {
    using namespace x87_stages;
    // The loop below adds the step before it uses a word. For an odd start the first pair begins
    // one pixel earlier, so one more step is taken off first.
    if ((d->spanLeft & 1) != 0) {
        for (int k = 0; k < 4; ++k) {
            d->colorAStart[k] = static_cast<i16>(d->colorAStart[k] - d->colorAStep[k]);
            d->colorBStart[k] = static_cast<i16>(d->colorBStart[k] - d->colorBStep[k]);
        }
    }
    long double Q = d->qLine + static_cast<long double>(d->spanLeftEven) * d->qStepX;
    const i64 pairs = PairCount(d);
    for (i64 p = 0; p < pairs; ++p) {
        E3DFragmentPair& pair = d->fragmentBuffer[p];
        for (int j = 0; j < 2; ++j) {
            i32 factor[4] = {0, 0, 0, 0}, colour[4] = {0, 0, 0, 0};
            for (int k = 0; k < 3; ++k) {
                // The running colour lives in the device's start words, so a second run over the
                // same span would not repeat the colours. A start of 16256 with a step of 128
                // makes the first word 16384, byte 128. These additions wrap at 16 bits, where the
                // SSE stages saturate.
                d->colorAStart[k] = static_cast<i16>(d->colorAStart[k] + d->colorAStep[k]);
                d->colorBStart[k] = static_cast<i16>(d->colorBStart[k] + d->colorBStep[k]);
                factor[k] = d->colorAStart[k] >> 7;
                colour[k] = d->colorBStart[k] >> 7;
            }
            pair.factor[j] = Pack(factor);
            pair.colour[j] = Pack(colour);
            pair.depth[j] = static_cast<float>(d->depthScale / Q);
            Q += d->qStepX;
        }
    }
    return 0;
}

i32 e3dTexelLitNearestClampX87(E3DPolygonDevice* d) {
    using namespace x87_stages;
    return LitTexels<Lit::kPlain, false>(d);
}
i32 e3dTexelLitNearestClampAlphaX87(E3DPolygonDevice* d) {
    using namespace x87_stages;
    return LitTexels<Lit::kClampAlpha, false>(d);
}
i32 e3dTexelLitNearestRepeatX87(E3DPolygonDevice* d) {
    using namespace x87_stages;
    return LitTexels<Lit::kPlain, true>(d);
}
i32 e3dTexelLitNearestRepeatAlphaX87(E3DPolygonDevice* d) {
    using namespace x87_stages;
    return LitTexels<Lit::kRepeatAlpha, true>(d);
}
i32 e3dTexelLitNearestRepeatDualX87(E3DPolygonDevice* d) {
    using namespace x87_stages;
    return LitTexels<Lit::kRepeatDual, true>(d);
}

i32 e3dTexelUnlitNearestClampX87(E3DPolygonDevice* d) {
    using namespace x87_stages;
    WalkTexels(d, [d](E3DFragmentPair& pair, int j, long double r, i32 u, i32 v) {
        // No colour pass runs before this stage, so it must write the depth itself.
        pair.depth[j] = static_cast<float>(d->depthScale * r);
        const Coordinates at = Clamped(d, u, v);
        const u32 texel = TexelAt(d->textureRows, at.column, at.row);
        pair.colour[j] = texel & 0x00FFFFFFu;
        // Set from the texel's top byte whatever the format; the selector pairs textures without
        // alpha with writes that do not read the factor.
        pair.factor[j] = (255 - (texel >> 24)) * 0x010101u;
    });
    return 0;
}

i32 e3dWriteDepthTestedX87(E3DPolygonDevice* d) {
    using namespace x87_stages;
    return ForSpanPixels(d, FirstPixelOpaque(d), [d](i64 x) {
        if (PlainTest(d, x)) {
            *TargetPixel(d, x) = ColourOf(d, x);
            WriteDepth(d, x);
        }
    });
}

i32 e3dWriteCopyX87(E3DPolygonDevice* d) {
    using namespace x87_stages;
    return ForSpanPixels(d, FirstPixelOpaque(d),
                         [d](i64 x) { *TargetPixel(d, x) = ColourOf(d, x); });
}

i32 e3dWriteTranslucentDepthTestedX87(E3DPolygonDevice* d) {
    using namespace x87_stages;
    return ForSpanPixels(d, FirstPixelBlended(d), [d](i64 x) {
        if (BiasedTest(d, x)) {
            WriteDepth(d, x);
            TranslucentX87(d, x);
        }
    });
}

i32 e3dWriteAlphaTestedX87(E3DPolygonDevice* d) {
    using namespace x87_stages;
    return ForSpanPixels(d, FirstPixelOpaque(d), [d](i64 x) {
        if (AlphaTest(d, x) && PlainTest(d, x)) {
            *TargetPixel(d, x) = ColourOf(d, x);
            WriteDepth(d, x);
        }
    });
}

i32 e3dWriteTranslucentAlphaTestedX87(E3DPolygonDevice* d) {
    using namespace x87_stages;
    return ForSpanPixels(d, FirstPixelBlended(d), [d](i64 x) {
        if (BiasedTest(d, x) && AlphaTest(d, x)) {
            WriteDepth(d, x);
            TranslucentX87(d, x);
        }
    });
}

i32 e3dWriteBlendDepthTestedX87(E3DPolygonDevice* d) {
    using namespace x87_stages;
    return ForSpanPixels(d, FirstPixelBlended(d), [d](i64 x) {
        if (!BiasedTest(d, x))
            return;
        const u32 factor = FactorOf(d, x), colour = ColourOf(d, x);
        u32* pixel = TargetPixel(d, x);
        // Factor 0 leaves nothing of the old pixel, as p * 1 >> 8 is 0 for every byte. The
        // shortcut stores the whole fragment word, byte 3 included, while the blend below keeps
        // the target's byte 3.
        if ((factor & 0xFFFFFF) == 0) {
            *pixel = colour;
            WriteDepth(d, x);
            return;
        }
        if (NoEffect(factor, colour))
            return;
        WriteDepth(d, x);
        // Adding 1 lets factor 255 keep the pixel exactly. Pixel 100 with factor 127 and colour 30
        // gives 50 + 30 = 80.
        i32 out[4];
        for (int k = 0; k < 3; ++k)
            out[k] = ((Channel(*pixel, k) * (Channel(factor, k) + 1)) >> 8) + Channel(colour, k);
        out[3] = Channel(*pixel, 3);
        *pixel = Pack(out);
    });
}

i32 e3dWriteBlendTranslucentX87(E3DPolygonDevice* d) {
    using namespace x87_stages;
    return ForSpanPixels(d, FirstPixelBlended(d), [d](i64 x) {
        if (!BiasedTest(d, x))
            return;
        const u32 factor = FactorOf(d, x), colour = ColourOf(d, x);
        if (NoEffect(factor, colour))
            return;
        WriteDepth(d, x);
        u32* pixel = TargetPixel(d, x);
        const u8* pass = PassTable(d);
        i32 out[4];
        for (int k = 0; k < 3; ++k) {
            // The fragment's cover, 255 minus the factor, goes through the same table as its
            // colour, so both are scaled alike. If the table halved its input, factor 55 would
            // give a = 100, and a pixel of 128 would keep 128 * 155 >> 8 = 77.
            const i32 a = pass[255 - Channel(factor, k)];
            out[k] = ((Channel(*pixel, k) * (255 - a)) >> 8) + pass[Channel(colour, k)];
        }
        out[3] = Channel(*pixel, 3);
        *pixel = Pack(out);
    });
}
