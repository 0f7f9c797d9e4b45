// What a listener does with the events it does not override.
#include "graphics/window/core/window_listeners.h"

namespace ZerovaGL {

// The listener interfaces fill in their class records by hand, each with its qualified name and
// two null pointers, instead of using NBX_IMPLEMENT_CLASS as the view framework does.
const NBXClassInfo ZGLMouseInterface::classInfo = {"ZerovaGL::ZGLMouseInterface", nullptr, nullptr};
const NBXClassInfo ZGLKeyInterface::classInfo = {"ZerovaGL::ZGLKeyInterface", nullptr, nullptr};
const NBXClassInfo ZGLCharInputInterface::classInfo = {"ZerovaGL::ZGLCharInputInterface", nullptr,
                                                       nullptr};
const NBXClassInfo ZGLTimerInterface::classInfo = {"ZerovaGL::ZGLTimerInterface", nullptr, nullptr};
const NBXClassInfo ZGLPaintInterface::classInfo = {"ZerovaGL::ZGLPaintInterface", nullptr, nullptr};
const NBXClassInfo ZGLCommandInterface::classInfo = {"ZerovaGL::ZGLCommandInterface", nullptr,
                                                     nullptr};

// The defaults that return a bool all answer false, the same result the button dispatchers give
// for a button they have no handler for.
bool ZGLMouseInterface::OnMouseMove(ZGLAbstractWindow*, i32, i32, u64, void*) {
    return false;
}
void ZGLMouseInterface::OnMouseLeave(ZGLAbstractWindow*, u64, void*) {}
bool ZGLMouseInterface::OnMouseWheel(ZGLAbstractWindow*, i32, i32, i32, u64, void*) {
    return false;
}

// Splits the general event into one per button, by the number taken from the button word: 0 goes
// to the left handler, 1 to the right, and 2 or above returns false. An override of this method
// replaces the split, so the left and right handlers are reached only if it calls this version.
bool ZGLMouseInterface::OnButtonDown(ZGLAbstractWindow* window, i32 x, i32 y, u64 buttonWord,
                                     void* extra) {
    switch (MouseButtonNumber(buttonWord)) {
        case 0:
            return OnLButtonDown(window, x, y, buttonWord, extra);
        case 1:
            return OnRButtonDown(window, x, y, buttonWord, extra);
        default:
            return false;
    }
}

// Uses the same numbering as OnButtonDown; the three switches must stay in step, or a press and
// its release would reach different handlers.
bool ZGLMouseInterface::OnButtonUp(ZGLAbstractWindow* window, i32 x, i32 y, u64 buttonWord,
                                   void* extra) {
    switch (MouseButtonNumber(buttonWord)) {
        case 0:
            return OnLButtonUp(window, x, y, buttonWord, extra);
        case 1:
            return OnRButtonUp(window, x, y, buttonWord, extra);
        default:
            return false;
    }
}

// A double click goes to its own handlers and is not passed on to the button-down ones from here.
bool ZGLMouseInterface::OnButtonDblClk(ZGLAbstractWindow* window, i32 x, i32 y, u64 buttonWord,
                                       void* extra) {
    switch (MouseButtonNumber(buttonWord)) {
        case 0:
            return OnLButtonDblClk(window, x, y, buttonWord, extra);
        case 1:
            return OnRButtonDblClk(window, x, y, buttonWord, extra);
        default:
            return false;
    }
}

// The end of the dispatch: a listener can override just the buttons it needs, and the others
// return false through the dispatcher. The word and the extra pointer arrive here unchanged.
bool ZGLMouseInterface::OnLButtonDown(ZGLAbstractWindow*, i32, i32, u64, void*) {
    return false;
}
bool ZGLMouseInterface::OnLButtonUp(ZGLAbstractWindow*, i32, i32, u64, void*) {
    return false;
}
bool ZGLMouseInterface::OnLButtonDblClk(ZGLAbstractWindow*, i32, i32, u64, void*) {
    return false;
}
bool ZGLMouseInterface::OnRButtonDown(ZGLAbstractWindow*, i32, i32, u64, void*) {
    return false;
}
bool ZGLMouseInterface::OnRButtonUp(ZGLAbstractWindow*, i32, i32, u64, void*) {
    return false;
}
bool ZGLMouseInterface::OnRButtonDblClk(ZGLAbstractWindow*, i32, i32, u64, void*) {
    return false;
}

bool ZGLKeyInterface::OnKeyDown(ZGLAbstractWindow*, u32, u64, u64) {
    return false;
}
bool ZGLKeyInterface::OnKeyUp(ZGLAbstractWindow*, u32, u64, u64) {
    return false;
}
// Focus changes return nothing, so unlike the key events a listener can only take note of them.
void ZGLKeyInterface::OnSetFocus(ZGLAbstractWindow*) {}
void ZGLKeyInterface::OnKillFocus(ZGLAbstractWindow*) {}

bool ZGLCharInputInterface::OnChar(ZGLAbstractWindow*, char16_t) {
    return false;
}
// Also false by default, so a listener that overrides only OnChar leaves the layout record
// untouched.
bool ZGLCharInputInterface::OnIMEStartComposition(ZGLAbstractWindow*, ZGLIMECompositionLayout*) {
    return false;
}
void ZGLCharInputInterface::OnIMEEndComposition(ZGLAbstractWindow*) {}
bool ZGLCharInputInterface::OnIMEComposition(ZGLAbstractWindow*, ZGLIMECompositionText*) {
    return false;
}

void ZGLTimerInterface::OnTimer(ZGLAbstractWindow*, u64, u64) {}

// Drawing nothing is a valid frame: Render obtains and releases the context around this call. With
// a stereo producer and an installed painter it is called twice for each context, so an override
// should not count calls as frames.
void ZGLPaintInterface::OnPaint(ZGLAbstractWindow*, ZGLPaintContextInterface*) {}

bool ZGLCommandInterface::OnCommand(ZGLAbstractWindow*, const char16_t*, i64, i64, i64, i64) {
    return false;
}

}  // namespace ZerovaGL
