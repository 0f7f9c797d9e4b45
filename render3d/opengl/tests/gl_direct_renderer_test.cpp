/*
 * Drives the direct renderer into a small ARGB image and compares the pixels read back with values
 * worked out by hand. A test attaches the image as target, sets projection, lights, fog or
 * shading, clears it, brackets mesh drawing with Begin3DRenderer and End3DRenderer, and calls
 * Finish before it looks at the image. Paint calls such as FillPolygon and DrawImage also run
 * outside that bracket. A few tests read blend state, program uniforms or the capacity record
 * instead of pixels. The renderer lives and dies inside RunOn, and the images outlive it.
 */
#include "render3d/opengl/gl_direct_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/object/smart_image.h"
#include "render3d/material.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/gl_platform_context.h"
#include "render3d/opengl/tests/support/gl_test_context.h"
#include "render3d/renderer_switches.h"

namespace ZerovaGL {
namespace {

using gl_test::RunOn;
// The side of the images, in pixels; a full image is 64 pixels of 4 bytes. Many coordinates and
// counts in the tests are written for 8 and would need new numbers if this changed.
constexpr i32 kGlDirectRendererSide = 8;

// An 8 x 8 ARGB image (pixels as words, row by row).
struct GlDirectRendererImage {
    ZGLSmartImage image;
    // Uses EXPECT because a fatal ASSERT returns from its function and cannot be used in a
    // constructor.
    GlDirectRendererImage() {
        EXPECT_EQ(image.CreateImage(kGlDirectRendererSide, kGlDirectRendererSide, formatARGB, 32, 0,
                                    1, 0),
                  0);
    }
    // Copies the image out row by row, since the distance between rows, pitchLine, need not be 8 x
    // 4 = 32 bytes. If the lock fails the result is all zeros and nothing is unlocked. Call it
    // only after Finish, so that the drawing has reached the image.
    std::vector<u32> Pixels() {
        ZGLImageBufferInfo info;
        const u8* p = image.LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
        std::vector<u32> out(kGlDirectRendererSide * kGlDirectRendererSide);
        if (p) {
            for (i32 y = 0; y < kGlDirectRendererSide; ++y)
                std::memcpy(&out[static_cast<size_t>(y * kGlDirectRendererSide)],
                            p + y * info.pitchLine, kGlDirectRendererSide * 4);
            (void)image.UnlockBuffer(0);
        }
        return out;
    }
    // Counts exact matches of the whole word, alpha included. Each call locks and copies the image
    // again.
    int Count(u32 value) {
        int n = 0;
        for (u32 p : Pixels())
            n += p == value;
        return n;
    }
};

// The lit programs on for one test.
class GlDirectRendererSwitches {
public:
    // Keeps the Phong and Gouraud programs. It has to exist before MakeContext, and the destructor
    // restores the full record for the tests that run without lit programs.
    GlDirectRendererSwitches() : saved(S3DRenderer::GetRendererSwitches()) {
        S3DRenderer::GetRendererSwitches().stdPhongShader = 0;
        S3DRenderer::GetRendererSwitches().stdGouraudShader = 0;
    }
    ~GlDirectRendererSwitches() { S3DRenderer::GetRendererSwitches() = saved; }

private:
    S3DRenderer::RendererSwitches saved;
};

// A renderer made, used and deleted on the context's thread.
template <class Body>
void WithRenderer(ZGLOpenGLContext* context, Body body) {
    // The renderer is made and destroyed inside this call, so both happen on the thread that RunOn
    // uses for the context. An ASSERT that fails in the body returns from the body only, so the
    // detach below still runs before the renderer goes.
    RunOn(context, [&] {
        auto renderer = std::make_unique<S3DOpenGLDirectlyRenderer>();
        body(*renderer);
        EXPECT_EQ(renderer->DetachTargetImage(), 0);
    });
}

TEST(GLDirectRenderer, ClearsTheWholeTargetAndASubViewportExactly) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    GlDirectRendererImage target;
    WithRenderer(context.get(), [&](S3DOpenGLDirectlyRenderer& r) {
        ASSERT_EQ(r.AttachTargetImage(&target.image, nullptr, nullptr), 0);
        // The half-transparent colour has to be stored as given: blending, or scaling by the alpha
        // of 0x80, would change the word.
        ASSERT_EQ(r.FillClearTarget(0x80402010, 0), 0);
        ASSERT_EQ(r.Finish(), 0);
        EXPECT_EQ(target.Count(0x80402010), kGlDirectRendererSide * kGlDirectRendererSide);
        // The middle 4 x 4 only (its place is the same counted from either
        // edge).
        const Rect middle = {2, 2, 4, 4};
        // Attaching the same image again with a rectangle limits what follows to it: x and y 2,
        // width and height 4, so pixels 2 to 5 each way.
        ASSERT_EQ(r.AttachTargetImage(&target.image, nullptr, &middle), 0);
        ASSERT_EQ(r.FillClearTarget(0xFF00FF00, 1), 0);
        ASSERT_EQ(r.Finish(), 0);
        const std::vector<u32> pixels = target.Pixels();
        // Pixels outside the rectangle must still hold the first clear; this catches a clear that
        // ignores the viewport.
        for (i32 y = 0; y < kGlDirectRendererSide; ++y)
            for (i32 x = 0; x < kGlDirectRendererSide; ++x)
                EXPECT_EQ(pixels[static_cast<size_t>(y * kGlDirectRendererSide + x)],
                          x >= 2 && x < 6 && y >= 2 && y < 6 ? 0xFF00FF00u : 0x80402010u)
                    << x << "," << y;
    });
}

TEST(GLDirectRenderer, ADepthTestedPolygonBeforeTheScreenIsDrawnInPaintModeOnly) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    GlDirectRendererImage target;
    WithRenderer(context.get(), [&](S3DOpenGLDirectlyRenderer& r) {
        ASSERT_EQ(r.AttachTargetImage(&target.image, nullptr, nullptr), 0);
        const float square[8] = {0, 0, 8, 0, 8, 8, 0, 8};
        // The same polygon at depth 0.5 with flag 0x2 is drawn twice after a fresh clear: outside
        // 3-D mode it fills all 64 pixels, inside it none.
        for (bool threeD : {false, true}) {
            ASSERT_EQ(r.FillClearTarget(0, 0), 0);
            if (threeD) {
                ASSERT_EQ(r.Begin3DRenderer(0), 0);
            }
            ASSERT_EQ(r.FillPolygon(square, 4, 0xFFFF0000, 0.5, 0x2), 0);
            if (threeD) {
                ASSERT_EQ(r.End3DRenderer(0), 0);
            }
            ASSERT_EQ(r.Finish(), 0);
            EXPECT_EQ(target.Count(0xFFFF0000),
                      threeD ? 0 : kGlDirectRendererSide * kGlDirectRendererSide)
                << threeD;
        }
        // Two points enclose no area, so the call is refused with 3.
        EXPECT_EQ(r.FillPolygon(square, 2, 0xFFFF0000, 0, 0), 3);
    });
}

