// The default mouse listener consumes nothing; its button operations split
// by the button number. The state listener tracks pointers.
#include "sprite/input/sprite_mouse_listener.h"

// Pairs with NBX_DECLARE_CLASS in the header. The macros stand outside the namespace, hence the
// full names, and the second argument is the direct base class.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteMouseListener, ZerovaGL::ZGLObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteMouseStateListener, ZerovaGL::ZGLSpriteMouseListener);

namespace ZerovaGL {

namespace {

using ButtonOperation = bool (ZGLSpriteMouseListener::*)(ZGLSprite*, double, double, u64, u64);

// The operation of the flags' button among left, right and middle; false
// for any other button.
bool SplitByButton(ZGLSpriteMouseListener* listener, const ButtonOperation (&byButton)[3],
                   ZGLSprite* sprite, double x, double y, u64 flags, u64 extra) {
    // Flags of 0x10003 give button 1 and pointer 3, so byButton[1], the right button's operation,
    // runs. Each table must therefore list left, right and middle in the order of the constants 0,
    // 1 and 2.
    const u32 button = zglSpriteButtonOf(flags);
    // The button field can hold up to 255, so this check keeps the index inside the three entries.
    if (button > kSpriteButtonMiddle)
        return false;
    // A call through a pointer to a virtual member still picks the override, so the tables may
    // name the base class and yet reach a derived listener's operation.
    return (listener->*byButton[button])(sprite, x, y, flags, extra);
}

}  // namespace

// The sprite passes a move on to its child whatever the answer here, and reports it consumed when
// either of them says so.
bool ZGLSpriteMouseListener::OnMouseMove(ZGLSprite*, double, double, u64, u64) {
    return false;
}
// A leave has no answer: it cannot be consumed, and the sprite goes on to tell its child.
void ZGLSpriteMouseListener::OnMouseLeave(ZGLSprite*, u64, u64) {}
bool ZGLSpriteMouseListener::OnMouseWheel(ZGLSprite*, i32, double, double, u64, u64) {
    return false;
}

// A derived class that overrides this must call it for the per-button operations to run, as the
// state listener does.
bool ZGLSpriteMouseListener::OnButtonDown(ZGLSprite* sprite, double x, double y, u64 flags,
                                          u64 extra) {
    static constexpr ButtonOperation kOps[3] = {&ZGLSpriteMouseListener::OnLButtonDown,
                                                &ZGLSpriteMouseListener::OnRButtonDown,
                                                &ZGLSpriteMouseListener::OnMButtonDown};
    return SplitByButton(this, kOps, sprite, x, y, flags, extra);
}
bool ZGLSpriteMouseListener::OnButtonUp(ZGLSprite* sprite, double x, double y, u64 flags,
                                        u64 extra) {
    static constexpr ButtonOperation kOps[3] = {&ZGLSpriteMouseListener::OnLButtonUp,
                                                &ZGLSpriteMouseListener::OnRButtonUp,
                                                &ZGLSpriteMouseListener::OnMButtonUp};
    return SplitByButton(this, kOps, sprite, x, y, flags, extra);
}
bool ZGLSpriteMouseListener::OnButtonDblClk(ZGLSprite* sprite, double x, double y, u64 flags,
                                            u64 extra) {
    static constexpr ButtonOperation kOps[3] = {&ZGLSpriteMouseListener::OnLButtonDblClk,
                                                &ZGLSpriteMouseListener::OnRButtonDblClk,
                                                &ZGLSpriteMouseListener::OnMButtonDblClk};
    return SplitByButton(this, kOps, sprite, x, y, flags, extra);
}
// The After... operations are split the same way, but the dispatch gets here only after the
// listener, the sprite's own handler and the target child have all declined the press.
bool ZGLSpriteMouseListener::AfterButtonDown(ZGLSprite* sprite, double x, double y, u64 flags,
                                             u64 extra) {
    static constexpr ButtonOperation kOps[3] = {&ZGLSpriteMouseListener::AfterLButtonDown,
                                                &ZGLSpriteMouseListener::AfterRButtonDown,
                                                &ZGLSpriteMouseListener::AfterMButtonDown};
    return SplitByButton(this, kOps, sprite, x, y, flags, extra);
}
bool ZGLSpriteMouseListener::AfterButtonUp(ZGLSprite* sprite, double x, double y, u64 flags,
                                           u64 extra) {
    static constexpr ButtonOperation kOps[3] = {&ZGLSpriteMouseListener::AfterLButtonUp,
                                                &ZGLSpriteMouseListener::AfterRButtonUp,
                                                &ZGLSpriteMouseListener::AfterMButtonUp};
    return SplitByButton(this, kOps, sprite, x, y, flags, extra);
}
bool ZGLSpriteMouseListener::AfterButtonDblClk(ZGLSprite* sprite, double x, double y, u64 flags,
                                               u64 extra) {
    static constexpr ButtonOperation kOps[3] = {&ZGLSpriteMouseListener::AfterLButtonDblClk,
                                                &ZGLSpriteMouseListener::AfterRButtonDblClk,
                                                &ZGLSpriteMouseListener::AfterMButtonDblClk};
    return SplitByButton(this, kOps, sprite, x, y, flags, extra);
}

// Expands to a whole function definition, so the uses below take no semicolon. It fits only
// operations with exactly this parameter list; one with another signature has to be written out.
#define NBX_LISTENER_ANSWERS_FALSE(Name)                                      \
    bool ZGLSpriteMouseListener::Name(ZGLSprite*, double, double, u64, u64) { \
        return false;                                                         \
    }
NBX_LISTENER_ANSWERS_FALSE(OnLButtonDown)
NBX_LISTENER_ANSWERS_FALSE(OnLButtonUp)
NBX_LISTENER_ANSWERS_FALSE(OnLButtonDblClk)
NBX_LISTENER_ANSWERS_FALSE(OnRButtonDown)
NBX_LISTENER_ANSWERS_FALSE(OnRButtonUp)
NBX_LISTENER_ANSWERS_FALSE(OnRButtonDblClk)
NBX_LISTENER_ANSWERS_FALSE(OnMButtonDown)
NBX_LISTENER_ANSWERS_FALSE(OnMButtonUp)
NBX_LISTENER_ANSWERS_FALSE(OnMButtonDblClk)
NBX_LISTENER_ANSWERS_FALSE(AfterLButtonDown)
NBX_LISTENER_ANSWERS_FALSE(AfterLButtonUp)
NBX_LISTENER_ANSWERS_FALSE(AfterLButtonDblClk)
NBX_LISTENER_ANSWERS_FALSE(AfterRButtonDown)
NBX_LISTENER_ANSWERS_FALSE(AfterRButtonUp)
NBX_LISTENER_ANSWERS_FALSE(AfterRButtonDblClk)
NBX_LISTENER_ANSWERS_FALSE(AfterMButtonDown)
NBX_LISTENER_ANSWERS_FALSE(AfterMButtonUp)
NBX_LISTENER_ANSWERS_FALSE(AfterMButtonDblClk)
#undef NBX_LISTENER_ANSWERS_FALSE

// ---- the state listener ----

ZGLSpriteMouseStateListener::PointerState* ZGLSpriteMouseStateListener::FindOrAddPointer(double x,
                                                                                         double y,
                                                                                         u32 id) {
    // One state is kept for each id. A known pointer gets its new position but keeps its button
    // flags, so a drag does not lose the pressed button.
    for (const std::unique_ptr<PointerState>& state : states) {
        if (state->id == id) {
            state->x = x;
            state->y = y;
            return state.get();
        }
    }
    // The initialisers follow the field order x, y, id, left, right, middle; moving a field in
    // PointerState means changing this line too.
    std::unique_ptr<PointerState> added(new (std::nothrow) PointerState{x, y, id, 0, 0, 0});
    if (!added)
        return nullptr;
    // The vector holds pointers to separately allocated states, so the address returned stays
    // valid when the vector grows. It ends when OnMouseLeave erases that state.
    states.push_back(std::move(added));
    return states.back().get();
}

void ZGLSpriteMouseStateListener::SetButton(PointerState* state, u32 button, u8 down) {
    // Takes the null of a failed FindOrAddPointer, so the callers can pass its result straight in.
    if (!state)
        return;
    if (button == kSpriteButtonLeft) {
        state->leftDown = down;
    } else if (button == kSpriteButtonRight) {
        state->rightDown = down;
    } else if (button == kSpriteButtonMiddle) {
        state->middleDown = down;
    }
}

// Only records the position. The false keeps this listener from marking a move as consumed.
bool ZGLSpriteMouseStateListener::OnMouseMove(ZGLSprite*, double x, double y, u64 flags, u64) {
    FindOrAddPointer(x, y, zglSpritePointerOf(flags));
    return false;
}

// The button flags go with the state: a pointer that leaves while pressed comes back with no
// button down.
void ZGLSpriteMouseStateListener::OnMouseLeave(ZGLSprite*, u64 flags, u64) {
    const u32 id = zglSpritePointerOf(flags);
    for (auto it = states.begin(); it != states.end(); ++it) {
        if ((*it)->id == id) {
            // Later states move down by one: with ids 0, 5 and 7, the leave of 5 takes 7 from
            // index 2 to index 1. The return must follow at once, because the erase invalidates
            // the iterator.
            states.erase(it);
            return;
        }
    }
}

bool ZGLSpriteMouseStateListener::OnButtonDown(ZGLSprite* sprite, double x, double y, u64 flags,
                                               u64 extra) {
    // The state is updated before the split, so an OnLButtonDown override that asks for the
    // pressed buttons already sees this one. A button above 2 still adds the pointer but sets no
    // flag.
    SetButton(FindOrAddPointer(x, y, zglSpritePointerOf(flags)), zglSpriteButtonOf(flags), 1);
    return ZGLSpriteMouseListener::OnButtonDown(sprite, x, y, flags, extra);
}

bool ZGLSpriteMouseStateListener::OnButtonUp(ZGLSprite* sprite, double x, double y, u64 flags,
                                             u64 extra) {
    // The flag is cleared first, so inside an OnLButtonUp override IsLButtonDown is already false
    // for this pointer. A release from a pointer not seen before adds a state with no button down.
    SetButton(FindOrAddPointer(x, y, zglSpritePointerOf(flags)), zglSpriteButtonOf(flags), 0);
    return ZGLSpriteMouseListener::OnButtonUp(sprite, x, y, flags, extra);
}

u32 ZGLSpriteMouseStateListener::EnumerateLButtonDownPoints(
    std::vector<ZGLSprite::Point>* out) const {
    // Points already in the vector are kept and counted: with 2 there and 1 pointer pressed the
    // result is 3. Pass an empty vector to get the number of pressed pointers.
    for (const std::unique_ptr<PointerState>& state : states) {
        if (state->leftDown)
            out->push_back({state->x, state->y});
    }
    return static_cast<u32>(out->size());
}

i32 ZGLSpriteMouseStateListener::FindPointerIndex(u32 id) const {
    // An index is a place in the order of appearance, not a pointer id: if pointer 4 came first
    // and pointer 0 second, id 0 gives 1. It may change after any leave, so look it up again
    // instead of storing it.
    for (size_t i = 0; i < states.size(); ++i) {
        if (states[i]->id == id)
            return static_cast<i32>(i);
    }
    return -1;
}

const ZGLSpriteMouseStateListener::PointerState* ZGLSpriteMouseStateListener::GetPointerState(
    u32 index) const {
    // A -1 from FindPointerIndex becomes the largest u32 and ends as null here, so the queries
    // below answer false for an unknown pointer.
    return index < states.size() ? states[index].get() : nullptr;
}

bool ZGLSpriteMouseStateListener::GetPointerPosition(u32 index, double* x, double* y) const {
    const PointerState* state = GetPointerState(index);
    if (!state)
        return false;
    *x = state->x;
    *y = state->y;
    return true;
}

// False means either that the button is up or that no state has this index; GetPointerState tells
// the two apart.
bool ZGLSpriteMouseStateListener::IsLButtonDown(u32 index) const {
    const PointerState* state = GetPointerState(index);
    return state && state->leftDown;
}
bool ZGLSpriteMouseStateListener::IsRButtonDown(u32 index) const {
    const PointerState* state = GetPointerState(index);
    return state && state->rightDown;
}
bool ZGLSpriteMouseStateListener::IsMButtonDown(u32 index) const {
    const PointerState* state = GetPointerState(index);
    return state && state->middleDown;
}

}  // namespace ZerovaGL
