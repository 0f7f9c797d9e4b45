// Pointer events down the sprite tree. A sprite offers each event to its
// mouse listener (unless the flags say the listeners have seen it), then to
// its own handler, then to the child the event targets, and a button event
// that nobody took to the listener's after-handler. Also the mouse capture,
// which climbs to the root, and the listener references.
#include "sprite/core/sprite.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/input/sprite_key_listener.h"
#include "sprite/input/sprite_mouse_listener.h"

namespace ZerovaGL {

namespace {

using SpriteButtonHandler = bool (ZGLSprite::*)(double, double, u64, u64);
using ListenerButtonHandler = bool (ZGLSpriteMouseListener::*)(ZGLSprite*, double, double, u64,
                                                               u64);

// One kind of button event: the sprite's own handlers by button, the
// event itself for the target, and the listener's two operations.
struct ButtonEvent {
    SpriteButtonHandler own[3];
    SpriteButtonHandler event;
    ListenerButtonHandler before;
    ListenerButtonHandler after;
};

constexpr ButtonEvent kDown = {
    {&ZGLSprite::OnLButtonDown, &ZGLSprite::OnRButtonDown, &ZGLSprite::OnMButtonDown},
    &ZGLSprite::OnButtonDown,
    &ZGLSpriteMouseListener::OnButtonDown,
    &ZGLSpriteMouseListener::AfterButtonDown};
constexpr ButtonEvent kUp = {
    {&ZGLSprite::OnLButtonUp, &ZGLSprite::OnRButtonUp, &ZGLSprite::OnMButtonUp},
    &ZGLSprite::OnButtonUp,
    &ZGLSpriteMouseListener::OnButtonUp,
    &ZGLSpriteMouseListener::AfterButtonUp};
constexpr ButtonEvent kDblClk = {
    {&ZGLSprite::OnLButtonDblClk, &ZGLSprite::OnRButtonDblClk, &ZGLSprite::OnMButtonDblClk},
    &ZGLSprite::OnButtonDblClk,
    &ZGLSpriteMouseListener::OnButtonDblClk,
    &ZGLSpriteMouseListener::AfterButtonDblClk};

// The listener of a sprite unless the flags say the listeners have seen the
// event.
ZGLSpriteMouseListener* ListenerFor(ZGLSprite* sprite, u64 flags) {
    return (flags & kSpriteNoListeners) ? nullptr : sprite->GetMouseListener();
}

bool DispatchButton(ZGLSprite* sprite, const ButtonEvent& kind, double x, double y, u64 flags,
                    u64 extra) {
    ZGLSpriteMouseListener* listener = ListenerFor(sprite, flags);
    if (listener && (listener->*kind.before)(sprite, x, y, flags, extra))
        return true;
    const u32 button = zglSpriteButtonOf(flags);
    if (button <= kSpriteButtonMiddle && (sprite->*kind.own[button])(x, y, flags, extra))
        return true;
    ZGLSprite::Point point;
    if (ZGLSprite* target = sprite->GetMouseTarget(&point, x, y, flags, extra)) {
        if ((target->*kind.event)(point.x, point.y, flags, extra))
            return true;
    }
    // The listener may have been detached by a handler on the way.
    listener = ListenerFor(sprite, flags);
    return listener && (listener->*kind.after)(sprite, x, y, flags, extra);
}

}  // namespace

void ZGLSprite::AttachMouseListener(ZGLSpriteMouseListener* listener) {
    SpriteLock lock;
    mouseListener.Attach(listener);
}

void ZGLSprite::AttachKeyListener(ZGLSpriteKeyListener* listener) {
    SpriteLock lock;
    keyListener.Attach(listener);
}

ZGLSpriteMouseListener* ZGLSprite::GetMouseListener() const {
    return SSystem::DynamicCast<ZGLSpriteMouseListener>(mouseListener.GetTarget());
}

ZGLSpriteKeyListener* ZGLSprite::GetKeyListener() const {
    return SSystem::DynamicCast<ZGLSpriteKeyListener>(keyListener.GetTarget());
}

bool ZGLSprite::OnMouseMove(double x, double y, u64 flags, u64 extra) {
    bool consumed = false;
    if (ZGLSpriteMouseListener* listener = ListenerFor(this, flags))
        consumed = listener->OnMouseMove(this, x, y, flags, extra);
    Point point;
    if (ZGLSprite* target = GetMouseTarget(&point, x, y, flags, extra))
        consumed = target->OnMouseMove(point.x, point.y, flags, extra) || consumed;
    return consumed;
}

bool ZGLSprite::OnMouseLeave(u64 flags, u64 extra) {
    if (ZGLSpriteMouseListener* listener = ListenerFor(this, flags))
        listener->OnMouseLeave(this, flags, extra);
    const size_t pointer = flags & 0xFF;
    if (pointer >= pointerChildren.size())
        return false;
    ZGLSprite* child = ChildOf(pointerChildren[pointer]);
    // The pointer has left the child: a later move over another child must
    // not send it a second leave.
    pointerChildren[pointer].reset();
    return child && child->OnMouseLeave(flags, extra);
}

const char16_t* ZGLSprite::GetMouseCursor(double x, double y, u64 flags, u64 extra) {
    Point point;
    ZGLSprite* target = GetMouseTarget(&point, x, y, flags, extra);
    return target ? target->GetMouseCursor(point.x, point.y, flags, extra) : nullptr;
}

bool ZGLSprite::OnMouseWheel(i32 delta, double x, double y, u64 flags, u64 extra) {
    ZGLSpriteMouseListener* listener = ListenerFor(this, flags);
    if (listener && listener->OnMouseWheel(this, delta, x, y, flags, extra))
        return true;
    Point point;
    ZGLSprite* target = GetMouseTarget(&point, x, y, flags, extra);
    if (!target || (target->uiFlags & uiNoWheel))
        return false;
    return target->OnMouseWheel(delta, point.x, point.y, flags, extra);
}

bool ZGLSprite::OnButtonDown(double x, double y, u64 flags, u64 extra) {
    return DispatchButton(this, kDown, x, y, flags, extra);
}
bool ZGLSprite::OnButtonUp(double x, double y, u64 flags, u64 extra) {
    return DispatchButton(this, kUp, x, y, flags, extra);
}
bool ZGLSprite::OnButtonDblClk(double x, double y, u64 flags, u64 extra) {
    return DispatchButton(this, kDblClk, x, y, flags, extra);
}

bool ZGLSprite::OnLButtonDown(double, double, u64, u64) {
    if (uiFlags & uiFocusable)
        static_cast<void>(SetKeyFocus());
    return false;
}
bool ZGLSprite::OnLButtonUp(double, double, u64, u64) {
    return false;
}
bool ZGLSprite::OnLButtonDblClk(double, double, u64, u64) {
    return false;
}
bool ZGLSprite::OnRButtonDown(double, double, u64, u64) {
    return false;
}
bool ZGLSprite::OnRButtonUp(double, double, u64, u64) {
    return false;
}
bool ZGLSprite::OnRButtonDblClk(double, double, u64, u64) {
    return false;
}
bool ZGLSprite::OnMButtonDown(double, double, u64, u64) {
    return false;
}
bool ZGLSprite::OnMButtonUp(double, double, u64, u64) {
    return false;
}
bool ZGLSprite::OnMButtonDblClk(double, double, u64, u64) {
    return false;
}

// ---- the mouse capture ----

int ZGLSprite::SetMouseCapture() {
    SpriteLock lock;
    ZGLSprite* owner = GetParent();
    if (!owner)
        return 1;
    ZGLSprite* old = owner->GetMouseCapture();
    if (old != this) {
        owner->mouseCapture.Attach(this);
        if (old)
            old->OnMouseCaptureReleased();
    }
    return owner->SetMouseCapture();
}

int ZGLSprite::ReleaseMouseCapture() {
    SpriteLock lock;
    ZGLSprite* owner = GetParent();
    if (!owner)
        return 1;
    if (owner->GetMouseCapture() == this) {
        owner->mouseCapture.Detach();
        OnMouseCaptureReleased();
    }
    return owner->ReleaseMouseCapture();
}

void ZGLSprite::OnMouseCaptureReleased() {}

ZGLSprite* ZGLSprite::GetMouseCapture() {
    return SSystem::DynamicCast<ZGLSprite>(mouseCapture.GetTarget());
}

}  // namespace ZerovaGL