TEST(GLDirectRenderer, BlendModesSetTheirFactorsAndANormalDrawSetsItsOwnAgain) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    GlDirectRendererImage target;
    WithRenderer(context.get(), [&](S3DOpenGLDirectlyRenderer& r) {
        ASSERT_EQ(r.AttachTargetImage(&target.image, nullptr, nullptr), 0);
        const float square[8] = {0, 0, 8, 0, 8, 8, 0, 8};
        const struct {
            // With S and D for source and target, the rows mean D x S (multiply), S + D (add), S +
            // D x (1 - alpha) for colours already scaled by alpha, S alone (copy), and S x alpha +
            // D x (1 - alpha) for unscaled colours. The row with no flags follows two special
            // modes, so it passes only if a normal draw sets its own factors.
            u32 flags;
            GLint source, destination;
        } cases[] = {
            {0x82000000u, GL_ZERO, GL_SRC_COLOR},
            {0x80000000u, GL_ONE, GL_ONE},
            {0, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
            {0x88000000u, GL_ONE, GL_ZERO},
            {0x00880000u, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        };
        for (const auto& c : cases) {
            ASSERT_EQ(r.FillPolygon(square, 4, 0xFF808080, 0, static_cast<i32>(c.flags)), 0);
            GLint source = -1, destination = -1;
            // The factors are read after the draw, so the renderer must leave them set when it
            // returns; -1 is no valid factor and would show a query that wrote nothing.
            glGetIntegerv(GL_BLEND_SRC, &source);
            glGetIntegerv(GL_BLEND_DST, &destination);
            EXPECT_EQ(source, c.source) << std::hex << c.flags;
            EXPECT_EQ(destination, c.destination) << std::hex << c.flags;
        }
    });
}

TEST(GLDirectRenderer, FogAndLightsReachTheProgramAtTheStartOf3DMode) {
    GlDirectRendererSwitches on;
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    GlDirectRendererImage target;
    WithRenderer(context.get(), [&](S3DOpenGLDirectlyRenderer& r) {
        ASSERT_EQ(r.AttachTargetImage(&target.image, nullptr, nullptr), 0);
        // This shading value selects the Phong program, as the check on the current program below
        // confirms.
        r.SetShadingFlag(0x404);
        r.SetFog(0x336699, 100, 300);
        r.EnableFog(true);
        ZGLOpenGLDefaultShader* p = r.GetCurrentProgram();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p, context->defaultPrograms[ZGLOpenGLDefaultShader::kPhong]);
        // Reads a single float from the driver; it is used for scalar uniforms only, as there is
        // room for one value.
        const auto uniform = [&](ZGLOpenGLDefaultShader::Uniform u) {
            float value = -1;
            zglEntryPoints.glGetUniformfv(p->program, p->uniforms[u], &value);
            return value;
        };
        // Outside 3-D mode nothing is loaded yet.
        EXPECT_EQ(uniform(ZGLOpenGLDefaultShader::uFogNear), 0.0f);
        ASSERT_EQ(r.Begin3DRenderer(0), 0);
        EXPECT_EQ(uniform(ZGLOpenGLDefaultShader::uFogNear), 100.0f);
        // The program takes the near distance and the length of the fog range, not its far end:
        // 300 - 100 = 200.
        EXPECT_EQ(uniform(ZGLOpenGLDefaultShader::uFogDistance), 200.0f);
        // In 3-D mode a change goes to the program at once, with no new Begin3DRenderer: 60 - 50 =
        // 10.
        r.SetFog(0x336699, 50, 60);
        EXPECT_EQ(uniform(ZGLOpenGLDefaultShader::uFogDistance), 10.0f);
        ASSERT_EQ(r.End3DRenderer(0), 0);
    });
}

