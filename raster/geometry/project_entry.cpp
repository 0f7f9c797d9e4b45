// The second geometry stage: near clipping, projection and lighting of an
// entry; the screen polygon of an infinite plane; the projection itself and
// the screen bounds of a set of entries.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "raster/device/polygon_device_internal.h"
#include "raster/geometry/geometry_forms.h"

namespace e3d_geometry {
namespace {

// Takes entries from the first stage to screen form. ProjectOne branches on the kind: meshes are
// only lit, sprites get a projected position, planes become a four-point screen polygon, and
// polygons are clipped, projected and lit in that order, because clipping replaces the arrays that
// the other two steps read. It returns the same entry, or null when there is nothing to draw.
// EntriesBounds reads those projected results, so ProjectOne must run before it for everything but
// meshes, whose box comes from the first stage.
constexpr float kNearZero = 1.0f / 65536.0f;

template <class T>
T* Take(NBXStackHeap heap, u64 count) {
    return static_cast<T*>(nbxStackHeapAllocate(heap, static_cast<std::size_t>(count * sizeof(T))));
}

// Reads four floats per point and writes two. With scale 500 and centreX 320, x = 10 at z = 250
// lands on 340. The forms divide and multiply in a different order, so their last bits can differ.
// Depth is not checked here; a z of zero yields no finite result.
i32 Project(Form form, E3DPolygonDevice* device, float* out, const float* in, u32 count) {
    const E3DProjection& p = device->projection;
    for (u32 i = 0; i < count; ++i) {
        const float x = in[4 * i], y = in[4 * i + 1], z = in[4 * i + 2];
        if (form == Form::kX87) {
            const float k = p.scale / z;
            out[2 * i] = x * k + p.centreX;
            out[2 * i + 1] = y * k + p.centreY;
        } else {
            out[2 * i] = x * p.scale / z + p.centreX;
            out[2 * i + 1] = y * p.scale / z + p.centreY;
        }
    }
    return 0;
}

// The clamp keeps the value inside the i64 range, where the cast is defined. Under the default
// rounding mode halves go to the even neighbour, so 2.5 gives 2.
i64 Nearest(float v) {
    if (std::isnan(v))
        return 0;
    return static_cast<i64>(std::nearbyint(std::clamp(v, -4e18f, 4e18f)));
}

// Compares sign bits, so -0.0 counts as negative and no product can underflow.
bool Opposite(float a, float b) {
    return std::signbit(a) != std::signbit(b);
}

// The screen polygon of the plane's visible half, or false.
bool PlanePolygon(const E3DPolygonDevice* device, const float* plane, float* points) {
    const float nx = plane[0], ny = plane[1], nz = plane[2], d = plane[3];
    const E3DImageDevice& c = device->imageDevice;
    const float L = static_cast<float>(c.left), T = static_cast<float>(c.top);
    const float R = static_cast<float>(c.right), B = static_cast<float>(c.bottom);
    const E3DProjection& p = device->projection;
    auto set = [points](float l, float t, float r, float b) {
        const float quad[8] = {l, t, r, t, r, b, l, b};
        std::memcpy(points, quad, sizeof(quad));
    };
    set(L, T, R, B);
    if (std::fabs(ny) >= kNearZero) {
        auto horizon = [&](float x) {
            return p.centreY - ((x - p.centreX) * nx + p.scale * nz) / ny;
        };
        const float yL = horizon(L), yR = horizon(R);
        const i64 iL = Nearest(yL), iR = Nearest(yR);
        if (Opposite(d, ny)) {
            if (iL > c.bottom && iR > c.bottom)
                return false;
            // The rounded heights only choose the case; the quad gets the unrounded ones. If the
            // horizon is at or above the top on both sides, the full rectangle set earlier stands.
            if (iL > c.top || iR > c.top) {
                const float quad[8] = {L, yL, R, yR, R, B, L, B};
                std::memcpy(points, quad, sizeof(quad));
            }
        } else {
            if (iL < c.top && iR < c.top)
                return false;
            if (iL < c.bottom || iR < c.bottom) {
                const float quad[8] = {L, T, R, T, R, yR, L, yL};
                std::memcpy(points, quad, sizeof(quad));
            }
        }
        return true;
    }
    if (std::fabs(nx) >= kNearZero) {
        // With ny near zero the horizon is an upright line, and the sign of nx tells which side of
        // it is visible.
        const i64 x0 = Nearest(p.centreX - p.scale * nz / nx);
        if (Opposite(d, nx)) {
            if (x0 > c.right)
                return false;
            set(static_cast<float>(std::max<i64>(c.left, x0)), T, R, B);
        } else {
            if (x0 < c.left)
                return false;
            set(L, T, static_cast<float>(std::min<i64>(x0, c.right)), B);
        }
        return true;
    }
    // The plane faces the eye squarely, so it fills the whole rectangle if it lies in front and
    // nothing if it lies behind.
    return Opposite(d, nz);
}

// Clips the polygon against z = near; false when fewer than 3 vertices
// remain or no memory is left.
bool ClipNear(Form form, E3DPolygonDevice* device, NBXStackHeap heap, E3DRenderEntry* entry) {
    const float near = device->zNear;
    const u32 n = entry->count;
    u32 outside = 0, changes = 0;
    for (u32 i = 0; i < n; ++i) {
        const bool out = entry->positions[4 * i + 2] < near;
        outside += out ? 1 : 0;
        const u32 previous = i == 0 ? n - 1 : i - 1;
        changes += out != (entry->positions[4 * previous + 2] < near) ? 1 : 0;
    }
    if (outside == 0)
        return true;
    const u32 total = n - outside + changes;
    if (total < 3)
        return false;
    float* positions = Take<float>(heap, u64{total} * 4);
    float* normals = Take<float>(heap, u64{total} * 4);
    u32* pairs = Take<u32>(heap, u64{total} * 2);
    if (positions == nullptr || normals == nullptr || pairs == nullptr)
        return false;
    u32 written = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 a = i == 0 ? n - 1 : i - 1, b = i;
        const float* pa = entry->positions + 4 * a;
        const float* pb = entry->positions + 4 * b;
        const bool aIn = pa[2] >= near, bIn = pb[2] >= near;
        // The crossing point is written before vertex b, which keeps the winding order. One end is
        // below near and the other is not, so the divisor is not zero.
        if (aIn != bIn) {
            const float t = (near - pa[2]) / (pb[2] - pa[2]);
            float* p = positions + 4 * written;
            p[0] = pa[0] + (pb[0] - pa[0]) * t;
            p[1] = pa[1] + (pb[1] - pa[1]) * t;
            // Assigned rather than interpolated, so rounding cannot leave the point in front of
            // the near plane.
            p[2] = near;
            p[3] = 0;
            const Vec3 na = Load3(entry->normals + 4 * a), nb = Load3(entry->normals + 4 * b);
            Store4(normals + 4 * written, Normalised(na + (nb - na) * t));
            const i32 k = static_cast<i32>(std::clamp(Nearest(256 * t), i64{0}, i64{256}));
            u8 colours[8];
            const auto* ca = reinterpret_cast<const u8*>(entry->colourPairs + 2 * a);
            const auto* cb = reinterpret_cast<const u8*>(entry->colourPairs + 2 * b);
            for (int c = 0; c < 8; ++c) {
                // Blends each colour byte in steps of 1/256. From 100 to 200 at t = 0.25, k is 64
                // and 6400 >> 8 adds 25, giving 125; at k = 256 the result is exactly cb[c].
                const i32 delta = (cb[c] - ca[c]) * k;
                colours[c] = static_cast<u8>(ca[c] + (delta >> 8));
            }
            std::memcpy(pairs + 2 * written, colours, 8);
            ++written;
        }
        if (bIn) {
            std::memcpy(positions + 4 * written, pb, 16);
            std::memcpy(normals + 4 * written, entry->normals + 4 * b, 16);
            std::memcpy(pairs + 2 * written, entry->colourPairs + 2 * b, 8);
            ++written;
        }
    }
    (void)form;
    entry->positions = positions;
    entry->normals = normals;
    entry->colourPairs = pairs;
    entry->count = written;
    return true;
}

E3DRenderEntry* ProjectOne(Form form, E3DPolygonDevice* device, NBXStackHeap heap,
                           E3DRenderEntry* entry) {
    if (entry == nullptr)
        return nullptr;
    if ((entry->kind & kE3DPrimitiveMesh) != 0 && entry->kind != kE3DPrimitivePlane &&
        entry->kind != kE3DPrimitiveSprite) {
        entry->outputCount = entry->count;
        // Colour flag 4 switches lighting off in the kSSE form only; kX87 lights any mesh that has
        // normals.
        if (entry->normals != nullptr && (form == Form::kX87 || (entry->colourFlags & 4) == 0))
            device->entries.LightVertices(device, entry->material, entry->normals, entry->positions,
                                          entry->colourPairs, entry->count);
        return entry;
    }
    if (entry->kind == kE3DPrimitiveSprite) {
        const float z = entry->centre[2];
        if (!(z >= device->zNear) || z > device->zFar)
            return nullptr;
        float out[2];
        Project(form, device, out, entry->centre, 1);
        entry->block1.sprite.projectedX = out[0];
        entry->block1.sprite.projectedY = out[1];
        return entry;
    }
    if (entry->kind == kE3DPrimitivePlane) {
        u32* pairs = Take<u32>(heap, 8);
        float* points = Take<float>(heap, 8);
        if (pairs == nullptr || points == nullptr)
            return nullptr;
        for (int i = 0; i < 4; ++i) {
            pairs[2 * i] = entry->material ? entry->material->defaultMultiplier : 0xFFFFFFu;
            pairs[2 * i + 1] = entry->material ? entry->material->defaultAdditive : 0;
        }
        if (!PlanePolygon(device, entry->plane, points))
            return nullptr;
        entry->colourPairs = pairs;
        entry->projectedPoints = points;
        entry->outputCount = 4;
        return entry;
    }
    const float z = entry->centre[2];
    // zFar is compared with the centre alone, so a polygon is either dropped or kept whole at the
    // far side. Only the near side is clipped.
    if (z > device->zFar || (form == Form::kX87 && z < 0) || entry->count < 3 ||
        entry->positions == nullptr || entry->normals == nullptr || entry->colourPairs == nullptr)
        return nullptr;
    if (!ClipNear(form, device, heap, entry))
        return nullptr;
    // Sized after clipping, which may have changed the count.
    float* points = Take<float>(heap, u64{entry->count} * 2);
    if (points == nullptr)
        return nullptr;
    Project(form, device, points, entry->positions, entry->count);
    entry->projectedPoints = points;
    entry->outputCount = entry->count;
    if (form == Form::kSSE) {
        float lo[2] = {points[0], points[1]}, hi[2] = {points[0], points[1]};
        for (u32 i = 1; i < entry->count; ++i)
            for (int k = 0; k < 2; ++k) {
                lo[k] = std::min(lo[k], points[2 * i + k]);
                hi[k] = std::max(hi[k], points[2 * i + k]);
            }
        const E3DImageDevice& c = device->imageDevice;
        // A polygon ending exactly on the left or top edge is dropped, while one starting exactly
        // on the right or bottom edge is kept.
        if (hi[0] <= static_cast<float>(c.left) || hi[1] <= static_cast<float>(c.top) ||
            lo[0] > static_cast<float>(c.right) || lo[1] > static_cast<float>(c.bottom))
            return nullptr;
        if ((entry->colourFlags & 4) != 0)
            return entry;
    }
    device->entries.LightVertices(device, entry->material, entry->normals, entry->positions,
                                  entry->colourPairs, entry->count);
    return entry;
}

// Sortable keys of floats: the bit pattern, or for negatives the pattern
// with its 31 low bits inverted, compared as signed integers.
i32 SortKey(float v) {
    i32 bits;
    std::memcpy(&bits, &v, 4);
    return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

// The forms treat NaN differently: in kX87 its bit pattern takes part in the ordering, while in
// the other form std::min and std::max keep the old limit.
struct Bounds {
    Form form;
    float lo[2], hi[2];
    void Add(float x, float y) {
        const float v[2] = {x, y};
        for (int k = 0; k < 2; ++k) {
            if (form == Form::kX87) {
                if (SortKey(v[k]) < SortKey(lo[k]))
                    lo[k] = v[k];
                if (SortKey(v[k]) > SortKey(hi[k]))
                    hi[k] = v[k];
            } else {
                lo[k] = std::min(lo[k], v[k]);
                hi[k] = std::max(hi[k], v[k]);
            }
        }
    }
};

i32 RoundToInt(float v) {
    return static_cast<i32>(std::clamp<i64>(Nearest(v), INT_MIN, INT_MAX));
}

i32 EntriesBounds(Form form, E3DPolygonDevice* device, ZGLRect* rect, E3DRenderEntry** entries,
                  u32 count) {
    const E3DImageDevice& c = device->imageDevice;
    // Starts inside out so that the first point can move both limits. With no entries and a clip
    // width from 0 to 640, the result after the margin is left 638 and right 2, an inverted
    // rectangle.
    Bounds b{form,
             {static_cast<float>(c.right), static_cast<float>(c.bottom)},
             {static_cast<float>(c.left), static_cast<float>(c.top)}};
    for (u32 i = 0; i < count && entries != nullptr; ++i) {
        const E3DRenderEntry* e = entries[i];
        if (e == nullptr)
            continue;
        if ((e->kind & kE3DPrimitiveMesh) != 0 && e->kind != kE3DPrimitiveSprite &&
            e->kind != kE3DPrimitivePlane) {
            const float* lo = e->block1.boxMin;
            const float* hi = e->block2.boxMax;
            // x and y project independently, so two opposite corners at each of the two depths
            // give the same extremes as all eight.
            for (float z : {lo[2], hi[2]}) {
                const float corners[8] = {lo[0], lo[1], z, 0, hi[0], hi[1], z, 0};
                float out[4];
                Project(form, device, out, corners, 2);
                b.Add(out[0], out[1]);
                b.Add(out[2], out[3]);
            }
        } else if (e->kind == kE3DPrimitiveSprite) {
            const float x = e->block1.sprite.projectedX, y = e->block1.sprite.projectedY;
            // Half extents are anchor times projected size: an anchor of 0.5 and a size of 20
            // reach 10 to either side.
            const float dx = e->block2.sprite[2] * e->block2.sprite[0];
            const float dy = e->block2.sprite[3] * e->block2.sprite[1];
            b.Add(x - dx, y - dy);
            b.Add(x + dx, y + dy);
        } else if (e->projectedPoints != nullptr) {
            for (u32 k = 0; k < e->outputCount; ++k)
                b.Add(e->projectedPoints[2 * k], e->projectedPoints[2 * k + 1]);
        }
    }
    // Widens the result by 2 on each side. It is not cut to the clip rectangle.
    rect->left = RoundToInt(b.lo[0] - 2);
    rect->top = RoundToInt(b.lo[1] - 2);
    rect->right = RoundToInt(b.hi[0] + 2);
    rect->bottom = RoundToInt(b.hi[1] + 2);
    return 0;
}

}  // namespace
}  // namespace e3d_geometry

