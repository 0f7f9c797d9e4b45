// The shared 3D mathematics: matrix to quaternion in both precisions,
// spherical interpolation, and the turn toward a direction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "graphics/math/math3d.h"

namespace {

using ZerovaGL::S3DMatrix;
using ZerovaGL::S3DQuaternion;
using ZerovaGL::S3DQuaternionF;

// The rotation matrix of a unit quaternion, written out independently.
S3DMatrix MatrixOf(const S3DQuaternion& q) {
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
             {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
             {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

E3DMatrix SingleOf(const S3DMatrix& m) {
    E3DMatrix out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = static_cast<float>(m.m[r][c]);
        out.m[r][3] = 12345.0f;  // not part of the matrix
    }
    return out;
}

void ExpectQuaternion(const S3DQuaternion& expected, const S3DQuaternion& q, double tolerance) {
    EXPECT_NEAR(expected.w, q.w, tolerance);
    EXPECT_NEAR(expected.x, q.x, tolerance);
    EXPECT_NEAR(expected.y, q.y, tolerance);
    EXPECT_NEAR(expected.z, q.z, tolerance);
}

TEST(MatrixToQuaternion, FixedRotations) {
    const double r6 = std::sqrt(6.0);
    struct Case {
        const char* what;
        S3DMatrix m;
        S3DQuaternion expected;
    };
    const Case cases[] = {
        {"identity", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {1, 0, 0, 0}},
        {"half turn about x", {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {0, 1, 0, 0}},
        {"half turn about y", {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 0, 1, 0}},
        {"half turn about z", {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, {0, 0, 0, 1}},
        // 180 degrees about (1, -1, 2) / sqrt 6: R = 2 a a^T - I.
        {"half turn about (1, -1, 2)",
         {{{-2.0 / 3, -1.0 / 3, 2.0 / 3},
           {-1.0 / 3, -2.0 / 3, -2.0 / 3},
           {2.0 / 3, -2.0 / 3, 1.0 / 3}}},
         {0, 1 / r6, -1 / r6, 2 / r6}},
        // A quarter turn about z: w = cos 45, z = sin 45.
        {"quarter turn about z",
         {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
         {std::sqrt(0.5), 0, 0, std::sqrt(0.5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        S3DQuaternion q;
        ZerovaGL::S3DMatrixToQuaternion(q, c.m);
        ExpectQuaternion(c.expected, q, 1e-15);
        S3DQuaternionF f;
        ZerovaGL::S3DMatrixToQuaternionF(f, SingleOf(c.m));
        ExpectQuaternion(c.expected, {f.w, f.x, f.y, f.z}, 1e-6);
    }
}

// A random unit quaternion; `halfTurn` makes w 0 and, every other time,
// x too (the branches for rotations by 180 degrees).
S3DQuaternion RandomRotation(std::mt19937_64& random, bool halfTurn, int i) {
    std::normal_distribution<double> normal;
    S3DQuaternion q = {normal(random), normal(random), normal(random), normal(random)};
    if (halfTurn) {
        q.w = 0;
        if (i % 2)
            q.x = 0;
    }
    const double length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    return {q.w / length, q.x / length, q.y / length, q.z / length};
}

// matrix -> quaternion -> matrix gives the matrix back, in both precisions
// (a component found as the root of a small diagonal sum carries about the
// root of the rounding error: up to 4e-4 in single precision).
void ExpectRoundTrip(const S3DQuaternion& q, double tolerance, double singleTolerance, int i) {
    const S3DMatrix m = MatrixOf(q);
    S3DQuaternion back;
    ZerovaGL::S3DMatrixToQuaternion(back, m);
    EXPECT_NEAR(1.0, back.w * back.w + back.x * back.x + back.y * back.y + back.z * back.z, 1e-12);
    EXPECT_GE(back.w, 0.0);
    const S3DMatrix again = MatrixOf(back);
    S3DQuaternionF f;
    ZerovaGL::S3DMatrixToQuaternionF(f, SingleOf(m));
    const S3DMatrix fromSingle = MatrixOf({f.w, f.x, f.y, f.z});
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            ASSERT_NEAR(m.m[r][c], again.m[r][c], tolerance) << "rotation " << i;
            ASSERT_NEAR(m.m[r][c], fromSingle.m[r][c], singleTolerance) << "rotation " << i;
        }
    }
}

// The stepwise sign rule, literally: after the magnitudes, w >= 1e-10 takes
// the signs of x, y, z from m21 - m12, m02 - m20, m10 - m01; else w = 0 and
// x < 1e-10 makes x 0 and z negative when m21 + m12 < 0; else y and z take
// the signs of m01 + m10 and m02 + m20.
S3DQuaternion StepwiseRule(const S3DMatrix& a) {
    const auto& m = a.m;
    auto root = [](double v) { return v < 0 ? 0.0 : std::sqrt(v); };
    double w = root((m[0][0] + m[1][1] + m[2][2] + 1) / 4);
    double x = root((m[0][0] - m[1][1] - m[2][2] + 1) / 4);
    double y = root((m[1][1] - m[0][0] - m[2][2] + 1) / 4);
    double z = root((m[2][2] - m[0][0] - m[1][1] + 1) / 4);
    if (w >= 1e-10) {
        x = m[2][1] - m[1][2] < 0 ? -x : x;
        y = m[0][2] - m[2][0] < 0 ? -y : y;
        z = m[1][0] - m[0][1] < 0 ? -z : z;
    } else if (x < 1e-10) {
        w = x = 0;
        z = m[2][1] + m[1][2] < 0 ? -z : z;
    } else {
        w = 0;
        y = m[0][1] + m[1][0] < 0 ? -y : y;
        z = m[0][2] + m[2][0] < 0 ? -z : z;
    }
    const double length = std::sqrt(w * w + x * x + y * y + z * z);
    if (length >= 1e-10) {
        w /= length;
        x /= length;
        y /= length;
        z /= length;
    }
    return {w, x, y, z};
}

TEST(MatrixToQuaternion, RandomRotationsRoundTrip) {
    // A component found as the root of a diagonal sum is exact to about
    // 2e-16 / itself, so 1e-12 holds while no component is below 2e-4.
    std::mt19937_64 random(22);
    for (int i = 0; i < 2000; ++i) {
        const S3DQuaternion q = RandomRotation(random, false, i);
        const double smallest =
            std::min({std::fabs(q.w), std::fabs(q.x), std::fabs(q.y), std::fabs(q.z)});
        ExpectRoundTrip(q, std::max(1e-12, 4e-16 / smallest), 1e-3, i);
    }
}

TEST(MatrixToQuaternion, HalfTurnsWithRoundingNoiseKeepTheirAxis) {
    // The diagonal gives w^2 as a rounding residue of about 1e-17, so w
    // comes out near 1e-8 rather than 0: the components' signs must come
    // from the terms of the largest component, not from 4w*x, which is
    // noise. (Taking them from the noise turned such matrices into other
    // rotations, off by up to 0.3 per element.) The magnitudes keep the
    // diagonal's precision, about 1e-8 near zero.
    std::mt19937_64 random(180);
    int ruleTurnedAway = 0;
    for (int i = 0; i < 2000; ++i) {
        const S3DQuaternion q = RandomRotation(random, true, i);
        ExpectRoundTrip(q, 1e-7, 1e-3, i);
        const S3DMatrix m = MatrixOf(q);
        const S3DMatrix byRule = MatrixOf(StepwiseRule(m));
        double worst = 0;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::fabs(m.m[r][c] - byRule.m[r][c]));
        }
        ruleTurnedAway += worst > 0.1;
    }
    // The signs read off the residue really do go wrong without the care.
    EXPECT_GT(ruleTurnedAway, 100);
}

TEST(MatrixToQuaternion, SameBitsAsTheStepwiseRuleWhereItsSignsAreSound) {
    // The rule's signs are sound where the products it reads are not
    // rounding residue: w well above 0, or exact half turns whose residue
    // is exactly 0. There both give the same bits.
    std::mt19937_64 random(7);
    std::vector<S3DMatrix> matrices;
    for (int i = 0; i < 5000; ++i) {
        const S3DQuaternion q = RandomRotation(random, false, i);
        if (std::fabs(q.w) > 1e-3)
            matrices.push_back(MatrixOf(q));
    }
    for (const S3DMatrix& exact : {S3DMatrix{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
                                   S3DMatrix{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
                                   S3DMatrix{{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}},
                                   S3DMatrix{{{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}},
                                   S3DMatrix{{{0, 0, 1}, {0, -1, 0}, {1, 0, 0}}},
                                   S3DMatrix{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}})
        matrices.push_back(exact);
    for (const S3DMatrix& m : matrices) {
        S3DQuaternion q;
        ZerovaGL::S3DMatrixToQuaternion(q, m);
        const S3DQuaternion expected = StepwiseRule(m);
        ASSERT_EQ(0, std::memcmp(&expected, &q, sizeof q))
            << q.w << " " << q.x << " " << q.y << " " << q.z;
    }
}

TEST(QuaternionSlerp, NearlyEqualInputsGiveTheFirstUnchanged) {
    const S3DQuaternion q = {2, 0, 0, 0};  // not normalised on purpose
    S3DQuaternion out;
    ZerovaGL::S3DQuaternionSlerp(out, q, q, 0.7);
    ExpectQuaternion(q, out, 0);
    // Opposite quaternions are parallel too.
    ZerovaGL::S3DQuaternionSlerp(out, {1, 0, 0, 0}, {-1, 0, 0, 0}, 0.5);
    ExpectQuaternion({1, 0, 0, 0}, out, 0);
}

TEST(QuaternionSlerp, EndsAndMiddle) {
    // t = 0 gives q0 normalised.
    S3DQuaternion out;
    ZerovaGL::S3DQuaternionSlerp(out, {2, 0, 0, 0}, {0, 1, 0, 0}, 0);
    ExpectQuaternion({1, 0, 0, 0}, out, 1e-15);
    ZerovaGL::S3DQuaternionSlerp(out, {1, 0, 0, 0}, {0, 1, 0, 0}, 1);
    ExpectQuaternion({0, 1, 0, 0}, out, 1e-15);
    // Half way between two rotations 90 degrees apart in quaternion space.
    ZerovaGL::S3DQuaternionSlerp(out, {1, 0, 0, 0}, {0, 0, 1, 0}, 0.5);
    ExpectQuaternion({std::sqrt(0.5), 0, std::sqrt(0.5), 0}, out, 1e-15);
}

TEST(QuaternionSlerp, NegativeDotKeepsTheObtuseAngle) {
    // c = cos 120 = -0.5: the angle stays 120 degrees and the second input
    // is subtracted: s0 = sin 90 / sin 120, s1 = sin 30 / sin 120, so
    // out ~ (2 + 0.5, -sqrt 3 / 2) / sqrt 3, normalised: (2.5, -0.5 sqrt 3) / sqrt 7.
    // (The shorter arc toward -q1 would give (cos 15, -sin 15).)
    const double c = std::cos(2 * std::numbers::pi / 3), s = std::sin(2 * std::numbers::pi / 3);
    S3DQuaternion out;
    ZerovaGL::S3DQuaternionSlerp(out, {1, 0, 0, 0}, {c, s, 0, 0}, 0.25);
    ExpectQuaternion({2.5 / std::sqrt(7.0), -0.5 * std::sqrt(3.0) / std::sqrt(7.0), 0, 0}, out,
                     1e-14);
}

TEST(MatrixRotateToward, CarriesTheDirectionOntoZ) {
    const double directions[][3] = {{0, 0, 1}, {1, 0, 0},   {0, 1, 0},     {0, -2, 0},
                                    {3, 4, 5}, {-1, 2, -3}, {1e-12, 0, 0}, {0.5, -0.25, -2}};
    for (const auto& d : directions) {
        S3DMatrix m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        m.RotateToward(d[0], d[1], d[2]);
        const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (length > 1e-10) {
            for (int r = 0; r < 3; ++r) {
                const double v = m.m[r][0] * d[0] + m.m[r][1] * d[1] + m.m[r][2] * d[2];
                EXPECT_NEAR(r == 2 ? length : 0.0, v, 1e-12) << d[0] << " " << d[1] << " " << d[2];
            }
        } else {
            EXPECT_EQ(1.0, m.m[0][0]);  // both steps skipped: still the identity
        }
        // Still a rotation: orthonormal rows.
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                const double dot =
                    m.m[a][0] * m.m[b][0] + m.m[a][1] * m.m[b][1] + m.m[a][2] * m.m[b][2];
                EXPECT_NEAR(a == b ? 1.0 : 0.0, dot, 1e-12);
            }
        }
    }
    // On another matrix the turn multiplies it from the right.
    S3DMatrix turn = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    turn.RotateToward(3, 4, 5);
    S3DMatrix m = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    m.RotateToward(3, 4, 5);
    const S3DMatrix base = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const double expected = base.m[r][0] * turn.m[0][c] + base.m[r][1] * turn.m[1][c] +
                                    base.m[r][2] * turn.m[2][c];
            EXPECT_NEAR(expected, m.m[r][c], 1e-15);
        }
    }
}

TEST(E3DMatrixTransformPoints, RowsTimesPointPlusTranslationKeepingTheFourthWord) {
    const E3DMatrix m = {{{1, 2, 3, 99}, {0, -1, 0, 99}, {0.5f, 0, 2, 99}}};
    const float t[3] = {10, 20, 30};
    const float src[8] = {1, 1, 1, 7, -2, 0, 4, 8};
    float dst[8] = {0, 0, 0, 111, 0, 0, 0, 222};
    m.TransformPoints(dst, src, 2, t);
    const float expected[8] = {16, 19, 32.5f, 111, 20, 20, 37, 222};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(expected[i], dst[i]) << i;
    // In place: the source is read before its point is written.
    float points[4] = {1, 1, 1, 5};
    m.TransformPoints(points, points, 1, t);
    EXPECT_EQ(16, points[0]);
    EXPECT_EQ(19, points[1]);
    EXPECT_EQ(32.5f, points[2]);
    EXPECT_EQ(5, points[3]);
    // A count of 0 writes nothing.
    float untouched[4] = {9, 9, 9, 9};
    m.TransformPoints(untouched, src, 0, t);
    EXPECT_EQ(9, untouched[0]);
}

}  // namespace
