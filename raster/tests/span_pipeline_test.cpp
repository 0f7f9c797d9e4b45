// Stage selection of both sets, the SSE span drivers (depth rows, colour
// set-up, fog, double-precision lines) and whole polygons through scan
// conversion, set-up, selection and driver with either stage set.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "raster/raytrace/ray_shade.h"
#include "raster/tests/support/span_bench.h"

namespace {

using raster_test::Bits;
using raster_test::Float;
using raster_test::SpanBench;

// One row of the selection table: the inputs that shape a polygon and its device, then the stages
// and driver code the selector must return. Expected pointers are compared exactly, so a null
// means the stage must be absent.
struct SelectCase {
    const char* name;
    bool sse;
    // As the cases use them: 0x1000 textured, 0x1 lit, 0x4 lit per pixel, 0x100 repeat instead of
    // clamp, 0x200 alpha test, 0x400 bilinear, 0x20000 no depth, 0x40000 depth not written.
    // 0x61001 is thus a lit, clamped texture with both depth bits set.
    u32 flags;        // surface flags
    // 1 asks for edge smoothing and 0x100 for double precision. Neither is a guarantee: a blended
    // polygon expects no edge stage, and 0x100 without depth still expects the single-precision
    // stages.
    u32 renderFlags;  // device options
    u32 format;       // texture format (0: untextured)
    bool second;
    // 0 is opaque. 256 is the value at which nothing is selected: code 0 and null stages.
    i32 transparency;
    // Non-zero colour A makes an untextured polygon blend. On a texture, white (0x00FFFFFF) lets
    // the x87 clamp case drop to the unlit stage, while the SSE selector keeps the lit one.
    u32 colourA;  // colour A of every vertex (colour B 0)
    // With per-pixel lighting the texel slot holds the lighting stage, and the stage that fetches
    // texels or colours moves to inner. In the other cases inner must be null.
    E3DSpanKernel texel, write, edge, inner;
    // The number handed to e3dSpanDriverForCode; 0 means the polygon is not drawn.
    u32 code;
};

TEST(SpanStageSelection, Tables) {
    const u32 kRGB = formatRGB, kARGB = formatARGB;
    const SelectCase cases[] = {
        {"opaque texture, smoothing", true, 0x1001, 1, kRGB, false, 0, 0x00FFFFFF,
         e3dTexelLitNearestClamp, e3dWriteDepthTested, e3dSmoothSpanEdges, nullptr, 1},
        {"unlit bilinear", true, 0x1400, 1, kRGB, false, 0, 0, e3dTexelUnlitBilinearClamp,
         e3dWriteDepthTested, e3dSmoothSpanEdges, nullptr, 1},
        {"alpha test without texture alpha", true, 0x1201, 0, kRGB, false, 0, 0,
         e3dTexelLitNearestClamp, e3dWriteDepthTested, nullptr, nullptr, 1},
        {"second texture with clamp is ignored", true, 0x1001, 0, kRGB, true, 0, 0,
         e3dTexelLitNearestClamp, e3dWriteDepthTested, nullptr, nullptr, 1},
        {"second texture, repeat, bilinear", true, 0x1501, 0, kRGB, true, 0, 0,
         e3dTexelLitNearestRepeatDual, e3dWriteDepthTested, nullptr, nullptr, 1},
        {"second texture with alpha is ignored", true, 0x1101, 0, kARGB, true, 0, 0,
         e3dTexelLitNearestRepeatAlpha, e3dWriteBlendDepthTested, nullptr, nullptr, 1},
        {"second texture, unlit half", true, 0x1100, 0, kRGB, true, 0, 0,
         e3dTexelUnlitNearestRepeat, e3dWriteDepthTested, nullptr, nullptr, 1},
        {"no depth with depth not written", true, 0x61001, 1, kRGB, false, 0, 0,
         e3dTexelLitNearestClamp, e3dWriteCopy, nullptr, nullptr, 2},
        {"double precision with depth", true, 0x1501, 0x100, kRGB, false, 0, 0,
         e3dTexelLitBilinearRepeatD, e3dWriteDepthTested, nullptr, nullptr, 1},
        {"double precision without depth", true, 0x21001, 0x100, kRGB, false, 0, 0,
         e3dTexelLitNearestClamp, e3dWriteCopy, nullptr, nullptr, 2},
        {"alpha, translucent, alpha test", true, 0x1201, 1, kARGB, false, 100, 0,
         e3dTexelLitNearestClampAlpha, e3dWriteTranslucentAlphaTested, nullptr, nullptr, 1},
        {"alpha, depth not written", true, 0x41001, 1, kARGB, false, 0, 0,
         e3dTexelLitNearestClampAlpha, e3dWriteBlendDepthReadOnly, nullptr, nullptr, 1},
        {"no depth, alpha, alpha test", true, 0x21201, 0, kARGB, false, 0, 0,
         e3dTexelLitNearestClampAlpha, e3dWriteAlphaTested, nullptr, nullptr, 4},
        {"no depth, alpha, translucent", true, 0x21001, 0, kARGB, false, 9, 0,
         e3dTexelLitNearestClampAlpha, e3dWriteBlendTranslucent, nullptr, nullptr, 4},
        {"depth not written, translucent", true, 0x41001, 0, kRGB, false, 9, 0,
         e3dTexelLitNearestClamp, e3dWriteTranslucentDepthTested, nullptr, nullptr, 3},
        {"untextured, colour A 0", true, 0x1, 1, 0, false, 0, 0, e3dColourSpan, e3dWriteDepthTested,
         e3dSmoothSpanEdges, nullptr, 1},
        {"untextured, colour A set", true, 0x1, 1, 0, false, 0, 0x10, e3dColourSpan,
         e3dWriteBlendDepthTested, nullptr, nullptr, 1},
        {"untextured, double", true, 0x1, 0x100, 0, false, 0, 0, e3dColourSpanD,
         e3dWriteDepthTested, nullptr, nullptr, 1},
        {"untextured, translucent, no depth", true, 0x20001, 0, 0, false, 5, 0, e3dColourSpan,
         e3dWriteBlendTranslucent, nullptr, nullptr, 4},
        {"untextured, depth not written", true, 0x40001, 0, 0, false, 0, 0, e3dColourSpan,
         e3dWriteDepthTested, nullptr, nullptr, 3},
        {"untextured, no depth, colour A set", true, 0x20001, 0, 0, false, 0, 0x100, e3dColourSpan,
         e3dWriteBlend, nullptr, nullptr, 2},
        {"per pixel", true, 0x1005, 1, kRGB, false, 30, 0, e3dLightSpanFragments,
         e3dWriteDepthTested, nullptr, e3dTexelLitNearestClamp, 1},
        {"per pixel, light then texture", true, 0x1107, 0, kRGB, false, 0, 0,
         e3dLightSpanThenTexture, e3dWriteDepthTested, nullptr, e3dTexelUnlitNearestRepeat, 1},
        {"per pixel, shaded, no blending", true, 0x1045, 0, kARGB, false, 30, 0,
         e3dShadeSpanFragments, e3dWriteDepthTested, nullptr, e3dTexelUnlitNearestClamp, 1},
        {"untextured per pixel, shaded", true, 0x25, 0, 0, false, 0, 0, e3dLightSpanFragments,
         e3dWriteDepthTested, nullptr, e3dColourSpan, 1},
        {"transparency 256", true, 0x1001, 0, kRGB, false, 256, 0, nullptr, nullptr, nullptr,
         nullptr, 0},
        {"x87 untextured translucent", false, 0x1, 1, 0, false, 5, 0, e3dColourSpanX87,
         e3dWriteBlendTranslucentX87, nullptr, nullptr, 1},
        {"x87 untextured colour A set", false, 0x1, 1, 0, false, 0, 0x10, e3dColourSpanX87,
         e3dWriteBlendDepthTestedX87, nullptr, nullptr, 1},
        {"x87 untextured opaque", false, 0x1, 1, 0, false, 0, 0, e3dColourSpanX87,
         e3dWriteDepthTestedX87, e3dSmoothSpanEdgesX87, nullptr, 1},
        {"x87 untextured no depth", false, 0x20001, 0, 0, false, 0, 0, e3dColourSpanX87,
         e3dWriteCopyX87, nullptr, nullptr, 1},
        {"x87 repeat alpha", false, 0x1101, 1, kARGB, false, 0, 0, e3dTexelLitNearestRepeatAlphaX87,
         e3dWriteBlendDepthTestedX87, nullptr, nullptr, 1},
        {"x87 repeat alpha, alpha test, translucent", false, 0x1301, 1, kARGB, false, 7, 0,
         e3dTexelLitNearestRepeatAlphaX87, e3dWriteTranslucentAlphaTestedX87, nullptr, nullptr, 1},
        {"x87 repeat second", false, 0x1101, 1, kRGB, true, 0, 0, e3dTexelLitNearestRepeatDualX87,
         e3dWriteDepthTestedX87, e3dSmoothSpanEdgesX87, nullptr, 1},
        {"x87 clamp, plain vertices", false, 0x1001, 1, kRGB, false, 0, 0x00FFFFFF,
         e3dTexelUnlitNearestClampX87, e3dWriteDepthTestedX87, nullptr, nullptr, 1},
        {"x87 clamp alpha", false, 0x1201, 1, kARGB, false, 0, 0, e3dTexelLitNearestClampAlphaX87,
         e3dWriteAlphaTestedX87, nullptr, nullptr, 1},
        {"x87 translucent", false, 0x1001, 1, kRGB, false, 3, 0, e3dTexelLitNearestClampX87,
         e3dWriteTranslucentDepthTestedX87, nullptr, nullptr, 1},
        {"x87 no depth", false, 0x21001, 1, kRGB, false, 0, 0, e3dTexelLitNearestClampX87,
         e3dWriteCopyX87, nullptr, nullptr, 2},
        {"x87 depth not written", false, 0x41001, 1, kRGB, false, 0, 0, e3dTexelLitNearestClampX87,
         e3dWriteDepthTestedX87, e3dSmoothSpanEdgesX87, nullptr, 3},
    };
    // A new bench for each case keeps stages and textures of one case from leaking into the next.
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.name);
        SpanBench bench(c.sse);
        E3DPolygonDevice* d = bench.d;
        d->materialMask = ~0u;  // the ray-traced effect bits allowed
        bench.material.flags = c.flags;
        if (c.format != 0) {
            bench.Texture(
                4, 4, [](i32, i32) { return 0u; }, c.format);
            if (c.second)
                bench.Texture(
                    4, 4, [](i32, i32) { return 0u; }, formatRGB, true);
        } else {
            // Without a texture no Texture call is made, so the material is attached here with
            // neither a first nor a second texture.
            EXPECT_EQ(e3dAttachDrawTargets(d, &bench.material, nullptr, nullptr), 0);
        }
        d->renderFlags = c.renderFlags;
        // Colours are stored as A, B pairs per vertex, so the even entries are colour A.
        const u32 colours[6] = {c.colourA, 0, c.colourA, 0, c.colourA, 0};
        E3DRenderEntry polygon =
            raster_test::SpanPolygon(0, c.transparency, &bench.material, 3, colours);
        const u32 code =
            c.sse ? e3dSelectSpanStages(d, &polygon) : e3dSelectSpanStagesX87(d, &polygon);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(d->entries.texelStage, c.texel);
        EXPECT_EQ(d->entries.writeStage, c.write);
        EXPECT_EQ(d->entries.edgeStage, c.edge);
        EXPECT_EQ(d->entries.innerTexelStage, c.inner);
        // The cases with bit 0x4 use the SSE set. Everywhere else, including the rejected case,
        // pixelLighting must be null, so a selector may not leave an old pointer behind.
        const bool perPixel = c.sse && (c.flags & 0x4) != 0 && c.code != 0;
        EXPECT_EQ(d->entries.pixelLighting != nullptr, perPixel);
        if (perPixel) {
            // Bits 0x70 pick the sample shader: 0x1045 and 0x25 have one of them set and expect
            // e3dShadePolygonSamples, while 0x1005 and 0x1107 have none and expect another
            // function.
            EXPECT_EQ(d->entries.pixelLighting == e3dShadePolygonSamples, (c.flags & 0x70) != 0);
        }
    }
}

