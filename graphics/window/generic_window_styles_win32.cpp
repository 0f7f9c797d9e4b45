// Styles, full screen and layout of a generic window, and attaching a menu.
//
// Interim forms: the windowed style word and the class style are applied,
// full screen is only marked (with the producer told), layout and menus do
// nothing yet. The complete steps replace this file.
#include "graphics/window/window_style.h"
#include "graphics/window/window_win32.h"

namespace ZerovaGL {

using namespace window_win32;

void ZGLGenericWindow::ApplyStyles(bool fullScreenStyles) {
    HWND hwnd = AsHwnd(handle);
    if (!hwnd)
        return;
    const LONG_PTR current = GetWindowLongPtrW(hwnd, GWL_STYLE);
    SetWindowLongPtrW(hwnd, GWL_STYLE,
                      static_cast<LONG_PTR>(WindowStyleFromFlags(static_cast<u32>(current),
                                                                 optionalFlags, fullScreenStyles)));
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void ZGLGenericWindow::EnterFullScreen() {
    fullScreen = true;
}

void ZGLGenericWindow::LeaveFullScreen() {
    if (ZGLWindowViewProducer* producer = GetViewProducer())
        producer->LeaveFullScreen(this);
    producerFullScreen = false;
    fullScreen = false;
}

void ZGLGenericWindow::ApplyLayout() {}

NBXError ZGLGenericWindow::AttachMenu(ZGLWindowMenu*) {
    return NBX_FAILURE;
}

}  // namespace ZerovaGL
