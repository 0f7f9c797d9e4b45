// The collision mesh: creation, the two variants' build and queries.
#include "raster/kernels/collision_mesh.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/system/processor.h"
#include "raster/kernels/kernel_memory.h"

namespace {

// The arithmetic of one variant: Real is long double (x87) or float (SSE).
template <typename Real>
struct Vec {
    Real x, y, z;

    // Reads three floats only, so it also serves points stored with a stride of four.
    static Vec Load(const float* p) { return {Real(p[0]), Real(p[1]), Real(p[2])}; }
    // Rounding to float happens here, so the x87 variant keeps its wider precision through a whole
    // calculation.
    void Store(float* p) const {
        p[0] = static_cast<float>(x);
        p[1] = static_cast<float>(y);
        p[2] = static_cast<float>(z);
    }
    Vec operator-(const Vec& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec operator+(const Vec& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec operator*(Real s) const { return {x * s, y * s, z * s}; }
    Real Dot(const Vec& o) const { return x * o.x + y * o.y + z * o.z; }
    Real Length() const { return std::sqrt(Dot(*this)); }
    Vec Cross(const Vec& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
};

constexpr bool kX87 = true;
constexpr bool kSSE = false;

template <bool x87>
using RealOf = std::conditional_t<x87, long double, float>;

// 2^-124, below which a segment counts as parallel to a plane.
constexpr float kParallel = 0x1p-124f;
// The float just above 1, the first bound on t.
const float kFirstBound = std::bit_cast<float>(0x3F8003FFu);

// The x87 form also takes distances below the smallest normal float as zero, while the float form
// tests for exact zero.
template <bool x87>
bool IsZeroDistance(RealOf<x87> d) {
    if constexpr (x87)
        return d < RealOf<x87>(FLT_MIN);
    else
        return d == 0.0f;
}

// One corner's test: P inside the angle at the corner, widened by r.
template <bool x87>
bool InsideCorner(const Vec<RealOf<x87>>& corner, const Vec<RealOf<x87>>& first,
                  RealOf<x87> firstLength, const Vec<RealOf<x87>>& second, RealOf<x87> secondLength,
                  RealOf<x87> cosine, const Vec<RealOf<x87>>& p, RealOf<x87> r) {
    using Real = RealOf<x87>;
    const Vec<Real> toP = p - corner;
    const Real d = toP.Length();
    if (IsZeroDistance<x87>(d))
        return true;  // threshold cos - 2: both tests pass
    // A smaller cosine means a wider angle, so subtracting r / d opens the corner more the nearer
    // P is to it. With cosine 0.5, r = 1 and d = 4 the threshold is 0.25.
    const Real threshold = cosine - r / d;
    return (first - corner).Dot(toP) / (firstLength * d) >= threshold &&
           (second - corner).Dot(toP) / (secondLength * d) >= threshold;
}

template <bool x87>
bool CornerTest(const E3DCollisionTriangle& t, const Vec<RealOf<x87>>& p, RealOf<x87> r) {
    using V = Vec<RealOf<x87>>;
    // The angles at b and c share the edge between them, so lying inside both means lying inside
    // the triangle and corner a needs no test. This holds for a point in the triangle's plane,
    // which is why the callers project onto the plane first.
    const V a = V::Load(t.a);
    const V b = V::Load(t.b);
    const V c = V::Load(t.c);
    return InsideCorner<x87>(b, a, t.lengthAB, c, t.lengthCB, t.cosB, p, r) &&
           InsideCorner<x87>(c, a, t.lengthCA, b, t.lengthCB, t.cosC, p, r);
}

// Appends the triangle unless it is degenerate (an edge of length zero or no
// area: its cosines or its normal would be undefined).
template <bool x87>
void AddTriangle(E3DCollisionMesh* mesh, const float* pa, const float* pb, const float* pc,
                 const float* reference) {
    using Real = RealOf<x87>;
    using V = Vec<Real>;
    const V a = V::Load(pa);
    const V b = V::Load(pb);
    const V c = V::Load(pc);
    // Filled as a local and copied into the mesh only after all checks, so a rejected triangle
    // changes neither the count nor the box.
    E3DCollisionTriangle t{};
    a.Store(t.a);
    b.Store(t.b);
    c.Store(t.c);
    const Real ab = (a - b).Length();
    const Real cb = (c - b).Length();
    const Real ca = (c - a).Length();
    // The corner order sets the side the normal points to, unless a reference normal disagrees, in
    // which case it is flipped.
    V n = (b - a).Cross(c - a);
    if (reference && n.Dot(V::Load(reference)) < 0)
        n = n * Real(-1);
    const Real length = n.Length();
    // Written as a negated comparison so that a NaN length is rejected as well.
    if (!(ab > 0) || !(cb > 0) || !(ca > 0) || !(length > 0))
        return;
    t.lengthAB = static_cast<float>(ab);
    t.lengthCB = static_cast<float>(cb);
    t.lengthCA = static_cast<float>(ca);
    (n * (Real(1) / length)).Store(t.normal);
    // For a = (0, 3, 0), b = (0, 0, 0) and c = (4, 0, 0) the right angle gives cosB = 0, and cosC
    // = 16 / (4 x 5) = 0.8.
    t.cosB = static_cast<float>((a - b).Dot(c - b) / (ab * cb));
    t.cosC = static_cast<float>((c - b).Dot(c - a) / (cb * ca));
    // Values that are finite in long double can overflow when narrowed to float. One such triangle
    // would spoil the box and the bounding sphere for the whole mesh.
    for (float v :
         {t.a[0], t.a[1], t.a[2], t.b[0], t.b[1], t.b[2], t.c[0], t.c[1], t.c[2], t.lengthAB,
          t.lengthCB, t.lengthCA, t.normal[0], t.normal[1], t.normal[2], t.cosB, t.cosC}) {
        if (!std::isfinite(v))
            return;
    }
    // A positive long double length can still round to zero as a float, and the corner test
    // divides by these stored lengths.
    if (!(t.lengthAB > 0) || !(t.lengthCB > 0) || !(t.lengthCA > 0))
        return;  // an edge too short for a float
    // The first corner sets all three axes, so boxValid is raised only after the inner loop.
    // Raising it earlier would mix y and z with stale bounds.
    for (const float* corner : {t.a, t.b, t.c}) {
        for (int i = 0; i < 3; ++i) {
            if (!mesh->boxValid) {
                mesh->boxMinimum[i] = corner[i];
                mesh->boxMaximum[i] = corner[i];
            } else {
                mesh->boxMinimum[i] = std::fmin(mesh->boxMinimum[i], corner[i]);
                mesh->boxMaximum[i] = std::fmax(mesh->boxMaximum[i], corner[i]);
            }
        }
        mesh->boxValid = 1;
    }
    mesh->triangles[mesh->triangleCount++] = t;
}

// The faces of a mesh record that lie inside its face block: calls face(n,
// indices) for each, and stops at the first face that would run past the
// block's stated size.
template <typename Visit>
u32 ForEachFace(const E3DPrimitive* record, Visit&& face) {
    const u32* block = e3dPrimitiveFaceBlock(record);
    // The block holds its size in bytes, the face count, then for each face a corner count n
    // followed by n indices. Two triangles take 2 + 4 + 4 = 10 words, so a size of 40.
    const u32 words = block[0] / 4;
    if (words < 2)
        return 0;
    const u32 claimed = block[1];
    u32 at = 2;
    u32 seen = 0;
    while (seen < claimed && at < words) {
        const u32 n = block[at];
        // Compared by subtraction because at + 1 + n could wrap for a huge n; at < words keeps the
        // right side from going below zero.
        if (n > words - at - 1)
            break;
        face(n, block + at + 1);
        at += 1 + n;
        ++seen;
    }
    return seen;
}

bool IsMesh(const E3DPrimitive* record) {
    return (record->kind & kE3DPrimitiveMesh) != 0;
}

// Such a record gives one triangle from its first three vertices, however many it has.
bool IsPlainPolygon(const E3DPrimitive* record) {
    return record->kind <= 7 && record->count >= 3;
}

// An upper bound used to size the buffer: it includes faces with too few corners, bad indices or
// no area, which are dropped later when triangles are added.
u32 CountTriangles(const E3DPrimitive* const* records, u32 count) {
    u64 total = 0;
    for (u32 i = 0; i < count; ++i) {
        const E3DPrimitive* record = records[i];
        if (!record)
            continue;
        if (IsMesh(record))
            total += ForEachFace(record, [](u32, const u32*) {});
        else if (IsPlainPolygon(record))
            total += 1;
    }
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(total);
}

template <bool x87>
void AddRecord(E3DCollisionMesh* mesh, const E3DPrimitive* record, u32 room) {
    if (IsMesh(record)) {
        const E3DPrimitiveMesh* data = e3dPrimitiveMesh(record);
        ForEachFace(record, [&](u32 n, const u32* index) {
            // room is the number of triangles the buffer was sized for, and AddTriangle does not
            // check it, so it is tested before each append. Of a larger face only the first three
            // corners are used.
            if (n < 3 || mesh->triangleCount >= room)
                return;
            // An index past the vertices names nothing: the face is left out.
            if (index[0] >= record->count || index[1] >= record->count || index[2] >= record->count)
                return;
            const float* reference =
                data->normals ? data->normals + 4 * std::size_t{index[0]} : nullptr;
            AddTriangle<x87>(mesh, data->positions + 4 * std::size_t{index[0]},
                             data->positions + 4 * std::size_t{index[1]},
                             data->positions + 4 * std::size_t{index[2]}, reference);
        });
    } else if (IsPlainPolygon(record) && mesh->triangleCount < room) {
        const E3DPrimitiveVertex* v = e3dPrimitiveVertices(record);
        const float* reference = (record->kind & kE3DPrimitiveNormals) ? v[0].normal : nullptr;
        AddTriangle<x87>(mesh, v[0].position, v[1].position, v[2].position, reference);
    }
}

// Frees through buffer, the address the heap returned; triangles may point a few bytes further in
// after alignment. The triangle count is left to the caller.
void FreeBuffer(E3DCollisionMesh* mesh) {
    if (mesh->buffer)
        nbxHeapFree(e3dGetImageHeap(), mesh->buffer, 0);
    mesh->buffer = nullptr;
    mesh->triangles = nullptr;
}

template <bool x87>
i32 Build(E3DCollisionMesh* mesh, const E3DPrimitive* const* records, u32 count) {
    const u32 wanted = records ? CountTriangles(records, count) : 0;
    // triangleCount is what the last build kept, never more than the buffer holds, so an equal
    // count is sure to fit. If 10 were wanted and 8 kept, another build of 10 reallocates while
    // one of 8 reuses the buffer.
    if (!mesh->buffer || wanted != mesh->triangleCount) {
        FreeBuffer(mesh);
        mesh->triangleCount = 0;
        mesh->boxValid = 0;
        if (wanted > 0) {
            // Room for moving the SSE array up to a 16-byte boundary: a block at 0x1008 has its
            // triangles at 0x1010.
            const std::size_t extra = x87 ? 0 : 16;
            void* block = kernelAllocate(
                e3dGetImageHeap(), std::size_t{wanted} * sizeof(E3DCollisionTriangle) + extra, 0);
            // Returns 0 as on success; a caller can tell the failure only from the empty mesh.
            if (!block)
                return 0;  // no triangles until a build succeeds
            mesh->buffer = block;
            const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(block);
            mesh->triangles = reinterpret_cast<E3DCollisionTriangle*>(
                x87 ? address : (address + 15) & ~std::uintptr_t{15});
        }
    }
    // Needed when the buffer is reused, as the branch above was then skipped and the old triangles
    // would be appended to.
    mesh->boxValid = 0;
    mesh->triangleCount = 0;
    for (u32 i = 0; i < count && wanted > 0; ++i) {
        if (records[i])
            AddRecord<x87>(mesh, records[i], wanted);
    }
    if (mesh->boxValid) {
        using Real = RealOf<x87>;
        using V = Vec<Real>;
        // The sphere is centred on the box with half its diagonal as radius, enlarged by a
        // thousandth as slack for rounding. A box from 0 to 2 on each axis gives centre (1, 1, 1)
        // and a radius of about 1.7338.
        const V low = V::Load(mesh->boxMinimum);
        const V high = V::Load(mesh->boxMaximum);
        ((low + high) * Real(0.5)).Store(mesh->sphereCentre);
        mesh->sphereRadius = static_cast<float>((high - low).Length() * Real(0.5) * Real(1.001));
    }
    return 0;
}

template <bool x87>
bool SphereReachesBound(const E3DCollisionMesh* mesh, const Vec<RealOf<x87>>& p, RealOf<x87> r) {
    using V = Vec<RealOf<x87>>;
    // The negated comparison lets a NaN distance count as reaching, so the triangles themselves
    // decide.
    return !((p - V::Load(mesh->sphereCentre)).Length() > RealOf<x87>(mesh->sphereRadius) + r);
}

void SetFlag(i32* flag, i32 value) {
    if (flag)
        *flag = value;
}

template <bool x87>
i32 SphereInside(E3DCollisionMesh* mesh, const float* centre, float radius, i32* flag) {
    using Real = RealOf<x87>;
    using V = Vec<Real>;
    const V p = V::Load(centre);
    const Real r = radius;
    SetFlag(flag, 0);
    if (!SphereReachesBound<x87>(mesh, p, r))
        return 0;
    for (u32 i = 0; i < mesh->triangleCount; ++i) {
        const E3DCollisionTriangle& t = mesh->triangles[i];
        // Tests planes only, not triangle outlines, so it treats the mesh as convex with normals
        // pointing outward. The sphere may stick out: with radius 1, a centre 0.5 in front of a
        // plane passes and one at 1 fails.
        if ((p - V::Load(t.a)).Dot(V::Load(t.normal)) >= r)
            return 0;
    }
    SetFlag(flag, -1);
    return 0;
}

template <bool x87>
i32 SphereContact(E3DCollisionMesh* mesh, const float* centre, float radius, i32* flag,
                  float* contact, float* normal, float* vector) {
    using Real = RealOf<x87>;
    using V = Vec<Real>;
    // Loaded before the loop because vector is overwritten at each hit; every hit then mirrors the
    // caller's vector, not an earlier result.
    const V v = vector ? V::Load(vector) : V{0, 0, 0};
    const V p = V::Load(centre);
    Real r = radius;
    SetFlag(flag, 0);
    if (!SphereReachesBound<x87>(mesh, p, r))
        return 0;
    for (u32 i = 0; i < mesh->triangleCount; ++i) {
        const E3DCollisionTriangle& t = mesh->triangles[i];
        const V n = V::Load(t.normal);
        const Real d = (p - V::Load(t.a)).Dot(n);
        if (std::fabs(d) >= r)
            continue;
        // The centre dropped onto the plane: this point is both what the corner test needs and the
        // contact reported.
        const V q = p - n * d;
        if (!CornerTest<x87>(t, q, r))
            continue;
        SetFlag(flag, -1);
        if (contact)
            q.Store(contact);
        if (normal)
            n.Store(normal);
        // Mirrors the vector at the plane: (1, -1, 0) with normal (0, 1, 0) becomes (1, 1, 0).
        if (vector)
            (v - n * (Real(2) * v.Dot(n))).Store(vector);
        // With radius 5 and a hit at distance 3, only a triangle nearer than 3 can replace the
        // outputs, so the last one written is the nearest. The corner test narrows along with it.
        r = std::fabs(d);  // later triangles must be nearer
    }
    return 0;
}

// The x87 form looks at the sign bit and so rejects -0, which the float form accepts. A NaN that
// gets through fails the caller's comparison with best.
template <bool x87>
bool AtOrAfterStart(RealOf<x87> t) {
    if constexpr (x87)
        return !std::signbit(t);
    else
        return !(t < 0.0f);
}

template <bool x87>
i32 SegmentContact(E3DCollisionMesh* mesh, const float* start, const float* end, float radius,
                   i32* flag, float* contact, float* normal, float* mirrored) {
    using Real = RealOf<x87>;
    using V = Vec<Real>;
    const V p0 = V::Load(start);
    const V d = V::Load(end) - p0;
    const Real r = radius;
    SetFlag(flag, 0);
    const Real length = d.Length();
    // Too short to give a direction, and the next steps divide by length.
    if (length < Real(1e-7f))
        return 0;
    const V c = V::Load(mesh->sphereCentre) - p0;
    // along is how far the sphere's centre lies in the segment's direction, so centreSquared -
    // along x along is its squared distance from the line.
    const Real along = c.Dot(d) / length;
    const Real centreSquared = c.Dot(c);
    const Real bound = mesh->sphereRadius;
    if (centreSquared - along * along > bound * bound)
        return 0;
    // With the centre behind the start, the start itself must be in the sphere; otherwise the
    // segment must be long enough to reach it. For length 10 and bound 2, along = 11 goes on and
    // 13 stops.
    if (along < 0 ? !(centreSquared <= bound * bound) : !(bound + length >= along))
        return 0;
    // About 1.00012, so that a hit exactly at the end of the segment passes the strict comparison
    // despite small rounding.
    Real best = kFirstBound;
    for (u32 i = 0; i < mesh->triangleCount; ++i) {
        const E3DCollisionTriangle& t = mesh->triangles[i];
        const V n = V::Load(t.normal);
        const Real e = d.Dot(n);
        if (std::fabs(e) < Real(kParallel))
            continue;
        // The fraction of the segment at which it meets the plane. A start 4 in front and an end 1
        // behind give -4 / -5 = 0.8.
        const Real at = (V::Load(t.a) - p0).Dot(n) / e;
        if (!AtOrAfterStart<x87>(at) || !(at < best))
            continue;
        const V q = p0 + d * at;
        if (!CornerTest<x87>(t, q, r))
            continue;
        // Set only after the corner test passes, so a plane crossed outside its triangle does not
        // hide a hit further on.
        best = at;
        SetFlag(flag, -1);
        if (contact)
            q.Store(contact);
        if (normal)
            n.Store(normal);
        // d is not normalised, so the mirrored vector keeps the full length of the segment.
        if (mirrored)
            (d - n * (Real(2) * d.Dot(n))).Store(mirrored);
    }
    return 0;
}

template <bool x87>
i32 Destroy(E3DCollisionMesh* mesh) {
    if (!mesh)
        return 0;
    // The buffer goes first, since its address is stored in the mesh being freed.
    FreeBuffer(mesh);
    nbxHeapFree(e3dGetImageHeap(), mesh, 0);
    return 0;
}

// Sets all five pointers from one variant, so the build and the queries of a mesh use the same
// arithmetic.
template <bool x87>
void Install(E3DCollisionMesh* mesh) {
    mesh->destroy = &Destroy<x87>;
    mesh->build = &Build<x87>;
    mesh->sphereInside = &SphereInside<x87>;
    mesh->sphereContact = &SphereContact<x87>;
    mesh->segmentContact = &SegmentContact<x87>;
}

}  // namespace

E3DCollisionMesh* e3dCreateCollisionMesh() {
    NBXHeap heap = e3dGetImageHeap();
    if (!heap)
        return nullptr;
    // The zero fill leaves a null buffer and no triangles, so the first build allocates and
    // destroying an unbuilt mesh frees only the mesh.
    auto* mesh = static_cast<E3DCollisionMesh*>(
        kernelAllocate(heap, sizeof(E3DCollisionMesh), NBX_HEAP_ZERO_FILL));
    if (!mesh)
        return nullptr;
    // Chosen once per mesh at creation; callers go through the pointers and need not know which
    // variant they have.
    if (vksGetEnabledProcessorType() & NBX_CPU_SSE)
        Install<kSSE>(mesh);
    else
        Install<kX87>(mesh);
    return mesh;
}
