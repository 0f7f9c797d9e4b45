// Without engine windows no window sprite exists (none can be made or
// found), so there is never one to attach to or detach from.
#include "sprite/virtual_input/virtual_input.h"

namespace ZerovaGL {

void ZGLVirtualInput::AttachPostListenerToWindow(ZGLWindowSprite*) {}

void ZGLVirtualInput::DetachPostListenerToWindow(ZGLWindowSprite*) {}

}  // namespace ZerovaGL
