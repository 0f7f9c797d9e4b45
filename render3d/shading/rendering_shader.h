// S3DRenderingShader: per-vertex lighting. A material's surface attribute,
// the camera-space lights of a render context and per-vertex normals and
// positions become one S3DColor per vertex: a multiply colour and an add
// colour that the rasteriser applies to each texel (or, untextured, to the
// background). Ambient, diffuse and specular terms from directional, point
// and spot lights, a shade colour that holds in darkness, a view-angle and
// transparency fade, fog lights and linear depth fog. Colour arithmetic is
// integer on 8-bit channels in units of 1/256; every channel saturates.
//
// Not locked: the owner calls SetLights and the fog setters between
// submissions, never while one is being lit.
#pragma once

#include <vector>

#include "base/object/object.h"
#include "base/types.h"
#include "render3d/color3d.h"

namespace ZerovaGL {

struct S3DLightEntry;
struct S3DSurfaceAttribute;

class S3DRenderingShader : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    // One light as the shader uses it (14 words).
    struct Light {
        float position[3];
        float direction[3];  // normalised (kept when of length 0)
        u32 kind;            // 2 directional, 4 point, 6 spot, 8 fog light
        float factor;        // point / spot: brightness; fog light: 1 / brightness
        float power;         // point / spot: attenuation power
        float angle;         // spot: cosine of the cone
        float gradation;     // spot: width of the soft edge in cosine units
        i32 red;             // directional: channel x brightness, at most 256
        i32 green;
        i32 blue;
    };
    static_assert(sizeof(Light) == 56, "a light is 14 words");

    // Running sums of one vertex's lighting, and the surface's factors.
    struct LightSums {
        i64 diffuse[3] = {};    // B, G, R
        i64 specular[3] = {};   // B, G, R
        float diffusion = 0;    // diffusion / 256
        float specularity = 0;  // specular / 256
        bool twoSided = true;
    };

    S3DRenderingShader() = default;
    ~S3DRenderingShader() override = default;

    // Out colours for n vertices: the surface's unlit colours (from the
    // input colours when given), then lit by LightVertices.
    virtual void ShadeVertices(S3DColor* out, const S3DSurfaceAttribute& surface,
                               const float* normals, const float* positions, const S3DColor* in,
                               u32 n);
    // Lights n colours in place.
    virtual void LightVertices(const S3DSurfaceAttribute& surface, const float* normals,
                               const float* positions, S3DColor* colours, u32 n);

    // Rebuilds the ambient sums and the three light lists from camera-space
    // entries; kinds other than 1, 2, 4, 6 and 8 are ignored.
    void SetLights(const S3DLightEntry* entries, u32 count);
    // Adds one light's diffuse and specular terms for the normal `normal`
    // and view vector `view` (both normalised), nv = normal . view.
    static void AccumulateLight(LightSums& sums, const Light& light, const float* normal,
                                const float* view, float nv);

    // Linear fog from `start` to `end`; end == start makes the fog a step
    // at start (the scale becomes infinite, and depths at start get none).
    void SetFog(u32 colour, float start, float end);
    void EnableFog(bool enable) { fogEnabled = enable ? 1 : 0; }

    u32 ambientRed = 0;
    u32 ambientGreen = 0;
    u32 ambientBlue = 0;
    std::vector<Light> directionalLights;
    std::vector<Light> pointLights;  // point and spot
    std::vector<Light> fogLights;
    u32 fogEnabled = 0;
    u32 fogColour = 0;  // 0x00RRGGBB
    float fogStart = 0;
    float fogScale = 0;  // 1 / (end - start)
};

}  // namespace ZerovaGL
