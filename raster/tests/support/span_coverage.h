// What the scan-conversion tests read back from a span list: a list block
// sized for a clip rectangle, and the pixels its records cover.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "pixel/image_buffer.h"
#include "raster/scan/paint_span_list.h"

namespace raster_test {

// A span list with room for every row of the clip rectangle.
class SpanListBlock {
public:
    explicit SpanListBlock(const ZGLRect& clip);
    ZerovaGL::ZGLPaintSpanList* List() {
        return reinterpret_cast<ZerovaGL::ZGLPaintSpanList*>(words_.data());
    }

private:
    std::vector<u32> words_;
};

using Pixel = std::pair<int, int>;  // (x, y)

// The pixels of rows top..bottom: x with left <= x * 65536 < right.
std::set<Pixel> CoveredPixels(const ZerovaGL::ZGLPaintSpanList& list);
// The same pixels row by row, left to right (each once: a row is one span),
// without a tree node per pixel for tests that compare many lists.
std::vector<Pixel> CoveredPixelRows(const ZerovaGL::ZGLPaintSpanList& list);
// The same as a count per pixel, for lists of several calls.
void AddCoverage(const ZerovaGL::ZGLPaintSpanList& list, std::vector<std::vector<int>>* counts);

}  // namespace raster_test
