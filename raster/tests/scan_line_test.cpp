// Thin-line scan conversion: the pixels per row, the end pixels left out
// for the joints of a polyline, clipping, and coordinates that are not
// finite or far too large for 16.16.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <vector>

#include "raster/scan/scan_convert.h"
#include "raster/tests/support/span_coverage.h"

namespace {

using raster_test::AddCoverage;
using raster_test::CoveredPixels;
using raster_test::Pixel;
using raster_test::SpanListBlock;
using ZerovaGL::ScanConvertLine;

std::set<Pixel> Row(int y, int from, int to) {
    std::set<Pixel> pixels;
    for (int x = from; x <= to; ++x)
        pixels.insert({x, y});
    return pixels;
}
std::set<Pixel> Column(int x, int from, int to) {
    std::set<Pixel> pixels;
    for (int y = from; y <= to; ++y)
        pixels.insert({x, y});
    return pixels;
}

struct LineCase {
    const char* name;
    float x0, y0, x1, y1;
    u8 flags;
    std::set<Pixel> pixels;  // empty: no record at all
};

TEST(ScanLine, PixelsAndEndFlags) {
    const ZGLRect clip = {0, 0, 15, 15};
    const LineCase cases[] = {
        {"horizontal", 2.5f, 4, 6.2f, 4, 0, Row(4, 2, 6)},
        {"horizontal, both ends left out", 2.5f, 4, 6.2f, 4, 3, Row(4, 3, 5)},
        {"reversed, start left out", 6.2f, 4, 2.5f, 4, 1, Row(4, 2, 5)},
        {"reversed, end left out", 6.2f, 4, 2.5f, 4, 2, Row(4, 3, 6)},
        {"one pixel, both ends left out", 3.2f, 5.5f, 3.7f, 5.6f, 3, {}},
        {"one pixel, start left out", 3.2f, 5.5f, 3.7f, 5.6f, 1, {}},
        {"one pixel kept", 3.2f, 5.5f, 3.7f, 5.6f, 0, {{3, 5}}},
        {"vertical", 5.5f, 1, 5.5f, 6, 0, Column(5, 1, 6)},
        {"vertical upwards", 5.5f, 6, 5.5f, 1, 0, Column(5, 1, 6)},
        {"vertical, end left out", 5.5f, 1, 5.5f, 6, 2, Column(5, 1, 5)},
        {"vertical upwards, start left out", 5.5f, 6, 5.5f, 1, 1, Column(5, 1, 5)},
        {"vertical, both left out", 5, 1, 5, 6, 3, Column(5, 2, 5)},
        {"diagonal", 1, 1, 5, 5, 0, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {"diagonal, start left out", 1, 1, 5, 5, 1, {{2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {"anti-diagonal", 6, 1, 2, 5, 0, {{6, 1}, {5, 2}, {4, 3}, {3, 4}, {2, 5}}},
        {"anti-diagonal, end left out", 6, 1, 2, 5, 2, {{6, 1}, {5, 2}, {4, 3}, {3, 4}}},
        {"shallow, two rows",
         2,
         3,
         10,
         4,
         0,
         {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 3}, {9, 3}, {10, 4}}},
        // A shallow line's first and last rows start inside a pixel: those
        // end pixels are the line's too.
        {"shallow from inside a pixel",
         2.5f,
         2.5f,
         6.5f,
         3.5f,
         0,
         {{2, 2}, {3, 2}, {4, 2}, {5, 3}, {6, 3}}},
        {"shallow leftwards to inside a pixel",
         6.5f,
         2.5f,
         2.5f,
         3.5f,
         0,
         {{6, 2}, {5, 2}, {4, 3}, {3, 3}, {2, 3}}},
        {"shallow from inside a pixel, start left out",
         2.5f,
         2.5f,
         6.5f,
         3.5f,
         1,
         {{3, 2}, {4, 2}, {5, 3}, {6, 3}}},
        {"crossing the left clip edge", -4, 2, 3, 2, 0, Row(2, 0, 3)},
        {"start outside the clip keeps the edge pixel", -4, 2, 3, 2, 1, Row(2, 0, 3)},
        {"entirely left of the clip", -9, 2, -3, 9, 0, {}},
        {"entirely below the clip", 2, 17, 9, 25, 0, {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        SpanListBlock block(clip);
        const float p0[2] = {c.x0, c.y0}, p1[2] = {c.x1, c.y1};
        const bool any = ScanConvertLine(block.List(), clip, p0, p1, c.flags);
        const std::set<Pixel> got = any ? CoveredPixels(*block.List()) : std::set<Pixel>();
        EXPECT_EQ(!c.pixels.empty(), any);
        EXPECT_EQ(c.pixels, got);
        if (any) {
            EXPECT_GE(block.List()->top, clip.top);
            EXPECT_LE(block.List()->bottom, clip.bottom);
        }
    }
}

// Draws a polyline the way the painter does: each line after the first
// leaves out its start pixel, and a line that ends on the first point
// leaves out its end pixel too.
std::vector<std::vector<int>> DrawPolyline(const std::vector<float>& points, const ZGLRect& clip) {
    std::vector<std::vector<int>> counts(clip.bottom + 1, std::vector<int>(clip.right + 1));
    const size_t n = points.size() / 2 - 1;
    for (size_t i = 0; i < n; ++i) {
        const float* p0 = &points[2 * i];
        const float* p1 = &points[2 * i + 2];
        u8 flags = i > 0 ? ZerovaGL::kScanLineSkipStart : 0;
        if (p1[0] == points[0] && p1[1] == points[1])
            flags |= ZerovaGL::kScanLineSkipEnd;
        SpanListBlock block(clip);
        if (ScanConvertLine(block.List(), clip, p0, p1, flags))
            AddCoverage(*block.List(), &counts);
    }
    return counts;
}

TEST(ScanLine, ClosedOutlineDrawsTheSharedPixelOnce) {
    const ZGLRect clip = {0, 0, 15, 15};
    // Joints on whole pixels and inside pixels; lines that start or end
    // inside a pixel draw that pixel, so every joint is drawn once.
    const std::vector<float> outlines[] = {
        {2, 2, 8, 2, 8, 8, 2, 8, 2, 2},
        {2, 2, 9, 2, 5, 8, 2, 2},
        {3, 3, 10, 6, 12, 12, 4, 10, 3, 3},
        {7.5f, 1.5f, 12.5f, 7.5f, 2.5f, 9.5f, 7.5f, 1.5f},
        {9.25f, 3.75f, 3.5f, 5.25f, 6.75f, 12.5f, 9.25f, 3.75f},
        // Starting with a shallow line from inside a pixel.
        {2.5f, 2.5f, 12.5f, 4.5f, 6.5f, 12.5f, 2.5f, 2.5f},
    };
    for (const std::vector<float>& p : outlines) {
        const auto counts = DrawPolyline(p, clip);
        EXPECT_EQ(1, counts[static_cast<int>(p[1])][static_cast<int>(p[0])])
            << p[0] << ", " << p[1];
        for (size_t i = 2; i + 2 < p.size(); i += 2) {
            EXPECT_EQ(1, counts[static_cast<int>(p[i + 1])][static_cast<int>(p[i])])
                << "joint (" << p[i] << ", " << p[i + 1] << ")";
        }
    }
}

TEST(ScanLine, CoordinatesThatAreNotFiniteOrHugeStayDefined) {
    const ZGLRect clip = {0, 0, 9, 9};
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float refused[][4] = {
        {nan, 1, 5, 5},
        {1, 1, 5, nan},
        {-inf, 3, inf, 3},
        {1, -inf, 1, inf},
    };
    for (const auto& r : refused) {
        SpanListBlock block(clip);
        EXPECT_FALSE(ScanConvertLine(block.List(), clip, r, r + 2, 0));
    }
    // A horizontal line from far left to far right covers its whole row.
    SpanListBlock block(clip);
    const float far0[2] = {-1e30f, 5.5f}, far1[2] = {1e30f, 5.5f};
    ASSERT_TRUE(ScanConvertLine(block.List(), clip, far0, far1, 3));
    EXPECT_EQ(Row(5, 0, 9), CoveredPixels(*block.List()));
    // A diagonal through the whole clip covers one pixel per row, on the
    // diagonal, as the same line between nearby ends does.
    const float d0[2] = {-3e9f, -3e9f}, d1[2] = {3e9f, 3e9f};
    ASSERT_TRUE(ScanConvertLine(block.List(), clip, d0, d1, 3));
    const std::set<Pixel> huge = CoveredPixels(*block.List());
    const float n0[2] = {-20, -20}, n1[2] = {20, 20};
    ASSERT_TRUE(ScanConvertLine(block.List(), clip, n0, n1, 0));
    EXPECT_EQ(CoveredPixels(*block.List()), huge);
    for (int k = 0; k <= 9; ++k)
        EXPECT_EQ(1u, huge.count({k, k})) << k;
    // Almost horizontal and very long: the slope is far beyond 32 bits.
    const float s0[2] = {-1e20f, 4.999f}, s1[2] = {1e20f, 5.001f};
    EXPECT_TRUE(ScanConvertLine(block.List(), clip, s0, s1, 0));
    for (const Pixel& p : CoveredPixels(*block.List())) {
        EXPECT_GE(p.first, 0);
        EXPECT_LE(p.first, 9);
        EXPECT_TRUE(p.second == 4 || p.second == 5);
    }
}

}  // namespace