// Polygons of kind 10 follow their own rules. The texture repeats although 0x1401 lacks the repeat
// bit 0x100, and the bilinear stage depends on the device option as well as on the material.
TEST(SpanStageSelection, FoggedPlanes) {
    SpanBench bench;
    E3DPolygonDevice* d = bench.d;
    bench.material.flags = 0x1401;
    bench.Texture(4, 4, [](i32, i32) { return 0u; });
    // Passed with no vertices and no colours, so selection for this kind must not depend on them.
    E3DRenderEntry plane = raster_test::SpanPolygon(10, 0, &bench.material, 0, nullptr);
    d->renderFlags = 0;
    EXPECT_EQ(e3dSelectSpanStages(d, &plane), 1u);
    EXPECT_EQ(d->entries.texelStage, e3dTexelLitNearestRepeat);
    EXPECT_EQ(d->entries.writeStage, e3dWriteDepthTested);
    EXPECT_EQ(d->entries.edgeStage, nullptr);
    d->renderFlags = 2;
    EXPECT_EQ(e3dSelectSpanStages(d, &plane), 1u);
    // Device option 2 turns bilinear on. With option 0 the same material, bit 0x400 included, was
    // given the nearest stage above.
    EXPECT_EQ(d->entries.texelStage, e3dTexelLitBilinearRepeat);
    bench.Texture(
        4, 4, [](i32, i32) { return 0u; }, formatRGB, true);
    EXPECT_EQ(e3dSelectSpanStages(d, &plane), 1u);
    // Option 2 is still set, yet a second texture wins over filtering: the dual stage is a nearest
    // one.
    EXPECT_EQ(d->entries.texelStage, e3dTexelLitNearestRepeatDual);
    // Clearing 0x1000 is enough for rejection, even with both textures still attached: there is no
    // untextured form of this kind.
    bench.material.flags = 0x1;
    EXPECT_EQ(e3dSelectSpanStages(d, &plane), 0u);
    // Values above 256 are rejected like 256 itself. The texture bit is put back so that opacity
    // is the reason for the 0.
    plane.opacity = 300;
    bench.material.flags = 0x1001;
    EXPECT_EQ(e3dSelectSpanStages(d, &plane), 0u);
}

