// Building the ray tracer's packets of a mesh and of an object set.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster/raytrace/ray_query.h"

namespace {

// Prepares the data that the ray tests read, so that edges, angles and bounds are worked out once
// rather than per ray. e3dFillRayPackets checks the corner indices, fills the triangle packets
// through FillLane, and then bounds each run of triangles with a sphere. e3dFillSpherePackets does
// the matching job one level up, copying the bounds of whole meshes. Lanes are stored by
// component, and unused ones are left in a state that the tests reject or skip.
struct Vec {
    float x, y, z;
};

Vec Load(const float* positions, u32 index) {
    const float* p = positions + std::size_t{index} * 4;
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
// Two equal corners give 0 / 0, so the components are NaN and the ray test's comparisons reject
// the triangle.
Vec Unit(Vec a) {
    const float length = std::sqrt(Dot(a, a));
    return Vec{a.x / length, a.y / length, a.z / length};
}
// Transposes: each row holds one component for four triangles.
void Put(float (&entry)[3][4], u32 lane, Vec v) {
    entry[0][lane] = v.x;
    entry[1][lane] = v.y;
    entry[2][lane] = v.z;
}

void FillLane(E3DTrianglePacket& k, u32 lane, Vec a, Vec b, Vec c) {
    const Vec uBA = Unit(Sub(a, b));
    const Vec uCA = Unit(Sub(a, c));
    const Vec uCB = Unit(Sub(b, c));
    Put(k.a, lane, a);
    // The product of two unit edges has the sine of the angle at A as its length, not 1.
    Put(k.normal, lane, Cross(uBA, uCA));
    Put(k.b, lane, b);
    Put(k.c, lane, c);
    Put(k.uBA, lane, uBA);
    Put(k.uCA, lane, uCA);
    Put(k.uCB, lane, uCB);
    const Vec ab = Sub(a, b);
    const Vec ac = Sub(a, c);
    const Vec bc = Sub(b, c);
    // No point of the triangle is further from A than the longer of AB and AC. The factor adds
    // slack to the square: sides 3 and 4 give 1.125 * 16 = 18.
    k.rejectRadius2[lane] = 1.125f * std::max(Dot(ab, ab), Dot(ac, ac));
    // uCB points towards B, so it is negated to get the angle between BA and BC.
    k.cosB[lane] = -Dot(uBA, uCB);
    k.cosC[lane] = Dot(uCA, uCB);
    const float m = std::max(k.cosB[lane], k.cosC[lane]);
    // The root is the sine of the sharper of the two corners, so very thin corners get less
    // tolerance; from a sine of 0.125 the factor is capped at 1. The rest scales with coordinate
    // and edge size: cosine 0.6, |A| = 10 and |BC| = 3 give 1 * 0.0002 * 10 = 0.002.
    k.tolerance[lane] = std::min(8.0f * std::sqrt(1.0f - m * m), 1.0f) * 0.0002f *
                        std::max(std::sqrt(Dot(a, a)), 2.0f * std::sqrt(Dot(bc, bc)));
}

}  // namespace

bool e3dFillRayPackets(E3DTrianglePacket* packets, E3DClusterSpheres* clusters,
                       const float* positions, u32 vertexCount, const u32* triangles) {
    const u32 count = triangles[0];
    // Checked in a pass of its own, before the first write, because the loads below trust the
    // indices.
    for (u32 i = 0; i < count; ++i)
        for (u32 corner = 2; corner <= 4; ++corner)
            if (triangles[std::size_t{i} * 4 + corner] >= vertexCount)
                return false;
    const u32 packetCount = e3dTrianglePacketCount(count);
    for (u32 p = 0; p < packetCount; ++p) {
        E3DTrianglePacket& k = packets[p];
        std::memset(&k, 0, sizeof k);
        for (u32 lane = 0; lane < 4; ++lane) {
            const u32 i = p * 4 + lane;
            if (i >= count) {
                // Subtracting this large negative value makes the ray test's threshold huge, so no
                // projection reaches it.
                k.tolerance[lane] = kE3DEmptyLaneTolerance;
                continue;
            }
            const u32* t = triangles + 1 + std::size_t{i} * 4;
            FillLane(k, lane, Load(positions, t[1]), Load(positions, t[2]), Load(positions, t[3]));
        }
    }
    // One sphere per run of eight packets (32 triangles), the last run too:
    // the box centre of its vertices and half the box diagonal, widened.
    const u32 runs = (count + kE3DClusterRun * 4 - 1) / (kE3DClusterRun * 4);
    // Clears lanes that no run will fill: 70 triangles make 3 runs, leaving the fourth lane zero.
    for (u32 g = 0; g < e3dClusterPacketCount(count); ++g)
        std::memset(&clusters[g], 0, sizeof(E3DClusterSpheres));
    for (u32 run = 0; run < runs; ++run) {
        const u32 first = run * kE3DClusterRun * 4;
        const u32 last = std::min(first + kE3DClusterRun * 4, count);
        // Starting from a real vertex needs no artificial limits, and a run always has at least
        // one triangle.
        Vec lo = Load(positions, triangles[std::size_t{first} * 4 + 2]);
        Vec hi = lo;
        for (u32 i = first; i < last; ++i)
            for (u32 corner = 2; corner <= 4; ++corner) {
                const Vec v = Load(positions, triangles[std::size_t{i} * 4 + corner]);
                lo = Vec{std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
                hi = Vec{std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
            }
        E3DClusterSpheres& s = clusters[run / 4];
        const u32 lane = run % 4;
        s.centreX[lane] = (lo.x + hi.x) * 0.5f;
        s.centreY[lane] = (lo.y + hi.y) * 0.5f;
        s.centreZ[lane] = (lo.z + hi.z) * 0.5f;
        // Slightly more than half the box, so rounding cannot leave a vertex outside: a side of 2
        // gives 1.001.
        const Vec half{(hi.x - lo.x) * 0.5005f, (hi.y - lo.y) * 0.5005f, (hi.z - lo.z) * 0.5005f};
        s.radius[lane] = std::sqrt(Dot(half, half));
    }
    return true;
}

void e3dFillSpherePackets(E3DSpherePacket* packets, E3DMeshRecord* const* meshes, u32 count) {
    const u32 packetCount = (count + 3) / 4;
    for (u32 p = 0; p < packetCount; ++p) {
        E3DSpherePacket& k = packets[p];
        std::memset(&k, 0, sizeof k);
        // Lanes past count keep the null object from the clear, which the queries skip. The
        // entries of meshes must not be null.
        for (u32 lane = 0; lane < 4 && p * 4 + lane < count; ++lane) {
            E3DMeshRecord* mesh = meshes[p * 4 + lane];
            // The bounds are copied, so the packets must be filled again after a mesh moves or
            // changes size.
            k.centreX[lane] = mesh->centre[0];
            k.centreY[lane] = mesh->centre[1];
            k.centreZ[lane] = mesh->centre[2];
            k.radius[lane] = mesh->block3.mesh.radius;
            k.objects[lane] = mesh;
        }
    }
}
