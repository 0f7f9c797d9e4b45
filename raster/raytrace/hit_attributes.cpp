// The surface sample at a ray hit: barycentric weights, interpolated normal,
// colour pair and texture coordinates, effective flags and the texel.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster/raytrace/ray_query.h"

namespace {

// Turns a ray hit into the values needed to shade it. e3dComputeHitAttributes finds the triangle's
// corners, derives the weights of B and C from the hit point, and uses them to blend normals,
// colours and texture coordinates. Colours go through 16-bit fixed-point helpers, one byte at a
// time. The texel is read last, since it needs both the blended coordinates and the effective
// flags. A hit whose triangle or corners cannot be resolved leaves the result all zero.
struct Vec {
    float x, y, z;
};

Vec Load(const float* p) {
    return Vec{p[0], p[1], p[2]};
}
Vec Sub(Vec a, Vec b) {
    return Vec{a.x - b.x, a.y - b.y, a.z - b.z};
}
float Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Cross(Vec a, Vec b) {
    return Vec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

i16 Saturate16(i32 v) {
    return static_cast<i16>(std::clamp(v, -32768, 32767));
}

// Nearest integer (ties to even) narrowed with signed saturation; NaN gives
// the most negative value, as the vector conversion and packing do.
i16 RoundToWord(float v) {
    // The negated comparison is also true for NaN, so the cast below sees only values that fit.
    if (!(v >= -32768.0f))
        return -32768;
    if (v >= 32767.0f)
        return 32767;
    // Ties go to even under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<i16>(std::nearbyint(v));
}

// Nearest integer to a float coordinate, clamped first so that huge or
// undefined values stay in range.
i32 RoundCoordinate(float v) {
    // Same NaN-catching form as in RoundToWord; converting a float outside the i32 range would be
    // undefined.
    if (!(v >= -1048576.0f))
        return -1048576;
    if (v >= 1048576.0f)
        return 1048576;
    return static_cast<i32>(std::nearbyint(v));
}

// One byte of a vertex-interpolated colour: 16-bit words, low halves of the
// products, arithmetic shifts, saturating adds.
u8 InterpolateByte(u8 a, u8 b, u8 c, i16 kB, i16 kC) {
    // k is a weight in 1/128 steps. With a = 100, b = 200 and k = 64 the product is 6400, and the
    // shift gives 50. Weights up to 128 keep the product within 16 bits, as 255 * 128 = 32640.
    const auto term = [](i32 difference, i16 k) {
        const i16 product = static_cast<i16>(static_cast<u16>(difference * k));
        return static_cast<i32>(product >> 7);
    };
    // B's share is added and saturated before C's, and the sum may leave the byte range until the
    // final clamp.
    const i16 sum = Saturate16(Saturate16(a + term(b - a, kB)) + term(c - a, kC));
    return static_cast<u8>(std::clamp<i32>(sum, 0, 255));
}

u32 InterpolateColour(u32 a, u32 b, u32 c, i16 kB, i16 kC) {
    u32 out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= u32{InterpolateByte(static_cast<u8>(a >> shift), static_cast<u8>(b >> shift),
                                   static_cast<u8>(c >> shift), kB, kC)}
               << shift;
    return out;
}

// Column or row of a texel: repeat with the wrap mask (then never past the
// last column of an image whose mask reaches its size), or clamp.
i32 Address(i32 coordinate, bool repeat, u32 mask, i32 size) {
    // The unsigned mask also wraps negative coordinates: with mask 63, -1 becomes 63 and 64
    // becomes 0.
    if (repeat)
        return std::min(static_cast<i32>(static_cast<u32>(coordinate) & mask), size - 1);
    return std::clamp(coordinate, 0, size - 1);
}

u32 ReadTexel(const E3DTexture& t, i32 x, i32 y) {
    // The pitch is in bytes and a texel takes four. The offsets are widened before multiplying so
    // that a large image cannot overflow 32 bits, and memcpy asks for no alignment.
    u32 texel;
    std::memcpy(&texel, t.pixels + std::ptrdiff_t{x} * 4 + std::ptrdiff_t{y} * t.pitch, 4);
    return texel;
}

u32 Texel(const E3DTexture& t, u32 flags, float u, float v) {
    const bool repeat = (flags & 0x100) != 0;
    u32 texel;
    // Without bit 0x400 the nearest texel is taken; with it, four neighbours are blended.
    if ((flags & 0x400) == 0) {
        texel = ReadTexel(t, Address(RoundCoordinate(u), repeat, t.widthMask, t.width),
                          Address(RoundCoordinate(v), repeat, t.heightMask, t.height));
    } else {
        // Coordinates in 1/256 texel: u = 2.5 gives 640, so column 2, its neighbour 3 and a
        // fraction of 128, halved to 64 of 128. The shift rounds down, so u = -0.25 gives column
        // -1 with fraction 96.
        const i32 U = RoundCoordinate(256.0f * u);
        const i32 V = RoundCoordinate(256.0f * v);
        const i32 x0 = Address(U >> 8, repeat, t.widthMask, t.width);
        // The neighbour is addressed on its own, so at the image edge it wraps or clamps like any
        // other column.
        const i32 x1 = Address((U >> 8) + 1, repeat, t.widthMask, t.width);
        const i32 y0 = Address(V >> 8, repeat, t.heightMask, t.height);
        const i32 y1 = Address((V >> 8) + 1, repeat, t.heightMask, t.height);
        const i32 fu = (U & 255) >> 1;
        const i32 fv = (V & 255) >> 1;
        const u32 t00 = ReadTexel(t, x0, y0);
        const u32 t10 = ReadTexel(t, x1, y0);
        const u32 t01 = ReadTexel(t, x0, y1);
        const u32 t11 = ReadTexel(t, x1, y1);
        texel = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const auto at = [shift](u32 w) { return static_cast<i32>((w >> shift) & 255); };
            // Blends along the row first, then between the rows: 10 and 20 with fu = 64 give 10 +
            // (640 >> 7) = 15.
            const i32 top = at(t00) + (((at(t10) - at(t00)) * fu) >> 7);
            const i32 bottom = at(t01) + (((at(t11) - at(t01)) * fu) >> 7);
            const i32 result = top + (((bottom - top) * fv) >> 7);
            texel |= static_cast<u32>(result & 255) << shift;
        }
    }
    // A format without this bit carries no alpha, so it is made opaque before the alpha test
    // below, which it then passes.
    if ((t.format & 0x4000000) == 0)
        texel |= 0xFF000000u;
    // The alpha test leaves no partial alpha: 128 and above becomes 255, and anything lower clears
    // the whole texel.
    if ((flags & 0x200) != 0)
        texel = (texel >> 24) >= 128 ? (texel | 0xFF000000u) : 0;
    return texel;
}

// ReadTexel assumes four bytes per texel, and Address needs a size of at least 1 for its clamp
// range to be valid.
bool UsableTexture(const E3DTexture* t) {
    return t != nullptr && t->size == kE3DTextureSize && t->depth == 32 && t->pixels != nullptr &&
           t->width > 0 && t->height > 0;
}

}  // namespace

