/*
 * Turns the 16.16 fixed-point spans of a list into whole pixels: as a set, as a vector in row
 * order, or as counts added up over several lists.
 */
#include "raster/tests/support/span_coverage.h"

namespace raster_test {

SpanListBlock::SpanListBlock(const ZGLRect& clip)
    : words_((ZerovaGL::ZGLPaintSpanList::BytesFor(clip.bottom - clip.top + 1) + 3) / 4,
             0xA5A5A5A5u) {}

std::set<Pixel> CoveredPixels(const ZerovaGL::ZGLPaintSpanList& list) {
    std::set<Pixel> pixels;
    for (int y = list.top; y <= list.bottom; ++y) {
        const ZerovaGL::ZGLPaintSpanRecord& r = list.Row(y);
        // Left rounds up and right is exclusive: 0x18000 to 0x40000 (1.5 to 4.0) gives x = 2 and
        // 3.
        for (int x = (r.left + 0xFFFF) >> 16; x <= (r.right - 1) >> 16; ++x)
            pixels.insert({x, y});
    }
    return pixels;
}

std::vector<Pixel> CoveredPixelRows(const ZerovaGL::ZGLPaintSpanList& list) {
    std::vector<Pixel> pixels;
    for (int y = list.top; y <= list.bottom; ++y) {
        const ZerovaGL::ZGLPaintSpanRecord& r = list.Row(y);
        for (int x = (r.left + 0xFFFF) >> 16; x <= (r.right - 1) >> 16; ++x)
            pixels.push_back({x, y});
    }
    return pixels;
}

// counts is indexed [y][x] and must already be large enough for the covered pixels.
void AddCoverage(const ZerovaGL::ZGLPaintSpanList& list, std::vector<std::vector<int>>* counts) {
    for (const Pixel& p : CoveredPixels(list))
        ++(*counts)[p.second][p.first];
}

}  // namespace raster_test
