// The device's ray queries: a ray against the object sets (spheres in
// packets of four bounding meshes, whose triangles sit in packets of four),
// a caller-owned hit list sorted by distance, and the surface sample at a
// hit.
//
// Other names of these routines (forwarders below):
//   e3dNearestHitIndexed   / e3dIntersectObjectList
//   e3dNearestHit          / e3dIntersectObjectSet
//   e3dRayHitSurface       / e3dComputeHitAttributes
#pragma once

#include <cstddef>

#include "base/types.h"
#include "raster/e3d_device.h"

// Four bounding spheres and the meshes they bound (null: an empty lane).
struct alignas(16) E3DSpherePacket {
    float centreX[4];
    float centreY[4];
    float centreZ[4];
    float radius[4];
    E3DMeshRecord* objects[4];
};

// Four spheres without objects: a mesh's cluster spheres, one per run of
// eight triangle packets (the last run may be shorter; empty lanes are
// zero). The queries read the spheres of complete groups of 32 packets.
struct alignas(16) E3DClusterSpheres {
    float centreX[4];
    float centreY[4];
    float centreZ[4];
    float radius[4];
};

// Four triangles of one mesh; every entry holds one float per triangle.
struct alignas(16) E3DTrianglePacket {
    float a[3][4];
    float normal[3][4];  // uBA x uCA
    float b[3][4];
    float c[3][4];
    float uBA[3][4];  // (A - B) / |A - B|
    float uCA[3][4];
    float uCB[3][4];
    float rejectRadius2[4];
    float tolerance[4];
    float cosB[4];
    float cosC[4];
    float unused[4];
};
static_assert(sizeof(E3DTrianglePacket) == 26 * 16, "26 vectors of four floats");

// The tolerance of an empty lane: no ray passes the corner tests.
inline constexpr float kE3DEmptyLaneTolerance = -4294967296.0f;
// Triangle packets per cluster sphere and per cluster group.
inline constexpr u32 kE3DClusterRun = 8;
inline constexpr u32 kE3DClusterGroup = 32;

struct E3DHit {
    float point[3];
    E3DMeshRecord* object;
    u32 triangle;
    float distance;
};

// The query and its result; `capacity` E3DHit entries follow the header.
struct E3DHitList {
    float minDistance;  // hits of the origin object nearer than this are ignored
    float maxDistance;  // reach; a hit at exactly this distance is dropped
    E3DMeshRecord* originObject;
    u32 originTriangle;
    E3DMeshRecord* excludedObject;
    u32 count;
    u32 capacity;

    E3DHit* Hits() { return reinterpret_cast<E3DHit*>(this + 1); }
    const E3DHit* Hits() const { return reinterpret_cast<const E3DHit*>(this + 1); }
};

// A hit list with room for N hits, for the caller's stack.
template <u32 N>
struct E3DHitListOf {
    E3DHitList list{};
    E3DHit hits[N]{};

    E3DHitListOf() { list.capacity = N; }
};
static_assert(offsetof(E3DHitListOf<1>, hits) == sizeof(E3DHitList), "the hits follow the header");

// The surface sample at a hit.
struct alignas(16) E3DHitAttributes {
    float normal[4];      // unit
    float faceNormal[4];  // not normalised, on the side of the unit normal
    float weightB;
    float weightC;
    float u;  // texels
    float v;
    u32 colourPair[2];  // transmission colour (factor), surface colour
    const E3DSurfaceAttribute* surface;
    u32 flags;  // effective
    u32 texel;  // B, G, R, A; 0 without a texture
    i32 transparency;
    i32 deepness;
};

// The queries. Vectors are four floats, the fourth ignored; the direction
// is a unit vector.
void e3dIntersectObjectSet(const E3DSpherePacket* packets, u32 objectCount, E3DHitList* hits,
                           const float* direction, const float* origin);
void e3dIntersectObjectList(const E3DSpherePacket* const* packets, u32 packetCount,
                            E3DHitList* hits, const float* direction, const float* origin);
u32 e3dCullObjectSet(const E3DSpherePacket** out, const E3DSpherePacket* packets, u32 objectCount,
                     const float* centre, float distance);
void e3dIntersectMesh(E3DMeshRecord* mesh, E3DHitList* hits, const float* direction,
                      const float* origin);
void e3dComputeHitAttributes(const E3DPolygonDevice* device, E3DHitAttributes* out,
                             const E3DHit* hit);

// Adds a hit in distance order (a hit after those at the same distance);
// a full list drops its farthest entry or the new hit.
void e3dInsertHit(E3DHitList* hits, const E3DHit& hit);

// The mesh's triangle list: the count, then four words per triangle (one
// not read, corners A, B, C); null when the mesh has none.
const u32* e3dMeshTriangles(const E3DMeshRecord* mesh);

// Number of triangle packets and cluster sphere packets for a triangle count.
inline u32 e3dTrianglePacketCount(u32 triangles) {
    return static_cast<u32>((u64{triangles} + 3) / 4);
}
inline u32 e3dClusterPacketCount(u32 triangles) {
    return static_cast<u32>((u64{e3dTrianglePacketCount(triangles)} + kE3DClusterGroup - 1) /
                            kE3DClusterGroup);
}

// Fills the triangle packets and cluster spheres of `triangles` (count, then
// four words each) over `positions` (vertexCount x 4 floats). Returns false,
// writing nothing, when a corner index is not below vertexCount.
bool e3dFillRayPackets(E3DTrianglePacket* packets, E3DClusterSpheres* clusters,
                       const float* positions, u32 vertexCount, const u32* triangles);

// Fills the sphere packets of a set of meshes from their bounding spheres
// (centre and block3.mesh.radius): ceil(count / 4) packets.
void e3dFillSpherePackets(E3DSpherePacket* packets, E3DMeshRecord* const* meshes, u32 count);

inline void e3dNearestHitIndexed(const E3DSpherePacket* const* packets, u32 packetCount,
                                 E3DHitList* hits, const float* direction, const float* origin) {
    e3dIntersectObjectList(packets, packetCount, hits, direction, origin);
}
inline void e3dNearestHit(const E3DSpherePacket* packets, u32 objectCount, E3DHitList* hits,
                          const float* direction, const float* origin) {
    e3dIntersectObjectSet(packets, objectCount, hits, direction, origin);
}
inline void e3dRayHitSurface(const E3DPolygonDevice* device, E3DHitAttributes* out,
                             const E3DHit* hit) {
    e3dComputeHitAttributes(device, out, hit);
}
