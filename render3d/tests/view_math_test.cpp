#include <gtest/gtest.h>

#include <cmath>

#include "graphics/math/math3d.h"
#include "graphics/paint/paint_parameter.h"
#include "render3d/tests/support/recording_context.h"

namespace ZerovaGL {
namespace {

using testing::RecordingContext;

TEST(ContextProjection, PointsLandAtTheScreenOrAreRefused) {
    RecordingContext context;  // screen {320, 240, 512}, scale 1
    struct Case {
        S3DVector point;
        double limit;
        bool visible;
        double x, y;
    } cases[] = {
        {{0, 0, 512}, 10, true, 320, 240},         // depth D straight ahead: the centre
        {{100, -50, 1024}, 1000, true, 370, 215},  // k = 0.5
        {{0, 0, 0}, 1000, false, 0, 0},            // z <= 0
        {{0, 0, -5}, 1000, false, 0, 0},
        {{600, 0, 512}, 500, false, 0, 0},  // |D x| > z * limit
        {{0, 600, 512}, 500, false, 0, 0},
        {{500, 500, 512}, 500, true, 820, 740},  // equal is inside
    };
    for (const Case& c : cases) {
        double out[2] = {-1, -1};
        EXPECT_EQ(context.ProjectPoint(out, &c.point, c.limit), c.visible) << c.point.x;
        if (c.visible) {
            EXPECT_DOUBLE_EQ(out[0], c.x);
            EXPECT_DOUBLE_EQ(out[1], c.y);
        }
    }
    // The transformation and the camera apply: camera position is
    // subtracted after the rotation, scale multiplies.
    context.translation = {10, 0, 0};
    context.position = {0, 0, -512};
    context.scale = 2;
    double out[2];
    const S3DVector origin = {0, 0, 0};
    ASSERT_TRUE(context.ProjectPoint(out, &origin, 10));
    EXPECT_DOUBLE_EQ(out[0], 320 + 10 * 2);
    EXPECT_DOUBLE_EQ(out[1], 240);
}

TEST(ContextProjection, SpheresBehindTheEye) {
    RecordingContext context;
    struct Case {
        double z, radius;
        bool visible;
    } cases[] = {{-5, 10, true}, {-15, 10, false}, {100, 1, true}, {-0.5, 0.4, false}};
    for (const Case& c : cases) {
        const S3DVector centre = {0, 0, c.z};
        EXPECT_EQ(context.IsSphereVisible(&centre, c.radius), c.visible) << c.z;
    }
    // Far to the side of the view port (x = 640 px is at view x 320 for
    // depth 512): a small sphere well outside is culled, a large one not.
    const S3DVector side = {2000, 0, 512};
    EXPECT_FALSE(context.IsSphereVisible(&side, 100));
    EXPECT_TRUE(context.IsSphereVisible(&side, 2000));
    // A scaled transformation scales the test's distances back.
    context.matrix = {{{0.5, 0, 0}, {0, 0.5, 0}, {0, 0, 0.5}}};
    // view z -7.5 is 15 model units behind the eye
    const S3DVector behind = {0, 0, -15};
    EXPECT_FALSE(context.IsSphereVisible(&behind, 14));
    EXPECT_TRUE(context.IsSphereVisible(&behind, 16));
}

double Dot(const double* row, const S3DVector& v) {
    return row[0] * v.x + row[1] * v.y + row[2] * v.z;
}

TEST(CameraMaths, LookAtPutsTheTargetAheadAndUpOnNegativeY) {
    const S3DVector eye = {10, 20, 30}, target = {-50, 5, 100}, up = {0, 1, 0.2};
    S3DMatrix m;
    S3DVector position;
    EXPECT_EQ(m.LookAt(&position, &target, &eye, &up), &position);
    // view = M w - P: the eye maps to the origin, the target onto +z.
    auto view = [&](const S3DVector& w) {
        const S3DVector r = m * w;
        return S3DVector{r.x - position.x, r.y - position.y, r.z - position.z};
    };
    const S3DVector e = view(eye), t = view(target);
    EXPECT_NEAR(e.x, 0, 1e-9);
    EXPECT_NEAR(e.z, 0, 1e-9);
    EXPECT_NEAR(t.x, 0, 1e-9);
    EXPECT_NEAR(t.y, 0, 1e-9);
    EXPECT_GT(t.z, 0);
    // up has no x component in view space and points down the y axis
    EXPECT_NEAR(Dot(m.m[0], up), 0, 1e-9);
    EXPECT_LT(Dot(m.m[1], up), 0);
    // orthonormal
    const S3DMatrix product = m * m.Inverse();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(product.m[i][j], i == j ? 1 : 0, 1e-12);
        EXPECT_NEAR(m.Inverse().m[i][(i + 1) % 3], m.m[(i + 1) % 3][i], 1e-12);
    }
}

TEST(CameraMaths, InvertShadowAxesRotatesTheInverseColumns) {
    float view[28] = {};
    const float axis[3] = {0, 0, 2}, stepX[3] = {4, 0, 0}, stepY[3] = {1, 5, 0};
    for (int j = 0; j < 3; ++j) {
        view[4 + j] = axis[j];
        view[12 + j] = stepX[j];
        view[16 + j] = stepY[j];
    }
    S3DMatrix out;
    S3DMatrix::InvertShadowAxes(view, &out);
    const S3DMatrix a = {{{0, 0, 2}, {4, 0, 0}, {1, 5, 0}}};
    const S3DMatrix b = a.Inverse();
    const S3DMatrix identity = a * b;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(identity.m[i][j], i == j ? 1 : 0, 1e-12);
            EXPECT_DOUBLE_EQ(out.m[i][j], b.m[j][(i + 1) % 3]);
        }
    }
    // Column 1 of B maps the x step to 1: out row 0 . stepX = 1.
    EXPECT_NEAR(out.m[0][0] * 4, 1, 1e-12);
}

TEST(PaintParameterAffine, PaintPointAddsInFixedPointOrWholePixels) {
    const ZGLAffine scale = {2, 0, 0, 3, 5, 7};
    struct Case {
        u32 flags;
        const ZGLAffine* affine;
        i32 x, y;
        float a11, a13, a23;
    } cases[] = {
        {0x40, nullptr, 0x18000, 0x20000, 1, 1.5f, 2},
        {0, nullptr, 0x18000, 2, 1, 98304.0f, 2},
        {0, &scale, 3, -4, 2, 8, 3},
        {0x40, &scale, -0x8000, 0, 2, 4.5f, 7},
    };
    for (const Case& c : cases) {
        ZGLPaintParameter p;
        p.nFlags = c.flags;
        p.pAffine = c.affine;
        p.ptPaint = {c.x, c.y};
        ZGLAffine out;
        p.GetAffine(&out);
        EXPECT_FLOAT_EQ(out.a11, c.a11);
        EXPECT_FLOAT_EQ(out.a13, c.a13);
        EXPECT_FLOAT_EQ(out.a23, c.a23);
    }
}

}  // namespace
}  // namespace ZerovaGL
