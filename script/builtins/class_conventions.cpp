// The shared forms of the engine-backed script classes.
#include "script/builtins/class_conventions.h"

#include "runtime/object/object.h"
#include "script/core/context.h"

namespace Pellion {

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
    PLClass* cls = ctx->FindClass(className);
    return cls ? new PLNativeObject(engineObject, cls) : nullptr;
}

PLObject* plDefaultBooleanHandler(PLContext* ctx, std::uintptr_t, PLObject*, PLObject**, u32) {
    return ctx->NewBoolean(false);
}

PLObject* plDefaultVoidHandler(PLContext*, std::uintptr_t, PLObject*, PLObject**, u32) {
    return nullptr;
}

}  // namespace Pellion
