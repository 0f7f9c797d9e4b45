// The fill preparations of the device's 2-D part: lines, rectangles,
// ellipses and polygons become rows of the edge table, then the fill
// executors are installed.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "raster/e3d_device.h"

namespace {

// Round to nearest, ties to even; NaN gives 0 and huge values saturate
// far outside any clip rectangle.
i64 Nearest(long double v) {
    if (std::isnan(v))
        return 0;
    // The limit leaves room for callers to add or subtract a coordinate without overflowing 64
    // bits.
    constexpr long double kLimit = 4611686018427387904.0L;  // 2^62
    return static_cast<i64>(std::nearbyint(std::clamp(v, -kLimit, kLimit)));
}

// Stores what every fill keeps and resets the executors.
void Begin(E3DImageDevice* d, u32 colour, u32 opacity, u32 mode) {
    d->colourParameter = colour;
    d->opacity = opacity;
    d->paintMode = mode;
    // With this in place, a drawing that returns early leaves executors that paint nothing, not
    // those of the previous fill.
    d->entries.ExecutePaint = e3dExecuteNothing;
    d->entries.ExecutePaintSecondary = e3dExecuteNothing;
}

// Records rows one after another into the edge table, each clipped to the
// clip columns.
class RowRecorder {
public:
    // Creating a recorder discards the rows already in the edge table. The table must exist, which
    // callers test beforehand.
    explicit RowRecorder(E3DImageDevice* d) : d_(d), list_(d->edgeTable) {
        list_->firstRow = kE3DEmptySpanList;
        list_->lastRow = kE3DEmptySpanList;
    }

    // Records the span [left, right] of row y; false when it misses the
    // clip columns.
    bool Record(i64 y, i64 left, i64 right) {
        // A missed row is not stored. Rows are indexed from the first recorded one, so skipping a
        // row in the middle would leave an old span there; callers stop at the first miss after
        // recording has begun.
        if (right < d_->left || left > d_->right)
            return false;
        if (!recorded_)
            list_->firstRow = static_cast<i32>(y);
        recorded_ = true;
        list_->lastRow = static_cast<i32>(y);
        // y must already lie within the clip rows, since only the columns are clipped here.
        E3DSpan& span = list_->Rows()[y - list_->firstRow];
        span.left = static_cast<i32>(std::max<i64>(left, d_->left));
        span.right = static_cast<i32>(std::min<i64>(right, d_->right));
        return true;
    }

    bool Recorded() const { return recorded_; }

private:
    E3DImageDevice* d_;
    E3DSpanList* list_;
    bool recorded_ = false;
};

// Installs the executors when a row was recorded.
i32 Finish(E3DImageDevice* d, const RowRecorder& rows) {
    // The result can be ignored: when the preparation fails, it leaves both executors doing
    // nothing.
    if (rows.Recorded())
        (void)e3dPrepareFill(d);
    return 0;
}

}  // namespace

i32 e3dDrawLine(E3DImageDevice* d, i32 x0, i32 y0, i32 x1, i32 y1, u32 colour, u32 opacity,
                u32 mode) {
    Begin(d, colour, opacity, mode);
    if (d->edgeTable == nullptr)
        return 0;
    i64 ax = i64{x0} + d->originX, ay = i64{y0} + d->originY;
    i64 bx = i64{x1} + d->originX, by = i64{y1} + d->originY;
    // Rows are walked downward, so the upper end has to come first.
    if (by < ay) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    if (ay > d->bottom || by < d->top)
        return 0;
    // Adding 1 counts both end rows and avoids a division by zero for a horizontal line. From (0,
    // 0) to (10, 4) the step is 10 / 5 = 2, giving columns 0 to 2, then 3 to 4, and finally 9 to
    // 10.
    const double g = static_cast<double>(bx - ax) / static_cast<double>(by - ay + 1);
    if (ay < d->top) {
        // The rows above the clip are skipped in one go by moving the start along the slope.
        ax = Nearest(static_cast<double>(ax) + static_cast<double>(d->top - ay) * g);
        ay = d->top;
    }
    double h = static_cast<double>(ax);
    by = std::min<i64>(by, d->bottom);
    RowRecorder rows(d);
    i64 s = ax;
    for (i64 y = ay; y <= by; ++y) {
        h += g;
        const i64 e = Nearest(h);
        i64 from, to;
        if (y == ay) {
            // The first row includes the starting pixel. Later rows leave out column s, painted by
            // the row before, unless the line stays in that column.
            from = std::min(s, e);
            to = std::max(s, e);
        } else if (e < s) {
            from = e;
            to = s - 1;
        } else {
            from = e == s ? s : s + 1;
            to = e;
        }
        // Misses before the first recorded row are passed over. After it a miss ends the line,
        // which moves in one direction and cannot come back into the clip columns.
        if (!rows.Record(y, from, to) && rows.Recorded())
            break;
        s = e;
    }
    return Finish(d, rows);
}

