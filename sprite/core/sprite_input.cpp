// The base answers of the input operations: a sprite that takes no
// pointer, key, focus or command events. Hit testing, dispatch down the
// tree, focus and commands are built over these slots by the input layer.
#include "sprite/core/sprite.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/input/sprite_key_listener.h"
#include "sprite/input/sprite_mouse_listener.h"

namespace ZerovaGL {

// Gives a sprite its neutral input behaviour. The event handlers and the posted or dispatched
// commands answer false, the lookups for a hit, a target or a cursor answer null, and the capture,
// focus and invoke operations answer 1, the value CreateBuffer returns on failure. None of these
// answers touches the sprite's state, so they need no lock and no order of calls. State comes in
// only with the two listener slots and the capture reference, which are kept as general object
// references and cast back to their class when read.
ZGLSprite* ZGLSprite::GetHitSpriteAt(Point*) {
    return nullptr;
}
bool ZGLSprite::IsHitSprite(double, double) {
    return false;
}
bool ZGLSprite::IsScrollControlAt(double, double) {
    return false;
}
bool ZGLSprite::GetFocusPosition(Point*) {
    return false;
}
int ZGLSprite::InvokeCommand(SSystem::SXMLDocument*) {
    return 1;
}
// Leaves mouseCapture as it is, so GetMouseCapture does not report this sprite as a result of the
// call.
int ZGLSprite::SetMouseCapture() {
    return 1;
}
int ZGLSprite::ReleaseMouseCapture() {
    return 1;
}
void ZGLSprite::OnMouseCaptureReleased() {}
// Reads the shared reference and casts its target, because the reference itself knows only a
// general object.
ZGLSprite* ZGLSprite::GetMouseCapture() {
    return SSystem::DynamicCast<ZGLSprite>(mouseCapture.GetTarget());
}
int ZGLSprite::SetKeyFocus() {
    return 1;
}
int ZGLSprite::KillKeyFocus() {
    return 1;
}
void ZGLSprite::OnSetKeyFocus() {}
void ZGLSprite::OnKillKeyFocus() {}
ZGLSprite* ZGLSprite::GetMouseTarget(Point*, double, double, u64, u64) {
    return nullptr;
}
bool ZGLSprite::OnMouseMove(double, double, u64, u64) {
    return false;
}
bool ZGLSprite::OnMouseLeave(u64, u64) {
    return false;
}
const char16_t* ZGLSprite::GetMouseCursor(double, double, u64, u64) {
    return nullptr;
}
bool ZGLSprite::OnMouseWheel(i32, double, double, u64, u64) {
    return false;
}
bool ZGLSprite::OnButtonDown(double, double, u64, u64) {
    return false;
}
bool ZGLSprite::OnButtonUp(double, double, u64, u64) {
    return false;
}
bool ZGLSprite::OnButtonDblClk(double, double, u64, u64) {
    return false;
}
bool ZGLSprite::OnLButtonDown(double, double, u64, u64) {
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
bool ZGLSprite::OnKeyDown(u64, u64) {
    return false;
}
bool ZGLSprite::OnKeyUp(u64, u64) {
    return false;
}
bool ZGLSprite::OnChar(u32) {
    return false;
}
bool ZGLSprite::OnStartComposition(ZGLIMECompositionLayout*) {
    return false;
}
bool ZGLSprite::OnEndComposition() {
    return false;
}
bool ZGLSprite::OnCompositionString(const ZGLIMECompositionText*) {
    return false;
}
bool ZGLSprite::PostCommand(const SSystem::SString&, i64, i64, i32, bool) {
    return false;
}
bool ZGLSprite::OnCommand(const SSystem::SString&, i64, i64, i32, bool) {
    return false;
}
bool ZGLSprite::DispatchCommand(const SSystem::SString&, i64, i64) {
    return false;
}

// Replaces the reference under the graphics lock, so the change cannot fall into the middle of
// another thread's sprite operation that holds it. The handlers above do not consult the listener.
void ZGLSprite::AttachMouseListener(ZGLSpriteMouseListener* listener) {
    SpriteLock lock;
    mouseListener.Attach(listener);
}

void ZGLSprite::AttachKeyListener(ZGLSpriteKeyListener* listener) {
    SpriteLock lock;
    keyListener.Attach(listener);
}

// Takes no lock and hands out a plain pointer, so a caller that needs the listener to stay
// attached meanwhile must hold the graphics lock itself.
ZGLSpriteMouseListener* ZGLSprite::GetMouseListener() const {
    return SSystem::DynamicCast<ZGLSpriteMouseListener>(mouseListener.GetTarget());
}

ZGLSpriteKeyListener* ZGLSprite::GetKeyListener() const {
    return SSystem::DynamicCast<ZGLSpriteKeyListener>(keyListener.GetTarget());
}

}  // namespace ZerovaGL
