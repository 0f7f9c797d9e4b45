// Scan conversion of polygons and thin lines into a span list.
//
// Polygons are converted as two edge walkers going down either side from
// the topmost vertex, so any polygon that every horizontal line meets in
// one interval (every convex polygon) comes out exactly: a row r gets the
// pixels whose x lies in [left edge, right edge) at y = r. Thin lines get
// the pixels they pass through, with either end pixel optionally left
// out, so that the lines of a polyline share their joints once.
//
// Coordinates that are not finite draw nothing; edge positions are held
// just outside the clip rectangle before they become 16.16, so huge
// coordinates never overflow.
#pragma once

#include "base/types.h"
#include "pixel/image_buffer.h"
#include "raster/scan/paint_span_list.h"

namespace ZerovaGL {

// Walks one side of a polygon from the top vertex down.
struct ZGLPaintEdgeWalker {
    u32 count = 0;
    const float* vertices = nullptr;  // (x, y) pairs
    const u32* colours = nullptr;     // a pair per vertex, or null
    u32 current = 0;
    u32 previous = 0;
    u32 end = 0;
    double fraction = 0;  // of the current row between previous and current

    // Steps from `current` in `direction` (+1 or -1) for as long as y
    // grows (equal y passed over) and returns the lowest vertex reached.
    u32 FindEnd(int direction);
    // The colour pair between the previous and the current vertex at
    // `fraction` (weights in 1/256).
    void ColourAt(u32* out) const;
};

// End flags of ScanConvertLine.
inline constexpr u8 kScanLineSkipStart = 1;
inline constexpr u8 kScanLineSkipEnd = 2;

// Fills `list` for the polygon of `count` (x, y) vertices cut to the clip
// rectangle (inclusive); `colours` holds a colour pair per vertex or is
// null. True when at least one row got a record.
[[nodiscard]] bool ScanConvertPolygon(ZGLPaintSpanList* list, const ZGLRect& clip,
                                      const float* vertices, u32 count, const u32* colours);
// Fills `list` for the thin line from `start` to `end` ((x, y) each) cut to
// the clip rectangle. True when at least one row got a record.
[[nodiscard]] bool ScanConvertLine(ZGLPaintSpanList* list, const ZGLRect& clip, const float* start,
                                   const float* end, u8 endFlags);

}  // namespace ZerovaGL
