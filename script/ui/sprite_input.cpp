// Sprite: actions, timers, mouse and key listeners, mouse capture and key
// focus. Timer and listener arguments are script objects that are engine
// listeners at the same time; each is taken by its engine part.
#include "script/builtins/class_conventions.h"
#include "script/builtins/geometry/geometry_members.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/ui/sprite_class.h"
#include "script/ui/sprite_methods.h"
#include "sprite/action/sprite_action.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/input/sprite_key_listener.h"
#include "sprite/input/sprite_mouse_listener.h"

namespace Pellion {

using ZerovaGL::SpriteLock;
using ZerovaGL::ZGLSprite;
using ZerovaGL::ZGLSpriteAction;

namespace {

// The engine part of a listener or timer argument, or null.
template <class T>
T* EnginePart(PLObject** args, u32 count, u32 index) {
    // DynamicCast is asked for T through its class info, so an absent argument and an object of
    // another class both come out as null. Callers need to test only this one pointer.
    PLObject* value = NativeArgument(args, count, index);
    return value ? static_cast<T*>(value->DynamicCast(&T::classInfo)) : nullptr;
}

// A Vector2D argument as a point, or false when it is absent or null.
bool PointArgument(PLContext* ctx, PLObject** args, u32 count, u32 index, ZGLSprite::Point& out) {
    PLObject* value = NativeArgument(args, count, index);
    // On this path out is left as the caller set it, so the return value is the only sign that a
    // point was given.
    if (!value || IsNullPointerValue(value))
        return false;
    float xy[2] = {0, 0};
    geometry::ReadVector2D(xy, ctx, value);
    out = {xy[0], xy[1]};
    return true;
}

// Looks for the action by address alone and never reads through the pointer, which lets the caller
// ask about an action that may already be gone. The list is walked by index over several calls, so
// the caller holds the graphics lock to keep it from changing meanwhile.
bool HasAction(ZGLSprite* sprite, const ZGLSprite::Action* action) {
    for (u32 i = 0; i < sprite->GetActionCount(); ++i) {
        if (sprite->GetActionAt(i) == action)
            return true;
    }
    return false;
}

// An action that ends while it is added (duration 0) is deleted before the
// engine returns it: only an action still in the sprite's list is wrapped.
PLObject* SpriteSetActionLinearTo(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                  u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // A script may pass just these two values. The remaining four then fall back to what the
    // declared signature promises: no position, no zoom, and 0.0 for a0 and a1.
    const u32 duration = static_cast<u32>(NativeInteger(args, count, 0, 0));
    const i32 transparency = static_cast<i32>(NativeInteger(args, count, 1, 0));
    ZGLSprite::Point position{};
    ZGLSprite::Point zoom{};
    // The flags keep "not given" apart from the point (0, 0). A Vector2D of zeros reaches the
    // engine as a pointer to a zero point, while a null argument reaches it as nullptr.
    const bool movePosition = PointArgument(ctx, args, count, 2, position);
    const bool moveZoom = PointArgument(ctx, args, count, 3, zoom);
    const double a0 = NativeNumber(args, count, 4, 0.0);
    const double a1 = NativeNumber(args, count, 5, 0.0);
    // Taken once the script arguments are read, then held until the wrapper exists. Without it the
    // action could end between being set, being looked up and being wrapped.
    SpriteLock lock;
    ZGLSprite::Action* action =
        sprite->SetActionLinearTo(duration, transparency, movePosition ? &position : nullptr,
                                  moveZoom ? &zoom : nullptr, a0, a1);
    // With duration 0 the engine may return an address that is no longer in the list; HasAction
    // then fails and the script gets null instead of a wrapper around a deleted action.
    if (!action || !HasAction(sprite, action))
        return nullptr;
    // Borrowing leaves the sprite as owner, so the end of the wrapper does not delete an action
    // that is still running.
    return NewBorrowingWrapper(ctx, u"SpriteAction", action);
}

// Only an action that its wrapper owns changes hands: one that already
// belongs to a sprite is refused, so that no action gets two owners.
PLObject* SpriteAddAction(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    PLNativeObject* wrapper = PLNativeObject::AsWrapper(NativeArgument(args, count, 0));
    auto* action =
        wrapper ? static_cast<ZGLSpriteAction*>(wrapper->CastNative(&ZGLSpriteAction::classInfo))
                : nullptr;
    // The action from setActionLinearTo arrives in a borrowing wrapper and is turned away here. So
    // is a second addAction with the same wrapper, because the first call took its ownership away.
    if (!action || !wrapper->OwnsNative())
        return nullptr;
    // Ownership has to leave the wrapper before the sprite receives the action; otherwise both
    // would delete it.
    NBX_IGNORE_STATUS(wrapper->TakeNative() != nullptr, "the wrapper owned the action");
    // The wrapper borrows it from now on and empties when the sprite
    // deletes it.
    wrapper->AttachObject(action);
    // Comes after AttachObject so that the wrapper is already tied to the action if the sprite
    // deletes it as early as during this call.
    sprite->AddAction(action);
    return nullptr;
}

// These values travel in the last field of the kInputMethods entries and come back to
// SpriteActionStep as data.
enum ActionStep : std::uintptr_t { kFlush, kPause, kRestart };

PLObject* SpriteActionStep(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // Whatever is neither kFlush nor kPause restarts the actions, so a new step needs its own
    // branch ahead of the final else.
    if (data == kFlush)
        sprite->FlushAction();
    else if (data == kPause)
        sprite->PauseAllAction();
    else
        sprite->RestartAllAction();
    return nullptr;
}

PLObject* SpriteIsAction(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // The answer is copied out so that the lock is released before the script boolean is created.
    bool any = false;
    {
        SpriteLock lock;
        any = sprite->HasAction();
    }
    return ctx->NewBoolean(any);
}

// addTimer (data 0) and removeTimer (1); other arguments are ignored.
PLObject* SpriteTimerOperation(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                               u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    auto* timer = EnginePart<ZerovaGL::ZGLSpriteTimer>(args, count, 0);
    if (!timer)
        return nullptr;
    if (data == 0)
        sprite->AddTimer(timer);
    else
        sprite->RemoveTimer(timer);
    return nullptr;
}

// An argument without a mouse listener part becomes null and is still passed on, which is the same
// call detachMouseListener uses to clear the listener. Attaching null therefore removes the
// current one.
PLObject* SpriteAttachMouseListener(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                    u32 count) {
    if (ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self))
        sprite->AttachMouseListener(EnginePart<ZerovaGL::ZGLSpriteMouseListener>(args, count, 0));
    return nullptr;
}

// Null is passed on here as well, unlike in SpriteTimerOperation, which returns early when the
// argument has no engine part.
PLObject* SpriteAttachKeyListener(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                  u32 count) {
    if (ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self))
        sprite->AttachKeyListener(EnginePart<ZerovaGL::ZGLSpriteKeyListener>(args, count, 0));
    return nullptr;
}