// --- Drivers -------------------------------------------------------------

struct SeenSpan {
    // What a driver had set up when it called the texel stage for a span. The colour arrays are
    // four 16-bit lanes, and lane 0 is the one the tests examine.
    i32 row, left, right;
    i16 aStart[4], aStep[4];
    float uv[2], q;
    // True when the driver pointed the span at the scratch depth row instead of the real depth
    // buffer.
    bool scratch;
};
// A stage receives nothing but the device, so the recordings go to a global; a test has to clear
// it before a run it wants to examine.
std::vector<SeenSpan> seen;

// Stands in for a texel stage. It copies the device state before calling e3dColourSpan, so the
// record shows the driver's set-up whatever that stage changes, and then returns that stage's
// result.
i32 RecordSpan(E3DPolygonDevice* d) {
    SeenSpan s{d->lineY,     d->spanLeft,
               d->spanRight, {},
               {},           {d->uvLine[0], d->uvLine[1]},
               d->qLine,     d->depthRow == d->scratchDepth};
    std::memcpy(s.aStart, d->colorAStart, 8);
    std::memcpy(s.aStep, d->colorAStep, 8);
    seen.push_back(s);
    return e3dColourSpan(d);
}

// Replaces the span list with one span per row on consecutive rows from first. The list's storage
// must have room for the rows, because they are copied without a check.
void SetRows(SpanBench& bench, i32 first, const std::vector<E3DSpan>& rows) {
    E3DSpanList* list = bench.d->imageDevice.edgeTable;
    list->firstRow = first;
    // lastRow is inclusive: two rows starting at 2 give 2 and 3.
    list->lastRow = first + static_cast<i32>(rows.size()) - 1;
    std::memcpy(list->Rows(), rows.data(), rows.size() * sizeof(E3DSpan));
}

