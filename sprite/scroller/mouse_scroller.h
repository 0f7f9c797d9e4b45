// ZGLSpriteMouseScroller: lets the user drag a sprite's content with the
// mouse or a touch pointer and throw it. It is at once the mouse listener
// and a timer of the sprite it is attached to: while the left button is
// held it moves a target sprite (the sprite itself unless another is set)
// by the pointer's motion within fixed bounds; after the release, and on
// wheel turns, the timer keeps the target moving with a velocity that
// decays exponentially. Two scroll bars (any sprites with SetScrollPos)
// follow the target, and every event the scroller does not consume goes to
// a chained ZGLSpriteMouseScrollerListener.
//
// In pre-empt mode the scroller grabs the press before the sprite handles
// it and hands it on marked as seen by the listeners; a drag longer than
// the threshold then cancels the press inside the sprite with a leave, so
// that a button under the pointer does not push.
#pragma once

#include "base/object/two_base_class.h"
#include "base/types.h"
#include "runtime/object/reference.h"
#include "sprite/action/sprite_action.h"
#include "sprite/core/sprite.h"
#include "sprite/input/sprite_mouse_listener.h"

namespace ZerovaGL {

class ZGLSpriteMouseScrollerListener : public ZGLSpriteMouseListener {
    NBX_DECLARE_CLASS()

public:
    // After every move of the target.
    virtual void OnScrolled(ZGLSprite* target);
};

class ZGLSpriteMouseScroller : public ZGLSpriteMouseListener, public ZGLSpriteTimer {
    // A scroller, a mouse listener, a timer, ZGLObject and its ancestors; a
    // cast gives the timer part for the timer's record and the listener
    // part for every other.
    NBX_DECLARE_CLASS_OF_TWO_BASES(ZGLSpriteMouseListener, ZGLSpriteTimer)

public:
    // The listener's answers: nothing to copy or store.
    using ZGLSpriteMouseListener::Duplicate;
    using ZGLSpriteMouseListener::ReadObject;
    using ZGLSpriteMouseListener::Reset;
    using ZGLSpriteMouseListener::WriteObject;

    // Axis flags.
    static constexpr u32 axisHorizontal = 1;
    static constexpr u32 axisVertical = 2;
    // Scroll-bar directions of SetScrollPos.
    static constexpr i32 kBarHorizontal = 1;
    static constexpr i32 kBarVertical = 2;
    // A velocity below this (pixels per second) stops.
    static constexpr double kStopSpeed = 0.5;

    ZGLSpriteMouseScroller();

    // ---- the listener ----
    bool OnMouseMove(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra) override;
    void OnMouseLeave(ZGLSprite* sprite, u64 flags, u64 extra) override;
    bool OnMouseWheel(ZGLSprite* sprite, i32 delta, double x, double y, u64 flags,
                      u64 extra) override;
    bool OnButtonDown(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool OnButtonUp(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool OnButtonDblClk(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool AfterButtonDown(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool AfterButtonUp(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool AfterButtonDblClk(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra) override;

    // ---- the timer: inertia; never asks to be removed ----
    bool OnTimer(ZGLSprite* sprite, u32 elapsed) override;

    // Clamps (x, y) into the bounds, places the target there, updates the
    // bars and tells the chained listener.
    void MoveScrollTarget(double x, double y, ZGLSprite* target);
    // The bars' positions from the target's (under the graphics lock).
    void UpdateScrollBars(ZGLSprite* target);

    // ---- configuration ----
    u32 GetAxisFlags() const { return axisFlags; }
    void SetAxisFlags(u32 flags) { axisFlags = flags; }
    // The target's position stays between the two bounds of each axis, in
    // either order.
    void SetBounds(double x1, double y1, double x2, double y2);
    void SetDecay(double fractionLeftAfterOneSecond) { decay = fractionLeftAfterOneSecond; }
    double GetDecay() const { return decay; }
    // Velocity per wheel step of 256.
    void SetWheelFactors(double x, double y);
    void SetChainedListener(ZGLSpriteMouseScrollerListener* listener) { chained = listener; }
    ZGLSpriteMouseScrollerListener* GetChainedListener() const { return chained.Get(); }
    // Null: the sprite that delivers the event or runs the timer.
    void SetScrollTarget(ZGLSprite* sprite) { target = sprite; }
    ZGLSprite* GetScrollTarget() const { return target.Get(); }
    void SetScrollBars(ZGLSprite* horizontal, ZGLSprite* vertical);
    // A bar's position is (target position - first bound) * scale.
    void SetScrollBarScales(double x, double y);
    void SetPreempt(bool preempt) { preemptFlag = preempt; }
    bool IsPreempt() const { return preemptFlag; }
    void SetDragThreshold(double pixels) { dragThreshold = pixels; }
    double GetDragThreshold() const { return dragThreshold; }

    // ---- state ----
    bool IsDragging() const { return dragging; }
    bool IsClickPending() const { return clickPending; }
    double GetVelocityX() const { return velocityX; }
    double GetVelocityY() const { return velocityY; }

private:
    ZGLSprite* TargetOf(ZGLSprite* sprite) const;
    // Hover states follow content that moved under a still pointer: the
    // window sprite over the target sends a move at the pointer.
    static void RefreshWindowMouse(ZGLSprite* moved);
    // Starts a drag at (x, y) of the sprite.
    void Grab(ZGLSprite* sprite, double x, double y, bool pendingClick);

    u32 axisFlags = 0;
    double bounds[4] = {0, 0, 0, 0};  // x1, y1, x2, y2
    double pressX = 0;
    double pressY = 0;
    double motionX = 0;
    double motionY = 0;
    u64 lastTime;
    double velocityX = 0;
    double velocityY = 0;
    double decay = 0.1;
    double wheelFactorX = 0;
    double wheelFactorY = 256.0;
    SSystem::SSmartReference<ZGLSpriteMouseScrollerListener> chained;
    SSystem::SSmartReference<ZGLSprite> target;
    SSystem::SSmartReference<ZGLSprite> horizontalBar;
    SSystem::SSmartReference<ZGLSprite> verticalBar;
    double barScaleX = 0;
    double barScaleY = 0;
    bool preemptFlag = false;
    bool clickPending = false;
    double dragThreshold = 16.0;
    bool dragging = false;
};

}  // namespace ZerovaGL