TEST(GLDirectRenderer, AMeshLandsWhereTheProjectionPutsIt) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    GlDirectRendererImage target;
    S3DMaterial material;
    WithRenderer(context.get(), [&](S3DOpenGLDirectlyRenderer& r) {
        ASSERT_EQ(r.AttachTargetImage(&target.image, nullptr, nullptr), 0);
        // The view's centre sits at pixel 0, 0 and the screen is 100 away, so a point at depth 100
        // lands on the pixel given by its own x and y.
        const S3DProjectionScreen screen = {0, 0, 100};
        ASSERT_EQ(r.SetProjectionScreen(&screen, 1.0), 0);
        ASSERT_EQ(r.FillClearTarget(0xFF000000, 0), 0);
        ASSERT_EQ(r.Begin3DRenderer(0), 0);
        // Pixels 0..4 across and 0..2 down at the screen distance: the
        // camera moves the quad 2 pixels right.
        const S3DMatrix identity = S3DMatrix::Identity();
        // The camera position is subtracted: with the eye at x = -2, the quad's x of 0 to 4
        // becomes 2 to 6.
        const S3DVector eye = {-2, 0, 0};
        r.SetCamera(&identity, &eye);
        const float positions[16] = {0, 0, 100, 1, 4, 0, 100, 1, 0, 2, 100, 1, 4, 2, 100, 1};
        // Vertex colour pairs that show white: nothing of the background
        // kept, white added.
        const S3DColor white[4] = {{0xFF000000, 0xFFFFFF},
                                   {0xFF000000, 0xFFFFFF},
                                   {0xFF000000, 0xFFFFFF},
                                   {0xFF000000, 0xFFFFFF}};
        // Two triangles that share the edge from vertex 1 to vertex 2.
        const u32 indices[6] = {0, 1, 2, 2, 1, 3};
        EXPECT_EQ(r.AddIndexedTriangleList(&material, 0, 2, 4, positions, nullptr, nullptr, white,
                                           indices),
                  0);
        // A mesh without a material is refused with 3 and must add nothing to the picture checked
        // below.
        EXPECT_EQ(
            r.AddIndexedTriangleList(nullptr, 0, 2, 4, positions, nullptr, nullptr, white, indices),
            3);
        ASSERT_EQ(r.End3DRenderer(0), 0);
        ASSERT_EQ(r.Finish(), 0);
        const std::vector<u32> pixels = target.Pixels();
        for (i32 y = 0; y < kGlDirectRendererSide; ++y)
            for (i32 x = 0; x < kGlDirectRendererSide; ++x)
                EXPECT_EQ(pixels[static_cast<size_t>(y * kGlDirectRendererSide + x)] != 0xFF000000u,
                          x >= 2 && x < 6 && y < 2)
                    << x << "," << y;
    });
}

