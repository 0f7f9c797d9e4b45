// Styles, sizes, full screen and layout of a generic window, on its
// user-interface thread.
#include <windows.h>

#include <imm.h>

#include "graphics/window/display/display_mode.h"
#include "graphics/window/layout/window_presentation.h"

namespace ZerovaGL {

using C = ZGLWindowConstants;

namespace {

// Performs the native side of styles, sizes, full screen and placement on a window handle and a
// state block. Entering full screen saves the normal rectangle, offers the switch to the view
// producer and otherwise covers the monitor itself; leaving undoes this and ends in
// zglApplyStyles. That function is the common path for style changes and finishes with a size
// step, which runs through the owner's hooks when they are set. Placement beside a parent gathers
// rectangles in screen coordinates, has the result computed elsewhere and then moves the window.
ZGLEdges EdgesOf(const RECT& r) {
    return {static_cast<i32>(r.left), static_cast<i32>(r.top), static_cast<i32>(r.right),
            static_cast<i32>(r.bottom)};
}

// The window's client area in screen coordinates.
ZGLEdges ClientOnScreen(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    // A client rectangle starts at 0, 0, so its right and bottom are its width and height. Origin
    // (108, 131) with a client of 640 by 480 gives right 748 and bottom 611.
    return {static_cast<i32>(origin.x), static_cast<i32>(origin.y),
            static_cast<i32>(origin.x + client.right), static_cast<i32>(origin.y + client.bottom)};
}

// The rectangle kept on the monitor (keeping its size when asked), or as it
// is without a display-mode object.
void Clamp(ZGLDisplayMode* displayMode, i32& x, i32& y, i32& width, i32& height, bool keepSize) {
    if (!displayMode)
        return;
    Point position{x, y};
    Size size{width, height};
    displayMode->ClampToMonitor(&position, &size, keepSize);
    x = position.x;
    y = position.y;
    width = size.width;
    height = size.height;
}

}  // namespace

void zglRefreshSizes(void* handle, ZGLWindowPresentation& state) {
    HWND window = static_cast<HWND>(handle);
    RECT client{};
    GetClientRect(window, &client);
    state.clientWidth = client.right - client.left;
    state.clientHeight = client.bottom - client.top;
    if (!state.displayWindow) {
        state.logicalWidth = state.clientWidth;
        state.logicalHeight = state.clientHeight;
    }
    if (state.producerSetSizes)
        state.producerSetSizes(state.producer, state.logicalWidth, state.logicalHeight,
                               state.clientWidth, state.clientHeight);
}

void zglFitWindowToLogicalSize(void* handle, ZGLWindowPresentation& state) {
    HWND window = static_cast<HWND>(handle);
    RECT rect{}, client{};
    // If either rectangle cannot be read, the window is left as it is instead of being sized from
    // zeros.
    if (!GetWindowRect(window, &rect) || !GetClientRect(window, &client))
        return;
    ZGLEdges edges = EdgesOf(rect);
    if (!zglFitWindowToLogical(edges, client.right, client.bottom, state.logicalWidth,
                               state.logicalHeight))
        return;
    i32 x = edges.left, y = edges.top, width = edges.Width(), height = edges.Height();
    Clamp(state.displayMode, x, y, width, height, false);
    MoveWindow(window, x, y, width, height, TRUE);
}

namespace {

// With a hook set, the new sizes land in the owner and the ones in the state block are not
// updated.
void RefreshSizes(HWND window, ZGLWindowPresentation& state) {
    if (state.refreshSizes)
        state.refreshSizes(state.owner);
    else
        zglRefreshSizes(window, state);
}

void FitToLogicalSize(HWND window, ZGLWindowPresentation& state) {
    if (state.fitToLogicalSize)
        state.fitToLogicalSize(state.owner);
    else
        zglFitWindowToLogicalSize(window, state);
}

}  // namespace

void zglApplyStyles(void* handle, ZGLWindowPresentation& state, bool fullScreen) {
    HWND window = static_cast<HWND>(handle);
    // With input methods enabled, the context kept from an earlier detach is attached again. The
    // request to open it counts once and is cleared even if no context was kept.
    if (state.flags & C::flagEnableIME) {
        if (state.imeContext) {
            ImmAssociateContext(window, static_cast<HIMC>(state.imeContext));
            if (state.flags & C::flagOpenIME)
                ImmSetOpenStatus(static_cast<HIMC>(state.imeContext), TRUE);
        }
        state.flags &= ~C::flagOpenIME;
    } else {
        HIMC previous = ImmAssociateContext(window, nullptr);
        // ImmAssociateContext returns null when the window is already detached; keeping the stored
        // context then means that a second pass does not lose it.
        if (previous)
            state.imeContext = previous;
    }
    // Class style and background brush belong to the window class, so these changes reach other
    // windows of the same class too.
    SetClassLongPtrW(
        window, GCL_STYLE,
        zglClassStyleFromFlags(static_cast<u32>(GetClassLongPtrW(window, GCL_STYLE)), state.flags));
    SetWindowLongPtrW(
        window, GWL_STYLE,
        static_cast<LONG>(WindowStyleFromFlags(
            static_cast<u32>(GetWindowLongPtrW(window, GWL_STYLE)), state.flags, fullScreen)));
    // The old word is kept to see whether the topmost bit changed; the Z order is touched only
    // then.
    const u32 exStyle = static_cast<u32>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    const u32 newExStyle = zglExStyleFromFlags(exStyle, fullScreen, state.mode, state.layered);
    SetWindowLongPtrW(window, GWL_EXSTYLE, newExStyle);
    // The topmost bit of the style word alone does not move the window in
    // the Z order: the system does that only through SetWindowPos.
    if ((exStyle ^ newExStyle) & window_style::kExTopmost)
        SetWindowPos(window,
                     (newExStyle & window_style::kExTopmost) ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0,
                     0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_FRAME);
    // Windows caches frame data, and SWP_FRAMECHANGED makes it apply the new styles. The size
    // steps follow because a different frame changes the client area.
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    // The black brush is a stock object and needs no deletion; zero leaves the class without a
    // background brush.
    SetClassLongPtrW(window, GCLP_HBRBACKGROUND,
                     (state.flags & C::flagBlackBack)
                         ? reinterpret_cast<LONG_PTR>(GetStockObject(BLACK_BRUSH))
                         : 0);
    // In full screen or with a variable size the window decides and the sizes are read from it;
    // otherwise the logical size decides and the window is resized.
    if (fullScreen || (state.flags & C::flagVariableWindowSize))
        RefreshSizes(window, state);
    else
        FitToLogicalSize(window, state);
    switch (zglOneShotAction(state.flags, fullScreen)) {
        case ZGLOneShotAction::minimize:
            ShowWindow(window, SW_MINIMIZE);
            break;
        case ZGLOneShotAction::maximize:
            ShowWindow(window, SW_MAXIMIZE);
            break;
        case ZGLOneShotAction::normalize:
            FitToLogicalSize(window, state);
            break;
        case ZGLOneShotAction::none:
            break;
    }
    // Clearing these bits keeps the next style change from minimizing, maximizing or normalizing
    // the window again.
    state.flags &= ~(C::flagDoMinimize | C::flagDoMaximize | C::flagDoNormalize);
}

ZGLEdges zglNormalWindowRect(void* handle) {
    HWND window = static_cast<HWND>(handle);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    RECT rect{};
    if (GetWindowPlacement(window, &placement))
        rect = placement.rcNormalPosition;
    else
        GetWindowRect(window, &rect);
    return EdgesOf(rect);
}

void zglEnterFullScreen(void* handle, ZGLWindowPresentation& state) {
    HWND window = static_cast<HWND>(handle);
    // An earlier full screen is left first, so the rectangle saved next is that of the normal
    // window and not the one covering the monitor.
    if (state.fullScreen)
        zglLeaveFullScreen(window, state, false);
    state.savedRect = zglNormalWindowRect(window);
    const RECT saved{state.savedRect.left, state.savedRect.top, state.savedRect.right,
                     state.savedRect.bottom};

    SSystem::SString device;
    void* monitor = nullptr;
    const char16_t* deviceName = nullptr;
    if (state.displayMode) {
        const Rect rect{saved.left, saved.top, saved.right - saved.left, saved.bottom - saved.top};
        deviceName = state.displayMode->FindMonitorDevice(device, &rect, &monitor);
    }
    // The producer has the first say. If it accepts, the display mode, styles and window rectangle
    // are not touched here.
    state.producerFullScreen =
        state.producerEnterFullScreen &&
        state.producerEnterFullScreen(state.producer, state.bits, state.frequency,
                                      state.physicalModeAllowed, deviceName);
    if (!state.producerFullScreen) {
        // The physical mode changes only when allowed and when a matching mode was found. A failed
        // change is ignored, and the window then covers the monitor at its present resolution.
        if (state.physicalModeAllowed && state.displayMode && deviceName &&
            state.displayMode->FindDisplayMode(static_cast<u32>(state.logicalWidth),
                                               static_cast<u32>(state.logicalHeight), state.bits,
                                               state.frequency, deviceName) != 0)
            static_cast<void>(state.displayMode->ApplyDisplayMode(deviceName));
        // Measured after the mode change, so the new resolution counts. The primary screen is the
        // default; a second monitor spanning 1920 to 3200 across and 0 to 1024 down gives a window
        // of 1280 by 1024 at x 1920.
        RECT target{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (monitor && GetMonitorInfoW(static_cast<HMONITOR>(monitor), &info))
            target = info.rcMonitor;
        zglApplyStyles(window, state, true);
        MoveWindow(window, target.left, target.top, target.right - target.left,
                   target.bottom - target.top, TRUE);
    }
    state.fullScreen = true;
}

// The display mode is restored before the window moves, so the saved rectangle is applied at the
// desktop's own resolution. The producer hook is called even if the producer had not taken over
// full screen, so it must accept that.
void zglLeaveFullScreen(void* handle, ZGLWindowPresentation& state, bool destroying) {
    HWND window = static_cast<HWND>(handle);
    if (state.displayMode && state.displayMode->IsDisplaySettingsChanged())
        static_cast<void>(state.displayMode->RestoreDisplayMode());
    if (state.producerLeaveFullScreen)
        state.producerLeaveFullScreen(state.producer);
    state.producerFullScreen = false;
    if (state.fullScreen && !destroying) {
        const ZGLEdges& r = state.savedRect;
        MoveWindow(window, r.left, r.top, r.Width(), r.Height(), TRUE);
        state.fullScreen = false;
        // The windowed styles bring back the frame, and the size step inside then refreshes the
        // sizes or fits the window to the logical size.
        zglApplyStyles(window, state, false);
    }
    // Covers the destroying case too, where the block above is skipped and the native window is
    // left alone.
    state.fullScreen = false;
}

bool zglApplyWindowLayout(void* handle, void* parentHandle, u32 layoutFlags, i32 offsetX,
                          i32 offsetY, i32 baseWidth, i32 baseHeight, ZGLDisplayMode* displayMode) {
    HWND window = static_cast<HWND>(handle);
    HWND parent = static_cast<HWND>(parentHandle);
    if (!window || !parent || layoutFlags == C::layoutNothing)
        return false;
    RECT parentWindow{}, ownWindow{}, client{};
    GetWindowRect(parent, &parentWindow);
    GetWindowRect(window, &ownWindow);
    GetClientRect(window, &client);
    ZGLLayoutInput in;
    in.flags = layoutFlags;
    in.parentWindow = EdgesOf(parentWindow);
    in.parentClient = ClientOnScreen(parent);
    in.ownWindow = EdgesOf(ownWindow);
    in.ownClient = ClientOnScreen(window);
    in.offsetX = offsetX;
    in.offsetY = offsetY;
    in.baseWidth = baseWidth;
    in.baseHeight = baseHeight;
    // The client rectangle starts at zero, so right and bottom serve as width and height.
    in.clientWidth = client.right;
    in.clientHeight = client.bottom;
    ZGLLayoutResult out;
    if (!zglComputeLayout(in, out))
        return false;
    // Here the size is to be kept, so the monitor limit may shift the computed position, unlike
    // the fitting step, which allows the size to change.
    Clamp(displayMode, out.x, out.y, out.width, out.height, true);
    SetWindowPos(window, nullptr, out.x, out.y, out.width, out.height, SWP_NOZORDER);
    return true;
}

}  // namespace ZerovaGL
