// The mouse scroller over a clock the test moves: a throw's exponential
// decay and its stop, wheel throws, the drag threshold that cancels a
// pre-empted press, bounds in either order, and scroll bars and a chained
// listener that follow the target.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "runtime/time/time_clock.h"
#include "sprite/scroller/mouse_scroller.h"
#include "sprite/widgets/sprite_scroll_bar.h"

namespace mouse_scroller_test {
namespace {

using namespace ZerovaGL;

// The run-time clock, moved by the test.
class FakeClock {
public:
    // The lambda captures nothing and reaches the time through the static member. The timer that
    // was installed before is kept for the destructor to put back.
    FakeClock() {
        previous = SSystem::SetMillisecondTimer([] { return now; });
    }
    ~FakeClock() { SSystem::SetMillisecondTimer(previous); }
    // A copy would restore the previous timer a second time, perhaps while another clock is still
    // in use.
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
    void Advance(u32 ms) { now += ms; }

private:
    // Shared by all instances and not reset between tests, so a test may rely on differences in
    // time but not on starting at 1000.
    static inline u32 now = 1000;
    SSystem::MillisecondTimerFunction previous;
};

// A sprite that records the calls a scroller makes on it.
class RecordingSprite : public ZGLSprite {
public:
    // Coordinates are cut to whole numbers to keep the log text simple. The flags are logged too,
    // because the tests check that a press sent on by the scroller carries kSpriteNoListeners.
    bool OnButtonDown(double x, double y, u64 flags, u64) override {
        log.push_back("down " + std::to_string(static_cast<int>(x)) + "," +
                      std::to_string(static_cast<int>(y)) + " " + std::to_string(flags));
        return true;
    }
    bool OnMouseLeave(u64 flags, u64) override {
        log.push_back("leave " + std::to_string(flags));
        return false;
    }
    int SetMouseCapture() override {
        log.push_back("capture");
        return 0;
    }
    int ReleaseMouseCapture() override {
        log.push_back("release");
        return 0;
    }
    // Everything from x = 90 on counts as the sprite's own scroll control, so a test picks the
    // case by the x of its press.
    bool IsScrollControlAt(double x, double) override { return x >= 90; }
    // Lets the same class stand in for a scroll bar: the log shows the rounded position and the
    // direction the scroller passed.
    void SetScrollPos(i32 position, i32 direction) override {
        log.push_back("bar " + std::to_string(position) + " " + std::to_string(direction));
    }
    std::vector<std::string> log;
};

// Both mouse handlers answer true, while the scroller itself answers false to a move during a
// drag. The returned value therefore shows whether an event went down the chain.
class RecordingListener : public ZGLSpriteMouseScrollerListener {
public:
    void OnScrolled(ZGLSprite* target) override { scrolled.push_back(target); }
    bool OnMouseMove(ZGLSprite*, double, double, u64, u64) override {
        ++moves;
        return true;
    }
    bool OnRButtonDown(ZGLSprite*, double, double, u64, u64) override {
        ++rightDowns;
        return true;
    }
    std::vector<ZGLSprite*> scrolled;
    int moves = 0;
    int rightDowns = 0;
};

// The flags value that makes a press arrive at the chained listener as OnRButtonDown; the left
// button presses in these tests use 0.
constexpr u64 kRight = 0x10000;

struct MouseScrollerTest : ::testing::Test {
    MouseScrollerTest() {
        scroller.SetAxisFlags(ZGLSpriteMouseScroller::axisHorizontal |
                              ZGLSpriteMouseScroller::axisVertical);
        // Wide enough that no drag here is clamped unless a test sets bounds of its own.
        scroller.SetBounds(-10000, -10000, 10000, 10000);
        scroller.SetScrollTarget(&content);
    }
    // A left-button drag on the frame from (0, 0) through the points, each
    // `ms` after the one before; the button stays down.
    void Drag(const std::vector<ZGLSprite::Point>& points, u32 ms) {
        if (scroller.IsPreempt())
            ASSERT_TRUE(scroller.OnButtonDown(&frame, 0, 0, 0, 0));
        else
            ASSERT_TRUE(scroller.AfterButtonDown(&frame, 0, 0, 0, 0));
        for (const ZGLSprite::Point& p : points) {
            // The clock moves before the event because the velocity is the distance over the time
            // since the last one; without it no time would have passed between two points.
            clock.Advance(ms);
            EXPECT_FALSE(scroller.OnMouseMove(&frame, p.x, p.y, 0, 0));
        }
    }
    double X() const { return content.GetParameter().vDst.x; }
    double Y() const { return content.GetParameter().vDst.y; }

