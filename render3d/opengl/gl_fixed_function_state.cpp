#include "render3d/opengl/gl_fixed_function_state.h"

#include <algorithm>
#include <cmath>

#include "render3d/opengl/gl_api.h"
#include "render3d/opengl/gl_entry_points.h"

namespace ZerovaGL {
namespace {

constexpr int kMaxFixedLights = 8;

void ColorOf(u32 word, float out[4]) {
    out[0] = static_cast<float>((word >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((word >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(word & 0xFF) / 255.0f;
    out[3] = 1.0f;
}

void Light(GLenum light, GLenum name, const float* values, const char* label) {
    glLightfv(light, name, values);
    zglCheckOpenGLError(label);
}

void Light(GLenum light, GLenum name, float value, const char* label) {
    glLightf(light, name, value);
    zglCheckOpenGLError(label);
}

}  // namespace

void FixedFunctionState::InitFixedState() {
    *this = FixedFunctionState();
}

void FixedFunctionState::SetFixedEffectColor(const S3DColor* color, u32 alphaLevel) {
    std::fill_n(mulColor, 3, 1.0f);
    std::fill_n(addColor, 3, 0.0f);
    mulActive = addActive = 0;
    if (color) {
        float c[4];
        mulActive = (color->rgbMul & 0xFFFFFF) != 0xFFFFFF;
        if (mulActive) {
            ColorOf(color->rgbMul, c);
            std::copy_n(c, 3, mulColor);
        }
        addActive = (color->rgbAdd & 0xFFFFFF) != 0;
        if (addActive) {
            ColorOf(color->rgbAdd, c);
            std::copy_n(c, 3, addColor);
        }
    }
    alphaFactor = effectiveAlpha =
        alphaLevel <= 256 ? static_cast<float>(256 - alphaLevel) / 256.0f : 0.0f;
}

void FixedFunctionState::LoadFixedLights(const S3DLightEntry* entries, u32 count) {
    if (!lighting) {
        glDisable(GL_LIGHTING);
        zglCheckOpenGLError("glDisable(GL_LIGHTING)");
        return;
    }
    if (!entries)
        count = 0;
    int used = 0;
    u32 ambient[3] = {};
    for (u32 i = 0; i < count && used < kMaxFixedLights; ++i) {
        const S3DLightEntry& e = entries[i];
        if (e.kind == kLightAmbient) {
            for (int c = 0; c < 3; ++c)
                ambient[c] = std::min<u32>(255, ambient[c] + ((e.colour >> (16 - 8 * c)) & 0xFF));
            continue;
        }
        if (e.kind != kLightDirectional && e.kind != kLightPoint && e.kind != kLightSpot)
            continue;
        const GLenum light = GL_LIGHT0 + static_cast<GLenum>(used++);
        glEnable(light);
        zglCheckOpenGLError("glEnable(GL_LIGHTx)");
        float colour[4];
        ColorOf(e.colour, colour);
        Light(light, GL_AMBIENT, colour, "glLightfv(GL_AMBIENT)");
        Light(light, GL_DIFFUSE, colour, "glLightfv(GL_DIFFUSE)");
        Light(light, GL_SPECULAR, colour, "glLightfv(GL_SPECULAR)");
        if (e.kind == kLightDirectional) {
            const float position[4] = {-e.direction[0], -e.direction[1], -e.direction[2], 0};
            Light(light, GL_POSITION, position, "glLightfv(GL_POSITION)");
            Light(light, GL_CONSTANT_ATTENUATION, e.brightness,
                  "glLightf(GL_CONSTANT_ATTENUATION)");
            Light(light, GL_LINEAR_ATTENUATION, 0.0f, "glLightf(GL_LINEAR_ATTENUATION)");
            // A directional light is no spot: the cutoff of earlier users goes.
            Light(light, GL_SPOT_CUTOFF, 180.0f, "glLightf(GL_SPOT_CUTOFF)");
        } else {
            const float position[4] = {e.position[0], e.position[1], e.position[2], 1};
            Light(light, GL_POSITION, position, "glLightfv(GL_POSITION)");
            float cutoff = 180.0f;
            if (e.kind == kLightSpot) {
                const float direction[4] = {e.direction[0], e.direction[1], e.direction[2], 1};
                Light(light, GL_SPOT_DIRECTION, direction, "glLightfv(GL_SPOT_DIRECTION)");
                // OpenGL takes 0 to 90 (or 180): a wider cone, or a cosine
                // out of range, would be refused and leave a stale value.
                const double angle = std::clamp(static_cast<double>(e.angle), -1.0, 1.0);
                cutoff =
                    static_cast<float>(std::clamp(std::acos(angle) * 57.29577951308232, 0.0, 90.0));
            }
            Light(light, GL_SPOT_CUTOFF, cutoff, "glLightf(GL_SPOT_CUTOFF)");
            Light(light, GL_LINEAR_ATTENUATION, e.brightness, "glLightf(GL_LINEAR_ATTENUATION)");
            Light(light, GL_CONSTANT_ATTENUATION, 0.0f, "glLightf(GL_CONSTANT_ATTENUATION)");
        }
        Light(light, GL_QUADRATIC_ATTENUATION, 0.0f, "glLightf(GL_QUADRATIC_ATTENUATION)");
    }
    if ((ambient[0] | ambient[1] | ambient[2]) != 0 && used < kMaxFixedLights) {
        const GLenum light = GL_LIGHT0 + static_cast<GLenum>(used++);
        glEnable(light);
        zglCheckOpenGLError("glEnable(GL_LIGHTx)");
        const float colour[4] = {ambient[0] / 255.0f, ambient[1] / 255.0f, ambient[2] / 255.0f,
                                 1.0f};
        const float zero[4] = {0, 0, 0, 1};
        Light(light, GL_AMBIENT, colour, "glLightfv(GL_AMBIENT)");
        Light(light, GL_DIFFUSE, zero, "glLightfv(GL_DIFFUSE)");
        Light(light, GL_SPECULAR, zero, "glLightfv(GL_SPECULAR)");
        Light(light, GL_POSITION, zero, "glLightfv(GL_POSITION)");
        Light(light, GL_SPOT_CUTOFF, 180.0f, "glLightf(GL_SPOT_CUTOFF)");
        Light(light, GL_CONSTANT_ATTENUATION, 1.0f, "glLightf(GL_CONSTANT_ATTENUATION)");
        Light(light, GL_LINEAR_ATTENUATION, 0.0f, "glLightf(GL_LINEAR_ATTENUATION)");
        Light(light, GL_QUADRATIC_ATTENUATION, 0.0f, "glLightf(GL_QUADRATIC_ATTENUATION)");
    }
    for (int i = used; i < kMaxFixedLights; ++i)
        glDisable(GL_LIGHT0 + static_cast<GLenum>(i));
    if (used > 0)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
    zglCheckOpenGLError("glEnable(GL_LIGHTING)");
}

void SetFixedFog(u32 color, float start, float end) {
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glHint(GL_FOG_HINT, GL_DONT_CARE);
    float colour[4];
    ColorOf(color, colour);
    glFogfv(GL_FOG_COLOR, colour);
    glFogf(GL_FOG_DENSITY, 1.0f);
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
    zglCheckOpenGLError("glFogf(GL_FOG_END)");
}

}  // namespace ZerovaGL
