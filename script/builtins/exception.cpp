// Exception values and the exception classes.
#include "script/builtins/exception.h"

#include "script/core/context.h"

PL_IMPLEMENT_CLASS(PLException, PLGenericObject);
PL_IMPLEMENT_CLASS(PLExceptionClass, PLClass);

namespace Pellion {

// A null message is stored as an empty text, so GetMessage can be used without a check. The node
// is kept as a plain pointer.
PLException::PLException(PLClass* cls, const char16_t* message, PLCode* node, u32 index)
    : PLGenericObject(cls, kTypeGenericObject),
      message_(message ? message : u""),
      node_(node),
      index_(index) {}

// Every exception answers to "Exception", even one without a class. Other names are decided by the
// class, which is how a catch clause for a named class can match.
PLObject* PLException::IsInstanceOfName(PLName name) {
    if (name == PLName(u"Exception"))
        return this;
    PLClass* cls = GetOwnClass();
    return cls && cls->IsKindOfClassName(name) ? this : nullptr;
}

bool PLException::ToString(SSystem::SString& out) {
    out = message_;
    return true;
}

// Clone and Instantiate differ only in how the members are carried over. Both keep the original's
// message and source position.
PLObject* PLException::Clone(PLContext* ctx) {
    auto* copy = new PLException(GetOwnClass(), message_.GetText(), node_, index_);
    copy->members_.CloneFrom(ctx, members_);
    return copy;
}

PLObject* PLException::Instantiate(PLContext* ctx) {
    auto* copy = new PLException(GetOwnClass(), message_.GetText(), node_, index_);
    copy->members_.InstantiateFrom(ctx, members_);
    return copy;
}

PLObject* PLExceptionClass::Construct(PLContext* ctx, PLObject* arguments) {
    const u32 count = arguments ? arguments->GetElementCount() : 0;
    // The exception takes the class that was constructed, so that a catch
    // clause of that class takes it.
    if (count == 0)
        return new PLException(this, u"", ctx->GetCurrentNode(), ctx->GetCurrentIndex());
    if (count > 1) {
        SSystem::SString message(GetName());
        message += u" の構築引数が多すぎます";
        ctx->RaiseError(message);
        return nullptr;
    }
    PLObject* argument = arguments->GetElementAt(ctx, 0);
    SSystem::SString text;
    // The order matters: a missing element or a reference to nothing is refused before its text is
    // asked for.
    const bool ok = argument && argument->Dereference() && argument->ToString(text);
    // The text is already copied, so the argument can be released here once for both the failing
    // and the successful path.
    ctx->ReleaseObject(argument);
    if (!ok) {
        SSystem::SString message(GetName());
        message += u" の初期値が不正です";
        ctx->RaiseError(message);
        return nullptr;
    }
    return new PLException(this, text.GetText(), ctx->GetCurrentNode(), ctx->GetCurrentIndex());
}

}  // namespace Pellion
