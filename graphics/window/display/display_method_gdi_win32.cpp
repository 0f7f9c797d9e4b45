// GDI output of the display methods.
#include <windows.h>

#include "graphics/dib/dib_bitmap.h"
#include "graphics/window/core/window_link.h"
#include "graphics/window/display/display_method.h"

namespace ZerovaGL {

void ZGLWindowGDIDisplayMethod::CopyImageToWindow(ZGLAbstractWindow* window,
                                                  ZGLImageObject* image) {
    HWND handle = static_cast<HWND>(zglWindowHandleOf(window));
    ZGLImageWin32DIBitmap* dib = zglGetImageDIBitmap(image);
    // A missing window or DIB section ends the call before a device context is taken, so there is
    // nothing to release.
    if (!handle || !dib || !dib->GetDeviceContext())
        return;
    const ZGLImageBuffer& record = dib->GetRecord();
    HDC dc = GetDC(handle);
    if (!dc)
        return;
    // The size comes from the DIB, not the window, and nothing is scaled; GDI clips whatever
    // exceeds the client area.
    BitBlt(dc, 0, 0, record.width, record.height, static_cast<HDC>(dib->GetDeviceContext()), 0, 0,
           SRCCOPY);
    ReleaseDC(handle, dc);
}

void ZGLInterleavedGDIDisplayMethod::ClientOrigin(ZGLAbstractWindow* window, i32& x, i32& y) {
    POINT origin{0, 0};
    if (HWND handle = static_cast<HWND>(zglWindowHandleOf(window)))
        ClientToScreen(handle, &origin);
    x = origin.x;
    y = origin.y;
}

void ZGLInterleavedGDIDisplayMethod::InvalidateClient(ZGLAbstractWindow* window) {
    // FALSE leaves the background unerased, so the old picture stays visible until the next paint.
    if (HWND handle = static_cast<HWND>(zglWindowHandleOf(window)))
        InvalidateRect(handle, nullptr, FALSE);
}

}  // namespace ZerovaGL
