// The texel and colour stages of both sets on one span: sampling and
// addressing at the texture's edges, shading formulas, odd starts, the
// perspective division, and coordinates far outside the texture.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "raster/tests/support/span_bench.h"

namespace {

using raster_test::Bits;
using raster_test::SpanBench;

// Texel (x, y) carries its column in blue and its row in green.
u32 Coordinates(i32 x, i32 y) {
    return static_cast<u32>(x) | static_cast<u32>(y) << 8;
}

u32 ColumnAt(SpanBench& bench, i32 x) {
    return bench.Pair(x).colour[x & 1] & 0xFF;
}

struct AddressCase {
    const char* name;
    E3DSpanKernel stage;
    float u;
    u32 column;  // of an 8-wide texture
};

TEST(SpanTexelStages, AddressingAtTheEdges) {
    const AddressCase cases[] = {
        {"nearest clamp -0.4", e3dTexelUnlitNearestClamp, -0.4f, 0},
        {"nearest repeat -0.4", e3dTexelUnlitNearestRepeat, -0.4f, 0},
        {"nearest clamp -0.6", e3dTexelUnlitNearestClamp, -0.6f, 0},
        {"nearest repeat -0.6", e3dTexelUnlitNearestRepeat, -0.6f, 7},
        {"halfway rounds to even 2.5", e3dTexelUnlitNearestClamp, 2.5f, 2},
        {"halfway rounds to even 3.5", e3dTexelUnlitNearestClamp, 3.5f, 4},
        {"beyond the right edge clamps", e3dTexelUnlitNearestClamp, 9.2f, 7},
        {"beyond the right edge repeats", e3dTexelUnlitNearestRepeat, 9.2f, 1},
        {"double nearest repeat -0.6", e3dTexelUnlitNearestRepeatD, -0.6f, 7},
        {"double halfway 3.5", e3dTexelUnlitNearestClampD, 3.5f, 4},
        {"x87 clamp -3", e3dTexelUnlitNearestClampX87, -3.0f, 0},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.name);
        SpanBench bench;
        bench.Texture(8, 4, Coordinates);
        bench.Span(0, 3);
        bench.Mapping(c.u, 1.0f, 0.0f);
        c.stage(bench.d);
        EXPECT_EQ(ColumnAt(bench, 0), c.column);
        EXPECT_EQ(ColumnAt(bench, 3), c.column);
        EXPECT_EQ(bench.Pair(0).colour[0] >> 8 & 0xFF, 1u);  // row
    }
}

TEST(SpanTexelStages, X87RepeatMasksNegativeColumns) {
    SpanBench bench(false);
    bench.Texture(8, 4, Coordinates);
    bench.Span(0, 1);
    bench.Mapping(-3.0f, 0.0f, 0.0f);
    bench.Colours(0x00FFFFFF, 0);
    e3dTexelLitNearestRepeatX87(bench.d);
    EXPECT_EQ(ColumnAt(bench, 0), 5u);  // -3 AND 7
    e3dTexelLitNearestClampX87(bench.d);
    EXPECT_EQ(ColumnAt(bench, 0), 0u);
}

TEST(SpanTexelStages, BilinearAtTheLeftEdge) {
    // Blue = 32 x column; v = 0 so only the columns blend.
    auto texel = [](i32 x, i32) { return static_cast<u32>(32 * x); };
    SpanBench clamp;
    clamp.Texture(8, 4, texel);
    clamp.Span(0, 1);
    clamp.Mapping(-0.3f, 0.0f, 0.0f);
    e3dTexelUnlitBilinearClamp(clamp.d);
    EXPECT_EQ(ColumnAt(clamp, 0), 0u);  // both taps column 0
    SpanBench repeat;
    repeat.Texture(8, 4, texel);
    repeat.Span(0, 1);
    repeat.Mapping(-0.3f, 0.0f, 0.0f);
    e3dTexelUnlitBilinearRepeat(repeat.d);
    // u = -19661 / 65536: columns 7 and 0, weight (45875 >> 1) / 32768.
    EXPECT_EQ(ColumnAt(repeat, 0), 224u - 157u);
    e3dTexelUnlitBilinearRepeatD(repeat.d);
    EXPECT_EQ(ColumnAt(repeat, 0), 224u - 157u);
}

