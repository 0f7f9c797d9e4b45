// The default key listener consumes nothing.
#include "sprite/input/sprite_key_listener.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteKeyListener, ZerovaGL::ZGLObject);

namespace ZerovaGL {

// The false answers leave each event to the sprite, so a derived listener overrides just the
// operations it needs.
bool ZGLSpriteKeyListener::OnKeyDown(ZGLSprite*, u64, u64) {
    return false;
}
bool ZGLSpriteKeyListener::OnKeyUp(ZGLSprite*, u64, u64) {
    return false;
}
bool ZGLSpriteKeyListener::OnChar(ZGLSprite*, u32) {
    return false;
}
// The form is left as it came, so the composition window keeps the placement the record already
// had.
bool ZGLSpriteKeyListener::OnStartComposition(ZGLSprite*, StartComposition*) {
    return false;
}
bool ZGLSpriteKeyListener::OnEndComposition(ZGLSprite*) {
    return false;
}
bool ZGLSpriteKeyListener::OnCompositionString(ZGLSprite*, const CompositionString*) {
    return false;
}
bool ZGLSpriteKeyListener::OnCommand(ZGLSprite*, const SSystem::SString&, i64, i64, i32, bool) {
    return false;
}

}  // namespace ZerovaGL