// Edges are a whole column plus a fraction in 65536ths, so (10, 0xC000) is 10.75. Only the first
// colour of either edge can be set; the other fields stay zero.
E3DSpan MakeSpan(i32 left, u32 leftFrac, i32 right, u32 rightFrac, u32 aLeft = 0, u32 aRight = 0) {
    E3DSpan s{};
    s.left = left;
    s.leftFraction = leftFrac;
    s.right = right;
    s.rightFraction = rightFrac;
    s.leftColours[0] = aLeft;
    s.rightColours[0] = aRight;
    return s;
}

// Checks the per-span colour step and start in fixed point, first for the plain driver and then
// for the fogged one, which count pixels differently for the same edges.
TEST(SpanDrivers, ColourSetUp) {
    SpanBench bench;
    bench.d->entries.texelStage = RecordSpan;
    bench.d->entries.writeStage = e3dWriteDepthTested;
    // 10.75 .. 12.25: n = 2 whole pixels plus one, not 3.
    SetRows(bench, 2, {MakeSpan(10, 0xC000, 12, 0x3FFF, 0, 100), MakeSpan(3, 0, 3, 0, 0, 100)});
    seen.clear();
    e3dDrawSpans(bench.d);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].row, 2);
    // The factor is 32768 / n. The edges are just under 1.5 apart, so n is 1 + 1 = 2 and the
    // factor 16384, giving 1638400 >> 8 = 6400. For one pixel it is 32768, giving 12800.
    EXPECT_EQ(seen[0].aStep[0], 6400);                 // 100 x 16384 >> 8
    // The start is moved back by the left edge's fraction. 24576 is half of 0xC000, so the product
    // is doubled: 2 x 2400 = 4800, which is 0.75 of the 6400 step. A colour of 0 itself starts at
    // -0x2000.
    EXPECT_EQ(seen[0].aStart[0], -0x2000 - 2 * 2400);  // 6400 x 24576 >> 16
    EXPECT_EQ(seen[1].aStep[0], 12800);                // one pixel: the whole difference
    // The fogged driver ignores the fraction and steps by the whole
    // difference over one pixel too.
    seen.clear();
    bench.d->entries.texelStage = RecordSpan;
    // The second span runs from 4.5 back to 4.0. Both ends lie in column 4, so it still counts as
    // one pixel and must be drawn.
    SetRows(bench, 2, {MakeSpan(10, 0xC000, 12, 0x3FFF, 0, 90), MakeSpan(4, 0x8000, 4, 0, 0, 90)});
    e3dDrawFoggedSpans(bench.d);
    ASSERT_EQ(seen.size(), 2u);
    // Here the columns are counted, 10 to 12, so n is 3 and 32768 / 3 rounds to 10923. The step is
    // 983070 >> 8 = 3840.
    EXPECT_EQ(seen[0].aStep[0], (90 * 10923) >> 8);
    EXPECT_EQ(seen[0].aStart[0], -0x2000);
    EXPECT_EQ(seen[1].aStep[0], 90 * 128);
}

// Codes 3 and 4 leave every entry of the real depth buffer as it was,
// whatever the write stage stores; codes 1 and 2 work on the real rows.
TEST(SpanDrivers, DepthRowsOfEachCode) {
    // The fixed seed gives the same stored depths on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (u32 code = 1; code <= 4; ++code) {
        SCOPED_TRACE(code);
        SpanBench bench;
        E3DPolygonDevice* d = bench.d;
        d->entries.texelStage = e3dColourSpan;
        // The same depth-testing stage serves all four codes, so any difference in the results
        // comes from the depth row that the driver supplies.
        d->entries.writeStage = e3dWriteDepthTested;
        d->depthScale = 1;
        // Depth is depthScale / q, here 1 / 4.
        d->qFirstLine = 4;  // depth 0.25 everywhere
        std::vector<u32> before(bench.stage.depthImage.pixels.size());
        for (u32& v : before)
            v = Bits(static_cast<float>(random() % 100) / 100.0f);
        bench.stage.depthImage.pixels = before;
        // The spans have colour 0, so a pixel that no longer holds this value was written.
        const u32 canary = 0x12345678;
        std::fill(bench.stage.target.pixels.begin(), bench.stage.target.pixels.end(), canary);
        // Row 1 covers the full width and is the one compared pixel by pixel. Rows 2 and 3 add
        // spans that start off a multiple of four, which must not disturb the real depths under
        // codes 3 and 4 either.
        SetRows(
            bench, 1,
            {MakeSpan(0, 0, 63, 0xFFFF), MakeSpan(3, 0, 60, 0xFFFF), MakeSpan(61, 0, 63, 0xFFFF)});
        e3dSpanDriverForCode(code, true)(d);
        const bool real = code <= 2;
        EXPECT_EQ(bench.stage.depthImage.pixels == before, !real);
        // Code 4 passes every test; code 3 passes only where 0.25 is nearer.
        for (i32 x = 0; x < 64; ++x) {
            // The comparison is strict: a stored depth of exactly 0.25 must keep the canary. Code
            // 4 passes regardless, so its depth row has to hold values farther than 0.25.
            const bool nearer = Float(before[64 + x]) > 0.25f;
            EXPECT_EQ(bench.stage.target.At(x, 1) != canary, code == 4 || nearer) << x;
        }
    }
}

