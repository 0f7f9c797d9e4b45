// Member helpers for natives: each store reports whether it raised, and
// removes what it raised so that the native carries on.
#include "script/core/context.h"
#include "script/core/pl_object.h"

namespace Pellion {

namespace {

// Releases the slot's result and answers whether an error was raised,
// clearing it when it was.
bool Settle(PLContext* ctx, PLObject* result, bool hadError) {
    // Releasing first means that an error raised by the release itself is also caught by the test
    // below.
    ctx->ReleaseObject(result);
    // An error that was already pending belongs to the caller: it stays in place, and the answer
    // is then false even if this store raised as well.
    if (!hadError && ctx->HasPendingException()) {
        ctx->ClearException();
        return true;
    }
    return false;
}

// Answers true when the definition failed. A null result counts as failure even with no error
// pending, and the attributes are set only on a member that really came back.
bool Define(PLObject* self, PLContext* ctx, PLName name, PLObject* value, u32 attributes) {
    const bool hadError = ctx->HasPendingException();
    PLObject* defined = self->DefineMember(ctx, name, value);
    if (!defined) {
        if (!hadError)
            ctx->ClearException();
        return true;
    }
    defined->SetAttributes(attributes);
    return Settle(ctx, defined, hadError);
}

}  // namespace

bool PLObject::SetElementInteger(PLContext* ctx, u32 index, i64 value) {
    // Taken before the value is created, so an error from NewInteger counts as raised by this
    // store and is cleared with it.
    const bool had = ctx->HasPendingException();
    return Settle(ctx, SetElementAt(ctx, index, ctx->NewInteger(value, 7)), had);
}

bool PLObject::SetElementNumber(PLContext* ctx, u32 index, double value) {
    const bool had = ctx->HasPendingException();
    return Settle(ctx, SetElementAt(ctx, index, ctx->NewNumber(value)), had);
}

bool PLObject::SetElementString(PLContext* ctx, u32 index, const SSystem::SString& text) {
    const bool had = ctx->HasPendingException();
    return Settle(ctx, SetElementAt(ctx, index, ctx->NewString(text)), had);
}

bool PLObject::SetMemberInteger(PLContext* ctx, PLName name, i64 value) {
    const bool had = ctx->HasPendingException();
    return Settle(ctx, SetMember(ctx, name, ctx->NewInteger(value, 7)), had);
}

bool PLObject::SetMemberNumber(PLContext* ctx, PLName name, double value) {
    const bool had = ctx->HasPendingException();
    return Settle(ctx, SetMember(ctx, name, ctx->NewNumber(value)), had);
}

bool PLObject::SetMemberString(PLContext* ctx, PLName name, const SSystem::SString& text) {
    const bool had = ctx->HasPendingException();
    return Settle(ctx, SetMember(ctx, name, ctx->NewString(text)), had);
}

bool PLObject::DefineIntegerMember(PLContext* ctx, PLName name, i64 value, u32 attributes) {
    return Define(this, ctx, name, ctx->NewInteger(value, 7), attributes);
}

// Takes the attributes before the value, the reverse of DefineIntegerMember. Both are arithmetic
// types that convert implicitly, so swapped arguments would still compile.
bool PLObject::DefineNumberMember(PLContext* ctx, PLName name, u32 attributes, double value) {
    return Define(this, ctx, name, ctx->NewNumber(value), attributes);
}

bool PLObject::DefineStringMember(PLContext* ctx, PLName name, const SSystem::SString& text,
                                  u32 attributes) {
    // The member is defined as a typed variable that holds the string, not as the bare string, so
    // it keeps its declared class.
    PLObject* variable = ctx->NewPointer(ctx->NewString(text), ctx->GetCachedClass(kCacheString));
    return Define(this, ctx, name, variable, attributes);
}

i64 PLObject::GetElementInteger(PLContext* ctx, u32 index) {
    PLObject* element = GetElementAt(ctx, index);
    i64 value = 0;
    // Dereference serves only as a test for an empty reference; the read goes through the element,
    // which forwards it. A missing or empty element gives 0.
    if (element && element->Dereference())
        NBX_IGNORE_STATUS(element->GetInteger(value), "a value with no integer reads as 0");
    ctx->ReleaseObject(element);
    return value;
}

i64 PLObject::GetMemberInteger(PLContext* ctx, PLName name, i64 defaultValue) {
    PLObject* member = FindMember(ctx, name);
    i64 value = defaultValue;
    if (member && member->Dereference()) {
        // The default is only for a missing or empty member. With a default of 5, an absent member
        // gives 5, but one whose value has no integer gives 0.
        value = 0;
        NBX_IGNORE_STATUS(member->GetInteger(value), "a value with no integer reads as 0");
    }
    ctx->ReleaseObject(member);
    return value;
}

SSystem::SString& PLObject::GetMemberString(SSystem::SString& out, PLContext* ctx, PLName name,
                                            const char16_t* defaultText) {
    // Set before the lookup, so the default stands when nothing is found; a null default gives
    // empty text.
    out = defaultText ? defaultText : u"";
    PLObject* member = FindMember(ctx, name);
    // Without the Dereference test, an empty reference would overwrite the default with its own
    // text, "undefined" or "null".
    if (member && member->Dereference())
        NBX_IGNORE_STATUS(member->ToString(out),
                          "a member without a text form gives its placeholder text");
    ctx->ReleaseObject(member);
    return out;
}

}  // namespace Pellion
