// Triangle set-up and the hand-out of rows.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "raster/scan/paint_span_list.h"
#include "raster/scan/scan_convert.h"
#include "render3d/software/triangle_pipeline.h"

namespace ZerovaGL {
namespace {

// One corner of the triangle being clipped. The position is in camera space and the colour travels
// with it, so a corner created on the near plane carries its own blended colour.
struct ClipVertex {
    float position[3];
    S3DColor colour;
};

void Sub(const float* a, const float* b, float* out) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

// The products go through locals first, so `out` may be the same array as `a` or `b`.
void Cross(const float* a, const float* b, float* out) {
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The unit normal of e1 x e2, or the zero vector when that is zero.
void UnitNormal(const float* e1, const float* e2, float* out) {
    Cross(e1, e2, out);
    const float length = std::sqrt(Dot(out, out));
    if (length > 0) {
        out[0] /= length;
        out[1] /= length;
        out[2] /= length;
    } else {
        out[0] = out[1] = out[2] = 0;
    }
}

// Byte-wise saturated sum of two colour words.
u32 AddSaturated(u32 a, u32 b) {
    // Bytes are summed one at a time so that a carry cannot spill into the next channel: 0xF0 +
    // 0x20 = 0x110 is held at 0xFF.
    u32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const u32 sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF);
        out |= std::min<u32>(sum, 255) << shift;
    }
    return out;
}

// The pointer is valid only until rowBuffer is resized, so it has to be taken after SizeRows.
ZGLPaintSpanList* RowList(S3DSoftwareTriangleSetup& record) {
    return reinterpret_cast<ZGLPaintSpanList*>(record.rowBuffer.data());
}

void SpinPause() {
#if defined(__SSE2__) || defined(_M_X64)
    _mm_pause();
#endif
}

// Sets the texture-mapping plane of a textured triangle.
void SetTexturePlane(S3DSoftwareTriangleSetup& r, const float* pa, const float* pb, const float* pc,
                     const float* ta, const float* tb, const float* tc) {
    float e1[3], e2[3];
    Sub(pb, pa, e1);
    Sub(pc, pa, e2);
    const float du1 = tb[0] - ta[0], dv1 = tb[1] - ta[1];
    const float du2 = tc[0] - ta[0], dv2 = tc[1] - ta[1];
    // Each edge satisfies e = du * U + dv * V, and this is the determinant of that pair of
    // equations. With texture corners (0,0), (10,0) and (0,10) it is 100, and gradientU becomes e1
    // * 10 / 100, a tenth of the first edge: the camera-space step for one texel.
    const float det = du1 * dv2 - du2 * dv1;
    // Mirrored texture coordinates (negative det) map like any others;
    // only a degenerate mapping has no gradients.
    if (std::fabs(det) >= 1e-12f) {
        for (int i = 0; i < 3; ++i) {
            r.gradientU[i] = (e1[i] * dv2 - e2[i] * dv1) / det;
            r.gradientV[i] = (e2[i] * du1 - e1[i] * du2) / det;
        }
    } else {
        for (int i = 0; i < 3; ++i)
            r.gradientU[i] = r.gradientV[i] = 0;
    }
    // Steps back from corner a by its own texture coordinates to reach the point where u and v are
    // both 0.
    for (int i = 0; i < 3; ++i)
        r.origin[i] = pa[i] - ta[0] * r.gradientU[i] - ta[1] * r.gradientV[i];
    float n[3];
    Cross(r.gradientU, r.gradientV, n);
    const float squared = Dot(n, n);
    // Dividing by the squared length, not the length, makes the vectors below exact inverses of
    // the gradients: columnVector . gradientU and rowVector . gradientV are 1, and the mixed
    // products are 0. When the gradients vanish, the edges still give a normal for depth.
    if (squared > 1e-8f) {
        for (int i = 0; i < 3; ++i)
            r.normal[i] = n[i] / squared;
    } else {
        UnitNormal(e1, e2, r.normal);
    }
    r.planeConstant = Dot(r.normal, r.origin);
    Cross(r.gradientV, r.normal, r.columnVector);
    Cross(r.normal, r.gradientU, r.rowVector);
    // With these offsets, a camera-space point P of the plane has u = P . columnVector +
    // columnOffset and v = P . rowVector + rowOffset.
    r.columnOffset = -Dot(r.origin, r.columnVector);
    r.rowOffset = -Dot(r.origin, r.rowVector);
}

}  // namespace

// All three arrays get the same length, so checking the size of one is enough.
void S3DSoftwareSpanContext::SizeSpans(u32 width) {
    colourSpan.resize(width);
    colourTransformSpan.resize(width);
    depthSpan.resize(width);
}

// Only grows, so a record keeps its buffer from triangle to triangle.
void S3DSoftwareTriangleSetup::SizeRows(i32 rows) {
    const std::size_t bytes = ZGLPaintSpanList::BytesFor(rows);
    if (rowBuffer.size() < bytes)
        rowBuffer.resize(bytes);
}

