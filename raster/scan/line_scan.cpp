// Thin-line scan conversion: per row the pixel columns the line passes
// through, either end pixel optionally left out so that consecutive lines
// of a polyline draw their shared point once.
#include <algorithm>
#include <cmath>

#include "raster/scan/scan_convert.h"
#include "raster/scan/scan_limits.h"

namespace ZerovaGL {
namespace {

using scan_detail::AddressableClip;
using scan_detail::AllFinite;

struct Point {
    double x;
    double y;
};

// Cuts the segment to the box (Liang-Barsky); false when nothing is left.
// A cut end lies exactly on the box edge that cut it, its other coordinate
// interpolated from the start, so far-away ends lose no more precision
// than the line itself has. Each end that moved is reported, since its
// pixel is no longer the line's.
bool CutToBox(Point* p0, Point* p1, double left, double top, double right, double bottom,
              bool* movedStart, bool* movedEnd) {
    const Point a = *p0;
    const double dx = p1->x - a.x, dy = p1->y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - left, right - a.x, a.y - top, bottom - a.y};
    const double edge[4] = {left, right, top, bottom};
    double t0 = 0, t1 = 1;
    int side0 = -1, side1 = -1;
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0 && t > t0)
            t0 = t, side0 = i;
        else if (p[i] > 0 && t < t1)
            t1 = t, side1 = i;
    }
    if (t0 > t1)
        return false;
    auto pointOn = [&](int side) {
        const double bound = edge[side];
        if (side < 2)
            return Point{bound, a.y + (bound - a.x) * (dy / dx)};
        return Point{a.x + (bound - a.y) * (dx / dy), bound};
    };
    *movedStart = side0 >= 0;
    *movedEnd = side1 >= 0;
    if (*movedStart)
        *p0 = pointOn(side0);
    if (*movedEnd)
        *p1 = pointOn(side1);
    // Rounding can accept a segment that only reaches the box in the limit
    // (a far end whose parameter rounds to 1): both ends must be on the box.
    constexpr double kSlack = 0.5;
    for (const Point* e : {p0, p1}) {
        if (!(e->x >= left - kSlack && e->x <= right + kSlack && e->y >= top - kSlack &&
              e->y <= bottom + kSlack))
            return false;
    }
    return true;
}

// (a * c) >> 16, held to +-2^40 (far outside any clip) so it never wraps.
i64 MulShift16(i64 a, i64 c) {
    constexpr i64 kLimit = i64{1} << 40;
#if defined(__SIZEOF_INT128__)
    const __int128 product = static_cast<__int128>(a) * c;
    const __int128 shifted = product >> 16;
    return shifted > kLimit ? kLimit : shifted < -kLimit ? -kLimit : static_cast<i64>(shifted);
#else
    const long double shifted = std::floor(static_cast<long double>(a) * c / 65536.0L);
    return shifted > kLimit ? kLimit : shifted < -kLimit ? -kLimit : static_cast<i64>(shifted);
#endif
}

i64 Fixed(double v) {
    return static_cast<i64>(std::nearbyint(v * 65536.0));
}

// A line within one row: whole pixel columns from floor(x) to floor(x).
bool ScanRow(ZGLPaintSpanList* list, const ZGLRect& clip, Point p0, Point p1, bool skipStart,
             bool skipEnd) {
    const double rowY = std::floor(p0.y);
    if (rowY < clip.top || rowY > clip.bottom)
        return false;
    // Columns held two pixels outside the clip: such a column is never
    // visible, whatever it was.
    auto column = [&](double x) {
        return static_cast<i32>(std::clamp(std::floor(x), clip.left - 2.0, clip.right + 2.0));
    };
    const i32 c0 = column(p0.x), c1 = column(p1.x);
    const i32 lc = std::min(c0, c1), rc = std::max(c0, c1);
    if (rc < clip.left || lc > clip.right)
        return false;
    i32 first = std::max(lc, clip.left), last = std::min(rc, clip.right);
    // An end pixel is left out only where it is visible: a pixel outside
    // the clip is not drawn anyway, and its neighbour inside stays.
    const bool startIsLeft = c0 <= c1;
    auto leaveOut = [&](bool atLeft, i32 col) {
        if (atLeft && first == col)
            ++first;
        else if (!atLeft && last == col)
            --last;
    };
    if (skipStart)
        leaveOut(startIsLeft, c0);
    if (skipEnd)
        leaveOut(!startIsLeft, c1);
    if (first > last)
        return false;
    const i32 row = static_cast<i32>(rowY);
    list->top = list->bottom = row;
    ZGLPaintSpanRecord& record = list->Row(row);
    record = {first * 65536,
              last * 65536 + 0xFFFF,
              {kZGLPlainColourPair[0], kZGLPlainColourPair[1]},
              {kZGLPlainColourPair[0], kZGLPlainColourPair[1]}};
    list->total = last - first + 1;
    return true;
}

}  // namespace

