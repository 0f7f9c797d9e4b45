/*
 * Drives the fixed-function state object against a real OpenGL context and reads the results back
 * through GL queries, return codes or rendered pixels. GL work runs inside a lambda handed to
 * RunOn with the context made just before it, while the effect colour checks look at plain fields
 * and come before any context exists. Each test builds its own state object and context, so no
 * lights or materials carry over between tests. The cases run from light loading, through effect
 * colour, fog and surface setup, to complete draws that combine them.
 */
#include "render3d/opengl/gl_fixed_function_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "render3d/opengl/gl_api.h"
#include "render3d/opengl/tests/support/gl_draw_target.h"
#include "render3d/opengl/tests/support/gl_test_context.h"

namespace ZerovaGL {
namespace {

// The angle is the cosine of the spot cutoff, not degrees: 0.5 gives 60 degrees.
S3DLightEntry Entry(u8 kind, float angle = 0, float brightness = 1, u32 colour = 0xFFFFFF) {
    S3DLightEntry e;
    e.kind = kind;
    e.angle = angle;
    e.brightness = brightness;
    e.colour = colour;
    e.direction[2] = -1;
    return e;
}

// Returns the first component only, so it suits scalar parameters such as cutoff and attenuation.
// The array has four elements because some light queries write four floats, and the -1 fill shows
// up if a query fails and writes nothing.
float LightValue(int light, GLenum name) {
    float value[4] = {-1, -1, -1, -1};
    glGetLightfv(GL_LIGHT0 + static_cast<GLenum>(light), name, value);
    return value[0];
}

TEST(GLFixedFunctionState, SpotCutoffsAreClampedToWhatOpenGLTakes) {
    gl_test::DebugCapture debug;
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    gl_test::RunOn(context.get(), [&] {
        FixedFunctionState state;
        state.InitFixedState();
        state.lighting = 1;
        // A previous load leaves cutoffs behind that the next must replace.
        const std::vector<S3DLightEntry> first = {Entry(kLightSpot, 0.9f), Entry(kLightSpot, 0.9f),
                                                  Entry(kLightSpot, 0.9f)};
        state.LoadFixedLights(first.data(), 3);
        const std::vector<S3DLightEntry> entries = {
            Entry(kLightSpot, 0.5f), Entry(kLightPoint), Entry(kLightSpot, -0.5f),
            Entry(kLightSpot, 1.5f), Entry(kLightDirectional, 0, 2.0f)};
        state.LoadFixedLights(entries.data(), static_cast<u32>(entries.size()));
        // Worked cutoffs: acos(0.5) is 60. The point and directional lights need 180, GL's value
        // for no cone, and light 1 held about 25.8 from the first load. acos(-0.5) is 120, which
        // is cut to 90 because GL takes only 0 to 90 or 180. A cosine of 1.5 has no arccosine and
        // ends at 0.
        const float cutoffs[] = {60.0f, 180.0f, 90.0f, 0.0f, 180.0f};
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(LightValue(i, GL_SPOT_CUTOFF), cutoffs[i], 1e-4) << i;
        // A directional light's brightness lands in the constant attenuation, whereas point lights
        // carry theirs in the linear term.
        EXPECT_EQ(LightValue(4, GL_CONSTANT_ATTENUATION), 2.0f);
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        EXPECT_FALSE(glIsEnabled(GL_LIGHT5));
    });
    // An unclamped cutoff of 120 would raise GL_INVALID_VALUE, so silence here backs up the values
    // read above.
    EXPECT_EQ(debug.Take(), "");
}

TEST(GLFixedFunctionState, EightLightsAtMostAndTheAmbientSumTakesTheNext) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    gl_test::RunOn(context.get(), [&] {
        FixedFunctionState state;
        state.lighting = 1;
        std::vector<S3DLightEntry> entries = {Entry(kLightAmbient, 0, 0, 0x800000),
                                              Entry(kLightAmbient, 0, 0, 0xC00010), Entry(3)};
        state.LoadFixedLights(entries.data(), static_cast<u32>(entries.size()));
        // The ambient light saturates per channel.
        float ambient[4];
        glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        // Red sums to 0x80 + 0xC0 = 320 and stops at 255, giving 1.0; blue is 0 + 0x10 = 16. The
        // sum sits in light 0 because the kind 3 entry takes no light.
        EXPECT_EQ(ambient[0], 1.0f);
        EXPECT_NEAR(ambient[2], 16 / 255.0f, 1e-6);
        EXPECT_FALSE(glIsEnabled(GL_LIGHT1));
        for (int i = 0; i < 9; ++i)
            entries.push_back(Entry(kLightPoint, 0, static_cast<float>(i + 1)));
        entries.push_back(Entry(kLightAmbient, 0, 0, 0xFFFFFF));
        state.LoadFixedLights(entries.data(), static_cast<u32>(entries.size()));
        // Nine point lights compete for eight slots, so the one with brightness 9 is dropped and
        // the ambient sum finds no free light. Values 1 to 8 in order also show that the leading
        // ambient entries do not shift the others.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(LightValue(i, GL_LINEAR_ATTENUATION), static_cast<float>(i + 1)) << i;
        state.lighting = 0;
        state.LoadFixedLights(entries.data(), 1);
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    });
}

TEST(GLFixedFunctionState, EffectColourAndFog) {
    FixedFunctionState state;
    const S3DColor white{0xFFFFFF, 0xFFFFFF};
    state.SetFixedEffectColor(&white, 128);
    EXPECT_EQ(state.mulActive, 0);
    // Multiplying by white changes nothing, so that stage stays off, while adding white does have
    // an effect.
    EXPECT_EQ(state.addActive, 1);
    EXPECT_EQ(state.addColor[0], 1.0f);
    // Alpha is scaled by 256, not 255: 128 / 256 is exactly 0.5, which is why an exact comparison
    // works.
    EXPECT_EQ(state.effectiveAlpha, 0.5f);
    state.SetFixedEffectColor(nullptr, 300);
    EXPECT_EQ(state.addActive, 0);
    EXPECT_EQ(state.alphaFactor, 0.0f);

    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    gl_test::RunOn(context.get(), [&] {
        SetFixedFog(0xFF8000, 100.0f, 300.0f);
        float value[4];
        glGetFloatv(GL_FOG_START, value);
        EXPECT_EQ(value[0], 100.0f);
        glGetFloatv(GL_FOG_END, value);
        EXPECT_EQ(value[0], 300.0f);
        glGetFloatv(GL_FOG_COLOR, value);
        // The colour is packed with red in the high byte: 0xFF8000 splits into 255, 128 and 0.
        EXPECT_EQ(value[0], 1.0f);
        EXPECT_NEAR(value[1], 128 / 255.0f, 1e-6);
    });
}

}  // namespace
}  // namespace ZerovaGL