// Uses a texel stage that makes depth equal to the column, so the fog amount at column x is x x
// density and can be read straight off the target.
TEST(SpanDrivers, FogReachesTheFogColourAtDensityOne) {
    SpanBench bench;
    E3DPolygonDevice* d = bench.d;
    d->entries.texelStage = [](E3DPolygonDevice* device) {
        // Fragments come in pairs, so pair p and half j give depth 2p + j: 0 to 7 over four pairs,
        // enough for the six pixels of the span.
        for (i32 p = 0; p < 4; ++p)
            for (int j = 0; j < 2; ++j) {
                device->fragmentBuffer[p].colour[j] = 0x00102030;
                device->fragmentBuffer[p].depth[j] = static_cast<float>(2 * p + j);
            }
        return 0;
    };
    d->entries.writeStage = e3dWriteCopy;
    d->polygonFogDensity = 64;  // density 0.25: fully fogged from depth 4
    // The words run blue, green, red, which makes the fog colour 0x000080F0.
    const u16 fog[4] = {0xF0, 0x80, 0x00, 0};
    std::memcpy(d->polygonFogColour, fog, 8);
    SetRows(bench, 0, {MakeSpan(0, 0, 5, 0xFFFF)});
    e3dDrawFoggedSpans(bench.d);
    EXPECT_EQ(bench.stage.target.At(0, 0), 0x00102030u);  // depth 0 keeps its colour
    EXPECT_EQ(bench.stage.target.At(4, 0), 0x000080F0u);  // depth x density = 1
    // Depth 5 gives 1.25, which must saturate at the fog colour and not overshoot it.
    EXPECT_EQ(bench.stage.target.At(5, 0), 0x000080F0u);
    // Depth 2: f = 128 -> 64: c + (fog - c) / 2.
    EXPECT_EQ(bench.stage.target.At(2, 0), 0x00085090u);
}

// In double mode the line values are stepped from the D fields and turned into float for each
// span. The mode bit stays set for the second run, so what differs there is the driver.
TEST(SpanDrivers, DoublePrecisionLines) {
    SpanBench bench;
    E3DPolygonDevice* d = bench.d;
    d->renderFlags = kE3DRenderFlagDouble;
    d->entries.texelStage = RecordSpan;
    d->entries.writeStage = nullptr;
    d->uvFirstLineD[0] = 1.0 / 3.0;
    d->uvStepYD[0] = 1e-9;
    d->qFirstLineD = 2;
    d->qStepYD = 0.5;
    // A marker value: had the driver read the single-precision field, 99 would show up in the
    // recorded uv.
    d->uvFirstLine[0] = 99;  // not used in double mode
    SetRows(bench, 0, {MakeSpan(0, 0, 3, 0), MakeSpan(0, 0, 3, 0), MakeSpan(0, 0, 3, 0)});
    seen.clear();
    e3dDrawSpansDepthReadOnly(d);
    ASSERT_EQ(seen.size(), 3u);
    // The third span lies two steps below the first line: 1/3 + 2 x 1e-9, and for q 2 + 2 x 0.5 =
    // 3.
    EXPECT_EQ(seen[2].uv[0], static_cast<float>(1.0 / 3.0 + 2e-9));
    EXPECT_EQ(seen[2].q, 3.0f);
    EXPECT_TRUE(seen[2].scratch);
    // Code 2 keeps single precision.
    seen.clear();
    d->uvStepY[0] = 1;
    e3dDrawSpansSimple(d);
    // 99 + 2 x 1, so the single-precision fields are in use although the double flag is on.
    EXPECT_EQ(seen[2].uv[0], 101.0f);
}

// The drivers do not clip. A span that leaves the target is dropped whole, which matters because a
// texel or write stage would otherwise work on columns outside the row.
TEST(SpanDrivers, ListsOutsideTheTargetDrawNothing) {
    SpanBench bench;
    bench.d->entries.texelStage = RecordSpan;
    bench.d->entries.writeStage = e3dWriteCopy;
    seen.clear();
    // One span starts left of column 0, one ends at column 64 of a 64-wide target, and one ends
    // two columns before it starts.
    SetRows(bench, 0, {MakeSpan(-4, 0, 3, 0), MakeSpan(60, 0, 64, 0), MakeSpan(10, 0, 8, 0)});
    e3dDrawSpans(bench.d);
    EXPECT_TRUE(seen.empty());
    SetRows(bench, 7, {MakeSpan(0, 0, 3, 0), MakeSpan(0, 0, 3, 0)});  // past the last row
    e3dDrawSpans(bench.d);
    EXPECT_TRUE(seen.empty());
}

