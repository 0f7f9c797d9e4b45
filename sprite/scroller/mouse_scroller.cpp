// The mouse scroller: grabbing, dragging, wheel throws, inertia, and the
// scroll bars that follow the target.
#include "sprite/scroller/mouse_scroller.h"

#include <algorithm>
#include <cmath>

#include "runtime/time/time_clock.h"
#include "sprite/core/sprite_lock.h"

// Turns presses, moves and wheel turns into positions of a target sprite and lets a timer carry
// the motion on. A press goes through Grab, which records the pointer and captures the mouse;
// moves then measure displacement and velocity, and OnTimer spends that velocity while no drag is
// on. Drag and inertia both end in MoveScrollTarget, the one place that clamps the position, moves
// the bars and informs the chained listener. Both phases measure their time from lastTime.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteMouseScrollerListener, ZerovaGL::ZGLSpriteMouseListener);

NBX_IMPLEMENT_CLASS_OF_TWO_BASES(ZerovaGL::ZGLSpriteMouseScroller, ZerovaGL::ZGLSpriteMouseListener,
                                 ZerovaGL::ZGLSpriteTimer);

namespace ZerovaGL {

namespace {

bool IsLeftButton(u64 flags) {
    return zglSpriteButtonOf(flags) == kSpriteButtonLeft;
}

// std::clamp needs its lower bound first, so the bounds are sorted here: Clamp(-150, 0, -100)
// gives -100.
double Clamp(double value, double bound1, double bound2) {
    return std::clamp(value, std::min(bound1, bound2), std::max(bound1, bound2));
}

}  // namespace

void ZGLSpriteMouseScrollerListener::OnScrolled(ZGLSprite*) {}

ZGLSpriteMouseScroller::ZGLSpriteMouseScroller() : lastTime(SSystem::GetMillisecondTime()) {}

// ---- configuration ----

void ZGLSpriteMouseScroller::SetBounds(double x1, double y1, double x2, double y2) {
    bounds[0] = x1;
    bounds[1] = y1;
    bounds[2] = x2;
    bounds[3] = y2;
}

void ZGLSpriteMouseScroller::SetWheelFactors(double x, double y) {
    wheelFactorX = x;
    wheelFactorY = y;
}

void ZGLSpriteMouseScroller::SetScrollBars(ZGLSprite* horizontal, ZGLSprite* vertical) {
    horizontalBar = horizontal;
    verticalBar = vertical;
}

void ZGLSpriteMouseScroller::SetScrollBarScales(double x, double y) {
    barScaleX = x;
    barScaleY = y;
}

// ---- moving ----

ZGLSprite* ZGLSpriteMouseScroller::TargetOf(ZGLSprite* sprite) const {
    ZGLSprite* set = target.Get();
    return set ? set : sprite;
}

void ZGLSpriteMouseScroller::MoveScrollTarget(double x, double y, ZGLSprite* moved) {
    if (!moved)
        return;
    moved->SetPosition(Clamp(x, bounds[0], bounds[2]), Clamp(y, bounds[1], bounds[3]));
    // Must follow SetPosition: the bars are worked out from the position stored in the sprite,
    // which is by then clamped.
    UpdateScrollBars(moved);
    if (ZGLSpriteMouseScrollerListener* listener = chained.Get())
        listener->OnScrolled(moved);
}

void ZGLSpriteMouseScroller::UpdateScrollBars(ZGLSprite* moved) {
    SpriteLock lock;
    if (!moved)
        return;
    const ZGLSprite::Parameter::Vector3& position = moved->GetParameter().vDst;
    auto barPosition = [](double value) {
        return static_cast<i32>(std::lrint(static_cast<float>(value)));
    };
    // A target at x = -150 with a first bound of 0 and a scale of -0.5 puts the bar at 75. The
    // default scale of 0 keeps it at 0.
    if (ZGLSprite* bar = horizontalBar.Get())
        bar->SetScrollPos(barPosition((position.x - bounds[0]) * barScaleX), kBarHorizontal);
    if (ZGLSprite* bar = verticalBar.Get())
        bar->SetScrollPos(barPosition((position.y - bounds[1]) * barScaleY), kBarVertical);
}

void ZGLSpriteMouseScroller::Grab(ZGLSprite* sprite, double x, double y, bool pendingClick) {
    // The press is kept in the parent's coordinates, because the sprite's own coordinates travel
    // with it during a drag and would hide part of the pointer's motion.
    ZGLSprite::Point press = {x, y};
    static_cast<void>(sprite->MapPointToParent(&press));
    pressX = press.x;
    pressY = press.y;
    dragging = true;
    motionX = motionY = 0;
    clickPending = pendingClick;
    static_cast<void>(sprite->SetMouseCapture());
    lastTime = SSystem::GetMillisecondTime();
}

// ---- the listener ----

bool ZGLSpriteMouseScroller::OnButtonDown(ZGLSprite* sprite, double x, double y, u64 flags,
                                          u64 extra) {
    if (preemptFlag && sprite && IsLeftButton(flags)) {
        // A press on the sprite's own scroll control is the control's.
        if (sprite->IsScrollControlAt(x, y))
            return false;
        // The drag is set up before the sprite sees the press, and the click stays pending until
        // OnMouseMove passes the threshold.
        Grab(sprite, x, y, true);
        static_cast<void>(sprite->OnButtonDown(x, y, flags | kSpriteNoListeners, extra));
        return true;
    }
    ZGLSpriteMouseScrollerListener* listener = chained.Get();
    return listener && listener->OnButtonDown(sprite, x, y, flags, extra);
}

bool ZGLSpriteMouseScroller::AfterButtonDown(ZGLSprite* sprite, double x, double y, u64 flags,
                                             u64 extra) {
    if (!preemptFlag && sprite && IsLeftButton(flags)) {
        // The sprite has handled the press by now, so no click is marked pending and a long drag
        // sends it no leave.
        Grab(sprite, x, y, false);
        return true;
    }
    ZGLSpriteMouseScrollerListener* listener = chained.Get();
    return listener && listener->AfterButtonDown(sprite, x, y, flags, extra);
}

bool ZGLSpriteMouseScroller::OnMouseMove(ZGLSprite* sprite, double x, double y, u64 flags,
                                         u64 extra) {
    if (!dragging || !sprite) {
        ZGLSpriteMouseScrollerListener* listener = chained.Get();
        return listener && listener->OnMouseMove(sprite, x, y, flags, extra);
    }
    ZGLSprite::Point point = {x, y};
    static_cast<void>(sprite->MapPointToParent(&point));
    const double deltaX = point.x - pressX;
    const double deltaY = point.y - pressY;
    const u64 now = SSystem::GetMillisecondTime();
    const double seconds = static_cast<double>(now - lastTime) / 1000.0;
    lastTime = now;

    ZGLSprite* moved = TargetOf(sprite);
    const ZGLSprite::Parameter::Vector3& position = moved->GetParameter().vDst;
    // An axis not in axisFlags keeps its coordinate, but the motion and velocity below still count
    // both axes.
    MoveScrollTarget(position.x + ((axisFlags & axisHorizontal) ? deltaX : 0.0),
                     position.y + ((axisFlags & axisVertical) ? deltaY : 0.0), moved);

    // Signed steps add up to the net distance from the press, not the length of the path. With the
    // default threshold of 16, a net (12, 12) is about 17 and makes a drag, while (10, 10) is
    // about 14 and does not.
    motionX += deltaX;
    motionY += deltaY;
    // Moved on even when the target was held at a bound, so turning back moves the content at once
    // instead of first undoing the overshoot.
    pressX = point.x;
    pressY = point.y;
    if (std::hypot(motionX, motionY) > dragThreshold) {
        // Far enough to be a drag: the press inside the sprite is cancelled.
        if (clickPending && preemptFlag)
            sprite->OnMouseLeave(flags | kSpriteNoListeners, extra);
        clickPending = false;
    }
    // Two moves within the same millisecond keep the old velocity rather than divide by zero.
    // Otherwise 30 pixels in 15 ms give 2000 pixels per second.
    if (seconds > 0) {
        velocityX = deltaX / seconds;
        velocityY = deltaY / seconds;
    }
    return false;
}

bool ZGLSpriteMouseScroller::OnButtonUp(ZGLSprite* sprite, double x, double y, u64 flags,
                                        u64 extra) {
    if (dragging) {
        if (sprite)
            static_cast<void>(sprite->ReleaseMouseCapture());
        dragging = false;
        // Counts inertia from the release: a tick 10 ms later moves the target by 10 ms of
        // velocity even if the timer reports 50 ms elapsed.
        lastTime = SSystem::GetMillisecondTime();
    }
    ZGLSpriteMouseScrollerListener* listener = chained.Get();
    return listener && listener->OnButtonUp(sprite, x, y, flags, extra);
}

void ZGLSpriteMouseScroller::OnMouseLeave(ZGLSprite* sprite, u64 flags, u64 extra) {
    if (dragging) {
        if (sprite)
            static_cast<void>(sprite->ReleaseMouseCapture());
        dragging = false;
    }
    if (ZGLSpriteMouseScrollerListener* listener = chained.Get())
        listener->OnMouseLeave(sprite, flags, extra);
}

bool ZGLSpriteMouseScroller::OnMouseWheel(ZGLSprite* sprite, i32 delta, double x, double y,
                                          u64 flags, u64 extra) {
    // The throw replaces the velocity.
    velocityX = wheelFactorX * delta / 256.0;
    // A delta of 120 with the default vertical factor of 256 gives 120 pixels per second; OnTimer
    // turns it into motion.
    velocityY = wheelFactorY * delta / 256.0;
    if (ZGLSpriteMouseScrollerListener* listener = chained.Get())
        static_cast<void>(listener->OnMouseWheel(sprite, delta, x, y, flags, extra));
    return true;
}

bool ZGLSpriteMouseScroller::OnButtonDblClk(ZGLSprite* sprite, double x, double y, u64 flags,
                                            u64 extra) {
    ZGLSpriteMouseScrollerListener* listener = chained.Get();
    return listener && listener->OnButtonDblClk(sprite, x, y, flags, extra);
}

bool ZGLSpriteMouseScroller::AfterButtonUp(ZGLSprite* sprite, double x, double y, u64 flags,
                                           u64 extra) {
    ZGLSpriteMouseScrollerListener* listener = chained.Get();
    return listener && listener->AfterButtonUp(sprite, x, y, flags, extra);
}

bool ZGLSpriteMouseScroller::AfterButtonDblClk(ZGLSprite* sprite, double x, double y, u64 flags,
                                               u64 extra) {
    ZGLSpriteMouseScrollerListener* listener = chained.Get();
    return listener && listener->AfterButtonDblClk(sprite, x, y, flags, extra);
}

// ---- inertia ----

bool ZGLSpriteMouseScroller::OnTimer(ZGLSprite* sprite, u32 elapsed) {
    if (dragging)
        return false;
    const u64 now = SSystem::GetMillisecondTime();
    const u64 sinceLast = now - lastTime;
    const double seconds = static_cast<double>(std::min<u64>(elapsed, sinceLast)) / 1000.0;
    lastTime = now;
    if (decay > 0) {
        // decay is the part of the velocity left after one second, and the power makes the slowing
        // independent of the tick length: with 0.1, 2000 becomes 200 after 1 s and about 1589
        // after 100 ms.
        const double left = std::pow(decay, seconds);
        velocityX *= left;
        velocityY *= left;
        if (std::fabs(velocityX) < kStopSpeed)
            velocityX = 0;
        if (std::fabs(velocityY) < kStopSpeed)
            velocityY = 0;
    } else {
        // Without a positive decay the velocity is dropped before it is used, so neither a drag
        // nor a wheel turn leaves any inertia.
        velocityX = velocityY = 0;
    }
    ZGLSprite* moved = TargetOf(sprite);
    if (!moved)
        return false;
    const bool moveX = (axisFlags & axisHorizontal) && velocityX != 0;
    const bool moveY = (axisFlags & axisVertical) && velocityY != 0;
    if (!moveX && !moveY)
        return false;
    const ZGLSprite::Parameter::Vector3& position = moved->GetParameter().vDst;
    MoveScrollTarget(position.x + (moveX ? velocityX * seconds : 0.0),
                     position.y + (moveY ? velocityY * seconds : 0.0), moved);
    RefreshWindowMouse(moved);
    return false;
}

}  // namespace ZerovaGL
