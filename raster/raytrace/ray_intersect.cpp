// Ray against sphere packets and triangle packets. Lanes are tested one by
// one in lane order; every division is an exact single-precision one so
// that hits agree on every machine.
#include <algorithm>
#include <cmath>

#include "raster/raytrace/ray_query.h"

namespace {

// Finds where a ray meets meshes and collects the hits nearest first. The set and list queries
// empty the hit list, test each object's bounding sphere, and pass the survivors to IntersectMesh.
// That narrows large meshes by cluster spheres before TestTrianglePacket tests single triangles,
// and e3dInsertHit keeps the results sorted. The hit list is both query and result: its limits,
// origin and exclusion are read throughout and must be set beforehand. e3dCullObjectSet prepares a
// shorter packet list that many rays can share.
struct Ray {
    float o[3];
    float d[3];
};

Ray MakeRay(const float* direction, const float* origin) {
    return Ray{{origin[0], origin[1], origin[2]}, {direction[0], direction[1], direction[2]}};
}

// The sphere test of one lane.
bool SpherePasses(const Ray& ray, float tmin, float tmax, float cx, float cy, float cz, float r) {
    // p is the distance along the ray to the point nearest the centre and q the squared distance
    // from there to the centre, which holds only for a unit direction. A centre 10 ahead and 3
    // aside gives p = 10 and q = 109 - 100 = 9, so radius 4 passes if tmax is above 6 and tmin
    // below 14.
    const float wx = cx - ray.o[0];
    const float wy = cy - ray.o[1];
    const float wz = cz - ray.o[2];
    const float p = ray.d[0] * wx + ray.d[1] * wy + ray.d[2] * wz;
    const float q = (wx * wx + wy * wy + wz * wz) - p * p;
    return tmax + r > p && tmin - r < p && q < r * r;
}

// firstIndex is the mesh-wide index of lane 0's triangle, and lanes limits the test to the leading
// lanes.
void TestTrianglePacket(E3DMeshRecord* mesh, const E3DTrianglePacket& k, u32 firstIndex, u32 lanes,
                        float tlow, const Ray& ray, E3DHitList* hits) {
    for (u32 lane = 0; lane < lanes; ++lane) {
        const float wx = k.a[0][lane] - ray.o[0];
        const float wy = k.a[1][lane] - ray.o[1];
        const float wz = k.a[2][lane] - ray.o[2];
        const float dw = ray.d[0] * wx + ray.d[1] * wy + ray.d[2] * wz;
        // Cheap rejection before the division: the ray must pass close enough to corner A. The
        // negated form also drops NaN.
        if (!((wx * wx + wy * wy + wz * wz) - dw * dw <= k.rejectRadius2[lane]))
            continue;
        const float nx = k.normal[0][lane];
        const float ny = k.normal[1][lane];
        const float nz = k.normal[2][lane];
        // Distance to the triangle's plane. The normal's length cancels out, so it need not be a
        // unit vector. A ray parallel to the plane gives an infinity or NaN, and neither passes
        // the next test.
        const float t =
            (nx * wx + ny * wy + nz * wz) / (nx * ray.d[0] + ny * ray.d[1] + nz * ray.d[2]);
        if (!(tlow <= t && t < hits->maxDistance))
            continue;
        const float h[3] = {ray.o[0] + t * ray.d[0], ray.o[1] + t * ray.d[1],
                            ray.o[2] + t * ray.d[2]};
        float v[3];
        for (int i = 0; i < 3; ++i)
            v[i] = h[i] - k.b[i][lane];
        // Compares angles without dividing: a projection of at least |v| * cosB means v lies no
        // further from that edge than the other edge does. The tolerance lowers the bar, so hits
        // on a shared edge do not slip between triangles.
        float e =
            std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * k.cosB[lane] - k.tolerance[lane];
        const float vBA = v[0] * k.uBA[0][lane] + v[1] * k.uBA[1][lane] + v[2] * k.uBA[2][lane];
        const float vCB = v[0] * k.uCB[0][lane] + v[1] * k.uCB[1][lane] + v[2] * k.uCB[2][lane];
        // Both edges at B must pass. uCB points from C to B, hence the minus sign for the
        // direction B to C.
        if (!(vBA >= e && -vCB >= e))
            continue;
        // The same test at corner C. Lying within the angles at both B and C already means lying
        // inside the triangle, so A needs no test.
        for (int i = 0; i < 3; ++i)
            v[i] = h[i] - k.c[i][lane];
        e = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * k.cosC[lane] - k.tolerance[lane];
        const float wCA = v[0] * k.uCA[0][lane] + v[1] * k.uCA[1][lane] + v[2] * k.uCA[2][lane];
        const float wCB = v[0] * k.uCB[0][lane] + v[1] * k.uCB[1][lane] + v[2] * k.uCB[2][lane];
        if (!(wCA >= e && wCB >= e))
            continue;
        const u32 index = firstIndex + lane;
        // A ray that starts on a triangle must not hit that same triangle again.
        if (mesh == hits->originObject && index == hits->originTriangle)
            continue;
        if (!(t < hits->maxDistance))
            continue;
        // Inserting leaves maxDistance alone, so the order in which packets are tested does not
        // change which triangles qualify.
        e3dInsertHit(hits, E3DHit{{h[0], h[1], h[2]}, mesh, index, t});
    }
}

void IntersectMesh(E3DMeshRecord* mesh, E3DHitList* hits, const Ray& ray) {
    if (mesh == nullptr || mesh == hits->excludedObject)
        return;
    const u32* triangles = e3dMeshTriangles(mesh);
    const auto* packets = static_cast<const E3DTrianglePacket*>(mesh->block3.mesh.trianglePackets);
    if (triangles == nullptr || packets == nullptr || triangles[0] == 0)
        return;
    const auto* clusters = static_cast<const E3DClusterSpheres*>(mesh->block4.groupSpheres);
    // The minimum distance applies to triangles of the mesh the ray starts on; triangles of other
    // meshes count from distance 0.
    const float tlow = mesh == hits->originObject ? hits->minDistance : 0.0f;
    const u32 triangleCount = triangles[0];
    const u32 packetCount = e3dTrianglePacketCount(triangleCount);
    u32 next = 0;
    if (clusters != nullptr) {
        // Only complete groups use cluster spheres. next never passes packetCount, so the unsigned
        // difference cannot wrap. With 70 packets, two groups cover 64 and the loop below takes
        // the other 6.
        for (; packetCount - next >= kE3DClusterGroup; next += kE3DClusterGroup) {
            const E3DClusterSpheres& s = clusters[next / kE3DClusterGroup];
            for (u32 lane = 0; lane < 4; ++lane) {
                if (!SpherePasses(ray, hits->minDistance, hits->maxDistance, s.centreX[lane],
                                  s.centreY[lane], s.centreZ[lane], s.radius[lane]))
                    continue;
                for (u32 i = 0; i < kE3DClusterRun; ++i) {
                    // Each sphere lane stands for eight packets: group start 32 and lane 2 give
                    // packets 48 to 55. A padded last packet is tested with four lanes too; its
                    // empty lanes have a zero normal, so t is NaN and they drop out.
                    const u32 packet = next + lane * kE3DClusterRun + i;
                    TestTrianglePacket(mesh, packets[packet], packet * 4, 4, tlow, ray, hits);
                }
            }
        }
    }
    for (; next < packetCount; ++next) {
        // The last packet may be partly filled: 10 triangles make 3 packets, the last with 2
        // lanes.
        const u32 lanes = next + 1 == packetCount && triangleCount % 4 != 0 ? triangleCount % 4 : 4;
        TestTrianglePacket(mesh, packets[next], next * 4, lanes, tlow, ray, hits);
    }
}

void IntersectSpherePacket(const E3DSpherePacket& packet, u32 lanes, E3DHitList* hits,
                           const Ray& ray) {
    for (u32 lane = 0; lane < lanes; ++lane) {
        if (packet.objects[lane] == nullptr)
            continue;
        if (SpherePasses(ray, hits->minDistance, hits->maxDistance, packet.centreX[lane],
                         packet.centreY[lane], packet.centreZ[lane], packet.radius[lane]))
            IntersectMesh(packet.objects[lane], hits, ray);
    }
}

// Lanes of packet i of a set of `count` objects that take part.
u32 SetLanes(u32 i, u32 count) {
    // Six objects make two packets, with 4 and then 2 lanes in use.
    const u32 packets = (count + 3) / 4;
    return i + 1 == packets && count % 4 != 0 ? count % 4 : 4;
}

}  // namespace