// Detaches the sprite's listener only when it is the argument; compared and
// detached under one hold of the graphics lock.
PLObject* SpriteDetachMouseListener(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                    u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    auto* listener = EnginePart<ZerovaGL::ZGLSpriteMouseListener>(args, count, 0);
    SpriteLock lock;
    // If listener A has since been replaced by B, a late detach of A compares unequal and leaves B
    // attached.
    if (listener && sprite->GetMouseListener() == listener)
        sprite->AttachMouseListener(nullptr);
    return nullptr;
}

PLObject* SpriteDetachKeyListener(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                  u32 count) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    auto* listener = EnginePart<ZerovaGL::ZGLSpriteKeyListener>(args, count, 0);
    SpriteLock lock;
    // Without the lock, a listener attached between the comparison and this call would be cleared
    // in place of the one that was compared.
    if (listener && sprite->GetKeyListener() == listener)
        sprite->AttachKeyListener(nullptr);
    return nullptr;
}

// Passed through kInputMethods as data, in the same way as ActionStep, and told apart in
// SpriteFocusStep.
enum FocusStep : std::uintptr_t { kSetCapture, kReleaseCapture, kSetFocus, kKillFocus };

// setMouseCapture, releaseMouseCapture, setKeyFocus and killKeyFocus; the
// engine's result does not reach the script.
PLObject* SpriteFocusStep(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    switch (data) {
        case kSetCapture:
            static_cast<void>(sprite->SetMouseCapture());
            break;
        case kReleaseCapture:
            static_cast<void>(sprite->ReleaseMouseCapture());
            break;
        case kSetFocus:
            static_cast<void>(sprite->SetKeyFocus());
            break;
        // Stands for kKillFocus, the one value of FocusStep without a case of its own. A value
        // added to the enum would land here until it gets a case.
        default:
            static_cast<void>(sprite->KillKeyFocus());
            break;
    }
    return nullptr;
}

