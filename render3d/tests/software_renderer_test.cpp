/*
 * Draws small scenes with the software renderer and compares the pixels, depths and answers with
 * values worked out by hand. A drawing test attaches a SoftwareScene to a renderer, fills a
 * SceneMesh, submits it with a material and reads the result back through the scene. Vertices at
 * depth D have pixel coordinates as their x and y, so the expected coverage follows directly from
 * the positions. Other tests look at state instead of pixels: light conversion inside the
 * begin/end bracket, texture locks, capacities, class casts and the pairing of the two
 * transformation stacks. The worker count is set through a free function and outlives a renderer,
 * so the test that changes it puts it back to 0.
 */
#include "render3d/software/software_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render3d/software/render_workers.h"
#include "render3d/tests/support/refused_entries.h"
#include "render3d/tests/support/software_scene.h"

namespace ZerovaGL {
namespace {

using testing::kSceneBackground;
using testing::kSceneDistance;
using testing::RefusedEntries;
using testing::SceneMesh;
using testing::SetShading;
using testing::SoftwareScene;

// At this depth the perspective scale is 1; a vertex at another depth z needs x and y multiplied
// by z / D to land on the same pixel.
constexpr float D = kSceneDistance;

// The depth buffer is read as raw 32-bit words. Copying the bytes reinterprets them as a float
// without breaking the aliasing rules, where a numeric conversion would change the value.
float DepthOf(u32 bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Two triangles covering the square (x0, y0)..(x1, y1) at depth z.
void AddSquare(SceneMesh& mesh, float x0, float y0, float x1, float y1, float z, S3DColor c = {}) {
    // Taken before the four vertices are added, so that several squares can share one mesh: the
    // second square of a mesh starts at b = 4 and uses vertices 4 to 7.
    const u32 b = mesh.VertexCount();
    mesh.Add(x0, y0, z, c);
    mesh.Add(x1, y0, z, c);
    mesh.Add(x0, y1, z, c);
    mesh.Add(x1, y1, z, c);
    // Both triangles run in the same winding direction and share the diagonal from b + 1 to b + 2,
    // so a gap or a doubled edge in the fill rule would show along it.
    mesh.Triangle(b, b + 1, b + 2);
    mesh.Triangle(b + 1, b + 3, b + 2);
}

// Submits the whole mesh as one list and hands back the renderer's answer. Normals and texture
// coordinates are passed as null; colours go along only on request, so that otherwise the
// material's own colour decides the surface.
NBXError SoftwareRendererSubmit(S3DSoftwareRenderer& renderer, S3DMaterial& material,
                                const SceneMesh& mesh, bool withColours = false) {
    return renderer.AddIndexedTriangleList(
        &material, 0, mesh.TriangleCount(), mesh.VertexCount(), mesh.positions.data(), nullptr,
        nullptr, withColours ? mesh.colours.data() : nullptr, mesh.indices.data());
}

TEST(SoftwareRenderer, UnlitSquareFillsExactlyItsPixels) {
    S3DSoftwareRenderer renderer;
    SoftwareScene scene(renderer, 32, 24);
    S3DMaterial black;
    // Multiplier 0 and additive 0 make the surface black whatever else is applied, which leaves
    // coverage as the only thing the pixels can show.
    SetShading(black, 0, {0, 0});
    SceneMesh mesh;
    AddSquare(mesh, 10, 10, 20, 20, D);
    ASSERT_EQ(SoftwareRendererSubmit(renderer, black, mesh), 0) << "a drawn list answers 0";
    ASSERT_EQ(renderer.Finish(), 0);
    const std::vector<u32> pixels = scene.Pixels();
    const std::vector<u32> depths = scene.Depths();
    for (i32 y = 0; y < 24; ++y) {
        for (i32 x = 0; x < 32; ++x) {
            // The edges are half open: the square from 10 to 20 owns pixels 10 to 19 in each
            // direction, 100 pixels in all. Pixel 20 belongs to a neighbour that would start
            // there, so adjoining squares neither overlap nor leave a gap.
            const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
            const size_t i = static_cast<size_t>(y * 32 + x);
            ASSERT_EQ(pixels[i], inside ? 0xFF000000u : kSceneBackground) << x << "," << y;
            if (inside) {
                // Interpolation may round, so the depth is compared with a tolerance, while
                // coverage and colour above must match exactly.
                ASSERT_NEAR(DepthOf(depths[i]), D, 1e-3) << x << "," << y;
            }
        }
    }
}

TEST(SoftwareRenderer, BadIndicesSkipTheirTriangleOnly) {
    S3DSoftwareRenderer renderer;
    SoftwareScene scene(renderer, 32, 24);
    S3DMaterial black;
    SetShading(black, 0, {0, 0});
    SceneMesh mesh;
    AddSquare(mesh, 2, 2, 12, 12, D);
    mesh.Triangle(0, 1, 7);  // names a vertex past the count
    AddSquare(mesh, 16, 2, 26, 12, D);
    ASSERT_EQ(SoftwareRendererSubmit(renderer, black, mesh), 0);
    ASSERT_EQ(renderer.Finish(), 0);
    EXPECT_EQ(scene.At(5, 5), 0xFF000000u);
    EXPECT_EQ(scene.At(20, 5), 0xFF000000u) << "triangles after the bad one are drawn";
    // Row 15 lies below both squares, which end at y = 12.
    EXPECT_EQ(scene.At(5, 15), kSceneBackground);

    // Missing arrays are refused; without a target nothing is queued.
    EXPECT_EQ(renderer.AddIndexedTriangleList(&black, 0, 1, 3, nullptr, nullptr, nullptr, nullptr,
                                              mesh.indices.data()),
              1);
    // No SoftwareScene is attached to this renderer, so it has no target and the same mesh that
    // was accepted above is answered with 1.
    S3DSoftwareRenderer detached;
    EXPECT_EQ(SoftwareRendererSubmit(detached, black, mesh), 1);
}

TEST(SoftwareRenderer, StripTrianglesKeepTheirOrder) {
    // Triangle 2 of the strip overlaps triangles 0 and 1 at equal depth:
    // drawn later, it wins there.
    SceneMesh strip;
    strip.Add(4, 4, D, {0, 0x0000FF});
    strip.Add(24, 4, D, {0, 0x0000FF});
    strip.Add(4, 20, D, {0, 0x00FF00});
    strip.Add(24, 20, D, {0, 0x00FF00});
    strip.Add(2, 2, D, {0, 0xFF0000});
    SceneMesh list = strip;
    // The strip written out as a list. Triangle i takes vertices i, i + 1 and i + 2, and the odd
    // one has its last two swapped, (1, 3, 2) instead of (1, 2, 3), to keep the winding of its
    // neighbours.
    list.indices = {0, 1, 2, 1, 3, 2, 2, 3, 4};
    S3DMaterial plain;
    SetShading(plain, 0);
    std::vector<u32> images[2];
    // Each pass gets a renderer and a target of its own, so no depth or colour left by the strip
    // can influence the list.
    for (int i = 0; i < 2; ++i) {
        S3DSoftwareRenderer renderer;
        SoftwareScene scene(renderer, 32, 24);
        const NBXError result =
            i == 0 ? renderer.AddTriangleStrip(&plain, 0, 3, strip.positions.data(), nullptr,
                                               nullptr, strip.colours.data())
                   : SoftwareRendererSubmit(renderer, plain, list, true);
        ASSERT_EQ(result, 0);
        ASSERT_EQ(renderer.Finish(), 0);
        images[i] = scene.Pixels();
    }
    EXPECT_EQ(images[0], images[1]);
    // Two blank images would be equal as well. Pixel (10, 6) lies inside the first two triangles,
    // so this shows that something was drawn.
    EXPECT_NE(images[0][static_cast<size_t>(6 * 32 + 10)], kSceneBackground);
}

TEST(SoftwareRenderer, TransparencyScalesTheSurface) {
    S3DSoftwareRenderer renderer;
    SoftwareScene scene(renderer, 16, 16);
    S3DMaterial red;
    SetShading(red, 0, {0, 0xFF0000});
    SceneMesh mesh;
    AddSquare(mesh, 0, 0, 8, 8, D);
    const ZGLAffine identity = {1, 0, 0, 1, 0, 0};
    // The second argument is transparency, not opacity: 128 leaves an opacity of 256 - 128 = 128,
    // and a full channel becomes 255 * 128 >> 8 = 127, or 0x7F.
    ASSERT_EQ(renderer.SetTransformation(&identity, 128), 0);
    ASSERT_EQ(SoftwareRendererSubmit(renderer, red, mesh), 0);
    // Opacity 128 halves the premultiplied surface (0xFFFF0000 -> 0x7F7F0000)
    // and lets half the background through.
    const u32 bg = kSceneBackground;
    // One channel of the expected result: the premultiplied surface value s plus the background
    // weighted by 256 - 0x7F = 129. With d = 255 and s = 0x7F this gives 127 + (255 * 129 >> 8) =
    // 127 + 128 = 255. The sum is capped at 255 so that it cannot spill into the next channel.
    auto blend = [&](int shift, u32 s) {
        const u32 d = (bg >> shift) & 0xFF;
        return std::min<u32>(255, s + (d * (256 - 0x7F) >> 8));
    };
    // Alpha is blended through its complement. An opaque background stays at 255, and a background
    // alpha of 0 would give 255 - (255 * 129 >> 8) = 127, the surface's own alpha.
    const u32 alpha = 255 - ((255 - (bg >> 24)) * (256 - 0x7F) >> 8);
    const u32 want = alpha << 24 | blend(16, 0x7F) << 16 | blend(8, 0) << 8 | blend(0, 0);
    EXPECT_EQ(scene.At(3, 3), want);
    EXPECT_EQ(scene.At(12, 12), bg);

    // Opacity 1 draws nothing.
    ASSERT_EQ(renderer.SetTransformation(&identity, 255), 0);
    SceneMesh other;
    // This square lies beside the first one, over pixels that are still background, so any trace
    // of the nearly transparent surface would show at (12, 12).
    AddSquare(other, 8, 8, 16, 16, D);
    ASSERT_EQ(SoftwareRendererSubmit(renderer, red, other), 0);
    ASSERT_EQ(renderer.Finish(), 0);
    EXPECT_EQ(scene.At(12, 12), bg);
}

TEST(SoftwareRenderer, FogWithEqualEndsIsAStepAtTheStart) {
    S3DSoftwareRenderer renderer;
    SoftwareScene scene(renderer, 32, 16);
    // Start and end are both 150, so a ramp between them has no length to divide by. Depths on
    // either side must still give a clear answer, none or all.
    renderer.SetFog(0x00336699, 150, 150);
    renderer.EnableFog(true);
    S3DMaterial black;  // lit (fog goes with lighting), without any light
    SetShading(black, gouraud_shading, {0, 0});
    SceneMesh mesh;
    // The same on-screen square nearer and farther than the fog start
    // (positions scaled with the depth so both cover pixels 2..9).
    AddSquare(mesh, 2, 2, 10, 10, D);
    for (float z : {140.0f, 160.0f}) {
        // Scaling by z / D cancels the perspective division. The square at z = 140 appears at x 12
        // to 20 and the one at z = 160 at x 22 to 30, both in rows 2 to 9, which is why pixels
        // (15, 5) and (25, 5) are sampled below.
        const float k = z / D;
        SceneMesh far;
        AddSquare(far, (z == 140.0f ? 12 : 22) * k, 2 * k, (z == 140.0f ? 20 : 30) * k, 10 * k, z);
        ASSERT_EQ(SoftwareRendererSubmit(renderer, black, far), 0);
    }
    ASSERT_EQ(renderer.Finish(), 0);
    EXPECT_EQ(scene.At(15, 5), 0xFF000000u) << "nearer than the start: no fog";
    // Past the start: all fog (the rows' colour steps may lose one unit).
    const u32 fogged = scene.At(25, 5);
    EXPECT_EQ(fogged >> 24, 0xFFu);
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(static_cast<int>((fogged >> shift) & 0xFF),
                    static_cast<int>((0x336699u >> shift) & 0xFF), 1)
            << std::hex << fogged;
}

// An image that counts its locks and unlocks.
class CountingImage : public ZGLSmartImage {
public:
    int locks = 0;
    int unlocks = 0;
    // Counts before forwarding, so an attempt that fails in the base class is counted too.
    u8* LockBuffer(ZGLImageBufferInfo* out, u32 flags, const Rect* rect) override {
        ++locks;
        return ZGLSmartImage::LockBuffer(out, flags, rect);
    }
    [[nodiscard]] NBXError UnlockBuffer(u32 flags) override {
        ++unlocks;
        return ZGLSmartImage::UnlockBuffer(flags);
    }
};

TEST(SoftwareRenderer, TextureStaysLockedAcrossJobsUntilTwoDimensionalDrawing) {
    // Declared before the renderer and therefore destroyed after it. The renderer can hold a lock
    // on the image between jobs, so the image has to live longer.
    CountingImage texture;
    ASSERT_EQ(texture.CreateImage(2, 2, formatARGB, 32, 0, 1, 0), 0);
    const u32 texels[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
    ZGLImageBufferInfo info;
    u8* p = texture.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
    ASSERT_NE(p, nullptr);
    // Rows are copied one at a time because the distance between them is pitchLine, which need not
    // equal the 8 bytes of two texels. Row 1 starts at texels[2].
    for (int y = 0; y < 2; ++y)
        std::memcpy(p + y * info.pitchLine, &texels[2 * y], 8);
    ASSERT_EQ(texture.UnlockBuffer(ZGLImageObject::lockWrite), 0);
    // The upload above went through the counting overrides as well; from here on the counters show
    // only what the renderer does.
    texture.locks = texture.unlocks = 0;

    S3DSoftwareRenderer renderer;
    SoftwareScene scene(renderer, 32, 24);
    S3DMaterial material;
    SetShading(material, texture_mapping);
    material.SetTexture(&texture, 0, 0, 1.0f, 0.0f);
    SceneMesh mesh;
    // Texture coordinates run from 0 to 2 over 8 pixels, so each texel covers 4 of them. The
    // centre of pixel 1 gives 1.5 / 4 = 0.375, texel 0, and that of pixel 6 gives 6.5 / 4 = 1.625,
    // texel 1.
    mesh.Add(0, 0, D, {}, 0, 0);
    mesh.Add(8, 0, D, {}, 2, 0);
    mesh.Add(0, 8, D, {}, 0, 2);
    mesh.Add(8, 8, D, {}, 2, 2);
    mesh.Triangle(0, 1, 2);
    mesh.Triangle(1, 3, 2);
    for (int job = 0; job < 2; ++job) {
        ASSERT_EQ(
            renderer.AddIndexedTriangleList(&material, 0, 2, 4, mesh.positions.data(), nullptr,
                                            mesh.uvs.data(), nullptr, mesh.indices.data()),
            0);
        EXPECT_EQ(texture.locks, 1) << "locked once for consecutive jobs";
        EXPECT_EQ(texture.unlocks, 0);
    }
    // Texel units, nearest: pixel (1, 1) shows texel (0, 0), (6, 6) texel
    // (1, 1); the identity colour transformation leaves texels as they are
    // (but for the one unit the rows' colour steps may lose).
    const struct {
        i32 x, y;
        u32 texel;
    } samples[] = {{1, 1, texels[0]}, {6, 1, texels[1]}, {1, 6, texels[2]}, {6, 6, texels[3]}};
    for (const auto& sample : samples) {
        const u32 got = scene.At(sample.x, sample.y);
        EXPECT_EQ(got >> 24, 0xFFu);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF),
                        static_cast<int>((sample.texel >> shift) & 0xFF), 1)
                << sample.x << "," << sample.y << " " << std::hex << got;
    }
    // Besides releasing the texture, the fill turns the target opaque black, which is what the
    // check at (1, 1) relies on to show that the next job drew nothing.
    ASSERT_EQ(renderer.FillClearTarget(0xFF000000, 0), 0);
    EXPECT_EQ(texture.unlocks, 1) << "2-D drawing lets the texture go";
    // Without texture coordinates a textured job is dropped.
    ASSERT_EQ(renderer.AddIndexedTriangleList(&material, 0, 2, 4, mesh.positions.data(), nullptr,
                                              nullptr, nullptr, mesh.indices.data()),
              0);
    ASSERT_EQ(renderer.Finish(), 0);
    EXPECT_EQ(scene.At(1, 1), 0xFF000000u);
    // Compares totals instead of fixed counts, so it holds whether or not the dropped job touched
    // the texture, as long as no lock is left behind.
    EXPECT_EQ(texture.locks, texture.unlocks);
}

TEST(SoftwareRenderer, LightsGoToCameraSpaceInsideTheBracket) {
    S3DSoftwareRenderer renderer;
    S3DLightEntry lights[4];
    lights[0].kind = 2;  // directional
    lights[0].colour = 0xFFFFFF;
    lights[0].brightness = 1;
    lights[0].direction[0] = 1;
    lights[1].kind = 4;  // point
    lights[1].colour = 0xFFFFFF;
    lights[1].brightness = 1;
    lights[1].position[0] = 10;
    // Two ambient lights reach the shader as their saturated sum.
    lights[2].kind = lights[3].kind = 1;
    // The channels add up separately: red 0x20 + 0x20 = 0x40, green 0x10 + 0x10 = 0x20, and blue
    // 0xC0 + 0x60 = 0x120, which saturates at 0xFF instead of carrying into green.
    lights[2].colour = 0x2010C0;
    lights[3].colour = 0x201060;
    // The camera turns x into -z and sits at (0, 0, 5).
    const S3DMatrix turn = {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
    const S3DVector at = {0, 0, 5};
    renderer.SetCamera(&turn, &at);
    renderer.SetLightEntries(lights, 4);
    // A reference, not a snapshot: the checks below see each rebuild of the shader's light lists
    // through it.
    const S3DRenderingShader& shader = renderer.GetShader();
    EXPECT_TRUE(shader.directionalLights.empty()) << "outside the bracket: not yet";
    EXPECT_EQ(shader.ambientBlue, 0u);
    ASSERT_EQ(renderer.Begin3DRenderer(0), 0);
    EXPECT_EQ(shader.ambientRed, 0x40u);
    EXPECT_EQ(shader.ambientGreen, 0x20u);
    EXPECT_EQ(shader.ambientBlue, 0xFFu);
    ASSERT_EQ(shader.directionalLights.size(), 1u);
    ASSERT_EQ(shader.pointLights.size(), 1u);
    // The direction is only turned, (1, 0, 0) to (0, 0, -1). The point light is turned from (10,
    // 0, 0) to (0, 0, -10) and then has the camera position taken off, -10 - 5 = -15.
    EXPECT_NEAR(shader.directionalLights[0].direction[2], -1, 1e-6);
    EXPECT_NEAR(shader.pointLights[0].position[2], -15, 1e-5);  // turned, then moved
    // Inside the bracket a camera change rebuilds at once.
    const S3DMatrix identity = S3DMatrix::Identity();
    // Without the turn the direction keeps its x of 1, and the point light's z becomes 0 - 5 = -5.
    renderer.SetCamera(&identity, &at);
    EXPECT_NEAR(shader.directionalLights[0].direction[0], 1, 1e-6);
    EXPECT_NEAR(shader.pointLights[0].position[2], -5, 1e-5);
    ASSERT_EQ(renderer.End3DRenderer(0), 0);
    renderer.SetCamera(&turn, &at);
    // The camera has turned again, yet the direction still has the value from the identity camera;
    // a rebuild would have moved it into z.
    EXPECT_NEAR(shader.directionalLights[0].direction[0], 1, 1e-6) << "after the bracket: kept";
}

TEST(SoftwareRenderer, CapacityBufferSizeAndJobContexts) {
    S3DSoftwareRenderer renderer;
    S3DRenderingCapacity capacity;
    // A value the renderer does not use is set beforehand, to show that the query clears it
    // instead of leaving the caller's data.
    capacity.values[10] = 5;
    renderer.GetRenderingCapacity(&capacity);
    EXPECT_EQ(capacity.features, 0u);
    EXPECT_EQ(capacity.features2, 259u);
    const u32 values[7] = {1, 65536, 256, 256, 256, 15, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(capacity.values[i], values[i]) << i;
    EXPECT_EQ(capacity.values[10], 0u);

    // Requests of 1, 4 and even -3 units end at the lower bound of 256, and the largest i32 is
    // held at 1 << 24 = 16777216. Between the bounds the page grows with the request: 5 units give
    // 288, 10 give 560.
    struct Case {
        i32 units;
        u32 page;
    } sizes[] = {{1, 256}, {4, 256}, {5, 288}, {10, 560}, {-3, 256}, {0x7FFFFFFF, 1u << 24}};
    for (const Case& c : sizes) {
        ASSERT_EQ(renderer.SetRenderingBufferSize(c.units), 0);
        EXPECT_EQ(renderer.GetJobArenaPageSize(), c.page) << c.units;
    }

    // One job context per worker; there is always the submitting thread's.
    for (u32 count : {3u, 1u, 8u, 20u}) {
        // Has to come before the renderer and its scene are made, since the number of contexts is
        // read from them afterwards. Counts above kMaxRenderWorkers are expected to be cut to it.
        S3DSetRenderWorkerCount(count);
        S3DSoftwareRenderer r;
        SoftwareScene scene(r, 8, 8);
        EXPECT_EQ(r.GetJobContextCount(), std::min(count, kMaxRenderWorkers));
    }
    // Setting 0 does not mean no workers: the count read back still lies between 1 and the
    // maximum. It also keeps the 20 from reaching later tests.
    S3DSetRenderWorkerCount(0);
    EXPECT_GE(S3DGetRenderWorkerCount(), 1u);
    EXPECT_LE(S3DGetRenderWorkerCount(), kMaxRenderWorkers);
}

TEST(SoftwareRenderer, IsAlsoAPaintBuffer) {
    S3DSoftwareRenderer renderer;
    EXPECT_TRUE(renderer.IsKindOf(&S3DRenderParameterContext::classInfo));
    EXPECT_TRUE(renderer.IsKindOf(&ZGLPaintBuffer::classInfo));
    EXPECT_TRUE(renderer.IsKindOf(&S3DRenderBufferInterface::classInfo));
    EXPECT_NE(renderer.DynamicCast(&ZGLPaintBuffer::classInfo), nullptr);
    // DynamicCast returns an untyped pointer, so callers depend on which base subobject it
    // addresses. With several bases these addresses can differ; the casts spell out the one
    // expected, reached by way of S3DRenderParameterContext.
    EXPECT_EQ(renderer.DynamicCast(&S3DSoftwareRenderer::classInfo),
              static_cast<void*>(static_cast<ZGLPaintContextInterface*>(
                  static_cast<S3DRenderParameterContext*>(&renderer))));
    EXPECT_EQ(renderer.SetTaggedData(u"x", 0, nullptr, 0), 1);

    // 2-D fills reach the target through the paint buffer.
    SoftwareScene scene(renderer, 8, 8);
    ASSERT_EQ(renderer.FillRectangle(2, 2, 3, 3, 0xFF00FF00, 0, 0), 0);
    ASSERT_EQ(renderer.Flush(), 0);
    EXPECT_EQ(scene.At(3, 3), 0xFF00FF00u);
    EXPECT_EQ(scene.At(6, 6), kSceneBackground);
}

// The renderer keeps two transformation stacks, the paint buffer's and the
// parameter context's. When either cannot take a new entry the operation
// answers 1 and neither stack changes, so pushes and pops stay paired.
TEST(SoftwareRenderer, BothStacksStayInStepWhenAnEntryIsRefused) {
    // The fifth number is the x offset, read back below as a13.
    const ZGLAffine five = {1, 0, 0, 1, 5, 0}, ten = {1, 0, 0, 1, 10, 0};
    for (auto stacks : {RefusedEntries::kParameter, RefusedEntries::kPaint}) {
        S3DSoftwareRenderer renderer;
        {
            // Entries are refused only while this object lives; the inner block ends the refusal
            // before the stacks are inspected.
            RefusedEntries refused(stacks);
            EXPECT_EQ(renderer.SetTransformation(&five, 0), 1) << stacks;
            EXPECT_EQ(renderer.AddTransformation(&five, 0), 1) << stacks;
            EXPECT_EQ(renderer.PushTransformation(), 1) << stacks;
        }
        ZGLAffine out;
        EXPECT_EQ(renderer.CurrentAffine(&out), 1) << stacks;  // the paint stack
        EXPECT_EQ(renderer.PopTransformation(), 1) << stacks;  // the parameter stack

        // From empty stacks this makes the first entry on both, which the refused push below must
        // leave as the only one.
        ASSERT_EQ(renderer.SetTransformation(&five, 0), 0);
        {
            RefusedEntries refused(stacks);
            EXPECT_EQ(renderer.PushTransformation(), 1) << stacks;
        }
        ASSERT_EQ(renderer.AddTransformation(&ten, 64), 0);
        ASSERT_EQ(renderer.CurrentAffine(&out), 0);
        // The addition combines with the existing entry, 5 + 10 = 15. That one entry is also why a
        // single pop succeeds below and the next answers 1; a push that had reached just one stack
        // would leave an entry over.
        EXPECT_EQ(out.a13, 15.0f) << stacks;
        EXPECT_EQ(renderer.CurrentTransparency(), 64) << stacks;
        EXPECT_EQ(renderer.PopTransformation(), 0) << stacks;
        EXPECT_EQ(renderer.CurrentAffine(&out), 1) << stacks;
        EXPECT_EQ(renderer.PopTransformation(), 1) << stacks;
    }
}

}  // namespace
}  // namespace ZerovaGL