// A width of 255 has the wrap mask 255: repeated coordinates stay below
// the width (column 255 would be past the row; the last row is read so
// that the sanitizer sees any such read).
TEST(SpanTexelStages, RepeatStaysInsideAnOddSizedTexture) {
    for (auto stage :
         {e3dTexelUnlitNearestRepeat, e3dTexelLitNearestRepeat, e3dTexelUnlitBilinearRepeat,
          e3dTexelLitNearestRepeatX87, e3dTexelLitNearestRepeatDual}) {
        SpanBench bench;
        E3DTexture* t = bench.Texture(255, 3, Coordinates);
        ASSERT_EQ(t->widthMask, 255u);
        bench.Texture(
            255, 3, [](i32, i32) { return 0u; }, formatRGB, true);
        bench.Span(0, 3);
        bench.Mapping(254.6f, 2.0f, 0.0f);
        bench.Colours(0xFFFFFFFF, 0);
        stage(bench.d);
        EXPECT_LE(ColumnAt(bench, 0), 254u);
    }
}

// Coordinates far outside the 16-bit range, and a zero denominator, give
// texels of the texture (no reads outside it).
TEST(SpanTexelStages, FarCoordinatesStayInside) {
    for (float u : {1e9f, -1e9f, 40000.0f}) {
        for (auto stage :
             {e3dTexelLitNearestClamp, e3dTexelLitNearestRepeat, e3dTexelLitBilinearClamp,
              e3dTexelLitBilinearRepeatAlpha, e3dTexelUnlitBilinearRepeatD,
              e3dTexelLitNearestRepeatAlphaX87, e3dTexelUnlitNearestClampX87}) {
            SpanBench bench;
            bench.Texture(8, 4, Coordinates);
            bench.Span(0, 5);
            bench.Mapping(u, u, 1e7f);
            bench.Colours(0xFFFFFFFF, 0);
            stage(bench.d);
            bench.d->qLine = 0;
            bench.d->qLineD = 0;
            bench.Colours(0xFFFFFFFF, 0);
            stage(bench.d);
            EXPECT_LE(ColumnAt(bench, 2), 7u);
        }
    }
}

TEST(SpanTexelStages, ShadingFormulas) {
    // Opaque texel 255, colour A 255 x 128, colour B 0: 254.
    SpanBench lit;
    lit.Texture(4, 4, [](i32, i32) { return 0xFFFFFFFFu; });
    lit.Span(0, 1);
    lit.Mapping(0, 0, 0);
    lit.Colours(0xFFFFFFFF, 0);
    e3dTexelLitNearestClamp(lit.d);
    EXPECT_EQ(lit.Pair(0).colour[0], 0xFEFEFEFEu);
    EXPECT_EQ(lit.Pair(0).factor[0], 0u);

    // Alpha texel with alpha 0: factor (255, 255, 255, 0), nothing of B.
    SpanBench alpha;
    alpha.Texture(
        4, 4, [](i32, i32) { return 0u; }, formatARGB);
    alpha.Span(0, 1);
    alpha.Mapping(0, 0, 0);
    alpha.Colours(0xFFFFFFFF, 0x00FFFFFF);
    e3dTexelLitNearestClampAlpha(alpha.d);
    EXPECT_EQ(alpha.Pair(0).factor[0], 0x00FFFFFFu);
    EXPECT_EQ(alpha.Pair(0).colour[0], 0u);
    // An unlit stage on an alpha texture: alpha 0 in the colour, 255 - a
    // in the factor's B, G, R.
    SpanBench unlit;
    unlit.Texture(
        4, 4, [](i32, i32) { return 0x80C0D0E0u; }, formatARGB);
    unlit.Span(0, 1);
    unlit.Mapping(0, 0, 0);
    e3dTexelUnlitNearestRepeat(unlit.d);
    EXPECT_EQ(unlit.Pair(0).colour[0], 0x00C0D0E0u);
    EXPECT_EQ(unlit.Pair(0).factor[0], 0x007F7F7Fu);

    // Second texture at weight 256 and 0.
    SpanBench dual;
    dual.Texture(4, 4, [](i32, i32) { return 0x00101010u; });
    dual.Texture(
        4, 4, [](i32, i32) { return 0x00202020u; }, formatRGB, true);
    dual.Span(0, 1);
    dual.Mapping(0, 0, 0);
    dual.Colours(0xFFFFFFFF, 0);
    ASSERT_EQ(dual.d->secondWeight, 256);
    e3dTexelLitNearestRepeatDual(dual.d);
    EXPECT_EQ(dual.Pair(0).colour[0] & 0xFF, 15u + 32u);
    dual.d->secondWeight = 0;
    e3dTexelLitNearestRepeatDualD(dual.d);
    EXPECT_EQ(dual.Pair(0).colour[0] & 0xFF, 15u);
}

