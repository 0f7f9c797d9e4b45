// What the Win32 files of the engine window share: the system headers (with
// the macros that would rename the window's own operations taken back) and
// small helpers. Included only by *_win32.cpp files.
#pragma once

#include <windows.h>

// After windows.h, which they need.
#include <imm.h>
#include <mmsystem.h>

#undef CreateWindow
#undef GetClassName
#undef GetClassInfo
#undef UpdateWindow

#include "base/platform/wide_cast.h"
#include "graphics/window/core/generic_window.h"
#include "runtime/thread/process_locks.h"

namespace ZerovaGL::window_win32 {

inline HWND AsHwnd(void* handle) {
    return static_cast<HWND>(handle);
}

// The graphics lock (ProcessMutex) for one scope, waiting without limit.
using GraphicsLock = SSystem::ProcessLockScope;

// Waits for any of the handles. A caller that holds the graphics lock and is
// not answered within 100 ms gives the lock up completely for the rest of
// the wait (the UI thread takes it around every listener call) and takes it
// back to the same depth afterwards. Returns the index of the signalled
// handle, or -1 when the wait fails.
int WaitReleasingGraphicsLock(const HANDLE* handles, DWORD count);

// The input-method calls of the window procedure, replaceable so tests can
// stand in for an input method (the imm32 functions by default).
struct ImeCalls {
    HIMC(WINAPI* getContext)(HWND) = ImmGetContext;
    BOOL(WINAPI* releaseContext)(HWND, HIMC) = ImmReleaseContext;
    BOOL(WINAPI* setCompositionWindow)(HIMC, LPCOMPOSITIONFORM) = ImmSetCompositionWindow;
    BOOL(WINAPI* setCompositionFont)(HIMC, LPLOGFONTW) = ImmSetCompositionFontW;
    LONG(WINAPI* getCompositionString)(HIMC, DWORD, LPVOID, DWORD) = ImmGetCompositionStringW;
};
ImeCalls& WindowImeCalls();

// The window procedure of every engine window class.
LRESULT CALLBACK GenericWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Pushes a layered window's image to the screen (when the system has
// UpdateLayeredWindow).
void PushLayeredImage(ZGLGenericWindow* window);

// The window's client rectangle as x, y, width, height; the normal-position
// rectangle's size when the window is minimised.
Rect ClientRectOf(HWND hwnd);

}  // namespace ZerovaGL::window_win32
