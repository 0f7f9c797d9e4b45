// Polygon scan conversion against an exact rational model of its rules:
// row r (r >= 0, inside the clip) is covered from top <= r < bottom, and
// pixel x of it when left edge <= x < right edge at y = r.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "raster/scan/pixel_pair.h"
#include "raster/scan/scan_convert.h"
#include "raster/tests/support/span_coverage.h"
#include "testing/xorshift_random.h"

namespace {

using raster_test::CoveredPixelRows;
using raster_test::CoveredPixels;
using raster_test::Pixel;
using raster_test::SpanListBlock;
using ZerovaGL::ScanConvertPolygon;
using ZerovaGL::ZGLPaintEdgeWalker;
using ZerovaGL::ZGLPaintSpanList;

// A vertex in 64ths of a pixel.
struct GridPoint {
    i64 x;
    i64 y;
};

i64 Cross(const GridPoint& o, const GridPoint& a, const GridPoint& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Convex hull (monotone chain), collinear points dropped.
std::vector<GridPoint> Hull(std::vector<GridPoint> p) {
    std::sort(p.begin(), p.end(), [](const GridPoint& a, const GridPoint& b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    std::vector<GridPoint> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && Cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && Cross(h[k - 2], h[k - 1], p[i - 1]) <= 0)
            --k;
        h[k++] = p[i - 1];
    }
    h.resize(k > 0 ? k - 1 : 0);
    return h;
}

// A rational num / den with den > 0.
struct Ratio {
    i64 num;
    i64 den;
};
bool Less(const Ratio& a, const Ratio& b) {
    return a.num * b.den < b.num * a.den;
}

// The pixels the half-open rules give, computed exactly, row by row and
// left to right.
std::vector<Pixel> Reference(const std::vector<GridPoint>& poly, const ZGLRect& clip) {
    std::vector<Pixel> pixels;
    i64 minY = poly[0].y, maxY = poly[0].y;
    for (const GridPoint& p : poly) {
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    for (int r = std::max(0, clip.top); r <= clip.bottom; ++r) {
        const i64 y = 64 * i64{r};
        if (y < minY || y >= maxY)
            continue;
        bool any = false;
        Ratio lo{}, hi{};
        auto take = [&](Ratio v) {
            if (!any || Less(v, lo))
                lo = v;
            if (!any || Less(hi, v))
                hi = v;
            any = true;
        };
        for (size_t i = 0; i < poly.size(); ++i) {
            const GridPoint& a = poly[i];
            const GridPoint& b = poly[(i + 1) % poly.size()];
            if (y < std::min(a.y, b.y) || y > std::max(a.y, b.y))
                continue;
            if (a.y == b.y) {
                take({a.x, 64});
                take({b.x, 64});
                continue;
            }
            // x = a.x + (b.x - a.x) (y - a.y) / (b.y - a.y), in 64ths.
            i64 den = 64 * (b.y - a.y);
            i64 num = a.x * (b.y - a.y) + (b.x - a.x) * (y - a.y);
            if (den < 0)
                den = -den, num = -num;
            take({num, den});
        }
        for (int x = clip.left; x <= clip.right; ++x) {
            const Ratio px{x, 1};
            if (!Less(px, lo) && Less(px, hi))
                pixels.push_back({x, r});
        }
    }
    return pixels;
}

std::vector<float> ToFloats(const std::vector<GridPoint>& poly) {
    std::vector<float> v;
    for (const GridPoint& p : poly) {
        v.push_back(static_cast<float>(p.x) / 64.0f);
        v.push_back(static_cast<float>(p.y) / 64.0f);
    }
    return v;
}

struct GridCase {
    const char* name;
    i64 xRange;       // vertices x in [-xRange, 40 * 64 + xRange) 64ths
    i64 yLow, yHigh;  // vertices y in [yLow, yHigh) 64ths
    i64 yStep;        // y on multiples of this (64ths)
};

// Heights stay such that an edge position that is not a whole pixel lies
// at least two 16.16 steps away from one (denominator 64 * dy < 32768),
// so the rational model and 16.16 agree exactly.
const GridCase kGridCases[] = {
    {"1/64 grid, rows 2..9", 6 * 64, 2 * 64 - 10, 9 * 64 + 40, 1},
    {"1/64 grid in x, 1/8 in y, rows -3..40", 8 * 64, -3 * 64, 40 * 64, 8},
};

TEST(ScanPolygon, RandomConvexPolygonsMatchTheExactRules) {
    const ZGLRect clip = {3, 1, 33, 30};
    SpanListBlock block(clip);
    nbx_test::Random random(20261215);
    for (const GridCase& c : kGridCases) {
        SCOPED_TRACE(c.name);
        int drawn = 0;
        for (int round = 0; round < 1000; ++round) {
            std::vector<GridPoint> points;
            const u32 n = 3 + random.Below(6);
            for (u32 i = 0; i < n; ++i) {
                i64 x = -c.xRange +
                        static_cast<i64>(random.Below(static_cast<u32>(40 * 64 + 2 * c.xRange)));
                const i64 ySteps = (c.yHigh - c.yLow) / c.yStep;
                i64 y = c.yLow + c.yStep * static_cast<i64>(random.Below(static_cast<u32>(ySteps)));
                // Whole pixels often, so that edges and vertices fall
                // exactly on sample points.
                if (random.Below(3) == 0)
                    x -= (x % 64 + 64) % 64;
                if (random.Below(3) == 0 && y - (y % 64 + 64) % 64 >= c.yLow)
                    y -= (y % 64 + 64) % 64;
                points.push_back({x, y});
            }
            std::vector<GridPoint> poly = Hull(points);
            if (poly.size() < 3)
                continue;
            // Either winding, any first vertex.
            if (random.Below(2))
                std::reverse(poly.begin(), poly.end());
            std::rotate(poly.begin(), poly.begin() + random.Below(static_cast<u32>(poly.size())),
                        poly.end());
            const std::vector<float> v = ToFloats(poly);
            ZGLPaintSpanList* list = block.List();
            const bool any =
                ScanConvertPolygon(list, clip, v.data(), static_cast<u32>(poly.size()), nullptr);
            // Both in the same order, each pixel once.
            const std::vector<Pixel> expected = Reference(poly, clip);
            const std::vector<Pixel> got = any ? CoveredPixelRows(*list) : std::vector<Pixel>();
            ASSERT_EQ(expected, got) << "round " << round;
            if (any) {
                ASSERT_EQ(static_cast<i32>(got.size()), list->total) << "round " << round;
                ASSERT_GE(list->top, clip.top);
                ASSERT_LE(list->bottom, clip.bottom);
                ++drawn;
            }
        }
        EXPECT_GT(drawn, 300);  // the sample really exercises drawing
    }
}

struct EdgeCase {
    const char* name;
    std::vector<float> vertices;
    bool any;
    std::set<Pixel> pixels;
};

TEST(ScanPolygon, VertexRowsAndClipEdges) {
    const ZGLRect clip = {0, 0, 15, 15};
    const EdgeCase cases[] = {
        {"flat top on row 2 is covered, bottom on row 4 is not",
         {1, 2, 4, 2, 4, 4},
         true,
         {{1, 2}, {2, 2}, {3, 2}, {3, 3}}},
        {"flat bottom on row 4 is not covered",
         {1, 1, 3, 1, 3, 4, 1, 4},
         true,
         {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}}},
        {"pointed top exactly on a row covers nothing there",
         {2, 1, 4, 3, 0, 3},
         true,
         {{1, 2}, {2, 2}}},
        {"entirely above the clip", {1, -5, 4, -5, 4, -1}, false, {}},
        {"bottom on the clip's top row", {1, -5, 4, -5, 4, 0}, false, {}},
        {"entirely right of the clip", {20, 2, 24, 2, 24, 5}, false, {}},
        {"crossing the left edge starts at the clip",
         {-3, 1, 2, 1, 2, 3, -3, 3},
         true,
         {{0, 1}, {1, 1}, {0, 2}, {1, 2}}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        SpanListBlock block(clip);
        ZGLPaintSpanList* list = block.List();
        const i32 before = list->top;
        const bool any = ScanConvertPolygon(list, clip, c.vertices.data(),
                                            static_cast<u32>(c.vertices.size() / 2), nullptr);
        EXPECT_EQ(c.any, any);
        if (any) {
            EXPECT_EQ(c.pixels, CoveredPixels(*list));
        } else {
            EXPECT_EQ(before, list->top);  // nothing written
        }
    }
    // Records cut at the left edge start exactly there.
    SpanListBlock block(clip);
    const float v[] = {-3, 1, 2, 1, 2, 3, -3, 3};
    ASSERT_TRUE(ScanConvertPolygon(block.List(), clip, v, 4, nullptr));
    for (int y = block.List()->top; y <= block.List()->bottom; ++y)
        EXPECT_EQ(0, block.List()->Row(y).left);
}

TEST(ScanPolygon, CoordinatesThatAreNotFiniteOrHugeStayDefined) {
    const ZGLRect clip = {0, 0, 9, 7};
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<float>> refused = {
        {0, 0, nan, 0, 5, 5},
        {0, 0, 5, inf, 5, 5},
        {-inf, -inf, inf, -inf, inf, inf},
    };
    for (const auto& v : refused) {
        SpanListBlock block(clip);
        EXPECT_FALSE(ScanConvertPolygon(block.List(), clip, v.data(), 3, nullptr));
    }
    // A square far larger than 16.16 covers the whole clip; one beside it
    // far away covers nothing.
    SpanListBlock block(clip);
    const float huge[] = {-1e30f, -1e30f, 1e30f, -1e30f, 1e30f, 1e30f, -1e30f, 1e30f};
    ASSERT_TRUE(ScanConvertPolygon(block.List(), clip, huge, 4, nullptr));
    EXPECT_EQ(80, block.List()->total);
    EXPECT_EQ(80u, CoveredPixels(*block.List()).size());
    const float beside[] = {3e9f, 0, 6e9f, 0, 6e9f, 5, 3e9f, 5};
    EXPECT_FALSE(ScanConvertPolygon(block.List(), clip, beside, 4, nullptr));
    // A clip beyond what 16.16 can address is cut to it.
    const ZGLRect wide = {-100000, 0, 100000, 1};
    SpanListBlock wideBlock(wide);
    const float strip[] = {-1e6f, 0, 1e6f, 0, 1e6f, 1, -1e6f, 1};
    ASSERT_TRUE(ScanConvertPolygon(wideBlock.List(), wide, strip, 4, nullptr));
    EXPECT_EQ(-32766 * 65536, wideBlock.List()->Row(0).left);
    EXPECT_EQ(32765 * 65536 + 0xFFFF, wideBlock.List()->Row(0).right);
}

TEST(ScanPolygon, VertexColoursInterpolateAlongTheEdges) {
    const ZGLRect clip = {0, 0, 31, 31};
    // A rectangle whose left side runs from red to blue and right side
    // from green to white (second words 0x10 apart).
    const float v[] = {2, 0, 20, 0, 20, 16, 2, 16};
    const u32 colours[] = {0xFFFF0000, 0x10, 0xFF00FF00, 0x20, 0xFFFFFFFF, 0x30, 0xFF0000FF, 0x40};
    SpanListBlock block(clip);
    ZGLPaintSpanList* list = block.List();
    ASSERT_TRUE(ScanConvertPolygon(list, clip, v, 4, colours));
    // The vertex row carries the vertices' own pairs.
    EXPECT_EQ(0xFFFF0000u, list->Row(0).leftColour[0]);
    EXPECT_EQ(0x10u, list->Row(0).leftColour[1]);
    EXPECT_EQ(0xFF00FF00u, list->Row(0).rightColour[0]);
    EXPECT_EQ(0x20u, list->Row(0).rightColour[1]);
    // Half way down: each channel half of either end (weights 128/256,
    // so 0xFF gives 0x7F and two halves of it 0xFE).
    EXPECT_EQ(0xFE7F007Fu, list->Row(8).leftColour[0]);
    EXPECT_EQ(0x28u, list->Row(8).leftColour[1]);
    EXPECT_EQ(0xFE7FFE7Fu, list->Row(8).rightColour[0]);
    // Cut at the clip's left edge, the left colour lies between the ends.
    const ZGLRect cut = {11, 0, 31, 31};
    ASSERT_TRUE(ScanConvertPolygon(list, cut, v, 4, colours));
    EXPECT_EQ(0xFE7F7F00u, list->Row(0).leftColour[0]);  // half red, half green
    EXPECT_EQ(0xFF00FF00u, list->Row(0).rightColour[0]);
    // Without colours every record holds the plain pair.
    ASSERT_TRUE(ScanConvertPolygon(list, clip, v, 4, nullptr));
    EXPECT_EQ(0x00FFFFFFu, list->Row(3).leftColour[0]);
    EXPECT_EQ(0u, list->Row(3).rightColour[1]);
}

TEST(ScanEdgeWalker, FindEndFollowsGrowingY) {
    // y: 0, 2, 2, 5, 3, 1 (a side with a flat step, a lowest vertex at 3).
    const float v[] = {0, 0, 1, 2, 2, 2, 3, 5, 4, 3, 5, 1};
    ZGLPaintEdgeWalker w;
    w.count = 6;
    w.vertices = v;
    w.current = 0;
    EXPECT_EQ(3u, w.FindEnd(1));  // 2 and 2 passed over, 5 the lowest, 3 stops
    EXPECT_EQ(3u, w.end);
    EXPECT_EQ(3u, w.FindEnd(-1));  // 1, 3, 5 from the other side
    w.current = 2;
    EXPECT_EQ(3u, w.FindEnd(1));
    EXPECT_EQ(2u, w.FindEnd(-1));  // 2 equal, then 0 smaller: stays
}

TEST(ScanPixelPair, ScaleAndSaturatedAdd) {
    struct Case {
        u32 word;
        u32 weight;
        u32 scaled;
    };
    const Case cases[] = {
        {0xFF804020, 256, 0xFF804020}, {0xFF804020, 0, 0},
        {0xFF804020, 128, 0x7F402010}, {0xFFFFFFFF, 1, 0x00000000},
        {0xFFFFFFFF, 255, 0xFEFEFEFE},
    };
    for (const Case& c : cases) {
        u32 pair[2] = {c.word, c.word};
        ZerovaGL::zglScalePixelPair(pair, c.weight);
        EXPECT_EQ(c.scaled, pair[0]) << std::hex << c.word << " x " << c.weight;
        EXPECT_EQ(c.scaled, pair[1]);
        const u32 source[2] = {c.word, 0x01010101};
        u32 out[2];
        EXPECT_EQ(out, ZerovaGL::zglScalePixelPairTo(source, out, c.weight));
        EXPECT_EQ(c.scaled, out[0]);
        EXPECT_EQ(c.word, source[0]);
    }
    u32 colour = 0x80FF10F0;
    ZerovaGL::zglAddColorSaturated(colour, 0x90011020);
    EXPECT_EQ(0xFFFF20FFu, colour);
}

}  // namespace
