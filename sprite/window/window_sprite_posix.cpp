// Without engine windows no window sprite exists: none is created by name
// and none is found up a tree. The class record stays, for the casts of
// portable code.
#include "sprite/window/window_sprite.h"

const NBXClassInfo ZerovaGL::ZGLWindowSprite::classInfo = {
    "ZerovaGL::ZGLWindowSprite", &ZerovaGL::ZGLSprite::classInfo, nullptr};

namespace ZerovaGL {

ZGLWindowSprite* ZGLWindowSprite::FindWindowSprite(ZGLSprite*, ZGLSprite::Point*) {
    return nullptr;
}

ZGLObjectFactory zglWindowSpriteFactory() {
    return nullptr;
}

}  // namespace ZerovaGL