    // The clock comes first so that the scroller is created and destroyed under the fake time. The
    // scroller comes last and so goes first, before the sprites it points to.
    FakeClock clock;
    RecordingSprite frame;
    ZGLSprite content;
    ZGLSpriteMouseScroller scroller;
};

TEST_F(MouseScrollerTest, AThrowDecaysByTheFactorPerSecondAndStops) {
    Drag({{100, 0}}, 100);  // 1000 pixels per second
    EXPECT_DOUBLE_EQ(X(), 100);
    EXPECT_DOUBLE_EQ(scroller.GetVelocityX(), 1000);
    EXPECT_FALSE(scroller.OnButtonUp(&frame, 100, 0, 0, 0));
    EXPECT_FALSE(scroller.IsDragging());

    // One second later 100 pixels per second are left, moving it 100 more.
    const double expectedX[] = {200, 210, 211, 211, 211};
    const double expectedV[] = {100, 10, 1, 0, 0};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        clock.Advance(1000);
        EXPECT_FALSE(scroller.OnTimer(&frame, 1000));
        EXPECT_NEAR(scroller.GetVelocityX(), expectedV[i], 1e-9);
        EXPECT_NEAR(X(), expectedX[i], 1e-9);
    }
}

TEST_F(MouseScrollerTest, TheTimerTakesTheShorterOfItsArgumentAndTheClock) {
    Drag({{0, 100}}, 100);
    EXPECT_FALSE(scroller.OnButtonUp(&frame, 0, 100, 0, 0));
    clock.Advance(500);
    // The argument claims 2000 ms but the clock moved 500, and the shorter time counts. The factor
    // is 0.1 to the power 0.5, about 0.316, so the velocity drops to about 316 and Y gains about
    // 158.
    EXPECT_FALSE(scroller.OnTimer(&frame, 2000));  // half a second passed
    EXPECT_NEAR(scroller.GetVelocityY(), 1000 * std::sqrt(0.1), 1e-9);
    EXPECT_NEAR(Y(), 100 + 1000 * std::sqrt(0.1) * 0.5, 1e-9);
    clock.Advance(1000);
    // Now it is the other way round: the clock moved a second, but the argument is 0 and wins as
    // the shorter.
    EXPECT_FALSE(scroller.OnTimer(&frame, 0));  // no time: nothing moves
    EXPECT_NEAR(Y(), 100 + 1000 * std::sqrt(0.1) * 0.5, 1e-9);

    // No decay stops at once; the timer never runs while dragging.
    scroller.SetDecay(0);
    clock.Advance(10);
    EXPECT_FALSE(scroller.OnTimer(&frame, 10));
    EXPECT_EQ(scroller.GetVelocityY(), 0);
}

TEST_F(MouseScrollerTest, WheelReplacesTheVelocity) {
    EXPECT_TRUE(scroller.OnMouseWheel(&frame, -120, 0, 0, 0, 0));
    EXPECT_EQ(scroller.GetVelocityX(), 0);
    EXPECT_EQ(scroller.GetVelocityY(), -120);
    // The result is 256 and not 136, so a new notch does not add to the throw that is still
    // running.
    EXPECT_TRUE(scroller.OnMouseWheel(&frame, 256, 0, 0, 0, 0));
    EXPECT_EQ(scroller.GetVelocityY(), 256);
    // Factors count in 256ths: 64 * 512 / 256 = 128 across. The zero factor also clears the
    // vertical velocity left from the notch before, as both axes are replaced.
    scroller.SetWheelFactors(512, 0);
    EXPECT_TRUE(scroller.OnMouseWheel(&frame, 64, 0, 0, 0, 0));
    EXPECT_EQ(scroller.GetVelocityX(), 128);
    EXPECT_EQ(scroller.GetVelocityY(), 0);
    clock.Advance(1000);
    EXPECT_FALSE(scroller.OnTimer(&frame, 1000));
    // After one second a tenth of 128 is left, and the content moves by that, 12.8.
    EXPECT_NEAR(X(), 12.8, 1e-9);
}

TEST_F(MouseScrollerTest, DragThresholdInPreemptMode) {
    struct Case {
        const char* name;
        bool preempt;
        std::vector<ZGLSprite::Point> points;
        bool leaves;
    };
    // The distance is the straight line from the press to the pointer. The first case ends at (9,
    // 12), which is 15 away although the path was longer; the second travels 36 pixels but ends 12
    // away. The diagonal (12, 12) is about 16.97 and so beyond 16.
    const Case cases[] = {
        {"15 pixels keep the press", true, {{5, 0}, {10, 5}, {9, 12}}, false},
        {"back and forth: the motion is summed with its sign",
         true,
         {{12, 0}, {0, 0}, {12, 0}},
         false},
        {"16 pixels are not beyond the threshold", true, {{16, 0}}, false},
        {"17 pixels cancel it once", true, {{10, 0}, {17, 0}, {40, 0}}, true},
        {"a diagonal beyond 16", true, {{12, 12}}, true},
        {"without pre-empt nothing is cancelled", false, {{100, 0}}, false},
    };
    const std::string noListeners = std::to_string(kSpriteNoListeners);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame is shared by all the cases, so its log has to be emptied or the calls of the
        // case before would be compared again.
        frame.log.clear();
        scroller.SetPreempt(c.preempt);
        Drag(c.points, 10);
        // The click stays pending only until the threshold is passed. The drag goes on either way.
        EXPECT_EQ(scroller.IsClickPending(), c.preempt && !c.leaves);
        EXPECT_TRUE(scroller.IsDragging());
        std::vector<std::string> expected;
        // The order matters: the mouse is captured before the press is handed to the frame.
        // Outside pre-empt mode the scroller sends no press, as AfterButtonDown comes once the
        // sprite has had it.
        if (c.preempt)
            expected = {"capture", "down 0,0 " + noListeners};
        else
            expected = {"capture"};
        // Expected once, although the last two points of that case both lie beyond the threshold.
        if (c.leaves)
            expected.push_back("leave " + noListeners);
        EXPECT_EQ(frame.log, expected);
        EXPECT_FALSE(scroller.OnButtonUp(&frame, 0, 0, 0, 0));
        // Only the last entry is checked: whatever else the button's release causes, the capture
        // has to be given back at the end.
        EXPECT_EQ(frame.log.back(), "release");
        EXPECT_FALSE(scroller.IsDragging());
    }
}

