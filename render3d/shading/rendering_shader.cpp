/*
 * Computes vertex colours on the CPU from a surface, lights and fog, as a multiply word and an add
 * word per vertex. SetLights sorts the light entries into an ambient sum and directional, point or
 * spot, and tint lists, and SetFog stores the depth fog; both must come before shading, which
 * reads that state. ShadeVertices combines the surface's base colour with the incoming colours and
 * hands the result to LightVertices, which lights, fades, tints and fogs it in place. Positions
 * are relative to an eye at the origin, since the normalised position serves as the viewing
 * direction.
 */
#include "render3d/shading/rendering_shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render3d/material.h"
#include "render3d/render_records.h"

namespace ZerovaGL {

const NBXClassInfo S3DRenderingShader::classInfo = {"ZerovaGL::S3DRenderingShader",
                                                    &NBXObject::classInfo, nullptr};

namespace {

// Rounds to nearest; huge values are held far beyond any channel and NaN
// counts as 0, so sums never overflow.
i64 Round(float v) {
    // NaN is the one value unequal to itself. It has to go before the clamp, which would pass it
    // on to a cast with no defined result.
    if (!(v == v))
        return 0;
    // Even after multiplication by a channel of 255, an i64 has room for tens of thousands of
    // terms this large.
    const float limit = 1e12f;
    return static_cast<i64>(std::nearbyint(std::clamp(v, -limit, limit)));
}

// Channel 0 is blue, 1 green and 2 red: Channel(0x112233, 0) is 0x33.
u32 Channel(u32 word, int c) {
    return (word >> (c * 8)) & 0xFF;
}

u32 Byte(i64 v) {
    return static_cast<u32>(std::clamp<i64>(v, 0, 255));
}

// Does not mask, so a channel above 255 would spill into its neighbour; callers limit the values
// first. The top byte comes out 0.
u32 Pack(const u32* channels) {
    return channels[0] | (channels[1] << 8) | (channels[2] << 16);
}

float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Normalises `v` in place when its length is above 0; returns the length.
float Normalise(float* v) {
    const float length = std::sqrt(Dot(v, v));
    if (length > 0) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
    return length;
}

// Moves a colour toward `colour` (B, G, R) by L / 256: the multiply bytes
// shrink, the add channels blend.
void BlendToward(S3DColor& c, const i64* colour, i64 weight) {
    // The clamp keeps 256 - l from going negative. At weight 128 a multiply byte of 255 becomes
    // 127, and an add channel of 0 blended toward 200 becomes 100.
    const i64 l = std::clamp<i64>(weight, 0, 256);
    u32 mul = 0, add[3];
    for (int shift = 0; shift < 32; shift += 8)
        mul |= static_cast<u32>((((c.rgbMul >> shift) & 0xFF) * (256 - l)) >> 8) << shift;
    for (int ch = 0; ch < 3; ++ch)
        add[ch] = Byte(((i64{Channel(c.rgbAdd, ch)} * (256 - l)) >> 8) + ((colour[ch] * l) >> 8));
    c.rgbMul = mul;
    c.rgbAdd = Pack(add) | (c.rgbAdd & 0xFF000000u);
}

// A multiply word of 0 removes the surface, leaving only the fog colour. Unlike BlendToward, this
// also clears the top byte of rgbAdd.
void FullFog(S3DColor& c, const i64* colour) {
    const u32 add[3] = {Byte(colour[0]), Byte(colour[1]), Byte(colour[2])};
    c.rgbMul = 0;
    c.rgbAdd = Pack(add);
}

}  // namespace

// Replaces the earlier lights: the lists and the ambient sum are emptied first, so null entries or
// a count of 0 leave none.
void S3DRenderingShader::SetLights(const S3DLightEntry* entries, u32 count) {
    ambientRed = ambientGreen = ambientBlue = 0;
    directionalLights.clear();
    pointLights.clear();
    fogLights.clear();
    for (u32 i = 0; entries && i < count; ++i) {
        const S3DLightEntry& e = entries[i];
        const i32 blue = static_cast<i32>(Channel(e.colour, 0));
        const i32 green = static_cast<i32>(Channel(e.colour, 1));
        const i32 red = static_cast<i32>(Channel(e.colour, 2));
        if (e.kind == kLightAmbient) {
            // Ambient entries add up without regard to brightness. The sum may pass 255, as the
            // result is only limited when LightVertices packs it.
            ambientRed += static_cast<u32>(red);
            ambientGreen += static_cast<u32>(green);
            ambientBlue += static_cast<u32>(blue);
            continue;
        }
        if (e.kind != kLightDirectional && e.kind != kLightPoint && e.kind != kLightSpot &&
            e.kind != kLightTint)
            continue;
        Light light{};
        std::memcpy(light.position, e.position, sizeof(light.position));
        std::memcpy(light.direction, e.direction, sizeof(light.direction));
        // A zero direction stays zero, and such a light then adds nothing, because its products
        // with the normal are 0.
        Normalise(light.direction);
        light.kind = e.kind;
        light.red = red;
        light.green = green;
        light.blue = blue;
        if (e.kind == kLightDirectional) {
            auto scaled = [&e](i32 channel) {
                // Brightness is applied once here, as a directional light does not depend on the
                // vertex. At 1.5 a channel of 100 becomes 150, and 200 is held at 256.
                return static_cast<i32>(std::min<i64>(Round(channel * e.brightness), 256));
            };
            light.red = scaled(red);
            light.green = scaled(green);
            light.blue = scaled(blue);
            directionalLights.push_back(light);
        } else if (e.kind == kLightTint) {
            // Keeps the reciprocal so that LightVertices only multiplies: with brightness 500, a
            // measure of 250 gives half the tint and 500 the full tint.
            light.factor = 1.0f / e.brightness;
            fogLights.push_back(light);
        } else {
            light.factor = e.brightness;
            light.power = e.attenuation;
            light.angle = e.angle;
            light.gradation = e.gradation;
            pointLights.push_back(light);
        }
    }
}

// Turns the range into a start and a scale: 10 to 110 gives 0.01, so depth 60 is half fogged.
void S3DRenderingShader::SetFog(u32 colour, float start, float end) {
    fogColour = colour;
    fogStart = start;
    // end == start gives an infinite scale: a step at start.
    fogScale = 1.0f / (end - start);
}

// Adds one light's diffuse and specular share to the sums, in B, G, R order. `light.direction` is
// the way the light travels, so k below 0 means it meets the side the normal points to.
void S3DRenderingShader::AccumulateLight(LightSums& sums, const Light& light, const float* normal,
                                         const float* view, float nv) {
    const float* l = light.direction;
    const float k = Dot(normal, l);
    // Light from behind counts only on a two-sided surface whose normal points away from the eye
    // (nv >= 0), that is, when the back is what is seen. The negated form also rejects a NaN k.
    if (!(k < 0 || (k >= 0 && sums.twoSided && nv >= 0)))
        return;
    const float absK = std::fabs(k);
    const i32 colour[3] = {light.blue, light.green, light.red};
    for (int c = 0; c < 3; ++c)
        sums.diffuse[c] += Round(static_cast<float>(colour[c]) * sums.diffusion * absK);
    if (sums.specularity == 0)
        return;
    // Reflection of the light about the normal; a fixed exponent of 2.
    const float ln = Dot(l, normal);
    const float r[3] = {l[0] - 2 * ln * normal[0], l[1] - 2 * ln * normal[1],
                        l[2] - 2 * ln * normal[2]};
    // `view` runs from the eye to the vertex, so a negative q means the reflection heads back to
    // the eye. With q -0.5, colour 200 and specularity 1 the share is 50.
    const float q = Dot(view, r);
    if (q < 0)
        for (int c = 0; c < 3; ++c)
            sums.specular[c] += Round(static_cast<float>(colour[c]) * q * q * sums.specularity);
}

void S3DRenderingShader::ShadeVertices(S3DColor* out, const S3DSurfaceAttribute& surface,
                                       const float* normals, const float* positions,
                                       const S3DColor* in, u32 n) {
    if (in && (surface.flagsShading & 0xFF) == 0) {
        std::copy(in, in + n, out);
        return;
    }
    // Splits the base colour into the shade colour, which LightVertices adds back, and the rest,
    // which light scales. With base 200 and shade 50 the rest is 150: no light gives 50, a light
    // sum of 128 gives 125 and 256 gives 200. Where shade exceeds base, the rest is held at 0.
    u32 dm[3], da[3];
    for (int c = 0; c < 3; ++c) {
        dm[c] =
            Channel(surface.colorBase.rgbMul, c) -
            std::min(Channel(surface.colorBase.rgbMul, c), Channel(surface.colorShade.rgbMul, c));
        da[c] =
            Channel(surface.colorBase.rgbAdd, c) -
            std::min(Channel(surface.colorBase.rgbAdd, c), Channel(surface.colorShade.rgbAdd, c));
    }
    for (u32 i = 0; i < n; ++i) {
        // Null `in` gives what {0xFFFFFF, 0} would, since ((dm + 1) * 255) >> 8 equals dm for any
        // byte.
        if (!in) {
            out[i] = {Pack(dm), Pack(da)};
            continue;
        }
        u32 mul[3], add[3];
        for (int c = 0; c < 3; ++c) {
            // The + 1 lets 255 act as exactly one: (256 * v) >> 8 is v.
            mul[c] = ((dm[c] + 1) * Channel(in[i].rgbMul, c)) >> 8;
            add[c] = Byte(i64{((dm[c] + 1) * Channel(in[i].rgbAdd, c)) >> 8} + da[c]);
        }
        out[i] = {Pack(mul), Pack(add)};
    }
    LightVertices(surface, normals, positions, out, n);
}

// Works in place on colours that already hold base minus shade. Normals and positions take four
// floats per vertex, of which the fourth is not read. When the low flag byte is 0 nothing changes,
// fog included.
void S3DRenderingShader::LightVertices(const S3DSurfaceAttribute& surface, const float* normals,
                                       const float* positions, S3DColor* colours, u32 n) {
    const u64 flags = surface.flagsShading;
    if ((flags & 0xFF) == 0)
        return;
    LightSums base;
    base.diffusion = static_cast<float>(surface.diffusion) / 256.0f;
    base.specularity = static_cast<float>(surface.specular) / 256.0f;
    base.twoSided = (flags & single_side) == 0;
    const float deepness = static_cast<float>(surface.deepness) / 256.0f;
    // Transparency alone fades only untextured surfaces, but with a non-zero deepness it counts
    // for textured ones too.
    const bool fades = (!(flags & texture_mapping) && surface.transparency != 0) || deepness != 0;
    const i64 ambient[3] = {ambientBlue, ambientGreen, ambientRed};
    const i64 fogRgb[3] = {Channel(fogColour, 0), Channel(fogColour, 1), Channel(fogColour, 2)};

    for (u32 i = 0; i < n; ++i) {
        float normal[3], view[3];
        std::memcpy(normal, normals + std::size_t{i} * 4, sizeof(normal));
        const float* position = positions + std::size_t{i} * 4;
        std::memcpy(view, position, sizeof(view));
        Normalise(normal);
        Normalise(view);
        const float nv = Dot(normal, view);

        LightSums sums = base;
        // Light sums are in 1/256 units, so 256 leaves a channel unchanged. The surface's own
        // ambient level is the starting value.
        for (i64& s : sums.diffuse)
            s = surface.ambient;
        for (const Light& light : directionalLights)
            AccumulateLight(sums, light, normal, view, nv);
        for (const Light& light : pointLights) {
            // Points from the light to the vertex, the same sense as a directional light's
            // direction, so AccumulateLight can serve both.
            float d[3] = {position[0] - light.position[0], position[1] - light.position[1],
                          position[2] - light.position[2]};
            const float distance = std::sqrt(Dot(d, d));
            // Skips a vertex at the light itself, which would divide by zero, and a NaN distance.
            if (!(distance >= 1e-5f))
                continue;
            for (float& v : d)
                v /= distance;
            // Brightness over distance to the power of attenuation: brightness 50, distance 100
            // and attenuation 1 give 0.5.
            float j = std::pow(1.0f / distance, light.power) * light.factor;
            if (light.kind == kLightSpot) {
                j = std::min(j, 1.0f);
                const float cosine = Dot(light.direction, d);
                // Angles are compared as cosines, so the larger value is nearer the cone's axis.
                if (cosine <= light.angle)
                    continue;
                // Fades from the cone's edge inward: with angle 0.8 and gradation 0.1, a cosine of
                // 0.85 gets half. A gradation of 0 never reaches the division, because the
                // difference is above 0 here.
                if (light.gradation >= cosine - light.angle)
                    j *= (cosine - light.angle) / light.gradation;
            } else if (j > 1) {
                // Compresses strong point lights instead of cutting them at 1 as for spots; the
                // cap of 2 is reached at j = 4.
                j = std::min(std::sqrt(j), 2.0f);
            }
            Light directional = light;
            std::memcpy(directional.direction, d, sizeof(d));
            // The limits keep the rounded i64 within i32 before the cast.
            directional.red =
                static_cast<i32>(std::clamp<i64>(Round(light.red * j), -1 << 20, 1 << 20));
            directional.green =
                static_cast<i32>(std::clamp<i64>(Round(light.green * j), -1 << 20, 1 << 20));
            directional.blue =
                static_cast<i32>(std::clamp<i64>(Round(light.blue * j), -1 << 20, 1 << 20));
            AccumulateLight(sums, directional, normal, view, nv);
        }

        S3DColor& colour = colours[i];
        u32 mul[3], add[3];
        for (int c = 0; c < 3; ++c) {
            const i64 l = sums.diffuse[c] + ambient[c];
            mul[c] = Byte(((i64{Channel(colour.rgbMul, c)} * l) >> 8) +
                          Channel(surface.colorShade.rgbMul, c));
            // Specular light goes into the add channel only, so the multiply colour does not tint
            // it.
            add[c] = Byte(((i64{Channel(colour.rgbAdd, c)} * l) >> 8) +
                          Channel(surface.colorShade.rgbAdd, c) + sums.specular[c]);
        }

        if (fades) {
            // h is the opacity in 1/256 units. Deepness lowers it most where the surface faces the
            // eye: with transparency 0 and deepness 0.5 it is 129 face on and 256 edge on.
            i64 h = std::clamp<i64>(256 - i64{surface.transparency}, 0, 256);
            if (deepness != 0)
                h = std::min<i64>(std::max<i64>(h - Round(std::fabs(nv) * deepness * 256.0f), 0),
                                  255) +
                    1;
            for (int c = 0; c < 3; ++c) {
                // Fading moves the colour toward add 0 and multiply 255, which has no effect. At h
                // 129 a multiply of 55 becomes 155.
                add[c] = static_cast<u32>((add[c] * h) >> 8);
                mul[c] = 255 - static_cast<u32>(((255 - mul[c]) * h) >> 8);
            }
        }
        colour.rgbMul = Pack(mul) | (colour.rgbMul & 0xFF000000u);
        colour.rgbAdd = Pack(add) | (colour.rgbAdd & 0xFF000000u);

        if (!(flags & no_fog_effect)) {
            for (const Light& light : fogLights) {
                float t[3] = {position[0] - light.position[0], position[1] - light.position[1],
                              position[2] - light.position[2]};
                Normalise(t);
                float a = Dot(light.direction, t);
                if (!(a > 0))
                    continue;
                // A negative product means the eye lies on the side the light points to; the
                // measure is then the vertex's view depth instead of the cosine.
                if (Dot(light.position, light.direction) < 0)
                    a = position[2];
                const float f = light.factor * a;
                const i64 rgb[3] = {light.blue, light.green, light.red};
                // A negative f is clamped to weight 0 in BlendToward, and a NaN fails both tests;
                // either way the colour stays.
                if (f < 1)
                    BlendToward(colour, rgb, Round(f * 256.0f));
                else if (f >= 1)
                    FullFog(colour, rgb);
            }
        }
        // Depth fog comes after the tints, so it covers them as well as the surface.
        if (fogEnabled) {
            // With end == start the scale is infinite: 0 x infinity at the
            // start depth is not a number and adds no fog.
            const float h = (position[2] - fogStart) * fogScale;
            if (h > 0) {
                if (h < 1)
                    BlendToward(colour, fogRgb, Round(h * 256.0f));
                else
                    FullFog(colour, fogRgb);
            }
        }
    }
}

}  // namespace ZerovaGL