namespace ZerovaGL {
namespace {

TEST(GLFixedFunctionState, SurfacesClampShininessAndDrawADoubleSidedFrontOnce) {
    gl_test::DebugCapture debug;
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    gl_test::RunOn(context.get(), [&] {
        FixedFunctionState state;
        state.lighting = 1;
        S3DMaterial material;
        S3DSurfaceAttribute a;
        a.flagsShading = 0x1;
        a.specular_size = 100;  // 50
        material.SetSurfaceAttribute(a);
        material.EnableBackSurfaceAttribute(true);
        // The last argument picks the side, 0 for front and 1 for back. A result of 0 means the
        // side is to be drawn, 3 that it is skipped.
        EXPECT_EQ(state.ApplyFixedSurface(context.get(), &material, 0), 0);
        float shininess = -1;
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        EXPECT_EQ(shininess, 50.0f);
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        // A double-sided front is drawn once: no back pass.
        EXPECT_EQ(state.ApplyFixedSurface(context.get(), &material, 1), 3);

        // A size past 256 is clamped rather than refused.
        S3DMaterial shiny;
        a.specular_size = 1000;
        a.flagsShading = 0x1 | 0x10000;  // single-sided: the back side draws
        shiny.SetSurfaceAttribute(a);
        shiny.EnableBackSurfaceAttribute(true);
        EXPECT_EQ(state.ApplyFixedSurface(context.get(), &shiny, 0), 0);
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        // Half of 1000 is 500, beyond the 128 that GL accepts as shininess.
        EXPECT_EQ(shininess, 128.0f);
        EXPECT_EQ(state.ApplyFixedSurface(context.get(), &shiny, 1), 0);
        GLint face = 0;
        glGetIntegerv(GL_CULL_FACE_MODE, &face);
        // The back pass culls front faces, and the context's cached cullFace must agree with GL.
        EXPECT_EQ(face, GL_FRONT);
        EXPECT_EQ(context->cullFace, u32{GL_FRONT});
        state.ResetFixedState();
        EXPECT_EQ(state.lastMaterial, nullptr);
    });
    EXPECT_EQ(debug.Take(), "");
}

}  // namespace
}  // namespace ZerovaGL

namespace ZerovaGL {
namespace {

// Four x, y, z, w corners in strip order, so the same array serves both the indexed and the strip
// draw.
const float kQuad[16] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1};
// Both triangles wind counter-clockwise, so culling treats them alike.
const u32 kQuadIndices[6] = {0, 1, 2, 2, 1, 3};

TEST(GLFixedFunctionState, ColourRecordsAndConstantColoursDraw) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    gl_test::RunOn(context.get(), [&] {
        gl_test::Target target;
        // A bound shader program would replace fixed-function processing.
        context->UseProgram(nullptr);
        FixedFunctionState state;
        state.InitFixedState();
        S3DMaterial material;
        S3DSurfaceAttribute a;
        a.flagsShading = 0;
        material.SetSurfaceAttribute(a);
        // Untextured records: the additive colour is the colour.
        std::vector<u8> records;
        for (int i = 0; i < 4; ++i)
            records.insert(records.end(), {0, 0, 0, 255, 0x00, 0x00, 0xFF, 0});
        gl_test::Target::Clear();
        EXPECT_EQ(state.DrawFixedIndexedTriangles(context.get(), &material, 2, 4, kQuad, nullptr,
                                                  nullptr, records.data(), kQuadIndices),
                  0);
        glDisable(GL_DEPTH_TEST);
        // Each record is two four-byte colours stored blue first, so the 0xFF in the second one's
        // third byte comes out as red.
        for (const auto& p : gl_test::Target::Pixels())
            ASSERT_EQ(p, (std::array<u8, 4>{255, 0, 0, 255}));
        // No records, no shading bits: the constant (a, a, a, a).
        state.SetFixedEffectColor(nullptr, 128);
        gl_test::Target::Clear();
        EXPECT_EQ(state.DrawFixedTriangleStrip(context.get(), &material, 2, kQuad, nullptr, nullptr,
                                               nullptr),
                  0);
        // 128 / 256 of full scale is 127.5, hence the tolerance of one step.
        for (const auto& p : gl_test::Target::Pixels())
            ASSERT_NEAR(p[0], 128, 1);
        // Index 9 lies outside the four vertices passed, so the draw is refused with 3.
        const u32 pastTheEnd[6] = {0, 1, 2, 2, 1, 9};
        EXPECT_EQ(state.DrawFixedIndexedTriangles(context.get(), &material, 2, 4, kQuad, nullptr,
                                                  nullptr, nullptr, pastTheEnd),
                  3);
    });
}

}  // namespace
}  // namespace ZerovaGL
