/*
 * Applies materials, lights and shadow maps to the Phong default shader and reads the uniforms and
 * GL state back from the driver. The program must be activated first, and ApplySurface then loads
 * a surface only when the surface or its effective flags differ from the last call, so several
 * tests change one of these on purpose. Texture stages take units in a running order that depends
 * on which stages are on, and shadow maps find their light through the slots that LoadLights hands
 * out.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphics/object/smart_image.h"
#include "render3d/material.h"
#include "render3d/opengl/gl_default_shader.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/tests/support/gl_test_context.h"
#include "render3d/renderer_switches.h"

namespace ZerovaGL {
namespace {

using Shader = ZGLOpenGLDefaultShader;
using gl_test::RunOn;

// Saves the switch record, enables the Phong program with its environment and bump stages (0 means
// on), and restores the record at the end of the test. Build it before the context, whose programs
// are compiled from these values.
class LitPrograms {
public:
    LitPrograms() : saved(S3DRenderer::GetRendererSwitches()) {
        S3DRenderer::RendererSwitches& s = S3DRenderer::GetRendererSwitches();
        s.stdPhongShader = 0;
        s.envMapping = 0;
        s.bumpMapping = 0;
    }
    ~LitPrograms() { S3DRenderer::GetRendererSwitches() = saved; }

private:
    S3DRenderer::RendererSwitches saved;
};

// Reads one component of a uniform back from the driver. The buffer has room for three floats and
// GL writes the whole uniform, so only scalars and vectors of up to three components fit, with
// index 0 to 2. A missing uniform fails the test and yields -99, which no expectation here uses.
float Float(Shader* s, Shader::Uniform u, int index = 0) {
    float value[3] = {-99, -99, -99};
    EXPECT_GE(s->uniforms[u], 0) << Shader::kUniformNames[u];
    if (s->uniforms[u] >= 0)
        zglEntryPoints.glGetUniformfv(s->program, s->uniforms[u], value);
    return value[index];
}

// The integer counterpart of Float, for single ints and samplers; -99 again marks a value that was
// never read.
int Int(Shader* s, Shader::Uniform u) {
    int value = -99;
    EXPECT_GE(s->uniforms[u], 0) << Shader::kUniformNames[u];
    if (s->uniforms[u] >= 0)
        zglEntryPoints.glGetUniformiv(s->program, s->uniforms[u], &value);
    return value;
}

TEST(GLDefaultShaderSurface, TheSameSurfaceTwiceLoadsNothingAndDifferencesMayBeNegative) {
    LitPrograms on;
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    RunOn(context.get(), [&] {
        auto* s = dynamic_cast<Shader*>(context->defaultPrograms[Shader::kPhong]);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->Activate(), 0);
        S3DMaterial material;
        S3DSurfaceAttribute a;
        a.flagsShading = 0x1;
        a.colorBase = {0x808080, 0x000010};
        a.colorShade = {0xFF0000, 0x000000};
        a.diffusion = 128;
        a.specular_size = 0;  // no division by zero
        material.SetSurfaceAttribute(a);
        s->ApplySurface(&material, false, 0, 0, 0, 0);
        // Strengths are in 256ths: 128 / 256 = 0.5.
        EXPECT_EQ(Float(s, Shader::uMaterialDiffusion), 0.5f);
        // The multiply colour is loaded as base minus shade, per channel: red 0x80 - 0xFF = -127,
        // green 0x80 - 0 = 128. Clamping at zero would lose the red difference.
        EXPECT_FLOAT_EQ(Float(s, Shader::uMaterialMulColor, 0), -127 / 255.0f);
        EXPECT_FLOAT_EQ(Float(s, Shader::uMaterialMulColor, 1), 128 / 255.0f);
        EXPECT_FLOAT_EQ(Float(s, Shader::uMaterialAddColor, 2), 16 / 255.0f);
        EXPECT_EQ(Float(s, Shader::uMaterialSpecularPow), 256.0f);
        EXPECT_EQ(Int(s, Shader::uMaterialShading), 1);
        EXPECT_EQ(Int(s, Shader::uMaterialDoubleSide), 1);

        // Edited values are not seen while surface and flags stay.
        a.diffusion = 64;
        material.SetSurfaceAttribute(a);
        s->ApplySurface(&material, false, 0, 0, 0, 0);
        EXPECT_EQ(Float(s, Shader::uMaterialDiffusion), 0.5f);
        // Other effective flags: loaded again, with the shading bit cleared.
        s->ApplySurface(&material, false, 0xFF, 0, 0x10000, 0);
        // The edit from above shows only now: 64 / 256 = 0.25.
        EXPECT_EQ(Float(s, Shader::uMaterialDiffusion), 0.25f);
        EXPECT_EQ(Int(s, Shader::uMaterialShading), 0);
        // With 0x10000 in the effective flags the surface is single-sided, so culling goes on and
        // the front pass drops back faces.
        EXPECT_EQ(Int(s, Shader::uMaterialDoubleSide), 0);
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
        GLint face = 0;
        glGetIntegerv(GL_CULL_FACE_MODE, &face);
        EXPECT_EQ(face, GL_BACK);
        // Without a back face the back pass uses the front attribute and
        // culls front faces.
        s->ApplySurface(&material, true, 0, 0, 0, 0);
        glGetIntegerv(GL_CULL_FACE_MODE, &face);
        EXPECT_EQ(face, GL_FRONT);
        EXPECT_EQ(Float(s, Shader::uMaterialDiffusion), 0.25f);
    });
}

TEST(GLDefaultShaderSurface, StagesTakeTheirUnitsInOrder) {
    LitPrograms on;
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    // Declared after the context, so the images are destroyed before it.
    ZGLSmartImage luminous, bump, environment;
    for (ZGLSmartImage* image : {&luminous, &bump, &environment})
        ASSERT_EQ(image->CreateImage(8, 8, formatRGB, 32, 0, 1, 0), 0);
    RunOn(context.get(), [&] {
        auto* s = dynamic_cast<Shader*>(context->defaultPrograms[Shader::kPhong]);
        ASSERT_NE(s, nullptr);
        // The bump stage ends up on unit 5 further down, which takes six units.
        ASSERT_GE(context->textureUnits, 6);
        ASSERT_EQ(s->Activate(), 0);
        S3DMaterial material;
        S3DSurfaceAttribute a;
        a.flagsShading = 0x400000 | 0x8000;  // luminous, bump
        material.SetSurfaceAttribute(a);
        material.SetTexture(&luminous, 0, textureLuminous, 0.75f, 0);
        material.SetTexture(&bump, 1, textureBump, 0.5f, 0);
        s->ApplySurface(&material, false, 0, 0, 0, 0);
        // Without an environment stage the luminous texture starts at unit 2 and the bump texture
        // follows it.
        EXPECT_EQ(Int(s, Shader::uSamplerLuminousTexture), 2);
        EXPECT_EQ(Int(s, Shader::uSamplerBumpMapping), 3);
        EXPECT_EQ(Float(s, Shader::uLuminousTexture), 0.75f);
        EXPECT_EQ(Float(s, Shader::uBumpMapping), 1.0f);
        // The scale is the size of one texel, 1 / 8 for an image 8 pixels wide.
        EXPECT_EQ(Float(s, Shader::uLuminousTextureScale), 1.0f / 8);

        material.SetTexture(&environment, 2, textureEnvironment, 1.0f, 0);
        a.flagsShading |= 0x2000;
        material.SetSurfaceAttribute(a);
        s->ApplySurface(&material, false, 0, 0, 0, 0);
        // The environment stage comes first and takes unit 2, which moves the luminous stage to 3
        // and the bump stage to 5.
        EXPECT_EQ(Int(s, Shader::uSamplerEnvironmentMapping), 2);
        EXPECT_EQ(Int(s, Shader::uTypeEnvironmentMapping), 1);
        EXPECT_EQ(Int(s, Shader::uSamplerLuminousTexture), 3);
        EXPECT_EQ(Int(s, Shader::uSamplerBumpMapping), 5);

        // A stage past the context's units is off.
        context->textureUnits = 5;
        // Forgets the applied surface. Without this call the next one would find the same surface
        // and flags and load nothing, so the smaller unit count would not show.
        s->ApplySurface(nullptr, false, 0, 0, 0, 0);
        s->ApplySurface(&material, false, 0, 0, 0, 0);
        EXPECT_EQ(Float(s, Shader::uBumpMapping), 0.0f);
        EXPECT_FALSE(s->stages[Shader::kBumpStage].bound);
        EXPECT_EQ(Int(s, Shader::uSamplerLuminousTexture), 3);
        // No material: every stage off.
        s->ApplySurface(nullptr, false, 0, 0, 0, 0);
        EXPECT_EQ(Float(s, Shader::uLuminousTexture), 0.0f);
        EXPECT_EQ(Int(s, Shader::uTypeEnvironmentMapping), 0);
    });
}

}  // namespace
}  // namespace ZerovaGL

namespace ZerovaGL {
namespace {

TEST(GLDefaultShaderSurface, ShadowMapsLoadTheirUnitsAndIgnoreMapsPastTheCapacity) {
    LitPrograms on;
    // With room for one map, slot 0 is the only valid one and slot 1 is past the end. This is set
    // before the context is made because the program is compiled for that capacity.
    S3DRenderer::GetRendererSwitches().limitShadowmap = 1;
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    if (!zglEntryPoints.hasShadowTextures)
        GTEST_SKIP() << "no shadow textures on this driver";
    ZGLSmartImage map;
    ASSERT_EQ(map.CreateImage(16, 8, formatRGB, 32, 0, 1, 0), 0);
    RunOn(context.get(), [&] {
        auto* s = dynamic_cast<Shader*>(context->defaultPrograms[Shader::kPhong]);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->shadowMapCapacity, 1u);
        ASSERT_EQ(s->Activate(), 0);
        S3DLightEntry lights[2];
        lights[0].kind = kLightAmbient;
        lights[1].kind = kLightSpot;
        // Gives the spot light, entry 1, light slot 0; the ambient entry gets none. Shadow maps
        // name their light by entry index, so this has to come before BindShadowMap.
        s->LoadLights(lights, 2);
        S3DShadowView view{};
        view.axis[2] = 1;
        view.stepX[0] = 1;
        view.stepY[1] = 1;
        view.origin[0] = -8;
        view.origin[1] = -4;
        view.origin[2] = 10;
        view.fixedGap = 0.25f;
        view.variableGap = 0.125f;
        view.nearDistance = 1;
        view.farDistance = 50;
        float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        s->BindShadowMap(1, identity, 1, &map, &view);  // past the capacity
        EXPECT_EQ(Int(s, Shader::uEnableShadowmap), -1);
        s->BindShadowMap(0, identity, 1, &map, &view);
        // The uniform holds the light slot that the map shadows, here 0 for entry 1; -1 means no
        // shadow.
        EXPECT_EQ(Int(s, Shader::uEnableShadowmap), 0);
        EXPECT_EQ(Int(s, Shader::uSamplerShadowmap), 1);
        // One texel of the 16 x 8 map in each direction.
        EXPECT_EQ(Float(s, Shader::uShadowmapUnit, 0), 1.0f / 16);
        EXPECT_EQ(Float(s, Shader::uShadowmapUnit, 1), 1.0f / 8);
        EXPECT_EQ(Float(s, Shader::uShadowmapFixErrorGap), 0.75f);
        EXPECT_EQ(Float(s, Shader::uShadowmapVarErrorGap), 0.125f);
        // d = 10, half sizes 8 and 4; far doubled.
        float projection[16];
        zglEntryPoints.glGetUniformfv(s->program, s->uniforms[Shader::uPerspectiveShadowmap],
                                      projection);
        // The screen is 16 x 8 units at distance 10 and centred, which gives 10 / 8 across and 10
        // / 4 down, with y flipped. Near is 1 and far 2 x 50 = 100, so the depth term is (100 + 1)
        // / (100 - 1) = 101 / 99.
        EXPECT_FLOAT_EQ(projection[0], 10.0f / 8);
        EXPECT_FLOAT_EQ(projection[5], -10.0f / 4);
        EXPECT_FLOAT_EQ(projection[10], 101.0f / 99);
        EXPECT_FLOAT_EQ(projection[11], 1.0f);  // read back column-major
        // The ambient entry has no slot.
        s->BindShadowMap(0, identity, 0, &map, &view);
        EXPECT_EQ(Int(s, Shader::uEnableShadowmap), -1);
    });
}

}  // namespace
}  // namespace ZerovaGL
