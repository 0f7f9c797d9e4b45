#include "render3d/shading/rendering_shader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render3d/material.h"
#include "render3d/render_records.h"

namespace ZerovaGL {
namespace {

S3DLightEntry Entry(u8 kind, u32 colour, float brightness) {
    S3DLightEntry e;
    e.kind = kind;
    e.colour = colour;
    e.brightness = brightness;
    return e;
}

S3DLightEntry Positioned(u8 kind, u32 colour, float brightness, std::initializer_list<float> at,
                         std::initializer_list<float> direction) {
    S3DLightEntry e = Entry(kind, colour, brightness);
    std::copy(at.begin(), at.end(), e.position);
    std::copy(direction.begin(), direction.end(), e.direction);
    return e;
}

// A lit surface: gouraud shading, full diffusion, base multiply white.
S3DSurfaceAttribute LitSurface() {
    S3DSurfaceAttribute s;
    s.flagsShading = gouraud_shading;
    s.colorBase = {0xFFFFFF, 0};
    s.colorShade = {0, 0};
    s.diffusion = 256;
    return s;
}

// One vertex at (0, 0, 5) facing the eye (normal (0, 0, -1)).
struct Vertex {
    float normal[4] = {0, 0, -1, 0};
    float position[4] = {0, 0, 5, 1};
};

S3DColor Shade(S3DRenderingShader& shader, const S3DSurfaceAttribute& s,
               const S3DColor* in = nullptr, Vertex v = {}) {
    S3DColor out;
    shader.ShadeVertices(&out, s, v.normal, v.position, in, 1);
    return out;
}

TEST(RenderingShader, SetLightsSortsEntriesByKind) {
    const S3DLightEntry entries[] = {
        Entry(kLightAmbient, 0x102030, 1),
        Entry(kLightAmbient, 0x010203, 7),  // brightness is not used
        Positioned(kLightDirectional, 0x804020, 1.5f, {1, 2, 3}, {0, 0, 2}),
        Positioned(kLightDirectional, 0xFFFFFF, 2.0f, {}, {0, 0, 0}),
        Positioned(kLightSpot, 0x102030, 3, {4, 5, 6}, {3, 0, 4}),
        Positioned(kLightTint, 0x0000FF, 4, {}, {0, 1, 0}),
        Entry(3, 0xFFFFFF, 1),  // other kinds are ignored
    };
    S3DRenderingShader shader;
    EXPECT_STREQ(shader.GetClassName(), "ZerovaGL::S3DRenderingShader");
    EXPECT_TRUE(shader.IsKindOf(&NBXObject::classInfo));
    shader.SetLights(entries, 7);
    EXPECT_EQ(shader.ambientRed, 0x11u);
    EXPECT_EQ(shader.ambientGreen, 0x22u);
    EXPECT_EQ(shader.ambientBlue, 0x33u);
    ASSERT_EQ(shader.directionalLights.size(), 2u);
    const auto& d = shader.directionalLights[0];
    EXPECT_EQ(d.kind, 2u);
    EXPECT_EQ(d.red, 192);   // 128 x 1.5
    EXPECT_EQ(d.green, 96);  // 64 x 1.5
    EXPECT_EQ(d.blue, 48);   // 32 x 1.5
    EXPECT_EQ(d.direction[2], 1.0f);
    EXPECT_EQ(d.position[1], 2.0f);
    EXPECT_EQ(shader.directionalLights[1].red, 256);  // 510 capped
    EXPECT_EQ(shader.directionalLights[1].direction[2], 0.0f);
    ASSERT_EQ(shader.pointLights.size(), 1u);
    const auto& spot = shader.pointLights[0];
    EXPECT_EQ(spot.factor, 3.0f);
    EXPECT_EQ(spot.red, 0x10);  // unscaled
    EXPECT_FLOAT_EQ(spot.direction[0], 0.6f);
    ASSERT_EQ(shader.fogLights.size(), 1u);
    EXPECT_EQ(shader.fogLights[0].factor, 0.25f);
    // A second call starts over.
    shader.SetLights(entries + 6, 1);
    EXPECT_EQ(shader.ambientRed, 0u);
    EXPECT_TRUE(shader.directionalLights.empty());
}

TEST(RenderingShader, UnlitColoursComeFromBaseShadeAndInput) {
    S3DRenderingShader shader;
    S3DSurfaceAttribute s;
    s.colorBase = {0x8040FF, 0x102030};
    s.colorShade = {0x10A000, 0x200000};
    // dm = (0xFF, 0x00, 0x70), da = (0x30, 0x20, 0x00)
    EXPECT_EQ(Shade(shader, s), (S3DColor{0x7000FF, 0x002030}));
    const S3DColor in = {0x808080, 0x404040};
    // Low byte 0 with input colours: copied unchanged.
    EXPECT_EQ(Shade(shader, s, &in), in);
    // Shaded with no lights: the input scaled by dm + 1, da added, then
    // multiplied by a zero light sum and the shade colour added.
    s.flagsShading = gouraud_shading;
    s.ambient = 256;
    // mul = (0x80, 0, 0x38) + shade; add = (0x40 + 0x30, 0x20, 0x1C) + shade
    EXPECT_EQ(Shade(shader, s, &in), (S3DColor{0x48A080, 0x3C2070}));
}

TEST(RenderingShader, DirectionalLightDiffuseAndTwoSides) {
    struct Case {
        float normalZ;
        u64 extraFlags;
        u32 expectedMul;
    } cases[] = {
        {-1, 0, 0x3F3F3F},           // facing the light: 0xFF x 64 >> 8
        {1, 0, 0x3F3F3F},            // back-facing, nv >= 0: lit from both sides
        {1, single_side, 0x000000},  // single-sided: skipped
    };
    for (const Case& c : cases) {
        S3DRenderingShader shader;
        const S3DLightEntry light = Positioned(kLightDirectional, 0x404040, 1, {}, {0, 0, 1});
        shader.SetLights(&light, 1);
        S3DSurfaceAttribute s = LitSurface();
        s.flagsShading |= c.extraFlags;
        Vertex v;
        v.normal[2] = c.normalZ;
        EXPECT_EQ(Shade(shader, s, nullptr, v).rgbMul, c.expectedMul) << c.normalZ;
    }
}

TEST(RenderingShader, PointAndSpotLightsAttenuate) {
    // Light at the eye, the vertex 5 away along z; power 0 so J is the
    // brightness.
    struct Case {
        u8 kind;
        float brightness;
        float angle;
        float gradation;
        u32 expectedMul;  // 0x64 x J per channel
    } cases[] = {
        {kLightPoint, 1, 0, 0, 0x646464},
        {kLightPoint, 9, 0, 0, 0xC8C8C8},        // J 9 -> 2 (square root 3, capped)
        {kLightPoint, 2.25f, 0, 0, 0x969696},    // J 2.25 -> 1.5
        {kLightSpot, 9, 0.5f, 0.25f, 0x646464},  // J capped at 1; outside the soft edge
        {kLightSpot, 1, 0.5f, 1.0f, 0x323232},   // soft edge: (1 - 0.5) / 1
        // Exactly at the cone edge: nothing, whatever the soft edge says.
        {kLightSpot, 1, 1.0f, -0.5f, 0x000000},
        {kLightSpot, 1, 1.0f, 0.0f, 0x000000},
    };
    for (const Case& c : cases) {
        S3DRenderingShader shader;
        S3DLightEntry light = Positioned(c.kind, 0x646464, c.brightness, {0, 0, 0}, {0, 0, 1});
        light.angle = c.angle;
        light.gradation = c.gradation;
        shader.SetLights(&light, 1);
        // mul = 0xFF x L >> 8 with L = round(100 x J).
        const S3DColor out = Shade(shader, LitSurface());
        u32 expected = 0;
        for (int ch = 0; ch < 3; ++ch)
            expected |= ((255 * ((c.expectedMul >> (ch * 8)) & 0xFF)) >> 8) << (ch * 8);
        EXPECT_EQ(out.rgbMul, expected) << int{c.kind} << " " << c.brightness;
    }
}

TEST(RenderingShader, SpecularUsesTheReflectedLight) {
    // Light straight along the view: R = -V, q = -1, so the specular sum is
    // colour x s; it lands on the add colour.
    S3DRenderingShader shader;
    const S3DLightEntry light = Positioned(kLightDirectional, 0x102040, 1, {}, {0, 0, 1});
    shader.SetLights(&light, 1);
    S3DSurfaceAttribute s = LitSurface();
    s.colorBase = {0, 0};
    s.specular = 128;
    EXPECT_EQ(Shade(shader, s), (S3DColor{0, 0x081020}));
}

TEST(RenderingShader, FadeMovesTowardTheIdentity) {
    struct Case {
        u64 flags;
        i32 transparency;
        i32 deepness;
        S3DColor expected;
    } cases[] = {
        {gouraud_shading, 0, 0, {0x000000, 0x808080}},
        {gouraud_shading, 128, 0, {0x808080, 0x404040}},                    // H = 128
        {gouraud_shading | texture_mapping, 128, 0, {0x000000, 0x808080}},  // textured: none
        // |nv| = 1, r = 0.5: H = min(max(256 - 128, 0), 255) + 1 = 129
        {gouraud_shading | texture_mapping, 0, 128, {0x7F7F7F, 0x404040}},
    };
    for (const Case& c : cases) {
        S3DRenderingShader shader;
        S3DSurfaceAttribute s;
        s.flagsShading = c.flags;
        s.colorBase = {0, 0x808080};
        s.colorShade = {0, 0};
        s.ambient = 256;
        s.transparency = c.transparency;
        s.deepness = c.deepness;
        EXPECT_EQ(Shade(shader, s), c.expected) << c.transparency << " " << c.deepness;
    }
}

TEST(RenderingShader, LinearFogBlendsWithDepth) {
    struct Case {
        float start, end, z;
        S3DColor expected;
    } cases[] = {
        {0, 10, 5, {0x404040, 0x7F2040}},  // h 0.5: L = 128
        {0, 10, 12, {0, 0xFF4080}},        // h >= 1: the fog colour
        {10, 20, 5, {0x808080, 0}},        // before the start: unchanged
        {5, 5, 5, {0x808080, 0}},          // end = start: none at start
        {5, 5, 5.001f, {0, 0xFF4080}},     // ... full fog just past it
    };
    for (const Case& c : cases) {
        S3DRenderingShader shader;
        shader.SetFog(0xFF4080, c.start, c.end);
        shader.EnableFog(true);
        S3DSurfaceAttribute s;
        s.flagsShading = gouraud_shading;
        s.colorBase = {0x808080, 0};
        s.colorShade = {0, 0};
        s.ambient = 256;
        Vertex v;
        v.position[2] = c.z;
        const S3DColor out = Shade(shader, s, nullptr, v);
        EXPECT_EQ(out, c.expected) << c.start << " " << c.end << " " << c.z;
        // no_fog_effect does not stop linear fog; fog off does.
        shader.EnableFog(false);
        EXPECT_EQ(Shade(shader, s, nullptr, v), (S3DColor{0x808080, 0}));
    }
}

TEST(RenderingShader, FogLightsBlendUnlessTheSurfaceOptsOut) {
    // A blue fog light shining along +z on the vertex at z = 5.
    struct Case {
        float z;  // of the light
        float brightness;
        u64 extraFlags;
        S3DColor expected;
    } cases[] = {
        // a = 1, f = 1/20: L = round(12.8) = 13; 0x80 x 243 >> 8, 0xFF x 13 >> 8
        {0, 20, 0, {0x797979, 0x00000C}},
        {0, 0.5f, 0, {0, 0x0000FF}},  // f = 2: the light's colour
        {0, 0.5f, no_fog_effect, {0x808080, 0}},
        // Light behind the origin along its direction: a becomes the depth 5,
        // f = 0.25, L = 64.
        {-10, 20, 0, {0x606060, 0x00003F}},
        {10, 0.5f, 0, {0x808080, 0}},  // the vertex is behind the light
    };
    for (const Case& c : cases) {
        S3DRenderingShader shader;
        const S3DLightEntry fog =
            Positioned(kLightTint, 0x0000FF, c.brightness, {0, 0, c.z}, {0, 0, 1});
        shader.SetLights(&fog, 1);
        S3DSurfaceAttribute s;
        s.flagsShading = gouraud_shading | c.extraFlags;
        s.colorBase = {0x808080, 0};
        s.colorShade = {0, 0};
        s.ambient = 256;
        EXPECT_EQ(Shade(shader, s), c.expected) << c.brightness;
    }
}

}  // namespace
}  // namespace ZerovaGL
