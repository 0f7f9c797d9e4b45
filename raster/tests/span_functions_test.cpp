/*
 * Exercises the row functions that produce and combine pixel lines: colour sources and samplers
 * fill a line, filters change it in place, and blends merge it into a destination line, in some
 * cases under a depth test. They read their parameters from a ZGLSpanState, so a test sets the
 * state fields first and calls the function afterwards. Expected pixels come from hand-computed
 * values or from ModelBlend, a scalar version of the alpha rules. The last test checks which
 * sampler the table lookup returns for a pixel layout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

#include "raster/span/span_functions.h"
#include "raster/span/span_tables.h"
#include "testing/xorshift_random.h"

namespace span_functions_test {
namespace {

using namespace ZerovaGL;

std::string Hex(u32 v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// ---- blends and paint functions: one pixel pair per row ----

struct BlendCase {
    const char* what;
    ZGLSpanBlend blend;
    // Handed to SetTransparency; in the translucent rows the source counts with (256 - value) /
    // 256, so 64 keeps three quarters of it.
    u32 transparency;
    u32 dst;
    u32 src;
    u32 expected;
};

// Half alpha over grey: the source alpha 0x80 leaves the destination a factor of 256 - 128 = 128,
// so 0x80 becomes 0x40 and the sums are 0x80, 0x60 and 0x50; the source colour is added unscaled,
// as one already multiplied by its alpha. Translucent mix at 64: red is (0xFF * 192 >> 8) + (0x20
// * 64 >> 8) = 0xBF + 0x08 = 0xC7.
const BlendCase kBlendCases[] = {
    {"alpha 254 replaces", span::AlphaBlend, 0, 0x00405060, 0xFE102030, 0xFF102030},
    {"zero source keeps (destination alpha 0)", span::AlphaBlend, 0, 0x00123456, 0, 0x00123456},
    {"half alpha over grey", span::AlphaBlend, 0, 0xFF808080, 0x80402010, 0xFF806050},
    {"alpha 0 colour adds, saturating", span::AlphaBlend, 0, 0x80F00000, 0x00FF0000, 0x80FF0000},
    {"alpha 1 darkens white by one", span::AlphaBlend, 0, 0xFFFFFFFF, 0x01000000, 0xFFFEFEFE},
    {"opaque copy sets alpha", span::OpaqueCopy, 0, 0x11111111, 0x00123456, 0xFF123456},
    {"translucent mix", span::TranslucentMix, 64, 0x40204080, 0x00FF8000, 0xD0C77020},
    {"translucent alpha blend", span::TranslucentAlphaBlend, 128, 0xFF000000, 0xFF804020,
     0xFF402010},
    {"translucent alpha 254 still blends", span::TranslucentAlphaBlend, 128, 0x00FFFFFF, 0xFE000000,
     0x7F808080},
    {"translucent zero source keeps", span::TranslucentAlphaBlend, 128, 0x00123456, 0, 0x00123456},
    {"add saturates, alpha kept", span::PaintAdd, 0, 0x80F01020, 0x00203040, 0x80FF4060},
    {"subtract stops at 0", span::PaintSubtract, 0, 0x80F01020, 0xFF203040, 0x80D00000},
    {"multiply by s + 1", span::PaintMultiply, 0, 0x80FF8040, 0x00FF7F00, 0x80FF4000},
    {"divide by 255 and by 0", span::PaintDivide, 0, 0x40FF0001, 0x00FF0080, 0x40FF0002},
    {"divide by 255 of 0 and 1", span::PaintDivide, 0, 0x00000100, 0x00FFFFFF, 0x0000FF00},
    {"divide through the reciprocal", span::PaintDivide, 0, 0x00000064, 0x00000064, 0x000000A4},
    {"maximum of all four", span::PaintMaximum, 0, 0x10F02030, 0x80103040, 0x80F03040},
    {"minimum of all four", span::PaintMinimum, 0, 0x10F02030, 0x80103040, 0x10102030},
    {"screen", span::PaintScreen, 0, 0x80408000, 0x00FF8000, 0x80FFC000},
    {"copy", span::PaintCopy, 0, 0xFFFFFFFF, 0x12345678, 0x12345678},
    {"translucent copy", span::PaintTranslucentCopy, 64, 0x00002040, 0xFF804000, 0xBF603810},
    {"multiply-by-alpha add", span::PaintMultiplyAlphaAdd, 0, 0x80808080, 0x7F102030, 0x40506070},
    {"mask keeps transparent destination", span::PaintDestinationAlphaMask, 0, 0x00123456,
     0xFF804020, 0x00123456},
    {"mask scales by destination alpha", span::PaintDestinationAlphaMask, 0, 0x7F000000, 0xFF804020,
     0x7F402010},
    {"mask blends over", span::PaintDestinationAlphaMask, 0, 0xFFFFFFFF, 0x80000000, 0xFF7F7F7F},
};

TEST(SpanBlends, HandComputedPixels) {
    for (const BlendCase& c : kBlendCases) {
        ZGLSpanState state;
        state.SetTransparency(c.transparency);
        // Seven copies: the functions treat every pixel of a line alike,
        // four at a time and one by one.
        u32 dst[7], src[7];
        float z[7];
        for (int i = 0; i < 7; ++i) {
            dst[i] = c.dst;
            src[i] = c.src;
            z[i] = 1;
        }
        c.blend(state, dst, z, src, 7);
        for (u32 d : dst)
            EXPECT_EQ(Hex(d), Hex(c.expected)) << c.what;
    }
}

// The alpha blends as their rules read, one pixel and one channel at a time.
u32 ModelOver(u32 d, u32 s, u32 k) {
    // Alpha combines as the product of what both layers let through: destination alpha 0 with k =
    // 129 gives 255 - (255 * 129 >> 8) = 127. Truncating the product before subtracting rounds the
    // alpha up.
    u32 r = (255 - (((255 - (d >> 24)) * k) >> 8)) << 24;
    // The clamp stops a sum above 255 from carrying into the next channel. A source with alpha 0
    // has k = 256, which keeps the whole destination: 0xF0 + 0xFF ends at 0xFF.
    for (u32 sh = 0; sh < 24; sh += 8)
        r |= std::min(255u, ((s >> sh) & 255) + ((((d >> sh) & 255) * k) >> 8)) << sh;
    return r;
}

u32 ModelBlend(u32 d, u32 s, u32 t) {
    // A shortcut with the same result as the formula: for s = 0, k is 256 and ModelOver returns d
    // unchanged.
    if (s == 0)
        return d;
    // Alpha 254 counts as opaque here. The formula would use k = 2 and let a destination byte of
    // 255 add 1; for alpha 255, k is 1 and each destination product is 0 anyway.
    if (t == 0)
        return (s >> 24) >= 254 ? s | 0xFF000000u : ModelOver(d, s, 256 - (s >> 24));
    // All four source bytes, alpha included, shrink first, and the alpha left over sets k. With t
    // = 128, 0xFF804020 becomes 0x7F402010 and k = 129; with t = 256 the source vanishes and d
    // stays. The opaque shortcut does not apply on this path.
    u32 scaled = 0;
    for (u32 sh = 0; sh < 32; sh += 8)
        scaled |= ((((s >> sh) & 255) * (256 - t)) >> 8) << sh;
    return ModelOver(d, scaled, 256 - (scaled >> 24));
}

TEST(SpanBlends, AlphaBlendsAgreeWithTheRulesOnRandomPixels) {
    nbx_test::Random random(5);
    for (u32 t : {0u, 1u, 100u, 255u, 256u}) {
        ZGLSpanState state;
        state.SetTransparency(t);
        // 1003 is 250 groups of four plus three pixels, so both the grouped and the single-pixel
        // handling are reached.
        std::vector<u32> dst(1003), src(1003), expected(1003);
        for (size_t i = 0; i < dst.size(); ++i) {
            dst[i] = random.Next();
            // Zero, opaque and 254 sources among random ones.
            const u32 roll = random.Below(8);
            src[i] = roll == 0   ? 0
                     : roll == 1 ? (random.Next() | 0xFF000000u)
                     : roll == 2 ? ((random.Next() & 0xFFFFFF) | 0xFE000000u)
                                 : random.Next();
            expected[i] = ModelBlend(dst[i], src[i], t);
        }
        (t == 0 ? span::AlphaBlend : span::TranslucentAlphaBlend)(state, dst.data(), nullptr,
                                                                  src.data(), 1003);
        for (size_t i = 0; i < dst.size(); ++i)
            ASSERT_EQ(Hex(dst[i]), Hex(expected[i])) << "t " << t << " pixel " << i;
    }
}

// Every source alpha and colour over every destination colour and alpha:
// each channel of a pixel depends only on its own byte pair and the source
// alpha, so rows of 256 pixels cover all of them.
TEST(SpanBlends, AlphaBlendMatchesTheRulesOnEveryChannelValue) {
    ZGLSpanState state;
    std::vector<u32> dst(256), src(256), expected(256);
    for (u32 a = 0; a < 256; ++a)
        for (u32 c = 0; c < 256; ++c) {
            for (u32 v = 0; v < 256; ++v) {
                // As c runs from 0 to 255, so do 255 - c and c ^ 0x5A in another order, and v
                // behaves the same way below, so each colour channel meets each byte pair while a
                // mix-up of channels changes the result.
                src[v] = a << 24 | c << 16 | (255 - c) << 8 | (c ^ 0x5A);
                dst[v] = v << 24 | v << 16 | (255 - v) << 8 | (v ^ 0xA5);
                expected[v] = ModelBlend(dst[v], src[v], 0);
            }
            span::AlphaBlend(state, dst.data(), nullptr, src.data(), 256);
            for (u32 v = 0; v < 256; ++v)
                ASSERT_EQ(dst[v], expected[v])
                    << Hex(dst[v]) << " not " << Hex(expected[v]) << " for source " << Hex(src[v]);
        }
}

TEST(SpanBlends, DepthTestedAlphaBlend) {
    ZGLSpanState state;
    // One depth serves the whole line. A pixel passes when this value is not greater than its
    // entry: 0.5 passes against 0.5 and 1.0 and fails against 0.25.
    state.zValue = 0.5f;
    const u32 src[4] = {0xFF112233, 0xFF112233, 0x80402010, 0};
    u32 dst[4] = {0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080};
    float z[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    span::ZTestedAlphaBlend(state, dst, z, src, 4);
    // Equal depth passes; a nearer entry keeps the pixel; a blended pixel
    // leaves the depth; a zero source is skipped.
    const u32 expected[4] = {0xFF112233, 0xFF808080, 0xFF806050, 0xFF808080};
    const float expectedZ[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Hex(dst[i]), Hex(expected[i])) << i;
        EXPECT_EQ(z[i], expectedZ[i]) << i;
    }
}

TEST(SpanBlends, ZStepKeepsTheFunctionOnlyWherePassing) {
    ZGLSpanState state;
    state.zValue = 0.5f;
    const u32 src[3] = {0x00010101, 0x00010101, 0x00010101};
    u32 dst[3] = {0x80101010, 0x80101010, 0x80101010};
    float z[3] = {0.5f, 0.4f, 1.0f};
    u32 saved[3];
    span::ZStep(state, span::PaintAdd, dst, z, src, 3, saved);
    EXPECT_EQ(Hex(dst[0]), "80111111");
    EXPECT_EQ(Hex(dst[1]), "80101010");
    EXPECT_EQ(Hex(dst[2]), "80111111");
    EXPECT_EQ(z[0], 0.5f);
    EXPECT_EQ(z[1], 0.4f);
    // A passing pixel takes the line's depth, so 1.0 becomes 0.5; ZTestedAlphaBlend above left the
    // entry of its blended pixel alone.
    EXPECT_EQ(z[2], 0.5f);
}

// ---- filters ----

struct FilterCase {
    const char* what;
    ZGLSpanFilter filter;
    u32 parameter;  // colour parameter, or transparency for the opacity filter
    u32 pixel;
    u32 expected;
};

// Colour add weights the parameter by pixel alpha plus one: 0x20 * 0x80 >> 8 = 0x10, and 0x10 +
// 0x10 = 0x20 for red. Opacity multiplies each byte by 256 - 64 = 192, so 0xFF becomes 0xBF and
// 0x80 becomes 0x60. A key match looks at the low 24 bits and clears the whole word.
const FilterCase kFilterCases[] = {
    {"colour add scaled by pixel alpha", span::ColourAdd, 0x00204080, 0x7F101010, 0x7F203050},
    {"colour add saturates", span::ColourAdd, 0x00204080, 0xFFF0F0F0, 0xFFFFFFFF},
    {"colour multiply, all four", span::ColourMultiply, 0x80FF7F00, 0xFFFFFFFF, 0x80FF7F00},
    {"premultiply", span::Premultiply, 0, 0x80FF8040, 0x80804020},
    {"premultiply by alpha 0", span::Premultiply, 0, 0x00FFFFFF, 0x00000000},
    {"key ignores alpha", span::ColourKey, 0x00FF00FF, 0x80FF00FF, 0},
    {"key with alpha 0", span::ColourKey, 0x12FF00FF, 0x00FF00FF, 0},
    {"key keeps other colours", span::ColourKey, 0x00FF00FF, 0xFFFF00FE, 0xFFFF00FE},
    {"opacity, all four", span::Opacity, 64, 0xFF804000, 0xBF603000},
};

TEST(SpanFilters, HandComputedPixels) {
    for (const FilterCase& c : kFilterCases) {
        ZGLSpanState state;
        if (c.filter == span::Opacity)
            state.SetTransparency(c.parameter);
        else
            state.colourParameter = c.parameter;
        u32 line[2] = {c.pixel, c.pixel};
        c.filter(state, line, 2);
        EXPECT_EQ(Hex(line[0]), Hex(c.expected)) << c.what;
        EXPECT_EQ(Hex(line[1]), Hex(c.expected)) << c.what;
    }
}

TEST(SpanFilters, PaletteTakesTheLowByte) {
    ZGLSpanState state;
    state.palette[5] = 0x11223344;
    u32 line[2] = {0xFF050505, 0x00000105};
    span::PaletteLookup(state, line, 2);
    EXPECT_EQ(Hex(line[0]), "11223344");
    EXPECT_EQ(Hex(line[1]), "11223344");
}

// ---- colour sources ----

u32 Grey(u32 v) {
    return v * 0x01010101u;
}

TEST(SpanColourSources, LinearGradientRow) {
    ZGLSpanState state;
    state.gradientColours = {Grey(0), Grey(255), Grey(128)};
    state.gradientOrigin[0] = 2;
    // Positions count colours: (x - 2) * 0.25 reaches 1, the second colour, at x = 6. At x = 7 the
    // position is 1.25 and the value is 255 * 192 / 256 + 128 * 64 / 256, each truncated, or 191 +
    // 32 = 0xDF.
    state.gradientStep[0] = 0.25f;
    u32 out[11];
    span::LinearGradient(state, out, 0, 0, 11, nullptr);
    // Before the start g[0]; then a quarter colour step per pixel; from the
    // last index on the last colour.
    const u32 expected[11] = {Grey(0),    Grey(0),    Grey(0),    Grey(0x3F),
                              Grey(0x7F), Grey(0xBF), Grey(0xFF), Grey(0xDF),
                              Grey(0xBF), Grey(0x9F), Grey(0x80)};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(Hex(out[i]), Hex(expected[i])) << i;

    // A step in y moves the start of the row.
    state.gradientStep[0] = 0;
    state.gradientStep[1] = 0.5f;
    span::LinearGradient(state, out, 2, 1, 2, nullptr);
    EXPECT_EQ(Hex(out[0]), Hex(Grey(0x7F)));
    EXPECT_EQ(Hex(out[1]), Hex(Grey(0x7F)));
}

TEST(SpanColourSources, ConicalGradientAngles) {
    ZGLSpanState state;
    state.gradientColours = {Grey(0), Grey(255), Grey(128)};
    // One full turn spans one pair of colours, so an offset of pi puts the direction to the right
    // at 0.5. The extra 0.01 keeps the angles slightly past the exact quarter turns, where
    // rounding could fall to either side.
    state.gradientAngleOffset = static_cast<float>(std::numbers::pi + 0.01);
    u32 out[1];
    // Right of the centre half a step, above it three quarters, below it a
    // quarter (y grows downwards).
    const struct {
        i32 x, y;
        u32 expected;
    } kCases[] = {{1, 0, Grey(0x7F)}, {0, -1, Grey(0xBF)}, {0, 1, Grey(0x3F)}};
    for (const auto& c : kCases) {
        span::ConicalGradient(state, out, c.x, c.y, 1, nullptr);
        EXPECT_EQ(Hex(out[0]), Hex(c.expected)) << c.x << "," << c.y;
    }
    // One and a half steps: the second pair.
    state.gradientAngleOffset = static_cast<float>(3 * std::numbers::pi + 0.01);
    span::ConicalGradient(state, out, 1, 0, 1, nullptr);
    EXPECT_EQ(Hex(out[0]), Hex(Grey(0xBF)));
}

TEST(SpanColourSources, GradientsWithoutTwoColours) {
    using Source = ZGLSpanSource;
    for (Source source : {Source{span::LinearGradient}, Source{span::ConicalGradient}}) {
        ZGLSpanState state;
        state.currentColour = 0xFF336699;
        state.gradientOrigin[0] = 10;  // every pixel before the start
        state.gradientStep[0] = 1;
        u32 out[3] = {};
        span::SolidColour(state, out, 0, 0, 1, nullptr);
        EXPECT_EQ(Hex(out[0]), "FF336699");
        source(state, out, 0, 0, 3, nullptr);  // no colours: the solid colour
        for (u32 p : out)
            EXPECT_EQ(Hex(p), "FF336699");
        state.gradientColours = {0x80112233};
        source(state, out, 0, 0, 3, nullptr);  // one colour: that colour
        for (u32 p : out)
            EXPECT_EQ(Hex(p), "80112233");
        // Position (20 - 10) * 1 = 10 lies far beyond the only index 0, so the row has to stay on
        // the last colour instead of reading past the vector.
        span::LinearGradient(state, out, 20, 0, 3, nullptr);
        for (u32 p : out)
            EXPECT_EQ(Hex(p), "80112233");
    }
}

// ---- samplers ----

// A 3 x 2 grey picture (byte values 0 64 128 / 192 255 16) in 32 bits,
// optionally with a wider pixel pitch.
struct Picture32 {
    // Every byte starts as 0xEE, so with an 8-byte pitch the four bytes after each pixel hold
    // filler, and a sampler stepping by 4 would return it.
    explicit Picture32(i32 pitchPixel) : bytes(static_cast<size_t>(2 * 3 * pitchPixel), 0xEE) {
        const u32 grey[2][3] = {{0, 64, 128}, {192, 255, 16}};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const u32 v = Grey(grey[y][x]);
                std::memcpy(&bytes[static_cast<size_t>((y * 3 + x) * pitchPixel)], &v, 4);
            }
        info.format = formatARGB;
        info.depth = 32;
        info.width = 3;
        info.height = 2;
        info.pitchPixel = pitchPixel;
        info.pitchLine = 3 * pitchPixel;
    }
    // The state borrows the pixel bytes, so the picture has to outlive the sampler calls made with
    // it.
    void Bind(ZGLSpanState& state) const {
        state.source = info;
        state.sourceOrigin = bytes.data();
    }
    std::vector<u8> bytes;
    ZGLImageBufferInfo info;
};

// The values are 16.16 fixed point, 65536 being one source pixel per step, and the fifth shifts u.
// The copy writes as many entries as it is given, so callers pass all six.
void SetMapping(ZGLSpanState& state, std::initializer_list<i32> m) {
    std::copy(m.begin(), m.end(), state.inverseMapping);
}

std::vector<u32> SpanFunctionsRow(ZGLSpanSource source, const ZGLSpanState& state, i32 x, i32 y,
                                  u32 n) {
    std::vector<u32> out(n);
    std::vector<u8> scratch(4 * n);
    source(state, out.data(), x, y, n, scratch.data());
    return out;
}

std::vector<u32> Greys(std::initializer_list<u32> values) {
    std::vector<u32> out;
    for (u32 v : values)
        out.push_back(Grey(v));
    return out;
}

TEST(SpanSamplers, Nearest32OutsideTakesTheEdges) {
    for (i32 pitch : {4, 8}) {
        Picture32 picture(pitch);
        ZGLSpanState state;
        picture.Bind(state);
        SetMapping(state, {65536, 0, 0, 65536, 0, 0});
        const ZGLSpanSource sampler = pitch == 4 ? span::Nearest32Packed : span::Nearest32Pitched;
        EXPECT_EQ(SpanFunctionsRow(sampler, state, -2, 0, 7), Greys({0, 0, 0, 64, 128, 128, 128}))
            << pitch;
        EXPECT_EQ(SpanFunctionsRow(sampler, state, 0, 5, 3), Greys({192, 255, 16})) << pitch;
        // Half a pixel left of the image still takes column 0.
        SetMapping(state, {65536, 0, 0, 65536, -32768, 0});
        EXPECT_EQ(SpanFunctionsRow(sampler, state, 0, 0, 2), Greys({0, 0})) << pitch;
        // Transposed: u follows y and v follows x.
        SetMapping(state, {0, 65536, 65536, 0, 0, 0});
        // At y = 1, u is 1 while v runs 0, 1, 2, and v = 2 is held at the last row: 64, 255, 255.
        EXPECT_EQ(SpanFunctionsRow(sampler, state, 0, 1, 3), Greys({64, 255, 255})) << pitch;
    }
}

TEST(SpanSamplers, BilinearHalfScale) {
    Picture32 picture(4);
    ZGLSpanState state;
    picture.Bind(state);
    // Half a source pixel per step: at (1, 1) both u and v are 0.5, and a quarter each of 0, 64,
    // 192 and 255 adds up to 0 + 16 + 48 + 63 = 127 = 0x7F.
    SetMapping(state, {32768, 0, 0, 32768, 0, 0});
    // Right of the last column the last column repeats.
    EXPECT_EQ(SpanFunctionsRow(span::Bilinear32, state, 0, 1, 6),
              Greys({0x60, 0x7F, 0x9F, 0x73, 0x48, 0x48}));
    // Below the last row the last row repeats; each product truncates alone.
    EXPECT_EQ(SpanFunctionsRow(span::Bilinear32, state, 1, 3, 1), Greys({0xDE}));
    EXPECT_EQ(SpanFunctionsRow(span::Bilinear32, state, 5, 0, 1), Greys({0x80}));
}

TEST(SpanSamplers, NarrowSourcesExpand) {
    ZGLSpanState state;
    SetMapping(state, {65536, 0, 0, 65536, 0, 0});
    // 24 bits: bytes B, G, R, alpha 255.
    const u8 rgb[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    // Format, width 2 and height 1 stay in force for the 16-bit and 8-bit parts below, which
    // change the depth, the pitches, the origin and the line reader.
    state.source = {};
    state.source.depth = 24;
    state.source.format = formatRGB;
    state.source.width = 2;
    state.source.height = 1;
    state.source.pitchPixel = 3;
    state.source.pitchLine = 6;
    state.sourceOrigin = rgb;
    EXPECT_EQ(SpanFunctionsRow(span::Nearest24, state, 0, 0, 3),
              (std::vector<u32>{0xFF030201, 0xFF060504, 0xFF060504}));
    // 16 bits, 5-6-5: through the source line reader.
    const u8 rgb565[4] = {0x00, 0xF8, 0x1F, 0x00};
    state.source.depth = 16;
    state.source.pitchPixel = 2;
    state.source.pitchLine = 4;
    state.sourceOrigin = rgb565;
    // Nearest16 and Nearest8 read through this function, so it is chosen again when the depth
    // changes; Nearest24 ran before it was set.
    state.sourceLineConverter = zgl_detail::SelectPixelReader(16, formatRGB);
    // The pixels are stored low byte first: 0xF800 has all red bits set, 0x001F all blue bits.
    // Pixel -1 repeats the first column.
    EXPECT_EQ(SpanFunctionsRow(span::Nearest16, state, -1, 0, 3),
              (std::vector<u32>{0xFFFF0000, 0xFFFF0000, 0xFF0000FF}));
    // 8 bits: the index lands in every colour byte, for the palette filter.
    const u8 indexes[2] = {5, 9};
    state.source.depth = 8;
    state.source.pitchPixel = 1;
    state.source.pitchLine = 2;
    state.sourceOrigin = indexes;
    state.sourceLineConverter = zgl_detail::SelectPixelReader(8, formatRGB);
    std::vector<u32> row = SpanFunctionsRow(span::Nearest8, state, 1, 0, 2);
    state.palette[9] = 0x80AABBCC;
    span::PaletteLookup(state, row.data(), 2);
    EXPECT_EQ(row, (std::vector<u32>{0x80AABBCC, 0x80AABBCC}));
}

// ---- tables ----

TEST(SpanTables, SamplerChoice) {
    const ZGLSpanTables& t = zglSpanTables();
    EXPECT_EQ(t.SelectSampler(4, 4, true), ZGLSpanSource{span::Bilinear32});
    EXPECT_EQ(t.SelectSampler(4, 4, false), ZGLSpanSource{span::Nearest32Packed});
    // The bilinear flag takes effect for packed 4-byte pixels; a wider pitch falls back to the
    // nearest sampler.
    EXPECT_EQ(t.SelectSampler(4, 8, true), ZGLSpanSource{span::Nearest32Pitched});
    EXPECT_EQ(t.SelectSampler(3, 3, true), ZGLSpanSource{span::Nearest24});  // never bilinear
    EXPECT_EQ(t.SelectSampler(2, 2, true), ZGLSpanSource{span::Nearest16});
    EXPECT_EQ(t.SelectSampler(1, 1, true), ZGLSpanSource{span::Nearest8});
    // Layouts without a sampler and empty table slots are null, so an entry has to be tested
    // before it is called.
    EXPECT_EQ(t.SelectSampler(5, 5, true), nullptr);
    EXPECT_EQ(t.paintFunctions[7], nullptr);
    EXPECT_EQ(t.translucentPaintFunctions[0], nullptr);
    EXPECT_EQ(t.colourApplications[1], nullptr);
}

}  // namespace
}  // namespace span_functions_test
