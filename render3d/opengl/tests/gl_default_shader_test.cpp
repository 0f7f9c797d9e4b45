/*
 * Checks the default shader's own state against what the driver holds: which uniforms and
 * attributes are live, what activation resets, and how effect colours, lights and the border pass
 * are turned into uniforms. The switches set before the context is made decide the capacities and
 * whether bones or a second vertex set is compiled in. Tests write through the shader's methods,
 * then read back by cached location or, for array elements, by name. Several also look at the
 * values the shader keeps beside the uniforms, because the two must change together.
 */
#include "render3d/opengl/gl_default_shader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/tests/support/gl_test_context.h"
#include "render3d/renderer_switches.h"

namespace ZerovaGL {
namespace {

using Shader = ZGLOpenGLDefaultShader;
using gl_test::ContextHolder;
using gl_test::RunOn;

// Turns the lit programs and their stages on for one test.
class GlDefaultShaderSwitchesOn {
public:
    // A 0 in the std and mapping switches keeps a program or stage. The limits turn up as
    // capacities in the compiled program: 8 lights, 4 bones and 2 shadow maps.
    GlDefaultShaderSwitchesOn() : saved(S3DRenderer::GetRendererSwitches()) {
        S3DRenderer::RendererSwitches& s = S3DRenderer::GetRendererSwitches();
        s.stdGouraudShader = 0;
        s.stdPhongShader = 0;
        s.envMapping = 0;
        s.bumpMapping = 0;
        s.limitLight = 8;
        s.limitBone = 4;
        s.limitShadowmap = 2;
    }
    // Puts the whole record back, so the limits set here, or changed later by the test, do not
    // reach the next test.
    ~GlDefaultShaderSwitchesOn() { S3DRenderer::GetRendererSwitches() = saved; }

private:
    S3DRenderer::RendererSwitches saved;
};

// Reads a whole uniform from the driver. GL writes every component without knowing the buffer's
// size, so count must be at least the uniform's own, for example 9 for a mat3. A location of -1
// fails the test and leaves -12345 in place, so the later comparison fails as well.
std::vector<float> Floats(Shader* shader, Shader::Uniform u, int count) {
    std::vector<float> values(static_cast<size_t>(count), -12345.0f);
    EXPECT_GE(shader->uniforms[u], 0) << Shader::kUniformNames[u];
    if (shader->uniforms[u] >= 0)
        zglEntryPoints.glGetUniformfv(shader->program, shader->uniforms[u], values.data());
    return values;
}

// The same for integer uniforms and samplers, with the same need for a large enough count.
std::vector<int> Ints(Shader* shader, Shader::Uniform u, int count) {
    std::vector<int> values(static_cast<size_t>(count), -12345);
    EXPECT_GE(shader->uniforms[u], 0) << Shader::kUniformNames[u];
    if (shader->uniforms[u] >= 0)
        zglEntryPoints.glGetUniformiv(shader->program, shader->uniforms[u], values.data());
    return values;
}

// An element of a uniform array, read back on its own location.
float FloatAt(Shader* shader, const char* name, int index) {
    // Builds the name GL gives an array element, for example "u_fpLightAngle[2]" for index 2.
    const std::string element = std::string(name) + "[" + std::to_string(index) + "]";
    const GLint location = zglEntryPoints.glGetUniformLocation(shader->program, element.c_str());
    EXPECT_GE(location, 0) << element;
    // Room for a vec3, of which only the first component is returned: for a position or colour
    // array that is x or red.
    float value[3] = {-1, -1, -1};
    if (location >= 0)
        zglEntryPoints.glGetUniformfv(shader->program, location, value);
    return value[0];
}

// Reads one int out of a uniform array by its element name; a missing element fails the test and
// gives -12345.
int IntAt(Shader* shader, const char* name, int index) {
    const std::string element = std::string(name) + "[" + std::to_string(index) + "]";
    const GLint location = zglEntryPoints.glGetUniformLocation(shader->program, element.c_str());
    EXPECT_GE(location, 0) << element;
    int value = -12345;
    if (location >= 0)
        zglEntryPoints.glGetUniformiv(shader->program, location, &value);
    return value;
}

// The member order matters. The switches are set first and the debug capture starts next, so the
// context is made with the right limits and its messages are caught. Destruction runs backwards:
// the context goes while both still exist, and the switches are restored last.
struct Fixture {
    GlDefaultShaderSwitchesOn switches;
    gl_test::DebugCapture debug;
    ContextHolder context = gl_test::MakeContext();
    Shader* Phong() const {
        return dynamic_cast<Shader*>(context->defaultPrograms[Shader::kPhong]);
    }
};

TEST(GLDefaultShader, ContextCompilesItsProgramsWithEveryUniformOfTheLitProgram) {
    Fixture f;
    ASSERT_NE(f.context, nullptr);
    // No debug output may come from making the context, and compiling the programs is part of
    // that.
    EXPECT_EQ(f.debug.Take(), "");
    for (int kind = 0; kind < 3; ++kind) {
        auto* shader = dynamic_cast<Shader*>(f.context->defaultPrograms[kind]);
        ASSERT_NE(shader, nullptr) << kind;
        EXPECT_NE(shader->program, 0u);
        EXPECT_GE(shader->attributes[Shader::kPosition], 0);
    }
    Shader* phong = f.Phong();
    EXPECT_EQ(phong->lightCapacity, 8u);
    EXPECT_EQ(phong->boneCapacity, 4u);
    // Bones are on here, so the lit program is built without a second vertex set; the test without
    // bones covers the other form.
    EXPECT_FALSE(phong->hasSecondVertexSet);
    // The limit of 2 counts only where the driver has shadow textures; elsewhere the capacity
    // drops to 0.
    EXPECT_EQ(phong->shadowMapCapacity, zglEntryPoints.hasShadowTextures ? 2u : 0u);
    // Every uniform the renderers load is live; morphs run on the processor
    // beside bone weights.
    EXPECT_EQ(phong->uniforms[Shader::uMorphApplication], -1);
    for (int u = 0; u < Shader::kUniformCount; ++u) {
        // Without shadow textures two ranges are excused: uEnableShadowmap to
        // uShadowmapVarErrorGap, and everything from uPerspectiveShadowmap2 on. The test compares
        // enum values, so a new uniform placed inside either range is excused too, and one placed
        // elsewhere must be live.
        if (u != Shader::uMorphApplication &&
            (zglEntryPoints.hasShadowTextures ||
             (u < Shader::uPerspectiveShadowmap2 &&
              (u < Shader::uEnableShadowmap || u > Shader::uShadowmapVarErrorGap)))) {
            EXPECT_GE(phong->uniforms[u], 0) << Shader::kUniformNames[u];
        }
    }
    for (u32 b = 0; b < phong->boneCapacity; ++b)
        EXPECT_GE(phong->boneWeights[b], 0) << b;
    // The entry after the last bone stays -1, so a loop over the weights can see where they end.
    EXPECT_EQ(phong->boneWeights[phong->boneCapacity], -1);

    // The plain program has no lights: their loads are skipped.
    auto* plain = dynamic_cast<Shader*>(f.context->defaultPrograms[Shader::kPlain]);
    // GL ignores a load to location -1, so shared code can set light uniforms on this program
    // without harm.
    EXPECT_EQ(plain->uniforms[Shader::uCountLight], -1);
    EXPECT_EQ(plain->lightCapacity, 0u);
}

TEST(GLDefaultShader, WithoutBonesTheLitProgramsTakeTheSecondVertexSet) {
    GlDefaultShaderSwitchesOn on;
    // No bones frees the lit programs to take a second vertex set, which morphing on the graphics
    // side needs.
    S3DRenderer::GetRendererSwitches().limitBone = 0;
    // A 1 leaves the Gouraud program out, and its slot in the context must then be null.
    S3DRenderer::GetRendererSwitches().stdGouraudShader = 1;
    ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->defaultPrograms[Shader::kGouraud], nullptr);
    auto* phong = dynamic_cast<Shader*>(context->defaultPrograms[Shader::kPhong]);
    ASSERT_NE(phong, nullptr);
    EXPECT_TRUE(phong->hasSecondVertexSet);
    EXPECT_EQ(phong->boneCapacity, 0u);
    // Each attribute needs a partner in the second set, or a morph would lack part of its target
    // vertex.
    for (int a = 0; a < Shader::kAttributeCount; ++a)
        EXPECT_GE(phong->secondAttributes[a], 0) << a;
    RunOn(context.get(), [&] {
        ASSERT_EQ(phong->Activate(), 0);
        // Sets the uniform and the shader's own copy to 0.5 by hand. The next activation has to
        // reset both: if only one went back to 0, the copy would no longer tell what the driver
        // holds.
        zglEntryPoints.glUniform1f(phong->uniforms[Shader::uMorphApplication], 0.5f);
        phong->morphFactor = 0.5f;
        ASSERT_EQ(phong->Activate(), 0);
        EXPECT_EQ(Floats(phong, Shader::uMorphApplication, 1)[0], 0.0f);
        EXPECT_EQ(phong->morphFactor, 0.0f);
    });
}

TEST(GLDefaultShader, ActivationResetsEveryUniform) {
    Fixture f;
    ASSERT_NE(f.context, nullptr);
    RunOn(f.context.get(), [&] {
        Shader* s = f.Phong();
        ASSERT_EQ(s->Activate(), 0);
        // Activation also makes this shader the context's current program.
        EXPECT_EQ(f.context->GetCurrentProgram(), s);
        // Disturb everything, then activate again.
        S3DColor effect{0x102030, 0x405060};
        s->SetEffectColor(&effect, 77);
        S3DLightEntry light;
        light.kind = kLightPoint;
        light.colour = 0xFF0000;
        s->LoadLights(&light, 1);
        s->SetBorderPass(true, &effect, 3.0f);
        ASSERT_EQ(s->Activate(), 0);

        struct FloatCase {
            Shader::Uniform u;
            std::vector<float> expected;
        };
        // The neutral state: multiply colours and powers at 1, add colours and strengths at 0,
        // opacity at 1. The length of each expected list also sets how many floats are read.
        const std::vector<FloatCase> floats = {
            {Shader::uBorderOffset, {0}},
            {Shader::uEffectMulColor, {1, 1, 1}},
            {Shader::uEffectAddColor, {0, 0, 0}},
            {Shader::uEffectAlpha, {1}},
            {Shader::uLightAmbientColor, {0, 0, 0}},
            {Shader::uMaterialMulColor, {1, 1, 1}},
            {Shader::uMaterialAddColor, {0, 0, 0}},
            {Shader::uMaterialMulShade, {0, 0, 0}},
            {Shader::uMaterialAddShade, {0, 0, 0}},
            {Shader::uMaterialAmbient, {0}},
            {Shader::uMaterialDiffusion, {1}},
            {Shader::uMaterialSpecular, {0}},
            {Shader::uMaterialSpecularPow, {1}},
            {Shader::uMaterialAlpha, {1}},
            {Shader::uMaterialDeepness, {0}},
            {Shader::uMaterialDeepnessPow, {1}},
            {Shader::uMaterialReflection, {0}},
            {Shader::uMaterialEmission, {0}},
            {Shader::uMaterialRefraction, {0}},
            {Shader::uLuminousTexture, {0}},
            {Shader::uRefractionRatio, {0}},
            {Shader::uBumpMapping, {0}},
            {Shader::uAlphaCoefficient, {1}},
            {Shader::uAlphaBase, {0}},
            {Shader::uEnvironmentMapping, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        };
        for (const FloatCase& c : floats)
            EXPECT_EQ(Floats(s, c.u, static_cast<int>(c.expected.size())), c.expected)
                << Shader::kUniformNames[c.u];
        struct IntCase {
            Shader::Uniform u;
            int expected;
        };
        // Zero here means no bones, no lights, no fog and no texture stage in use.
        const IntCase ints[] = {
            {Shader::uBoneCount, 0},
            {Shader::uCountLight, 0},
            {Shader::uEnableFog, 0},
            {Shader::uMaterialTexture, 0},
            {Shader::uTypeEnvironmentMapping, 0},
            {Shader::uTypeEnvironmentRefraction, 0},
            {Shader::uMaterialAlphaTexture, 0},
        };
        for (const IntCase& c : ints)
            EXPECT_EQ(Ints(s, c.u, 1)[0], c.expected) << Shader::kUniformNames[c.u];
        if (zglEntryPoints.hasShadowTextures) {
            // Light slots count from 0, so -1 is the value for no shadowed light.
            EXPECT_EQ(Ints(s, Shader::uEnableShadowmap, 1)[0], -1);
            EXPECT_EQ(Ints(s, Shader::uEnableShadowmap2, 1)[0], -1);
        }
        EXPECT_EQ(IntAt(s, "u_typeLighting", 0), 0);
        // Each bone starts as the identity, so weights used before any bone is loaded leave a
        // vertex where it is.
        for (u32 b = 0; b < s->boneCapacity; ++b) {
            std::vector<float> rotation(9, -1);
            const std::string name = "u_mat3BoneRotation[" + std::to_string(b) + "]";
            // Read here directly because a mat3 writes nine floats, more than FloatAt has room
            // for.
            zglEntryPoints.glGetUniformfv(
                s->program, zglEntryPoints.glGetUniformLocation(s->program, name.c_str()),
                rotation.data());
            EXPECT_EQ(rotation, (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
            EXPECT_EQ(FloatAt(s, "u_vBoneTranslate", static_cast<int>(b)), 0.0f);
        }
        EXPECT_EQ(Floats(s, Shader::uProjection, 16),
                  (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
        // The cached effect must return to white and level 0 along with the uniforms. A stale copy
        // would make a later SetEffectColor compare against a colour the driver no longer holds.
        EXPECT_EQ(s->effectMul, 0xFFFFFFu);
        EXPECT_EQ(s->effectAlphaLevel, 0u);
    });
    EXPECT_EQ(f.debug.Take(), "");
}

TEST(GLDefaultShader, AProgramOfZeroDoesNotActivate) {
    Fixture f;
    ASSERT_NE(f.context, nullptr);
    RunOn(f.context.get(), [&] {
        Shader empty(f.context.get(), 0);
        // A marker value: activation of program 0 must fail with 1 before it resets any state, so
        // the 5 has to survive.
        empty.effectMul = 5;
        EXPECT_EQ(empty.Activate(), 1);
        EXPECT_EQ(empty.effectMul, 5u);
        // The failed activation may not replace the context's current program either.
        EXPECT_NE(f.context->GetCurrentProgram(), &empty);
    });
}

TEST(GLDefaultShader, EffectColourAndOpacity) {
    Fixture f;
    ASSERT_NE(f.context, nullptr);
    RunOn(f.context.get(), [&] {
        Shader* s = f.Phong();
        ASSERT_EQ(s->Activate(), 0);
        const struct {
            u32 level;
            float opacity;
        } levels[] = {{128, 0.5f}, {0, 1.0f}, {256, 0.0f}, {64, 0.75f}, {1000, 0.0f}};
        // The level is a transparency in 256ths: 64 gives 1 - 64 / 256 = 0.75, and 256 gives 0.
        // Levels above 256, such as 1000, stop at 0 rather than going negative.
        for (const auto& c : levels) {
            s->SetEffectColor(nullptr, c.level);
            EXPECT_EQ(Floats(s, Shader::uEffectAlpha, 1)[0], c.opacity) << c.level;
        }
        const float k = 1.0f / 255.0f;
        const struct {
            S3DColor color;
            // Channels are red, green, blue from the high end: multiply 0x0FFFFF has red 0x0F,
            // hence 15 / 255, and add 0x102030 gives 16, 32 and 48. The top byte plays no part, so
            // 0x7FFFFFFF is still white.
            std::vector<float> mul, add;
        } colours[] = {
            {{0x000FFFFF, 0x00000000}, {15 * k, 1, 1}, {0, 0, 0}},
            // Any alpha byte: the identity.
            {{0x00FFFFFF, 0x00000000}, {1, 1, 1}, {0, 0, 0}},
            {{0x7FFFFFFF, 0x00102030}, {1, 1, 1}, {16 * k, 32 * k, 48 * k}},
            {{0x00FF0000, 0xFF000000}, {1, 0, 0}, {0, 0, 0}},
        };
        for (const auto& c : colours) {
            s->SetEffectColor(&c.color, 0);
            const std::vector<float> mul = Floats(s, Shader::uEffectMulColor, 3);
            const std::vector<float> add = Floats(s, Shader::uEffectAddColor, 3);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(mul[i], c.mul[i], 1e-6) << std::hex << c.color.rgbMul;
                EXPECT_NEAR(add[i], c.add[i], 1e-6) << std::hex << c.color.rgbAdd;
            }
        }
        // No colour: the identity again.
        s->SetEffectColor(nullptr, 0);
        EXPECT_EQ(Floats(s, Shader::uEffectMulColor, 3), (std::vector<float>{1, 1, 1}));
    });
}

TEST(GLDefaultShader, LightsArePackedDirectedFirstThenTints) {
    Fixture f;
    ASSERT_NE(f.context, nullptr);
    RunOn(f.context.get(), [&] {
        Shader* s = f.Phong();
        ASSERT_EQ(s->Activate(), 0);
        std::vector<S3DLightEntry> entries;
        // The position is derived from the brightness, so a value read back from any slot tells
        // which entry went there.
        const auto add = [&](u8 kind, u32 colour, float brightness) {
            S3DLightEntry e;
            e.kind = kind;
            e.colour = colour;
            e.brightness = brightness;
            e.position[0] = brightness * 2;
            e.direction[2] = -1;
            e.angle = 0.5f;
            entries.push_back(e);
        };
        add(kLightAmbient, 0x808080, 9);  // brightness ignored
        add(kLightAmbient, 0xC00000, 0);  // sums past 1 unclamped
        add(3, 0xFFFFFF, 50);             // kinds 3, 5 and 7 are skipped
        add(kLightTint, 0x0000FF, 60);    // packed after the directed lights
        add(5, 0xFFFFFF, 51);
        // Brightness runs from 1 to 9 and the kinds repeat as directional, point, spot, so slot n
        // should hold brightness n + 1 and kind n mod 3.
        for (int i = 0; i < 9; ++i)  // nine directed lights: eight are packed
            add(i % 3 == 0   ? kLightDirectional
                : i % 3 == 1 ? kLightPoint
                             : kLightSpot,
                0x010203, static_cast<float>(i + 1));
        add(7, 0xFFFFFF, 52);
        add(kLightAmbient, 0xFFFFFF, 0);  // behind the eighth light: not read
        s->LoadLights(entries.data(), static_cast<u32>(entries.size()));

        // The ninth directed light and the tint entry find no slot left.
        EXPECT_EQ(Ints(s, Shader::uCountLight, 1)[0], 8);
        const std::vector<float> ambient = Floats(s, Shader::uLightAmbientColor, 3);
        // Red is 0x80 + 0xC0 = 128 + 192 = 320, about 1.25 after scaling. Green and blue stay at
        // 128, which also shows that the last white ambient entry was not added.
        EXPECT_NEAR(ambient[0], (128 + 192) / 255.0f, 1e-6);
        EXPECT_NEAR(ambient[1], 128 / 255.0f, 1e-6);
        EXPECT_NEAR(ambient[2], 128 / 255.0f, 1e-6);
        for (int slot = 0; slot < 8; ++slot) {
            EXPECT_EQ(IntAt(s, "u_typeLighting", slot), slot % 3 == 0   ? kLightDirectional
                                                        : slot % 3 == 1 ? kLightPoint
                                                                        : kLightSpot)
                << slot;
            EXPECT_EQ(FloatAt(s, "u_fpLightBrightness", slot), static_cast<float>(slot + 1));
            EXPECT_EQ(FloatAt(s, "u_vLightPosition", slot), static_cast<float>(2 * (slot + 1)));
            EXPECT_EQ(FloatAt(s, "u_fpLightAngle", slot), 0.5f);
            EXPECT_NEAR(FloatAt(s, "u_vLightColor", slot), 1 / 255.0f, 1e-7);
        }
        // The slot map: ambient, skipped and tint entries are -1.
        ASSERT_EQ(s->lightSlots.GetLength(), entries.size());
        EXPECT_EQ(s->lightSlots[0], -1);
        EXPECT_EQ(s->lightSlots[3], -1);
        // Entries 5 to 13 are the nine directed lights: 5 takes slot 0, 12 takes slot 7, and 13
        // gets none.
        EXPECT_EQ(s->lightSlots[5], 0);
        EXPECT_EQ(s->lightSlots[12], 7);
        EXPECT_EQ(s->lightSlots[13], -1);

        // With room left, the tint entry follows the directed ones.
        s->LoadLights(entries.data(), 8);
        EXPECT_EQ(Ints(s, Shader::uCountLight, 1)[0], 4);
        EXPECT_EQ(IntAt(s, "u_typeLighting", 3), kLightTint);
        EXPECT_EQ(FloatAt(s, "u_fpLightBrightness", 3), 60.0f);
        EXPECT_EQ(IntAt(s, "u_typeLighting", 4), 0);  // the tail is cleared
        EXPECT_EQ(FloatAt(s, "u_fpLightBrightness", 4), 0.0f);
    });
    EXPECT_EQ(f.debug.Take(), "");
}

TEST(GLDefaultShader, BorderPassLoadsItsOffsetAndInvertsNormals) {
    Fixture f;
    ASSERT_NE(f.context, nullptr);
    RunOn(f.context.get(), [&] {
        Shader* s = f.Phong();
        ASSERT_EQ(s->Activate(), 0);
        s->borderCoefficient = 0.25f;
        s->borderBase = 1.5f;
        const S3DColor border{0x00FF8000, 0x00000010};
        s->SetBorderPass(true, &border, 4.0f);
        // Normals are turned round for the border pass, and the offset is minus (width x
        // coefficient + base): 4 x 0.25 + 1.5 = 2.5.
        EXPECT_EQ(Floats(s, Shader::uInverseNormal, 1)[0], -1.0f);
        EXPECT_EQ(Floats(s, Shader::uBorderOffset, 1)[0], -2.5f);
        const std::vector<float> mul = Floats(s, Shader::uEffectMulColor, 3);
        EXPECT_NEAR(mul[0], 1.0f, 1e-6);
        EXPECT_NEAR(mul[1], 128 / 255.0f, 1e-6);
        EXPECT_EQ(mul[2], 0.0f);
        // The border colour goes through the effect uniforms, so the cached effect has to name it
        // too.
        EXPECT_EQ(s->effectMul, 0xFF8000u);
        EXPECT_EQ(s->effectAdd, 0x10u);
        // Leaving the pass restores the normals and the offset, but not the effect colour; that
        // takes the SetEffectColor call below.
        s->SetBorderPass(false, nullptr, 0);
        EXPECT_EQ(Floats(s, Shader::uInverseNormal, 1)[0], 1.0f);
        EXPECT_EQ(Floats(s, Shader::uBorderOffset, 1)[0], 0.0f);
        // The effect cache follows the border colour: the identity loads again.
        s->SetEffectColor(nullptr, 0);
        EXPECT_EQ(Floats(s, Shader::uEffectMulColor, 3), (std::vector<float>{1, 1, 1}));
    });
}

}  // namespace
}  // namespace ZerovaGL
