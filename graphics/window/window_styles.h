// The generic window's optional flags, modes and layout words, and the
// plain arithmetic that turns them into window styles and rectangles. The
// Win32 steps that apply the results live in window_styles_win32.cpp.
#pragma once

#include "base/types.h"

namespace ZerovaGL {

// ---- modes and optional flags (the script constants carry these values) ----
inline constexpr int modeWindow = 0;
inline constexpr int modeNormal = 1;
inline constexpr int modeFullScreen = 3;
inline constexpr int modeExclusive = 7;

inline constexpr u64 flagUseDblClick = 0x1;
inline constexpr u64 flagAllowClose = 0x2;
inline constexpr u64 flagBlackBack = 0x4;
inline constexpr u64 flagEnableIME = 0x8;
inline constexpr u64 flagAllowMinimize = 0x10;
inline constexpr u64 flagGrantScreenSave = 0x20;
inline constexpr u64 flagGrantMonitorSave = 0x40;
inline constexpr u64 flagGrantPowerSuspend = 0x80;
inline constexpr u64 flagVariableWindowSize = 0x100;
inline constexpr u64 flagAllowMaximize = 0x200;
inline constexpr u64 flagChildWindow = 0x1000;
inline constexpr u64 flagPopupWindow = 0x2000;
inline constexpr u64 flagInvisibleWindow = 0x4000;
inline constexpr u64 flagOpenIME = 0x10000;
inline constexpr u64 flagDoMinimize = 0x20000;
inline constexpr u64 flagDoMaximize = 0x40000;
inline constexpr u64 flagDoNormalize = 0x80000;
// The flags that act once, at the next application of the styles.
inline constexpr u64 flagsOneShot = flagOpenIME | flagDoMinimize | flagDoMaximize | flagDoNormalize;
// A flag of CreateWindow, not of the optional flags.
inline constexpr u32 flagLayeredWindow = 0x1;

// ---- layout words ----
inline constexpr u32 layoutNothing = 0;
inline constexpr u32 layoutOffsetClient = 1;
inline constexpr u32 layoutDockingLeft = 2;
inline constexpr u32 layoutDockingRight = 3;
inline constexpr u32 layoutDockingUpper = 4;
inline constexpr u32 layoutDockingUnder = 5;
inline constexpr u32 layoutDockingMask = 15;
inline constexpr u32 layoutAlignLeft = 0;
inline constexpr u32 layoutAlignTop = 0;
inline constexpr u32 layoutAlignCenter = 16;
inline constexpr u32 layoutAlignRight = 32;
inline constexpr u32 layoutAlignBottom = 32;
inline constexpr u32 layoutAlignAccording = 48;
inline constexpr u32 layoutAlignMask = 48;
inline constexpr u32 layoutTypeClient = 0;
inline constexpr u32 layoutTypeWindow = 64;

// ---- the Win32 style bits these steps touch (values of the platform) ----
namespace window_style {
inline constexpr u32 kChild = 0x40000000;
inline constexpr u32 kPopup = 0x80000000;
inline constexpr u32 kVisible = 0x10000000;
inline constexpr u32 kClipSiblings = 0x04000000;
inline constexpr u32 kClipChildren = 0x02000000;
inline constexpr u32 kCaption = 0x00C00000;
inline constexpr u32 kSysMenu = 0x00080000;
inline constexpr u32 kThickFrame = 0x00040000;
inline constexpr u32 kMinimizeBox = 0x00020000;
inline constexpr u32 kMaximizeBox = 0x00010000;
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

// The window style for the optional flags, from the current style and
// whether the window is full screen.
u32 zglStyleFromFlags(u32 style, u64 flags, bool fullScreen);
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
    u32 flags = 0;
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