TEST(SpanTexelStages, X87ShadingFormulas) {
    struct Case {
        u32 a, b, expected;
    };
    // White A adds B to the texel; otherwise texel x A >> 8 + B.
    const Case cases[] = {{0x00FFFFFF, 0x000A0A0A, 0x00FFFFFF}, {0x00808080, 0, 0x007D7D7D}};
    for (const Case& c : cases) {
        SpanBench bench(false);
        bench.Texture(4, 4, [](i32, i32) { return 0x40FAFAFAu; });
        bench.Span(0, 1);
        bench.Mapping(0, 0, 0);
        bench.Colours(c.a, c.b);
        e3dTexelLitNearestClampX87(bench.d);
        EXPECT_EQ(bench.Pair(0).colour[0], c.expected | 0x40000000u);  // byte 3: texel alpha
        EXPECT_EQ(bench.Pair(0).factor[0], 0u);
        e3dTexelLitNearestRepeatAlphaX87(bench.d);
        // Factor: 255 - a when A is white, else A x (255 - a) >> 8.
        const u32 expectedFactor = c.a == 0x00FFFFFF ? 0x00BFBFBF : 0x005F5F5F;
        EXPECT_EQ(bench.Pair(0).factor[0], expectedFactor);
    }
}

// A span starting at an odd column: the even pixel before it gets the
// colour extrapolated one step left, the first pixel its start colour.
TEST(SpanTexelStages, OddStartExtrapolatesOneStep) {
    SpanBench bench;
    bench.Texture(4, 4, [](i32, i32) { return 0xFFFFFFFFu; });
    bench.Span(5, 9);
    bench.Mapping(0, 0, 0);
    bench.Colours(0, 0);
    bench.d->colorAStart[0] = static_cast<i16>(100 * 128 - 0x2000);
    bench.d->colorAStep[0] = 128;
    e3dColourSpan(bench.d);
    EXPECT_EQ(bench.Pair(4).factor[0] & 0xFF, 99u);
    EXPECT_EQ(bench.Pair(5).factor[1] & 0xFF, 100u);
    EXPECT_EQ(bench.Pair(9).factor[1] & 0xFF, 104u);
    e3dTexelLitNearestClamp(bench.d);
    EXPECT_EQ(bench.Pair(4).colour[0] & 0xFF, (2 * 255 * 99 * 128) >> 16);
    EXPECT_EQ(bench.Pair(5).colour[1] & 0xFF, (2 * 255 * 100 * 128) >> 16);
    e3dColourSpanD(bench.d);
    EXPECT_EQ(bench.Pair(5).factor[1] & 0xFF, 100u);
}

