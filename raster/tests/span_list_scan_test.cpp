// The device's polygon scan converter on both processor forms: exact span
// words for the worked cases, the cases where the two forms differ, and
// random convex polygons against a double-precision model of the sampling
// rule (row r samples the line y = r - 1/65536).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "raster/e3d_device.h"
#include "raster/tests/support/processor_word.h"
#include "testing/xorshift_random.h"

namespace {

constexpr u32 kCanary = 0xC0DEFACEu;
// Sixteen words are 64 bytes, so the list behind the front guard keeps whatever 16-byte alignment
// the vector's storage has.
constexpr int kGuardWords = 16;

// A span list with room for exactly the clip rectangle's rows, guarded by
// canary words on both sides.
class GuardedList {
public:
    // Both clip bounds are inclusive, hence the + 1. The block holds two guards, two header words
    // and 12 words, or 48 bytes, per row: a clip from -100 to 100 makes 201 rows and 2 * 16 + 2 +
    // 2412 = 2446 words.
    explicit GuardedList(const ZGLRect& clip)
        : rows_(clip.bottom - clip.top + 1),
          words_(kGuardWords * 2 + 2 + static_cast<size_t>(rows_) * 12, kCanary) {}

    E3DSpanList* List() { return reinterpret_cast<E3DSpanList*>(&words_[kGuardWords]); }
    // The index counts from the list's first row, so row r of the clip is at r - firstRow.
    const E3DSpan& Row(i32 index) { return List()->Rows()[index]; }
    // Compares the guards inwards from both ends at once; a write just past the last row or just
    // before the header words shows up here.
    bool GuardsIntact() const {
        for (int i = 0; i < kGuardWords; ++i)
            if (words_[i] != kCanary || words_[words_.size() - 1 - i] != kCanary)
                return false;
        return true;
    }
    // Covers header and rows as well as the guards: a scan that returns null is expected to have
    // written nothing at all.
    bool Untouched() const {
        return std::all_of(words_.begin(), words_.end(), [](u32 w) { return w == kCanary; });
    }

private:
    // Has to be declared before words_, because members are initialised in declaration order and
    // the vector's size is computed from it.
    i32 rows_;
    std::vector<u32> words_;
};

struct Form {
    const char* name;
    bool sse;
};
// Each test goes through this list and calls ProcessorWord::Use before scanning, so one set of
// cases covers both forms.
constexpr Form kForms[] = {{"sse", true}, {"x87", false}};

// Takes x, y pairs and derives the corner count from them. Colours are two words per corner and
// normals four floats per corner; either may be null, otherwise its length must match the corners.
E3DSpanList* Scan(GuardedList& list, const ZGLRect& clip, const std::vector<float>& points,
                  const u32* colours = nullptr, const float* normals = nullptr) {
    return e3dScanConvertPolygon(list.List(), &clip, static_cast<u32>(points.size() / 2),
                                 points.data(), colours, normals);
}

// Joins the whole part and the 16-bit fraction into one 16.16 number. The fraction counts upwards
// for negative columns too: -1 with 0x8000 is -32768, or -0.5.
i64 LeftValue(const E3DSpan& s) {
    return i64{s.left} * 65536 + s.leftFraction;
}
// The right end is stored one unit, 1/65536 pixel, before the edge: an edge at 4 gives 3 with
// 0xFFFF.
i64 RightValue(const E3DSpan& s) {
    return i64{s.right} * 65536 + s.rightFraction;
}

// ---- Worked cases, exact span words, on both forms ----

struct RowWords {
    i32 row;
    i32 left;
    u32 leftFraction;
    i32 right;
    u32 rightFraction;
};

struct WorkedCase {
    const char* name;
    std::vector<float> points;
    ZGLRect clip;
    i32 firstRow;  // kE3DEmptySpanList: null result
    i32 lastRow;
    // A selection of rows to compare, given by their clip row and not by their list index.
    std::vector<RowWords> rows;
};

// Row r samples y = r - 1/65536. In the first triangle row 1 meets the hypotenuse at x = 9 +
// 1/65536, and the right end, one unit less, is exactly 9. If the clip top lies on the top edge,
// row 0 is sampled at y = 0 itself and ends at 10 less a unit, 9 and 0xFFFF. Shapes wider than the
// clip are held at one unit before column 10 and then lose another, which gives 0xFFFE. The table
// is built once, on the first call.
const std::vector<WorkedCase>& WorkedCases() {
    static const std::vector<WorkedCase> cases = {
        {"triangle",
         {0, 0, 10, 0, 0, 10},
         {-100, -100, 100, 100},
         1,
         10,
         {{1, 0, 0, 9, 0}, {5, 0, 0, 5, 0}, {10, 0, 0, 0, 0}}},
        {"triangle with clip top on its top edge",
         {0, 0, 10, 0, 0, 10},
         {-100, 0, 100, 100},
         0,
         10,
         {{0, 0, 0, 9, 0xFFFF}, {1, 0, 0, 9, 0}, {10, 0, 0, 0, 0}}},
        {"rectangle between half rows",
         {0, 0.5f, 4, 0.5f, 4, 3.5f, 0, 3.5f},
         {-10, -10, 10, 10},
         1,
         3,
         {{1, 0, 0, 3, 0xFFFF}, {3, 0, 0, 3, 0xFFFF}}},
        {"rectangle on whole rows",
         {0, 0, 4, 0, 4, 3, 0, 3},
         {-10, -10, 10, 10},
         1,
         3,
         {{1, 0, 0, 3, 0xFFFF}, {3, 0, 0, 3, 0xFFFF}}},
        {"reaching above the clip starts at its top",
         {2, -20, 6, -20, 6, 8, 2, 8},
         {0, 5, 20, 30},
         5,
         8,
         {{5, 2, 0, 5, 0xFFFF}, {8, 2, 0, 5, 0xFFFF}}},
        {"wider than the clip, clockwise",
         {-50, 0.5f, 50, 0.5f, 50, 2.5f, -50, 2.5f},
         {0, 0, 9, 9},
         1,
         2,
         {{1, 0, 0, 9, 0xFFFE}, {2, 0, 0, 9, 0xFFFE}}},
        {"wider than the clip, counter-clockwise",
         {-50, 0.5f, -50, 2.5f, 50, 2.5f, 50, 0.5f},
         {0, 0, 9, 9},
         1,
         2,
         {{1, 0, 0, 9, 0xFFFE}, {2, 0, 0, 9, 0xFFFE}}},
        {"sliver with its top edge on a row line",
         {1, 4, 7, 4, 6, 4.5f},
         {0, 0, 20, 20},
         4,
         4,
         {{4, 1, 0, 6, 0xFFFF}}},
        {"outside the clip", {30, 30, 40, 30, 35, 40}, {0, 0, 20, 20}, kE3DEmptySpanList, 0, {}},
        {"all points on one row line",
         {0, 3, 5, 3, 9, 3},
         {0, 0, 20, 20},
         kE3DEmptySpanList,
         0,
         {}},
        {"two points", {0, 0, 10, 10}, {0, 0, 20, 20}, kE3DEmptySpanList, 0, {}},
        {"clip rectangle beyond the 16.16 range",
         {0, 0, 10, 0, 0, 10},
         {-40000, 0, 100, 100},
         kE3DEmptySpanList,
         0,
         {}},
        {"a point that is not a number",
         {0, 0, std::numeric_limits<float>::quiet_NaN(), 0, 0, 10},
         {0, 0, 100, 100},
         kE3DEmptySpanList,
         0,
         {}},
        {"an infinite point",
         {0, 0, std::numeric_limits<float>::infinity(), 5, 0, 10},
         {0, 0, 100, 100},
         kE3DEmptySpanList,
         0,
         {}},
    };
    return cases;
}

TEST(SpanListScan, WorkedCasesGiveTheirSpanWordsOnBothForms) {
    raster_test::ProcessorWord word;
    for (const Form& form : kForms) {
        word.Use(form.sse);
        for (const WorkedCase& c : WorkedCases()) {
            SCOPED_TRACE(std::string(form.name) + ": " + c.name);
            GuardedList list(c.clip);
            E3DSpanList* result = Scan(list, c.clip, c.points);
            EXPECT_TRUE(list.GuardsIntact());
            // kE3DEmptySpanList in firstRow marks a case without spans: null comes back and not
            // even the header words may change.
            if (c.firstRow == kE3DEmptySpanList) {
                EXPECT_EQ(result, nullptr);
                EXPECT_TRUE(list.Untouched());
                continue;
            }
            ASSERT_EQ(result, list.List());
            EXPECT_EQ(result->firstRow, c.firstRow);
            EXPECT_EQ(result->lastRow, c.lastRow);
            for (const RowWords& w : c.rows) {
                const E3DSpan& s = list.Row(w.row - result->firstRow);
                EXPECT_EQ(s.left, w.left) << "row " << w.row;
                EXPECT_EQ(s.leftFraction, w.leftFraction) << "row " << w.row;
                EXPECT_EQ(s.right, w.right) << "row " << w.row;
                EXPECT_EQ(s.rightFraction, w.rightFraction) << "row " << w.row;
            }
        }
    }
}

TEST(SpanListScan, EveryRowOfTheTriangleEndsOnItsHypotenuse) {
    raster_test::ProcessorWord word;
    for (const Form& form : kForms) {
        word.Use(form.sse);
        SCOPED_TRACE(form.name);
        const ZGLRect clip{-100, -100, 100, 100};
        GuardedList list(clip);
        ASSERT_NE(Scan(list, clip, {0, 0, 10, 0, 0, 10}), nullptr);
        for (i32 r = 1; r <= 10; ++r) {
            // x = 10 - r + 1/65536 on the line, less one unit.
            EXPECT_EQ(RightValue(list.Row(r - 1)), i64{10 - r} * 65536) << r;
            EXPECT_EQ(LeftValue(list.Row(r - 1)), 0) << r;
        }
    }
}

// ---- Where the forms differ ----

u32 Bgra(u8 b, u8 g, u8 r, u8 a) {
    return u32{b} | u32{g} << 8 | u32{r} << 16 | u32{a} << 24;
}
u8 Byte(u32 colour, int k) {
    return static_cast<u8>(colour >> (8 * k));
}

TEST(SpanListScan, FormsDifferAsDocumented) {
    raster_test::ProcessorWord word;
    const ZGLRect clip{-20, 0, 40, 40};

    // Clipping at y = 0 cuts both upper edges a third of the way from the
    // top corner: 255 x round(128/3) >> 7 = 85, 255 x round(256/3) >> 8 = 84.
    const std::vector<float> cut = {0, 2, 0, -1, 10, 2};
    // Two words per corner. The corner above the clip is 0 and the other two are 255, so the cut a
    // third of the way down would be 85 without rounding.
    const u32 cutColours[] = {Bgra(255, 255, 255, 255), Bgra(255, 255, 255, 255), 0, 0,
                              Bgra(255, 255, 255, 255), Bgra(255, 255, 255, 255)};
    // Two chains with equal x on every row, colour 255 on chain A (index
    // + 1) and 0 on chain B.
    const std::vector<float> sliver = {5, 0, 5, 10, 5, 10};
    // On row 5 chain A is about halfway from 0 to 255 while chain B is 0; the > 100 checks below
    // use that gap to tell which chain became the left end.
    const u32 sliverColours[] = {0, 0, Bgra(255, 255, 255, 255), Bgra(255, 255, 255, 255), 0, 0};
    // A normal of length 5 along z, and one of no length.
    const std::vector<float> square = {0, 0, 4, 0, 4, 4, 0, 4};
    // Scaled to unit length, as the sse form does, z is 16384, which is 1.0 with 14 fraction bits.
    // Unscaled, 5 * 16384 = 81920 would not fit a 16-bit component.
    const float normals[] = {0, 0, 5, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0, 5, 0};
    const float zeroNormals[16] = {};

    struct Expect {
        u8 cutColour;
        bool chainALeft;
        bool normalsWritten;
    };
    const Expect sse{85, true, true};
    const Expect x87{84, false, false};
    for (const Form& form : kForms) {
        word.Use(form.sse);
        SCOPED_TRACE(form.name);
        const Expect& e = form.sse ? sse : x87;

        GuardedList a(clip);
        ASSERT_NE(Scan(a, clip, cut, cutColours), nullptr);
        ASSERT_EQ(a.List()->firstRow, 0);
        const E3DSpan& top = a.Row(0);
        // The left edge and the slanted right edge are both cut at y = 0, so both ends show the
        // same rounding, checked here in different colour words.
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(Byte(top.leftColours[0], k), e.cutColour);
            EXPECT_EQ(Byte(top.rightColours[1], k), e.cutColour);
        }
        if (form.sse) {
            EXPECT_EQ(Byte(top.leftColours[0], 3), 85);  // the alpha byte too
        }

        GuardedList b(clip);
        ASSERT_NE(Scan(b, clip, sliver, sliverColours), nullptr);
        const E3DSpan& row = b.Row(5 - b.List()->firstRow);
        // Equal edges leave the right end one unit below the left; that is how an empty span looks
        // in a list.
        EXPECT_EQ(RightValue(row), LeftValue(row) - 1);
        EXPECT_EQ(Byte(row.leftColours[0], 0) > 100, e.chainALeft);
        EXPECT_EQ(Byte(row.rightColours[0], 0) > 100, !e.chainALeft);

        GuardedList c(clip);
        ASSERT_NE(Scan(c, clip, square, nullptr, normals), nullptr);
        const E3DSpan& n = c.Row(1);
        if (e.normalsWritten) {
            EXPECT_EQ(n.leftNormal[2], 16384);
            EXPECT_EQ(n.rightNormal[2], 16384);
            EXPECT_EQ(n.leftNormal[0], 0);
            EXPECT_EQ(n.rightNormal[3], 0);
        } else {
            // The x87 form accepts the normals array but leaves this component alone, so the low
            // half of the canary word is still there.
            EXPECT_EQ(static_cast<u16>(n.leftNormal[2]), kCanary & 0xFFFF);
        }
        GuardedList d(clip);
        ASSERT_NE(Scan(d, clip, square, nullptr, zeroNormals), nullptr);
        if (e.normalsWritten) {
            // With length 0 there is nothing to scale by, and all four components come out as 0.
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(d.Row(2).leftNormal[k], 0);
        }
    }
}