// --- Whole polygons ------------------------------------------------------

// A textured, depth-tested quad drawn through the scan converter, the
// texture set-up, the selector and the driver of its code: texel (u, v)
// lands on pixel (8 + u, 8 + v), and pixels whose stored depth is nearer
// keep their colour.
TEST(SpanPipeline, TexturedQuadWithEitherStageSet) {
    for (bool sse : {true, false}) {
        SCOPED_TRACE(sse ? "SSE" : "x87");
        SpanBench bench(sse, 64, 48);
        E3DPolygonDevice* d = bench.d;
        // Each texel carries its own coordinates, with red marking odd sums: (3, 2) gives
        // 0x00FF0203. A shift by a single texel therefore shows up as a wrong colour. Texel (0, 0)
        // is 0 like the background, but the drawn area does not reach it.
        auto checker = [](i32 x, i32 y) {
            return static_cast<u32>(x) | static_cast<u32>(y) << 8 | ((x + y) & 1u) * 0x00FF0000u;
        };
        bench.material.flags = 0x1000;  // textured, unlit
        bench.Texture(40, 40, checker);
        // Four pixels are given a depth of 50, nearer than the quad's 100, so they must stay at
        // the background colour.
        for (i32 x = 20; x < 24; ++x)
            bench.stage.depthImage.At(x, 20) = Bits(50.0f);
        const float points[8] = {8, 8, 40, 8, 40, 40, 8, 40};
        const u32 colours[8] = {0x00FFFFFF, 0, 0x00FFFFFF, 0, 0x00FFFFFF, 0, 0x00FFFFFF, 0};
        const ZGLRect clip{d->imageDevice.left, d->imageDevice.top, d->imageDevice.right,
                           d->imageDevice.bottom};
        // A null result would mean no span list was built, and the steps below work on that list.
        ASSERT_NE(
            e3dScanConvertPolygon(d->imageDevice.edgeTable, &clip, 4, points, colours, nullptr),
            nullptr);
        // The plane z = 100 seen at scale 100 from (32, 24): one texel per pixel.
        const float origin[4] = {8 - 32, 8 - 24, 100, 0}, gu[4] = {1, 0, 0, 0},
                    gv[4] = {0, 1, 0, 0};
        // Pixel (8, 8) is offset (-24, -16) from the centre; at depth 100 and scale 100 that is
        // the point (-24, -16, 100), where texel (0, 0) lies. One pixel to the right moves one
        // unit, which is one texel in u.
        ASSERT_EQ(e3dSetUpTextureMapping(d, origin, gu, gv), 0);
        E3DRenderEntry polygon = raster_test::SpanPolygon(0, 0, &bench.material, 4, colours);
        const u32 code =
            sse ? e3dSelectSpanStages(d, &polygon) : e3dSelectSpanStagesX87(d, &polygon);
        // Stops here on any other code, since the next line uses it to choose the driver.
        ASSERT_EQ(code, 1u);
        e3dSpanDriverForCode(code, sse)(d);
        for (i32 y = 0; y < 48; ++y) {
            for (i32 x = 0; x < 64; ++x) {
                // Columns include the left edge and exclude the right one, while rows do the
                // opposite: 9 to 40 for edges at 8 and 40. So v runs from 1 to 32, within the 40
                // texel rows of the texture.
                const bool inside = x >= 8 && x < 40 && y >= 9 && y <= 40;
                const bool hidden = y == 20 && x >= 20 && x < 24;
                const u32 pixel = bench.stage.target.At(x, y);
                ASSERT_EQ(pixel, inside && !hidden ? checker(x - 8, y - 8) : 0u) << x << ", " << y;
                if (inside && !hidden) {
                    // A visible pixel must also store its depth, the other half of what code 1
                    // promises.
                    ASSERT_NEAR(Float(bench.stage.depthImage.At(x, y)), 100.0f, 1e-3f);
                }
            }
        }
    }
}

}  // namespace

// --- Mesh driver ---------------------------------------------------------

struct MeshSpan {
    // Taken from currentTriangle, which identifies the face a span came from.
    u32 face;
    // Third lane of the left edge's normal as a 16-bit value in which 1.0 is 16384.
    i16 normalZ;
    float faceNormalZ;
};
std::vector<MeshSpan> meshSpans;
E3DPolygonDevice* meshDevice = nullptr;
float smallestProjectedZ = 0;
// The device's own projection entry, kept here so that the wrapper below can pass calls on to it.
i32 (*projectPoints)(E3DPolygonDevice*, float*, const float*, u32) = nullptr;

i32 RecordMeshSpan(E3DPolygonDevice* d) {
    meshSpans.push_back({d->currentTriangle, d->normalLeft[2], d->faceNormal[2]});
    return 0;
}

