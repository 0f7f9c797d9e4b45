// The style word from the optional flags.
#include "graphics/window/layout/window_style.h"

#include "graphics/window/core/generic_window.h"

namespace ZerovaGL {

// Rewrites the flag-driven bits of the style word it is given, setting or clearing them so that a
// bit left by an earlier call does not linger; bits it does not name pass through. Full screen
// leaves early, once the caption and sizing bits are stripped.
u32 WindowStyleFromFlags(u32 s, u64 flags, bool fullScreen) {
    using namespace window_style;
    using F = ZGLWindowConstants;
    s |= kClipSiblings | kClipChildren;
    if (flags & F::flagChildWindow)
        s |= kChild;
    else
        s &= ~kChild;
    if (flags & F::flagPopupWindow) {
        s &= ~kCaption;
        s |= kPopup;
    } else {
        s &= ~(kPopup | kCaption);
        s |= kCaption;
    }
    if (flags & F::flagInvisibleWindow)
        s &= ~kVisible;
    else
        s |= kVisible;
    if (flags & (F::flagAllowClose | F::flagAllowMinimize | F::flagAllowMaximize))
        s |= kSysMenu;
    else
        s &= ~kSysMenu;
    if (flags & F::flagAllowMinimize)
        s |= kSysMenu | kMinimizeBox;
    else
        s &= ~kMinimizeBox;
    // Cleared up front because only the windowed, resizable path below sets them again:
    // flagAllowMaximize without flagVariableWindowSize gives no maximize box.
    s &= ~(kThickFrame | kMaximizeBox);
    if (fullScreen) {
        s &= ~(kCaption | kThickFrame | kMaximizeBox);
        return s;
    }
    if (flags & F::flagVariableWindowSize) {
        s |= kThickFrame;
        if (flags & F::flagAllowMaximize)
            s |= kSysMenu | kMaximizeBox;
    }
    return s;
}

}  // namespace ZerovaGL