// Texel column round(U / Q) and depth depthScale / Q along a perspective
// span; the double-precision stages divide exactly.
TEST(SpanTexelStages, PerspectiveDivision) {
    for (bool precise : {false, true}) {
        SpanBench bench;
        bench.Texture(64, 2, Coordinates);
        bench.Span(0, 40);
        bench.Mapping(1.1f, 0, 3.0f);
        bench.d->qLine = 1;
        bench.d->qStepX = 0.25f;
        bench.d->qStepXD = 0.25;
        bench.d->depthScale = 8;
        bench.d->depthScaleD = 8;
        (precise ? e3dTexelUnlitNearestClampD : e3dTexelUnlitNearestClamp)(bench.d);
        for (i32 x = 0; x <= 40; ++x) {
            const double q = 1 + 0.25 * x, u = (1.1 + 3.0 * x) / q;
            if (std::fabs(u - std::floor(u) - 0.5) < 1e-3)
                continue;
            EXPECT_EQ(ColumnAt(bench, x), static_cast<u32>(std::nearbyint(u))) << x;
            EXPECT_NEAR(bench.Pair(x).depth[x & 1], 8 / q, 1e-5) << x;
        }
    }
}

TEST(SpanTexelStages, ColourStagesDepth) {
    SpanBench bench;
    bench.Span(0, 3);
    bench.Mapping(0, 0, 0);
    bench.d->qLine = 2;
    bench.d->qStepX = 2;
    bench.d->qLineD = 2;
    bench.d->qStepXD = 2;
    bench.Colours(0x11223344, 0x55667788);  // flat: no steps
    e3dColourSpan(bench.d);
    EXPECT_EQ(bench.Pair(0).depth[0], 0.5f);
    EXPECT_EQ(bench.Pair(0).depth[1], 0.25f);
    for (i32 x = 0; x < 8; ++x) {
        EXPECT_EQ(bench.Pair(x).factor[x & 1], 0x11223344u) << x;
        EXPECT_EQ(bench.Pair(x).colour[x & 1], 0x55667788u) << x;
    }
    e3dColourSpanD(bench.d);  // at the pixel centre: Q = 2 + 0.5 x 2
    EXPECT_EQ(bench.Pair(0).depth[0], 1.0f / 3.0f);
    e3dDepthSpanD(bench.d);
    EXPECT_EQ(bench.Pair(5).depth[1], 1.0f / 12.0f);  // Q = 2 + 5 x 2
}

}  // namespace

namespace {

// Texel stages run on a device with no texture bound read no memory and
// take texel 0.
TEST(SpanTexelStages, NoTextureBoundReadsNothing) {
    for (auto stage :
         {e3dTexelUnlitNearestClamp, e3dTexelLitBilinearRepeat, e3dTexelLitNearestRepeatDual,
          e3dTexelLitNearestRepeatDualX87, e3dTexelUnlitNearestClampX87}) {
        SpanBench bench;
        bench.Span(0, 3);
        bench.Mapping(2, 2, 1);
        bench.Colours(0x00FFFFFF, 0);
        stage(bench.d);
        EXPECT_EQ(bench.Pair(2).colour[0] & 0x00FFFFFF, 0u);
    }
}

}  // namespace

