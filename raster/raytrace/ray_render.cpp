// The polygon device's ray-tracing entries: parameters, object sets, the
// row area that several render threads share through per-row claims, and
// the primary rays.
#include "raster/raytrace/ray_render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "raster/raytrace/ray_query.h"
#include "raster/raytrace/ray_shade.h"

namespace {

// Unbounded reach of a primary ray.
constexpr float kPrimaryReach = 1.7014118e38f;
// A ray that keeps meeting the backs of one-sided surfaces gives up.
constexpr int kMostRecasts = 64;

// Asks for 15 spare bytes and steps up to the next multiple of 16: an address ending in 8 moves on
// by 8, an aligned one by 0. The raw pointer is not kept, so a block cannot be handed back singly
// through this result.
void* Allocate(NBXStackHeap heap, std::size_t bytes) {
    auto* raw = static_cast<u8*>(nbxStackHeapAllocate(heap, bytes + 15));
    if (raw == nullptr)
        return nullptr;
    return raw + ((16 - (reinterpret_cast<std::uintptr_t>(raw) & 15)) & 15);
}

// Squared lengths are enough, since the caller just compares them. Vertices lie four floats apart,
// and the 64-bit index keeps 4 * a from wrapping for large meshes.
float Distance2(const float* positions, u32 a, u32 b) {
    float sum = 0;
    for (int k = 0; k < 3; ++k) {
        const float d = positions[4 * u64{a} + k] - positions[4 * u64{b} + k];
        sum += d * d;
    }
    return sum;
}

// Packs the usable meshes of a list into sphere packets; the pointer list
// of every packet for the shadow and scene sets.
bool BuildSet(NBXStackHeap heap, E3DRenderEntry** entries, u32 count, const void*& packetsOut,
              u32& countOut, const void** listOut, u32* listCountOut) {
    // Cleared before anything can fail, so an early return leaves an empty set and not the
    // pointers of an earlier call.
    packetsOut = nullptr;
    countOut = 0;
    if (listOut != nullptr) {
        *listOut = nullptr;
        *listCountOut = 0;
    }
    if (entries == nullptr || count == 0)
        return true;
    // Sized for the whole list, because the number of usable meshes is known only after the loop.
    auto** kept = static_cast<E3DMeshRecord**>(Allocate(heap, sizeof(E3DMeshRecord*) * count));
    if (kept == nullptr)
        return false;
    u32 usable = 0;
    for (u32 i = 0; i < count; ++i) {
        E3DMeshRecord* mesh = entries[i];
        if (mesh == nullptr || (mesh->kind & kE3DPrimitiveMesh) == 0)
            continue;
        // A mesh that already has packets is taken as it is. One whose preparation fails is
        // dropped without failing the set.
        if (mesh->block3.mesh.trianglePackets == nullptr && !e3dPrepareRayMesh(heap, mesh))
            continue;
        kept[usable++] = mesh;
    }
    if (usable == 0)
        return true;
    // Four meshes to a packet, rounded up: 5 usable meshes need 2 packets.
    const u32 packetCount = (usable + 3) / 4;
    auto* packets =
        static_cast<E3DSpherePacket*>(Allocate(heap, sizeof(E3DSpherePacket) * packetCount));
    if (packets == nullptr)
        return false;
    e3dFillSpherePackets(packets, kept, usable);
    if (listOut != nullptr) {
        auto** list = static_cast<const E3DSpherePacket**>(
            Allocate(heap, sizeof(E3DSpherePacket*) * packetCount));
        if (list == nullptr)
            return false;
        for (u32 p = 0; p < packetCount; ++p)
            list[p] = packets + p;
        *listOut = list;
        *listCountOut = packetCount;
    }
    packetsOut = packets;
    // The set's count is in meshes, whereas the list's count is in packets; ResetLists derives the
    // second from the first.
    countOut = usable;
    return true;
}

// The shadow and scene lists again hold every packet.
void ResetLists(E3DPolygonDevice* d) {
    // Refills the pointer arrays that BuildSet allocated, in packet order and at full length, so
    // no reordering or shortening of a list carries over into a new pass. The background set has
    // no such list and needs no reset.
    auto reset = [](const void* packets, u32 count, const void* list, u32& listCount) {
        if (packets == nullptr || list == nullptr)
            return;
        const u32 packetCount = (count + 3) / 4;
        auto** pointers =
            const_cast<const E3DSpherePacket**>(static_cast<const E3DSpherePacket* const*>(list));
        for (u32 p = 0; p < packetCount; ++p)
            pointers[p] = static_cast<const E3DSpherePacket*>(packets) + p;
        listCount = packetCount;
    };
    reset(d->shadowSetPackets, d->shadowSetCount, d->shadowSetList, d->shadowSetListCount);
    reset(d->sceneSetPackets, d->sceneSetCount, d->sceneSetList, d->sceneSetListCount);
}

// The exchange returns the old word, so of several threads asking for one row exactly one sees 0
// and gets it. The row then stays taken until e3dBeginRayBands stores 0 again. Words are indexed
// by absolute row, not from the top of the area.
bool Claim(u32* words, i64 row) {
    return std::atomic_ref<u32>(words[row]).exchange(1) == 0;
}

// Nearest hit of a primary ray on the scene and background sets. The
// back of a one-sided surface is passed: the ray is cast again past that
// triangle, then without its object when it shows its back again, or from
// just beyond the hit point when another object does.
bool Trace(const E3DPolygonDevice* d, const float* direction, E3DHit& hit,
           E3DHitAttributes& attributes) {
    E3DHitListOf<1> hits;
    hits.list.minDistance = 0;
    hits.list.maxDistance = kPrimaryReach;
    float origin[3] = {0, 0, 0};
    const E3DMeshRecord* backObject = nullptr;
    const auto* sceneList = static_cast<const E3DSpherePacket* const*>(d->sceneSetList);
    const auto* background = static_cast<const E3DSpherePacket*>(d->backgroundSetPackets);
    for (int attempt = 0; attempt < kMostRecasts; ++attempt) {
        // Each query starts its own list: the background's hit counts
        // only when it is nearer.
        hits.list.count = 0;
        if (sceneList != nullptr)
            e3dIntersectObjectList(sceneList, d->sceneSetListCount, &hits.list, direction, origin);
        if (background != nullptr) {
            // The copy carries over the distance limits, the origin triangle and the excluded
            // object, so both sets are searched under the same conditions.
            E3DHitListOf<1> behind;
            behind.list = hits.list;
            behind.list.capacity = 1;
            e3dIntersectObjectSet(background, d->backgroundSetCount, &behind.list, direction,
                                  origin);
            if (behind.list.count != 0 &&
                (hits.list.count == 0 || behind.hits[0].distance < hits.hits[0].distance)) {
                hits.hits[0] = behind.hits[0];
                hits.list.count = 1;
            }
        }
        if (hits.list.count == 0)
            return false;
        hit = hits.hits[0];
        e3dComputeHitAttributes(d, &attributes, &hit);
        // Positive when the ray runs along the normal, which means it meets the surface from
        // behind.
        const float facing = attributes.normal[0] * direction[0] +
                             attributes.normal[1] * direction[1] +
                             attributes.normal[2] * direction[2];
        // Without flag 0x10000 both sides stop the ray. The negated test also accepts a NaN, so a
        // degenerate normal ends the search here.
        if ((attributes.flags & 0x10000) == 0 || !(facing > 0))
            return true;
        if (backObject == nullptr) {
            // First back met: the ray still starts at the eye and just this triangle is passed
            // over.
            hits.list.originObject = hit.object;
            hits.list.originTriangle = hit.triangle;
        } else if (hit.object == backObject) {
            hits.list.excludedObject = hit.object;
        } else {
            // Rays start at the eye, which is the origin, so the length of the hit point is its
            // distance. The step grows with it to stay above float rounding: a hit 2048 away moves
            // the start 2 further on and sets the minimum distance to 2 as well.
            const float length =
                std::sqrt(hit.point[0] * hit.point[0] + hit.point[1] * hit.point[1] +
                          hit.point[2] * hit.point[2]);
            const float step = length / 1024;
            for (int k = 0; k < 3; ++k)
                origin[k] = hit.point[k] + direction[k] * step;
            hits.list.minDistance = step;
            hits.list.originObject = hit.object;
            hits.list.originTriangle = hit.triangle;
            hits.list.excludedObject = nullptr;
        }
        // Remembered so that the next back can be told apart: the same object again is excluded
        // whole, another one moves the origin.
        backObject = hit.object;
        hits.list.maxDistance = kPrimaryReach;
    }
    // Out of recasts; the caller treats the pixel like one that hit nothing.
    return false;
}

// Consecutive pixels of a row that hit one object and triangle, shaded in
// one batch into the device's per-pixel arrays.
class RowBatch {
public:
    RowBatch(E3DPolygonDevice* d, u32* row) : d_(d), row_(row) {}
    // Writes the run still pending when the row ends, and also when the caller returns early on a
    // cancel.
    ~RowBatch() { Flush(); }