PLObject* SpriteHasKeyFocus(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSprite* sprite = PLSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    // The focus state is one bit of the sprite's UI flags; comparing the masked value with 0 turns
    // it into a plain boolean whatever the bit's position.
    return ctx->NewBoolean((sprite_methods::UIFlagsOf(sprite) & ZGLSprite::uiFocused) != 0);
}

// An entry gives the script name, argument count, method flags, handler, result type (nullptr for
// none), parameter list and, for shared handlers, the data value. The count includes optional
// parameters, hence 6 for setActionLinearTo. Its defaults are written here and again in the
// handler's NativeInteger and NativeNumber calls, so a change has to be made in both.
const PLMethodEntry kInputMethods[] = {
    {u"setActionLinearTo", 6, 0, SpriteSetActionLinearTo, u"SpriteAction",
     u"int msecDuration, int nTransparency,Vector2D vPos = null, Vector2D vZoom = null,"
     u"double a0 = 0.0, double a1 = 0.0"},
    {u"addAction", 1, 0, SpriteAddAction, nullptr, u"SpriteAction act"},
    {u"flushAction", 0, 0, SpriteActionStep, nullptr, u"", kFlush},
    {u"isAction", 0, kConstMethod, SpriteIsAction, u"boolean", u""},
    {u"pauseAllAction", 0, 0, SpriteActionStep, nullptr, u"", kPause},
    {u"restartAllAction", 0, 0, SpriteActionStep, nullptr, u"", kRestart},
    {u"addTimer", 1, 0, SpriteTimerOperation, nullptr, u"SpriteTimer timer", 0},
    {u"removeTimer", 1, 0, SpriteTimerOperation, nullptr, u"SpriteTimer timer", 1},
    {u"attachMouseListener", 1, 0, SpriteAttachMouseListener, nullptr,
     u"SpriteMouseListener listener"},
    {u"detachMouseListener", 1, 0, SpriteDetachMouseListener, nullptr,
     u"SpriteMouseListener listener"},
    {u"attachKeyListener", 1, 0, SpriteAttachKeyListener, nullptr, u"SpriteKeyListener listener"},
    {u"detachKeyListener", 1, 0, SpriteDetachKeyListener, nullptr, u"SpriteKeyListener listener"},
    {u"setMouseCapture", 0, 0, SpriteFocusStep, nullptr, u"", kSetCapture},
    {u"releaseMouseCapture", 0, 0, SpriteFocusStep, nullptr, u"", kReleaseCapture},
    {u"setKeyFocus", 0, 0, SpriteFocusStep, nullptr, u"", kSetFocus},
    {u"killKeyFocus", 0, 0, SpriteFocusStep, nullptr, u"", kKillFocus},
    {u"hasKeyFocus", 0, kConstMethod, SpriteHasKeyFocus, u"boolean", u""},
};

}  // namespace

std::span<const PLMethodEntry> sprite_methods::InputMethods() {
    // The span only refers to the table. It stays valid because kInputMethods lives as long as the
    // program.
    return kInputMethods;
}

}  // namespace Pellion