TEST_F(MouseScrollerTest, WhatDoesNotGrabGoesToTheChainedListener) {
    RecordingListener listener;
    scroller.SetChainedListener(&listener);
    scroller.SetPreempt(true);
    // Over the sprite's own scroll control the press is left alone.
    EXPECT_FALSE(scroller.OnButtonDown(&frame, 95, 0, 0, 0));
    EXPECT_FALSE(scroller.IsDragging());
    // The right button, a move while idle.
    EXPECT_TRUE(scroller.OnButtonDown(&frame, 0, 0, kRight, 0));
    EXPECT_TRUE(scroller.OnMouseMove(&frame, 3, 3, 0, 0));
    EXPECT_EQ(listener.rightDowns, 1);
    EXPECT_EQ(listener.moves, 1);
    EXPECT_FALSE(scroller.AfterButtonDown(&frame, 0, 0, 0, 0));  // pre-empt: no late grab
    // None of the events so far may have captured the mouse or sent the frame a press.
    EXPECT_TRUE(frame.log.empty());

    // A drag is not passed on, and every move is reported.
    Drag({{5, 5}, {6, 6}}, 10);
    EXPECT_EQ(listener.moves, 1);
    // One entry for each of the two moves, and the sprite reported is the content that was moved,
    // not the frame that received the mouse events.
    EXPECT_EQ(listener.scrolled, (std::vector<ZGLSprite*>{&content, &content}));
    // Leaving ends a drag just as a button release does, including giving back the capture.
    scroller.OnMouseLeave(&frame, 0, 0);
    EXPECT_FALSE(scroller.IsDragging());
    EXPECT_EQ(frame.log.back(), "release");
}