TEST(GLDirectRenderer, AMeshHalfwayIntoTheFogTakesHalfTheFogColour) {
    GlDirectRendererSwitches on;
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    GlDirectRendererImage target;
    // Fog comes with the lighting: a shaded white surface in full ambient
    // light.
    S3DMaterial material;
    // Ambient is in 256ths, so 256 is full strength, and the white sits in the add part of the
    // colour.
    S3DSurfaceAttribute surface;
    surface.flagsShading = 2;
    surface.colorBase = {0, 0xFFFFFF};
    surface.ambient = 256;
    material.SetSurfaceAttribute(surface);
    WithRenderer(context.get(), [&](S3DOpenGLDirectlyRenderer& r) {
        ASSERT_EQ(r.AttachTargetImage(&target.image, nullptr, nullptr), 0);
        const S3DProjectionScreen screen = {4, 4, 100};
        ASSERT_EQ(r.SetProjectionScreen(&screen, 1.0), 0);
        r.SetShadingFlag(0x402);
        // The fog runs from 50 to 150 and the quad is at 100, so its share is (100 - 50) / (150 -
        // 50) = one half.
        r.SetFog(0x0000FF, 50, 150);
        r.EnableFog(true);
        ASSERT_EQ(r.FillClearTarget(0xFF000000, 0), 0);
        ASSERT_EQ(r.Begin3DRenderer(0), 0);
        // The whole view at depth 100, white.
        const float positions[16] = {-8, -8, 100, 1, 8, -8, 100, 1, -8, 8, 100, 1, 8, 8, 100, 1};
        const S3DColor white[4] = {
            {0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}};
        const u32 indices[6] = {0, 1, 2, 2, 1, 3};
        ASSERT_EQ(r.AddIndexedTriangleList(&material, 0, 2, 4, positions, nullptr, nullptr, white,
                                           indices),
                  0);
        ASSERT_EQ(r.End3DRenderer(0), 0);
        ASSERT_EQ(r.Finish(), 0);
        // Half white and half blue gives red and green 255 / 2, about 128, while blue stays at
        // 255.
        for (u32 p : target.Pixels()) {
            ASSERT_NEAR(static_cast<int>(p & 0xFF), 255, 2);  // blue: white and the fog's
            ASSERT_NEAR(static_cast<int>((p >> 8) & 0xFF), 128, 2);
            ASSERT_NEAR(static_cast<int>((p >> 16) & 0xFF), 128, 2);
        }
    });
}

TEST(GLDirectRenderer, ADirectionalLightLightsTheSurfaceItFaces) {
    GlDirectRendererSwitches on;
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    GlDirectRendererImage target;
    S3DMaterial material;
    S3DSurfaceAttribute surface;
    // The surface has no ambient strength set here, so what the light brings has to come through
    // the diffusion of 256, which is full strength.
    surface.flagsShading = 2;
    surface.colorBase = {0, 0xC0C0C0};
    surface.diffusion = 256;
    material.SetSurfaceAttribute(surface);
    WithRenderer(context.get(), [&](S3DOpenGLDirectlyRenderer& r) {
        ASSERT_EQ(r.AttachTargetImage(&target.image, nullptr, nullptr), 0);
        const S3DProjectionScreen screen = {4, 4, 100};
        ASSERT_EQ(r.SetProjectionScreen(&screen, 1.0), 0);
        r.SetShadingFlag(0x402);
        // Shining along +z, onto a quad that faces the eye.
        S3DLightEntry light;
        light.kind = kLightDirectional;
        light.colour = 0xFFFFFF;
        light.brightness = 1.0f;
        light.direction[2] = 1.0f;
        // Only positions and indices are passed and the other arrays are null, so the lighting has
        // to work with the normals the renderer fills in.
        const float positions[16] = {-8, -8, 100, 1, 8, -8, 100, 1, -8, 8, 100, 1, 8, 8, 100, 1};
        const u32 indices[6] = {0, 1, 2, 2, 1, 3};
        // The first round passes a count of 0 with the same array, so the light must be ignored.
        // The second turns it on and shows that new entries take effect in the next frame.
        for (u32 lights : {0u, 1u}) {
            r.SetLightEntries(&light, lights);
            ASSERT_EQ(r.FillClearTarget(0xFF000000, 0), 0);
            ASSERT_EQ(r.Begin3DRenderer(0), 0);
            ASSERT_EQ(r.AddIndexedTriangleList(&material, 0, 2, 4, positions, nullptr, nullptr,
                                               nullptr, indices),
                      0);
            ASSERT_EQ(r.End3DRenderer(0), 0);
            ASSERT_EQ(r.Finish(), 0);
            // Dark without the light, the surface's grey in it.
            for (u32 p : target.Pixels())
                ASSERT_NEAR(static_cast<int>(p & 0xFF), lights ? 0xC0 : 0, 2) << lights;
        }
    });
}

