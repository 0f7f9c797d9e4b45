// The generic window's optional flags, modes and layout words, and the
// plain arithmetic that turns them into window styles and rectangles. The
// Win32 steps that apply the results live in
// generic_window_styles_win32.cpp.
#pragma once

#include "base/types.h"
#include "graphics/window/layout/window_style.h"

namespace ZerovaGL {

// The generic window's modes, optional flags and layout words (the script
// constants carry these values).
struct ZGLWindowConstants {
    static constexpr i32 modeWindow = 0;
    static constexpr i32 modeNormal = 1;
    static constexpr i32 modeFullScreen = 3;
    static constexpr i32 modeExclusive = 7;

    static constexpr u64 flagUseDblClick = 0x1;
    static constexpr u64 flagAllowClose = 0x2;
    static constexpr u64 flagBlackBack = 0x4;
    static constexpr u64 flagEnableIME = 0x8;
    static constexpr u64 flagAllowMinimize = 0x10;
    static constexpr u64 flagGrantScreenSave = 0x20;
    static constexpr u64 flagGrantMonitorSave = 0x40;
    static constexpr u64 flagGrantPowerSuspend = 0x80;
    static constexpr u64 flagVariableWindowSize = 0x100;
    static constexpr u64 flagAllowMaximize = 0x200;
    static constexpr u64 flagChildWindow = 0x1000;
    static constexpr u64 flagPopupWindow = 0x2000;
    static constexpr u64 flagInvisibleWindow = 0x4000;
    static constexpr u64 flagOpenIME = 0x10000;
    static constexpr u64 flagDoMinimize = 0x20000;
    static constexpr u64 flagDoMaximize = 0x40000;
    static constexpr u64 flagDoNormalize = 0x80000;
    // A CreateWindow flag.
    static constexpr u64 flagLayeredWindow = 0x1;

    static constexpr u32 layoutNothing = 0;
    static constexpr u32 layoutOffsetClient = 1;
    static constexpr u32 layoutDockingLeft = 2;
    static constexpr u32 layoutDockingRight = 3;
    static constexpr u32 layoutDockingUpper = 4;
    static constexpr u32 layoutDockingUnder = 5;
    static constexpr u32 layoutDockingMask = 15;
    static constexpr u32 layoutAlignLeft = 0;
    static constexpr u32 layoutAlignTop = 0;
    static constexpr u32 layoutAlignCenter = 16;
    static constexpr u32 layoutAlignRight = 32;
    static constexpr u32 layoutAlignBottom = 32;
    static constexpr u32 layoutAlignAccording = 48;
    static constexpr u32 layoutAlignMask = 48;
    static constexpr u32 layoutTypeClient = 0;
    static constexpr u32 layoutTypeWindow = 64;
};

// Further system style bits of these steps (the window style's own are in
// window_style.h).
namespace window_style {
inline constexpr u32 kExTopmost = 0x00000008;
inline constexpr u32 kExLayered = 0x00080000;
inline constexpr u32 kClassDblClks = 0x0008;
inline constexpr u32 kClassNoClose = 0x0200;
inline constexpr u32 kClassIme = 0x00010000;
}  // namespace window_style

// An edge rectangle in screen pixels (right and bottom exclusive).
struct ZGLEdges {
    i32 left = 0;
    i32 top = 0;
    i32 right = 0;
    i32 bottom = 0;
    i32 Width() const { return right - left; }
    i32 Height() const { return bottom - top; }
};

// The extended style: topmost for full screen above mode 6, else layered
// for a layered window; other bits kept.
u32 zglExStyleFromFlags(u32 exStyle, bool fullScreen, int mode, bool layered);
// The class style: double clicks and the close box from the flags; the
// input-method bit cleared.
u32 zglClassStyleFromFlags(u32 classStyle, u64 flags);

// What the one-shot flags ask of ApplyStyles (at most one of them acts).
enum class ZGLOneShotAction { none, minimize, maximize, normalize };
ZGLOneShotAction zglOneShotAction(u64 flags, bool fullScreen);

// The window rectangle that gives the client area the logical size: grown
// or shrunk by the difference. False (rectangle unchanged) when there is
// no difference.
bool zglFitWindowToLogical(ZGLEdges& window, i32 clientWidth, i32 clientHeight, i32 logicalWidth,
                           i32 logicalHeight);

// What a child window's layout is computed from (screen coordinates).
struct ZGLLayoutInput {
    u32 flags = 0;          // layout flags
    ZGLEdges parentWindow;  // the parent's window rectangle
    ZGLEdges parentClient;  // the parent's client area in screen coordinates
    ZGLEdges ownWindow;     // this window's rectangle
    ZGLEdges ownClient;     // this window's client area in screen coordinates
    i32 offsetX = 0;
    i32 offsetY = 0;
    i32 baseWidth = 0;
    i32 baseHeight = 0;
    i32 clientWidth = 0;  // the current client size
    i32 clientHeight = 0;
};
struct ZGLLayoutResult {
    i32 x = 0;
    i32 y = 0;
    i32 width = 0;  // window size: content and insets
    i32 height = 0;
};
// The window position and size the layout flags ask for; false for
// layoutNothing or a docking value without a meaning.
bool zglComputeLayout(const ZGLLayoutInput& in, ZGLLayoutResult& out);

}  // namespace ZerovaGL
