// What the display methods, menus and input devices need of an engine
// window, as replaceable entries: by default the window's own operations;
// tests put fakes over plain Win32 windows in their place.
#pragma once

#include "base/types.h"

namespace SSystem {
class SProcedure;
}

namespace ZerovaGL {

class ZGLAbstractWindow;
class ZGLWindowMenu;

struct ZGLWindowLink {
    // The Win32 window (HWND) or null.
    void* (*windowHandle)(ZGLAbstractWindow* window) = nullptr;
    // Asks the window for a new frame.
    void (*postUpdate)(ZGLAbstractWindow* window) = nullptr;
    // Runs the procedure on the window's user-interface thread; non-zero
    // when it could not be handed over (the procedure is then not run).
    NBXError (*postUIThread)(ZGLAbstractWindow* window, SSystem::SProcedure* procedure) = nullptr;
    // View coordinates to screen coordinates.
    void (*screenPositionFromClient)(ZGLAbstractWindow* window, double& x, double& y) = nullptr;
    // Makes the menu the window's bar (null: none).
    void (*attachMenu)(ZGLAbstractWindow* window, ZGLWindowMenu* menu) = nullptr;
};

// The process's link; change it only while no window is served.
ZGLWindowLink& zglWindowLink();

// The entries with null windows and missing entries answered: null, nothing,
// 1, and the position unchanged.
void* zglWindowHandleOf(ZGLAbstractWindow* window);
void zglPostWindowUpdate(ZGLAbstractWindow* window);
[[nodiscard]] NBXError zglPostToWindowThread(ZGLAbstractWindow* window,
                                             SSystem::SProcedure* procedure);
void zglScreenPositionFromClient(ZGLAbstractWindow* window, double& x, double& y);
void zglAttachWindowMenu(ZGLAbstractWindow* window, ZGLWindowMenu* menu);

}  // namespace ZerovaGL