i32 e3dFillRectangle(E3DImageDevice* d, const ZGLRect* rectangle, u32 colour, u32 opacity,
                     u32 mode) {
    Begin(d, colour, opacity, mode);
    if (rectangle == nullptr || d->edgeTable == nullptr)
        return 0;
    i64 left = i64{rectangle->left} + d->originX, right = i64{rectangle->right} + d->originX;
    i64 top = i64{rectangle->top} + d->originY, bottom = i64{rectangle->bottom} + d->originY;
    // The corners may come in either order, and both belong to the rectangle.
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    if (left > d->right || right < d->left || top > d->bottom || bottom < d->top)
        return 0;
    top = std::max<i64>(top, d->top);
    bottom = std::min<i64>(bottom, d->bottom);
    RowRecorder rows(d);
    // The result needs no check: the columns are the same in each row, and a rectangle beside the
    // clip was turned away above.
    for (i64 y = top; y <= bottom; ++y)
        rows.Record(y, left, right);
    return Finish(d, rows);
}

i32 e3dFillEllipse(E3DImageDevice* d, const E3DPoint* centre, const E3DPoint* radii, u32 colour,
                   u32 opacity, u32 mode) {
    Begin(d, colour, opacity, mode);
    if (centre == nullptr || radii == nullptr || d->edgeTable == nullptr)
        return 0;
    const i64 cx = i64{centre->x} + d->originX, cy = i64{centre->y} + d->originY;
    // Widened before abs, because the lowest 32-bit value has no positive counterpart in 32 bits.
    const i64 ry = std::abs(i64{radii->y});
    const i64 top = std::max<i64>(cy - ry, d->top), bottom = std::min<i64>(cy + ry, d->bottom);
    RowRecorder rows(d);
    // A vertical radius of 0 paints nothing and must not reach the division below; a horizontal
    // radius of 0 gives a column one pixel wide.
    if (ry == 0 || top > bottom)
        return 0;
    const long double rx = static_cast<long double>(radii->x);
    const long double ryf = static_cast<long double>(ry);
    const long double ratio = std::fabs(rx / ryf);
    for (i64 y = top; y <= bottom; ++y) {
        long double dy = static_cast<long double>(y - cy);
        if (dy < 0)
            dy += 0.5L;
        else if (dy > 0)
            dy -= 0.5L;
        const i64 o = Nearest(std::sqrt(ryf * ryf - dy * dy) * ratio);
        if (!rows.Record(y, cx - o, cx + o) && rows.Recorded())
            break;
    }
    return Finish(d, rows);
}

i32 e3dFillPolygon(E3DImageDevice* d, const E3DPoint* points, u32 count, u32 colour, u32 opacity,
                   u32 mode) {
    Begin(d, colour, opacity, mode);
    if (count == 0 || points == nullptr || d->edgeTable == nullptr)
        return 0;
    auto* floats = static_cast<float*>(
        nbxHeapAllocate(d->heap, static_cast<std::size_t>(count) * 2 * sizeof(float), 0));
    if (floats == nullptr)
        return 0;
    for (u32 i = 0; i < count; ++i) {
        floats[2 * i] = static_cast<float>(i64{points[i].x} + d->originX);
        floats[2 * i + 1] = static_cast<float>(i64{points[i].y} + d->originY);
    }
    const ZGLRect clip{d->left, d->top, d->right, d->bottom};
    E3DSpanList* list = e3dScanConvertPolygon(d->edgeTable, &clip, count, floats, nullptr, nullptr);
    // The coordinates are needed only during the conversion, so they are freed before its result
    // is looked at.
    nbxHeapFree(d->heap, floats, 0);
    if (list == nullptr) {
        // A failed conversion must leave an empty list, or the executors would find rows that do
        // not belong to this polygon.
        d->edgeTable->firstRow = kE3DEmptySpanList;
        d->edgeTable->lastRow = kE3DEmptySpanList;
        return 0;
    }
    E3DSpan* rows = list->Rows();
    for (i32 r = list->firstRow; r <= list->lastRow; ++r) {
        E3DSpan& span = rows[r - list->firstRow];
        // Edges are rounded to whole pixels, a half going right: left 5 with fraction 0x8000
        // becomes 6. This may push an edge past the clip or past the other edge; the executors
        // clip again and drop empty spans.
        if (span.leftFraction > 0x7FFF)
            span.left += 1;
        if (span.rightFraction > 0x7FFF)
            span.right += 1;
        // The fractions are cleared because they are now part of the whole columns, and rounding
        // them again would shift the edge twice.
        span.leftFraction = 0;
        span.rightFraction = 0;
    }
    (void)e3dPrepareFill(d);
    return 0;
}