S3DColor S3DColorScale(const S3DColor& colour, float factor) {
    const float scaled = factor * 256.0f;
    // Truncated toward zero; factors outside 0..1 are held at its ends.
    const u32 w = scaled > 0 ? (scaled < 256.0f ? static_cast<u32>(scaled) : 256u) : 0u;
    auto scale = [w](u32 word) {
        u32 out = 0;
        for (int shift = 0; shift < 32; shift += 8)
            out |= ((((word >> shift) & 0xFF) * w) >> 8) << shift;
        return out;
    };
    return {scale(colour.rgbMul), scale(colour.rgbAdd)};
}

// Writes the record's fields without taking rowLock, so no thread may be taking or drawing its
// rows meanwhile.
bool S3DSetupTriangle(S3DSoftwareTriangleSetup& record, const S3DSoftwarePixelPipeline& pipeline,
                      const S3DSoftwareRasterTarget& target, const S3DSoftwareJob& job, u32 index) {
    // Both clip edges are inclusive: top 10 and bottom 19 make 10 rows.
    const i32 clipRows = target.clip.bottom - target.clip.top + 1;
    record.SizeRows(std::max(clipRows, 0));
    ZGLPaintSpanList* list = RowList(record);
    // The record starts out empty, with bottom below top, so after the early returns just below
    // S3DNextRow finds no row.
    record.holdsRows.store(0, std::memory_order_relaxed);
    list->top = 0;
    list->bottom = -1;
    record.currentRow = 0;
    if (index >= job.triangleCount || clipRows <= 0 || !job.positions || !job.indices ||
        !target.targetBase)
        return false;

    record.pipeline = pipeline;
    record.centerX = target.centerX;
    record.centerY = target.centerY;
    record.focalLength = target.focalLength;

    const u32* triangle = job.indices + std::size_t{index} * 3;
    for (int i = 0; i < 3; ++i)
        if (triangle[i] >= job.vertexCount)
            return false;

    ClipVertex corner[3];
    for (int i = 0; i < 3; ++i) {
        const float* p = job.positions + std::size_t{triangle[i]} * 4;
        std::memcpy(corner[i].position, p, sizeof(corner[i].position));
        corner[i].colour = job.colours ? job.colours[triangle[i]] : S3DColor{};
    }

    // Near clipping, edge by edge from the last vertex to the first.
    ClipVertex clipped[4];
    int count = 0;
    const float nearZ = target.nearClip;
    for (int current = 0; current < 3; ++current) {
        const ClipVertex& prev = corner[(current + 2) % 3];
        const ClipVertex& cur = corner[current];
        const bool prevIn = prev.position[2] >= nearZ;
        const bool curIn = cur.position[2] >= nearZ;
        // The two depths lie on different sides of the plane, so the divisor is not zero. With
        // nearZ 1, prev at 0.5 and cur at 2, d is 0.5 / 1.5, a third of the way to cur. The
        // crossing is stored before cur to keep the outline in order. One corner inside yields 3
        // vertices, two yield 4.
        if (prevIn != curIn && count < 4) {
            const float d = (nearZ - prev.position[2]) / (cur.position[2] - prev.position[2]);
            ClipVertex& v = clipped[count++];
            for (int i = 0; i < 3; ++i)
                v.position[i] = prev.position[i] + d * (cur.position[i] - prev.position[i]);
            const S3DColor a = S3DColorScale(cur.colour, d);
            const S3DColor b = S3DColorScale(prev.colour, 1.0f - d);
            v.colour = {AddSaturated(a.rgbMul, b.rgbMul), AddSaturated(a.rgbAdd, b.rgbAdd)};
        }
        if (curIn && count < 4)
            clipped[count++] = cur;
    }
    if (count < 3)
        return false;

    float projected[8];
    u32 colours[8];
    const float f = target.focalLength;
    // Every vertex left is at or beyond the near plane, so a nearClip above zero keeps these
    // divisions away from zero.
    for (int i = 0; i < count; ++i) {
        const float* p = clipped[i].position;
        projected[i * 2] = p[0] * f / p[2] + target.centerX;
        projected[i * 2 + 1] = p[1] * f / p[2] + target.centerY;
        colours[i * 2] = clipped[i].colour.rgbMul;
        colours[i * 2 + 1] = clipped[i].colour.rgbAdd;
    }
    if (!ScanConvertPolygon(list, target.clip, projected, static_cast<u32>(count),
                            job.colours ? colours : nullptr))
        return false;

    // currentRow and both row pointers start at the same target row, and S3DNextRow moves them
    // together.
    record.currentRow = list->top;
    record.targetPitch = target.targetPitch;
    record.depthPitch = target.depthBase ? target.depthPitch : 0;
    record.targetRow = target.targetBase + list->top * target.targetPitch;
    record.depthRow = target.depthBase ? target.depthBase + list->top * target.depthPitch : nullptr;

    // The plane comes from the unclipped corners: clipping does not change it, and the texture
    // coordinates belong to these corners.
    const float* pa = corner[0].position;
    const float* pb = corner[1].position;
    const float* pc = corner[2].position;
    if (pipeline.texture && job.textureCoordinates) {
        SetTexturePlane(record, pa, pb, pc, job.textureCoordinates + std::size_t{triangle[0]} * 2,
                        job.textureCoordinates + std::size_t{triangle[1]} * 2,
                        job.textureCoordinates + std::size_t{triangle[2]} * 2);
    } else {
        float e1[3], e2[3];
        Sub(pb, pa, e1);
        Sub(pc, pa, e2);
        UnitNormal(e1, e2, record.normal);
        record.planeConstant = Dot(record.normal, pa);
    }
    // Stored last, with release order, so a thread that reads the flag with acquire order and sees
    // 1 also sees the fields written above.
    record.holdsRows.store(1, std::memory_order_release);
    return true;
}