TEST(SpanListScan, FlatSliverGivesOneRowOnBothForms) {
    raster_test::ProcessorWord word;
    // Row 4 samples one unit before y = 4 and row 5 one unit before y = 5, so neither line crosses
    // a shape between 4.25 and 4.75.
    const ZGLRect clip{0, 0, 20, 20};
    for (const Form& form : kForms) {
        word.Use(form.sse);
        SCOPED_TRACE(form.name);
        // Within the band of row 4 but not on its line: an empty entry at
        // the top corner.
        GuardedList list(clip);
        ASSERT_NE(Scan(list, clip, {3, 4.25f, 9, 4.5f, 5, 4.75f}), nullptr);
        EXPECT_EQ(list.List()->firstRow, 4);
        EXPECT_EQ(list.List()->lastRow, 4);
        EXPECT_EQ(LeftValue(list.Row(0)), 3 * 65536);
        EXPECT_EQ(RightValue(list.Row(0)), 3 * 65536 - 1);
        // The same band outside the clip rows.
        const ZGLRect low{0, 5, 20, 20};
        GuardedList outside(low);
        // The lower clip starts at row 5, and the entry for row 4 is dropped, not moved.
        EXPECT_EQ(Scan(outside, low, {3, 4.25f, 9, 4.5f, 5, 4.75f}), nullptr);
    }
}

