// The scroll bar's behaviour: visual states, focus, drag, track clicks,
// wheel and arrow keys, and its reports.
#include <algorithm>

#include "sprite/core/sprite_lock.h"
#include "sprite/input/sprite_mouse_listener.h"
#include "sprite/widgets/sprite_scroll_bar.h"

namespace ZerovaGL {

namespace {

// Turns pointer, wheel and key input into scroll positions and reports. The handlers that move the
// bar set the position first and call NotifyScroll after, so a receiver is told once the move has
// been made. The flags focused and dragging are shared by the handlers, and SetVisualState derives
// the state to show from them, which is why they are changed before it is called.
constexpr u64 kKeyLeft = 37;
constexpr u64 kKeyUp = 38;
constexpr u64 kKeyRight = 39;
constexpr u64 kKeyDown = 40;

// Holds a 64-bit sum at the nearest 32-bit limit, where a plain cast could turn a large forward
// step into a negative position.
i32 Held(i64 v) {
    return static_cast<i32>(std::clamp<i64>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

void ZGLSpriteScrollBar::AttachScrollListener(SSystem::SObject* value) {
    SpriteLock lock;
    listener.Attach(value);
}

void ZGLSpriteScrollBar::NotifyScroll(i64 reason) {
    SpriteLock lock;
    // A listener that returns true consumes the report. Otherwise it goes on to the parent as a
    // command, provided the bar has an id.
    if (ZGLSpriteScrollListener* l = listener.Get(); l && l->OnScroll(this, reason))
        return;
    ZGLSprite* owner = GetParent();
    if (owner && id.GetLength() != 0)
        static_cast<void>(owner->OnCommand(id, position, reason, 0,
                                           reason == ZGLSpriteScrollListener::reasonDrag));
}

void ZGLSpriteScrollBar::SetVisualState(i32 value) {
    i32 computed;
    if (!IsEnabled()) {
        computed = stateDisabled;
    } else {
        // An enabled bar cannot be put into the disabled state by request: that becomes normal,
        // and normal becomes focus while the bar is focused. A running drag then overrides either.
        computed = value == stateDisabled ? stateNormal : value;
        if (computed == stateNormal && focused && (uiFlags & uiFocused))
            computed = stateFocus;
        if (dragging)
            computed = stateTracking;
    }
    if (computed == requestedState)
        return;
    requestedState = shownState = computed;
    ShowState();
}

void ZGLSpriteScrollBar::SetEnable(bool enable) {
    ZGLSprite::SetEnable(enable);
    ShowState();
}

void ZGLSpriteScrollBar::OnMouseCaptureReleased() {
    ZGLSprite::OnMouseCaptureReleased();
    dragging = false;
    ShowState();
}

void ZGLSpriteScrollBar::OnSetKeyFocus() {
    ZGLSprite::OnSetKeyFocus();
    focused = true;
    ShowState();
}

void ZGLSpriteScrollBar::OnKillKeyFocus() {
    ZGLSprite::OnKillKeyFocus();
    focused = false;
    ShowState();
}

i32 ZGLSpriteScrollBar::Step() const {
    const i64 extent = TrackLength();
    // A range of 1000 over a track of 200 gives a step of 5. A range shorter than the track still
    // gives 1, and so does a track without length, which would otherwise be a division by zero.
    return extent > 0 ? static_cast<i32>(std::max<i64>(1, range / extent)) : 1;
}

void ZGLSpriteScrollBar::MoveBy(i64 delta) {
    SetScrollPos(Held(i64{position} + delta), 0);
}

bool ZGLSpriteScrollBar::OnLButtonDown(double x, double y, u64 flags, u64) {
    if (uiFlags & uiFocusable)
        static_cast<void>(SetKeyFocus());
    if (!IsEnabled() || zglSpritePointerOf(flags) != 0)
        return false;
    const Size size = ThumbSize();
    const Point at = ThumbPosition();
    if (at.x <= x && x < at.x + size.width && at.y <= y && y < at.y + size.height) {
        dragging = true;
        // The grab offset keeps the thumb from jumping to the pointer. With the thumb at x 40
        // grabbed at 47 the offset is 7, so a move to 60 asks for the position with the thumb's
        // edge at 53.
        grabX = x - at.x;
        grabY = y - at.y;
        static_cast<void>(SetMouseCapture());
        SetVisualState(stateTracking);
        NotifyScroll(ZGLSpriteScrollListener::reasonGrab);
        return true;
    }
    // Half the thumb's size is taken off so that the thumb is centred on the clicked point.
    SetScrollPos(PositionFromPoint(x - size.width / 2, y - size.height / 2), 0);
    NotifyScroll(ZGLSpriteScrollListener::reasonTrackClick);
    return true;
}

bool ZGLSpriteScrollBar::OnMouseMove(double x, double y, u64 flags, u64 extra) {
    const bool first = zglSpritePointerOf(flags) == 0;
    if (!dragging || !first) {
        if (IsEnabled() && first)
            SetVisualState(stateFocus);
        return ZGLSprite::OnMouseMove(x, y, flags, extra);
    }
    SetScrollPos(PositionFromPoint(x - grabX, y - grabY), 0);
    NotifyScroll(ZGLSpriteScrollListener::reasonDrag);
    return true;
}

bool ZGLSpriteScrollBar::OnMouseLeave(u64 flags, u64 extra) {
    if (zglSpritePointerOf(flags) == 0) {
        // Both flags are cleared first, since SetVisualState would turn the normal state back into
        // focus or tracking.
        focused = false;
        dragging = false;
        SetVisualState(stateNormal);
    }
    return ZGLSprite::OnMouseLeave(flags, extra);
}

bool ZGLSpriteScrollBar::OnLButtonUp(double, double, u64 flags, u64) {
    if (dragging && zglSpritePointerOf(flags) == 0) {
        dragging = false;
        static_cast<void>(ReleaseMouseCapture());
        SetVisualState(stateFocus);
        NotifyScroll(ZGLSpriteScrollListener::reasonRelease);
    }
    return true;
}

bool ZGLSpriteScrollBar::OnMouseWheel(i32 delta, double x, double y, u64 flags, u64 extra) {
    const bool own = ZGLSprite::OnMouseWheel(delta, x, y, flags, extra);
    if (!IsEnabled())
        return own;
    // A delta of 256 is one full step. The product is divided last to keep fractions of a step:
    // 128 with a step of 5 gives 640 / 256, cut to 2.
    MoveBy(i64{delta} * Step() / 256);
    NotifyScroll(delta < 0 ? ZGLSpriteScrollListener::reasonStepBack
                           : ZGLSpriteScrollListener::reasonStepForward);
    return true;
}

bool ZGLSpriteScrollBar::OnKeyDown(u64 key, u64 flags) {
    const u64 back = Vertical() ? kKeyUp : kKeyLeft;
    const u64 forward = Vertical() ? kKeyDown : kKeyRight;
    // Keys across the bar's axis, and keys with nonzero flags, are left to the base class.
    if (flags != 0 || (key != back && key != forward))
        return ZGLSprite::OnKeyDown(key, flags);
    focused = true;
    ShowState();
    const bool backwards = key == back;
    MoveBy(backwards ? -i64{Step()} : i64{Step()});
    NotifyScroll(backwards ? ZGLSpriteScrollListener::reasonStepBack
                           : ZGLSpriteScrollListener::reasonStepForward);
    return true;
}

}  // namespace ZerovaGL
