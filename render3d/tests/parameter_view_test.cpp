/*
 * Checks the matrices that a parameter context derives from its camera, projection screen, view
 * port, parallax and paint affine. Some tests read the result back from the TestParameterContext
 * itself; others let it push camera, screen or transformation to a RecordingContext and look at
 * what arrived there. Expected values come from the formulas written out beside them or from
 * sending a point through the transformation. The parallax tests share one convention: view 0 is
 * one eye, a positive view the other, and a negative view the undivided middle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "graphics/object/smart_image.h"
#include "pixel/image_buffer.h"
#include "render3d/tests/support/recording_context.h"
#include "render3d/tests/support/test_parameter_context.h"

namespace ZerovaGL {
namespace {

using testing::RecordingContext;
using testing::TestParameterContext;

// The matrix is stored by rows, and its last row copies z into w. For the 640 x 480 image at
// distance 512 the scales are 2 * 512 / 640 = 1.6 and -2 * 512 / 480, the minus turning y over.
// Depth 10 comes out as -1 and depth 200000 as 1 after the division by w.
TEST(PerspectiveMatrix, ViewPortScreenAndDoubledFar) {
    TestParameterContext context;
    ZGLSmartImage image;
    ASSERT_EQ(image.CreateImage(640, 480, formatARGB, 32, 0, 1, 0), 0);
    ASSERT_EQ(context.AttachTargetImage(&image, nullptr, nullptr), 0);
    float out[16];
    ASSERT_TRUE(context.GetPerspectiveMatrix(out));
    const float far2 = 200000.0f, nearZ = 10.0f;
    const float expected[16] = {1.6f,
                                0,
                                0,
                                0,
                                0,
                                -2.1333333f,
                                0,
                                0,
                                0,
                                0,
                                (far2 + nearZ) / (far2 - nearZ),
                                -2.0f * far2 * nearZ / (far2 - nearZ),
                                0,
                                0,
                                1,
                                0};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
    // EXPECT_FLOAT_EQ in the loop allows a few units in the last place. This exact comparison asks
    // for the quotient formed in double and rounded once.
    EXPECT_EQ(out[10], static_cast<float>(200010.0 / 199990.0));
    // An off-centre screen and view port move the centre terms.
    const Rect view = {100, 50, 200, 100};
    // The view port replaces the image size in the scale: 2 * 100 / 200 = 1. The centre terms are
    // measured in half view port sizes and come to 1.5 in x and -0.5 in y, with y turned over as
    // before.
    ASSERT_EQ(context.AttachTargetImage(&image, nullptr, &view), 0);
    const S3DProjectionScreen screen = {150, 25, 100};
    ASSERT_EQ(context.SetProjectionScreen(&screen, 1), 0);
    ASSERT_TRUE(context.GetPerspectiveMatrix(out));
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[2], (100 + 150 - 100) / 100.0f);
    EXPECT_FLOAT_EQ(out[6], -(50 + 25 - 50) / 50.0f);
}

// The matrix is applied first and the translation added afterwards, which is the order the
// expected values below rely on.
S3DVector Apply(const S3DMatrix& r, const S3DVector& t, const S3DVector& x) {
    const S3DVector v = r * x;
    return {v.x + t.x, v.y + t.y, v.z + t.z};
}

TEST(ViewTransformation, ParallaxEyeOffsetAndConvergence) {
    TestParameterContext context;
    S3DMatrix camera;
    S3DVector position;
    const S3DVector eye = {5, -3, -100}, at = {0, 0, 0}, up = {0, -1, 0};
    camera.LookAt(&position, &at, &eye, &up);
    context.SetCamera(&camera, &position);
    // A scale and a translation that differ from identity make the test fail if the object
    // transformation is left out or applied after the camera.
    const S3DMatrix m = {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}};
    const S3DVector t = {1, 2, 3};
    ASSERT_EQ(context.SetMatrixTransformation(&m, &t, nullptr, 0), 0);
    const S3DVector x = {7, 8, 9};
    const S3DVector world = Apply(m, t, x);
    // The camera position is subtracted after the rotation, so it is a length along the camera's
    // axes and not a place in the world.
    const S3DVector plainView = {(camera * world).x - position.x, (camera * world).y - position.y,
                                 (camera * world).z - position.z};

    struct Case {
        double px, py;
        i32 view;
        double shift;  // view x offset against the plain view, with py 0
    } cases[] = {{0, 0, 0, 0},  {0, 1, 1, 0}, {4, 0, -1, 0},
                 {4, 0, 0, -4}, {4, 0, 1, 4}, {4, 0, 7, 4}};
    // With py at 0 the eyes only move sideways: px 4 shifts x by -4 for view 0 and by 4 for views
    // 1 and 7, while view -1 stays put. A py without any px changes nothing either.
    for (const Case& c : cases) {
        context.SetParallax(c.px, c.py, 0);
        ASSERT_EQ(context.SelectParallaxView(c.view), 0);
        S3DMatrix r;
        S3DVector v;
        context.GetViewTransformation(&r, &v);
        const S3DVector got = Apply(r, v, x);
        EXPECT_NEAR(got.x, plainView.x + c.shift, 1e-9) << c.px << " " << c.view;
        EXPECT_NEAR(got.y, plainView.y, 1e-9);
        EXPECT_NEAR(got.z, plainView.z, 1e-9);
    }
    // With convergence the eye turns so that the direction (-e, 0, D py)
    // becomes straight ahead.
    const S3DMatrix identity = S3DMatrix::Identity();
    const S3DVector origin = {0, 0, 0};
    context.SetCamera(&identity, &origin);
    // The scaling and translation set earlier would otherwise remain in the result and spoil the
    // check of the bare eye offset.
    ASSERT_EQ(context.ResetTransformation(), 0);
    context.SetParallax(6, 0.5, 0);
    for (const i32 view : {0, 1}) {
        ASSERT_EQ(context.SelectParallaxView(view), 0);
        S3DMatrix r;
        S3DVector v;
        context.GetViewTransformation(&r, &v);
        const double e = view == 0 ? 6 : -6;
        // For view 0 this direction is (-6, 0, 256). It must end on the positive z axis; the sign
        // check rules out an eye turned to look backwards.
        const S3DVector ahead = r * S3DVector{-e, 0, 512 * 0.5};
        EXPECT_NEAR(ahead.x, 0, 1e-9);
        EXPECT_NEAR(ahead.y, 0, 1e-9);
        EXPECT_GT(ahead.z, 0);
        // With the camera at the origin only the eye offset is left in the translation. It has its
        // full length here, so it is added after the turn; turned along with the view it would be
        // slightly shorter than 6.
        EXPECT_NEAR(v.x, -e, 1e-12);
    }
}

// View 0 adds px to the camera's x and view 1 subtracts it: 1 + 5 = 6 and 1 - 5 = -4. In the same
// way pz moves the screen centre, 300 + 3 or 300 - 3, but a pz as small as 0.00001 counts as zero
// and sends no screen.
TEST(ParallaxViews, CameraAndScreenOfEachEyeGoToTheTarget) {
    TestParameterContext context;
    const S3DMatrix identity = S3DMatrix::Identity();
    const S3DVector position = {1, 2, 3};
    context.SetCamera(&identity, &position);
    const S3DProjectionScreen screen = {300, 200, 400};
    ASSERT_EQ(context.SetProjectionScreen(&screen, 2), 0);
    struct Case {
        double px, py, pz;
        i32 view;
        double positionX;
        bool screenSet;
        float centerX;
    } cases[] = {
        {5, 0, 0, 0, 6, false, 0},  {5, 0, 0, 1, -4, false, 0},  {5, 0, 0.00001, 0, 6, false, 0},
        {5, 0, 3, 0, 6, true, 303}, {5, 0, 3, 1, -4, true, 297},
    };
    for (const Case& c : cases) {
        // A new target for each case keeps a screen set by an earlier case from being taken for
        // this one's.
        RecordingContext target;
        context.SetParallax(c.px, c.py, c.pz);
        context.ApplyParallaxView(&target, c.view);
        EXPECT_DOUBLE_EQ(target.position.x, c.positionX);
        EXPECT_DOUBLE_EQ(target.position.z, 3);
        EXPECT_DOUBLE_EQ(target.camera.m[0][0], 1);
        // The screen is sent after the camera, so looking at the last call is enough to tell
        // whether it was sent.
        const bool screenSet = target.calls.back() == "SetProjectionScreen";
        EXPECT_EQ(screenSet, c.screenSet);
        if (c.screenSet) {
            EXPECT_EQ(target.screen.centerX, c.centerX);
            EXPECT_EQ(target.screen.distance, 400);
            EXPECT_EQ(target.scale, 2);
        }
    }
    // With convergence: c = D py = 400, sx = -px for view 0.
    RecordingContext target;
    // The pair (-300, 400) has length 500, which gives a cosine of 0.8 and a sine of 0.6. The
    // distance enters as 400, without the screen scale of 2.
    context.SetParallax(300, 1, 0);
    context.ApplyParallaxView(&target, 0);
    EXPECT_DOUBLE_EQ(target.camera.m[0][0], 0.8);
    EXPECT_DOUBLE_EQ(target.camera.m[0][2], -0.6);
    EXPECT_DOUBLE_EQ(target.camera.m[2][0], 0.6);
    // The position is turned together with the camera and the eye offset is added after that: 0.8
    // - 1.8 + 300 = 299.
    EXPECT_DOUBLE_EQ(target.position.x, 0.8 * 1 - 0.6 * 3 + 300);
}

// A paint point drawn through the screen transformation projects back to
// the pixel the paint affine gives it (at the screen plane; at another
// depth the affine's translation is scaled by the depth).
TEST(ScreenTransformation, PaintCoordinatesLandOnTheirPixels) {
    for (const u32 flags : {0u, 2u}) {
        for (const bool withEntry : {false, true}) {
            SCOPED_TRACE(flags);
            SCOPED_TRACE(withEntry);
            TestParameterContext context;
            RecordingContext target;
            S3DMatrix camera;
            S3DVector position;
            const S3DVector eye = {30, -20, -700}, at = {10, 5, 0}, up = {0.1, -1, 0};
            camera.LookAt(&position, &at, &eye, &up);
            context.SetCamera(&camera, &position);
            // The target projects with its own camera and screen, so both must equal the
            // context's; otherwise the points would miss their pixels even with a correct
            // transformation.
            target.camera = camera;
            target.position = position;
            const S3DProjectionScreen screen = {330, 250, 480};
            ASSERT_EQ(context.SetProjectionScreen(&screen, 1.25), 0);
            ASSERT_EQ(target.SetProjectionScreen(&screen, 1.25), 0);
            const ZGLAffine affine = {1.5f, 0.25f, -0.5f, 2, 40, -30};
            if (withEntry) {
                ASSERT_EQ(context.SetTransformation(&affine, 0), 0);
            }
            const double z = 900;
            context.SetScreenTransformationOn(&target, z, flags);
            // The origin shows the translation alone, and the second point brings in the linear
            // part.
            for (const auto& point : {std::pair{0.0, 0.0}, std::pair{100.0, -40.0}}) {
                double out[2];
                const S3DVector p = {point.first, point.second, 0};
                ASSERT_TRUE(target.ProjectPoint(out, &p, 1e9));
                double x = point.first, y = point.second;
                if (withEntry) {
                    // At depth z the affine's translation is a length at that
                    // depth: it moves by D s / z pixels per unit.
                    const double shift = flags ? 480 * 1.25 / z : 1.0;
                    x = affine.a11 * point.first + affine.a12 * point.second + affine.a13 * shift;
                    y = affine.a21 * point.first + affine.a22 * point.second + affine.a23 * shift;
                }
                EXPECT_NEAR(out[0], x, 1e-6);
                EXPECT_NEAR(out[1], y, 1e-6);
            }
        }
    }
}

TEST(EnvironmentMatrix, StoresTheInverseAndKeepsTheLastColumn) {
    TestParameterContext context;
    // A marker in the last column, which the call has to leave as it is.
    context.environmentMatrix[1][3] = 42;
    // The 7s stand in the input's last column and must not reach the result. The 3 x 3 part holds
    // 2 and -4 off the diagonal, so its inverse has -0.25 and 0.5 there, which a transpose or a
    // division entry by entry would not produce.
    const float m[12] = {0, 2, 0, 7, -4, 0, 0, 7, 0, 0, 0.5f, 7};
    context.SetEnvironmentMappingMatrix(m);
    const float expected[3][4] = {{0, -0.25f, 0, 0}, {0.5f, 0, 0, 42}, {0, 0, 2, 0}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(context.environmentMatrix[i][j], expected[i][j]) << i << j;
    }
}

// The answer depends on the linear part only, with a small tolerance: 1.00002 counts as a
// transformation and 1.000001 does not. The affine is written out in both cases, so a caller can
// still read the translation when the answer is false.
TEST(PaintAffineReader, TranslationAloneIsNoTransformation) {
    struct Case {
        ZGLAffine affine;
        bool transforms;
    } cases[] = {{{1, 0, 0, 1, 50, 60}, false},
                 {{1.00002f, 0, 0, 1, 0, 0}, true},
                 {{1, 0, 0, 1.000001f, 0, 0}, false},
                 {{1, 0.001f, 0, 1, 0, 0}, true},
                 {{1, 0, -0.001f, 1, 0, 0}, true}};
    TestParameterContext context;
    ZGLAffine out;
    EXPECT_FALSE(context.GetPaintAffine(&out));
    EXPECT_EQ(out.a11, 1);
    for (const Case& c : cases) {
        // Each call replaces the affine set before. If they were combined, the first case's
        // translation would turn up in the later ones.
        ASSERT_EQ(context.SetTransformation(&c.affine, 0), 0);
        EXPECT_EQ(context.GetPaintAffine(&out), c.transforms) << c.affine.a11;
        EXPECT_EQ(out.a13, c.affine.a13);
    }
}

}  // namespace
}  // namespace ZerovaGL
