// The window operations of a generic window that touch its native window:
// flags, modes and sizes run on the UI thread; positions, caption, cursor
// and render contexts.
#include <cmath>

#include "graphics/window/core/window_win32.h"

namespace ZerovaGL {

using namespace window_win32;
using nbx::platform::AsWide;

// Turns requests on a generic window into changes of its fields and of the native window behind
// them. Flag, mode, size and stereo changes hand the address of a local value through
// CallMethodOnUIThread to a lambda without captures, so that call has to finish before the method
// returns. Before the window is created, flags and layout values are merely stored, while mode,
// size and stereo changes fail. Points travel between view, client and screen coordinates with the
// help of the view producer, and the cursor position methods build on those two conversions.
void ZGLGenericWindow::SetOptionalFlags(u64 flags) {
    if (!created) {
        optionalFlags = flags;
        return;
    }
    NBX_IGNORE_STATUS(CallMethodOnUIThread(
                          [](ZGLGenericWindow* window, void* data) -> i32 {
                              window->optionalFlags = *static_cast<u64*>(data);
                              window->ApplyStyles(window->fullScreen);
                              return 0;
                          },
                          &flags),
                      "a window that cannot take the call keeps its flags");
}

// Modes of 3 and above are full screen, lower ones windowed. Going from 1 to 3 enters full screen,
// 3 to 4 stays there and has its styles applied again, and 4 to 2 leaves it. Asking for the
// current mode succeeds without touching the window.
NBXError ZGLGenericWindow::ChangeCooperationLevel(i32 newMode) {
    if (!created)
        return NBX_FAILURE;
    if (newMode == mode)
        return NBX_SUCCESS;
    return CallMethodOnUIThread(
        [](ZGLGenericWindow* window, void* data) -> i32 {
            // The mode is stored before any step runs, because PresentationOf copies it and the
            // extended style is computed from that copy.
            window->mode = *static_cast<i32*>(data);
            if (window->mode < 3) {
                if (window->fullScreen)
                    window->LeaveFullScreen();
                window->ApplyStyles(false);
            } else {
                if (!window->fullScreen)
                    window->EnterFullScreen();
                window->ApplyStyles(true);
            }
            return 0;
        },
        &newMode);
}

namespace {
struct DisplaySizeRequest {
    i32 width;
    i32 height;
    i32 bits;
    i32 hz;
};
}  // namespace

NBXError ZGLGenericWindow::ChangeDisplaySize(i32 width, i32 height, i32 bits, i32 hz) {
    if (!created)
        return NBX_FAILURE;
    DisplaySizeRequest request{width, height, bits, hz};
    return CallMethodOnUIThread(
        [](ZGLGenericWindow* window, void* data) -> i32 {
            const auto& r = *static_cast<DisplaySizeRequest*>(data);
            // A request equal to the current values ends here, so repeating it does not make a
            // full-screen window leave and enter again.
            if (r.width == window->logicalWidth && r.height == window->logicalHeight &&
                r.bits == window->bitsPerPixel && r.hz == window->frequency)
                return 0;
            // The layout base moves together with the logical size; ApplyLayout passes the base
            // on, so a stale one would place the window by its former size.
            window->logicalWidth = window->layoutBaseWidth = r.width;
            window->logicalHeight = window->layoutBaseHeight = r.height;
            window->bitsPerPixel = r.bits;
            window->frequency = r.hz;
            if (ZGLWindowViewProducer* producer = window->GetViewProducer())
                producer->SetViewSize(window, r.width, r.height);
            if (window->fullScreen)
                window->LeaveFullScreen();
            if (!window->displayWindow)
                window->ApplyLayout();
            // Fitting comes before full screen is entered again, because entering records the
            // normal rectangle that a later leave restores.
            window->FitWindowToLogicalSize();
            if (window->mode >= 3)
                window->EnterFullScreen();
            return 0;
        },
        &request);
}

namespace {
// Carries the caller's methodId pointer without copying the text, so the text must stay valid
// until the UI thread has run the request.
struct StereoRequest {
    const char16_t* methodId;
    i64 parameter;
};
}  // namespace

NBXError ZGLGenericWindow::SetStereoDisplayMode(const char16_t* methodId, i64 parameter) {
    if (!created)
        return NBX_FAILURE;
    StereoRequest request{methodId, parameter};
    return CallMethodOnUIThread(
        [](ZGLGenericWindow* window, void* data) -> i32 {
            const auto& r = *static_cast<StereoRequest*>(data);
            ZGLWindowViewProducer* producer = window->GetViewProducer();
            if (!producer)
                return 1;
            // A producer that cannot show the method leads to a new choice of display method,
            // after which the producer is fetched again instead of using the earlier pointer.
            if (!producer->IsSupportedStereoDisplayMode(window, r.methodId)) {
                window->ChooseDisplayMethod(r.methodId);
                producer = window->GetViewProducer();
            }
            const NBXError result = producer->SetStereoDisplayMode(window, r.methodId, r.parameter);
            // A successful switch measures the client area afresh and reports view and client
            // sizes to the producer; a failed one leaves the sizes alone.
            if (result == NBX_SUCCESS)
                window->RefreshSizes();
            return static_cast<i32>(result);
        },
        &request);
}

// In full screen this answers with the rectangle saved on entry. Otherwise it asks for the window
// placement, so a minimized or maximized window reports its restored rectangle. Either output may
// be null; edges 100, 80, 740, 560 give position (100, 80) and size 640 by 480.
NBXError ZGLGenericWindow::GetNormalWindowPosition(Point* position, Size* size) {
    if (!created)
        return NBX_FAILURE;
    RECT r = {savedWindowRect.left, savedWindowRect.top, savedWindowRect.right,
              savedWindowRect.bottom};
    if (!fullScreen) {
        WINDOWPLACEMENT placement = {};
        placement.length = sizeof(placement);
        if (!GetWindowPlacement(AsHwnd(handle), &placement))
            return NBX_FAILURE;
        r = placement.rcNormalPosition;
    }
    if (position)
        *position = {r.left, r.top};
    if (size)
        *size = {r.right - r.left, r.bottom - r.top};
    return NBX_SUCCESS;
}

NBXError ZGLGenericWindow::GetInternalDisplayPosition(Rect* renderArea, Rect* displayArea) {
    ZGLWindowViewProducer* producer = GetViewProducer();
    if (!created || !producer)
        return NBX_FAILURE;
    Rect scratch;
    // The producer gets a real rectangle to fill even when the caller does not want the display
    // area.
    producer->GetViewRect(displayArea ? displayArea : &scratch);
    Rect render;
    // When the producer has no display rectangle to report, the render area falls back to the
    // client rectangle, which for a minimized window is its restored rectangle.
    if (producer->GetDisplayRect(&render)) {
        if (renderArea)
            *renderArea = render;
        return NBX_SUCCESS;
    }
    if (renderArea)
        *renderArea = ClientRectOf(AsHwnd(handle));
    return NBX_SUCCESS;
}

NBXError ZGLGenericWindow::SetExteriorBackgroundFrame(u32 flags, u32 rgbColor, ZGLImageObject* tile,
                                                      ZGLImageObject* left, ZGLImageObject* right,
                                                      ZGLImageObject* upper,
                                                      ZGLImageObject* under) {
    {
        GraphicsLock lock;
        viewFramework.SetExteriorBackgroundFrame(flags, rgbColor, tile, left, right, upper, under);
    }
    if (created)
        NBX_IGNORE_STATUS(PostUpdate(nullptr), "the frame shows with the next paint anyway");
    return NBX_FAILURE;
}

NBXError ZGLGenericWindow::SetWindowLayout(u32 flags, i32 x, i32 y) {
    {
        // The lock covers just the writes. ApplyLayout takes the same lock on the UI thread, so
        // holding it across the call below could leave both threads waiting for each other.
        GraphicsLock lock;
        layoutFlags = flags;
        layoutOffsetX = x;
        layoutOffsetY = y;
        layoutBaseWidth = logicalWidth;
        layoutBaseHeight = logicalHeight;
    }
    if (created)
        NBX_IGNORE_STATUS(CallMethodOnUIThread(
                              [](ZGLGenericWindow* window, void*) -> i32 {
                                  window->ApplyLayout();
                                  return 0;
                              },
                              nullptr),
                          "the layout is applied again with the next move or size");
    return NBX_SUCCESS;
}

namespace {

// Rounds to the nearest pixel with halves going away from zero: 10.5 becomes 11 and -0.5 becomes
// -1. A plain cast would pull both towards zero.
POINT Rounded(const Vector2D& v) {
    return {static_cast<LONG>(std::lround(v.x)), static_cast<LONG>(std::lround(v.y))};
}

}  // namespace

// Converts in place from view to client to screen coordinates and returns the same pointer.
// Without a producer or a created window the point comes back unchanged, so a caller cannot tell
// from the result whether it was converted.
Vector2D* ZGLGenericWindow::ScreenPositionFromClient(Vector2D* position) {
    ZGLWindowViewProducer* producer = GetViewProducer();
    if (!position || !producer || !created)
        return position;
    producer->ViewToClient(position);
    POINT p = Rounded(*position);
    ClientToScreen(AsHwnd(handle), &p);
    *position = {static_cast<double>(p.x), static_cast<double>(p.y)};
    return position;
}

// The reverse path: screen to client in whole pixels, then client to view. The last step works on
// doubles, so the result may have a fraction.
Vector2D* ZGLGenericWindow::ClientPositionFromScreen(Vector2D* position) {
    ZGLWindowViewProducer* producer = GetViewProducer();
    if (!position || !producer || !created)
        return position;
    POINT p = Rounded(*position);
    ScreenToClient(AsHwnd(handle), &p);
    *position = {static_cast<double>(p.x), static_cast<double>(p.y)};
    producer->ClientToView(position);
    return position;
}

// The rectangle argument is ignored and the whole client area is repainted. An ordinary window is
// invalidated without erasing its background; a layered one gets a posted WM_PAINT. Neither waits
// for the painting.
NBXError ZGLGenericWindow::PostUpdate(const Rect*) {
    if (!created)
        return NBX_FAILURE;
    if (layered)
        PostMessageW(AsHwnd(handle), WM_PAINT, 0, 0);
    else
        InvalidateRect(AsHwnd(handle), nullptr, FALSE);
    return NBX_SUCCESS;
}

// The caption goes through the wide call, so that every character shows
// whatever the ANSI code page.
NBXError ZGLGenericWindow::SetWindowCaption(const char16_t* text) {
    if (!created)
        return NBX_FAILURE;
    SSystem::SString copy;
    {
        SSystem::SCriticalSectionLock guard(SSystem::ProcessCriticalSection);
        caption = text;
        // SetWindowTextW sends a message to the window's own thread and waits for it, so the text
        // is copied under the lock and the call is made after releasing it.
        copy = caption;
    }
    SetWindowTextW(AsHwnd(handle), AsWide(copy.GetText()));
    return NBX_SUCCESS;
}

namespace {

// Pairs names with system cursors, since the Win32 IDC_ values are numeric resource identifiers
// and cannot be looked up by their text.
struct StandardCursor {
    const char16_t* id;
    LPCWSTR cursor;
};
const StandardCursor kStandardCursors[] = {
    {u"IDC_ARROW", IDC_ARROW}, {u"IDC_IBEAM", IDC_IBEAM},     {u"IDC_WAIT", IDC_WAIT},
    {u"IDC_CROSS", IDC_CROSS}, {u"IDC_UPARROW", IDC_UPARROW}, {u"IDC_SIZE", IDC_SIZE},
    {u"IDC_HELP", IDC_HELP},   {u"IDC_HAND", IDC_HAND},
};

}  // namespace

// Looks for a cursor resource of that name in the program's module first, then among the standard
// names, and ends with the arrow. A null id means the arrow. The handle is only stored here, not
// made the current cursor.
NBXError ZGLGenericWindow::SetCursor(const char16_t* id) {
    if (!id)
        id = u"IDC_ARROW";
    if (cursorId.CompareWide(id) == 0)
        return NBX_SUCCESS;
    HCURSOR loaded = LoadCursorW(GetModuleHandleW(nullptr), AsWide(id));
    // The id is recorded even if the module lacks it, so asking again for an unknown name returns
    // early and keeps the fallback.
    cursorId = id;
    if (!loaded) {
        LPCWSTR standard = IDC_ARROW;
        for (const StandardCursor& entry : kStandardCursors) {
            if (SSystem::SString::CompareStrings(entry.id, id) == 0)
                standard = entry.cursor;
        }
        loaded = LoadCursorW(nullptr, standard);
    }
    cursor = loaded;
    return NBX_SUCCESS;
}

// Before creation x and y are screen coordinates; afterwards they are view coordinates and go
// through ScreenPositionFromClient.
NBXError ZGLGenericWindow::MoveCursorPosition(i32 x, i32 y, i32) {
    if (!created) {
        SetCursorPos(x, y);
        return NBX_SUCCESS;
    }
    Vector2D position{static_cast<double>(x), static_cast<double>(y)};
    ScreenPositionFromClient(&position);
    const POINT p = Rounded(position);
    SetCursorPos(p.x, p.y);
    return NBX_SUCCESS;
}

// Mirrors MoveCursorPosition: screen coordinates before creation, view coordinates after it,
// rounded again because the view conversion can yield fractions.
NBXError ZGLGenericWindow::GetCursorPosition(Point* out, i32) {
    POINT p = {};
    GetCursorPos(&p);
    Vector2D position{static_cast<double>(p.x), static_cast<double>(p.y)};
    if (created)
        ClientPositionFromScreen(&position);
    if (out) {
        const POINT rounded = Rounded(position);
        *out = {rounded.x, rounded.y};
    }
    return NBX_SUCCESS;
}

// Finds the monitor from the whole window rectangle, frame included. Zero means that there is no
// window or that no monitor device was found.
i32 ZGLGenericWindow::GetMonitorFrequency() {
    if (!created)
        return 0;
    RECT r = {};
    if (!GetWindowRect(AsHwnd(handle), &r))
        return 0;
    const Rect rect = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    SSystem::SString device;
    if (!displayMode.FindMonitorDevice(device, &rect, nullptr))
        return 0;
    return displayMode.GetDisplayFrequency(device.GetText());
}

ZGLPaintContextInterface* ZGLGenericWindow::GetRenderContext() {
    ZGLWindowViewProducer* producer = GetViewProducer();
    if (!created || !producer)
        return nullptr;
    return producer->GetRenderContext(this, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// Counterpart of GetRenderContext: the context goes back to the producer before Present is called,
// so drawing must be finished by then.
void ZGLGenericWindow::ReleaseRenderContext(ZGLPaintContextInterface* context) {
    ZGLWindowViewProducer* producer = GetViewProducer();
    if (!producer)
        return;
    producer->ReleaseRenderContext(this, context, 0);
    producer->Present(this, true, 0);
}

}  // namespace ZerovaGL
