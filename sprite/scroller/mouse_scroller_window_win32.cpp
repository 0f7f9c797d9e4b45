// The scroller's window: the first window sprite from the target up.
#include "sprite/scroller/mouse_scroller.h"
#include "sprite/window/window_sprite.h"

namespace ZerovaGL {

void ZGLSpriteMouseScroller::RefreshWindowMouse(ZGLSprite* moved) {
    if (ZGLWindowSprite* window = ZGLWindowSprite::FindWindowSprite(moved, nullptr))
        window->RefreshMousePosition();
}

}  // namespace ZerovaGL