TEST(GLDirectRenderer, AGridOfTwoCellsCoversItsRectangle) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    // Both images are made before the renderer and outlive it.
    GlDirectRendererImage target, source;
    {
        ZGLImageBufferInfo info;
        // The write lock has to be released before the image is drawn, which is why the filling
        // stands in its own block.
        u8* p = source.image.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
        ASSERT_NE(p, nullptr);
        for (i32 y = 0; y < kGlDirectRendererSide; ++y)
            for (i32 x = 0; x < kGlDirectRendererSide; ++x) {
                const u32 blue = 0xFF0000FF;
                std::memcpy(p + y * info.pitchLine + 4 * x, &blue, 4);
            }
        ASSERT_EQ(source.image.UnlockBuffer(ZGLImageObject::lockWrite), 0);
    }
    WithRenderer(context.get(), [&](S3DOpenGLDirectlyRenderer& r) {
        ASSERT_EQ(r.AttachTargetImage(&target.image, nullptr, nullptr), 0);
        ASSERT_EQ(r.FillClearTarget(0xFF000000, 0), 0);
        // Two cells side by side over the left half.
        const float grid[12] = {0, 0, 2, 0, 4, 0, 0, 8, 2, 8, 4, 8};
        ZGLPaintParameter param;
        EXPECT_EQ(r.DrawMesh(grid, nullptr, 2, 1, &param, &source.image, nullptr), 0);
        // No columns, or no points, gives 3. Both calls come before Finish, so anything they drew
        // would spoil the pixels checked below.
        EXPECT_EQ(r.DrawMesh(grid, nullptr, 0, 1, &param, &source.image, nullptr), 3);
        EXPECT_EQ(r.DrawMesh(nullptr, nullptr, 2, 1, &param, &source.image, nullptr), 3);
        ASSERT_EQ(r.Finish(), 0);
        const std::vector<u32> pixels = target.Pixels();
        for (i32 y = 0; y < kGlDirectRendererSide; ++y)
            for (i32 x = 0; x < kGlDirectRendererSide; ++x)
                EXPECT_EQ(pixels[static_cast<size_t>(y * kGlDirectRendererSide + x)],
                          x < 4 ? 0xFF0000FFu : 0xFF000000u)
                    << x << "," << y;
    });
}

