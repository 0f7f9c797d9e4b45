// The shading core. Colours and light levels are four 16-bit signed words
// per sample (B, G, R, A; 256 = 1.0) with saturating adds and high-half
// multiplications, emulated here one channel at a time; geometry is single
// precision with exact divisions and 1 / sqrtf in the written order.
#include "raster/raytrace/ray_shade.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "raster/raytrace/ray_query.h"

namespace {

using Words = i32[4];

// Light records and the device's light words hold R, G, B; pairs B, G, R.
constexpr int kLightIndex[3] = {2, 1, 0};

// Reach used for the background set, which the device's secondary distance does not limit.
constexpr float kUnlimitedReach = 1.7014118e38f;

// Clamps where Word wraps: 40000 becomes 32767 here and -25536 there.
i32 Sat(i64 v) {
    return static_cast<i32>(std::clamp<i64>(v, -32768, 32767));
}
// A value as a 16-bit word (what the vector code keeps of it).
i32 Word(i64 v) {
    return static_cast<i16>(static_cast<u16>(v));
}
// High half of a signed 16 x 16-bit product.
i32 MulHi(i64 a, i64 b) {
    // The shift rounds towards minus infinity, so -1 x 1 gives -1, not 0.
    return (Word(a) * Word(b)) >> 16;
}
// High half of an unsigned 16 x 16-bit product.
i32 MulHiU(i64 a, i64 b) {
    // Negative inputs are read as large ones: -1 counts as 65535.
    return static_cast<i32>((u32{static_cast<u16>(a)} * u32{static_cast<u16>(b)}) >> 16);
}
// a x b / 256 as the vector code forms it: (2a x 128b) >> 16.
i32 Scale(i64 a, i64 b) {
    // 256 x 128 gives (512 x 16384) >> 16 = 128. b has to stay below 256, since 128 x 256 no
    // longer fits a signed word and turns negative; callers treat a full 256 as a case of its own.
    return MulHi(2 * a, 128 * b);
}
u8 PackByte(i32 v) {
    return static_cast<u8>(std::clamp(v, 0, 255));
}
i32 Byte(u32 word, int channel) {
    return static_cast<i32>((word >> (8 * channel)) & 255);
}

// Nearest integer (ties to even), with undefined or huge values clamped.
i64 Round(double v) {
    // Converting a NaN or an out-of-range double to an integer is undefined, so both are dealt
    // with before the cast.
    if (std::isnan(v))
        return 0;
    return static_cast<i64>(std::nearbyint(std::clamp(v, -1e15, 1e15)));
}

struct Vec {
    float x, y, z;
};
Vec Load(const float* p) {
    return Vec{p[0], p[1], p[2]};
}
Vec Add(Vec a, Vec b) {
    return Vec{a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec Sub(Vec a, Vec b) {
    return Vec{a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec Mul(Vec a, float s) {
    return Vec{a.x * s, a.y * s, a.z * s};
}
float Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Writes four floats, so the target needs room for the fourth.
void Store(float* out, Vec v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = 0;
}

// |z| / 2^shift by lowering the exponent; 0 when that would underflow.
float Offset(float z, u32 shift) {
    // Taking shift off the exponent field divides by a power of two: for z = 1024 and shift 10 the
    // field drops from 137 to 127, which is 1.0. Used for ray offsets that grow with depth.
    const u32 bits = std::bit_cast<u32>(z) & 0x7FFFFFFFu;
    if ((bits >> 23) <= shift)
        return 0;
    return std::bit_cast<float>(bits - (shift << 23));
}

// A hit list of a given capacity: on the stack when small, else the heap.
class HitBuffer {
public:
    explicit HitBuffer(u32 capacity) {
        // The header and its hits share one block, with the hits directly behind the header.
        const std::size_t bytes = sizeof(E3DHitList) + std::size_t{capacity} * sizeof(E3DHit);
        if (capacity <= kStackHits) {
            list_ = reinterpret_cast<E3DHitList*>(stack_);
        } else {
            // A vector of hits supplies the alignment; the byte size is rounded up to whole hits
            // so that the header fits too.
            heap_.resize((bytes + sizeof(E3DHit) - 1) / sizeof(E3DHit));
            list_ = reinterpret_cast<E3DHitList*>(heap_.data());
        }
        *list_ = E3DHitList{};
        // Set after the header is cleared, which would otherwise wipe it.
        list_->capacity = capacity;
    }
    // list_ may point into this object's own stack_, so a copy would refer to the wrong buffer.
    HitBuffer(const HitBuffer&) = delete;
    E3DHitList* get() { return list_; }

private:
    static constexpr u32 kStackHits = 16;
    alignas(E3DHit) unsigned char stack_[sizeof(E3DHitList) + kStackHits * sizeof(E3DHit)];
    std::vector<E3DHit> heap_;
    E3DHitList* list_;
};
static_assert(sizeof(E3DHitList) % alignof(E3DHit) == 0, "hits follow the header aligned");

// What the batch set-up decides once.
struct Batch {
    // Fixed for all samples of a call. The two hit lists are the exception: they are scratch
    // memory that each shadow ray reuses.
    const E3DPolygonDevice* device;
    const E3DSurfaceAttribute* surface;
    const E3DShadeView* view;
    u32 flags;  // effective
    // Levels of rays still allowed; at 0 neither shadow nor secondary rays are cast.
    u32 depth;
    bool twoSided;
    i32 diffusion;
    i32 specular;
    i32 specularSize;
    // 65536 / (256 - specularSize): stretches a narrow highlight so that it peaks as high as a
    // wide one.
    i64 k;
    Words ambient;
    Words shade1;  // shade factor x ambient scale
    Words shade2;  // shade colour x ambient scale
    bool textureBefore;
    bool textureAfter;
    bool transparencyStep;
    bool texturedTransparency;
    int shadows;  // 0 none, 1 opaque, 2 coloured
    bool refraction;
    bool reflection;
    i32 reflectionAmount;
    E3DHitList* shadowHits;  // capacity 1 or depth + extra hits
    E3DHitList* opaqueHits;
};

struct Sample {
    Vec p;
    Vec n;     // unit
    Vec vHat;  // from the eye, unit
    // Eye to sample, not normalised; the fog reads its z.
    Vec v;
    // Negative when the normal points towards the eye.
    float cosNV;
    // Face normal times v, used for its sign: negative when the eye is in front of the face.
    float faceSide;
};

// Words of the device's ambient scale in pair order.
i32 AmbientScale(const E3DPolygonDevice* d, int c) {
    return c < 3 ? static_cast<i16>(d->ambientWeight[kLightIndex[c]])
                 : static_cast<i16>(d->ambientWeight[3]);
}

// Whether a light with side value d counts, given the face side.
bool LightCounts(const Batch& b, double d, float faceSide) {
    // d is positive when the light falls on the side the normal points to. A one-sided surface
    // takes just that light; a two-sided one takes it when seen from the front and the opposite
    // light when seen from behind, so the visible side is the lit one. A NaN fails every
    // comparison and drops the light.
    if (!b.twoSided)
        return d >= 0;
    return (d >= 0 && faceSide < 0) || (d < 0 && faceSide >= 0);
}

// Casts one shadow ray; fills the per-channel diffuse intensity and the
// highlight factor.
void ShadowStep(const Batch& b, const Sample& s, Vec direction, float cosL, float reach, i32 I,
                Words id, Words highlight) {
    const auto unshadowed = [&] {
        for (int c = 0; c < 3; ++c)
            id[c] = I;
        id[3] = 0;
        // 16384 is the full highlight: Highlight multiplies by four times this value and keeps the
        // high half, which leaves its step unchanged.
        for (int c = 0; c < 4; ++c)
            highlight[c] = 16384;
    };
    if (b.shadows == 0)
        return unshadowed();
    const E3DPolygonDevice* d = b.device;
    // The ray starts a 1024th of the depth off the surface, on the side the light comes from, so
    // that rounding does not let the surface shadow itself.
    const float epsilon = Offset(s.p.z, 10);
    const Vec origin = Add(s.p, Mul(s.n, cosL < 0 ? -epsilon : epsilon));
    E3DHitList* hits = b.shadows == 1 ? b.opaqueHits : b.shadowHits;
    hits->minDistance = epsilon;
    hits->maxDistance = reach;
    hits->originObject = b.view->originObject;
    hits->originTriangle = b.view->originTriangle;
    // With flag 0x2000000 an object casts no shadow on itself.
    hits->excludedObject = (b.flags & 0x2000000) != 0 ? b.view->originObject : nullptr;
    float o[4], dir[4];
    Store(o, origin);
    Store(dir, direction);
    e3dIntersectObjectList(static_cast<const E3DSpherePacket* const*>(d->shadowSetList),
                           d->shadowSetListCount, hits, dir, o);
    if (hits->count == 0)
        return unshadowed();
    if (b.shadows == 1) {
        // The light left grows with the distance to the blocker: one at a quarter of the reach
        // turns an intensity of 8000 into 2000 and the highlight into 4096.
        const float r = d->rayInverseDistance * std::max(hits->Hits()[0].distance, 0.0f);
        for (int c = 0; c < 3; ++c) {
            id[c] = Sat(Round(r * static_cast<float>(I)));
            highlight[c] = Sat(Round(r * 16384.0f));
        }
        id[3] = highlight[3] = 0;
        return;
    }
    // Share of light per channel, 16384 = all; each hit on the way to the light multiplies it
    // down.
    float f[3] = {16384, 16384, 16384};
    for (u32 i = 0; i < hits->count; ++i) {
        E3DHitAttributes sample;
        e3dComputeHitAttributes(d, &sample, &hits->Hits()[i]);
        i32 filter[3];
        const bool textured = (sample.flags & 0x1000) != 0;
        // A textured blocker filters evenly by the inverse of its texel's alpha, an untextured one
        // by the factor word of its colour pair, which can tint the light.
        for (int c = 0; c < 3; ++c)
            filter[c] = textured ? 255 - static_cast<i32>(sample.texel >> 24)
                                 : Byte(sample.colourPair[0], c);
        i64 tt = sample.transparency;
        if (sample.deepness != 0 && !(textured && (sample.flags & 0x2) != 0)) {
            // The extra transparency is greatest when the ray meets the surface head-on and
            // vanishes at a grazing angle.
            const float cosine = Dot(direction, Load(sample.normal));
            tt += Round(static_cast<float>(sample.deepness) * (cosine * cosine));
        }
        if (tt > 0) {
            // Moves the filter towards 256, which lets everything through: filter 0 with tt = 64
            // gives g = 192 and -192 + 256 = 64.
            const i64 g = std::max<i64>(256 - tt, 0);
            for (int c = 0; c < 3; ++c)
                filter[c] = static_cast<i32>(((filter[c] - 256) * g) / 256 + 256);
        }
        const float h = std::max(hits->Hits()[i].distance, 0.0f);
        for (int c = 0; c < 3; ++c) {
            // A blocker near the surface filters fully, one at the end of the reach hardly at all.
            // With reach 1000, h = 500 and filter 128, pass is 250 + 500 = 750, so f falls from
            // 16384 to 12288.
            const float pass = static_cast<float>(filter[c]) * (d->rayMaxDistance - h) / 256.0f + h;
            f[c] = static_cast<float>(Round(f[c] * d->rayInverseDistance * pass));
        }
    }
    for (int c = 0; c < 3; ++c) {
        // The upper limit keeps 4 x F within 16 unsigned bits. I = 8000 and F = 12288 give (8000 x
        // 49152) >> 16 = 6000.
        const i32 F = static_cast<i32>(std::clamp(f[c], -32768.0f, 16383.0f));
        highlight[c] = F;
        id[c] = static_cast<i32>((i64{I} * 4 * F) >> 16);
    }
    id[3] = highlight[3] = 0;
}

// The highlight of one light: R the mirrored light direction x 256.
void Highlight(const Batch& b, const Sample& s, Vec R, const i32* colour, const Words highlight,
               Words A) {
    if (b.specular <= 0)
        return;
    // R and the view direction are both scaled by 256, so e reaches -65536 when R points straight
    // back at the eye. specularSize raises the threshold: at 128 the cosine must be below -0.5 for
    // e to be negative.
    const i64 e = Round(Dot(R, Mul(s.vHat, 256.0f))) + 256 * i64{b.specularSize};
    if (e >= 0)
        return;
    // e and -k are both negative, so h is positive. With specular = 256 the peak is 16384 for size
    // 0 (e = -65536, k = 256) and for size 128 (e = -32768, k = 512) alike.
    const i64 h = std::min<i64>(((e * b.specular) * -b.k) >> 18, 16384);
    for (int c = 0; c < 4; ++c) {
        const i32 step = MulHiU(colour[c] * 4, h);
        // Goes to A and not to M, so the surface colour does not tint the highlight.
        A[c] = Sat(A[c] + MulHiU(step * 4, highlight[c]));
    }
}

// Alpha is the share of A that remains, so a texel with alpha 0 covers it. M + 1 makes a factor of
// 255 count as exactly one: Scale(256, 200) = 200. M is read before it is replaced by the inverse
// alpha.
void TextureStep(Words M, Words A, u32 texel) {
    const i32 alpha = Byte(texel, 3);
    for (int c = 0; c < 4; ++c)
        A[c] = Sat(i64{Scale(A[c], alpha)} + Scale(M[c] + 1, Byte(texel, c)));
    for (int c = 0; c < 4; ++c)
        M[c] = 255 - alpha;
}

// Follows a secondary ray through the back of one-sided surfaces; shades
// the first surface it meets. False when nothing was shaded.
bool TraceSecondary(const Batch& b, Vec origin, Vec direction, float epsilon, u32* result) {
    const E3DPolygonDevice* d = b.device;
    E3DHitListOf<1> query;
    E3DHitList* hits = &query.list;
    hits->minDistance = epsilon;
    hits->maxDistance = d->raySecondaryDistance;
    hits->originObject = b.view->originObject;
    hits->originTriangle = b.view->originTriangle;
    float dir[4];
    Store(dir, direction);
    Vec from = origin;
    // Each back face passed uses up a round, so the batch's depth also bounds this loop.
    for (u32 round = 0; round < b.depth; ++round) {
        float o[4];
        Store(o, from);
        e3dIntersectObjectList(static_cast<const E3DSpherePacket* const*>(d->sceneSetList),
                               d->sceneSetListCount, hits, dir, o);
        // The background is searched only if the scene gave nothing, so a scene hit wins whatever
        // the distances are.
        if (hits->count == 0) {
            hits->maxDistance = kUnlimitedReach;
            e3dIntersectObjectSet(static_cast<const E3DSpherePacket*>(d->backgroundSetPackets),
                                  d->backgroundSetCount, hits, dir, o);
        }
        if (hits->count == 0)
            return false;
        const E3DHit hit = hits->Hits()[0];
        E3DHitAttributes sample;
        e3dComputeHitAttributes(d, &sample, &hit);
        if ((sample.flags & 0x10000) != 0 && Dot(Load(sample.normal), direction) >= 0) {
            // Goes on from the hit point with the same direction. The reach must be restored
            // because the background query raised it, and the count cleared so that the old hit is
            // not taken for a new one.
            from = Load(hit.point);
            hits->maxDistance = d->raySecondaryDistance;
            hits->count = 0;
            hits->originObject = hit.object;
            hits->originTriangle = hit.triangle;
            continue;
        }
        if (sample.surface == nullptr)
            return false;
        E3DShadeView view{};
        // The shaded sample sees the ray's start as its eye, so its highlights, fog and own mirror
        // rays follow this ray and not the camera.
        Store(view.eye, origin);
        std::memcpy(view.faceNormal, sample.faceNormal, sizeof view.faceNormal);
        view.originObject = hit.object;
        view.originTriangle = hit.triangle;
        // The pair is input and output: it starts as the surface's own colours and is shaded in
        // place.
        result[0] = sample.colourPair[0];
        result[1] = sample.colourPair[1];
        // One level less with each call, which ends the recursion between this method and
        // e3dShadeSamples.
        e3dShadeSamples(d, sample.surface, sample.normal, hit.point, result, &sample.texel, 1,
                        &view, b.depth - 1);
        return true;
    }
    return false;
}

void SecondaryRays(const Batch& b, const Sample& s, Words M, Words A) {
    const float epsilon = Offset(s.p.z, 9);
    // Turns the offset along the normal so that the refracted ray starts behind the surface as
    // seen from the eye and the reflected one in front.
    const float side = s.cosNV < 0 ? -1.0f : 1.0f;
    if (b.refraction) {
        // Refraction needs something let through in all four channels, alpha included.
        bool lit = true;
        for (int c = 0; c < 4; ++c)
            lit = lit && M[c] >= 1;
        const float r = b.surface->refractionIndex;
        // Bends the view direction by taking refractionIndex times the normal from it; an index of
        // 0 leaves it straight.
        const Vec T = Mul(Sub(s.vHat, Mul(s.n, r)), 256.0f);
        const float bend = Dot(T, Mul(s.n, -r * 256.0f));
        const bool skip = (bend < 0) == (s.cosNV < 0);
        if (lit && !skip) {
            const Vec tHat = Mul(T, 1.0f / std::sqrt(Dot(T, T)));
            const Vec origin = Add(s.p, Mul(s.n, epsilon * side));
            u32 refracted[2];
            if (TraceSecondary(b, origin, tHat, epsilon, refracted))
                for (int c = 0; c < 4; ++c)
                    A[c] = Sat(i64{A[c]} + Scale(M[c], Byte(refracted[1], c)));
            // The refracted ray stands for what lies behind, so nothing more may show through,
            // even if the ray met nothing.
            for (int c = 0; c < 4; ++c)
                M[c] = 0;
        }
    }
    if (b.reflection) {
        // Mirrors the view direction at the normal; both have unit length, so the result has too.
        const Vec R = Sub(s.vHat, Mul(s.n, 2.0f * s.cosNV));
        const Vec origin = Sub(s.p, Mul(s.n, epsilon * side));
        u32 reflected[2];
        if (TraceSecondary(b, origin, R, epsilon, reflected)) {
            for (int c = 0; c < 4; ++c) {
                const i32 rho = c < 3 ? b.reflectionAmount : 0;
                // K fades the surface's colour by the reflection amount, less so where the
                // reflected factor is high. With rho = 128 and factor 0, K = 16447 and A = 200
                // drops to 100; a reflected colour of 100 then adds 50. Alpha has rho 0 and gets
                // nothing added.
                const i32 K = (65535 - (255 - Byte(reflected[0], c)) * rho) >> 1;
                A[c] = Sat(i64{MulHi(A[c] * 2, K)} + ((Byte(reflected[1], c) * rho) >> 8));
            }
        }
    }
}

// Works on two running values per channel: M, first the light level and later the factor of the
// pair, and A, the colour that is added. The steps depend on their order: light, own colours,
// tint, fog, transparency, late texture, then secondary rays.
i32 ShadeOne(const Batch& b, const Vec& normal, const Vec& position, u32* pair, const u32* texel) {
    const E3DPolygonDevice* d = b.device;
    const float nn = Dot(normal, normal);
    Sample s;
    s.p = position;
    s.v = Sub(position, Load(b.view->eye));
    const float vv = Dot(s.v, s.v);
    // A zero normal or a sample at the eye keeps its input pair.
    if (!(nn > 0) || !(vv > 0) || !std::isfinite(nn) || !std::isfinite(vv))
        return 0;
    s.n = Mul(normal, 1.0f / std::sqrt(nn));
    s.vHat = Mul(s.v, 1.0f / std::sqrt(vv));
    s.cosNV = Dot(s.n, s.vHat);
    // The normal is reversed, so its product with a light's direction of travel is positive on the
    // lit side.
    const Vec back = Mul(s.n, -256.0f);
    const i32 nq[3] = {Sat(Round(back.x)), Sat(Round(back.y)), Sat(Round(back.z))};
    s.faceSide = Dot(Load(b.view->faceNormal), s.v);

    Words M, A = {0, 0, 0, 0};
    std::memcpy(M, b.ambient, sizeof M);
    if (b.textureBefore)
        TextureStep(M, A, *texel);

    for (u32 i = 0; i < d->directionalCount; ++i) {
        const E3DDirectionalLight& light = d->directionalLights[i];
        const i64 dq = i64{light.direction[0]} * nq[0] + i64{light.direction[1]} * nq[1] +
                       i64{light.direction[2]} * nq[2];
        if (!LightCounts(b, static_cast<double>(dq), s.faceSide))
            continue;
        // A product of 65536 with diffusion 256 gives 1024, the level at which a light adds its
        // full colour, since the sum below shifts by 10.
        const i32 I = static_cast<i32>(std::min<i64>((std::abs(dq) * b.diffusion) >> 14, 16384));
        const Vec lf = Load(light.directionF);
        // For a direction of length 256 this is twice the cosine, as the mirroring for Highlight
        // needs; ShadowStep looks at its sign alone.
        const float cosL = Dot(lf, back) / 32768.0f;
        Words id, highlight;
        ShadowStep(b, s, Mul(lf, -1.0f / 256.0f), cosL, d->rayMaxDistance, I, id, highlight);
        i32 colour[4];
        for (int c = 0; c < 3; ++c)
            colour[c] = light.colour[kLightIndex[c]];
        colour[3] = 0;
        for (int c = 0; c < 4; ++c)
            M[c] = Sat(M[c] + Sat((i64{colour[c]} * id[c]) >> 10));
        Highlight(b, s, Sub(lf, Mul(back, cosL)), colour, highlight, A);
    }
    // Point lights; a spot light takes at most the light at its range, and
    // only its cone's share of it.
    auto pointLight = [&](const E3DPointLight& light, const E3DSpotLight* spot) {
        const Vec w = Sub(position, Load(light.position));
        const float dist = std::sqrt(Dot(w, w));
        const Vec wHat = Mul(w, 1.0f / dist);
        // The shadow ray ends at the light, so objects beyond it cast no shadow.
        const float reach = std::min(dist, d->rayMaxDistance);
        const float c0 = Dot(back, wHat);
        // Light falls off with the inverse of the distance and equals c0 at the light's range;
        // closer in, a plain point light grows beyond that.
        float x = c0 * light.range / dist;
        if (spot != nullptr) {
            const float toward[3] = {wHat.x, wHat.y, wHat.z};
            const float share = e3dSpotShare(*spot, toward);
            if (!(share > 0))
                return;
            x = c0 * std::min(light.range / dist, 1.0f) * share;
        }
        // A light exactly at the sample has no direction: the division by zero distance gives a
        // NaN and the light is skipped.
        if (std::isnan(x) || !LightCounts(b, x, s.faceSide))
            return;
        // Same scale as for directional lights: c0 = 256 at the light's range with diffusion 256
        // gives 65536 >> 6 = 1024.
        const i32 I = static_cast<i32>(std::min<i64>(
            std::abs(Round(static_cast<double>(x * static_cast<float>(b.diffusion)))) >> 6, 16384));
        Words id, highlight;
        ShadowStep(b, s, Mul(wHat, -1.0f), c0, reach, I, id, highlight);
        i32 colour[4];
        for (int c = 0; c < 3; ++c)
            colour[c] = static_cast<i16>(light.colour[kLightIndex[c]]);
        colour[3] = 0;
        for (int c = 0; c < 4; ++c)
            M[c] = Sat(M[c] + MulHi(id[c], colour[c] * 64));
        Highlight(b, s, Sub(Mul(wHat, 256.0f), Mul(back, c0 / 128.0f)), colour, highlight, A);
    };
    for (u32 i = 0; i < d->pointCount; ++i)
        pointLight(d->pointLights[i], nullptr);
    for (u32 i = 0; i < d->spotCount; ++i)
        pointLight(d->spotLights[i].point, &d->spotLights[i]);

    // Kept apart because the pair is overwritten at the end; own[0] is the surface's factor,
    // own[1] its colour.
    const u32 own[2] = {pair[0], pair[1]};
    for (int c = 0; c < 4; ++c) {
        // Light above 256 does not just scale the colour but is added on top, which drives bright
        // spots towards white.
        const i32 X = std::max(Sat(i64{M[c]} - 256), 0);
        A[c] = Sat(i64{A[c]} + X);
        // Blends from the shade colour to the own colour by the light level: M = 128, own 200 and
        // shade 40 give 80 + 40 = 120. M is replaced last, as the lines before still read it as
        // light.
        A[c] = Sat(i64{A[c]} + MulHi((Byte(own[1], c) - b.shade2[c]) * 128, 2 * M[c]));
        A[c] = Sat(i64{A[c]} + b.shade2[c]);
        M[c] = Sat(i64{MulHi((Byte(own[0], c) - b.shade1[c]) * 128, 2 * M[c])} + b.shade1[c]);
    }

    // Tint lights, as the vertex lighting gives them.
    for (u32 i = 0; (b.surface->flags & 0x10000000) == 0 && i < d->tintCount; ++i) {
        const E3DTintLight& light = d->tintLights[i];
        const float at[3] = {s.p.x, s.p.y, s.p.z};
        const float amount = e3dTintAmount(light, at);
        if (!(amount > 0))
            continue;
        const bool full = amount >= 1;
        const i64 l = full ? 256 : Round(amount * 256.0f);
        if (l <= 0)
            continue;  // too little to change a channel
        for (int c = 0; c < 4; ++c) {
            const i32 colour = c < 3 ? light.colour[kLightIndex[c]] : 0;
            // A full tint replaces the colour and lets nothing through. A partial one mixes: l =
            // 64 turns A = 200 with tint colour 100 into 150 + 25 = 175, and leaves the alpha of A
            // alone.
            M[c] = full ? 0 : Scale(M[c], 256 - l);
            if (full)
                A[c] = colour;
            else if (c < 3)
                A[c] = static_cast<i32>(
                    std::min<i64>(255, i64{Scale(A[c], 256 - l)} + Scale(colour, l)));
        }
    }

    // Measured in 256ths along z from the eye: factor 0.5, start 100 and z = 356 give 128, half
    // fog.
    const i64 fog = Round(d->fogFactor * (s.v.z - d->fogStart));
    // Full fog is set directly, as Scale cannot take 256.
    if (fog >= 256) {
        for (int c = 0; c < 4; ++c) {
            A[c] = static_cast<i16>(c < 3 ? d->fogColour[kLightIndex[c]] : d->fogColour[3]);
            M[c] = 0;
        }
    } else if (fog > 0) {
        for (int c = 0; c < 4; ++c) {
            const i32 colour =
                static_cast<i16>(c < 3 ? d->fogColour[kLightIndex[c]] : d->fogColour[3]);
            A[c] = Sat(i64{A[c]} + Scale(colour - A[c], fog));
            M[c] = Scale(M[c], 256 - fog);
        }
    }

    if (b.transparencyStep) {
        i64 t = b.surface->transparency;
        // The angular part is strongest where the surface is seen head-on.
        if (b.surface->angularTransparency != 0)
            t += Round(s.cosNV * s.cosNV * static_cast<float>(b.surface->angularTransparency));
        if (t > 0) {
            // t is above 0 here, so g stays below 256 as Scale requires; a t of 256 or more makes
            // the surface vanish.
            const i64 g = std::max<i64>(256 - t, 0);
            for (int c = 0; c < 3; ++c) {
                if (b.texturedTransparency) {
                    M[c] = Scale(M[c], g);
                } else {
                    // Moves the factor towards 256, where what lies behind passes unchanged: t =
                    // 64 lifts M = 0 to 64 and lowers A = 200 to 150.
                    M[c] = Sat(i64{Scale(M[c] - 256, g)} + 256);
                }
                A[c] = Scale(A[c], g);
            }
            M[3] = b.texturedTransparency ? 0 : 256;
            A[3] = 0;
        }
    }
    if (b.textureAfter)
        TextureStep(M, A, *texel);
    if (b.depth > 0 && (b.refraction || b.reflection))
        SecondaryRays(b, s, M, A);

    u32 factor = 0, colour = 0;
    // Values over 255 or below 0 are cut only here, so the steps before can work beyond the range
    // of a byte.
    for (int c = 0; c < 4; ++c) {
        factor |= u32{PackByte(M[c])} << (8 * c);
        colour |= u32{PackByte(A[c])} << (8 * c);
    }
    pair[0] = factor;
    pair[1] = colour;
    return 0;
}

// The unlit path: a texel, when given and asked for, blended over the pair.
void ShadeUnlit(u32 rawFlags, u32* pairs, const u32* texels, u32 n) {
    // Tests the surface's raw flags; the device's mask and forced bits have no say on this path.
    if ((rawFlags & 0x1000) == 0 || texels == nullptr)
        return;
    for (u32 i = 0; i < n; ++i) {
        u32* pair = pairs + std::size_t{i} * 2;
        const u32 t = texels[i];
        const i32 alpha = Byte(t, 3);
        u32 colour = 0;
        for (int c = 0; c < 4; ++c) {
            const i32 v = Sat(i64{MulHi(Byte(pair[1], c) * 2, alpha * 128)} +
                              MulHi((Byte(pair[0], c) + 1) * 2, Byte(t, c) * 128));
            colour |= u32{PackByte(v)} << (8 * c);
        }
        // Copies the inverse alpha into all four bytes: alpha 55 gives 200, or 0xC8C8C8C8.
        pair[0] = static_cast<u32>(255 - alpha) * 0x01010101u;
        pair[1] = colour;
    }
}

}  // namespace

i32 e3dShadeSamples(const E3DPolygonDevice* device, const E3DSurfaceAttribute* surface,
                    const float* normals, const float* positions, u32* colourPairs,
                    const u32* texels, u32 n, const E3DShadeView* view, u32 depth) {
    if (surface == nullptr || n == 0)
        return 0;
    // A surface with none of the low eight flag bits is unlit. This is decided before the device's
    // forced bits are added, so they cannot switch lighting on.
    if ((surface->flags & 0xFF) == 0) {
        ShadeUnlit(surface->flags, colourPairs, texels, n);
        return 0;
    }
    Batch b{};
    b.device = device;
    b.surface = surface;
    b.view = view;
    b.flags = (surface->flags & device->materialMask) | device->forcedMaterialBits;
    b.depth = std::min(depth, kE3DShadeMaxDepth);
    b.twoSided = (b.flags & 0x10000) == 0;
    b.diffusion = std::clamp<i32>(static_cast<i16>(surface->diffusion), 0, 4096);
    b.specular = std::clamp<i32>(static_cast<i16>(surface->specular), 0, 4096);
    b.specularSize = static_cast<i32>(std::min<u32>(surface->specularSize, 256));
    // The lower limit avoids a division by zero at the largest size, 256.
    b.k = 65536 / std::max(256 - b.specularSize, 1);
    for (int c = 0; c < 4; ++c) {
        const i32 base = c < 3 ? static_cast<i16>(device->ambientSum[kLightIndex[c]])
                               : static_cast<i16>(device->ambientSum[3]);
        const i32 scale = AmbientScale(device, c);
        // Ambient x scale / 256: 256 and 256 give (4096 x 4096) >> 16 = 256.
        b.ambient[c] = Sat(i64{MulHi(Word(surface->ambient) * 16, scale * 16)} + base);
        b.shade1[c] = static_cast<u16>(Byte(surface->darkMultiplier, c) * scale) >> 8;
        b.shade2[c] = static_cast<u16>(Byte(surface->darkAdditive, c) * scale) >> 8;
    }
    const bool textured = (b.flags & 0x1000) != 0 && texels != nullptr;
    // Flag 0x2 chooses whether the texel is blended before the lights or after transparency. Both
    // need texels, so ShadeOne does not read the null pointer it gets without them.
    b.textureBefore = textured && (b.flags & 0x2) == 0;
    b.textureAfter = textured && (b.flags & 0x2) != 0;
    b.transparencyStep = surface->angularTransparency != 0 || surface->transparency > 0;
    b.texturedTransparency = textured && (b.flags & 6) != 4;
    if (device->shadowSetListCount != 0 && b.depth != 0)
        b.shadows = (device->rayFlags & 0x2) ? 2 : 1;
    if (b.depth != 0) {
        b.refraction = (b.flags & 0x40) != 0;
        // Flag 0x40 asks for both kinds of ray, 0x20 for reflection alone.
        b.reflection = (b.flags & 0x60) != 0;
    }
    b.reflectionAmount = std::clamp<i32>(static_cast<i16>(surface->reflection), 0, 256);
    if (b.reflectionAmount == 0)
        b.reflection = false;

    // Must live until the loop is done, as the batch points into it. Coloured shadows need several
    // hits per ray; otherwise the capacity is 0 and nothing is taken from the heap.
    HitBuffer coloured(
        b.shadows == 2 ? b.depth + std::min(device->rayExtraHits, kE3DShadeMaxExtraHits) : 0);
    E3DHitListOf<1> opaque;
    b.shadowHits = coloured.get();
    b.opaqueHits = &opaque.list;

    for (u32 i = 0; i < n; ++i) {
        const u32* texel = textured ? texels + i : nullptr;
        ShadeOne(b, Load(normals + std::size_t{i} * 4), Load(positions + std::size_t{i} * 4),
                 colourPairs + std::size_t{i} * 2, texel);
    }
    return 0;
}

// Shades without texels and with the eye at the origin. Shadow and secondary rays start from the
// device's current mesh and triangle, so both must be set before the call.
i32 e3dShadePolygonSamples(E3DPolygonDevice* device, const E3DSurfaceAttribute* surface,
                           const float* normals, const float* positions, u32* colourPairs, u32 n,
                           const float* faceNormal) {
    E3DShadeView view{};
    if (faceNormal != nullptr)
        std::memcpy(view.faceNormal, faceNormal, 3 * sizeof(float));
    view.originObject = device->currentMesh;
    view.originTriangle = device->currentTriangle;
    return e3dShadeSamples(device, surface, normals, positions, colourPairs, nullptr, n, &view,
                           device->rayDepth);
}