// ---- Storage ----

TEST(SpanListScan, LongPolygonsUseHeapStorageAndGiveTheSameRows) {
    raster_test::ProcessorWord word;
    const ZGLRect clip{-300, -300, 300, 300};
    for (const Form& form : kForms) {
        word.Use(form.sse);
        SCOPED_TRACE(form.name);
        // A square given with many collinear points on each side against
        // the same square with four corners.
        std::vector<float> many;
        const int perSide = 500;
        for (int side = 0; side < 4; ++side)
            for (int i = 0; i < perSide; ++i) {
                // Runs from -100 to 99.6 in steps of 0.4 and stops one step short of the corner,
                // which the next side supplies, so no point occurs twice.
                const float s = -100.0f + 200.0f * static_cast<float>(i) / perSide;
                const float xy[4][2] = {{s, -100}, {100, s}, {-s, 100}, {-100, -s}};
                many.push_back(xy[side][0]);
                many.push_back(xy[side][1] + 0.25f);
            }
        GuardedList a(clip), b(clip);
        ASSERT_NE(Scan(a, clip, many), nullptr);
        ASSERT_NE(Scan(b, clip, {-100, -99.75f, 100, -99.75f, 100, 100.25f, -100, 100.25f}),
                  nullptr);
        EXPECT_EQ(a.List()->firstRow, b.List()->firstRow);
        EXPECT_EQ(a.List()->lastRow, b.List()->lastRow);
        // The sides are vertical, so both polygons have the same x on each row and the ends can be
        // compared without a tolerance.
        for (i32 r = 0; r <= a.List()->lastRow - a.List()->firstRow; ++r) {
            EXPECT_EQ(LeftValue(a.Row(r)), LeftValue(b.Row(r))) << r;
            EXPECT_EQ(RightValue(a.Row(r)), RightValue(b.Row(r))) << r;
        }
        EXPECT_TRUE(a.GuardsIntact());
    }
}