TEST(GLDirectRenderer, PaintAfterAMeshShowsItsOwnColoursAndTexelsInPlace) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    GlDirectRendererImage target, source;
    // Every column of the source its own red.
    {
        ZGLImageBufferInfo info;
        u8* p = source.image.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
        ASSERT_NE(p, nullptr);
        for (i32 y = 0; y < kGlDirectRendererSide; ++y)
            for (i32 x = 0; x < kGlDirectRendererSide; ++x) {
                // Reds run from 0x10 in column 0 to 0xF0 in column 7 in steps of 0x20, so an image
                // drawn one column off, or filtered between columns, gives a wrong value
                // everywhere.
                const u32 red = 0xFF000000u | static_cast<u32>(0x20 * x + 0x10) << 16;
                std::memcpy(p + y * info.pitchLine + 4 * x, &red, 4);
            }
        ASSERT_EQ(source.image.UnlockBuffer(ZGLImageObject::lockWrite), 0);
    }
    // A tinting material: half of what lies below, and green added.
    S3DMaterial tint;
    S3DSurfaceAttribute surface;
    surface.colorBase = {0x808080, 0x004000};
    tint.SetSurfaceAttribute(surface);
    WithRenderer(context.get(), [&](S3DOpenGLDirectlyRenderer& r) {
        ASSERT_EQ(r.AttachTargetImage(&target.image, nullptr, nullptr), 0);
        const S3DProjectionScreen screen = {0, 0, 100};
        ASSERT_EQ(r.SetProjectionScreen(&screen, 1.0), 0);
        ASSERT_EQ(r.FillClearTarget(0xFF000000, 0), 0);
        ASSERT_EQ(r.Begin3DRenderer(0), 0);
        // A small quad in the bottom right corner. The image drawn next covers it, so its only
        // lasting effect could be state left in the program, such as the tint.
        const float positions[16] = {6, 6, 100, 1, 8, 6, 100, 1, 6, 8, 100, 1, 8, 8, 100, 1};
        const u32 indices[6] = {0, 1, 2, 2, 1, 3};
        ASSERT_EQ(
            r.AddIndexedTriangleList(&tint, 0, 2, 4, positions, nullptr, nullptr, nullptr, indices),
            0);
        ASSERT_EQ(r.End3DRenderer(0), 0);
        ZGLPaintParameter param;
        // With default parameters the image lands at the origin in its own size and covers the
        // target. A material colour still in force would halve the reds and add green.
        ASSERT_EQ(r.DrawImage(&param, &source.image, nullptr), 0);
        // Drawn after an image, this must show its plain colour and not a texel of the image.
        ASSERT_EQ(r.FillRectangle(0, 0, 2, 2, 0xFF00FF00, 0, 0), 0);
        ASSERT_EQ(r.Finish(), 0);
        const std::vector<u32> pixels = target.Pixels();
        for (i32 y = 0; y < kGlDirectRendererSide; ++y)
            for (i32 x = 0; x < kGlDirectRendererSide; ++x) {
                // The green square is on top in the first 2 x 2 pixels; elsewhere the target must
                // equal the source, pixel for pixel.
                const u32 want = x < 2 && y < 2
                                     ? 0xFF00FF00u
                                     : 0xFF000000u | static_cast<u32>(0x20 * x + 0x10) << 16;
                EXPECT_EQ(pixels[static_cast<size_t>(y * kGlDirectRendererSide + x)], want)
                    << x << "," << y;
            }
    });
}

// Fills an image with one colour per column.
void FillColumns(ZGLSmartImage& image, u32 (*colour)(i32 x)) {
    // An ASSERT that fails here ends only this helper; the test that called it goes on.
    ZGLImageBufferInfo info;
    u8* p = image.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
    ASSERT_NE(p, nullptr);
    for (i32 y = 0; y < kGlDirectRendererSide; ++y)
        for (i32 x = 0; x < kGlDirectRendererSide; ++x) {
            const u32 c = colour(x);
            std::memcpy(p + y * info.pitchLine + 4 * x, &c, 4);
        }
    ASSERT_EQ(image.UnlockBuffer(ZGLImageObject::lockWrite), 0);
}

