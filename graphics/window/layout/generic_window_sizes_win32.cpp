// Keeping the window's sizes: the client size read back, and the window
// fitted around the logical size.
#include "graphics/window/core/window_win32.h"

namespace ZerovaGL {

using namespace window_win32;

// Measures the native window against the sizes the object keeps. RefreshSizes goes from window to
// fields and on to the view producer, while FitWindowToLogicalSize goes the other way and resizes
// the window. A minimized window has no useful client area, so ClientRectOf then gives its
// restored window rectangle, frame included, or a default Rect if the placement cannot be read.
Rect window_win32::ClientRectOf(HWND hwnd) {
    Rect out;
    if (IsIconic(hwnd)) {
        WINDOWPLACEMENT placement = {};
        placement.length = sizeof(placement);
        if (GetWindowPlacement(hwnd, &placement)) {
            const RECT& r = placement.rcNormalPosition;
            out = {r.left, r.top, r.right - r.left, r.bottom - r.top};
        }
        return out;
    }
    RECT r = {};
    GetClientRect(hwnd, &r);
    out = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    return out;
}

void ZGLGenericWindow::RefreshSizes() {
    HWND hwnd = AsHwnd(handle);
    if (!hwnd)
        return;
    RECT r = {};
    GetClientRect(hwnd, &r);
    clientWidth = r.right - r.left;
    clientHeight = r.bottom - r.top;
    // A display window keeps its logical size, so the producer can be told a view size that
    // differs from the client size.
    if (!displayWindow) {
        logicalWidth = clientWidth;
        logicalHeight = clientHeight;
    }
    if (ZGLWindowViewProducer* producer = GetViewProducer()) {
        producer->SetViewSize(this, logicalWidth, logicalHeight);
        producer->SetClientSize(this, clientWidth, clientHeight);
    }
}

void ZGLGenericWindow::FitWindowToLogicalSize() {
    HWND hwnd = AsHwnd(handle);
    if (!hwnd)
        return;
    RECT client = {};
    RECT window = {};
    GetClientRect(hwnd, &client);
    GetWindowRect(hwnd, &window);
    // Adding the client difference to the outer size keeps the frame as it is: logical 640 by 480,
    // client 600 by 400 and window 616 by 439 give 40 and 80, hence 656 by 519.
    const int dw = logicalWidth - (client.right - client.left);
    const int dh = logicalHeight - (client.bottom - client.top);
    if (dw == 0 && dh == 0)
        return;
    Point position{window.left, window.top};
    Size size{window.right - window.left + dw, window.bottom - window.top + dh};
    displayMode.ClampToMonitor(&position, &size, false);
    MoveWindow(hwnd, position.x, position.y, size.width, size.height, TRUE);
}

}  // namespace ZerovaGL