    // Calls must come with consecutive x, as Flush writes to first_ + i; a gap has to be preceded
    // by a Flush. The surface, face normal and origin triangle are taken from the first pixel of a
    // run and serve the whole of it.
    void Add(i64 x, const E3DHit& hit, const E3DHitAttributes& a) {
        if (count_ != 0 &&
            (hit.object != view_.originObject || hit.triangle != view_.originTriangle))
            Flush();
        if (count_ == 0) {
            first_ = x;
            surface_ = a.surface;
            std::memcpy(view_.faceNormal, a.faceNormal, sizeof(view_.faceNormal));
            view_.originObject = hit.object;
            view_.originTriangle = hit.triangle;
        }
        // The device arrays are filled from index 0 for every run, not from x, so their contents
        // last only until the next run. A run can be as long as the row.
        std::memcpy(d_->pixelNormals + 4 * count_, a.normal, 16);
        float* position = d_->pixelPositions + 4 * count_;
        std::memcpy(position, hit.point, 12);
        position[3] = 0;
        std::memcpy(d_->pixelColours + 2 * count_, a.colourPair, 8);
        d_->pixelTexels[count_] = a.texel;
        ++count_;
    }
    void Flush() {
        if (count_ == 0)
            return;
        // Without a surface the colours from the hit attributes are written unshaded.
        if (surface_ != nullptr)
            (void)e3dShadeSamples(d_, surface_, d_->pixelNormals, d_->pixelPositions,
                                  d_->pixelColours, d_->pixelTexels, count_, &view_, d_->rayDepth);
        // The second word of a pair is the colour. Its alpha is forced to 255, which sets hit
        // pixels apart from the 0 written for a miss.
        for (u32 i = 0; i < count_; ++i)
            row_[first_ + i] = 0xFF000000u | d_->pixelColours[2 * i + 1];
        d_->rayPixelCount += count_;
        count_ = 0;
    }

private:
    E3DPolygonDevice* d_;
    u32* row_;
    E3DShadeView view_{};
    const E3DSurfaceAttribute* surface_ = nullptr;
    i64 first_ = 0;
    u32 count_ = 0;
};

}  // namespace

