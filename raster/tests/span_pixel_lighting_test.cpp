// The per-pixel lighting wrappers with a lighting routine of the test's
// own: what they hand it (count, normals, positions, colour pairs) and how
// they put its pairs back into the fragments.
#include <gtest/gtest.h>

#include <vector>

#include "raster/raytrace/ray_shade.h"
#include "raster/tests/support/span_bench.h"

namespace {

using raster_test::SpanBench;

struct LightingCall {
    u32 count = 0;
    std::vector<float> normals, positions;
    std::vector<u32> pairs;
};
LightingCall call;
u32 litFactor = 0, litColour = 0;

i32 FixedLighting(E3DPolygonDevice*, const E3DSurfaceMaterial*, const float* normals,
                  const float* positions, u32* pairs, u32 count, const float*) {
    call.count = count;
    call.normals.assign(normals, normals + 4 * count);
    call.positions.assign(positions, positions + 4 * count);
    call.pairs.assign(pairs, pairs + 2 * count);
    for (u32 i = 0; i < count; ++i) {
        pairs[2 * i] = litFactor;
        pairs[2 * i + 1] = litColour;
    }
    return 0;
}

void Prepare(SpanBench& bench, i32 left, i32 right, E3DSpanKernel inner) {
    bench.Span(left, right);
    bench.Mapping(0, 0, 0);
    bench.d->entries.innerTexelStage = inner;
    bench.d->entries.pixelLighting = FixedLighting;
}

// L1 white and L2 0 give the texel back; L1 0 gives texel >> 8 = 0; L2 is
// added in proportion to the texel's coverage.
TEST(SpanPixelLighting, LightThenTexture) {
    struct Case {
        u32 texel, format, l1, l2, colour, factor;
    };
    const Case cases[] = {
        {0x00C08040, formatRGB, 0xFFFFFFFF, 0, 0x00C08040, 0},
        {0x00C08040, formatRGB, 0, 0, 0, 0},
        {0x00000000, formatRGB, 0, 0x00102030, 0x00102030, 0},   // opaque: L2 in full
        {0x00000000, formatARGB, 0, 0x00102030, 0, 0x00FFFFFF},  // alpha 0: nothing of L2
    };
    for (const Case& c : cases) {
        SpanBench bench;
        bench.Texture(
            4, 4, [&](i32, i32) { return c.texel; }, c.format);
        Prepare(bench, 0, 3, e3dTexelUnlitNearestClamp);
        bench.Colours(0x00404040, 0x00010203);
        litFactor = c.l1;
        litColour = c.l2;
        e3dLightSpanThenTexture(bench.d);
        EXPECT_EQ(bench.Pair(1).colour[1], c.colour);
        EXPECT_EQ(bench.Pair(1).factor[1], c.factor);
        // The lighting saw the interpolated colour pairs as bytes.
        ASSERT_EQ(call.count, 8u);  // both pixels of the four pairs filled
        EXPECT_EQ(call.pairs[0], 0x00404040u);
        EXPECT_EQ(call.pairs[1], 0x00010203u);
    }
}

// The first array entry of a span at an odd column is the column left of
// it, its normal extrapolated one step; positions lie on each pixel's
// view ray at the fragment's depth.
TEST(SpanPixelLighting, GeometryOfAnOddStart) {
    SpanBench bench;
    Prepare(bench, 5, 9, e3dColourSpan);
    bench.d->depthScale = 4;  // every fragment at depth 4
    const i16 left[4] = {0, 0, -16384, 0}, right[4] = {16384 * 5 / 5, 0, -16384, 0};
    std::memcpy(bench.d->normalLeft, left, 8);
    std::memcpy(bench.d->normalRight, right, 8);
    litFactor = 0x01020304;
    litColour = 0x05060708;
    e3dLightSpanFragments(bench.d);
    ASSERT_EQ(call.count, 10u);   // columns 4 .. 13
    const float step = 1.0f / 5;  // (1 - 0) over five pixels
    EXPECT_FLOAT_EQ(call.normals[0], -step);
    EXPECT_FLOAT_EQ(call.normals[4], 0.0f);
    EXPECT_FLOAT_EQ(call.normals[4 * 5], 4 * step);
    EXPECT_FLOAT_EQ(call.normals[2], -1.0f);
    const E3DProjection& p = bench.d->projection;
    EXPECT_FLOAT_EQ(call.positions[0], (4 - p.centreX) / p.scale * 4);
    EXPECT_FLOAT_EQ(call.positions[1], (0 - p.centreY) / p.scale * 4);
    EXPECT_FLOAT_EQ(call.positions[2], 4.0f);
    EXPECT_EQ(bench.Pair(5).factor[1], 0x01020304u);
    EXPECT_EQ(bench.Pair(5).colour[1], 0x05060708u);
    EXPECT_EQ(bench.Pair(5).depth[1], 4.0f);
}

// The shading wrapper hands the texels with their coverage in alpha (255
// for opaque ones) and fills the shade view for the call.
TEST(SpanPixelLighting, ShadeSpanFragmentsTexels) {
    SpanBench bench;
    bench.material.flags = 0x1000;  // textured, unlit
    bench.Texture(
        4, 4, [](i32 x, i32) { return x == 1 ? 0x40102030u : 0x00405060u; }, formatARGB);
    Prepare(bench, 0, 1, e3dTexelUnlitNearestClamp);
    bench.Mapping(0, 0, 1);
    bench.Colours(0x00FFFFFF, 0);
    e3dShadeSpanFragments(bench.d);
    EXPECT_EQ(bench.d->pixelTexels[0], 0x00405060u);  // alpha 0: coverage 0
    EXPECT_EQ(bench.d->pixelTexels[1], 0x40102030u);
    EXPECT_EQ(bench.d->shadeParams, nullptr);
    SpanBench opaque;
    opaque.material.flags = 0x1000;
    opaque.Texture(4, 4, [](i32, i32) { return 0x00405060u; });
    Prepare(opaque, 0, 1, e3dTexelUnlitNearestClamp);
    e3dShadeSpanFragments(opaque.d);
    EXPECT_EQ(opaque.d->pixelTexels[0], 0xFF405060u);
}

}  // namespace
