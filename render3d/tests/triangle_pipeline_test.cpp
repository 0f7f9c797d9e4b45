/*
 * Checks the software drawing of triangles, from the choice of pixel stages to the bytes stored in
 * target and depth buffer. S3DChoosePipeline picks the stages from a job and its material,
 * S3DSetupTriangle fills a record for one triangle, and S3DDrawNextRow is called until it returns
 * false. Single stages are run on hand-filled span contexts, whose buffers must be sized first.
 * Whole draws are compared with worked-out pixels or with the slow reference model, which starts
 * from a copy of the same target.
 */
#include "render3d/software/triangle_pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "base/system/processor.h"
#include "graphics/object/smart_image.h"
#include "render3d/material.h"
#include "render3d/software/pixel_stages.h"
#include "render3d/tests/support/triangle_reference.h"

namespace ZerovaGL {
namespace {

using testing::ReferenceDrawUntextured;
using testing::ReferenceTarget;

// The four bytes all differ and the alpha is neither 0 nor full, so a blend that mixes up channels
// or forgets the target's alpha gives another value.
constexpr u32 kTrianglePipelineBackground = 0x11223344;

// A list of camera-space vertices (w = 1) and the pieces of a job.
struct Mesh {
    // Four floats for each vertex; uv has two and colours one entry, so one index addresses the
    // same vertex in all three.
    std::vector<float> positions;
    std::vector<float> uv;
    std::vector<S3DColor> colours;
    std::vector<u32> indices;