TEST(GLDirectRenderer, AShadowMapHidesItsLightWhereItsDepthIsNearer) {
    GlDirectRendererSwitches on;
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    if (!zglEntryPoints.hasShadowTextures)
        GTEST_SKIP() << "no shadow textures";
    GlDirectRendererImage target, shadow;
    // Stored depths (red): 0 in the left half, in front of everything;
    // 1 in the right half, behind everything.
    FillColumns(shadow.image, [](i32 x) { return x < 4 ? 0xFF000000u : 0xFFFF0000u; });
    S3DMaterial grey;
    S3DSurfaceAttribute surface;
    surface.flagsShading = 2;
    surface.colorBase = {0, 0xC0C0C0};
    surface.diffusion = 256;
    grey.SetSurfaceAttribute(surface);
    // A white light along +z onto the surface, and a dim ambient one.
    S3DLightEntry lights[2];
    // Entry 0 is the light the map belongs to; SetShadowMap below names it by this index.
    lights[0].kind = kLightDirectional;
    lights[0].colour = 0xFFFFFF;
    lights[0].brightness = 1.0f;
    lights[0].direction[2] = 1.0f;
    lights[1].kind = kLightAmbient;
    lights[1].colour = 0x404040;
    // The light looks from the camera's place along +z at a screen of one
    // unit per shadow-map pixel, 100 away, centred on the view.
    S3DShadowView view{};
    // The origin is the map's first corner: from x = -2 and y = -4, eight steps of one unit reach
    // 6 and 4. That is the same area the camera sees, so map column 4 falls on view column 4.
    const float eye[4] = {2, 0, 0, 0}, axis[4] = {0, 0, 1, 0}, origin[4] = {-2, -4, 100, 0};
    std::copy_n(eye, 4, view.eye);
    std::copy_n(axis, 4, view.axis);
    std::copy_n(origin, 4, view.origin);
    view.stepX[0] = view.stepY[1] = 1.0f;
    view.nearDistance = 1.0f;
    view.farDistance = 1000.0f;
    WithRenderer(context.get(), [&](S3DOpenGLDirectlyRenderer& r) {
        ASSERT_EQ(r.AttachTargetImage(&target.image, nullptr, nullptr), 0);
        const S3DProjectionScreen screen = {4, 4, 100};
        ASSERT_EQ(r.SetProjectionScreen(&screen, 1.0), 0);
        // The camera stands 2 to the right: the world's x from -2 to 6
        // fills the view.
        const S3DMatrix identity = S3DMatrix::Identity();
        const S3DVector at = {2, 0, 0};
        // Light and camera share one position, so the shadow's edge lands in the middle of the
        // view without any shift.
        r.SetCamera(&identity, &at);
        r.SetLightEntries(lights, 2);
        // Set before Begin3DRenderer and once for both rounds, so the second shading value has to
        // find the map still in place.
        ASSERT_EQ(r.SetShadowMap(0, &shadow.image, &view, nullptr), 0);
        const float positions[16] = {-2, -4, 100, 1, 6, -4, 100, 1, -2, 4, 100, 1, 6, 4, 100, 1};
        const u32 indices[6] = {0, 1, 2, 2, 1, 3};
        // 0x404 is the value that selects the Phong program; 0x402 draws the same scene with the
        // other shading, and both must give the same shadow.
        for (u64 shading : {0x402u, 0x404u}) {
            SCOPED_TRACE(shading);
            r.SetShadingFlag(shading);
            ASSERT_EQ(r.FillClearTarget(0xFF000000, 0), 0);
            ASSERT_EQ(r.Begin3DRenderer(0), 0);
            ASSERT_EQ(r.AddIndexedTriangleList(&grey, 0, 2, 4, positions, nullptr, nullptr, nullptr,
                                               indices),
                      0);
            ASSERT_EQ(r.End3DRenderer(0), 0);
            ASSERT_EQ(r.Finish(), 0);
            // Shadowed: the ambient light alone, 0xC0 x 64 / 256; lit:
            // 0xC0 x (255 + 64) / 256.
            const std::vector<u32> pixels = target.Pixels();
            for (i32 y = 0; y < kGlDirectRendererSide; ++y)
                for (i32 x = 0; x < kGlDirectRendererSide; ++x)
                    EXPECT_NEAR(
                        static_cast<int>(
                            pixels[static_cast<size_t>(y * kGlDirectRendererSide + x)] & 0xFF),
                        x < 4 ? 48 : 239, 2)
                        << x << "," << y;
        }
    });
}