void e3dComputeHitAttributes(const E3DPolygonDevice* device, E3DHitAttributes* out,
                             const E3DHit* hit) {
    // Clearing first means an early return, or an input the mesh lacks, leaves zeros rather than
    // stale values.
    std::memset(out, 0, sizeof *out);
    const E3DMeshRecord* mesh = hit->object;
    const u32* triangles = e3dMeshTriangles(mesh);
    if (triangles == nullptr || hit->triangle >= triangles[0])
        return;
    // Skips the count, the earlier triangles and this triangle's unread word: triangle 2 has its
    // corners in words 10 to 12 of the list.
    const u32* corners = triangles + 1 + std::size_t{hit->triangle} * 4 + 1;
    const u32 ia = corners[0];
    const u32 ib = corners[1];
    const u32 ic = corners[2];
    if (ia >= mesh->count || ib >= mesh->count || ic >= mesh->count || mesh->positions == nullptr)
        return;
    const float* positions = mesh->positions;
    const Vec a = Load(positions + std::size_t{ia} * 4);
    const Vec ab = Sub(Load(positions + std::size_t{ib} * 4), a);
    const Vec ac = Sub(Load(positions + std::size_t{ic} * 4), a);
    const Vec ah = Sub(Load(hit->point), a);
    const Vec n = Cross(ab, ac);
    const float n2 = Dot(n, n);
    const Vec crossC = Cross(ab, ah);
    const Vec crossB = Cross(ac, ah);
    // Each weight is the area of a part triangle over the whole, taken from cross product lengths.
    // With AB = (4,0,0), AC = (0,4,0) and AH = (1,2,0), the lengths 16, 8 and 4 give C 0.5 and B
    // 0.25. The root makes the weights unsigned.
    const float wC = std::sqrt(Dot(crossC, crossC) / n2);
    const float wB = std::sqrt(Dot(crossB, crossB) / n2);
    out->weightB = wB;
    out->weightC = wC;

    Vec normal = n;
    if (mesh->normals != nullptr) {
        // A's weight is implied: adding the differences to A's normal leaves it 1 - wB - wC.
        const Vec na = Load(mesh->normals + std::size_t{ia} * 4);
        const Vec dB = Sub(Load(mesh->normals + std::size_t{ib} * 4), na);
        const Vec dC = Sub(Load(mesh->normals + std::size_t{ic} * 4), na);
        normal = Vec{na.x + dB.x * wB + dC.x * wC, na.y + dB.y * wB + dC.y * wC,
                     na.z + dB.z * wB + dC.z * wC};
    }
    const float scale = 1.0f / std::sqrt(Dot(normal, normal));
    out->normal[0] = normal.x * scale;
    out->normal[1] = normal.y * scale;
    out->normal[2] = normal.z * scale;
    // The sign of n follows the corner order, so it is flipped where it opposes the shading
    // normal.
    const float side = Dot(n, normal) < 0.0f ? -1.0f : 1.0f;
    out->faceNormal[0] = n.x * side;
    out->faceNormal[1] = n.y * side;
    out->faceNormal[2] = n.z * side;

    if (mesh->colourPairs != nullptr) {
        // Seven fraction bits match the shift in InterpolateByte: 0.25 becomes 32.
        const i16 kB = RoundToWord(128.0f * wB);
        const i16 kC = RoundToWord(128.0f * wC);
        const u32* pairs = mesh->colourPairs;
        for (int half = 0; half < 2; ++half)
            out->colourPair[half] = InterpolateColour(pairs[std::size_t{ia} * 2 + half],
                                                      pairs[std::size_t{ib} * 2 + half],
                                                      pairs[std::size_t{ic} * 2 + half], kB, kC);
    }
    const float* uv = mesh->block3.mesh.texCoords;
    if (uv != nullptr) {
        const float* ua = uv + std::size_t{ia} * 2;
        const float* ub = uv + std::size_t{ib} * 2;
        const float* uc = uv + std::size_t{ic} * 2;
        out->u = ua[0] + (ub[0] - ua[0]) * wB + (uc[0] - ua[0]) * wC;
        out->v = ua[1] + (ub[1] - ua[1]) * wB + (uc[1] - ua[1]) * wC;
    }

    // Forced bits are added after masking, so the mask cannot remove them. A mesh whose own low
    // byte is zero still ends with a zero low byte, even if the device forces bits there.
    u32 flags = (mesh->colourFlags & device->materialMask) | device->forcedMaterialBits;
    if ((mesh->colourFlags & 0xFF) == 0)
        flags &= ~u32{0xFF};
    out->flags = flags;
    const E3DSurfaceAttribute* surface = mesh->material;
    out->surface = surface;
    if (surface != nullptr) {
        out->transparency = surface->transparency;
        out->deepness = surface->angularTransparency;
        // Without bit 0x1000 or a usable texture, texel keeps the zero from the initial clear.
        if ((flags & 0x1000) != 0 && UsableTexture(surface->mainTexture))
            out->texel = Texel(*surface->mainTexture, flags, out->u, out->v);
    }
}
