// Fills, thin lines and the gradients that colour them.
#include <cmath>
#include <new>
#include <numbers>

#include "raster/buffer/paint_buffer.h"
#include "raster/scan/scan_convert.h"
#include "raster/span/span_tables.h"

namespace ZerovaGL {

// Fills and thin lines become a span list that is painted row by row, the path that transformed
// pictures take too. MapPoints puts the points into the shared work array, then the scan converter
// fills the shared span list, so one shape must be painted before the next is converted.
// PrepareFill picks the span functions, and the gradient setters only store state that later fills
// select through colourMode. A pointer into the work array holds until points are mapped again,
// and null means that memory ran out.
const float* ZGLPaintBuffer::MapPoints(const float* points, u32 count, const ZGLAffine* affine) {
    if (!affine)
        return points;
    try {
        workPoints.resize(2 * static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    affine->TransformVectors(workPoints.data(), points, count);
    return workPoints.data();
}

NBXError ZGLPaintBuffer::FillRectangle(i32 x, i32 y, i32 width, i32 height, u32 argb, double z,
                                       i32 flags) {
    const float left = static_cast<float>(x), top = static_cast<float>(y);
    // Summed in 64 bits because x + width can pass the 32-bit range. The far edges are exclusive:
    // x = 10 with width 5 gives 15, which untransformed means pixels 10 to 14.
    const float right = static_cast<float>(i64{x} + width),
                bottom = static_cast<float>(i64{y} + height);
    const float corners[8] = {left, top, right, top, right, bottom, left, bottom};
    return FillPolygon(corners, 4, argb, z, flags);
}

void ZGLPaintBuffer::PrepareFill(u32 argb, i32 flags) {
    pipeline.Clear();
    state.currentColour = argb;
    ZGLImageBufferInfo source;
    source.format = formatARGB;
    source.depth = 32;
    source.pitchPixel = 4;
    // Only the call's flags; the stack's transparency alone applies.
    (void)PrepareSpanPipeline(static_cast<u32>(flags), source, nullptr, 0, 0.0f, 0);
    const u32 mode = colourMode >= 0 && colourMode <= 2 ? static_cast<u32>(colourMode) : 0;
    // Must follow PrepareSpanPipeline, which clears the pipeline and would drop this choice. A
    // mode outside 0 to 2 falls back to the solid colour.
    pipeline.spanSource = zglSpanTables().colourSources[mode];
}

NBXError ZGLPaintBuffer::FillPolygon(const float* points, u32 count, u32 argb, double, i32 flags) {
    if (!points || count < 3)
        return NBX_INVALID_PARAMETER;
    if (!targetOrigin)
        return NBX_SUCCESS;
    const ZGLPaintTransform* top = TopTransform();
    const float* mapped = MapPoints(points, count, top ? &top->matrix : nullptr);
    if (!mapped)
        return NBX_FAILURE;
    if (!ScanConvertPolygon(SpanList(), ViewClip(), mapped, count, nullptr))
        return NBX_SUCCESS;
    // Done only once there are spans to paint, because PrepareSpanPipeline also marks the target
    // as written.
    PrepareFill(argb, flags);
    PaintTransformedGeneric();
    return NBX_SUCCESS;
}

NBXError ZGLPaintBuffer::DrawThinLines(const float* points, u32 lineCount, u32 argb, double,
                                       i32 flags) {
    if (!points || lineCount == 0 || !targetOrigin)
        return NBX_SUCCESS;
    // The lines are joined and need lineCount + 1 points, a sum that would wrap to 0 here.
    if (lineCount == UINT32_MAX)
        return NBX_INVALID_PARAMETER;
    PrepareFill(argb, flags);
    const ZGLPaintTransform* top = TopTransform();
    const float* mapped = MapPoints(points, lineCount + 1, top ? &top->matrix : nullptr);
    if (!mapped)
        return NBX_FAILURE;
    const ZGLRect clip = ViewClip();
    // For the closed run A, B, C, A the first line paints A to B, the second leaves out B, and the
    // third leaves out both C and A. A joint is thus not blended twice, which would show with
    // translucent colours.
    for (u32 i = 0; i < lineCount; ++i) {
        const float* start = mapped + 2 * static_cast<size_t>(i);
        const float* end = start + 2;
        // A start pixel is the previous line's end; the end pixel of a line
        // that returns to the first point was that line's start.
        u8 endFlags = i > 0 ? kScanLineSkipStart : 0;
        if (end[0] == mapped[0] && end[1] == mapped[1])
            endFlags |= kScanLineSkipEnd;
        if (ScanConvertLine(SpanList(), clip, start, end, endFlags))
            PaintTransformedGeneric();
    }
    return NBX_SUCCESS;
}

void ZGLPaintBuffer::ResetGradient() {
    colourMode = 0;
}

namespace {

[[nodiscard]] bool CopyColours(std::vector<u32>* to, const u32* colours, u32 count) {
    try {
        if (colours)
            to->assign(colours, colours + count);
        else
            to->clear();
    } catch (const std::bad_alloc&) {
        // On false the callers return before they touch the origin, the step or colourMode.
        to->clear();
        return false;
    }
    return true;
}

}  // namespace

NBXError ZGLPaintBuffer::SetLinearGradient(float x0, float y0, float x1, float y1,
                                           const u32* colours, u32 count) {
    if (!CopyColours(&state.gradientColours, colours, count))
        return NBX_FAILURE;
    state.gradientOrigin[0] = x0;
    state.gradientOrigin[1] = y0;
    const float dx = x1 - x0, dy = y1 - y0;
    const float lengthSquared = dx * dx + dy * dy;
    const u32 n = static_cast<u32>(state.gradientColours.size());
    // The colour index runs from 0 at the start point to n - 1 at the end.
    if (lengthSquared > 0 && std::isfinite(lengthSquared) && n > 0) {
        // From (0, 0) to (100, 0) with 5 colours the scale is 4 / 10000 and the x step 0.04, so x
        // = 50 gives index 2 and x = 100 gives index 4.
        const float scale = static_cast<float>(n - 1) / lengthSquared;
        state.gradientStep[0] = dx * scale;
        state.gradientStep[1] = dy * scale;
    } else {
        // Coinciding or non-finite points and an empty colour list get a zero step, so the index
        // does not change across the fill.
        state.gradientStep[0] = state.gradientStep[1] = 0;
    }
    colourMode = 1;
    return NBX_SUCCESS;
}

NBXError ZGLPaintBuffer::SetConicalGradient(float cx, float cy, float startAngle,
                                            const u32* colours, u32 count) {
    if (!CopyColours(&state.gradientColours, colours, count))
        return NBX_FAILURE;
    state.gradientOrigin[0] = cx;
    state.gradientOrigin[1] = cy;
    // Brings the measured angle plus the offset into pi .. 5 pi.
    constexpr float kPi = std::numbers::pi_v<float>;
    const float a = std::isfinite(startAngle) ? startAngle : 0.0f;
    // This equals 4 pi minus the start angle reduced to 0 .. 2 pi. A start of pi/2 gives 3.5 pi,
    // and one of -pi/2 gives 2.5 pi; a pixel at the start angle then sums to a multiple of 2 pi.
    state.gradientAngleOffset = (std::floor(a / (2 * kPi)) * 2 + 4) * kPi - a;
    colourMode = 2;
    return NBX_SUCCESS;
}

}  // namespace ZerovaGL