namespace e3d_detail {

using e3d_geometry::Form;

E3DRenderEntry* ProjectEntryX87(E3DPolygonDevice* d, NBXStackHeap h, E3DRenderEntry* e) {
    return e3d_geometry::ProjectOne(Form::kX87, d, h, e);
}
E3DRenderEntry* ProjectEntrySSE(E3DPolygonDevice* d, NBXStackHeap h, E3DRenderEntry* e) {
    return e3d_geometry::ProjectOne(Form::kSSE, d, h, e);
}
i32 ProjectPointsX87(E3DPolygonDevice* d, float* out, const float* in, u32 count) {
    return e3d_geometry::Project(Form::kX87, d, out, in, count);
}
i32 ProjectPointsSSE(E3DPolygonDevice* d, float* out, const float* in, u32 count) {
    return e3d_geometry::Project(Form::kSSE, d, out, in, count);
}
i32 GetEntriesBoundsX87(E3DPolygonDevice* d, ZGLRect* r, E3DRenderEntry** e, u32 count) {
    return e3d_geometry::EntriesBounds(Form::kX87, d, r, e, count);
}
i32 GetEntriesBoundsSSE(E3DPolygonDevice* d, ZGLRect* r, E3DRenderEntry** e, u32 count) {
    return e3d_geometry::EntriesBounds(Form::kSSE, d, r, e, count);
}

}  // namespace e3d_detail
