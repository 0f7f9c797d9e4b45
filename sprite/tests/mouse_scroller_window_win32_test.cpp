// The scroller under a real window sprite: after an inertia step the
// sprite under the still pointer hears a move at the pointer's place in
// the moved content, so hover states follow the content.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/window/core/window_win32.h"
#include "sprite/drawer/sprite_drawer.h"
#include "sprite/scroller/mouse_scroller.h"
#include "sprite/window/window_sprite.h"

namespace {

using namespace ZerovaGL;

// Content that records the pointer moves it hears (on the UI thread).
class HoverContent : public ZGLSpriteRectangle {
public:
    bool OnMouseMove(double x, double y, u64, u64) override {
        moves.push_back({x, y});
        return true;
    }
    std::vector<ZGLSprite::Point> moves;
};

struct Step {
    ZGLSpriteMouseScroller* scroller;
    ZGLWindowSprite* window;
    HoverContent* content;
    std::vector<ZGLSprite::Point> heard;
    double contentY = 0;
};

TEST(MouseScrollerWindow, AnInertiaStepMovesThePointerOverTheContent) {
    ZGLWindowSprite window;
    auto* content = new HoverContent;
    content->SetRectStyle({320, 400, 0xFF808080});
    window.AddOwnedChild(content);
    ZGLSpriteMouseScroller scroller;
    scroller.SetAxisFlags(ZGLSpriteMouseScroller::axisVertical);
    scroller.SetBounds(0, -200, 0, 0);
    scroller.SetScrollTarget(content);
    ASSERT_EQ(window.CreateDisplay(u"scroller", 0, 200, 150, 0, 0), NBX_SUCCESS);
    // Moved on the window's thread, which reads it back below: under wine
    // each thread has its own connection to the X server, and a thread may
    // read the pointer before the server has carried out another thread's
    // move.
    ASSERT_EQ(0, window.CallMethodOnUIThread(
                     [](ZGLGenericWindow* w, void*) -> i32 {
                         return static_cast<i32>(w->MoveCursorPosition(60, 70, 0));
                     },
                     nullptr));

    Step step{&scroller, &window, content, {}, 0};
    // On the window's thread, as its timer runs: nothing else is delivered
    // in between, so a move heard here comes from the step.
    ASSERT_EQ(0, window.CallMethodOnUIThread(
                     [](ZGLGenericWindow*, void* data) -> i32 {
                         auto* s = static_cast<Step*>(data);
                         s->content->moves.clear();
                         // A wheel throw upwards, then a step a while later.
                         static_cast<void>(s->scroller->OnMouseWheel(s->window, -2560, 0, 0, 0, 0));
                         Sleep(50);
                         static_cast<void>(s->scroller->OnTimer(s->window, 50));
                         s->heard = s->content->moves;
                         s->contentY = s->content->GetParameter().vDst.y;
                         return 0;
                     },
                     &step));
    EXPECT_LT(step.contentY, -1.0);  // it moved
    ASSERT_EQ(1u, step.heard.size());
    EXPECT_NEAR(60.0, step.heard[0].x, 1.0);
    EXPECT_NEAR(70.0 - step.contentY, step.heard[0].y, 1.0);
    NBX_IGNORE_STATUS(window.CloseDisplay(), "the destructor closes it otherwise");
}

}  // namespace