// A null parameter returns 1 and leaves the device as it was.
i32 e3dSetRayTracingParameter(E3DPolygonDevice* d, const E3DRayTracingParameter* p) {
    if (p == nullptr)
        return 1;
    d->rayFlags = p->flags | 0x4;
    d->rayMaxDistance = p->maxDistance;
    d->raySecondaryDistance = p->secondaryDistance;
    d->rayDepth = p->depth;
    // Tests the caller's flags, because the stored ones always have 0x4 set by now.
    d->rayExtraHits = (p->flags & 0x4) != 0 ? p->extraHits : 0;
    d->rayInverseDistance = 1.0f / p->maxDistance;
    e3dSetRenderFlags(d, d->renderFlags);
    return 0;
}

// Every corner index is checked before a position is read through it. The mesh gets its packets
// only at the very end, so after a failure trianglePackets stays null and BuildSet leaves the mesh
// out.
bool e3dPrepareRayMesh(NBXStackHeap heap, E3DMeshRecord* mesh) {
    if (mesh->positions == nullptr)
        return false;
    const u32* triangles = e3dMeshTriangles(mesh);
    if (triangles == nullptr)
        return false;
    // The block starts with the triangle count. Each triangle then takes four words, of which the
    // last three are its corners; the first is neither read nor changed here.
    const u32 count = triangles[0];
    for (u64 i = 0; i < count; ++i)
        for (int corner = 2; corner <= 4; ++corner)
            if (triangles[4 * i + corner] >= mesh->count)
                return false;
    // The face block is the frame's own copy: turning its corners in place
    // keeps packets and hit attributes in agreement.
    auto* corners = const_cast<u32*>(triangles);
    for (u64 i = 0; i < count; ++i) {
        u32* t = corners + 4 * i + 2;
        const u32 a = t[0], b = t[1], c = t[2];
        const float* p = mesh->positions;
        // When B-C is the shortest edge, ties included, the corners move round one place and that
        // edge becomes the first. With AB = 5, BC = 3 and AC = 4, (a, b, c) turns into (b, c, a).
        // Moving them in a cycle keeps the winding, and so the side the face shows.
        if (Distance2(p, b, c) <= std::min(Distance2(p, a, b), Distance2(p, a, c))) {
            t[0] = b;
            t[1] = c;
            t[2] = a;
        }
    }
    const u32 packetCount = e3dTrianglePacketCount(count);
    const u32 clusterCount = e3dClusterPacketCount(count);
    auto* packets =
        static_cast<E3DTrianglePacket*>(Allocate(heap, sizeof(E3DTrianglePacket) * packetCount));
    // No clusters is a valid result and leaves a null pointer, so the check below treats null as a
    // failure only when some were wanted.
    auto* clusters = clusterCount == 0 ? nullptr
                                       : static_cast<E3DClusterSpheres*>(Allocate(
                                             heap, sizeof(E3DClusterSpheres) * clusterCount));
    if (packets == nullptr || (clusterCount != 0 && clusters == nullptr))
        return false;
    if (!e3dFillRayPackets(packets, clusters, mesh->positions, mesh->count, triangles))
        return false;
    mesh->block3.mesh.trianglePackets = packets;
    mesh->block4.groupSpheres = clusters;
    return true;
}