bool ScanConvertLine(ZGLPaintSpanList* list, const ZGLRect& clipRect, const float* start,
                     const float* end, u8 endFlags) {
    ZGLRect clip;
    if (!list || !start || !end || !AddressableClip(clipRect, &clip))
        return false;
    if (!AllFinite(start, 2) || !AllFinite(end, 2))
        return false;
    Point p0 = {start[0], start[1]}, p1 = {end[0], end[1]};
    bool skipStart = endFlags & kScanLineSkipStart;
    bool skipEnd = endFlags & kScanLineSkipEnd;

    // Ends far outside the clip are moved onto a box two pixels around it,
    // so every position below fits 16.16; what is visible stays the same.
    bool movedStart = false, movedEnd = false;
    if (!CutToBox(&p0, &p1, clip.left - 2.0, clip.top - 2.0, clip.right + 2.0, clip.bottom + 2.0,
                  &movedStart, &movedEnd))
        return false;
    skipStart = skipStart && !movedStart;
    skipEnd = skipEnd && !movedEnd;

    if (std::floor(p0.y) == std::floor(p1.y))
        return ScanRow(list, clip, p0, p1, skipStart, skipEnd);

    // Downwards from here on; the end flags follow their points.
    if (p0.y > p1.y) {
        std::swap(p0, p1);
        std::swap(skipStart, skipEnd);
    }
    // The slope in 16.16 per row, held to +-2^46 (a line that steep crosses
    // any clip within one row) so that it converts.
    constexpr double kSteepest = 70368744177664.0;
    const double slope = std::clamp((p1.x - p0.x) * 65536.0 / (p1.y - p0.y), -kSteepest, kSteepest);
    const i64 c = static_cast<i64>(std::nearbyint(slope));
    const i64 xs = Fixed(p0.x), ys = Fixed(p0.y), xe = Fixed(p1.x);
    const i32 firstRow = static_cast<i32>(std::floor(p0.y));
    const i32 lastRow = static_cast<i32>(std::floor(p1.y));
    const i64 step = c < 0 ? -65536 : 65536;  // one pixel along the line

    bool written = false;
    i64 total = 0;
    for (i32 i = std::max(firstRow, clip.top); i <= clip.bottom && i <= lastRow; ++i) {
        i64 g = MulShift16(i64{i} * 65536 - ys, c) + xs;
        i64 h = g + c - 1 + (c < 0 ? 2 : 0);
        if (i == firstRow) {
            g = xs;
            if (skipStart) {
                g += step;
                if (c < 0 ? g < h : g > h)
                    continue;  // the start pixel was all of this row
            }
        }
        if (i == lastRow) {
            h = xe;
            if (skipEnd) {
                h -= step;
                if (c < 0 ? h > g : h < g)
                    break;  // the end pixel was all that was left
            }
        }
        // Whether the row's left end is the line's own end point (its first
        // or last pixel as drawn): that pixel belongs to the line however
        // far into it the point lies.
        bool leftIsEndPoint = i == firstRow;
        if (h < g) {
            std::swap(g, h);
            leftIsEndPoint = i == lastRow;
        }
        const i64 lc = g >> 16, rc = h >> 16;
        if (rc < clip.left || lc > clip.right) {
            if (written)
                break;  // the line has left the clip rectangle
            continue;
        }
        const i64 first = std::max<i64>(lc, clip.left), last = std::min<i64>(rc, clip.right);
        i64 left = lc < clip.left ? i64{clip.left} * 65536 : g;
        const i64 right = (rc > clip.right ? i64{clip.right} * 65536 + 0xFFFF : h) | 1;
        // A single pixel, or an end point's pixel, is drawn from its start;
        // elsewhere the entry point's pixel is the previous row's last.
        if (first == last || (leftIsEndPoint && lc >= clip.left))
            left = first * 65536;
        // The pixels the record covers as a span: from (left + 0xFFFF) >> 16
        // to (right - 1) >> 16, at least one (the visible columns overlap).
        const i64 drawnFirst = (left + 0xFFFF) >> 16, drawnLast = (right - 1) >> 16;
        if (!written)
            list->top = i;
        list->bottom = i;
        written = true;
        list->Row(i) = {static_cast<i32>(left),
                        static_cast<i32>(right),
                        {kZGLPlainColourPair[0], kZGLPlainColourPair[1]},
                        {kZGLPlainColourPair[0], kZGLPlainColourPair[1]}};
        total += drawnLast - drawnFirst + 1;
    }
    if (written)
        list->total = static_cast<i32>(std::min<i64>(total, INT32_MAX));
    return written;
}

}  // namespace ZerovaGL
