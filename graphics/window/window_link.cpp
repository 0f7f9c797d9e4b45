// The process's window link and its null-safe callers.
#include "graphics/window/window_link.h"

namespace ZerovaGL {

ZGLWindowLink& zglWindowLink() {
    // Created on the first call, so code that runs during static initialisation can already use
    // the link.
    static ZGLWindowLink link;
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
    // The procedure is not deleted on this path; it stays with the caller, as PostPopup expects.
    if (!window || !procedure || !link.postUIThread)
        return NBX_FAILURE;
    return link.postUIThread(window, procedure);
}

void zglScreenPositionFromClient(ZGLAbstractWindow* window, double& x, double& y) {
    const ZGLWindowLink& link = zglWindowLink();
    // Without a window or a callback, x and y keep their client values and the caller is not told.
    if (window && link.screenPositionFromClient)
        link.screenPositionFromClient(window, x, y);
}

void zglAttachWindowMenu(ZGLAbstractWindow* window, ZGLWindowMenu* menu) {
    const ZGLWindowLink& link = zglWindowLink();
    // A null menu is passed on as it is; DeleteMenu uses that to detach.
    if (window && link.attachMenu)
        link.attachMenu(window, menu);
}

}  // namespace ZerovaGL