// Stands in for the projection entry and notes the smallest z it is given before forwarding the
// call. Points are four floats each, with z third.
i32 ProjectAndWatch(E3DPolygonDevice* d, float* points, const float* sources, u32 count) {
    for (u32 i = 0; i < count; ++i)
        smallestProjectedZ = std::min(smallestProjectedZ, sources[4 * i + 2]);
    return projectPoints(d, points, sources, count);
}

// Faces with too few vertices, entirely in front of the near plane, seen
// edge-on or facing away are skipped; currentTriangle is each face's
// position in the list; a face reaching in front of the near plane is cut
// there.
TEST(SpanMeshDriver, FacesAreSkippedCutAndCounted) {
    for (bool facingAway : {false, true}) {
        SpanBench bench(true, 64, 48);
        E3DPolygonDevice* d = bench.d;
        ASSERT_EQ(d->entries.SetZClipRange(d, 2, 100), 0);
        // The faces lie at positive z in front of the eye at the origin, so a normal with z = -1
        // points back toward the viewer.
        const float nz = facingAway ? 1.0f : -1.0f;
        // Four floats per point. Points 0 to 2 are at z = 10; 3 to 6 are at z = 1, nearer than the
        // near plane at 2; 7 to 9 have x = 0 and so share a plane with the eye.
        float positions[] = {-1, -1, 10, 0, 1, -1, 10, 0, 1, 1, 10, 0, -1, 1, 1,  0, -1, -1, 1,  0,
                             1,  -1, 1,  0, 0, 1,  1,  0, 0, 0, 5,  0, 0,  1, 10, 0, 0,  2,  20, 0};
        float normals[10 * 4] = {};
        for (int i = 0; i < 10; ++i)
            normals[4 * i + 2] = nz;
        u32 pairs[20] = {};
        // The first word is the size of the block in bytes, itself included (22 words), and the
        // second the number of faces. Each face follows as its corner count and then that many
        // point indices.
        const u32 faces[] = {4 * 22, 5, 2, 0, 1,  // too few vertices
                             3,      4, 5, 6,     // in front of the near plane
                             3,      7, 8, 9,     // a plane through the eye
                             4,      0, 1, 2, 3,  // the quad, one corner in front
                             3,      0, 1, 2};    // the quad's first half
        E3DRenderEntry entry{};
        entry.kind = kE3DPrimitiveMesh;
        entry.material = &bench.material;
        entry.count = 10;
        entry.positions = positions;
        entry.normals = normals;
        entry.colourPairs = pairs;
        entry.block3.mesh.faceBlock = faces;
        d->currentMesh = &entry;
        d->drawMode = 2;
        d->polygonFlags = 0x10000;  // one-sided
        d->entries.texelStage = RecordMeshSpan;
        d->entries.writeStage = nullptr;
        // Saved before it is replaced; the other way round the wrapper would end up calling
        // itself.
        projectPoints = d->entries.ProjectPoints;
        d->entries.ProjectPoints = ProjectAndWatch;
        // Starts far above any z in the list, so the first projected point replaces it.
        smallestProjectedZ = 1e9f;
        meshSpans.clear();
        ASSERT_EQ(e3dDrawMeshPolygons(d), 0);
        d->entries.ProjectPoints = projectPoints;
        // With the normals reversed and one-sided drawing on, no face may produce a span.
        if (facingAway) {
            EXPECT_TRUE(meshSpans.empty());
            continue;
        }
        ASSERT_FALSE(meshSpans.empty());
        // Exactly the near distance: a smaller value would mean that a corner at z = 1 was
        // projected uncut, a larger one that the quad was never cut there.
        EXPECT_EQ(smallestProjectedZ, 2.0f);
        bool sawThree = false, sawFour = false;
        for (const MeshSpan& s : meshSpans) {
            // The skipped faces still count. If the counter moved only for drawn faces, these two
            // would be reported as 0 and 1.
            ASSERT_TRUE(s.face == 3 || s.face == 4) << s.face;
            sawThree = sawThree || s.face == 3;
            sawFour = sawFour || s.face == 4;
            // The vertex normal's z of -1.0 in 16384ths.
            EXPECT_EQ(s.normalZ, -16384);
            EXPECT_EQ(s.faceNormalZ, -1.0f);  // turned toward the vertex normals
        }
        EXPECT_TRUE(sawThree) << meshSpans.size();
        EXPECT_TRUE(sawFour) << meshSpans.size();
    }
}

// --- The device's PrepareDraw and DrawPrepared ---------------------------