namespace {

// Random spans, mappings, colour words and textures against the shading
// and addressing rules, every nearest stage of the SSE set and its twin:
// the texel at round(U / Q), round(V / Q) clamped or repeated, shaded by
// the stage's formula. Pixels whose exact coordinate lies within 1e-3 of
// a rounding boundary are left out (the single-precision stages divide
// in floats).
TEST(SpanTexelStages, RandomSpansAgainstTheRules) {
    struct Stage {
        E3DSpanKernel single, twin;
        bool lit, alpha, dual, repeat;
    };
    const Stage stages[] = {
        {e3dTexelLitNearestClamp, e3dTexelLitNearestClampD, true, false, false, false},
        {e3dTexelLitNearestClampAlpha, e3dTexelLitNearestClampAlphaD, true, true, false, false},
        {e3dTexelLitNearestRepeat, e3dTexelLitNearestRepeatD, true, false, false, true},
        {e3dTexelLitNearestRepeatAlpha, e3dTexelLitNearestRepeatAlphaD, true, true, false, true},
        {e3dTexelLitNearestRepeatDual, e3dTexelLitNearestRepeatDualD, true, false, true, true},
        {e3dTexelUnlitNearestClamp, e3dTexelUnlitNearestClampD, false, false, false, false},
        {e3dTexelUnlitNearestRepeat, e3dTexelUnlitNearestRepeatD, false, false, false, true},
    };
    std::mt19937 random(2049);
    auto texelOf = [](i32 x, i32 y) { return 0x9E3779B9u * static_cast<u32>(x * 131 + y * 7 + 1); };
    auto second = [](i32 x, i32 y) { return 0x85EBCA6Bu * static_cast<u32>(x + 17 * y + 3); };
    for (int round = 0; round < 30; ++round) {
        for (const Stage& s : stages) {
            for (bool precise : {false, true}) {
                SpanBench bench;
                const i32 w = 5 + static_cast<i32>(random() % 20),
                          h = 3 + static_cast<i32>(random() % 9);
                E3DTexture* t = bench.Texture(w, h, texelOf, s.alpha ? formatARGB : formatRGB);
                E3DTexture* t2 = s.dual ? bench.Texture(7, 5, second, formatRGB, true) : nullptr;
                bench.d->secondWeight = static_cast<i32>(random() % 257);
                const i32 left = static_cast<i32>(random() % 16);
                const i32 right = left + static_cast<i32>(random() % 30);
                bench.Span(left, right);
                const float u0 = static_cast<float>(static_cast<i32>(random() % 80) - 40) / 3.0f;
                const float du = static_cast<float>(static_cast<i32>(random() % 40) - 20) / 7.0f;
                const float v0 = static_cast<float>(static_cast<i32>(random() % 60) - 20) / 3.0f;
                bench.Mapping(u0, v0, du);
                bench.d->qStepX = bench.d->qStepXD = 0.0625f;
                bench.d->uvStepX[1] = bench.d->uvStepXD[1] = 0.5f;
                i16 a[4], b[4], aStep[4], bStep[4];
                for (int k = 0; k < 4; ++k) {
                    a[k] = static_cast<i16>(random() % 32768);
                    b[k] = static_cast<i16>(random() % 16384);
                    aStep[k] = static_cast<i16>(static_cast<i32>(random() % 200) - 100);
                    bStep[k] = static_cast<i16>(static_cast<i32>(random() % 200) - 100);
                }
                std::memcpy(bench.d->colorAStart, a, 8);
                std::memcpy(bench.d->colorBStart, b, 8);
                std::memcpy(bench.d->colorAStep, aStep, 8);
                std::memcpy(bench.d->colorBStep, bStep, 8);
                (precise ? s.twin : s.single)(bench.d);
                // The words of pixel spanLeftEven: one step back at an odd
                // start, the bias given back.
                i32 wa[4], wb[4];
                for (int k = 0; k < 4; ++k) {
                    const i32 odd = (left & 1) != 0 ? 1 : 0;
                    wa[k] = std::clamp(a[k] - odd * aStep[k], -32768, 32767);
                    wb[k] = std::clamp(b[k] - odd * bStep[k], -32768, 32767);
                    if (k < 3) {
                        wa[k] = std::min(wa[k] + 0x2000, 32767);
                        wb[k] = std::min(wb[k] + 0x2000, 32767);
                    }
                }
                for (i32 x = bench.d->spanLeftEven; x <= right; ++x) {
                    const double q = 1 + 0.0625 * x;
                    const double u = (u0 + static_cast<double>(du) * x) / q;
                    const double v = (v0 + 0.5 * x) / q;
                    const bool boundary = std::fabs(u - std::floor(u) - 0.5) < 1e-3 ||
                                          std::fabs(v - std::floor(v) - 0.5) < 1e-3;
                    const i32 iu = static_cast<i32>(std::nearbyint(u)),
                              iv = static_cast<i32>(std::nearbyint(v));
                    auto at = [&](i32 c, i32 size, u32 mask) {
                        return s.repeat ? std::min<i32>(c & static_cast<i32>(mask), size - 1)
                                        : std::clamp(c, 0, size - 1);
                    };
                    const u32 texel = texelOf(at(iu, w, t->widthMask), at(iv, h, t->heightMask));
                    const u32 t2c =
                        t2 == nullptr ? 0
                                      : second(at(iu, 7, t2->widthMask), at(iv, 5, t2->heightMask));
                    u32 colour = 0, factor = 0;
                    const i32 ta = static_cast<i32>(texel >> 24);
                    for (int k = 0; k < 4; ++k) {
                        const i32 tc = static_cast<i32>((texel >> (8 * k)) & 0xFF);
                        i32 c;
                        if (!s.lit)
                            c = k < 3 ? tc : 0;
                        else if (s.alpha)
                            c = static_cast<i32>(std::floor(2.0 * tc * wa[k] / 65536)) +
                                static_cast<i32>(std::floor(wb[k] * 2.0 * ta / 65536));
                        else
                            c = static_cast<i32>(std::floor(2.0 * tc * wa[k] / 65536)) +
                                (wb[k] >> 7) +
                                (s.dual ? ((static_cast<i32>((t2c >> (8 * k)) & 0xFF) *
                                            bench.d->secondWeight) >>
                                           8)
                                        : 0);
                        colour |= static_cast<u32>(std::clamp(c, 0, 255)) << (8 * k);
                    }
                    if (s.alpha)
                        factor = (255 - static_cast<u32>(ta)) * 0x010101u | static_cast<u32>(ta)
                                                                                << 24;
                    else if (!s.lit && (t->format & formatFlagAlpha) != 0)
                        factor = (255 - static_cast<u32>(ta)) * 0x010101u;
                    if (!boundary) {
                        ASSERT_EQ(bench.Pair(x).colour[x & 1], colour)
                            << "round " << round << " x " << x << (precise ? " D" : "");
                        ASSERT_EQ(bench.Pair(x).factor[x & 1], factor) << "x " << x;
                    }
                    for (int k = 0; k < 4; ++k) {
                        wa[k] = std::clamp(wa[k] + aStep[k], -32768, 32767);
                        wb[k] = std::clamp(wb[k] + bStep[k], -32768, 32767);
                    }
                }
            }
        }
    }
}

}  // namespace

namespace {

// Rows of 32768 bytes and more (a 16-bit row stride cannot reach them):
// the texel of the last column of the second row is the one read.
TEST(SpanTexelStages, WideTextureRows) {
    for (auto stage : {e3dTexelUnlitNearestClamp, e3dTexelUnlitNearestClampD,
                       e3dTexelUnlitBilinearClamp, e3dTexelUnlitNearestClampX87}) {
        SpanBench bench;
        SCOPED_TRACE(stage == e3dTexelUnlitNearestClamp    ? "nearest"
                     : stage == e3dTexelUnlitNearestClampD ? "nearest D"
                     : stage == e3dTexelUnlitBilinearClamp ? "bilinear"
                                                           : "x87");
        bench.Texture(8200, 2, [](i32 x, i32 y) { return x == 8199 && y == 1 ? 0x00ABCDEFu : 0u; });
        bench.Span(0, 1);
        bench.Mapping(8199, 1, 0);
        stage(bench.d);
        EXPECT_EQ(bench.Pair(0).colour[0], 0x00ABCDEFu);
    }
}

}  // namespace