    void Add(float x, float y, float z, S3DColor c = {}, float u = 0, float v = 0) {
        positions.insert(positions.end(), {x, y, z, 1.0f});
        colours.push_back(c);
        uv.insert(uv.end(), {u, v});
    }
    void Triangle(u32 a, u32 b, u32 c) { indices.insert(indices.end(), {a, b, c}); }
    // The job holds bare pointers into this mesh's vectors. The mesh must outlive the job, and
    // adding vertices or triangles after this call can move the data away from under it. Null
    // colours or texture coordinates tell the pipeline that the job has none.
    S3DSoftwareJob Job(S3DMaterial* material, bool withColours, bool withUv = false) const {
        S3DSoftwareJob job;
        job.triangleCount = static_cast<u32>(indices.size() / 3);
        job.material = material;
        job.positions = positions.data();
        job.normals = positions.data();
        job.textureCoordinates = withUv ? uv.data() : nullptr;
        job.colours = withColours ? colours.data() : nullptr;
        job.indices = indices.data();
        job.vertexCount = static_cast<u32>(positions.size() / 4);
        return job;
    }
};

// Draws every triangle of the job, one record, one thread.
bool DrawJob(const S3DSoftwareJob& job, S3DSoftwareRasterTarget target,
             S3DSoftwareTextureLock& lock) {
    S3DSoftwarePixelPipeline pipeline;
    // This is the one place where DrawJob can fail: a textured job without coordinates, or an
    // opacity of 1, ends here with the target untouched.
    if (!S3DChoosePipeline(pipeline, lock, job, target.depthBase != nullptr))
        return false;
    // One record serves all triangles in turn, so each must be drained of its rows before the next
    // set-up overwrites it.
    S3DSoftwareTriangleSetup record;
    S3DSoftwareSpanContext context;
    // The clip's right edge is inclusive: with right = 47 a row can hold 48 pixels.
    context.SizeSpans(static_cast<u32>(target.clip.right + 1));
    for (u32 t = 0; t < job.triangleCount; ++t)
        if (S3DSetupTriangle(record, pipeline, target, job, t))
            while (S3DDrawNextRow(record, context)) {
            }
    return true;
}

// The texture lock ends with this call. Callers that want to release it at a point of their own
// pass one to the other form.
bool DrawJob(const S3DSoftwareJob& job, S3DSoftwareRasterTarget target) {
    S3DSoftwareTextureLock lock;
    return DrawJob(job, target, lock);
}

// Replaces the whole surface attribute by a default one with these flags, and hands the material
// back so that the call can stand inside Job().
S3DMaterial* MaterialWith(S3DMaterial& material, u64 flags) {
    S3DSurfaceAttribute surface;
    surface.flagsShading = flags;
    material.SetSurfaceAttribute(surface);
    return &material;
}

// A quad of camera-space corners at z = f that projects onto
// (x0, y0)-(x1, y1) with the centre at the origin.
Mesh ScreenQuad(float x0, float y0, float x1, float y1, S3DColor c, float f, float u0 = 0,
                float u1 = 0, float v0 = 0, float v1 = 0) {
    // On a target of focal length f, x projects to x * f / z. At z = f that is x itself, so corner
    // coordinates are pixel coordinates.
    Mesh m;
    m.Add(x0, y0, f, c, u0, v0);
    m.Add(x1, y0, f, c, u1, v0);
    m.Add(x1, y1, f, c, u1, v1);
    m.Add(x0, y1, f, c, u0, v1);
    // Both triangles contain the diagonal from corner 0 to corner 2; its pixels must go to just
    // one of them.
    m.Triangle(0, 1, 2);
    m.Triangle(0, 2, 3);
    return m;
}

// Runs `body` with the four-pixel SSE2 forms and with the plain ones,
// putting the processor word back afterwards.
template <typename Body>
void ForBothForms(Body body) {
    // The processor word is shared by the whole process, so it has to be put back for the tests
    // that follow. A failed ASSERT inside the body returns from the body only, so the other form
    // still runs and the word is still restored.
    const u32 saved = vksGetEnabledProcessorType();
    for (bool sse2 : {true, false}) {
        nbxSetProcessorType(0);
        if (!sse2)
            vksDisableProcessorType(NBX_CPU_SSE2);
        SCOPED_TRACE(sse2 ? "SSE2" : "plain");
        body();
    }
    nbxSetProcessorType(saved);
}

// The default focal length of 100 matches the z = 100 that most quads use. The centre stays at the
// origin unless a test moves it.
ReferenceTarget TrianglePipelineTarget(i32 w, i32 h, bool depth, float f = 100) {
    ReferenceTarget t(w, h, depth);
    t.pixels.assign(t.pixels.size(), kTrianglePipelineBackground);
    t.focalLength = f;
    return t;
}

TEST(TrianglePipelineColour, ScaleTruncatesTheFactorAndEveryByte) {
    struct Case {
        S3DColor in;
        float factor;
        S3DColor out;
    } cases[] = {
        {{0xFFFFFFFF, 0x80402010}, 1.0f, {0xFFFFFFFF, 0x80402010}},
        {{0xFFFFFFFF, 0x80402010}, 0.5f, {0x7F7F7F7F, 0x40201008}},
        {{0xFF, 0xFF}, 0.999f, {0xFE, 0xFE}},  // 255.74 -> 255
        {{0xFF, 0xFF}, 0.0f, {0, 0}},
        {{0x00FFFFFF, 0}, 0.25f, {0x003F3F3F, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S3DColorScale(c.in, c.factor), c.out) << c.factor;
}

// The factors 4096 and 8192 below are 16384 over the span length. The step is then in 1/128 of a
// byte: 8160 is 63.75, which truncates to 63, 127 and 191 at pixels 1 to 3. The end colour belongs
// to the pixel after the last, so it does not appear in the span, and a span of one pixel shows
// just its start.
TEST(TrianglePipelineColour, SpanInterpolationStepsInSevenBitFixedPoint) {
    struct Case {
        u32 length;
        S3DColor start, end;
        std::vector<S3DColor> expected;
    } cases[] = {
        {1, {0x102030, 0x405060}, {0xFFFFFF, 0}, {{0x102030, 0x405060}}},
        // 0 -> 255 over 4: step (255 x 4096) >> 7 = 8160, bytes 0, 63, 127, 191.
        {4, {0, 0}, {0xFF, 0xFF0000}, {{0, 0}, {63, 0x3F0000}, {127, 0x7F0000}, {191, 0xBF0000}}},
        // Falling: 200 -> 100 over 2: step (-100 x 8192) >> 7 = -6400.
        {2, {200, 0}, {100, 0}, {{200, 0}, {150, 0}}},
    };
    for (const Case& c : cases) {
        S3DSoftwareSpanContext context;
        // Sizing makes room in the span buffers, while spanLength says how many pixels the stage
        // works on; both are needed before the stage runs.
        context.SizeSpans(c.length);
        context.spanLength = c.length;
        context.startColour = c.start;
        context.endColour = c.end;
        S3DSpanColourInterpolate(context);
        for (u32 i = 0; i < c.length; ++i)
            EXPECT_EQ(context.colourTransformSpan[i], c.expected[i]) << c.length << " @" << i;
    }
}

TEST(TrianglePipelineColour, LongFallingSpanStaysAByte) {
    // Steps rounded toward minus infinity would carry 1 -> 0 over 2000
    // pixels below zero; the channel holds at 0.
    S3DSoftwareSpanContext context;
    // Rounded down, a fall of 1 over 2000 pixels is a step of -1 in 1/128 units. From 1 * 128 the
    // value would reach zero at pixel 128 and 128 - 1999 = -1871 at the last one.
    context.SizeSpans(2000);
    context.spanLength = 2000;
    context.startColour = {0x01, 0x010101};
    context.endColour = {0, 0};
    S3DSpanColourInterpolate(context);
    EXPECT_EQ(context.colourTransformSpan[0], (S3DColor{1, 0x010101}));
    EXPECT_EQ(context.colourTransformSpan[1999], (S3DColor{0, 0}));
}

// The first word multiplies, the second adds. The results follow factor * (texel + 1) >> 8: 0xFF *
// 0x11 >> 8 = 0x10, so the identity is exact, and 0x7F * 0x81 >> 8 = 63. The added part is weighed
// by alpha in the same way, so an opaque texel receives it in full. The texel's alpha is kept.
TEST(TrianglePipelineColour, TransformPixelsWeighsMultiplyByTexelAndAddByAlpha) {
    struct Case {
        u32 texel;
        S3DColor t;
        u32 out;
    } cases[] = {
        {0xFF102030, {0xFFFFFF, 0}, 0xFF102030},         // identity
        {0x80FFFFFF, {0x000000, 0x0000FF}, 0x80000080},  // add x (0x80 + 1) >> 8
        {0xFF808080, {0x7F7F7F, 0x808080}, 0xFFBFBFBF},  // 63 + 128
        {0xFFFFFFFF, {0xFFFFFF, 0xFFFFFF}, 0xFFFFFFFF},  // saturates
    };
    for (const Case& c : cases) {
        u32 p = c.texel;
        S3DColorTransformPixels(&p, &c.t, 1);
        EXPECT_EQ(p, c.out) << std::hex << c.texel;
    }
}

TEST(TrianglePipelineDraw, WritersBlendLikeTheLibraryBlend) {
    // Random source and target pixels through the plain writer, against
    // the library's premultiplied blend (alpha 0xFE and up stored as 0xFF,
    // 0 never written).
    std::mt19937 random(99);
    constexpr u32 kCount = 4096;
    S3DSoftwareSpanContext context;
    context.SizeSpans(kCount);
    context.spanLength = kCount;
    std::vector<u32> target(kCount), expected(kCount);
    for (u32 i = 0; i < kCount; ++i) {
        // The first sixteen sources raise the alpha from 0x00 to 0xF0 in even steps, so the range
        // is covered whatever the generator gives. The very first is exactly 0, the value that is
        // never written.
        const u32 s = i < 16 ? (i << 28) | (i * 0x111111u) : static_cast<u32>(random());
        context.colourSpan[i] = i == 0 ? 0 : s;
        target[i] = static_cast<u32>(random());
        const u32 src = context.colourSpan[i];
        // Worked out before the writer runs, because the writer overwrites the target in place.
        expected[i] = src == 0 ? target[i]
                               : ((src >> 24) >= 0xFE ? src | 0xFF000000u
                                                      : zglAlphaBlendPixel(target[i], src));
    }
    context.targetPointer = reinterpret_cast<u8*>(target.data());
    // Flags 0 and no z-buffer: this writer needs no depth pointer in the context.
    S3DWriterFor(0, false)(context);
    EXPECT_EQ(target, expected);
}

TEST(TrianglePipelineDraw, UnlitQuadFillsExactlyItsPixels) {
    // Corners at z = f land on (10, 10)-(20, 20); the right and bottom edges
    // are exclusive, and the shared diagonal is drawn once: a
    // half-transparent pixel blended twice would show.
    struct Case {
        // In 256ths: 128 turns the opaque alpha into 255 * 128 >> 8 = 0x7F.
        u32 opacity;
        u32 expected;
    } cases[] = {
        {256, 0xFF000000}, {128, 0x88111922},  // 0x7F000000 over the background once
    };
    for (const Case& c : cases) {
        ReferenceTarget target = TrianglePipelineTarget(32, 32, true);
        S3DMaterial material;
        const Mesh quad = ScreenQuad(10, 10, 20, 20, {0, 0}, 100);
        S3DSoftwareJob job = quad.Job(MaterialWith(material, 0), true);
        job.opacity = c.opacity;
        ASSERT_TRUE(DrawJob(job, target.Raster()));
        for (i32 y = 0; y < 32; ++y)
            for (i32 x = 0; x < 32; ++x) {
                const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
                const std::size_t at = static_cast<std::size_t>(y) * 32 + x;
                ASSERT_EQ(target.pixels[at], inside ? c.expected : kTrianglePipelineBackground)
                    << x << "," << y;
                // The stored depth is the camera-space z, and a half-transparent pixel stores it
                // just as an opaque one does.
                ASSERT_EQ(target.depth[at], inside ? 100.0f : 1e30f) << x << "," << y;
            }
    }
}

TEST(TrianglePipelineDraw, IdentityColoursLeaveTargetAndDepthUnchanged) {
    // Without vertex colours every vertex carries the identity: pixels of
    // value 0, never written, no depth stored.
    ReferenceTarget target = TrianglePipelineTarget(32, 32, true);
    S3DMaterial material;
    const Mesh quad = ScreenQuad(4, 4, 28, 28, S3DColor{}, 100);
    // DrawJob still succeeds: the pipeline is chosen and the rows run, and it is the writer that
    // passes over pixels of value 0.
    ASSERT_TRUE(DrawJob(quad.Job(MaterialWith(material, 0), false), target.Raster()));
    for (std::size_t i = 0; i < target.pixels.size(); ++i) {
        ASSERT_EQ(target.pixels[i], kTrianglePipelineBackground);
        ASSERT_EQ(target.depth[i], 1e30f);
    }
}

TEST(TrianglePipelineDraw, WritersFollowTheMaterialFlags) {
    // Over a depth of 150: a red quad at depth 100, then a green one at
    // the same depth and a blue one behind the stored depth; the writer
    // decides what shows and what is stored.
    struct Case {
        u64 flags;
        bool withDepth;
        bool greenShows;  // else blue
        float storedDepth;
    } cases[] = {
        {0, true, true, 100},  // equal depths: the later wins
        {no_write_zbuffer, true, true, 150},
        {no_zbuffer, true, false, 150},  // no test: the last drawn
        {0, false, false, 0},
    };
    for (const Case& c : cases) {
        ReferenceTarget target = TrianglePipelineTarget(16, 16, c.withDepth);
        // Gives every entry the depth 150. Without a z-buffer the vector is empty and stays empty.
        target.depth.assign(target.depth.size(), 150.0f);
        S3DMaterial material;
        MaterialWith(material, c.flags);
        const Mesh red = ScreenQuad(0, 0, 8, 8, {0, 0xFF0000}, 100);
        const Mesh green = ScreenQuad(0, 0, 8, 8, {0, 0x00FF00}, 100);
        // At z = 200 the corners project to half their coordinates, so this quad covers only
        // pixels 0 to 3 each way. Pixel (3, 3), looked at below, is the last one that all three
        // quads share. The depth 200 fails against the stored 100 and also against the 150 that
        // remains under no_write_zbuffer, so blue shows only where no test is made.
        const Mesh blue = ScreenQuad(0, 0, 8, 8, {0, 0x0000FF}, 200);
        for (const Mesh* m : {&red, &green, &blue})
            ASSERT_TRUE(DrawJob(m->Job(&material, true), target.Raster()));
        // Edge colours are interpolated in 1/256 steps: compare with the
        // quad that should show, drawn alone.
        ReferenceTarget alone = TrianglePipelineTarget(16, 16, false);
        // Drawn without a z-buffer, so that nothing but the colour stages decides this value.
        ASSERT_TRUE(DrawJob((c.greenShows ? green : blue).Job(&material, true), alone.Raster()));
        const u32 shown = alone.pixels[3 * 16 + 3];
        EXPECT_EQ(shown >> 24, 0xFFu) << c.flags;
        EXPECT_GE(c.greenShows ? (shown >> 8) & 0xFF : shown & 0xFF, 0xFEu) << c.flags;
        EXPECT_EQ(target.pixels[3 * 16 + 3], shown) << c.flags;
        if (c.withDepth) {
            EXPECT_EQ(target.depth[3 * 16 + 3], c.storedDepth) << c.flags;
        }
    }
}

// Alpha is 255 * opacity >> 8: 200 gives 0xC7, 2 gives 1 and 1 gives 0, which leaves nothing to
// draw, so the pipeline is refused. At 200 the background's blue keeps 0x44 * (256 - 0xC7) >> 8 =
// 0x0F.
TEST(TrianglePipelineDraw, OpacityScalesEveryChannelAndDropsBelowTwo) {
    struct Case {
        u32 opacity;
        bool drawn;
        u32 expected;
    } cases[] = {
        {256, true, 0xFF000000},
        {255, true, 0xFF000000},  // no opacity stage
        {200, true, 0xCB070B0F},  // 0xC7000000 over the background
        {128, true, 0x88111922},  // 0x7F000000
        {2, true, 0x12213243},    // 0x01000000
        {1, false, kTrianglePipelineBackground},
    };
    ForBothForms([&] {
        for (const Case& c : cases) {
            ReferenceTarget target = TrianglePipelineTarget(16, 16, false);
            S3DMaterial material;
            Mesh quad = ScreenQuad(0, 0, 12, 12, {0, 0}, 100);
            S3DSoftwareJob job = quad.Job(MaterialWith(material, 0), true);
            job.opacity = c.opacity;
            EXPECT_EQ(DrawJob(job, target.Raster()), c.drawn) << c.opacity;
            // Rows cover 12 pixels: the four-pixel path and no tail.
            for (i32 x : {0, 5, 11})
                EXPECT_EQ(target.pixels[16 * 7 + x], c.expected) << c.opacity << " @" << x;
            // The first pixel to the right of the quad: a four-pixel step that ran on past the
            // row's end would change it.
            EXPECT_EQ(target.pixels[16 * 7 + 12], kTrianglePipelineBackground);
        }
    });
}

TEST(TrianglePipelineDraw, NearPlaneClipsOneOrTwoVerticesAway) {
    // One vertex behind the plane leaves a quadrilateral, two leave a
    // smaller triangle, three leave nothing; the literal model agrees.
    struct Case {
        // Camera-space depths of the three vertices, against the target's default near plane at 1.
        float z[3];
        bool anything;
    } cases[] = {
        {{50, 50, -20}, true},
        {{50, -20, -30}, true},
        {{-1, -2, -3}, false},
        {{1, 1, 1}, true},  // on the plane stays
    };
    for (const Case& c : cases) {
        ReferenceTarget target = TrianglePipelineTarget(64, 64, true);
        target.centerX = 32;
        target.centerY = 32;
        // Copied before anything is drawn, so pipeline and model start from the same pixels and
        // depths.
        ReferenceTarget expected = target;
        Mesh m;
        // Scaling x and y by |z| keeps the projected corner in place whatever the depth. For z =
        // 50, x = -15 lands at -15 * 100 / 50 = -30 from the centre, column 2; z = 1 gives the
        // same column.
        m.Add(-0.3f * std::fabs(c.z[0]), -0.3f * std::fabs(c.z[0]), c.z[0], {0x204060, 0x103050});
        m.Add(0.3f * std::fabs(c.z[1]), -0.2f * std::fabs(c.z[1]), c.z[1], {0x806040, 0x405060});
        m.Add(0.1f, 0.4f * std::fabs(c.z[2]) + 5, c.z[2], {0x000000, 0xFF8000});
        m.Triangle(0, 1, 2);
        S3DMaterial material;
        const S3DSoftwareJob job = m.Job(MaterialWith(material, 0), true);
        ASSERT_TRUE(DrawJob(job, target.Raster()));
        ReferenceDrawUntextured(expected, job, 0);
        EXPECT_EQ(target.pixels, expected.pixels) << c.z[0] << " " << c.z[1] << " " << c.z[2];
        EXPECT_EQ(target.depth, expected.depth);
        // Two untouched targets would agree as well, so the test also checks whether something was
        // drawn.
        bool drawn = false;
        for (u32 p : target.pixels)
            drawn |= p != kTrianglePipelineBackground;
        EXPECT_EQ(drawn, c.anything);
    }
}

TEST(TrianglePipelineDraw, BadIndicesSkipOnlyTheirTriangle) {
    ReferenceTarget target = TrianglePipelineTarget(16, 16, false);
    S3DMaterial material;
    Mesh quad = ScreenQuad(0, 0, 8, 8, {0, 0xFF}, 100);
    // This corner belongs to the first triangle alone; the second uses vertices 0, 2 and 3 and
    // must still be set up.
    quad.indices[2] = 4;  // one past the vertex count
    const S3DSoftwareJob job = quad.Job(MaterialWith(material, 0), true);
    S3DSoftwarePixelPipeline pipeline;
    S3DSoftwareTextureLock lock;
    ASSERT_TRUE(S3DChoosePipeline(pipeline, lock, job, false));
    S3DSoftwareTriangleSetup record;
    EXPECT_FALSE(S3DSetupTriangle(record, pipeline, target.Raster(), job, 0));
    EXPECT_TRUE(S3DSetupTriangle(record, pipeline, target.Raster(), job, 1));
    EXPECT_FALSE(S3DSetupTriangle(record, pipeline, target.Raster(), job, 2));  // past the count
    // The record was last set up with success for triangle 1 and not drained, so the failure on a
    // target without pixels also shows that old rows are not left behind.
    S3DSoftwareRasterTarget detached = target.Raster();
    detached.targetBase = nullptr;
    EXPECT_FALSE(S3DSetupTriangle(record, pipeline, detached, job, 1));  // no target
    EXPECT_EQ(record.holdsRows.load(), 0);  // a failed set-up leaves no rows
}

TEST(TrianglePipelineDraw, ZeroDenominatorPixelIsNotDrawn) {
    // A plane seen edge-on at one pixel: D = -2 + i, so pixel 2 lies on
    // the eye's line of sight through it.
    std::vector<u32> pixels(5, kTrianglePipelineBackground);
    std::vector<float> depth(5, 1e30f);
    // Filled by hand instead of by S3DSetupTriangle, with just what one row needs: the first
    // stage, a writer that tests and stores depth, and the plane.
    S3DSoftwareTriangleSetup record;
    record.pipeline.first = S3DChainFirstStage();
    record.pipeline.writer = S3DWriterFor(0, true);
    // The normal's x is what D grows by from pixel to pixel, here from -2 to 2. Depth is 1 / D
    // with these unit values: -0.5, -1, none, 1, 0.5. The division has no result at pixel 2, so
    // both its colour and its depth must stay.
    record.normal[0] = 1;
    record.planeConstant = 1;
    record.focalLength = 1;
    S3DSoftwareSpanContext context;
    context.SizeSpans(5);
    context.spanLength = 5;
    // Equal ends keep the colour flat. A multiplying word of 0 and an adding word of 0x405060 give
    // the opaque 0xFF405060 in each pixel drawn.
    context.startColour = context.endColour = {0, 0x405060};
    context.denominator = -2;
    context.targetPointer = reinterpret_cast<u8*>(pixels.data());
    context.depthPointer = reinterpret_cast<u8*>(depth.data());
    S3DDrawRow(record, context);
    EXPECT_EQ(pixels, (std::vector<u32>{0xFF405060, 0xFF405060, kTrianglePipelineBackground,
                                        0xFF405060, 0xFF405060}));
    EXPECT_EQ(depth, (std::vector<float>{-0.5f, -1.0f, 1e30f, 1.0f, 0.5f}));
}

TEST(TrianglePipelineDraw, RandomUntexturedScenesMatchTheLiteralModel) {
    // The generator lives outside the body and runs on, so the plain form gets other scenes than
    // the SSE2 form. Each form is compared with the model, not with the other form.
    std::mt19937 random(1234);
    auto uniform = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(random);
    };
    const u64 writers[] = {0, no_write_zbuffer, no_zbuffer};
    const u32 opacities[] = {256, 255, 200, 77};
    std::size_t changed = 0;
    ForBothForms([&] {
        for (int scene = 0; scene < 30; ++scene) {
            // Depth, writer and vertex colours change with periods of 4, 3 and 5, which share no
            // factor, so each writer is met with and without a z-buffer and with and without
            // colours.
            const bool withDepth = scene % 4 != 3;
            ReferenceTarget target = TrianglePipelineTarget(48, 40, withDepth, uniform(40, 120));
            target.centerX = uniform(10, 38);
            target.centerY = uniform(10, 30);
            target.nearClip = uniform(0.5f, 4);
            // The edges are inclusive, 47 and 39 being the last column and row. Pulling each in by
            // up to 4 leaves a border that neither side may touch.
            target.clip = {static_cast<i32>(random() % 5), static_cast<i32>(random() % 5),
                           47 - static_cast<i32>(random() % 5),
                           39 - static_cast<i32>(random() % 5)};
            ReferenceTarget expected = target;
            const u64 flags = writers[scene % 3];
            const bool withColours = scene % 5 != 4;
            S3DMaterial material;
            MaterialWith(material, flags);
            // The four jobs pile up on one target, so later ones blend over earlier pixels and
            // test against their depths. Within a scene they go through all four opacities.
            for (int job = 0; job < 4; ++job) {
                Mesh m;
                for (int v = 0; v < 12; ++v) {
                    // Depths from -5 to 60 against a near plane between 0.5 and 4 put some
                    // vertices behind it, so clipping takes part.
                    const float z = uniform(-5, 60);
                    m.Add(uniform(-40, 40), uniform(-40, 40), z,
                          {static_cast<u32>(random()) & 0xFFFFFF,
                           static_cast<u32>(random()) & 0xFFFFFF});
                }
                // The indices are drawn freely, so a triangle may name a vertex twice and have no
                // area.
                for (int t = 0; t < 8; ++t)
                    m.Triangle(static_cast<u32>(random() % 12), static_cast<u32>(random() % 12),
                               static_cast<u32>(random() % 12));
                S3DSoftwareJob j = m.Job(&material, withColours);
                j.opacity = opacities[(scene + job) % 4];
                ASSERT_TRUE(DrawJob(j, target.Raster()));
                ReferenceDrawUntextured(expected, j, flags);
            }
            ASSERT_EQ(target.pixels, expected.pixels) << "scene " << scene;
            // Guards against agreement on blank targets: the sum must exceed a quarter of 60
            // scenes of 48 * 40 pixels, 28800.
            for (u32 p : target.pixels)
                changed += p != kTrianglePipelineBackground;
            ASSERT_EQ(target.depth, expected.depth) << "scene " << scene;
        }
    });
    // The scenes draw: a good share of all pixels changed.
    EXPECT_GT(changed, std::size_t{60 * 48 * 40 / 4}) << changed;
}

TEST(TrianglePipelineDraw, RowsSharedBetweenThreadsDrawEachOnce) {
    // Four threads drain one record at a time; half-transparent colours
    // would show any row drawn twice or missed.
    ReferenceTarget single = TrianglePipelineTarget(96, 96, true);
    ReferenceTarget shared = single;
    S3DMaterial material;
    Mesh m;
    std::mt19937 random(7);
    // Depths run from 10 to 99, in front of the near plane at 1, while x and y reach far beyond
    // the target, so many rows are cut at its edges.
    for (int v = 0; v < 30; ++v)
        m.Add(static_cast<float>(random() % 200) - 100, static_cast<float>(random() % 200) - 100,
              10 + static_cast<float>(random() % 90),
              {0x7F7F7F, static_cast<u32>(random()) & 0x7F7F7F});
    for (int t = 0; t < 10; ++t)
        m.Triangle(t * 3, t * 3 + 1, t * 3 + 2);
    const S3DSoftwareJob job = m.Job(MaterialWith(material, 0), true);
    // The job does not hold the centre, so setting it here, after the job is made but before any
    // drawing, is enough. Both targets need the same one.
    single.centerX = shared.centerX = 48;
    single.centerY = shared.centerY = 48;
    // The single-threaded result is what the shared drawing has to repeat.
    ASSERT_TRUE(DrawJob(job, single.Raster()));

    S3DSoftwarePixelPipeline pipeline;
    S3DSoftwareTextureLock lock;
    ASSERT_TRUE(S3DChoosePipeline(pipeline, lock, job, true));
    S3DSoftwareTriangleSetup record;
    for (u32 t = 0; t < job.triangleCount; ++t) {
        if (!S3DSetupTriangle(record, pipeline, shared.Raster(), job, t))
            continue;
        // The threads must be joined before the next set-up, because the record they read from is
        // filled again for the next triangle.
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&record] {
                // Each thread has its own context, since the span buffers are written while a row
                // is worked out. Only the record is shared, and S3DDrawNextRow hands out its rows.
                S3DSoftwareSpanContext context;
                context.SizeSpans(96);
                while (S3DDrawNextRow(record, context)) {
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        // With the rows drained and the threads gone, the record must show no rows and no users
        // before it is used again.
        EXPECT_EQ(record.holdsRows.load(), 0);
        EXPECT_EQ(record.users.load(), 0);
    }
    EXPECT_EQ(shared.pixels, single.pixels);
    EXPECT_EQ(shared.depth, single.depth);
}

}  // namespace
}  // namespace ZerovaGL

namespace ZerovaGL {
namespace {

// A 4 x 4 texture whose texel at (column c, row r) is 0xFF00rrcc plus a
// blue-ish pattern so that bilinear blends show every channel.
u32 Texel(i32 c, i32 r) {
    // Red carries the row times 60, green the row and blue the column times 70. For rows and
    // columns up to 3 the products reach 180 and 210, so they stay within their byte and each
    // texel is unique.
    return 0xFF000000u | (static_cast<u32>(r * 60) << 16) | (static_cast<u32>(r) << 8) |
           static_cast<u32>(c * 70);
}

// A failed ASSERT in here ends only this helper; the calling test goes on.
void FillTexture(ZGLSmartImage& image) {
    ASSERT_EQ(image.CreateImage(4, 4, formatARGB, 32, 0, 1, 0), 0);
    ZGLImageBufferInfo info;
    u8* p = image.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
    ASSERT_NE(p, nullptr);
    for (i32 r = 0; r < 4; ++r)
        for (i32 c = 0; c < 4; ++c) {
            const u32 t = Texel(c, r);
            // Rows are pitchLine bytes apart, which need not be the 16 bytes of four texels.
            std::memcpy(p + r * info.pitchLine + c * 4, &t, 4);
        }
    ASSERT_EQ(image.UnlockBuffer(ZGLImageObject::lockWrite), 0);
}

// Draws one row y = 0 from x = 10 to 19 whose column coordinate runs from
// u0 at x = 10 to u1 at x = 20 (row coordinate 2 at y = 0), and returns
// the ten pixels.
std::vector<u32> TexturedRow(u64 flags, float u0, float u1) {
    ZGLSmartImage image;
    FillTexture(image);
    S3DMaterial material;
    MaterialWith(material, flags | texture_mapping);
    material.SetTexture(&image, 0, textureMain, 1.0f, 0.0f);
    ReferenceTarget target = TrianglePipelineTarget(32, 4, true);
    const Mesh quad = ScreenQuad(10, 0, 20, 1, {}, 100, u0, u1, 2, 3);
    S3DSoftwareTextureLock lock;
    // No vertex colours are passed, so the pixels show the texels as sampled.
    EXPECT_TRUE(DrawJob(quad.Job(&material, false, true), target.Raster(), lock));
    // Gives the image back before it and the material are destroyed at the end of the function.
    lock.Release();
    return {target.pixels.begin() + 10, target.pixels.begin() + 20};
}

TEST(TrianglePipelineTexture, NearestSamplingClampsOrWraps) {
    // Column x - 13 at pixel x: -3 .. 6 on a texture 4 wide.
    struct Case {
        u64 flags;
        float u0, u1;
        // The column expected at each of the ten pixels. Tiling takes -3 to -3 & 3 = 1 and 4 to 0;
        // without it the column is held between 0 and 3.
        i32 columns[10];
    } cases[] = {
        {0, -3, 7, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}},                     // -3 -> 0, w + 2 -> w - 1
        {texture_tiling, -3, 7, {1, 2, 3, 0, 1, 2, 3, 0, 1, 2}},        // w + 1 -> 1
        {0, 7, -3, {3, 3, 3, 3, 3, 2, 1, 0, 0, 0}},                     // mirrored maps too
        {texture_tiling, 3.4f, 13.4f, {3, 0, 1, 2, 3, 0, 1, 2, 3, 0}},  // rounded to nearest
    };
    for (const Case& c : cases) {
        const std::vector<u32> row = TexturedRow(c.flags, c.u0, c.u1);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(row[i], Texel(c.columns[i], 2)) << c.flags << " " << c.u0 << " @" << i;
    }
}

TEST(TrianglePipelineTexture, BilinearBlendsFourTexelsInEighthBitSteps) {
    // Column x - 13 + 0.25 and row 2.5 (rows 2 and 3, fy = 128) at y = 0.
    ZGLSmartImage image;
    FillTexture(image);
    S3DMaterial material;
    MaterialWith(material, texture_mapping | texture_tiling | texture_smoothing);
    material.SetTexture(&image, 0, textureMain, 1.0f, 0.0f);
    ReferenceTarget target = TrianglePipelineTarget(32, 4, false);
    // Pixel 10 has column coordinate -2.75, that is -3 + 0.25. Its quarter gives the weights 192
    // and 64 used below, and the row's half gives 128 and 128.
    const Mesh quad = ScreenQuad(10, 0, 20, 1, {}, 100, -2.75f, 7.25f, 2.5f, 3.5f);
    ASSERT_TRUE(DrawJob(quad.Job(&material, false, true), target.Raster()));
    for (i32 x = 10; x < 20; ++x) {
        // The right-hand neighbour wraps too: column 3 is blended with column 0.
        const i32 c0 = (x - 13) & 3, c1 = (c0 + 1) & 3;
        u32 expected = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            auto ch = [shift](u32 t) { return (t >> shift) & 0xFF; };
            // Each product is cut to a whole number before the sum, and the rows are blended after
            // the columns; another order gives other low bits. Blue at x = 10 takes columns 1 and
            // 2: 70 * 192 >> 8 = 52 and 140 * 64 >> 8 = 35 make 87, and the two equal rows then
            // give 43 + 43 = 86.
            const u32 top = (ch(Texel(c0, 2)) * 192 >> 8) + (ch(Texel(c1, 2)) * 64 >> 8);
            const u32 bottom = (ch(Texel(c0, 3)) * 192 >> 8) + (ch(Texel(c1, 3)) * 64 >> 8);
            expected |= ((top * 128 >> 8) + (bottom * 128 >> 8)) << shift;
        }
        // Alpha 0xFE after the blend is stored as 0xFF.
        if ((expected >> 24) >= 0xFE)
            expected |= 0xFF000000u;
        EXPECT_EQ(target.pixels[static_cast<std::size_t>(x)], expected) << x;
    }
}

TEST(TrianglePipelineTexture, FormatStageFillsAlphaAndSwapsRedAndBlue) {
    struct Case {
        u32 format;
        u32 out;  // of 0x40102030
    } cases[] = {
        {formatARGB, 0x40102030},
        {formatABGR, 0x40302010},
        {formatRGB, 0xFF102030},
        {formatBGR, 0xFF302010},
    };
    for (const Case& c : cases) {
        S3DSoftwareSpanContext context;
        context.SizeSpans(1);
        context.spanLength = 1;
        // Alpha, red and blue all differ here, so a filled alpha and a red-blue swap can be told
        // apart.
        context.colourSpan[0] = 0x40102030;
        // The lookup may return null for a format that needs no work; the pixel must then be right
        // as it is.
        if (S3DSoftwareSpanStage stage = S3DFormatStageFor(c.format))
            stage(context);
        EXPECT_EQ(context.colourSpan[0], c.out) << std::hex << c.format;
    }
}

TEST(TrianglePipelineTexture, ChoosingThePipelineNeedsTextureAndCoordinates) {
    ZGLSmartImage image;
    FillTexture(image);
    const Mesh quad = ScreenQuad(0, 0, 4, 4, {}, 100);
    struct Case {
        u64 flags;
        bool withTexture, withUv, withColours;
        bool chosen;
    } cases[] = {
        {texture_mapping, true, true, false, true},
        {texture_mapping, true, true, true, true},
        {texture_mapping | texture_tiling, true, false, false, false},  // no coordinates
        {texture_mapping, false, true, false, false},                   // no texture
        {no_write_zbuffer, false, false, true, true},                   // untextured
    };
    for (const Case& c : cases) {
        S3DMaterial material;
        MaterialWith(material, c.flags);
        // The main texture goes into slot 2, not 0, so it has to be found by its textureMain use
        // and not by its slot number.
        if (c.withTexture)
            material.SetTexture(&image, 2, textureMain, 1.0f, 0.0f);
        S3DSoftwarePixelPipeline p;
        S3DSoftwareTextureLock lock;
        const S3DSoftwareJob job = quad.Job(&material, c.withColours, c.withUv);
        ASSERT_EQ(S3DChoosePipeline(p, lock, job, true), c.chosen) << c.flags;
        if (!c.chosen)
            continue;
        const bool textured = (c.flags & texture_mapping) != 0;
        // The stages are compared by address with what the lookup functions return for the same
        // flags.
        EXPECT_EQ(p.texture, textured ? S3DTextureStageFor(c.flags) : nullptr);
        // A separate colour stage exists only for textured jobs with vertex colours; an untextured
        // job has none even when it carries colours.
        EXPECT_EQ(p.colour != nullptr, textured && c.withColours);
        EXPECT_EQ(p.writer, S3DWriterFor(c.flags, true));
        // The lock holds the image only for a textured job.
        EXPECT_EQ(lock.Image(), textured ? &image : nullptr);
        if (textured) {
            EXPECT_EQ(p.textureDescription.width, 4);
            EXPECT_EQ(p.textureDescription.height, 4);
        }
    }
}

}  // namespace
}  // namespace ZerovaGL

