// What every engine-backed script class shares: the wrapper's this-checks
// (PLNativeObject::CastThis for the engine object, CastInitThis for the
// constructors), new wrappers around engine objects, the default handlers
// of overridable event methods and the answer of a native over an engine
// call's status.
//
// A class binding is named after its script class (PLSpriteClass for
// "Sprite"), derives from PLClass and declares its members in
// DeclareMembers; a class derived from another built-in class initialises
// through PLClass::InitializeDerived. Its natives check `this` first and
// return null at once when the check raised.
#pragma once

#include "script/builtins/native_object.h"
#include "script/class/class.h"
#include "script/core/context.h"

namespace Pellion {

// A new wrapper of the named class that owns the engine object through a
// new smart object (one reference), or null when the class is missing; the
// engine object is then deleted.
PLNativeObject* NewOwningWrapper(PLContext* ctx, PLName className, NBXObject* engineObject);

// A new wrapper of the named class that only refers to an engine object
// living by its own references (the wrapper empties when it dies).
PLNativeObject* NewBorrowingWrapper(PLContext* ctx, PLName className,
                                    SSystem::SObject* engineObject);

// A nested class made, initialised and defined as the member `name` of the
// outer class (DeclareMembers of classes such as "SoundPlayer.Format").
template <class Nested>
Nested* DefineNestedClass(PLContext* ctx, PLClass* outer, const char16_t* name) {
    auto* nested = new Nested(outer->GetOwnClass(), name);
    nested->SetOuterClass(outer);
    nested->Initialize(ctx);
    nested->AfterDeclare(ctx);
    ctx->ReleaseObject(outer->DefineMember(ctx, name, nested));
    return nested;
}

// The answer of a native over an engine call's status: true when the call
// succeeded (returned 0).
inline PLObject* StatusAnswer(PLContext* ctx, NBXError status) {
    return ctx->NewBoolean(status == 0);
}

// One engine event handed to a bridge object: its class's method `name`
// called in `ctx` (a context made for this one call) with the bridge as
// `this`. The arguments are released here; a null among them (a failed
// allocation) calls nothing. An overload list that does not accept them
// raises the mismatch message in `ctx`, and whatever the script raises
// stays there. Answers the truth value of the returned value: false when
// there is no such method, no value or an exception.
bool CallBridgeMethod(PLContext& ctx, PLObject* bridge, PLName name, PLObject** arguments,
                      u32 count);

// Overridable boolean event methods: false.
PLObject* plDefaultBooleanHandler(PLContext* ctx, std::uintptr_t, PLObject*, PLObject**, u32);
// Overridable event methods without a result: nothing.
PLObject* plDefaultVoidHandler(PLContext* ctx, std::uintptr_t, PLObject*, PLObject**, u32);

}  // namespace Pellion