const u32* e3dMeshTriangles(const E3DMeshRecord* mesh) {
    const auto* block = static_cast<const u32*>(mesh->block3.mesh.faceBlock);
    if (block == nullptr)
        return nullptr;
    // The stated size must cover the count and four words per triangle.
    const u64 size = block[0];
    // The block must hold its two leading words before the second one is read.
    if (size < 8)
        return nullptr;
    // In 64 bits, so a huge count cannot wrap and pass. Three triangles need 8 + 48 = 56 bytes.
    const u64 needed = 8 + u64{block[1]} * 16;
    return needed <= size ? block + 1 : nullptr;
}

void e3dInsertHit(E3DHitList* hits, const E3DHit& hit) {
    E3DHit* h = hits->Hits();
    const u32 k = hits->capacity;
    u32 c = hits->count;
    if (c == 0) {
        if (k > 0) {
            h[0] = hit;
            hits->count = 1;
        }
        return;
    }
    // Not nearer than the last entry: the hit is appended if there is room and otherwise dropped.
    // Equal distances come here too, so the earlier hit stays in front.
    if (!(hit.distance < h[c - 1].distance)) {
        if (c < k) {
            h[c] = hit;
            hits->count = c + 1;
        }
        return;
    }
    // gap is the free slot that moves forward. In a full list it starts on the farthest entry,
    // which is lost: inserting 4 into 2, 5, 9 with capacity 3 moves 5 to the end and gives 2, 4,
    // 5.
    u32 gap = c - 1;
    if (c < k) {
        h[c] = h[c - 1];
        hits->count = c + 1;
    }
    while (gap > 0 && hit.distance < h[gap - 1].distance) {
        h[gap] = h[gap - 1];
        --gap;
    }
    h[gap] = hit;
}

