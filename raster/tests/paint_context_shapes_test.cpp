// The draw interface's shape approximations: which polylines and polygons
// ellipses, arcs, Bezier curves and rectangles become.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "raster/tests/support/recording_painter.h"

namespace {

using raster_test::RecordingPainter;
using raster_test::ShapeCall;
using ZerovaGL::ZGLDrawContextInterface;

constexpr float kPi = std::numbers::pi_v<float>;

size_t Points(const ShapeCall& call) {
    return call.points.size() / 2;
}
void ExpectPoint(const ShapeCall& call, size_t index, float x, float y) {
    ASSERT_LT(index, Points(call));
    EXPECT_NEAR(x, call.points[2 * index], 1e-4) << "point " << index;
    EXPECT_NEAR(y, call.points[2 * index + 1], 1e-4) << "point " << index;
}

class PaintContextShapes : public ::testing::Test {
protected:
    RecordingPainter painter;
    ZGLDrawContextInterface& draw = painter;
};

TEST_F(PaintContextShapes, BezierSegments) {
    // Fewer than 4 points: 1, nothing drawn.
    const float three[] = {0, 0, 1, 1, 2, 2};
    EXPECT_EQ(1, draw.DrawBezier(three, 3, 0, 0, 0));
    EXPECT_TRUE(painter.shapes.empty());

    // 7 points are two segments: a straight 120-long one (15 points) and a
    // 24-long one (at least 8).
    const float seven[] = {0, 0, 40, 0, 80, 0, 120, 0, 120, 8, 120, 16, 120, 24};
    ASSERT_EQ(0, draw.DrawBezier(seven, 7, 0, 0, 0));
    ASSERT_EQ(1u, painter.shapes.size());
    const ShapeCall& two = painter.shapes[0];
    EXPECT_FALSE(two.polygon);
    EXPECT_EQ(1u + 15 + 8, Points(two));
    EXPECT_EQ(Points(two) - 1, two.count);
    ExpectPoint(two, 0, 0, 0);
    ExpectPoint(two, 1, 8, 0);
    ExpectPoint(two, 15, 120, 0);
    ExpectPoint(two, 23, 120, 24);

    // A degenerate segment still gives 8 points after the first.
    const float same[] = {5, 6, 5, 6, 5, 6, 5, 6};
    ASSERT_EQ(0, draw.DrawBezier(same, 4, 0, 0, 0));
    ASSERT_EQ(9u, Points(painter.shapes[1]));
    for (size_t i = 0; i < 9; ++i)
        ExpectPoint(painter.shapes[1], i, 5, 6);

    // A length of 100 asks for 12.5 points: ties go to even (12).
    const float hundred[] = {0, 0, 25, 0, 75, 0, 100, 0, 1, 1};
    ASSERT_EQ(0, draw.DrawBezier(hundred, 5, 0, 0, 0));
    EXPECT_EQ(13u, Points(painter.shapes[2]));
}

TEST_F(PaintContextShapes, EllipsesAndArcs) {
    // Radii summing to less than 2: one segment, two equal points.
    ASSERT_EQ(0, draw.DrawEllipse(3, 4, 0.5f, 0.5f, 0, 0, 0));
    ASSERT_EQ(1u, painter.shapes.size());
    EXPECT_EQ(1u, painter.shapes[0].count);
    ExpectPoint(painter.shapes[0], 0, 3.5f, 4);
    ExpectPoint(painter.shapes[0], 1, 3.5f, 4);

    // Radii 20 and 20: ten segments, closed.
    ASSERT_EQ(0, draw.DrawEllipse(50, 50, 20, 20, 0, 0, 0));
    const ShapeCall& ring = painter.shapes[1];
    EXPECT_EQ(10u, ring.count);
    ExpectPoint(ring, 0, 70, 50);
    ExpectPoint(ring, 5, 30, 50);
    ExpectPoint(ring, 10, 70, 50);

    // An arc from pi down to 0 is drawn from 0 up to pi as a pie outline.
    ASSERT_EQ(0, draw.DrawArc(50, 50, 40, 40, kPi, 0, 0, 0, 0));
    const ShapeCall& pie = painter.shapes[2];
    EXPECT_EQ(12u, pie.count);
    ASSERT_EQ(13u, Points(pie));
    ExpectPoint(pie, 0, 50, 50);
    ExpectPoint(pie, 1, 90, 50);
    ExpectPoint(pie, 6, 50, 90);
    ExpectPoint(pie, 11, 10, 50);
    ExpectPoint(pie, 12, 50, 50);

    ASSERT_EQ(0, draw.FillEllipse(50, 50, 20, 20, 0, 0, 0));
    EXPECT_TRUE(painter.shapes[3].polygon);
    EXPECT_EQ(10u, painter.shapes[3].count);
    EXPECT_EQ(10u, Points(painter.shapes[3]));
}

TEST_F(PaintContextShapes, FillArcOfAWholeTurnIsTwoHalfPies) {
    ASSERT_EQ(0, draw.FillArc(20, 30, 8, 8, 0, 2 * kPi, 0, 0, 0));
    ASSERT_EQ(2u, painter.shapes.size());
    for (const ShapeCall& half : painter.shapes) {
        EXPECT_TRUE(half.polygon);
        EXPECT_EQ(4u, half.count);  // 2 segments, 3 arc points and the centre
        ExpectPoint(half, 3, 20, 30);
    }
    ExpectPoint(painter.shapes[0], 0, 28, 30);
    ExpectPoint(painter.shapes[0], 2, 12, 30);
    ExpectPoint(painter.shapes[1], 0, 12, 30);
    ExpectPoint(painter.shapes[1], 1, 20, 22);
    // A half-turn is one piece; the result is 0 whatever the pieces give.
    painter.shapes.clear();
    EXPECT_EQ(0, draw.FillArc(20, 30, 0.1f, 0.1f, kPi, 0, 0, 0, 0));
    EXPECT_EQ(1u, painter.shapes.size());
}

TEST_F(PaintContextShapes, RectanglesAndSingleLines) {
    ASSERT_EQ(0, painter.FillRectangle(2, 3, 10, 5, 0, 0, 0));
    ASSERT_EQ(1u, painter.shapes.size());
    EXPECT_EQ((std::vector<float>{2, 3, 12, 3, 12, 8, 2, 8}), painter.shapes[0].points);
    // Far corners do not wrap.
    ASSERT_EQ(0, painter.FillRectangle(INT_MAX, 0, 10, 1, 0, 0, 0));
    EXPECT_GT(painter.shapes[1].points[2], 2e9f);
    ASSERT_EQ(0, draw.DrawThinLine(1, 2, 3, 4, 0, 0, 0));
    EXPECT_EQ(1u, painter.shapes[2].count);
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4}), painter.shapes[2].points);
}