i32 e3dRenderRayTraced(E3DPolygonDevice* d, NBXStackHeap heap, E3DRenderEntry** shadow,
                       u32 shadowCount, E3DRenderEntry** scene, u32 sceneCount,
                       E3DRenderEntry** background, u32 backgroundCount) {
    // The chain stops at the first set that fails. The sets point into memory from the given heap,
    // which must therefore outlive the rays cast with them.
    const bool built = heap != nullptr &&
                       BuildSet(heap, shadow, shadowCount, d->shadowSetPackets, d->shadowSetCount,
                                &d->shadowSetList, &d->shadowSetListCount) &&
                       BuildSet(heap, scene, sceneCount, d->sceneSetPackets, d->sceneSetCount,
                                &d->sceneSetList, &d->sceneSetListCount) &&
                       BuildSet(heap, background, backgroundCount, d->backgroundSetPackets,
                                d->backgroundSetCount, nullptr, nullptr);
    if (built)
        return 0;
    // A failure empties the sets already built too, so no pass runs with half a scene.
    d->shadowSetPackets = d->sceneSetPackets = d->backgroundSetPackets = nullptr;
    d->shadowSetList = d->sceneSetList = nullptr;
    d->shadowSetCount = d->sceneSetCount = d->backgroundSetCount = 0;
    d->shadowSetListCount = d->sceneSetListCount = 0;
    return 1;
}

// Must finish before threads start claiming, since it reopens the rows.
i32 e3dBeginRayBands(E3DPolygonDevice* d, const ZGLRect* rectangle) {
    const E3DImageDevice& part = d->imageDevice;
    ZGLRect area{part.left, part.top, part.right, part.bottom};
    if (rectangle != nullptr)
        (void)area.Intersect(*rectangle);  // no overlap: an empty area
    d->rayArea = area;
    // Left at 0 without row words or an image, which makes e3dNextRayBand return 0 and
    // e3dCastPrimaryRays return 1.
    d->rayAreaSet = d->rowWords != nullptr && part.target != nullptr ? 1 : 0;
    d->rayCursor = 0;
    if (d->rayAreaSet != 0)
        for (i64 row = std::max(area.top, 0); row <= area.bottom; ++row)
            std::atomic_ref<u32>(d->rowWords[row]).store(0);
    return 0;
}

