// The value slots that ask a class: PLObject's name, kinship, finalizer
// and functions of its class, and PLPointer's check of the declared class.
// They live with the classes, which the values' own layer does not see.
#include "script/class/class.h"
#include "script/class/dynamic_object.h"
#include "script/class/function_object.h"
#include "script/core/context.h"
#include "script/core/generic_object.h"
#include "script/core/pl_object.h"
#include "script/core/reference.h"

namespace Pellion {

namespace {

// The call routine of FindMethod: a plain call with no further options.
PLObject* InvokeFunction(PLContext* ctx, PLFunctionObject* function, PLObject* thisObject,
                         PLObject** arguments, u32 count) {
    return ctx->CallFunction(function, thisObject, arguments, count, false, nullptr);
}

}  // namespace

const char16_t* PLObject::GetTypeName() {
    return class_ ? class_->GetName().GetText() : nullptr;
}

PLObject* PLObject::IsInstanceOf(const PLClass* cls) {
    return class_ && class_->IsKindOfClass(cls) ? this : nullptr;
}

PLObject* PLObject::IsInstanceOfName(PLName name) {
    return class_ && class_->IsKindOfClassName(name) ? this : nullptr;
}

bool PLObject::Finalize(PLContext* ctx) {
    PLFunctionObject* finalizer = class_ && !finalized_ ? class_->GetFinalizer() : nullptr;
    if (finalizer) {
        // The finalizer runs once, with the object alive for its duration. A
        // reference it keeps (stored somewhere) keeps the object alive: it
        // is then not reset or destroyed, and a later last release
        // destroys it without running the finalizer again.
        finalized_ = true;
        refCount_.store(1, std::memory_order_relaxed);
        finalizer->AddRef();
        PLObject* result = ctx->CallFunction(finalizer, this, nullptr, 0, false, nullptr);
        ctx->ReleaseObject(result);
        ctx->ReleaseObject(finalizer);
        if (refCount_.fetch_sub(1, std::memory_order_acq_rel) > 1)
            return false;
    }
    Reset(ctx);
    if (holdsClass_)
        ReleaseOwnClass(ctx);
    return true;
}

void PLObject::HoldOwnClass() {
    if (holdsClass_ || !class_ || !class_->IsDeclaredInScript())
        return;
    // Objects whose class stays what it was made with, and structure
    // views, whose reference moves with SetOwnClass when they are pointed
    // at another structure. Other pointers take their class from what they
    // point at and hold nothing.
    if (GetTypeCode() != kTypeStructuredPointer && !IsKindOf(&PLGenericObject::classInfo) &&
        !IsKindOf(&PLDynamicObject::classInfo))
        return;
    class_->AddRef();
    holdsClass_ = true;
}

void PLObject::ChangeHeldClass(PLClass* cls) {
    PLClass* old = class_;
    holdsClass_ = false;
    class_ = cls;
    HoldOwnClass();
    old->Release();
}

void PLObject::ReleaseOwnClass(PLContext* ctx) {
    PLClass* cls = class_;
    class_ = nullptr;
    holdsClass_ = false;
    if (ctx)
        ctx->ReleaseObject(cls);
    else
        cls->Release();
}

PLInvoker* PLObject::FindMethod(PLContext* /*ctx*/, PLName name, PLInvoker& out) {
    PLClass* cls = GetClass();
    PLFunctionObject* function = cls ? cls->FindFunction(name) : nullptr;
    if (!function)
        return nullptr;
    out.routine = InvokeFunction;
    out.function = function;
    return &out;
}

PLObject* PLPointer::Assign(PLContext* ctx, PLObject* value) {
    // The variable takes the final target of what it is given: never a
    // reference, so assignments between variables cannot build a loop.
    PLObject* newTarget = value ? value->Dereference() : nullptr;
    if (declaredClass_ && newTarget) {
        newTarget = newTarget->IsInstanceOf(declaredClass_);
        if (!newTarget) {
            SSystem::SString message(declaredClass_->GetName());
            message += u" へ型変換できません";
            ctx->RaiseError(message);
            return nullptr;
        }
    }
    PLObject::AddRef(newTarget);
    SetTarget(ctx, newTarget);
    AddRef();
    return this;
}

}  // namespace Pellion
