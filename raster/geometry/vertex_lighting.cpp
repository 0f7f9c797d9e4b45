// Vertex lighting: ambient, directional, point and spot lights with
// thresholded (SSE form) or squared (x87 form) highlights, an environment
// image (the material's or the device's), tint lights, depth fog and a
// view-dependent fade, in 16-bit saturating channel arithmetic; and the
// caller's extra opacity and colour modulation of a lit entry.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster/device/polygon_device_internal.h"
#include "raster/geometry/geometry_forms.h"

namespace e3d_geometry {
namespace {

// Channels in colour-pair order: B, G, R, fourth.
using Channels = i64[4];

// Products are formed in full in i64 and cut to 16 bits only here, so 40000 becomes 32767 instead
// of wrapping to a negative value.
i64 Sat(i64 v) {
    return std::clamp<i64>(v, -32768, 32767);
}

// The light records hold R, G, B; colour pairs B, G, R.
constexpr int kLightIndex[3] = {2, 1, 0};

i64 RoundI(double v) {
    // NaN has to go first because the clamp would let it through. The clamp then keeps the cast
    // inside the range of i64.
    if (std::isnan(v))
        return 0;
    return static_cast<i64>(std::nearbyint(std::clamp(v, -4e18, 4e18)));
}

// Unit length through a double-precision length; a vector without a
// finite, non-zero length counts as zero (it lights nothing).
Vec3 Unit(Vec3 v) {
    // The squares are taken in double because a float component above roughly 1.8e19 would
    // overflow to infinity when squared in float.
    const double length =
        std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y +
                  static_cast<double>(v.z) * v.z);
    if (!(length > 0) || !std::isfinite(length))
        return {0, 0, 0};
    return {static_cast<float>(v.x / length), static_cast<float>(v.y / length),
            static_cast<float>(v.z / length)};
}

// Whether a shadow map hides point P (unit normal n) from the directional
// light: P carried along the shadow axis onto the image plane, the largest
// of the four depths around its texel against its distance, less the
// biases.
bool Shadowed(const E3DDirectionalLight& light, Vec3 P, Vec3 n, Vec3 l) {
    const auto* map = static_cast<const E3DImageDescriptor*>(light.projectorTexture);
    // Without a readable 32-bit map the light casts no shadow.
    if (map == nullptr || map->depth != 32 || map->pixels == nullptr || map->width < 1 ||
        map->height < 1)
        return false;
    const Vec3 O = Load3(light.projector[0]), A = Load3(light.projector[1]);
    const Vec3 C = Load3(light.projector[2]), U = Load3(light.projector[3]);
    const Vec3 V = Load3(light.projectorV);
    const double along = Dot(A, P - O);
    // When P lies level with O along the axis, the division gives a value that is not finite. The
    // range test below then fails and the point stays lit.
    const Vec3 q = O + (P - O) * static_cast<float>(light.projectorDistance / along);
    const double u = std::trunc(Dot(q - C, U)), v = std::trunc(Dot(q - C, V));
    // Written so that NaN fails it too. Points projected outside the image are lit. Truncation
    // comes first, so -0.5 still falls in column 0.
    if (!(u >= 0 && u < map->width && v >= 0 && v < map->height))
        return false;
    const i64 x = static_cast<i64>(u), y = static_cast<i64>(v);
    float depth = -INFINITY;
    for (int k = 0; k < 4; ++k) {
        // The low bit of k steps one column and the high bit one row. At the right and bottom
        // edges the last texel is repeated instead of reading past the image.
        const i64 sx = std::min<i64>(x + (k & 1), map->width - 1);
        const i64 sy = std::min<i64>(y + (k >> 1), map->height - 1);
        float value;
        std::memcpy(&value, map->pixels + sy * map->pitch + sx * 4, 4);
        depth = std::max(depth, value);
    }
    float b0, b1;
    // The bias words are reinterpreted bit for bit as floats, not converted by value.
    std::memcpy(&b0, &light.projectorWords[0], 4);
    std::memcpy(&b1, &light.projectorWords[1], 4);
    // 1 - c * c is 0 when the light meets the surface head on and 1 when it grazes it, so the
    // second bias grows with the tilt. With b0 = 0.01, b1 = 0.02 and a distance of 100, the
    // compared distance is 99 head on and 97 at grazing.
    const double c = Dot(l, n * -1.0f);
    return along * (1 - b0 - b1 * (1 - c * c)) >= depth;
}

void Unpack(u32 colour, Channels out) {
    for (int k = 0; k < 4; ++k)
        out[k] = (colour >> (8 * k)) & 0xFF;
}

// kClear draws the multiplier toward 256 and kBlack draws it toward 0; both draw the additive
// colour toward 0.
enum class Fade { kNone, kClear, kBlack };

// Material flags of environment mapping and of the materials tint lights
// leave alone.
constexpr u32 kMaterialEnvironment = 0x2000;
constexpr u32 kDeviceEnvironment = 0x4000;
constexpr u32 kNoTint = 0x10000000;

// An environment image the lookup can read: 32 bits with pixels.
bool UsableEnvironment(const E3DTexture* image) {
    return image != nullptr && image->depth == 32 && image->pixels != nullptr && image->width > 0 &&
           image->height > 0;
}

// Values that depend on the material and device but not on the vertex. Terms fills them once per
// LightAll call and LightOne only reads them. The dark colours are already weighted by the ambient
// weight. The environment pointer is borrowed, and null means no mapping.
struct MaterialTerms {
    i64 diffuse, specular, size, k;
    Channels ambient, darkM, darkA;
    Fade fade;
    bool fadeWithAngle;
    const E3DTexture* environment;
};

MaterialTerms Terms(Form form, const E3DPolygonDevice* device, const E3DSurfaceMaterial* m) {
    // Zero initialisation matters: it leaves fade at kNone and environment at null when no branch
    // below sets them.
    MaterialTerms t{};
    const bool sse = form == Form::kSSE;
    // Only the SSE form limits the strengths to 0..4096; the x87 form takes them as they are.
    t.diffuse = sse ? std::clamp<i64>(m->diffusion, 0, 4096) : m->diffusion;
    t.specular = sse ? std::clamp<i64>(m->specular, 0, 4096) : m->specular;
    t.size = std::min<i64>(m->specularSize, 256);
    // Scales the part of the highlight range above the threshold. A size of 192 leaves 64 steps
    // and gives 1024; a size of 256 would leave none, so the divisor is held at 1.
    t.k = 65536 / std::max<i64>(1, 256 - t.size);
    Channels dm, da;
    Unpack(m->darkMultiplier, dm);
    Unpack(m->darkAdditive, da);
    for (int c = 0; c < 4; ++c) {
        // The first three channels go through kLightIndex because the device stores R, G, B; the
        // fourth sits at index 3 in both orders.
        const i64 sum = c < 3 ? device->ambientSum[kLightIndex[c]] : device->ambientSum[3];
        const i64 factor = c < 3 ? device->ambientWeight[kLightIndex[c]] : device->ambientWeight[3];
        t.ambient[c] = Sat(sum + ((i64{m->ambient} * factor) >> 8));
        t.darkM[c] = (dm[c] * factor) >> 8;
        t.darkA[c] = (da[c] * factor) >> 8;
    }
    const bool textured = (m->flags & 0x1000) != 0;
    const bool kind4 = (m->flags & 6) == 4;
    // Angular transparency takes precedence and always selects a fade. With plain transparency
    // alone, a material that would have faded to black gets no fade at all. Only the SSE form
    // exempts kind4 from the textured case.
    if (m->angularTransparency != 0) {
        t.fadeWithAngle = true;
        t.fade = sse ? (textured && !kind4 ? Fade::kBlack : Fade::kClear)
                     : (textured ? Fade::kBlack : Fade::kClear);
    } else if (m->transparency > 0) {
        t.fade = (sse ? (!textured || kind4) : !textured) ? Fade::kClear : Fade::kNone;
    }
    // The device's environment image (flag 0x4000) comes before the
    // material's own (flag 0x2000); the x87 form maps none.
    if (sse && (m->flags & kDeviceEnvironment) != 0 &&
        UsableEnvironment(device->viewExtra.environment))
        t.environment = device->viewExtra.environment;
    else if (sse && (m->flags & kMaterialEnvironment) != 0 && UsableEnvironment(m->mainTexture))
        t.environment = m->mainTexture;
    return t;
}

// The environment texel along the reflected view direction.
u32 EnvironmentTexel(const E3DPolygonDevice* device, const E3DTexture* image, Vec3 v, Vec3 n) {
    const Vec3 d = v + n * (2 * Dot(v, n));
    // Only the rotation part of the first two rows is applied, since d is a direction and must not
    // be translated.
    const float* r = device->inverseView;
    const float x = r[0] * d.x + r[1] * d.y + r[2] * d.z;
    const float y = r[4] * d.x + r[5] * d.y + r[6] * d.z;
    const double w = image->width - 1, h = image->height - 1;
    // Maps -1..1 onto the columns: for a width of 257, x = 0 gives column 128 and x = 1 gives 256.
    // Anything beyond is held at the edge texel.
    const i64 u = std::clamp<i64>(RoundI(x * w / 2 + w / 2), 0, image->width - 1);
    const i64 t = std::clamp<i64>(RoundI(y * h / 2 + h / 2), 0, image->height - 1);
    u32 texel;
    std::memcpy(&texel, image->pixels + u * 4 + t * i64{image->pitch}, 4);
    return texel;
}

// Lights one vertex in place: pair[0] holds the multiplier bytes and pair[1] the additive bytes.
// Light is first summed into lit and specular, then folded with the incoming pair. Tint, fog and
// fade follow in that order, each working on the result of the one before, so reordering them
// changes the picture. Byte limits are applied at the end, which lets intermediate values go above
// 255 or below 0.
void LightOne(Form form, const E3DPolygonDevice* device, const E3DSurfaceMaterial* m,
              const MaterialTerms& t, const float* normal, const float* position, u32* pair) {
    const bool sse = form == Form::kSSE;
    const int channels = sse ? 4 : 3;
    const Vec3 P = Load3(position);
    const Vec3 V = Unit(P);
    const Vec3 n = Unit(Load3(normal));
    // Only the sign of side is used, so the normal needs no unit length here. It is negative when
    // the normal points back toward the origin, from which V is measured.
    const float side = Dot(Load3(normal), P);
    const bool oneSided = (m->flags & 0x10000) != 0;
    // The normal is negated so that a light travelling against it gives a positive product; a
    // normal of (0, 0, -1) becomes (0, 0, 256).
    const i64 ni[3] = {RoundI(-n.x * 256.0), RoundI(-n.y * 256.0), RoundI(-n.z * 256.0)};
    Channels lit, specular = {};
    for (int c = 0; c < 4; ++c)
        lit[c] = t.ambient[c];
    // Decides whether a light reaches the visible side. For two-sided materials the signs must
    // differ: side = -2 with facing = 0.5 counts, because viewer and light are both on the
    // normal's side. One-sided materials need the light in front, and in the x87 form the viewer
    // as well.
    auto counts = [&](double facing) {
        if (oneSided)
            return sse ? facing >= 0 : facing > 0 && side < 0;
        return std::signbit(side) != std::signbit(facing);
    };
    // The highlight of a light along `l` (unit, travelling direction).
    auto highlight = [&](Vec3 l, const u16* colourR, const i16* colourS, bool point) {
        if (t.specular <= 0)
            return;
        if (sse) {
            const Vec3 minusN = n * -1.0f;
            const Vec3 r = l * 256.0f - minusN * (256.0f * 2 * Dot(l, minusN));
            // e falls below zero only when the reflected ray runs toward the viewer more closely
            // than the threshold. A size of 192 needs a cosine below -0.75.
            const i64 e = RoundI(Dot(r, V * 256.0f)) + t.size * 256;
            if (e >= 0)
                return;
            // With size 192, specular 256 and a cosine of -1, e is -16384 and k is 1024, so the
            // result is 16384. The scaling below turns that into exactly one times the light's
            // colour.
            const i64 is = std::min<i64>((e * t.specular * -t.k) >> 18, 16384);
            for (int c = 0; c < 3; ++c) {
                const i64 colour = point ? colourR[kLightIndex[c]] : colourS[kLightIndex[c]];
                specular[c] = Sat(specular[c] + ((colour * 4 * is) >> 16));
            }
            return;
        }
        // The x87 form reflects about the normal as rounded to steps of 1/256, not about n itself.
        const Vec3 ni3{static_cast<float>(-ni[0]) / 256, static_cast<float>(-ni[1]) / 256,
                       static_cast<float>(-ni[2]) / 256};
        const Vec3 r = l - ni3 * (2 * Dot(l, ni3));
        const i64 e = RoundI(Dot(r, V) * 256.0f);
        if (e >= 0)
            return;
        // Squared falloff without a size threshold: at specular 256 a cosine of -1 gives 65536,
        // the full colour, and -0.5 gives 16384, a quarter of it.
        const i64 is = std::min<i64>((e * e * t.specular) >> 8, 65536);
        for (int c = 0; c < 3; ++c) {
            const i64 colour = point ? colourR[kLightIndex[c]] : colourS[kLightIndex[c]];
            specular[c] = Sat(specular[c] + ((colour * is) >> 16));
        }
    };
    for (u32 i = 0; i < device->directionalCount; ++i) {
        const E3DDirectionalLight& light = device->directionalLights[i];
        const i64 dot =
            light.direction[0] * ni[0] + light.direction[1] * ni[1] + light.direction[2] * ni[2];
        const Vec3 l = Unit(Load3(light.directionF));
        // A shadowed vertex loses both the diffuse part and the highlight of this light. The x87
        // form does not consult shadow maps.
        if (sse && Shadowed(light, P, n, l))
            continue;
        if (!counts(static_cast<double>(dot)))
            continue;
        const i64 magnitude = dot < 0 ? -dot : dot;
        for (int c = 0; c < 3; ++c) {
            const i64 colour = light.colour[kLightIndex[c]];
            if (sse) {
                // The two forms differ in precision but agree in scale. A magnitude of 65536 with
                // diffuse 256 yields 1024 here and 65536 in the x87 branch, and either shift then
                // returns the colour once. Both caps stand for sixteen times the colour.
                const i64 intensity = std::min<i64>((magnitude * t.diffuse) >> 14, 16384);
                lit[c] = Sat(lit[c] + ((colour * intensity) >> 10));
            } else {
                const i64 intensity = std::min<i64>((magnitude * t.diffuse) >> 8, 1048576);
                lit[c] = Sat(lit[c] + ((colour * intensity) >> 16));
            }
        }
        highlight(l, nullptr, light.colour, false);
    }
    // A point light falls off with the inverse distance; a spot light takes
    // at most the light at its range, and only its cone's share of it.
    auto pointLight = [&](const E3DPointLight& light, const E3DSpotLight* spot) {
        const Vec3 between = P - Load3(light.position);
        const float distance = std::sqrt(Dot(between, between));
        // A vertex exactly at the light has no direction and would divide by zero, so it receives
        // nothing.
        if (!(distance > 0))
            return;
        const Vec3 dl = Unit(between);
        double a = light.range / distance;
        if (spot != nullptr) {
            const float toward[3] = {dl.x, dl.y, dl.z};
            const float share = e3dSpotShare(*spot, toward);
            if (!(share > 0))
                return;
            a = std::min(a, 1.0) * share;
        }
        const double p = Dot(n * -256.0f, dl) * a * static_cast<double>(t.diffuse);
        if (!counts(p))
            return;
        const i64 rounded = RoundI(p);
        // Head on at a distance equal to the range, diffuse 256 gives p = 65536 and an intensity
        // of 1024, which adds the colour once. At half the range a point light adds it twice.
        const i64 intensity = std::min<i64>((rounded < 0 ? -rounded : rounded) >> 6, 16384);
        for (int c = 0; c < 3; ++c)
            lit[c] = Sat(lit[c] + ((i64{light.colour[kLightIndex[c]]} * 64 * intensity) >> 16));
        highlight(dl, light.colour, nullptr, true);
    };
    for (u32 i = 0; i < device->pointCount; ++i)
        pointLight(device->pointLights[i], nullptr);
    for (u32 i = 0; i < device->spotCount; ++i)
        pointLight(device->spotLights[i].point, &device->spotLights[i]);

    Channels m0, a0;
    Unpack(pair[0], m0);
    Unpack(pair[1], a0);
    // The texel is weighted by the multiplier and moved into the additive colour, so the
    // multiplier must be cleared afterwards. A multiplier of 255 passes the texel whole, because
    // 255 + 1 cancels the shift.
    if (t.environment != nullptr) {
        Channels e;
        Unpack(EnvironmentTexel(device, t.environment, V, n), e);
        for (int c = 0; c < 4; ++c) {
            a0[c] = std::min<i64>(255, ((e[c] * (m0[c] + 1)) >> 8) + a0[c]);
            m0[c] = 0;
        }
    }
    Channels mul, add;
    for (int c = 0; c < channels; ++c) {
        // Light above 256 spills into the additive colour in the SSE form: lit = 300 adds 44. The
        // x87 form collects its excess after the fade instead.
        const i64 over = sse ? std::max<i64>(0, lit[c] - 256) : 0;
        // Interpolates from the dark colour at lit = 0 to the incoming colour at lit = 256. With a
        // dark value of 0 and an incoming 200, lit = 128 gives 100.
        mul[c] = Sat(t.darkM[c] + ((lit[c] * (m0[c] - t.darkM[c])) >> 8));
        add[c] = Sat(specular[c] + over + t.darkA[c] + ((lit[c] * (a0[c] - t.darkA[c])) >> 8));
    }
    // Tint lights: toward the light's colour by the amount it gives (256 =
    // all the way); the additive colour stays within a byte.
    for (u32 i = 0; (m->flags & kNoTint) == 0 && i < device->tintCount; ++i) {
        const E3DTintLight& light = device->tintLights[i];
        const float amount = e3dTintAmount(light, position);
        if (!(amount > 0))
            continue;
        // A full tint replaces the colour outright. At an amount of 0.5, l is 128: a multiplier of
        // 200 drops to 100, and an additive 40 under a tint colour of 100 becomes 20 + 50 = 70.
        const bool full = amount >= 1;
        const i64 l = full ? 256 : RoundI(static_cast<double>(amount) * 256);
        for (int c = 0; c < channels; ++c) {
            // Tint lights have no fourth channel. A full tint clears its additive value, while a
            // partial one leaves it alone.
            const i64 colour = c < 3 ? light.colour[kLightIndex[c]] : 0;
            mul[c] = full ? 0 : Sat((mul[c] * (256 - l)) >> 8);
            if (full)
                add[c] = colour;
            else if (c < 3)
                add[c] = std::min<i64>(255, ((add[c] * (256 - l)) >> 8) + ((colour * l) >> 8));
        }
    }
    // Fog. An infinite fog factor (a fog length of 0) is held to the range;
    // NaN is no fog.
    const double fogged = (static_cast<double>(position[2]) - device->fogStart) *
                          static_cast<double>(device->fogFactor);
    const i64 f = std::isnan(fogged) ? 0 : RoundI(std::clamp(fogged, -1e9, 1e9));
    // f runs from 0, no fog, to 256, fog only. At 128 the multiplier is halved and the additive
    // colour moves halfway to the fog colour. Vertices in front of the fog start give a negative f
    // with a positive factor and are skipped.
    if (f > 0) {
        for (int c = 0; c < channels; ++c) {
            const i64 fog = c < 3 ? device->fogColour[kLightIndex[c]] : device->fogColour[3];
            if (f >= 256) {
                add[c] = fog;
                mul[c] = 0;
            } else {
                add[c] = Sat(add[c] + (((fog - add[c]) * f) >> 8));
                mul[c] = Sat((mul[c] * (256 - f)) >> 8);
            }
        }
    }
    // Fade.
    if (t.fade != Fade::kNone) {
        // The cosine is squared below, so the side of the surface does not matter; the angular
        // part is strongest face on and vanishes at the silhouette.
        const float vn = Dot(V, n);
        const i64 amount =
            i64{m->transparency} +
            (t.fadeWithAngle ? RoundI(static_cast<double>(m->angularTransparency) * vn * vn) : 0);
        if (amount > 0) {
            // Transparency 64 plus angular 128 at a cosine of 0.5 gives an amount of 96 and g =
            // 160. A multiplier of 100 then becomes 158 for kClear and 62 for kBlack.
            const i64 g = std::max<i64>(0, 256 - amount);
            for (int c = 0; c < channels; ++c) {
                // The fourth channel gets weight 0 as soon as any fade applies, so it goes
                // straight to its end value however small the amount.
                const i64 w = c == 3 ? 0 : g;
                mul[c] = t.fade == Fade::kClear ? Sat((((mul[c] - 256) * w) >> 8) + 256)
                                                : Sat((mul[c] * w) >> 8);
                add[c] = Sat((add[c] * w) >> 8);
            }
        }
    }
    // Must run before the bytes are clamped, or the excess would be lost: a multiplier of 300 adds
    // 45 to the additive colour.
    if (!sse)
        for (int c = 0; c < 3; ++c)
            add[c] = Sat(add[c] + std::max<i64>(0, mul[c] - 255));
    u8 bytes[8];
    // Starting from the old bytes keeps the fourth channel intact in the x87 form, which writes
    // only three.
    std::memcpy(bytes, pair, 8);
    for (int c = 0; c < channels; ++c) {
        bytes[c] = static_cast<u8>(std::clamp<i64>(mul[c], 0, 255));
        bytes[4 + c] = static_cast<u8>(std::clamp<i64>(add[c], 0, 255));
    }
    std::memcpy(pair, bytes, 8);
}

// Normals and positions advance by four floats and pairs by two words per vertex. The pairs are
// both input and output, so a second call lights the already lit colours again. Refused input also
// returns 0 and leaves the pairs unchanged.
i32 LightAll(Form form, E3DPolygonDevice* device, const E3DSurfaceMaterial* m, const float* normals,
             const float* positions, u32* pairs, u32 count) {
    if (m == nullptr || (m->flags & 0xFF) == 0 || normals == nullptr || positions == nullptr ||
        pairs == nullptr)
        return 0;
    const MaterialTerms terms = Terms(form, device, m);
    for (u32 i = 0; i < count; ++i)
        LightOne(form, device, m, terms, normals + 4 * i, positions + 4 * i, pairs + 2 * i);
    return 0;
}

i32 Modulate(Form form, E3DRenderEntry* entry, const u32* modulation, i32 opacity) {
    auto keep = [](i64 x) { return x > 256 ? 0 : 256 - x; };
    // Multiplies the kept shares, each 256 less the value, with rounding. Values of 64 and 128
    // keep 192 and 128, whose product comes to 96, so the result is 160. This happens before the
    // early return, so sprites get it too.
    entry->opacity = static_cast<i32>(256 - (keep(entry->opacity) * keep(opacity) + 128) / 256);
    if (entry->kind == kE3DPrimitiveSprite || modulation == nullptr || entry->outputCount == 0 ||
        entry->colourPairs == nullptr)
        return 0;
    Channels mm, ma;
    Unpack(modulation[0], mm);
    Unpack(modulation[1], ma);
    const int channels = form == Form::kSSE ? 4 : 3;
    // The multiplier bytes are modulated only for textured entries in the SSE form; otherwise only
    // the additive bytes change.
    const bool textured = form == Form::kSSE && (entry->kind & kE3DPrimitiveTextured) != 0;
    for (u32 i = 0; i < entry->outputCount; ++i) {
        u8 bytes[8];
        std::memcpy(bytes, entry->colourPairs + 2 * i, 8);
        for (int c = 0; c < channels; ++c) {
            // Adding 1 to the factor makes 255 an exact identity. A factor of 127 turns 200 into
            // 100 before the offset is added.
            bytes[4 + c] =
                static_cast<u8>(std::min<i64>(255, ma[c] + ((bytes[4 + c] * (mm[c] + 1)) >> 8)));
            if (textured)
                bytes[c] = static_cast<u8>((bytes[c] * (mm[c] + 1)) >> 8);
        }
        std::memcpy(entry->colourPairs + 2 * i, bytes, 8);
    }
    return 0;
}

}  // namespace
}  // namespace e3d_geometry

namespace e3d_detail {

using e3d_geometry::Form;

i32 LightVerticesX87(E3DPolygonDevice* d, const E3DSurfaceMaterial* m, const float* normals,
                     const float* positions, u32* pairs, u32 count) {
    return e3d_geometry::LightAll(Form::kX87, d, m, normals, positions, pairs, count);
}
// Unlike the x87 form, this one also lights the fourth channel, tests shadow maps and reads
// environment images.
i32 LightVerticesSSE(E3DPolygonDevice* d, const E3DSurfaceMaterial* m, const float* normals,
                     const float* positions, u32* pairs, u32 count) {
    return e3d_geometry::LightAll(Form::kSSE, d, m, normals, positions, pairs, count);
}
i32 ModulateEntryX87(E3DPolygonDevice*, E3DRenderEntry* e, const u32* modulation, i32 opacity) {
    return e3d_geometry::Modulate(Form::kX87, e, modulation, opacity);
}
i32 ModulateEntrySSE(E3DPolygonDevice*, E3DRenderEntry* e, const u32* modulation, i32 opacity) {
    return e3d_geometry::Modulate(Form::kSSE, e, modulation, opacity);
}

}  // namespace e3d_detail
