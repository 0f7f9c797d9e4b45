/*
 * Checks the view set-up: fitting the target into a logical screen, the projection matrices with
 * their depth conversions, and viewports. Most of it is plain arithmetic and runs without a
 * context, with RecordingProgram standing in for a shader program and small z-buffers built by
 * ZBuffer. The conversions work in place and follow the projection applied last, so each group of
 * checks applies its projection first. The last test needs a real context, since it reads the
 * viewport back from GL and uses the context's scratch memory.
 */
#include "render3d/opengl/gl_view_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render3d/opengl/gl_context.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/tests/support/gl_test_context.h"

namespace ZerovaGL {
namespace {

bool SameRect(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

TEST(GLViewState, FitScreen) {
    // The fitted rectangle is the largest one of the target's shape, centred in the logical
    // screen. For 480 x 800 on 640 x 480 without rotation it is 480 wide and 480 * 480 / 640 = 360
    // high, starting at (800 - 360) / 2 = 220. With rotation the target counts as 480 x 640, which
    // fits at full width and starts at 80. Rotation happens when it is allowed and one side is
    // upright while the other is wide.
    const struct {
        i32 logicalW, logicalH, targetW, targetH;
        bool allowed, rotated;
        Rect fitted;
    } cases[] = {
        {480, 800, 640, 480, true, true, {0, 80, 480, 640}},
        {480, 800, 640, 480, false, false, {0, 220, 480, 360}},
        {800, 480, 640, 480, true, false, {80, 0, 640, 480}},
        {640, 480, 640, 480, true, false, {0, 0, 640, 480}},
        {800, 480, 480, 640, true, true, {80, 0, 640, 480}},
        // An empty target is taken as 1 x 1.
        {800, 480, 0, 0, false, false, {160, 0, 480, 480}},
    };
    for (const auto& c : cases) {
        ZGLOpenGLViewState view;
        view.logicalWidth = c.logicalW;
        view.logicalHeight = c.logicalH;
        view.targetWidth = c.targetW;
        view.targetHeight = c.targetH;
        view.rotationAllowed = c.allowed;
        view.FitScreen();
        SCOPED_TRACE(testing::Message()
                     << c.logicalW << "x" << c.logicalH << " on " << c.targetW << "x" << c.targetH);
        EXPECT_EQ(view.rotated, c.rotated ? 1 : 0);
        EXPECT_TRUE(SameRect(view.fittedViewport, c.fitted))
            << view.fittedViewport.x << "," << view.fittedViewport.y << "," << view.fittedViewport.w
            << "," << view.fittedViewport.h;
        EXPECT_GE(view.targetWidth, 1);
        EXPECT_GE(view.targetHeight, 1);
        // The stored inverse undoes the screen mapping.
        const ZGLPlaneMapping& m = view.screenMapping;
        const ZGLPlaneMapping& inv = view.screenInverse;
        // The coordinates differ, so an inverse that mixes up the axes of a rotated mapping cannot
        // give the right point by chance.
        const float x = 37, y = 11;
        const float mx = m.m[0][0] * x + m.m[0][1] * y + m.t[0];
        const float my = m.m[1][0] * x + m.m[1][1] * y + m.t[1];
        EXPECT_NEAR(inv.m[0][0] * mx + inv.m[0][1] * my + inv.t[0], x, 1e-3);
        EXPECT_NEAR(inv.m[1][0] * mx + inv.m[1][1] * my + inv.t[1], y, 1e-3);
    }
}

// A program that keeps what the view set-up gives it.
class RecordingProgram : public ZGLOpenGLViewProgram {
public:
    void SetProjectionMatrix(const E3DMatrix4& matrix) override { projection = matrix; }
    void SetModelViewMatrix(const E3DMatrix4& matrix, bool transpose) override {
        modelView = matrix;
        transposed = transpose;
    }
    void SetViewParameters(float x, float y, float distance) override {
        parameters = {x, y, distance};
    }
    E3DMatrix4 projection{}, modelView{};
    // Starts as true, so the later check for false also shows that the matrix was really handed
    // over.
    bool transposed = true;
    std::vector<float> parameters;
};

// Makes `image` a view of `bytes`, two floats to a row, so four values give a 2 x 2 image. The
// image does not own the pixels: `bytes` has to stay alive and unresized while it is used. The
// values come back unchanged for comparison after the conversion.
std::vector<float> ZBuffer(ZGLImageBuffer& image, std::vector<u8>& bytes, u32 format,
                           std::vector<float> values) {
    bytes.assign(values.size() * 4, 0);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    image.format = format;
    image.depth = 32;
    image.pitchPixel = 4;
    image.width = 2;
    image.height = static_cast<i32>(values.size() / 2);
    image.pitchLine = 8;
    image.pixels = bytes.data();
    return values;
}

std::vector<float> Values(const std::vector<u8>& bytes) {
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

TEST(GLViewState, ProjectionsKeepTheirDepthCoefficientsAndConvertDepth) {
    ZGLOpenGLViewState view;
    RecordingProgram program;
    view.useClipRange = 1;
    view.nearZ = 1.0f;
    view.farZ = 100.0f;
    view.ApplyOrthoProjection(&program, false);
    EXPECT_EQ(view.linearDepth, 1);
    EXPECT_EQ(view.projectionApplied, 1);
    EXPECT_EQ(std::memcmp(&program.projection, &view.projection, sizeof(E3DMatrix4)), 0);
    // From near 1 and far 100: A = -2 / (100 - 1) and B = -(100 + 1) / (100 - 1).
    EXPECT_FLOAT_EQ(view.depthA, -2.0f / 99);
    EXPECT_FLOAT_EQ(view.depthB, -101.0f / 99);

    // Linear: depth = z A + B; back: z = (B - depth) / A.
    ZGLImageBuffer image;
    std::vector<u8> bytes;
    const std::vector<float> z = ZBuffer(image, bytes, formatZ, {1, 2, 50, 100});
    ASSERT_EQ(view.ConvertZBufferToDepth(&image), 0);
    EXPECT_FLOAT_EQ(Values(bytes)[2], 50 * view.depthA + view.depthB);
    ZBuffer(image, bytes, formatZ, {0.5f, -0.25f, 0, 1});
    ASSERT_EQ(view.ConvertDepthToZBuffer(&image), 0);
    // The depth -0.25 goes back to (-101/99 + 0.25) / (-2/99) = 38.125.
    EXPECT_FLOAT_EQ(Values(bytes)[1], (view.depthB + 0.25f) / view.depthA);

    // Perspective: depth = (z A + B) / z, and back exactly.
    view.ApplyPerspectiveProjection(&program, 500, 320, 240);
    EXPECT_EQ(view.linearDepth, 0);
    // The program gets the centre first and the distance last, unlike the order of the call above.
    EXPECT_EQ(program.parameters, (std::vector<float>{320, 240, 500}));
    ZBuffer(image, bytes, formatZ, z);
    ASSERT_EQ(view.ConvertZBufferToDepth(&image), 0);
    EXPECT_FLOAT_EQ(Values(bytes)[3], (100 * view.depthA + view.depthB) / 100);
    ASSERT_EQ(view.ConvertDepthToZBuffer(&image), 0);
    // The bytes went to depth and back in the same memory. The tolerance grows with z, because
    // this mapping squeezes large z values together and loses more of them to rounding.
    for (size_t i = 0; i < z.size(); ++i)
        EXPECT_NEAR(Values(bytes)[i], z[i], 1e-4 * z[i]);

    // Anything but a 32-bit float z-buffer with pixels is left alone.
    for (const u32 format : {formatDefaultRGBA, formatDepth}) {
        ZBuffer(image, bytes, format, {1, 2, 3, 4});
        EXPECT_EQ(view.ConvertZBufferToDepth(&image), 1);
        EXPECT_EQ(view.ConvertDepthToZBuffer(&image), 1);
        EXPECT_EQ(Values(bytes), (std::vector<float>{1, 2, 3, 4}));
    }
    // The format is right again here, so the missing pixels alone must cause the refusal.
    image.format = formatZ;
    image.pixels = nullptr;
    EXPECT_EQ(view.ConvertZBufferToDepth(&image), 1);

    view.ApplyModelView(&program, true);
    // Passing true turns the y axis over, seen as -1 in the second diagonal element.
    EXPECT_EQ(program.modelView.At(1, 1), -1.0f);
    EXPECT_FALSE(program.transposed);
}

TEST(GLViewState, ViewportsOnAContext) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    ZGLOpenGLViewState view;
    GLint viewport[4] = {};
    // Runs on the context's thread and works on the locals by reference; they are checked after
    // the run.
    auto body = [&] {
        view.FitScreen();
        // The whole target is the same as no rectangle.
        const Rect whole{0, 0, 640, 480};
        view.ApplyViewport(&whole);
        EXPECT_EQ(view.subViewportActive, 0);
        const Rect part{100, 40, 320, 240};
        // Set to a value other than 0 to show that ApplyViewport resets it.
        view.offsetX = 5;
        view.ApplyViewport(&part);
        glGetIntegerv(GL_VIEWPORT, viewport);
        view.ApplyOrthoProjection(nullptr, true);
        EXPECT_TRUE(zglCheckOpenGLError("the fixed-function projection"));
    };
    gl_test::RunOn(context.get(), body);
    EXPECT_EQ((std::vector<GLint>(viewport, viewport + 4)),
              (std::vector<GLint>{100, 40, 320, 240}));
    EXPECT_EQ(view.subViewportActive, 1);
    EXPECT_EQ(view.offsetX, 0.0f);
    EXPECT_EQ(view.windowLeft, 100.0f);
    // The lower edge plus the height, 40 + 240 = 280.
    EXPECT_EQ(view.windowBottom, 280.0f);
    // The part is half as wide as the 640 target, so x is scaled by 2 and its left edge moves by
    // -100 * 2. GL counts y from the bottom; from the top the part starts at 480 - 280 = 200,
    // which gives -200 * 2 = -400.
    EXPECT_FLOAT_EQ(view.subViewportMapping.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(view.subViewportMapping.t[0], -200.0f);
    EXPECT_FLOAT_EQ(view.subViewportMapping.t[1], -200.0f * 2.0f);
    EXPECT_EQ(context->GetViewState(), &view);

    // The scratch block serves read-backs and grows by doubling from 64 KiB.
    ZGLImageBuffer out;
    ASSERT_EQ(context->PrepareScratchImage(out, formatDefaultRGBA, 32, 100, 60), 0);
    EXPECT_EQ(out.pitchLine, 400);
    EXPECT_EQ(out.pitchPixel, 4);
    EXPECT_GE(context->scratch.GetCapacity(), 65536u);
    ASSERT_EQ(context->PrepareScratchImage(out, formatDefaultRGBA, 32, 300, 300), 0);
    // 300 * 300 * 4 = 360000 bytes, so 65536 is doubled three times to 524288.
    EXPECT_EQ(context->scratch.GetCapacity(), 524288u);
    // 70000 * 70000 * 4 is 19.6 billion bytes, more than 32 bits can hold. The request must fail
    // and leave no pixels, not wrap to a small block.
    EXPECT_EQ(context->PrepareScratchImage(out, formatDefaultRGBA, 32, 70000, 70000), 1);
    EXPECT_EQ(out.pixels, nullptr);
}

}  // namespace
}  // namespace ZerovaGL