TEST_F(PaintContextShapes, UnboundedShapesDrawNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(0, draw.DrawEllipse(0, 0, nan, 5, 0, 0, 0));
    EXPECT_EQ(0, draw.DrawEllipse(0, 0, inf, 5, 0, 0, 0));
    EXPECT_EQ(0, draw.DrawEllipse(0, 0, 1e9f, 1e9f, 0, 0, 0));
    EXPECT_EQ(0, draw.FillEllipse(0, 0, -inf, 5, 0, 0, 0));
    EXPECT_EQ(0, draw.DrawArc(0, 0, 5, 5, 0, inf, 0, 0, 0));
    EXPECT_EQ(0, draw.DrawArc(0, 0, 5, 5, nan, 1, 0, 0, 0));
    EXPECT_EQ(0, draw.FillArc(0, 0, 5, 5, 0, 1e30f, 0, 0, 0));
    EXPECT_EQ(0, draw.FillArc(0, 0, nan, 5, 0, 1, 0, 0, 0));
    const float badCurve[] = {0, 0, nan, 0, 5, 5, 9, 9};
    EXPECT_EQ(0, draw.DrawBezier(badCurve, 4, 0, 0, 0));
    const float farCurve[] = {0, 0, 1e30f, 0, 5, 5, 9, 9};
    EXPECT_EQ(0, draw.DrawBezier(farCurve, 4, 0, 0, 0));
    std::vector<float> many(2 * 100000, 1.0f);
    EXPECT_EQ(0, draw.DrawBezier(many.data(), 100000, 0, 0, 0));
    EXPECT_TRUE(painter.shapes.empty());
}

}  // namespace
