// The shared forms of the engine-backed script classes.
#include "script/builtins/class_conventions.h"

#include "runtime/object/object.h"
#include "script/class/function_object.h"
#include "script/core/context.h"

namespace Pellion {

// Ownership of engineObject passes in at the call: either the wrapper takes it through
// AttachNative or it is deleted here, so a caller must not touch it again after a null answer.
PLNativeObject* NewOwningWrapper(PLContext* ctx, PLName className, NBXObject* engineObject) {
    PLClass* cls = ctx->FindClass(className);
    if (!cls) {
        delete engineObject;
        return nullptr;
    }
    auto* wrapper = new PLNativeObject(nullptr, cls);
    wrapper->AttachNative(engineObject);
    return wrapper;
}

PLNativeObject* NewBorrowingWrapper(PLContext* ctx, PLName className,
                                    SSystem::SObject* engineObject) {
    // Unlike the owning form, a missing class leaves the engine object as it was, because nothing
    // was handed over.
    PLClass* cls = ctx->FindClass(className);
    return cls ? new PLNativeObject(engineObject, cls) : nullptr;
}

bool CallBridgeMethod(PLContext& ctx, PLObject* bridge, PLName name, PLObject** arguments,
                      u32 count) {
    bool complete = true;
    for (u32 i = 0; i < count; ++i)
        complete = complete && arguments[i] != nullptr;
    // bridge must not be null. A null argument only suppresses the lookup, and control still
    // reaches the release loop at the end, so every path gives up the arguments.
    PLClass* cls = bridge->GetClass();
    PLFunctionObject* function = complete && cls ? cls->FindFunction(name) : nullptr;
    bool answer = false;
    if (function) {
        // The bridge stays alive while its method runs, whatever the
        // script does with its own references.
        bridge->AddRef();
        PLObject* result = ctx.CallFunction(function, bridge, arguments, count, false, nullptr);
        // The truth value is taken before the result is released, since the release may end the
        // object.
        answer = result && result->IsTrue();
        ctx.ReleaseObject(result);
        ctx.ReleaseObject(function);
        ctx.ReleaseObject(bridge);
    }
    for (u32 i = 0; i < count; ++i)
        ctx.ReleaseObject(arguments[i]);
    return answer;
}

PLObject* plDefaultBooleanHandler(PLContext* ctx, std::uintptr_t, PLObject*, PLObject**, u32) {
    return ctx->NewBoolean(false);
}

PLObject* plDefaultVoidHandler(PLContext*, std::uintptr_t, PLObject*, PLObject**, u32) {
    return nullptr;
}

}  // namespace Pellion
