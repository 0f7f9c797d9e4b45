/*
 * Opens a real window and redirects the shared window link to it. The token handed to graphics
 * code is the TestWindow's own address, which the link's functions cast back, so the object must
 * outlive every use of its token. Creating, pumping and destroying belong on one thread.
 */
#include "graphics/tests/support/test_window.h"

#include "runtime/thread/procedure.h"
#include "testing/wine_settings.h"

namespace window_testing {

namespace {

constexpr wchar_t kClassName[] = L"nbx_graphics_test_window";

// Windows shown on the virtual X server need the prefix's settings for
// windows without a manager before the tests start.
const bool winePrepared = [] {
    nbx_test::PrepareWineForWindowTests({});
    return true;
}();

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Without validation Windows would keep producing WM_PAINT and the loop in Pump() would not
    // end.
    if (message == WM_PAINT) {
        // What was drawn stays: the tests paint with GetDC.
        ValidateRect(window, nullptr);
        return 0;
    }
    if (message == WM_ERASEBKGND)
        return 1;
    return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterOnce() {
    // The static runs the registration once; a second one under the same name would fail.
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kClassName;
        return RegisterClassW(&windowClass) != 0;
    }();
    static_cast<void>(registered);
}

TestWindow* FromToken(ZerovaGL::ZGLAbstractWindow* window) {
    return reinterpret_cast<TestWindow*>(window);
}

}  // namespace

TestWindow::TestWindow(int x, int y, int width, int height, DWORD style) {
    static_cast<void>(winePrepared);
    RegisterOnce();
    if (style == 0)
        style = WS_POPUP;
    handle_ = CreateWindowExW(0, kClassName, L"test", style | WS_VISIBLE, x, y, width, height,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    Pump();
}

TestWindow::~TestWindow() {
    if (handle_)
        DestroyWindow(handle_);
}

void TestWindow::Pump() {
    MSG message;
    // The null filter takes messages for all windows of the calling thread, and a WM_QUIT does not
    // end the loop.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// The copy is taken before the body changes the shared link through its reference.
TestWindowLink::TestWindowLink() : saved_(ZerovaGL::zglWindowLink()) {
    ZerovaGL::ZGLWindowLink& link = ZerovaGL::zglWindowLink();
    link.windowHandle = [](ZerovaGL::ZGLAbstractWindow* window) -> void* {
        return FromToken(window)->handle_;
    };
    link.postUpdate = [](ZerovaGL::ZGLAbstractWindow* window) { ++FromToken(window)->updates_; };
    // The return value reports the posting, not the outcome of Run().
    link.postUIThread = [](ZerovaGL::ZGLAbstractWindow*, SSystem::SProcedure* procedure) {
        procedure->OnBegin();
        static_cast<void>(procedure->Run());
        procedure->OnEnd();
        return NBX_SUCCESS;
    };
    link.screenPositionFromClient = [](ZerovaGL::ZGLAbstractWindow* window, double& x, double& y) {
        // Fractions are cut off: with the client area at (100, 50), (10.9, 5.2) becomes (110, 55).
        POINT point{static_cast<LONG>(x), static_cast<LONG>(y)};
        ClientToScreen(FromToken(window)->handle_, &point);
        x = point.x;
        y = point.y;
    };
}

TestWindowLink::~TestWindowLink() {
    // Nested links must go in reverse order, or an older copy overwrites the wrong state.
    ZerovaGL::zglWindowLink() = saved_;
}

}  // namespace window_testing