// Left and right are filled in every case, top and bottom only when rows are returned. The cursor
// is a plain field, so calls on one device must not overlap; claims by e3dCastPrimaryRays may run
// alongside.
i32 e3dNextRayBand(E3DPolygonDevice* d, ZGLRect* out, i32 mostRows, i32 reserve) {
    const ZGLRect& area = d->rayArea;
    out->left = area.left;
    out->right = area.right;
    if (d->rayAreaSet == 0 || area.top > area.bottom || mostRows <= 0)
        return 0;
    i64 row = i64{area.top} + d->rayCursor;
    // With bottom = 99 and reserve = 8, a cursor at row 90 still gives a band and one at 91 does
    // not. The cursor then moves past the end, so later calls return 0 as well; the rows left stay
    // unclaimed for e3dCastPrimaryRays.
    if (row + reserve >= area.bottom) {
        d->rayCursor = static_cast<u32>(i64{area.bottom} + 1 - area.top);
        return 0;
    }
    while (row <= area.bottom && !Claim(d->rowWords, row))
        ++row;
    if (row > area.bottom) {
        d->rayCursor = static_cast<u32>(i64{area.bottom} + 1 - area.top);
        return 0;
    }
    const i64 first = row;
    i64 claimed = 1;
    ++row;
    // Ends at the first row someone else holds, because a band has to be unbroken: with 10 and 11
    // free and 12 taken, a wish for 4 rows gives 10 to 11.
    while (claimed < mostRows && row <= area.bottom && Claim(d->rowWords, row)) {
        ++claimed;
        ++row;
    }
    out->top = static_cast<i32>(first);
    out->bottom = static_cast<i32>(first + claimed - 1);
    d->rayCursor = static_cast<u32>(row - area.top);
    return static_cast<i32>(claimed);
}

i32 e3dCastPrimaryRays(E3DPolygonDevice* d, E3DPolygonDevice* coordinator) {
    // A cancel set before this point is lost; it takes effect only while the rows are being cast.
    std::atomic_ref<u32>(d->rayCancel).store(0);
    d->rayPixelCount = 0;
    ResetLists(d);
    // The area and the claims come from the coordinator, while image, projection, object sets and
    // pixel arrays are the device's own. Threads can thus share rows without sharing scratch
    // memory.
    const E3DPolygonDevice* owner = coordinator != nullptr ? coordinator : d;
    const E3DImageDescriptor* attached = d->imageDevice.target;
    if (owner->rayAreaSet == 0 || owner->rowWords == nullptr || attached == nullptr ||
        attached->pixels == nullptr || attached->depth != 32 || d->pixelNormals == nullptr)
        return 1;
    const E3DImageDescriptor& target = *attached;
    const ZGLRect& area = owner->rayArea;
    // Rectangle edges are inclusive, hence the - 1. Cutting to the image keeps writes inside it
    // even if the area is larger.
    const i64 left = std::max(area.left, 0), right = std::min(area.right, target.width - 1);
    const i64 top = std::max(area.top, 0), bottom = std::min(area.bottom, target.height - 1);
    const E3DProjection& p = d->projection;
    for (i64 y = top; y <= bottom; ++y) {
        if (!Claim(owner->rowWords, y))
            continue;
        auto* row = reinterpret_cast<u32*>(target.pixels + y * i64{target.pitch});
        RowBatch batch(d, row);
        for (i64 x = left; x <= right; ++x) {
            // The eye is at the origin and looks along z. With the centre at 320 and a scale of
            // 320, pixel x = 640 on the centre row gives (320, 0, 320), 45 degrees to the side.
            float direction[3] = {static_cast<float>(x) - p.centreX,
                                  static_cast<float>(y) - p.centreY, p.scale};
            const float length =
                std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                          direction[2] * direction[2]);
            for (float& v : direction)
                v /= length;
            E3DHit hit{};
            E3DHitAttributes attributes{};
            if (Trace(d, direction, hit, attributes)) {
                batch.Add(x, hit, attributes);
            } else {
                // The run has to be written before the gap, or its pixels would no longer be
                // consecutive.
                batch.Flush();
                row[x] = 0;
                ++d->rayPixelCount;
            }
            // Checked after each pixel. The row stays claimed although unfinished, and the batch's
            // destructor still writes what it holds.
            if (std::atomic_ref<u32>(d->rayCancel).load() != 0)
                return 2;
        }
    }
    return 0;
}

// Sets the flag of this device alone: a render thread looks at its own device, not at the
// coordinator, so each one has to be cancelled itself.
i32 e3dCancelRayTracing(E3DPolygonDevice* d) {
    std::atomic_ref<u32>(d->rayCancel).store(1);
    return 0;
}

// Counts missed pixels as well as shaded ones. A run is added when it is flushed, so the number
// lags a little during a pass.
i32 e3dGetRayTracedPixelCount(E3DPolygonDevice* d, u32* out) {
    *out = d->rayPixelCount;
    return 0;
}