// A textured quad through the device's own entries (PreparePrimitive,
// ProjectEntry, PrepareDraw, DrawPrepared) with either form: one texel per
// pixel, as drawn straight through the stages above.
TEST(SpanPipeline, DeviceEntriesDrawATexturedQuad) {
    for (bool sse : {true, false}) {
        SCOPED_TRACE(sse ? "SSE" : "x87");
        SpanBench bench(sse, 64, 48);
        E3DPolygonDevice* d = bench.d;
        ASSERT_EQ(d->entries.SetZClipRange(d, 1, 1000), 0);
        auto checker = [](i32 x, i32 y) {
            return static_cast<u32>(x) | static_cast<u32>(y) << 8 | ((x + y) & 1u) * 0x00FF0000u;
        };
        E3DTexture* texture = bench.Texture(40, 40, checker);
        E3DSurfaceMaterial m{};
        m.flags = 0x1000;
        m.defaultMultiplier = 0x00FFFFFF;
        m.mainTexture = texture;
        m.lodDistance = 1e30f;
        // At depth 100 one unit is one pixel around the centre (32, 24), so x from -24 to 8 covers
        // columns 8 to 40 and y from -16 to 16 covers rows 8 to 40. The texture coordinates span
        // the same 32 units, which keeps one texel per pixel.
        const float xyz[4][3] = {{-24, -16, 100}, {8, -16, 100}, {8, 16, 100}, {-24, 16, 100}};
        const float uv[4][2] = {{0, 0}, {32, 0}, {32, 32}, {0, 32}};
        // Zeroed 64-bit words give the primitive aligned storage and leave the fields not set
        // below at zero. The header comes first and the vertices directly after it.
        std::vector<u64> block(64);
        auto* primitive = reinterpret_cast<E3DPrimitive*>(block.data());
        primitive->kind = kE3DPrimitiveTextured;
        primitive->material = &m;
        primitive->count = 4;
        auto* vertices = reinterpret_cast<E3DPrimitiveVertex*>(primitive + 1);
        for (int i = 0; i < 4; ++i) {
            vertices[i].position = xyz[i];
            std::memcpy(vertices[i].extra, uv[i], 8);
        }
        // The four entries must run in this order: the entry made here is replaced by the
        // projected one, which PrepareDraw takes, and DrawPrepared then works from what the device
        // has kept.
        E3DRenderEntry* entry = d->entries.PreparePrimitive(d, bench.stage.Heap(), primitive);
        ASSERT_NE(entry, nullptr);
        entry = d->entries.ProjectEntry(d, bench.stage.Heap(), entry);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(d->entries.PrepareDraw(d, entry), 0);
        ASSERT_EQ(d->entries.DrawPrepared(d), 0);
        for (i32 y = 0; y < 48; ++y)
            for (i32 x = 0; x < 64; ++x) {
                // The same coverage as for the quad drawn through the stages, without hidden
                // pixels because no nearer depth was stored.
                const bool inside = x >= 8 && x < 40 && y >= 9 && y <= 40;
                ASSERT_EQ(bench.stage.target.At(x, y), inside ? checker(x - 8, y - 8) : 0u)
                    << x << ", " << y;
            }
        // Invisible polygons and sprites without an image are not drawn.
        std::fill(bench.stage.target.pixels.begin(), bench.stage.target.pixels.end(), 0u);
        // Both calls still report 0 for an invisible polygon; the cleared target staying at 0 is
        // what shows that nothing was drawn.
        entry->opacity = 256;
        ASSERT_EQ(d->entries.PrepareDraw(d, entry), 0);
        ASSERT_EQ(d->entries.DrawPrepared(d), 0);
        EXPECT_EQ(bench.stage.target.At(20, 20), 0u);
        E3DRenderEntry sprite{};
        sprite.kind = kE3DPrimitiveSprite;
        // A refused preparation must also stop the next DrawPrepared, which reports 1 instead of
        // drawing the polygon prepared before.
        EXPECT_EQ(d->entries.PrepareDraw(d, &sprite), 3);
        EXPECT_EQ(d->entries.DrawPrepared(d), 1);
    }
}

// A face of 40 corners (model data) is drawn whole: its working arrays
// outgrow the driver's fixed ones.
TEST(SpanMeshDriver, LongFaces) {
    SpanBench bench(true, 64, 48);
    E3DPolygonDevice* d = bench.d;
    ASSERT_EQ(d->entries.SetZClipRange(d, 2, 100), 0);
    std::vector<float> positions;
    // Byte size, one face, 40 corners. The size is a placeholder until the indices have been
    // added.
    std::vector<u32> faces = {0, 1, 40};
    // Corners alternate between z = 20 and z = 1.5 around a circle, so every edge crosses the near
    // plane at 2 and cutting leaves more corners than the face had.
    for (u32 i = 0; i < 40; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / 40;
        // Half the corners lie in front of the near plane: 80 after cutting.
        positions.insert(positions.end(),
                         {10 * std::cos(a), 10 * std::sin(a), i % 2 == 0 ? 20.0f : 1.5f, 0});
        faces.push_back(i);
    }
    // 3 + 40 words, so 172 bytes.
    faces[0] = static_cast<u32>(faces.size() * 4);
    std::vector<u32> pairs(80, 0);
    E3DRenderEntry entry{};
    entry.kind = kE3DPrimitiveMesh;
    entry.material = &bench.material;
    entry.count = 40;
    entry.positions = positions.data();
    entry.colourPairs = pairs.data();
    entry.block3.mesh.faceBlock = faces.data();
    d->currentMesh = &entry;
    d->drawMode = 2;
    // Without the one-sided bit, the winding of the corners cannot be a reason to skip the face.
    d->polygonFlags = 0;
    d->entries.texelStage = RecordMeshSpan;
    d->entries.writeStage = nullptr;
    meshSpans.clear();
    ASSERT_EQ(e3dDrawMeshPolygons(d), 0);
    // A loose lower bound: it shows that the long face produced a good number of spans, without
    // fixing its exact coverage.
    EXPECT_GT(meshSpans.size(), 10u);
}