namespace ZerovaGL {
namespace {

TEST(TrianglePipelineTexture, RandomTexturedScenesMatchTheLiteralModel) {
    // Textures of every sampling and format, with and without vertex
    // colours and opacity, mirrored and skewed coordinates.
    std::mt19937 random(4321);
    auto uniform = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(random);
    };
    const u64 samplings[] = {0, texture_tiling, texture_tiling | texture_smoothing};
    const u32 formats[] = {formatARGB, formatABGR, formatRGB, formatBGR};
    const u32 opacities[] = {256, 180, 255, 40};
    std::size_t changed = 0;
    for (int scene = 0; scene < 36; ++scene) {
        // Widths and heights of 1, 2, 4 and 8 in all pairings, since the height changes every four
        // scenes. With a size of 1 each neighbour is the texel itself.
        const i32 tw = 1 << (scene % 4), th = 1 << ((scene / 4) % 4);
        ZGLSmartImage image;
        ASSERT_EQ(image.CreateImage(tw, th, formatARGB, 32, 0, 1, 0), 0);
        ZGLImageBufferInfo info;
        u8* p = image.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
        ASSERT_NE(p, nullptr);
        for (i32 r = 0; r < th; ++r)
            for (i32 c = 0; c < tw; ++c) {
                // Random in all four bytes, so the alpha differs from texel to texel as well.
                const u32 t = static_cast<u32>(random());
                std::memcpy(p + r * info.pitchLine + c * 4, &t, 4);
            }
        ASSERT_EQ(image.UnlockBuffer(ZGLImageObject::lockWrite), 0);

        const u64 flags =
            texture_mapping | samplings[scene % 3] | (scene % 5 == 0 ? no_write_zbuffer : 0);
        S3DMaterial material;
        MaterialWith(material, flags);
        material.SetTexture(&image, 1, textureMain, 1.0f, 0.0f);
        ReferenceTarget target = TrianglePipelineTarget(40, 32, scene % 7 != 6, uniform(40, 120));
        target.centerX = uniform(8, 32);
        target.centerY = uniform(8, 24);
        target.nearClip = uniform(0.5f, 3);
        ReferenceTarget expected = target;
        // One lock serves the three jobs of a scene, which all use the same material and image.
        S3DSoftwareTextureLock lock;
        for (int job = 0; job < 3; ++job) {
            Mesh m;
            for (int v = 0; v < 9; ++v)
                m.Add(
                    uniform(-30, 30), uniform(-30, 30), uniform(-3, 50),
                    {static_cast<u32>(random()) & 0xFFFFFF, static_cast<u32>(random()) & 0xFFFFFF},
                    uniform(-10, 20), uniform(-10, 20));
            for (int t = 0; t < 6; ++t)
                m.Triangle(static_cast<u32>(random() % 9), static_cast<u32>(random() % 9),
                           static_cast<u32>(random() % 9));
            // Exactly one of the three jobs in a scene goes without vertex colours.
            S3DSoftwareJob j = m.Job(&material, (scene + job) % 3 != 0, true);
            j.opacity = opacities[(scene + job) % 4];
            // The steps of DrawJob are written out here because the format is changed between
            // choosing the pipeline and setting up the triangles.
            S3DSoftwarePixelPipeline pipeline;
            ASSERT_TRUE(S3DChoosePipeline(pipeline, lock, j, !target.depth.empty()));
            // The same texels read as each format.
            pipeline.textureDescription.formatFlags = formats[(scene + job) % 4];
            // The description and the stage must change together: the pipeline runs the stage,
            // while the model reads the format from the description.
            pipeline.format = S3DFormatStageFor(pipeline.textureDescription.formatFlags);
            S3DSoftwareTriangleSetup record;
            S3DSoftwareSpanContext context;
            context.SizeSpans(40);
            for (u32 t = 0; t < j.triangleCount; ++t)
                if (S3DSetupTriangle(record, pipeline, target.Raster(), j, t))
                    while (S3DDrawNextRow(record, context)) {
                    }
            // The model samples the texture itself, so the lock is released only after the last
            // job.
            ReferenceDrawTextured(expected, j, flags, pipeline.textureDescription);
        }
        lock.Release();
        ASSERT_EQ(target.pixels, expected.pixels) << "scene " << scene;
        ASSERT_EQ(target.depth, expected.depth) << "scene " << scene;
        // As in the untextured scenes, blank targets would agree too; more than 36 * 40 * 32 / 5 =
        // 9216 pixels have to change.
        for (u32 px : target.pixels)
            changed += px != kTrianglePipelineBackground;
    }
    EXPECT_GT(changed, std::size_t{36 * 40 * 32 / 5}) << changed;
}

}  // namespace
}  // namespace ZerovaGL
