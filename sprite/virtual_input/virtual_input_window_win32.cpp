// The virtual input on a window sprite: its filter as the window's post
// listeners, and the joystick captured on the window.
#include "sprite/virtual_input/virtual_input.h"
#include "sprite/window/window_sprite.h"

namespace ZerovaGL {

void ZGLVirtualInput::AttachPostListenerToWindow(ZGLWindowSprite* windowSprite) {
    if (!windowSprite)
        return;
    windowSprite->GetMouseAdapter().AttachListener(&filter);
    windowSprite->GetKeyAdapter().AttachListener(&filter);
    static_cast<void>(CaptureJoyStick(windowSprite));
}

void ZGLVirtualInput::DetachPostListenerToWindow(ZGLWindowSprite* windowSprite) {
    if (!windowSprite)
        return;
    // The setters take the SSystem lock: scripts call this from their own
    // threads.
    windowSprite->GetMouseAdapter().AttachListener(nullptr);
    windowSprite->GetKeyAdapter().AttachListener(nullptr);
    ReleaseJoyStick(windowSprite);
}

}  // namespace ZerovaGL