// ---- Random convex polygons against the model ----

struct P {
    double x;
    double y;
};

// Sutherland-Hodgman against one axis-parallel half-plane, in double.
std::vector<P> ClipHalf(const std::vector<P>& in, bool alongY, double bound, bool keepBelow) {
    std::vector<P> out;
    auto inside = [&](const P& p) {
        const double v = alongY ? p.y : p.x;
        return keepBelow ? v <= bound : v >= bound;
    };
    for (size_t i = 0; i < in.size(); ++i) {
        // Adding the size before subtracting 1 keeps the unsigned index from wrapping at i = 0. An
        // empty input never enters the loop and gives an empty result, so the clips can be
        // chained.
        const P& a = in[(i + in.size() - 1) % in.size()];
        const P& b = in[i];
        const bool ia = inside(a), ib = inside(b);
        if (ia != ib) {
            const double av = alongY ? a.y : a.x, bv = alongY ? b.y : b.x;
            const double t = (bound - av) / (bv - av);
            // One end is inside and the other outside, so bv - av is not 0. The clipped coordinate
            // is then overwritten with the bound itself, and the exact test minY == clip.top
            // further down depends on that.
            P c{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
            (alongY ? c.y : c.x) = bound;
            out.push_back(c);
        }
        if (ib)
            out.push_back(b);
    }
    return out;
}

// Where the line y = y0 meets the convex polygon: false when it misses.
bool Meet(const std::vector<P>& poly, double y0, double& xl, double& xr) {
    // An inverted, infinite interval: if no edge meets the line it stays inverted and the function
    // returns false.
    xl = std::numeric_limits<double>::infinity();
    xr = -xl;
    for (size_t i = 0; i < poly.size(); ++i) {
        const P& a = poly[i];
        const P& b = poly[(i + 1) % poly.size()];
        // Both directions and both end points count, so a line through a corner finds both edges
        // there and repeats the same x.
        if ((a.y <= y0 && y0 <= b.y) || (b.y <= y0 && y0 <= a.y)) {
            double x;
            // A horizontal edge on the line contributes both of its ends; interpolating would
            // divide by zero.
            if (a.y == b.y) {
                xl = std::min({xl, a.x, b.x});
                xr = std::max({xr, a.x, b.x});
                continue;
            }
            x = a.x + (b.x - a.x) * (y0 - a.y) / (b.y - a.y);
            xl = std::min(xl, x);
            xr = std::max(xr, x);
        }
    }
    return xl <= xr;
}

i64 ClampEnd(double x, const ZGLRect& clip) {
    // Rounds to 16.16 units and limits the result to the clip, whose last unit is right + 1 -
    // 1/65536. For a right bound of 9, an edge at 10 becomes 9 and 0xFFFF; callers take the extra
    // unit off the right end themselves.
    const i64 v = std::llround(x * 65536.0);
    return std::clamp<i64>(v, i64{clip.left} * 65536, i64{clip.right} * 65536 + 0xFFFF);
}

TEST(SpanListScan, RandomConvexPolygonsFollowTheSamplingRule) {
    raster_test::ProcessorWord word;
    nbx_test::Random random(20261216);
    const double pi = std::acos(-1.0);
    for (const Form& form : kForms) {
        word.Use(form.sse);
        SCOPED_TRACE(form.name);
        // Clipped corners are kept as floats and the SSE form steps in
        // float: over a few hundred rows of coordinates below 2^24 units the
        // ends stay within 1/512 pixel of the exact line. The exact rules of
        // the last unit are the worked cases' business.
        const i64 tolerance = 128;
        for (int trial = 0; trial < 400; ++trial) {
            const int n = 3 + static_cast<int>(random.Below(6));
            const double cx =
                static_cast<double>(random.Below(300)) - 150 + random.Below(64) / 64.0;
            const double cy =
                static_cast<double>(random.Below(300)) - 150 + random.Below(64) / 64.0;
            const double rx = 1 + random.Below(120), ry = 1 + random.Below(120);
            std::vector<double> angles;
            for (int i = 0; i < n; ++i)
                angles.push_back(random.Below(3600) * pi / 1800.0);
            // Corners in angular order on an ellipse form a convex polygon, and equal angles are
            // removed because they would repeat a corner.
            std::sort(angles.begin(), angles.end());
            angles.erase(std::unique(angles.begin(), angles.end()), angles.end());
            if (angles.size() < 3)
                continue;
            // About half of the polygons run the other way round, since the result must not depend
            // on the winding.
            if (random.Below(2) != 0)
                std::reverse(angles.begin(), angles.end());
            std::vector<float> points;
            std::vector<P> poly;
            for (double a : angles) {
                const float x = static_cast<float>(cx + rx * std::cos(a));
                const float y = static_cast<float>(cy + ry * std::sin(a));
                points.push_back(x);
                points.push_back(y);
                // The model keeps the rounded float values, so both sides work on the very same
                // corners.
                poly.push_back({x, y});
            }
            const i32 l = -static_cast<i32>(random.Below(200)),
                      t = -static_cast<i32>(random.Below(200));
            const ZGLRect clip{l, t, l + 1 + static_cast<i32>(random.Below(300)),
                               t + 1 + static_cast<i32>(random.Below(300))};
            SCOPED_TRACE(trial);

            // The clip includes its last row and column, so the model cuts at bottom + 1 and right
            // + 1.
            std::vector<P> clipped = ClipHalf(poly, true, clip.top, false);
            clipped = ClipHalf(clipped, true, clip.bottom + 1.0, true);
            clipped = ClipHalf(clipped, false, clip.left, false);
            clipped = ClipHalf(clipped, false, clip.right + 1.0, true);

            GuardedList list(clip);
            E3DSpanList* result = Scan(list, clip, points);
            ASSERT_TRUE(list.GuardsIntact());
            // These extremes stay in place when clipping leaves nothing, which is why the flags
            // below test the number of corners first.
            double minY = 1e9, maxY = -1e9;
            for (const P& p : clipped) {
                minY = std::min(minY, p.y);
                maxY = std::max(maxY, p.y);
            }
            // Lines within 1/256 pixel of the top or bottom corner are neither clearly in nor
            // clearly out; the row may then be listed or not.
            const double eps = 1.0 / 256;
            // Rows whose sampling line lies clearly inside the polygon.
            for (i32 r = clip.top; r <= clip.bottom; ++r) {
                const double y0 = r - 1.0 / 65536;
                const bool clearlyIn = clipped.size() >= 3 && y0 > minY + eps && y0 < maxY - eps;
                const bool clearlyOut = clipped.size() < 3 || y0 < minY - eps || y0 > maxY + eps;
                const bool listed =
                    result != nullptr && r >= result->firstRow && r <= result->lastRow;
                // If the clipped shape starts exactly on the clip's top, that row is listed
                // although its sampling line lies above the shape. Its ends are compared at y =
                // clip.top instead.
                const bool topRow = clipped.size() >= 3 && r == clip.top && minY == clip.top;
                if (clearlyIn) {
                    ASSERT_TRUE(listed) << "row " << r;
                }
                if (clearlyOut && !topRow) {
                    ASSERT_FALSE(listed) << "row " << r;
                }
                if (!listed)
                    continue;
                const E3DSpan& s = list.Row(r - result->firstRow);
                EXPECT_GE(RightValue(s), LeftValue(s) - 1) << "row " << r;
                EXPECT_GE(s.left, clip.left);
                EXPECT_LE(s.right, clip.right);
                double xl, xr;
                const double line = topRow ? clip.top : y0;
                // Meet runs for rows with a definite line and sets xl and xr; the others leave the
                // loop here before the two are read.
                if ((!clearlyIn && !topRow) || !Meet(clipped, line, xl, xr))
                    continue;
                EXPECT_NEAR(static_cast<double>(LeftValue(s)),
                            static_cast<double>(ClampEnd(xl, clip)), tolerance)
                    << "row " << r;
                // The unit comes off after the limit, which gives 0xFFFE at the clip's edge as in
                // the worked cases.
                EXPECT_NEAR(static_cast<double>(RightValue(s)),
                            static_cast<double>(ClampEnd(xr, clip) - 1), tolerance)
                    << "row " << r;
            }
        }
    }
}

TEST(SpanListScan, RandomColoursFollowTheEdges) {
    raster_test::ProcessorWord word;
    nbx_test::Random random(77);
    for (const Form& form : kForms) {
        word.Use(form.sse);
        SCOPED_TRACE(form.name);
        for (int trial = 0; trial < 200; ++trial) {
            // A triangle with its left chain vertical from (0, 0) to (0, h):
            // the left end of row r has the colour of that edge at y0.
            const float h = 2.0f + random.Below(200);
            const float w = 1.0f + random.Below(100);
            // The left edge joins corners 0 and 2, whose colours are words 0, 1 and 4, 5; corner 1
            // belongs to the right chain.
            const std::vector<float> points = {0, 0, w, h, 0, h};
            u32 colours[6];
            for (u32& c : colours)
                c = random.Next();
            // Larger than the biggest triangle, so no edge is cut and the colours are interpolated
            // over the full height.
            const ZGLRect clip{-10, -10, 300, 300};
            GuardedList list(clip);
            ASSERT_NE(Scan(list, clip, points, colours), nullptr);
            const E3DSpanList* l = list.List();
            for (i32 r = l->firstRow; r <= l->lastRow; ++r) {
                const double t = (r - 1.0 / 65536) / h;
                const E3DSpan& s = list.Row(r - l->firstRow);
                // Bits lost by the fixed-point steps grow with the rows.
                const double slack = 1.5 + r / 64.0;
                for (int k = 0; k < 8; ++k) {
                    // Bytes 3 and 7 are the two alpha bytes, which this test compares on the sse
                    // form alone.
                    if (!form.sse && (k == 3 || k == 7))
                        continue;
                    const double from = Byte(colours[k / 4], k % 4);
                    const double to = Byte(colours[4 + k / 4], k % 4);
                    const u8 got = Byte(s.leftColours[k / 4], k % 4);
                    EXPECT_NEAR(got, from + (to - from) * t, slack)
                        << "trial " << trial << " row " << r << " byte " << k;
                }
            }
        }
    }
}

}  // namespace