TEST_F(MouseScrollerTest, BoundsInEitherOrder) {
    struct Case {
        const char* name;
        double x1, y1, x2, y2;
        ZGLSprite::Point drag;
        double x, y;
    };
    // Each drag starts with the content at (0, 0). Equal bounds fix an axis instead of freeing it:
    // in the last case x is not merely kept in place but brought from 0 to 7, while y still
    // follows the pointer.
    const Case cases[] = {
        {"inside", -100, -100, 100, 100, {30, -40}, 30, -40},
        {"clamped", -100, -100, 100, 100, {300, -400}, 100, -100},
        {"bounds reversed", 100, 100, -100, -100, {-300, 400}, -100, 100},
        {"equal bounds pin", 0, 0, 0, 0, {50, 60}, 0, 0},
        {"one axis pinned at 7", 7, -100, 7, 100, {50, 60}, 7, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The content keeps its place between the cases, so it is put back before the next drag.
        // The velocity left by the release does no harm, as no timer runs here.
        content.SetPosition(0, 0);
        scroller.SetBounds(c.x1, c.y1, c.x2, c.y2);
        Drag({c.drag}, 10);
        EXPECT_FALSE(scroller.OnButtonUp(&frame, 0, 0, 0, 0));
        EXPECT_DOUBLE_EQ(X(), c.x);
        EXPECT_DOUBLE_EQ(Y(), c.y);
    }
    // An axis without its flag does not move.
    content.SetPosition(0, 0);
    // The bounds would allow both axes, so only the missing flag can hold X at 0.
    scroller.SetBounds(-100, -100, 100, 100);
    scroller.SetAxisFlags(ZGLSpriteMouseScroller::axisVertical);
    Drag({{30, 40}}, 10);
    EXPECT_DOUBLE_EQ(X(), 0);
    EXPECT_DOUBLE_EQ(Y(), 40);
}

TEST_F(MouseScrollerTest, ScrollBarsFollowTheTarget) {
    RecordingSprite horizontal;
    RecordingSprite vertical;
    scroller.SetScrollBars(&horizontal, &vertical);
    scroller.SetBounds(-200, 0, 0, 400);
    scroller.SetScrollBarScales(0.5, 0.25);
    content.SetPosition(-100, 0);
    Drag({{-21, 10}}, 10);                                            // to (-121, 10)
    // The position is the distance from the first bound times the scale: (-121 + 200) * 0.5 = 39.5
    // here, and 10 * 0.25 = 2.5 for the vertical bar. Direction 1 is the horizontal bar and 2 the
    // vertical one.
    EXPECT_EQ(horizontal.log, std::vector<std::string>{"bar 40 1"});  // 39.5 rounds to even
    EXPECT_EQ(vertical.log, std::vector<std::string>{"bar 2 2"});     // 2.5 rounds to even
    // A null bar is skipped: the horizontal log does not grow in the move below, while the
    // vertical bar still follows.
    scroller.SetScrollBars(nullptr, &vertical);
    scroller.MoveScrollTarget(-50, 399, &content);
    EXPECT_EQ(horizontal.log.size(), 1u);
    EXPECT_EQ(vertical.log.back(), "bar 100 2");  // 99.75
}

TEST_F(MouseScrollerTest, DrivesTwoRealScrollBars) {
    ZerovaGL::ZGLSpriteScrollBar horizontal;
    ZerovaGL::ZGLSpriteScrollBar vertical;
    // The ranges are set and read with direction 0 although the scroller passes 1 and 2, so each
    // bar takes its position whichever of these it is given.
    horizontal.SetScrollRange(100, 0);
    vertical.SetScrollRange(50, 0);
    scroller.SetScrollBars(&horizontal, &vertical);
    scroller.SetBounds(-200, -400, 0, 0);
    scroller.SetScrollBarScales(0.5, 0.25);
    // The coordinates are a place, not a step. From the first bounds -200 and -400 the content is
    // 100 along on each axis, which the scales turn into 50 and 25.
    scroller.MoveScrollTarget(-100, -300, &content);
    EXPECT_EQ(50, horizontal.GetScrollPos(0));
    EXPECT_EQ(25, vertical.GetScrollPos(0));
    // Past a bar's range the bar holds at its end.
    scroller.MoveScrollTarget(0, 0, &content);
    EXPECT_EQ(100, horizontal.GetScrollPos(0));
    // 400 * 0.25 would be 100, but this bar ends at 50. It still does after the drag, where 360 *
    // 0.25 = 90.
    EXPECT_EQ(50, vertical.GetScrollPos(0));
    Drag({{-30, -40}}, 10);  // from (0, 0) to (-30, -40)
    EXPECT_EQ(85, horizontal.GetScrollPos(0));
    EXPECT_EQ(50, vertical.GetScrollPos(0));
}

TEST_F(MouseScrollerTest, RealScrollBarsTakeThePositions) {
    ZGLSpriteScrollBar horizontal;
    ZGLSpriteScrollBar vertical;
    horizontal.SetScrollRange(100, ZGLSpriteMouseScroller::kBarHorizontal);
    vertical.SetScrollRange(100, ZGLSpriteMouseScroller::kBarVertical);
    scroller.SetScrollBars(&horizontal, &vertical);
    // The first corner given is the origin, not the smaller one. Measured from 0, a content at -40
    // gives -40 * -0.25 = 10; the negative scales turn a move up or left into a growing position.
    scroller.SetBounds(0, 0, -400, -400);
    scroller.SetScrollBarScales(-0.25, -0.5);
    Drag({{-40, -300}}, 10);
    EXPECT_EQ(10, horizontal.GetScrollPos(ZGLSpriteMouseScroller::kBarHorizontal));
    // 150 is held at the bar's range.
    EXPECT_EQ(100, vertical.GetScrollPos(ZGLSpriteMouseScroller::kBarVertical));
}

TEST_F(MouseScrollerTest, ADeliveringSpriteIsTheTargetWhenNoneIsSet) {
    ZGLSprite parent;
    // The parent takes ownership of the child, so the test does not delete it.
    auto* child = new ZGLSprite;
    parent.AddOwnedChild(child);
    scroller.SetScrollTarget(nullptr);
    // Events arrive in the moving sprite's own coordinates: the pointer's
    // motion is measured in the parent's.
    ASSERT_TRUE(scroller.AfterButtonDown(child, 10, 10, 0, 0));
    clock.Advance(10);
    EXPECT_FALSE(scroller.OnMouseMove(child, 15, 10, 0, 0));  // the pointer at 15
    EXPECT_DOUBLE_EQ(child->GetParameter().vDst.x, 5);
    clock.Advance(10);
    // The child now sits at 5, so its own 10 is the parent's 15 and the pointer has not moved.
    // Measured in the child's coordinates this would look like a step of -5 and pull the child
    // back, making it jitter.
    EXPECT_FALSE(scroller.OnMouseMove(child, 10, 10, 0, 0));  // the pointer at 15 still
    EXPECT_DOUBLE_EQ(child->GetParameter().vDst.x, 5);
    EXPECT_EQ(scroller.GetVelocityX(), 0);
}

TEST(MouseScroller, AnswersAsListenerAndTimer) {
    FakeClock clock;
    ZGLSpriteMouseScroller scroller;
    auto* listener = static_cast<ZGLSpriteMouseListener*>(&scroller);
    auto* timer = static_cast<ZGLSpriteTimer*>(&scroller);
    EXPECT_STREQ(listener->GetClassName(), "ZerovaGL::ZGLSpriteMouseScroller");
    // The casts cross from one base of the scroller to the other, so both the interface and the
    // adjusted pointer have to be right. The scroller is not itself a scroller listener, and that
    // cast has to give null.
    EXPECT_EQ(SSystem::DynamicCast<ZGLSpriteTimer>(listener), timer);
    EXPECT_EQ(SSystem::DynamicCast<ZGLSpriteMouseListener>(timer), listener);
    EXPECT_EQ(SSystem::DynamicCast<ZGLSpriteMouseScroller>(timer), &scroller);
    EXPECT_EQ(SSystem::DynamicCast<ZGLSpriteMouseScrollerListener>(timer), nullptr);
    EXPECT_EQ(scroller.GetDecay(), 0.1);
    EXPECT_EQ(scroller.GetDragThreshold(), 16.0);
    EXPECT_FALSE(scroller.IsPreempt());

    // Attached as a timer, it runs with the sprite's ticks and stays.
    ZGLSprite sprite;
    sprite.AddTimer(timer);
    // No target is set, so the sprite passed in with the event is the one to be moved.
    EXPECT_TRUE(scroller.OnMouseWheel(&sprite, 256, 0, 0, 0, 0));
    scroller.SetAxisFlags(ZGLSpriteMouseScroller::axisVertical);
    scroller.SetBounds(0, 0, 0, 1000);
    // Clock and tick both say 50 ms, as the shorter of the two counts. About 228 of the 256 is
    // left after that time, which moves the sprite by about 11 pixels.
    clock.Advance(50);
    sprite.OnTimer(50);
    EXPECT_EQ(sprite.GetTimerCount(), 1u);
    EXPECT_GT(sprite.GetParameter().vDst.y, 0);
}

}  // namespace
}  // namespace mouse_scroller_test
