// Without engine windows no window sprite is over a target: there is no
// pointer to follow.
#include "sprite/scroller/mouse_scroller.h"

namespace ZerovaGL {

void ZGLSpriteMouseScroller::RefreshWindowMouse(ZGLSprite*) {}

}  // namespace ZerovaGL
