/*
 * Checks the functions of the vector table, and the sine, cosine and triangle mapping helpers,
 * against values worked out by hand. Each parameterised test runs twice: the fixture first sets
 * the processor word from the parameter, then the test calls through the global table, so the same
 * expectations hold for both sets. Most table functions overwrite their first argument, and
 * several tests chain calls on one array or matrix, so a later expectation depends on the earlier
 * calls. The last test stands outside the fixture, because it switches sets while it runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "raster/tests/support/processor_word.h"
#include "raster/vector/vector_functions.h"

namespace {

using raster_test::ProcessorWord;

// Matrices are three rows of four floats; the fourth float of each row is 0 here, which
// FollowsTheProcessorWord relies on.
const E3DMatrix kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

void ExpectMatrixNear(const E3DMatrix& actual, const E3DMatrix& expected, float tolerance) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << r << "," << c;
    }
}

// Every case runs on the x87 set and on the SSE set.
class VectorFunctionSets : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { word_.Use(GetParam()); }
    // Returns a reference to the global table, not a copy, so callers see whatever set it holds at
    // the time of the call.
    const E3DVectorFunctionTable& table() const { return E3DVectorFunctions; }

private:
    ProcessorWord word_;
};

TEST_P(VectorFunctionSets, VectorArithmetic) {
    float a[3] = {1, 2, 3};
    const float b[3] = {4, -5, 6};
    // The function returns its first argument, which also receives the sum.
    EXPECT_EQ(table().VectorAdd(a, b), a);
    EXPECT_EQ(a[1], -3.0f);
    // Subtracting b restores (1, 2, 3); doubling gives (2, 4, 6) and dividing by 4 gives (0.5, 1,
    // 1.5). Floats hold all these values exactly, so exact comparison works.
    table().VectorSubtract(a, b);
    table().VectorScale(a, 2);
    table().VectorDivide(a, 4);
    EXPECT_EQ(a[2], 1.5f);
    table().VectorNegate(a);
    EXPECT_EQ(a[0], -0.5f);
    float cross[3] = {1, 0, 0};
    const float y[3] = {0, 1, 0};
    table().VectorCross(cross, y);
    EXPECT_EQ(cross[2], 1.0f);
    float out = 0;
    table().VectorDot(&out, b, b);
    // 16 + 25 + 36 = 77, and below, the root of 9 + 16 + 144 = 169 is 13.
    EXPECT_EQ(out, 77.0f);
    const float v[3] = {3, 4, 12};
    table().VectorLength(&out, v);
    EXPECT_EQ(out, 13.0f);
}

TEST_P(VectorFunctionSets, NormalizeLeavesTinyVectorsUnchanged) {
    float zero[3] = {0, 0, 0};
    table().VectorNormalize(zero);
    EXPECT_EQ(zero[0], 0.0f);
    EXPECT_EQ(zero[2], 0.0f);
    // Squared length below the smallest normal float.
    float tiny[3] = {1e-20f, 0, 0};
    table().VectorNormalize(tiny);
    EXPECT_EQ(tiny[0], 1e-20f);
    float v[3] = {3, 0, 4};
    table().VectorNormalize(v);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[2], 0.8f);
}

TEST_P(VectorFunctionSets, DeterminantInverseAndProducts) {
    const E3DMatrix a{{{2, 1, 0, 0}, {0, 3, 1, 0}, {1, 0, 4, 0}}};
    float det = 0;
    table().MatrixDeterminant(&det, &a);
    // Along the first row: 2 * (3 * 4 - 1 * 0) - 1 * (0 * 4 - 1 * 1) = 24 + 1 = 25.
    EXPECT_FLOAT_EQ(det, 25.0f);
    E3DMatrix inverse{};
    table().MatrixInverse(&inverse, &a);
    // The product replaces its first operand, so a copy is used and a stays intact for the steps
    // below.
    E3DMatrix product = a;
    table().MatrixMultiply(&product, &inverse);
    ExpectMatrixNear(product, kIdentity, 1e-6f);

    // MultiplyLeft (A, A) squares A.
    E3DMatrix square = a;
    // Output and both operands are the same matrix, so this also checks that no element is
    // overwritten while it is still needed. The first row of the square is 2 * (2, 1, 0) + 1 * (0,
    // 3, 1) = (4, 5, 1).
    table().MatrixMultiplyLeft(&square, &square);
    const E3DMatrix expected{{{4, 5, 1, 0}, {1, 9, 7, 0}, {6, 1, 16, 0}}};
    ExpectMatrixNear(square, expected, 0);

    E3DMatrix sum = a;
    table().MatrixAdd(&sum, &a);
    table().MatrixSubtract(&sum, &kIdentity);
    table().MatrixScale(&sum, 0.5f);
    // sum is (2A - I) / 2 by now, so the first element is (4 - 1) / 2 = 1.5.
    EXPECT_EQ(sum.m[0][0], 1.5f);
    EXPECT_EQ(sum.m[2][0], 1.0f);
    const float columns[3] = {1, 10, 100};
    table().MatrixScaleColumns(&sum, columns);
    // A has 1 here; doubling and halving keep it at 1, and the third column's factor makes it 100.
    EXPECT_EQ(sum.m[1][2], 100.0f);
    table().MatrixNegate(&sum);
    EXPECT_EQ(sum.m[1][2], -100.0f);
}

TEST_P(VectorFunctionSets, RotationsTurnEveryRow) {
    // 0.36 + 0.64 = 1, so the pair is a true sine and cosine.
    const float s = 0.6f, c = 0.8f;
    const E3DMatrix m{{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}}};
    E3DMatrix x = m, y = m, z = m;
    table().MatrixRotateX(&x, s, c);
    table().MatrixRotateY(&y, s, c);
    table().MatrixRotateZ(&z, s, c);
    // Row 1 of each: (4, 5, 6).
    EXPECT_FLOAT_EQ(x.m[1][1], 5 * c - 6 * s);
    EXPECT_FLOAT_EQ(x.m[1][2], 5 * s + 6 * c);
    EXPECT_FLOAT_EQ(y.m[1][0], 4 * c - 6 * s);
    EXPECT_FLOAT_EQ(y.m[1][2], 4 * s + 6 * c);
    // The sine enters with the opposite sign here: the Z rotation adds it to the first column of
    // its pair, where the X and Y rotations subtract it.
    EXPECT_FLOAT_EQ(z.m[1][0], 4 * c + 5 * s);
    EXPECT_FLOAT_EQ(z.m[1][1], 5 * c - 4 * s);
    EXPECT_EQ(z.m[1][2], 6.0f);
}

TEST_P(VectorFunctionSets, RotateTowardAndFrom) {
    // Straight up: only the X rotation runs (sin -1, cos 0).
    E3DMatrix m = kIdentity;
    const float up[3] = {0, 1, 0};
    table().MatrixRotateToward(&m, up);
    const E3DMatrix turned{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}}};
    ExpectMatrixNear(m, turned, 1e-7f);
    // A zero direction has no angle to turn by, so both functions must leave the matrix exactly as
    // it was.
    const float none[3] = {0, 0, 0};
    E3DMatrix same = kIdentity;
    table().MatrixRotateToward(&same, none);
    table().MatrixRotateFrom(&same, none);
    ExpectMatrixNear(same, kIdentity, 0);

    // From undoes Toward for the direction's rotation: (1, 2, 2) ends on +z.
    const float direction[3] = {1, 2, 2};
    E3DMatrix toward = kIdentity;
    table().MatrixRotateFrom(&toward, direction);
    table().MatrixRotateToward(&toward, direction);
    ExpectMatrixNear(toward, kIdentity, 1e-6f);
}

TEST_P(VectorFunctionSets, PointArraysAndBounds) {
    // Each result is a matrix row dotted with the point, plus t. Point (i, 1, -i) gives (-1 + 1, i
    // + 2, -2i + 3).
    const E3DMatrix m{{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 2, 0}}};
    const float t[3] = {1, 2, 3};
    // 40 points, enough for the streaming path of aligned outputs.
    alignas(16) float source[40 * 4];
    for (int i = 0; i < 40; ++i) {
        source[i * 4] = static_cast<float>(i);
        source[i * 4 + 1] = 1;
        source[i * 4 + 2] = -static_cast<float>(i);
        // The fourth float isn't carried over: the source holds 5 and the output must hold 0.
        source[i * 4 + 3] = 5;
    }
    alignas(16) float aligned[40 * 4];
    // The output starts one float into the block, so a 16-byte aligned allocation leaves it 4
    // bytes off alignment. The fill of 7 shows up any float that isn't written.
    std::vector<float> shifted(40 * 4 + 1, 7.0f);
    for (float* dst : {aligned, shifted.data() + 1}) {
        table().TransformPointArray(&m, dst, source, t, 40);
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(dst[i * 4], 0.0f);
            EXPECT_EQ(dst[i * 4 + 1], static_cast<float>(i) + 2);
            EXPECT_EQ(dst[i * 4 + 2], -2.0f * static_cast<float>(i) + 3);
            EXPECT_EQ(dst[i * 4 + 3], 0.0f);
        }
    }
    float v[3] = {1, 2, 3};
    table().MatrixTransformVector(&m, v);
    EXPECT_EQ(v[0], -2.0f);
    EXPECT_EQ(v[1], 1.0f);
    EXPECT_EQ(v[2], 6.0f);

    // Two points, four floats apart. The 9s in the fourth places must not reach the bounds, whose
    // own fourth float becomes 0.
    const float points[8] = {1, -2, 3, 9, -1, 5, 0, 9};
    float low[4] = {7, 7, 7, 7}, high[4] = {7, 7, 7, 7};
    table().PointsMinimum(low, points, 2);
    table().PointsMaximum(high, points, 2);
    EXPECT_EQ(low[0], -1.0f);
    EXPECT_EQ(low[1], -2.0f);
    EXPECT_EQ(low[2], 0.0f);
    EXPECT_EQ(low[3], 0.0f);
    EXPECT_EQ(high[1], 5.0f);
    EXPECT_EQ(high[2], 3.0f);
    // A count of 0 must leave the output alone, not write some starting extreme.
    float untouched[4] = {7, 7, 7, 7};
    table().PointsMinimum(untouched, points, 0);
    EXPECT_EQ(untouched[0], 7.0f);
}

TEST_P(VectorFunctionSets, SineAndCosine) {
    // The cosine comes first, then the sine.
    float out[2];
    e3dSinCos(out, 0.5f);
    EXPECT_NEAR(out[0], std::cos(0.5), 1e-6);
    EXPECT_NEAR(out[1], std::sin(0.5), 1e-6);
    // 7.0 lies past pi: the series form reduces it by the float 2 pi first.
    e3dSinCos(out, 7.0f);
    const double reduced = GetParam() ? 7.0 - static_cast<double>(6.2831855f) : 7.0;
    EXPECT_NEAR(out[0], std::cos(reduced), 1e-6);
    EXPECT_NEAR(out[1], std::sin(reduced), 1e-6);
    e3dSinCos(out, -3.0f);
    EXPECT_NEAR(out[1], std::sin(-3.0), 2e-6);
}

TEST_P(VectorFunctionSets, TriangleMappingCarriesTheCorners) {
    // The edge (2, 0) goes to (0, 4) and the edge (0, 3) to (-6, 0), so x' = 12 - 2y and y' = 18 +
    // 2x; the corner (1, 1) lands on (10, 20).
    const float source[6] = {1, 1, 3, 1, 1, 4};
    const float destination[6] = {10, 20, 10, 24, 4, 20};
    E3DMapping2D mapping{};
    float t[2] = {};
    ASSERT_EQ(e3dTriangleMapping(&mapping, t, destination, source), 0);
    float mapped[6];
    e3dTransform2DPoints(&mapping, t, mapped, source, 3);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(mapped[i], destination[i], 1e-5f) << i;

    // Corners on one line span no area, so no mapping exists. The call must return 1 and write
    // neither the matrix nor the offset, which the 9s make visible.
    const float collinear[6] = {0, 0, 1, 1, 2, 2};
    E3DMapping2D kept{{9, 9, 9, 9}};
    float keptT[2] = {9, 9};
    EXPECT_EQ(e3dTriangleMapping(&kept, keptT, destination, collinear), 1);
    EXPECT_EQ(kept.m[0], 9.0f);
    EXPECT_EQ(keptT[1], 9.0f);
}

INSTANTIATE_TEST_SUITE_P(X87AndSSE, VectorFunctionSets, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "SSE" : "X87";
                         });

TEST(VectorFunctionTable, FollowsTheProcessorWord) {
    ProcessorWord word;
    // The SSE set carries the fourth float of a row along, the x87 set
    // leaves it: the inverse shows which set the table holds.
    for (const bool sse : {false, true, false}) {
        word.Use(sse);
        // The 5s mark the fourth floats before the call. Going back to false at the end checks
        // that the table can change in both directions.
        E3DMatrix inverse{{{0, 0, 0, 5}, {0, 0, 0, 5}, {0, 0, 0, 5}}};
        E3DVectorFunctions.MatrixInverse(&inverse, &kIdentity);
        EXPECT_EQ(inverse.m[0][3], sse ? 0.0f : 5.0f);
    }
}

}  // namespace