void e3dIntersectMesh(E3DMeshRecord* mesh, E3DHitList* hits, const float* direction,
                      const float* origin) {
    // Unlike the set and list queries, this leaves count as it is, so hits of several meshes can
    // gather in one list; the caller clears it.
    IntersectMesh(mesh, hits, MakeRay(direction, origin));
}

void e3dIntersectObjectSet(const E3DSpherePacket* packets, u32 objectCount, E3DHitList* hits,
                           const float* direction, const float* origin) {
    hits->count = 0;
    const Ray ray = MakeRay(direction, origin);
    const u32 packetCount = (objectCount + 3) / 4;
    for (u32 i = 0; i < packetCount; ++i)
        IntersectSpherePacket(packets[i], SetLanes(i, objectCount), hits, ray);
}

void e3dIntersectObjectList(const E3DSpherePacket* const* packets, u32 packetCount,
                            E3DHitList* hits, const float* direction, const float* origin) {
    hits->count = 0;
    const Ray ray = MakeRay(direction, origin);
    // No object count is known here, so four lanes are tested and the null objects mark the empty
    // ones.
    for (u32 i = 0; i < packetCount; ++i)
        IntersectSpherePacket(*packets[i], 4, hits, ray);
}

u32 e3dCullObjectSet(const E3DSpherePacket** out, const E3DSpherePacket* packets, u32 objectCount,
                     const float* centre, float distance) {
    u32 written = 0;
    const u32 packetCount = (objectCount + 3) / 4;
    for (u32 i = 0; i < packetCount; ++i) {
        const E3DSpherePacket& p = packets[i];
        const u32 lanes = SetLanes(i, objectCount);
        for (u32 lane = 0; lane < lanes; ++lane) {
            const float dx = p.centreX[lane] - centre[0];
            const float dy = p.centreY[lane] - centre[1];
            const float dz = p.centreZ[lane] - centre[2];
            const float reach = p.radius[lane] + distance;
            // The spheres overlap when the centres are closer than the sum of the radii, compared
            // as squares to avoid a root.
            if (dx * dx + dy * dy + dz * dz < reach * reach) {
                // One overlapping lane is enough, and stopping there lists a packet at most once.
                // out therefore needs room for one pointer per packet, and the pointers refer into
                // the caller's packets.
                out[written++] = &p;
                break;
            }
        }
    }
    return written;
}
