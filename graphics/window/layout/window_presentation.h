// The Win32 steps of a generic window's presentation: applying the style
// words, refreshing and fitting sizes, entering and leaving full screen,
// and placing a window beside its parent. They run on the window's
// user-interface thread; the window keeps its state in a
// ZGLWindowPresentation and reaches its view producer through the hooks.
// Built on Windows.
#pragma once

#include "base/types.h"
#include "graphics/window/layout/window_styles.h"

namespace ZerovaGL {

class ZGLDisplayMode;

struct ZGLWindowPresentation {
    u64 flags = 0;  // the optional flags
    int mode = ZGLWindowConstants::modeNormal;
    bool layered = false;
    bool displayWindow = false;  // the logical size does not follow the client
    bool fullScreen = false;
    bool physicalModeAllowed = false;
    bool producerFullScreen = false;
    i32 logicalWidth = 0;
    i32 logicalHeight = 0;
    i32 clientWidth = 0;
    i32 clientHeight = 0;
    u32 bits = 0;
    u32 frequency = 0;
    ZGLEdges savedRect;          // the window rectangle before full screen
    void* imeContext = nullptr;  // HIMC kept while detached
    ZGLDisplayMode* displayMode = nullptr;

    // The view producer (any hook may be null).
    void* producer = nullptr;
    bool (*producerEnterFullScreen)(void* producer, u32 bits, u32 frequency, bool physicalMode,
                                    const char16_t* monitorDevice) = nullptr;
    void (*producerLeaveFullScreen)(void* producer) = nullptr;
    void (*producerSetSizes)(void* producer, i32 viewWidth, i32 viewHeight, i32 clientWidth,
                             i32 clientHeight) = nullptr;
    // The window's own size steps, used in place of zglRefreshSizes and
    // zglFitWindowToLogicalSize when set (owner: whatever they need).
    void* owner = nullptr;
    void (*refreshSizes)(void* owner) = nullptr;
    void (*fitToLogicalSize)(void* owner) = nullptr;
};

// Input method, class style, window styles, background brush, sizes and
// the one-shot flags (cleared afterwards) for the window (HWND).
void zglApplyStyles(void* window, ZGLWindowPresentation& state, bool fullScreen);
// Client size from the window; the logical size follows it unless this is
// a display window; the producer hears both.
void zglRefreshSizes(void* window, ZGLWindowPresentation& state);
// Resizes the window so its client area has the logical size, kept on the
// monitor.
void zglFitWindowToLogicalSize(void* window, ZGLWindowPresentation& state);
// The window's normal-position rectangle (its rectangle when that fails).
ZGLEdges zglNormalWindowRect(void* window);
void zglEnterFullScreen(void* window, ZGLWindowPresentation& state);
void zglLeaveFullScreen(void* window, ZGLWindowPresentation& state, bool destroying);

// Places the window beside its parent (both HWND) as the layout flags ask,
// kept on the monitor; false when the flags ask for nothing.
bool zglApplyWindowLayout(void* window, void* parent, u32 layoutFlags, i32 offsetX, i32 offsetY,
                          i32 baseWidth, i32 baseHeight, ZGLDisplayMode* displayMode);

}  // namespace ZerovaGL