TEST(GLDirectRenderer, AReflectingSurfaceShowsItsEnvironment) {
    // The switches are changed before the context is made, so that its Phong program is compiled
    // with the environment stage.
    S3DRenderer::RendererSwitches saved = S3DRenderer::GetRendererSwitches();
    S3DRenderer::GetRendererSwitches().stdPhongShader = 0;
    S3DRenderer::GetRendererSwitches().envMapping = 0;
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    GlDirectRendererImage target, environment;
    // One colour all over, so the result does not depend on which way the surface reflects.
    FillColumns(environment.image, [](i32) { return 0xFFA0C0E0u; });
    // Half reflecting: the surface's colour and the environment's, evenly.
    const auto reflecting = [](u64 flags) {
        S3DSurfaceAttribute surface;
        surface.flagsShading = flags;
        surface.colorBase = {0, 0x204060};
        surface.reflection = 128;
        return surface;
    };
    S3DMaterial global, own;
    global.SetSurfaceAttribute(reflecting(0x4000));  // global_environment_mapping
    own.SetSurfaceAttribute(reflecting(0x2000));     // environment_mapping
    own.SetTexture(&environment.image, 0, textureEnvironment, 1.0f, 0.0f);
    const struct {
        const char* name;
        S3DMaterial* material;
        bool rendererImage;
        // Even mixing gives (0x20 + 0xA0) / 2 = 0x60, (0x40 + 0xC0) / 2 = 0x80 and (0x60 + 0xE0) /
        // 2 = 0xA0. Without an image the surface keeps its full colour instead of being dimmed by
        // half.
        u32 colour;
    } cases[] = {
        {"the renderer's image", &global, true, 0x6080A0},
        {"the material's texture", &own, false, 0x6080A0},
        {"no image: the surface alone", &global, false, 0x204060},
    };
    WithRenderer(context.get(), [&](S3DOpenGLDirectlyRenderer& r) {
        ASSERT_EQ(r.AttachTargetImage(&target.image, nullptr, nullptr), 0);
        const S3DProjectionScreen screen = {4, 4, 100};
        ASSERT_EQ(r.SetProjectionScreen(&screen, 1.0), 0);
        r.SetShadingFlag(0x404);
        const float positions[16] = {-4, -4, 100, 1, 4, -4, 100, 1, -4, 4, 100, 1, 4, 4, 100, 1};
        const u32 indices[6] = {0, 1, 2, 2, 1, 3};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Null takes away the image from an earlier round. In the second case it also shows
            // that the material's own texture is enough.
            r.SetEnvironmentMappingImage(c.rendererImage ? &environment.image : nullptr, 0);
            ASSERT_EQ(r.FillClearTarget(0xFF000000, 0), 0);
            ASSERT_EQ(r.Begin3DRenderer(0), 0);
            ASSERT_EQ(r.AddIndexedTriangleList(c.material, 0, 2, 4, positions, nullptr, nullptr,
                                               nullptr, indices),
                      0);
            ASSERT_EQ(r.End3DRenderer(0), 0);
            ASSERT_EQ(r.Finish(), 0);
            for (u32 p : target.Pixels())
                for (int shift : {0, 8, 16})
                    ASSERT_NEAR(static_cast<int>((p >> shift) & 0xFF),
                                static_cast<int>((c.colour >> shift) & 0xFF), 2)
                        << std::hex << p;
        }
    });
    S3DRenderer::GetRendererSwitches() = saved;
}

TEST(GLDirectRenderer, AStereoViewWithoutAStereoBufferIsReported) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    // Started after the context exists, so the captured text comes from the renderer's calls
    // alone.
    gl_test::DebugCapture debug;
    WithRenderer(context.get(), [&](S3DOpenGLDirectlyRenderer& r) {
        // Choosing a view succeeds with 0 even though GL refuses the right back buffer; the
        // failure is only reported as debug text.
        EXPECT_EQ(r.SelectParallaxView(0), 0);
        EXPECT_EQ(r.CurrentParallaxView(), 0);
        EXPECT_EQ(r.SelectParallaxView(-1), 0);
    });
    const std::string text = debug.Take();
    // The pattern stops before the last digit of the error code, so it accepts both
    // GL_INVALID_ENUM, 0x0500, and GL_INVALID_OPERATION, 0x0502.
    EXPECT_NE(text.find("failed to glDrawBuffer(GL_BACK_RIGHT) (0000050"), std::string::npos)
        << text;
}

TEST(GLDirectRenderer, CapacityReportsTheContextsPrograms) {
    GlDirectRendererSwitches on;
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    WithRenderer(context.get(), [&](S3DOpenGLDirectlyRenderer& r) {
        S3DRenderingCapacity capacity;
        r.GetRenderingCapacity(&capacity);
        u32 words[32];
        // Looks at the record as plain 32-bit words, so the numbers below are word positions. The
        // copy takes 128 bytes, which the record must at least have, and moving a field breaks
        // these checks.
        std::memcpy(words, &capacity, sizeof(words));
        EXPECT_EQ(words[2] & 0x3, 0x3u);
        EXPECT_EQ(words[4], 256u);
        EXPECT_EQ(words[6], static_cast<u32>(context->textureUnits));
        // The switches class leaves limitLight alone, so the 2 is the value in force when the
        // context was made; a different limit would change this number.
        EXPECT_EQ(words[7], 2u);  // the lit programs' light capacity
        EXPECT_NE(words[9] & 0x100, 0u);
    });
}

}  // namespace
}  // namespace ZerovaGL
