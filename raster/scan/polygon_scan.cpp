// Polygon scan conversion: two edge walkers go down the two sides from the
// topmost vertex; row r gets the pixels x with left <= x < right at y = r,
// so a vertex row at the top is covered and one at the bottom is not.
#include <algorithm>
#include <cmath>

#include "raster/scan/pixel_pair.h"
#include "raster/scan/scan_convert.h"
#include "raster/scan/scan_limits.h"

namespace ZerovaGL {
namespace {

using scan_detail::AddressableClip;
using scan_detail::AllFinite;

double VertexX(const ZGLPaintEdgeWalker& w, u32 i) {
    return w.vertices[2 * size_t{i}];
}
double VertexY(const ZGLPaintEdgeWalker& w, u32 i) {
    return w.vertices[2 * size_t{i} + 1];
}

// Moves the walker down to the edge that row r crosses; false when the
// walker has reached its end vertex (the polygon is finished).
bool Advance(ZGLPaintEdgeWalker* w, i32 r, int direction) {
    while (r >= VertexY(*w, w->current)) {
        if (w->current == w->end)
            return false;
        w->previous = w->current;
        w->current = direction > 0 ? (w->current + 1 == w->count ? 0 : w->current + 1)
                                   : (w->current == 0 ? w->count - 1 : w->current - 1);
    }
    const double yPrev = VertexY(*w, w->previous);
    const double dy = VertexY(*w, w->current) - yPrev;
    w->fraction = dy > 1e-6 ? (r - yPrev) / dy : 0.0;
    return true;
}

// The walker's x at the current row, as f32 like the edge positions.
float EdgeX(const ZGLPaintEdgeWalker& w) {
    const double xPrev = VertexX(w, w.previous);
    return static_cast<float>((VertexX(w, w.current) - xPrev) * w.fraction + xPrev);
}

// 16.16 of an edge position held within [low, high] pixels first, so the
// conversion is always defined.
i32 ToFixed(float x, float low, float high) {
    const float held = std::clamp(x, low, high);
    return static_cast<i32>(held * 65536.0f);
}

// The colour pair at `at` between the pairs at `xa` and `xb` (weights in
// 1/256).
void ColourBetween(const u32* a, const u32* b, double xa, double xb, double at, u32* out) {
    const double span = xb - xa;
    const double scaled = span > 0 ? std::nearbyint((at - xa) / span * 256.0) : 0.0;
    const u32 w = scaled <= 0 ? 0u : scaled >= 256 ? 256u : static_cast<u32>(scaled);
    u32 second[2];
    zglScalePixelPairTo(a, out, 256 - w);
    zglScalePixelPairTo(b, second, w);
    zglAddColorSaturated(out[0], second[0]);
    zglAddColorSaturated(out[1], second[1]);
}

}  // namespace

bool ScanConvertPolygon(ZGLPaintSpanList* list, const ZGLRect& clipRect, const float* vertices,
                        u32 count, const u32* colours) {
    ZGLRect clip;
    if (!list || !vertices || count < 3 || !AddressableClip(clipRect, &clip))
        return false;
    if (!AllFinite(vertices, 2 * u64{count}))
        return false;

    u32 top = 0;
    for (u32 i = 1; i < count; ++i) {
        if (vertices[2 * size_t{i} + 1] < vertices[2 * size_t{top} + 1])
            top = i;
    }
    ZGLPaintEdgeWalker a;
    a.count = count;
    a.vertices = vertices;
    a.colours = colours;
    a.current = a.previous = top;
    ZGLPaintEdgeWalker b = a;
    a.FindEnd(1);
    b.FindEnd(-1);

    const double topY = vertices[2 * size_t{top} + 1];
    if (topY > clip.bottom)
        return false;
    if (VertexY(a, a.end) <= clip.top && VertexY(b, b.end) <= clip.top)
        return false;

    // The first row the top edge reaches; a top far above the clip is held
    // just above it before the conversion.
    const double heldTop = std::max(topY, static_cast<double>(std::min(clip.top, 0) - 1));
    const i64 topFixed = static_cast<i64>(std::nearbyint(heldTop * 65536.0));
    i32 row = static_cast<i32>(std::max<i64>(0, (topFixed + 0xFFFF) >> 16));
    row = std::max(row, clip.top);
    if (row > clip.bottom) {
        list->total = 0;
        return false;
    }

    const float low = static_cast<float>(clip.left - 1);
    const float high = static_cast<float>(clip.right + 2);
    bool written = false;
    i64 total = 0;
    for (; row <= clip.bottom; ++row) {
        if (!Advance(&a, row, 1) || !Advance(&b, row, -1))
            break;
        const float exactA = EdgeX(a);
        const float exactB = EdgeX(b);
        i32 xa = ToFixed(exactA, low, high);
        i32 xb = ToFixed(exactB, low, high);
        u32 colourA[2] = {kZGLPlainColourPair[0], kZGLPlainColourPair[1]};
        u32 colourB[2] = {kZGLPlainColourPair[0], kZGLPlainColourPair[1]};
        if (colours) {
            a.ColourAt(colourA);
            b.ColourAt(colourB);
        }
        double leftX = exactA, rightX = exactB;
        if (xb < xa) {
            std::swap(xa, xb);
            std::swap(colourA, colourB);
            std::swap(leftX, rightX);
        }
        const i32 first = static_cast<i32>((i64{xa} + 0xFFFF) >> 16);
        const i32 last = static_cast<i32>((i64{xb} - 1) >> 16);
        if (last < clip.left || first > clip.right) {
            if (written)
                break;  // the polygon has left the clip rectangle
            continue;
        }
        if (!written)
            list->top = row;
        list->bottom = row;
        written = true;
        ZGLPaintSpanRecord& record = list->Row(row);
        u32 cutA[2] = {colourA[0], colourA[1]};
        u32 cutB[2] = {colourB[0], colourB[1]};
        if (first < clip.left) {
            xa = clip.left * 65536;
            if (colours)
                ColourBetween(colourA, colourB, leftX, rightX, clip.left, cutA);
        }
        if (last > clip.right) {
            xb = clip.right * 65536 + 0xFFFF;
            if (colours)
                ColourBetween(colourA, colourB, leftX, rightX, clip.right + 1.0, cutB);
        }
        record.left = xa;
        record.right = xb;
        record.leftColour[0] = cutA[0];
        record.leftColour[1] = cutA[1];
        record.rightColour[0] = cutB[0];
        record.rightColour[1] = cutB[1];
        total += std::min(last, clip.right) - std::max(first, clip.left) + 1;
    }
    list->total = static_cast<i32>(std::min<i64>(total, INT32_MAX));
    return written;
}

}  // namespace ZerovaGL
