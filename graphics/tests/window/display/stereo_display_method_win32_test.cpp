#include <windows.h>

#include <gtest/gtest.h>

#include "graphics/tests/support/test_window.h"
#include "graphics/window/display/stereo_display_method.h"

namespace {

using namespace ZerovaGL;
using window_testing::TestWindow;
using window_testing::TestWindowLink;

// The x87 unit's precision-control bits (the math library's routines still
// compute through it on x86-64).
unsigned X87Precision() {
    unsigned short word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return (word >> 8) & 3u;
}

TEST(StereoSurfaceMethod, ModeIdsAndParameter) {
    ZGLNvidia3DVisionDisplayMethod method;
    EXPECT_TRUE(method.IsSupported(nullptr, kNVStereoBltId));
    EXPECT_FALSE(method.IsSupported(nullptr, kAnaglyphViewId));
    EXPECT_EQ(method.SetMode(nullptr, kAnaglyphViewId, 2), -1);
    EXPECT_EQ(method.SetMode(nullptr, kNVStereoBltId, 2), 0);
    EXPECT_EQ(method.GetParameter(), 2u);
    EXPECT_TRUE(method.IsStereo());
    // Nothing attached: no device, so presenting reports 1.
    ZGLImage view;
    ASSERT_EQ(view.CreateImage(8, 8, formatARGB, 32, 0, 1, 0), NBX_SUCCESS);
    EXPECT_EQ(method.Present(nullptr, &view, &view), 1);
}

TEST(StereoSurfaceMethod, AttachedPresentsOrReportsOneWithoutSideEffects) {
    TestWindow window(20, 20, 160, 120);
    ASSERT_NE(window.Handle(), nullptr);
    TestWindowLink link;
    RECT before{};
    GetWindowRect(window.Handle(), &before);
    const LONG_PTR styleBefore = GetWindowLongPtrW(window.Handle(), GWL_STYLE);
    const unsigned precisionBefore = X87Precision();
    ZGLImage view;
    ASSERT_EQ(view.CreateImage(160, 120, formatARGB, 32, 0, 1, 0), NBX_SUCCESS);
    {
        ZGLNvidia3DVisionDisplayMethod method;
        method.Resize(window.AsWindow(), 160, 120);
        method.Attach(window.AsWindow());
        const int result = method.Present(window.AsWindow(), &view, &view);
        if (method.HasDevice()) {
            EXPECT_EQ(result, 0);
        } else {
            EXPECT_EQ(result, 1);
            RECT after{};
            GetWindowRect(window.Handle(), &after);
            EXPECT_EQ(after.left, before.left);
            EXPECT_EQ(after.right, before.right);
            EXPECT_EQ(GetWindowLongPtrW(window.Handle(), GWL_STYLE), styleBefore);
        }
        method.Detach(window.AsWindow());
        EXPECT_FALSE(method.HasDevice());
        EXPECT_EQ(method.Present(window.AsWindow(), &view, &view), 1);
    }
    // The screen is as it was, and so is the thread's x87 precision (a
    // device made without preserving it leaves doubles at single precision).
    EXPECT_TRUE(IsWindow(window.Handle()));
    EXPECT_EQ(X87Precision(), precisionBefore);
}

}  // namespace
