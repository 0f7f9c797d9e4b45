// SpriteMouseListener: the bridge of the engine's mouse state listener to
// script event methods, and the natives that read the pointer state.
#include "script/ui/sprite_mouse_listener_class.h"

#include <cstring>
#include <vector>

#include "runtime/parse/parser_error.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/native_arguments.h"
#include "sprite/core/sprite_lock.h"

// Carries mouse events from the engine to script and pointer state from script back to the engine
// listener. The bridge's overrides look up a script method by name, add the arguments in the order
// the script signature declares and return its answer to the engine. In the other direction, the
// instance natives turn `this` into the engine listener through CastThis and read its pointer list
// under the graphics lock. DeclareMembers joins the two halves: it installs a bridge as the
// instance template and declares the event methods with default handlers, so a script class
// overrides the events it cares about.
PL_IMPLEMENT_BRIDGE_CLASS(PLSpriteMouseListener);
PL_IMPLEMENT_CLASS(PLSpriteMouseListenerClass, PLClass);

namespace Pellion {

using ZerovaGL::ZGLSpriteMouseStateListener;

// ---- the bridge ----

bool PLSpriteMouseListener::Forward(const char16_t* method, Sprite* sprite, double x, double y,
                                    u64 flags) {
    return RunBridgeEvent(false, [&] {
        PLBridgeCall call(GetMachine(), this, method);
        // With no script method to run, the event answers false before an argument is added.
        if (!call.HasMethod())
            return false;
        // Arguments are positional: this order must match kPointer in DeclareMembers, which
        // declares sprite, xPos, yPos and nFlags.
        call.AddSprite(sprite);
        call.AddNumber(x);
        call.AddNumber(y);
        // The unsigned flag word travels as a signed script integer with its bits unchanged, so a
        // word with bit 63 set arrives negative.
        call.AddInteger(static_cast<i64>(flags));
        return call.Answer();
    });
}

bool PLSpriteMouseListener::OnMouseMove(Sprite* sprite, double x, double y, u64 flags, u64 extra) {
    // The pointer's entry is made or moved before the script sees it.
    NBX_IGNORE_STATUS(ZGLSpriteMouseStateListener::OnMouseMove(sprite, x, y, flags, extra),
                      "the state listener consumes nothing");
    // The returned value is the script's answer alone. `extra` goes to the base class but not to
    // the script, whose signature ends with nFlags.
    return Forward(u"onMouseMove", sprite, x, y, flags);
}

void PLSpriteMouseListener::OnMouseLeave(Sprite* sprite, u64 flags, u64 extra) {
    // The base class handles the leave first, so natives called from "onMouseLeave" read the state
    // as it stands afterwards.
    ZGLSpriteMouseStateListener::OnMouseLeave(sprite, flags, extra);
    // OnMouseLeave has no result, so the script method runs through Invoke instead of Answer, and
    // the false returned by the lambda is dropped.
    RunBridgeEvent(false, [&] {
        PLBridgeCall call(GetMachine(), this, u"onMouseLeave");
        if (call.HasMethod()) {
            call.AddSprite(sprite);
            call.AddInteger(static_cast<i64>(flags));
            call.Invoke();
        }
        return false;
    });
}

// Forward does not fit here: the script signature has five parameters, with the wheel delta
// between the sprite and the coordinates.
bool PLSpriteMouseListener::OnMouseWheel(Sprite* sprite, i32 delta, double x, double y, u64 flags,
                                         u64) {
    return RunBridgeEvent(false, [&] {
        PLBridgeCall call(GetMachine(), this, u"onMouseWheel");
        if (!call.HasMethod())
            return false;
        call.AddSprite(sprite);
        call.AddInteger(delta);
        call.AddNumber(x);
        call.AddNumber(y);
        call.AddInteger(static_cast<i64>(flags));
        return call.Answer();
    });
}

// Each use defines one override that passes its event to Forward and leaves out the unnamed last
// word. A new event needs a line here, a declaration in the class and a row in DeclareMembers,
// with the same method name in the string and the row.
#define PL_FORWARD_BUTTON_EVENT(Operation, method)                                              \
    bool PLSpriteMouseListener::Operation(Sprite* sprite, double x, double y, u64 flags, u64) { \
        return Forward(method, sprite, x, y, flags);                                            \
    }
PL_FORWARD_BUTTON_EVENT(OnLButtonDown, u"onLButtonDown")
PL_FORWARD_BUTTON_EVENT(OnLButtonUp, u"onLButtonUp")
PL_FORWARD_BUTTON_EVENT(OnLButtonDblClk, u"onLButtonDblClk")
PL_FORWARD_BUTTON_EVENT(OnRButtonDown, u"onRButtonDown")
PL_FORWARD_BUTTON_EVENT(OnRButtonUp, u"onRButtonUp")
PL_FORWARD_BUTTON_EVENT(OnRButtonDblClk, u"onRButtonDblClk")
PL_FORWARD_BUTTON_EVENT(OnMButtonDown, u"onMButtonDown")
PL_FORWARD_BUTTON_EVENT(OnMButtonUp, u"onMButtonUp")
PL_FORWARD_BUTTON_EVENT(OnMButtonDblClk, u"onMButtonDblClk")
PL_FORWARD_BUTTON_EVENT(AfterLButtonDown, u"afterLButtonDown")
PL_FORWARD_BUTTON_EVENT(AfterLButtonUp, u"afterLButtonUp")
PL_FORWARD_BUTTON_EVENT(AfterLButtonDblClk, u"afterLButtonDblClk")
PL_FORWARD_BUTTON_EVENT(AfterRButtonDown, u"afterRButtonDown")
PL_FORWARD_BUTTON_EVENT(AfterRButtonUp, u"afterRButtonUp")
PL_FORWARD_BUTTON_EVENT(AfterRButtonDblClk, u"afterRButtonDblClk")
PL_FORWARD_BUTTON_EVENT(AfterMButtonDown, u"afterMButtonDown")
PL_FORWARD_BUTTON_EVENT(AfterMButtonUp, u"afterMButtonUp")
PL_FORWARD_BUTTON_EVENT(AfterMButtonDblClk, u"afterMButtonDblClk")
#undef PL_FORWARD_BUTTON_EVENT

// ---- natives ----
//
// The window thread changes the pointer list under the graphics lock while
// it dispatches; the natives read it under the same lock.

namespace {

PLObject* GetPointerCount(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSpriteMouseStateListener* listener = PLSpriteMouseListenerClass::CastThis(ctx, self);
    if (!listener)
        return nullptr;
    // Taken after the cast, so a wrong `this` raises its error without this lock. It is held until
    // the return, so the count is read while the list cannot change.
    ZerovaGL::SpriteLock lock;
    return ctx->NewInteger(listener->GetPointerCount(), 7);
}

PLObject* FindMouseIndexById(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    ZGLSpriteMouseStateListener* listener = PLSpriteMouseListenerClass::CastThis(ctx, self);
    if (!listener)
        return nullptr;
    // The cast keeps the low 32 bits: an id of -1 is looked up as 4294967295.
    const auto id = static_cast<u32>(NativeInteger(args, count, 0, 0));
    ZerovaGL::SpriteLock lock;
    return ctx->NewInteger(listener->FindPointerIndex(id), 7);
}

PLObject* GetMousePointAt(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    ZGLSpriteMouseStateListener* listener = PLSpriteMouseListenerClass::CastThis(ctx, self);
    if (!listener)
        return nullptr;
    // A negative index wraps to a large one (-1 becomes 4294967295), so a single upper bound is
    // enough to refuse it; that decision is left to GetPointerPosition.
    const auto index = static_cast<u32>(NativeInteger(args, count, 0, 0));
    double x = 0;
    double y = 0;
    {
        // The lock covers just the copy into x and y. The script object is made after it is
        // released, so the window thread does not wait for the allocation.
        ZerovaGL::SpriteLock lock;
        // An index without a position gives null, and no error is raised here.
        if (!listener->GetPointerPosition(index, &x, &y))
            return nullptr;
    }
    PLObject* point = ctx->NewObjectOfClass(u"Vector2D");
    if (point) {
        point->SetMemberNumber(ctx, u"x", x);
        point->SetMemberNumber(ctx, u"y", y);
    }
    return point;
}

// isLButtonDownAt and isRButtonDownAt, by the data word.
PLObject* IsButtonDownAt(PLContext* ctx, std::uintptr_t right, PLObject* self, PLObject** args,
                         u32 count) {
    ZGLSpriteMouseStateListener* listener = PLSpriteMouseListenerClass::CastThis(ctx, self);
    if (!listener)
        return nullptr;
    const auto index = static_cast<u32>(NativeInteger(args, count, 0, 0));
    ZerovaGL::SpriteLock lock;
    // The data word is the last column of the two rows in DeclareMembers: 0 asks for the left
    // button, 1 for the right.
    return ctx->NewBoolean(right ? listener->IsRButtonDown(index) : listener->IsLButtonDown(index));
}

PLObject* EnumerateLDownPoints(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSpriteMouseStateListener* listener = PLSpriteMouseListenerClass::CastThis(ctx, self);
    if (!listener)
        return nullptr;
    std::vector<ZerovaGL::ZGLSprite::Point> points;
    {
        // The points are copied out under the lock and the script array is built from the copy.
        // Its size and the loop below therefore agree even if a button changes in between.
        ZerovaGL::SpriteLock lock;
        listener->EnumerateLButtonDownPoints(&points);
    }
    PLObject* array = ctx->NewStructure(u"Vector2D", static_cast<i64>(points.size()));
    u8* data = nullptr;
    // A Vector2D element is two 4-byte floats, so three points need 24 bytes. Without access to
    // that many bytes nothing is written and the result of NewStructure is returned as it is.
    if (!array || !PointerBytes(array, points.size() * 8, data))
        return array;
    for (size_t i = 0; i < points.size(); ++i) {
        // Coordinates are narrowed to float to match the element layout. Point i starts at byte 8
        // * i, so the third one fills bytes 16 to 23; memcpy makes no demand on the alignment of
        // `data`.
        const float xy[2] = {static_cast<float>(points[i].x), static_cast<float>(points[i].y)};
        std::memcpy(data + 8 * i, xy, sizeof xy);
    }
    return array;
}

PLObject* GetMouseID(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    // The mouse id is the low 16 bits of an event's flag word: 0x30002 gives 2. It needs no
    // listener, hence no cast and no lock.
    return ctx->NewInteger(NativeInteger(args, count, 0, 0) & 0xFFFF, 7);
}

}  // namespace

ZGLSpriteMouseStateListener* PLSpriteMouseListenerClass::CastThis(PLContext* ctx, PLObject* self) {
    PLSpriteMouseListener* bridge = PLSpriteMouseListener::FromValue(self);
    // An exception that is already pending is kept, so the script sees the first cause and not
    // this follow-up error.
    if (!bridge && !ctx->HasPendingException())
        ctx->RaiseError(u"this が SpriteMouseStateListener ではありません");
    return bridge ? bridge->GetEnginePart() : nullptr;
}

void PLSpriteMouseListenerClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLSpriteMouseListener(ctx->GetMachine(), this));
    SSystem::SParserErrorTracer tracer;
    // Shared by the pointer events that go through Forward; its four parameters must agree with
    // the 4 in their rows and with the arguments Forward adds.
    constexpr const char16_t* kPointer = u"Sprite sprite, double xPos, double yPos, long nFlags";
    // The natives that read state are marked kConstMethod, the events are not. An event row names
    // a default handler by its result: the boolean one for most, the void one with a null result
    // type for "onMouseLeave".
    const PLMethodEntry methods[] = {
        {u"getPointerCount", 0, kConstMethod, GetPointerCount, u"int", u""},
        {u"findMouseIndexById", 1, kConstMethod, FindMouseIndexById, u"int", u"int idMouse"},
        {u"getMousePointAt", 1, kConstMethod, GetMousePointAt, u"Vector2D", u"int i"},
        {u"isLButtonDownAt", 1, kConstMethod, IsButtonDownAt, u"boolean", u"int i", 0},
        {u"isRButtonDownAt", 1, kConstMethod, IsButtonDownAt, u"boolean", u"int i", 1},
        {u"enumerateLDownPoints", 0, kConstMethod, EnumerateLDownPoints, u"Vector2D", u""},
        {u"onMouseMove", 4, 0, plDefaultBooleanHandler, u"boolean", kPointer},
        {u"onMouseLeave", 2, 0, plDefaultVoidHandler, nullptr, u"Sprite sprite, long nFlags"},
        {u"onMouseWheel", 5, 0, plDefaultBooleanHandler, u"boolean",
         u"Sprite sprite, int zDelta, double xPos, double yPos, long nFlags"},
        {u"onLButtonDown", 4, 0, plDefaultBooleanHandler, u"boolean", kPointer},
        {u"onLButtonUp", 4, 0, plDefaultBooleanHandler, u"boolean", kPointer},
        {u"onLButtonDblClk", 4, 0, plDefaultBooleanHandler, u"boolean", kPointer},
        {u"onRButtonDown", 4, 0, plDefaultBooleanHandler, u"boolean", kPointer},
        {u"onRButtonUp", 4, 0, plDefaultBooleanHandler, u"boolean", kPointer},
        {u"onRButtonDblClk", 4, 0, plDefaultBooleanHandler, u"boolean", kPointer},
        {u"onMButtonDown", 4, 0, plDefaultBooleanHandler, u"boolean", kPointer},
        {u"onMButtonUp", 4, 0, plDefaultBooleanHandler, u"boolean", kPointer},
        {u"onMButtonDblClk", 4, 0, plDefaultBooleanHandler, u"boolean", kPointer},
        {u"afterLButtonDown", 4, 0, plDefaultBooleanHandler, u"boolean", kPointer},
        {u"afterLButtonUp", 4, 0, plDefaultBooleanHandler, u"boolean", kPointer},
        {u"afterLButtonDblClk", 4, 0, plDefaultBooleanHandler, u"boolean", kPointer},
        {u"afterRButtonDown", 4, 0, plDefaultBooleanHandler, u"boolean", kPointer},
        {u"afterRButtonUp", 4, 0, plDefaultBooleanHandler, u"boolean", kPointer},
        {u"afterRButtonDblClk", 4, 0, plDefaultBooleanHandler, u"boolean", kPointer},
        {u"afterMButtonDown", 4, 0, plDefaultBooleanHandler, u"boolean", kPointer},
        {u"afterMButtonUp", 4, 0, plDefaultBooleanHandler, u"boolean", kPointer},
        {u"afterMButtonDblClk", 4, 0, plDefaultBooleanHandler, u"boolean", kPointer},
    };
    DeclareMethods(ctx, &tracer, methods);
    // Declared apart from the others because it belongs to the class: a script can decode nFlags
    // without having a listener.
    const PLMethodEntry statics[] = {
        {u"getMouseID", 1, 0, GetMouseID, u"int", u"long nFlags"},
    };
    DeclareStaticMethods(ctx, &tracer, statics);
}

}  // namespace Pellion
