// Time: the action's time line in its three modes and with delays, the
// curve channels and their rounding, Bezier segments, the sprite's tick
// order, timers, flushing and linear actions, and the animator's frames and
// loops.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/math/bezier.h"
#include "sprite/action/sprite_action.h"
#include "sprite/filter/sprite_filter.h"
#include "sprite/imager/sprite_imager.h"
#include "sprite/sprite_registration.h"
#include "sprite/tests/support/sprite_fixtures.h"

namespace sprite_action_test {
namespace {

using namespace ZerovaGL;
using Parameter = ZGLSprite::Parameter;

// An action that records the t of each application.
class RecordingAction : public ZGLSprite::Action {
public:
    // Leaves the block alone. The size of the vector tells how often the action was applied, which
    // matters for a tick spent wholly in the delay.
    void Apply(Parameter*, double t) override { applied.push_back(t); }
    std::vector<double> applied;
};

TEST(SpriteAction, ProgressTable) {
    // The field applied lists the t of every tick together, while finished and elapsedAfter
    // describe the state after the last tick.
    struct Case {
        const char* name;
        u32 mode;
        u32 duration;
        bool useDelay;
        u32 delay;
        std::vector<u32> ticks;
        std::vector<double> applied;
        bool finished;
        u32 elapsedAfter;
    };
    // Mode 0 stops at the end: 60 + 60 ms is cut to 100. Mode 1 wraps, so 250 ms leaves 50. Mode 2
    // runs over 200 ms, so 150 ms is halfway back and t is 0.5 again. With a delay of 30, a tick
    // of 20 leaves 10, and the next tick of 50 has 40 ms for the action. A duration of 0 goes
    // straight to t = 1 and finishes in every mode, so nothing is divided by it.
    const Case cases[] = {
        {"once in 60 ms ticks", 0, 100, false, 0, {60, 60}, {0.6, 1.0}, true, 100},
        {"repeat past two passes", 1, 100, false, 0, {250}, {0.5}, false, 50},
        {"back and forth, on the way back", 2, 100, false, 0, {150}, {0.5}, false, 150},
        {"back and forth at the turn", 2, 100, false, 0, {100}, {1.0}, false, 100},
        {"unknown mode runs once", 7, 100, false, 0, {100}, {1.0}, true, 100},
        {"delay not yet over", 0, 100, true, 30, {20}, {}, false, 0},
        {"delay then 40 ms", 0, 100, true, 30, {20, 50}, {0.4}, false, 40},
        {"delay ignored without the flag", 0, 100, false, 30, {20}, {0.2}, false, 20},
        {"zero duration once", 0, 0, false, 0, {5}, {1.0}, true, 5},
        {"zero duration repeat", 1, 0, false, 0, {5}, {1.0}, true, 5},
        {"zero duration with delay flag", 2, 0, true, 0, {5}, {1.0}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAction action;
        action.mode = c.mode;
        action.msecDuration = c.duration;
        action.useDelay = c.useDelay;
        action.msecDelay = c.delay;
        Parameter block;
        bool finished = false;
        for (u32 tick : c.ticks)
            finished = action.Progress(&block, tick);
        // The doubles are compared exactly, so t has to come from a single division of the elapsed
        // time and not from a running sum.
        EXPECT_EQ(c.applied, action.applied);
        EXPECT_EQ(c.finished, finished);
        EXPECT_EQ(c.elapsedAfter, action.msecElapsed);
    }
}

TEST(SpriteAction, CurvesStoreAddAndRound) {
    ZGLSpriteAction action;
    action.transparencyCurve = {{127.5}};  // fewer than 4 points: t itself
    action.absoluteFlags = ZGLSpriteAction::channelTransparency;
    Parameter block;
    // A t outside 0 to 1 is passed on purpose, since a short curve hands it through. Ties round to
    // the even number: 127.5 gives 128 and 126.5 gives 126.
    action.Apply(&block, 127.5);
    EXPECT_EQ(128, block.nTransparency);
    action.Apply(&block, 126.5);
    EXPECT_EQ(126, block.nTransparency);

    // Offset wins over absolute in a group; other groups keep their mode.
    ZGLSpriteAction move;
    move.bezierCurve = {{0, 0, 0}, {1, 10, 0}, {2, 20, 0}, {3, 30, 0}};
    // X and Y belong to one group, and Y has its offset flag set. The absolute flag of X is
    // therefore ignored and x stays 100, while y becomes 100 + 30. The angle is another group and
    // is stored as 90.
    move.absoluteFlags = ZGLSpriteAction::channelX | ZGLSpriteAction::channelAngle;
    move.offsetFlags = ZGLSpriteAction::channelY;
    move.angleCurve = {{0}, {30}, {60}, {90}};
    Parameter moved;
    moved.vDst = {100, 100, 100};
    move.Apply(&moved, 1.0);
    EXPECT_EQ(100, moved.vDst.x);
    EXPECT_EQ(130, moved.vDst.y);
    EXPECT_EQ(100, moved.vDst.z);
    EXPECT_EQ(90, moved.zAngle);

    // Position values pass through 32-bit floats; the angle does not.
    ZGLSpriteAction fine;
    // Four equal points make a flat curve, so the value is 0.1 at every t and only the number type
    // can change it.
    fine.bezierCurve = {{0.1, 0, 0}, {0.1, 0, 0}, {0.1, 0, 0}, {0.1, 0, 0}};
    fine.angleCurve = {{0.1}, {0.1}, {0.1}, {0.1}};
    fine.absoluteFlags = ZGLSpriteAction::channelX | ZGLSpriteAction::channelAngle;
    Parameter exact;
    fine.Apply(&exact, 0.5);
    EXPECT_EQ(static_cast<double>(0.1f), exact.vDst.x);
    EXPECT_DOUBLE_EQ(0.1, exact.zAngle);
}

TEST(SpriteAction, FilterTwoCurveIsNotStored) {
    // Needed before loading, since the record's object is created from its registered class.
    ASSERT_EQ(0, zglRegisterSpriteClasses());
    ZGLSpriteAction action;
    action.filter2ParamCurve = {{0}, {100}, {200}, {300}};
    action.absoluteFlags = ZGLSpriteAction::channelFilter2;
    Parameter before;
    action.Apply(&before, 0.5);
    // Halfway along evenly spaced points from 0 to 300.
    EXPECT_EQ(150, before.paramFilter2);
    const std::unique_ptr<ZGLObject> object =
        sprite_test::LoadRecord(sprite_test::SaveRecord(&action));
    auto* read = SSystem::DynamicCast<ZGLSpriteAction>(object.get());
    ASSERT_NE(nullptr, read);
    // The record leaves this curve out, so an action that uses it loses that channel when it is
    // saved and loaded.
    EXPECT_TRUE(read->filter2ParamCurve.empty());
    Parameter after;
    read->Apply(&after, 0.5);  // an empty curve gives t itself
    // The 0.5 handed through rounds to the even integer, which is 0.
    EXPECT_EQ(0, after.paramFilter2);
}

TEST(SpriteAction, BezierSegments) {
    // The field local is the expected t within the segment after the call.
    struct Case {
        u64 points;
        double t;
        int segment;
        // Neighbouring segments share an end point, so n points make (n - 1) / 3 segments: 7 give
        // 2 and 16 give 5. For 16 points and t = 0.9, 0.9 * 5 = 4.5 means segment 4 at 0.5. A t
        // exactly on a joint belongs to the earlier segment with local 1, as 0.5 with 7 points
        // shows.
        double local;
    } const cases[] = {
        {7, 0.75, 1, 0.5},
        {7, 0.5, 0, 1.0},
        {7, 1.0, 1, 1.0},
        {4, 0.3, 0, 0.3},
        {16, 0.0, 0, 0.0},
        {16, 0.9, 4, 0.5},
        {16, 0.61, 3, 0.05},
        // Fewer than 4 points: no segment, t unchanged (no division by 0).
        {3, 0.3, 0, 0.3},
        {1, 0.7, 0, 0.7},
        {0, 0.2, 0, 0.2},
    };
    for (const Case& c : cases) {
        // The function rewrites t in place, so it works on a copy of the constant case.
        double t = c.t;
        EXPECT_EQ(c.segment, zglBezierFindSegment(c.points, t)) << c.points << " " << c.t;
        EXPECT_NEAR(c.local, t, 1e-12) << c.points << " " << c.t;
    }
    const std::vector<std::array<double, 1>> three = {{1}, {2}, {3}};
    EXPECT_EQ(0.3, zglBezierEvaluate(three, 0.3)[0]);
    // A curve too short to evaluate puts t in the first component only; the second is 0.
    const std::vector<std::array<double, 2>> two = {{1, 2}};
    EXPECT_EQ(0.0, zglBezierEvaluate(two, 0.3)[1]);
    // Evenly spaced control points make the cubic a straight line, so the middle is exactly 1.5.
    const std::vector<std::array<double, 1>> line = {{0}, {1}, {2}, {3}};
    EXPECT_DOUBLE_EQ(1.5, zglBezierEvaluate(line, 0.5)[0]);
}

// Records the order in which a sprite's tick reaches its parts.
std::vector<std::string>* tickLog = nullptr;

class LoggingImager : public ZGLSprite::Imager {
public:
    void OnTimer(ZGLSprite*, u32) override { tickLog->push_back("imager"); }
};
class LoggingFilter : public ZGLSpriteFilter {
public:
    void OnTimer(ZGLSprite*, u32) override { tickLog->push_back("filter"); }
};
// Returning true asks the sprite to drop the timer. With lives 1 that happens on the first tick,
// with lives 2 on the second.
class LoggingTimer : public ZGLSpriteTimer {
public:
    explicit LoggingTimer(int lives) : lives(lives) {}
    bool OnTimer(ZGLSprite*, u32) override {
        tickLog->push_back("timer");
        return --lives <= 0;
    }
    int lives;
};
// Logs on Apply, so it also records the application made when the action is added, and not only
// those made by ticks.
class LoggingAction : public ZGLSprite::Action {
public:
    void Apply(Parameter*, double) override { tickLog->push_back("action"); }
};
class LoggingSprite : public ZGLSprite {
public:
    void OnTimer(u32 elapsed) override {
        tickLog->push_back("child");
        // The base call is what carries the tick on to the child's own parts.
        ZGLSprite::OnTimer(elapsed);
    }
};

TEST(SpriteAction, TickReachesEveryPartInOrder) {
    std::vector<std::string> log;
    tickLog = &log;
    ZGLSprite sprite;
    // The sprite takes over the imager, filter, action and child made with new. The timers live on
    // the stack and are only referred to; both have retired before they go out of scope.
    sprite.SetImager(new LoggingImager);
    sprite.AddFilter(new LoggingFilter, true);
    LoggingTimer once(1);
    LoggingTimer twice(2);
    sprite.AddTimer(&once);
    sprite.AddTimer(&once);  // one entry only
    sprite.AddTimer(&twice);
    auto* action = new LoggingAction;
    action->msecDuration = 1000;
    // A long, repeating action is still running at the second tick and cannot finish during the
    // test.
    action->mode = ZGLSprite::Action::modeRepeat;
    sprite.AddAction(action);  // applied at once
    sprite.AddOwnedChild(new LoggingSprite);
    // Drops the entry that adding the action has just written, so that the log holds one tick
    // only.
    log.clear();
    sprite.OnTimer(16);
    // Two timer entries for three AddTimer calls: the repeated one was not added again. The
    // sprite's own parts come first, and its children last.
    EXPECT_EQ((std::vector<std::string>{"imager", "filter", "timer", "timer", "action", "child"}),
              log);
    EXPECT_EQ(1u, sprite.GetTimerCount());  // the first retired
    sprite.OnTimer(16);
    EXPECT_EQ(0u, sprite.GetTimerCount());
    // The logging classes write through this pointer without a check, so it must not be left
    // pointing at a vector that is about to die.
    tickLog = nullptr;
}

TEST(SpriteAction, LinearActionMovesFromTheBaseBlock) {
    sprite_test::ProbeSprite parent;
    ZGLSprite sprite;
    parent.AddChild(&sprite);
    sprite.SetPosition(0, 10);
    sprite.SetTransparency(0);
    const ZGLSprite::Point target = {90, 40};
    // After 100 of 300 ms each value has gone a third of its way: x from 0 to 30, y from 10 to 20,
    // transparency from 0 to 20. The position is checked with a tolerance because it passes
    // through floats.
    sprite.SetActionLinearTo(300, 60, &target, nullptr, 1, 1);
    EXPECT_TRUE(sprite.HasAction());
    sprite.ProcessActions(100);
    EXPECT_NEAR(30, sprite.GetParameter().vDst.x, 1e-4);
    EXPECT_NEAR(20, sprite.GetParameter().vDst.y, 1e-4);
    EXPECT_EQ(20, sprite.GetParameter().nTransparency);
    // A second action captures the moved block as its base; the first
    // keeps driving its own fields from its own time line.
    auto* zoom = new ZGLSpriteAction;
    zoom->zoomCurve = zglBezierEased<2>({1, 1}, {3, 3}, 1, 1);
    zoom->absoluteFlags = ZGLSpriteAction::channelZoomX | ZGLSpriteAction::channelZoomY;
    zoom->msecDuration = 100;
    sprite.AddAction(zoom);
    EXPECT_EQ(2u, sprite.GetActionCount());
    // Takes both actions to their ends at once and removes them. Each writes its own fields, so
    // the move ends at its target and the zoom at 3, whichever is applied last.
    sprite.FlushAction();
    EXPECT_FALSE(sprite.HasAction());
    EXPECT_NEAR(90, sprite.GetParameter().vDst.x, 1e-4);
    EXPECT_NEAR(40, sprite.GetParameter().vDst.y, 1e-4);
    EXPECT_EQ(60, sprite.GetParameter().nTransparency);
    EXPECT_EQ(3, sprite.GetParameter().vZoom.x);
    // The parent does not own a child added with AddChild, so the stack sprite is taken out before
    // either is destroyed.
    parent.DetachChild(&sprite);
}

TEST(SpriteAction, FilterChannelRepaintsTheWholeSprite) {
    sprite_test::ProbeSprite parent;
    sprite_test::ProbeSprite sprite;
    parent.AddChild(&sprite);
    auto* action = new ZGLSpriteAction;
    action->SetFilterTo(&sprite, 100);
    action->msecDuration = 100;
    sprite.AddAction(action);
    // Adding the action may already have asked for a repaint, so those calls are dropped before
    // the step that counts.
    sprite.calls.clear();
    sprite.ProcessActions(50);
    EXPECT_EQ(50, sprite.GetParameter().paramFilter);
    ASSERT_EQ(1u, sprite.calls.size());
    // A filter can change any pixel of the sprite, so the update must cover all of it and not just
    // a part.
    EXPECT_TRUE(sprite.calls[0].everything);
    parent.DetachChild(&sprite);
}

TEST(SpriteAction, PauseCountsTheDelayDown) {
    ZGLSprite sprite;
    auto* action = new ZGLSpriteAction;
    action->SetMoveTo(&sprite, 1, 1, 100, 0);
    action->msecDuration = 100;
    action->msecDelay = 30;
    sprite.AddAction(action);
    // The delay of 30 was set without its flag. Pausing switches the flag on, so the first tick of
    // 20 is used up and nothing moves.
    sprite.PauseAllAction();
    sprite.ProcessActions(20);
    EXPECT_EQ(0, sprite.GetParameter().vDst.x);
    sprite.ProcessActions(60);  // 10 of delay, then 50
    EXPECT_NEAR(50, sprite.GetParameter().vDst.x, 1e-4);
    sprite.RestartAllAction();
    // Restarting switches the delay off again, even if some of it were left.
    EXPECT_FALSE(sprite.GetActionAt(0)->useDelay);
}

// A 10-frame picture whose whole sequence lasts `period` ms.
std::unique_ptr<ZGLImage> Frames(u64 period) {
    // The pixels are never written, since the animator tests look only at frame numbers. A failed
    // allocation gives null.
    auto image = std::make_unique<ZGLImage>();
    ZGLImageBufferInfo info;
    info.format = formatARGB;
    info.depth = 32;
    info.width = 2;
    info.height = 2;
    if (image->CreateBuffer(&info, 0, 10, period) != NBX_SUCCESS)
        return nullptr;
    return image;
}

TEST(SpriteAnimator, StepsFramesWithTheRemainderCarried) {
    const auto frames = Frames(1000);
    ASSERT_NE(nullptr, frames);
    ASSERT_EQ(10, frames->GetFrameCount());
    ZGLSprite sprite;
    sprite.AttachAnimation(frames.get(), nullptr);
    auto* animator = SSystem::DynamicCast<ZGLSpriteAnimator>(sprite.GetImager());
    ASSERT_NE(nullptr, animator);
    animator->msecPeriod = 1000;
    std::vector<i32> positions;
    for (int i = 0; i < 4; ++i) {
        // Ten frames in 1000 ms make 100 ms a frame. Ticks of 150 reach 150, 300, 450 and 600 ms
        // in total, hence 1, 3, 4, 6. Dropping the remainder would give 1, 2, 3, 4.
        sprite.OnTimer(150);
        positions.push_back(animator->position);
    }
    EXPECT_EQ((std::vector<i32>{1, 3, 4, 6}), positions);
    int side = 0;
    // The animator also selects the frame in the image, which is what drawing uses.
    EXPECT_EQ(6, animator->GetImage()->GetSelectedFrame(&side));
}

TEST(SpriteAnimator, LoopRangeAndItsEnd) {
    const auto frames = Frames(1000);
    ZGLSpriteAnimator animator;
    animator.AttachImage(frames.get(), nullptr);
    animator.loopCount = 2;
    animator.loopStart = 2;
    // The end is exclusive: after 7 the position goes back to 2. The frames before loopStart are
    // played once, on the way in.
    animator.loopEnd = 8;
    std::vector<i32> positions;
    for (int i = 0; i < 12; ++i) {
        // The animator needs no sprite to keep time, so null is passed.
        animator.OnTimer(nullptr, 100);
        positions.push_back(animator.position);
    }
    EXPECT_EQ((std::vector<i32>{1, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5, 6}), positions);
    for (int i = 0; i < 4; ++i)
        animator.OnTimer(nullptr, 100);
    EXPECT_EQ(7, animator.position);  // the count ran out: held on the last
    EXPECT_EQ(0, animator.loopCount);
    animator.OnTimer(nullptr, 500);
    // Once the count has run out, further time no longer moves the position.
    EXPECT_EQ(7, animator.position);
}

TEST(SpriteAnimator, SequenceTableChoosesTheFrame) {
    const auto frames = Frames(400);
    const i32 table[] = {0, 1, 2, 1};
    // The table has four entries, so 400 ms make 100 ms a position, although the picture has ten
    // frames.
    frames->SetSequenceTable(table, 4);
    ZGLSpriteAnimator animator;
    animator.AttachImage(frames.get(), nullptr);
    animator.SetPosition(3);
    int side = 0;
    EXPECT_EQ(1, animator.GetImage()->GetSelectedFrame(&side));
    // Position 3 is the last of four, so one step wraps to 0. Counting from the shown frame 1
    // would have given 2.
    animator.OnTimer(nullptr, 100);  // from position 3, not 1
    EXPECT_EQ(0, animator.position);
    // Taking the image away also clears the loop, so a later image does not inherit it.
    animator.AttachImage(nullptr, nullptr);
    EXPECT_EQ(0, animator.loopCount);
    EXPECT_EQ(nullptr, animator.GetImage());
}

}  // namespace
}  // namespace sprite_action_test
