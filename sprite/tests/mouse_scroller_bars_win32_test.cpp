// A mouse scroller in a real window sprite, dragged with posted mouse
// messages: the content follows the pointer within its bounds and two real
// scroll bars beside it follow the content, through the drag and the
// throw after the release.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/window/core/window_win32.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/drawer/sprite_drawer.h"
#include "sprite/scroller/mouse_scroller.h"
#include "sprite/widgets/sprite_scroll_bar.h"
#include "sprite/window/window_sprite.h"
#include "testing/eventually.h"
#include "testing/ui_driver.h"

namespace {

using namespace ZerovaGL;

struct Seen {
    double x = 0;
    double y = 0;
    i32 horizontal = -1;
    i32 vertical = -1;
    bool moving = true;  // held or thrown
};

TEST(MouseScrollerBars, ADragMovesTheContentAndBothBarsFollow) {
    ZGLWindowSprite window;
    auto* content = new ZGLSpriteRectangle;
    content->SetRectStyle({400, 600, 0xFF808080});
    window.AddOwnedChild(content);
    auto* horizontal = new ZGLSpriteScrollBar;
    auto* vertical = new ZGLSpriteScrollBar;
    horizontal->SetScrollRange(200, ZGLSpriteMouseScroller::kBarHorizontal);
    vertical->SetScrollRange(400, ZGLSpriteMouseScroller::kBarVertical);
    window.AddOwnedChild(horizontal);
    window.AddOwnedChild(vertical);

    // The content's corner stays within (0, 0) .. (-200, -400); each bar's
    // position is how far the content has moved back.
    ZGLSpriteMouseScroller scroller;
    scroller.SetAxisFlags(ZGLSpriteMouseScroller::axisHorizontal |
                          ZGLSpriteMouseScroller::axisVertical);
    scroller.SetBounds(0, 0, -200, -400);
    scroller.SetScrollBarScales(-1, -1);
    scroller.SetScrollBars(horizontal, vertical);
    scroller.SetScrollTarget(content);
    scroller.SetDecay(0.001);
    content->AttachMouseListener(&scroller);
    content->AddTimer(&scroller);
    ASSERT_EQ(window.CreateDisplay(u"scroll bars", 0, 200, 150, 0, 0), NBX_SUCCESS);
    HWND hwnd = static_cast<HWND>(window.GetWindowHandle());
    ASSERT_NE(nullptr, hwnd);

    auto look = [&] {
        SpriteLock lock;
        Seen s;
        s.x = content->GetParameter().vDst.x;
        s.y = content->GetParameter().vDst.y;
        s.horizontal = horizontal->GetScrollPos(ZGLSpriteMouseScroller::kBarHorizontal);
        s.vertical = vertical->GetScrollPos(ZGLSpriteMouseScroller::kBarVertical);
        s.moving =
            scroller.IsDragging() || scroller.GetVelocityX() != 0 || scroller.GetVelocityY() != 0;
        return s;
    };

    ASSERT_TRUE(nbx_test::PostMouse(hwnd, WM_MOUSEMOVE, 120, 120));
    ASSERT_TRUE(nbx_test::PostMouse(hwnd, WM_LBUTTONDOWN, 120, 120, MK_LBUTTON));
    for (int step = 1; step <= 4; ++step)
        ASSERT_TRUE(
            nbx_test::PostMouse(hwnd, WM_MOUSEMOVE, 120 - 10 * step, 120 - 20 * step, MK_LBUTTON));
    ASSERT_TRUE(nbx_test::PostMouse(hwnd, WM_LBUTTONUP, 80, 40));

    // The drag and its throw end with the content still, up and to the left,
    // inside its bounds, and the bars where the content is.
    ASSERT_TRUE(nbx_test::Eventually([&] {
        const Seen s = look();
        return !s.moving && s.x < 0 && s.y < 0;
    }));
    const Seen s = look();
    EXPECT_GE(s.x, -200.0);
    EXPECT_GE(s.y, -400.0);
    EXPECT_LE(s.y, -80.0) << "at least the drag itself";
    EXPECT_EQ(static_cast<i32>(std::nearbyint(-s.x)), s.horizontal);
    EXPECT_EQ(static_cast<i32>(std::nearbyint(-s.y)), s.vertical);
    content->AttachMouseListener(nullptr);
    content->RemoveTimer(&scroller);
    NBX_IGNORE_STATUS(window.CloseDisplay(), "the destructor closes it otherwise");
}

}  // namespace