bool S3DNextRow(S3DSoftwareTriangleSetup& record, S3DSoftwareSpanContext& context) {
    // Acquire here pairs with the release store at the end, so each thread sees the row position
    // the previous holder left.
    while (record.rowLock.exchange(1, std::memory_order_acquire) != 0)
        SpinPause();
    bool found = false;
    const ZGLPaintSpanList* list = RowList(record);
    while (record.currentRow <= list->bottom) {
        const i32 y = record.currentRow;
        const ZGLPaintSpanRecord& row = list->Row(y);
        ++record.currentRow;
        // The right edge is exclusive: the last pixel is (right - 1) >> 16.
        const i32 xs = static_cast<i32>((i64{row.left} + 0xFFFF) >> 16);
        // The left edge rounds up and the right edge, less one, rounds down. Left 1.5 (0x18000)
        // and right 4.0 (0x40000) give pixels 2 to 3, and a neighbour starting at 4.0 begins with
        // pixel 4. The 64-bit sums cannot overflow.
        const i32 xe = static_cast<i32>((i64{row.right} - 1) >> 16);
        // The pointers advance before the empty-row test, so a skipped row still moves them along
        // with currentRow.
        u8* targetRow = record.targetRow;
        u8* depthRow = record.depthRow;
        record.targetRow += record.targetPitch;
        if (record.depthRow)
            record.depthRow += record.depthPitch;
        // A span between two pixel positions, such as 1.1 to 1.2, gives xs 2 and xe 1 and has
        // nothing to draw.
        if (xs > xe)
            continue;
        context.spanLength = static_cast<u32>(xe - xs + 1);
        context.targetPointer = targetRow + std::ptrdiff_t{xs} * 4;
        context.depthPointer = depthRow ? depthRow + std::ptrdiff_t{xs} * 4 : nullptr;
        context.spanStartX = row.left;
        context.spanEndX = row.right;
        context.startColour = {row.leftColour[0], row.leftColour[1]};
        context.endColour = {row.rightColour[0], row.rightColour[1]};
        // The ray through a pixel is D = (x - cx, y - cy, f), and it meets the plane at D * k / (n
        // . D). The context gets D * k as its ray and n . D as its denominator, so dividing them
        // yields the camera-space point. Scaling the normal scales k too and cancels out.
        const float k = record.planeConstant;
        const float* n = record.normal;
        const float cx = record.centerX, cy = record.centerY, f = record.focalLength;
        const float x = static_cast<float>(xs);
        const float fy = static_cast<float>(y);
        context.rayX = (x - cx) * k;
        context.rayY = (fy - cy) * k;
        context.rayZ = f * k;
        record.rowDenominator = n[0] * -cx + n[1] * (fy - cy) + n[2] * f;
        context.denominator = n[0] * x + n[1] * (fy - cy) - n[0] * cx + n[2] * f;
        found = true;
        break;
    }
    // Taking the last row leaves the flag set; it is the next call, finding nothing, that clears
    // it.
    if (!found)
        record.holdsRows.store(0, std::memory_order_relaxed);
    record.rowLock.store(0, std::memory_order_release);
    return found;
}

bool S3DDrawNextRow(S3DSoftwareTriangleSetup& record, S3DSoftwareSpanContext& context) {
    // Counted before the row is taken and until its pixels are written, so a row being drawn
    // always shows in users.
    record.users.fetch_add(1, std::memory_order_acq_rel);
    const bool found = S3DNextRow(record, context);
    if (found) {
        if (context.colourSpan.size() < context.spanLength)
            context.SizeSpans(context.spanLength);
        S3DDrawRow(record, context);
    }
    record.users.fetch_sub(1, std::memory_order_acq_rel);
    return found;
}

}  // namespace ZerovaGL
