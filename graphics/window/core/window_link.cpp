// The process's window link and its null-safe callers.
#include "graphics/window/core/window_link.h"

#include "graphics/window/core/abstract_window.h"

namespace ZerovaGL {

namespace {

// The engine window's own operations.
ZGLWindowLink WindowOperations() {
    ZGLWindowLink link;
    // The lambdas capture nothing, which is what lets them convert to the plain function pointers
    // of the link.
    link.windowHandle = [](ZGLAbstractWindow* window) { return window->GetWindowHandle(); };
    link.postUpdate = [](ZGLAbstractWindow* window) {
        static_cast<void>(window->PostUpdate(nullptr));
    };
    link.postUIThread = [](ZGLAbstractWindow* window, SSystem::SProcedure* procedure) {
        return window->PostUIThread(procedure);
    };
    link.screenPositionFromClient = [](ZGLAbstractWindow* window, double& x, double& y) {
        // Works on a copy and writes back only when the window returns a result, so a failed
        // conversion leaves the caller's x and y as they were.
        Vector2D position{x, y};
        if (window->ScreenPositionFromClient(&position)) {
            x = position.x;
            y = position.y;
        }
    };
    link.attachMenu = [](ZGLAbstractWindow* window, ZGLWindowMenu* menu) {
        static_cast<void>(window->AttachMenu(menu));
    };
    return link;
}

}  // namespace

ZGLWindowLink& zglWindowLink() {
    // Built on the first call, with initialisation that C++ makes thread-safe. Later calls return
    // the same object by reference, so a replaced entry takes effect for every caller; those
    // replacements themselves are not synchronised.
    static ZGLWindowLink link = WindowOperations();
    return link;
}

void* zglWindowHandleOf(ZGLAbstractWindow* window) {
    const ZGLWindowLink& link = zglWindowLink();
    return window && link.windowHandle ? link.windowHandle(window) : nullptr;
}

void zglPostWindowUpdate(ZGLAbstractWindow* window) {
    const ZGLWindowLink& link = zglWindowLink();
    if (window && link.postUpdate)
        link.postUpdate(window);
}

NBXError zglPostToWindowThread(ZGLAbstractWindow* window, SSystem::SProcedure* procedure) {
    const ZGLWindowLink& link = zglWindowLink();
    // A missing window, procedure or entry is reported as a failure, so the caller learns that the
    // procedure was not handed over.
    if (!window || !procedure || !link.postUIThread)
        return NBX_FAILURE;
    return link.postUIThread(window, procedure);
}

void zglScreenPositionFromClient(ZGLAbstractWindow* window, double& x, double& y) {
    const ZGLWindowLink& link = zglWindowLink();
    // Nothing tells the caller that the conversion was skipped; x and y then still hold client
    // values.
    if (window && link.screenPositionFromClient)
        link.screenPositionFromClient(window, x, y);
}

void zglAttachWindowMenu(ZGLAbstractWindow* window, ZGLWindowMenu* menu) {
    const ZGLWindowLink& link = zglWindowLink();
    if (window && link.attachMenu)
        link.attachMenu(window, menu);
}

}  // namespace ZerovaGL