// A band of a frame scanned within the frame gets, row for row, the 48-byte
// records of the frame's own scan (ends, colours and normals), and learns
// the frame's first row. Cases: slanted triangles with colours and normals,
// a top corner exactly on the frame's top line after clipping, a one-row
// sliver, and random convex polygons.
TEST(SpanListScan, BandsOfAFrameGetTheFramesRows) {
    raster_test::ProcessorWord word;
    nbx_test::Random random(55);
    const ZGLRect frame{-3, -2, 90, 70};
    std::vector<std::vector<float>> polygons = {
        {10.25f, 5.5f, 70.75f, 20.0f, 20.5f, 60.25f},
        {-20.0f, -10.0f, 100.0f, 6.5f, 30.0f, 90.0f},  // cut by every side
        {5.0f, 0.0f, 60.0f, 30.0f, 2.0f, 40.0f},       // top corner on a row line
        {1.0f, 3.25f, 80.0f, 3.5f, 40.0f, 3.75f},      // inside one row
    };
    for (int trial = 0; trial < 60; ++trial) {
        const int n = 3 + static_cast<int>(random.Below(5));
        const double cx = random.Below(100), cy = random.Below(80);
        const double rx = 1 + random.Below(70), ry = 1 + random.Below(70);
        std::vector<float> points;
        for (int i = 0; i < n; ++i) {
            // The random part is below half a step, so the angles keep increasing and the corners
            // need no sorting.
            const double a = (i + random.Below(100) / 200.0) * 6.283185307179586 / n;
            points.push_back(static_cast<float>(cx + rx * std::cos(a)));
            points.push_back(static_cast<float>(cy + ry * std::sin(a)));
        }
        polygons.push_back(points);
    }
    for (const Form& form : kForms) {
        word.Use(form.sse);
        SCOPED_TRACE(form.name);
        for (const std::vector<float>& points : polygons) {
            SCOPED_TRACE(::testing::Message() << points[0] << ", " << points[1]);
            const u32 count = static_cast<u32>(points.size() / 2);
            std::vector<u32> colours;
            std::vector<float> normals;
            for (u32 i = 0; i < count; ++i) {
                colours.insert(colours.end(), {0x10203040u * (i + 1), 0xFF00FF00u ^ (i * 0x3355)});
                normals.insert(normals.end(), {static_cast<float>(i), 1.0f, -2.0f, 0.0f});
            }
            GuardedList whole(frame);
            E3DSpanList* wholeList = e3dScanConvertPolygon(
                whole.List(), &frame, count, points.data(), colours.data(), normals.data());
            // The frame has 73 rows: bands of 7 leave a last one of 3 rows and bands of 16 one of
            // 9, cut short by the min below.
            for (i32 rows : {1, 7, 16}) {
                for (i32 top = frame.top; top <= frame.bottom; top += rows) {
                    const ZGLRect band{frame.left, top, frame.right,
                                       std::min(frame.bottom, top + rows - 1)};
                    GuardedList part(band);
                    i32 frameFirst = 0;
                    E3DSpanList* list = e3dScanConvertPolygonInFrame(
                        part.List(), &band, frame.top, frame.bottom, count, points.data(),
                        colours.data(), normals.data(), &frameFirst);
                    ASSERT_TRUE(part.GuardsIntact());
                    if (wholeList == nullptr) {
                        EXPECT_EQ(list, nullptr);
                        continue;
                    }
                    // The frame's first row is reported even if this band gets no rows, so it is
                    // checked before the empty case.
                    EXPECT_EQ(frameFirst, wholeList->firstRow);
                    const i32 first = std::max(band.top, wholeList->firstRow);
                    const i32 last = std::min(band.bottom, wholeList->lastRow);
                    if (first > last) {
                        EXPECT_EQ(list, nullptr) << "band at " << top;
                        continue;
                    }
                    ASSERT_NE(list, nullptr) << "band at " << top;
                    ASSERT_EQ(list->firstRow, first);
                    ASSERT_EQ(list->lastRow, last);
                    // Whole records can be compared because words that a form leaves unwritten
                    // hold the canary in both lists.
                    for (i32 r = first; r <= last; ++r)
                        ASSERT_EQ(std::memcmp(&list->Rows()[r - first],
                                              &wholeList->Rows()[r - wholeList->firstRow],
                                              sizeof(E3DSpan)),
                                  0)
                            << "row " << r << " of the band at " << top;
                }
            }
        }
    }
    // Frame rows that do not hold the band's rows are ignored: the band is
    // scanned on its own, as e3dScanConvertPolygon does.
    word.Use(true);
    const std::vector<float>& slanted = polygons[0];
    // The frame rows 12 to 70 passed below do not include rows 10 and 11 of this band.
    const ZGLRect band{0, 10, 80, 20};
    GuardedList own(band), framed(band);
    ASSERT_NE(e3dScanConvertPolygon(own.List(), &band, 3, slanted.data(), nullptr, nullptr),
              nullptr);
    i32 frameFirst = 0;
    ASSERT_NE(e3dScanConvertPolygonInFrame(framed.List(), &band, 12, 70, 3, slanted.data(), nullptr,
                                           nullptr, &frameFirst),
              nullptr);
    // The triangle starts at y = 5.5, so the band's own scan begins at its top row 10.
    EXPECT_EQ(frameFirst, 10);
    for (i32 r = 0; r <= 10; ++r)
        EXPECT_EQ(std::memcmp(&own.Row(r), &framed.Row(r), sizeof(E3DSpan)), 0) << r;
}
