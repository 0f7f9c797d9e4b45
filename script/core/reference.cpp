// References and typed variables: forwarding to the target, bounded chains.
#include "script/core/reference.h"

#include "runtime/file/stream.h"
#include "runtime/string/text_encoding.h"
#include "script/core/context.h"

// Lets a variable stand in for the value it holds: an operation walks to the final object behind
// the reference and runs there. Dereference does that walk with a bound, so the forwarding methods
// only have to handle a null answer, mostly with false, 0 or nullptr. Element and member stores
// own the value they are given and release it when there is no target. Members looked up or set
// through a constant reference come back wrapped as constant. Typed variables replace the text,
// copy and equality rules, so that null is an ordinary value and copies keep the declared class.
PL_IMPLEMENT_CLASS(PLReference, PLObject);
PL_IMPLEMENT_CLASS(PLPointer, PLReference);

namespace Pellion {

namespace {

// Dereference casts to PLReference on the strength of this test, so a code may be listed here only
// if its objects derive from that class.
bool IsReferenceCode(u32 code) {
    return code == kTypeReference || code == kTypePointer;
}

// Without a context the object is released directly, so callers may pass a null ctx.
void Drop(PLContext* ctx, PLObject* object) {
    if (ctx)
        ctx->ReleaseObject(object);
    else
        PLObject::Release(object);
}

}  // namespace

PLReference::~PLReference() {
    PLObject::Release(target_);
}

void PLReference::SetTarget(PLContext* ctx, PLObject* target) {
    // The new target is in place before the old one goes, so code that runs during the release
    // never finds a stale pointer here.
    PLObject* old = target_;
    target_ = target;
    Drop(ctx, old);
}

// The result is borrowed: no reference is added, and a caller that keeps it must add one, as
// PLPointer::Clone does.
PLObject* PLReference::Dereference() {
    PLObject* object = target_;
    for (u32 step = 0; object; ++step) {
        if (!IsReferenceCode(object->GetTypeCode()))
            return object->Dereference();
        // With the limit at 64, steps 0 to 63 may each pass a reference. At step 64 a plain object
        // is still returned, but another reference gives nullptr, which also ends a loop.
        if (step >= kMaxReferenceChain)
            return nullptr;  // a chain this long is refused, not followed
        object = static_cast<PLReference*>(object)->target_;
    }
    return nullptr;
}

const char16_t* PLReference::GetTypeName() {
    PLObject* target = Dereference();
    return target ? target->GetTypeName() : nullptr;
}

// The forwarding rule: the target's answer, or Empty without target. The
// final target is used, so a chain costs no recursion.
#define PL_FORWARD(Empty, Call)       \
    PLObject* target = Dereference(); \
    if (!target)                      \
        return Empty;                 \
    return target->Call

// PL_FORWARD declares a local and ends in a return, so it must be the last thing in a body.
PLObject* PLReference::IsInstanceOf(const PLClass* cls) {
    PL_FORWARD(nullptr, IsInstanceOf(cls));
}

PLObject* PLReference::IsInstanceOfName(PLName name) {
    PL_FORWARD(nullptr, IsInstanceOfName(name));
}

bool PLReference::IsInteger() {
    PL_FORWARD(false, IsInteger());
}

bool PLReference::IsReal() {
    PL_FORWARD(false, IsReal());
}

bool PLReference::IsString() {
    PL_FORWARD(false, IsString());
}

bool PLReference::IsObject() {
    PL_FORWARD(false, IsObject());
}

bool PLReference::GetInteger(i64& out) {
    // Cleared first, so the caller reads 0 when there is no target to fill it.
    out = 0;
    PL_FORWARD(false, GetInteger(out));
}

bool PLReference::GetNumber(double& out) {
    out = 0;
    PL_FORWARD(false, GetNumber(out));
}

bool PLReference::IsTrue() {
    PL_FORWARD(false, IsTrue());
}

PLObject* PLReference::GetElementAt(PLContext* ctx, u32 index) {
    PL_FORWARD(nullptr, GetElementAt(ctx, index));
}

bool PLReference::GetElementName(u32 index, SSystem::SString& out) {
    PL_FORWARD(false, GetElementName(index, out));
}

u32 PLReference::GetElementCount() {
    PL_FORWARD(0u, GetElementCount());
}

u32 PLReference::GetIndexLimit() {
    PL_FORWARD(0u, GetIndexLimit());
}

PLInvoker* PLReference::FindMethod(PLContext* ctx, PLName name, PLInvoker& out) {
    PL_FORWARD(nullptr, FindMethod(ctx, name, out));
}

// The value goes to the target's own Assign; target_ is not changed here.
PLObject* PLReference::Assign(PLContext* ctx, PLObject* o) {
    PL_FORWARD(nullptr, Assign(ctx, o));
}

// The operators pass on to the target in the same way.
#define PL_FORWARD_UNARY(Name)                    \
    PLObject* PLReference::Name(PLContext* ctx) { \
        PL_FORWARD(nullptr, Name(ctx));           \
    }
// The other operand is passed on as it came, so the target's operator may receive a reference.
#define PL_FORWARD_BINARY(Name)                                    \
    PLObject* PLReference::Name(PLContext* ctx, PLObject* other) { \
        PL_FORWARD(nullptr, Name(ctx, other));                     \
    }
PL_UNARY_OPERATORS(PL_FORWARD_UNARY)
PL_BINARY_OPERATORS(PL_FORWARD_BINARY)
PL_COMPARISONS(PL_FORWARD_BINARY)
#undef PL_FORWARD_UNARY
#undef PL_FORWARD_BINARY
#undef PL_FORWARD

bool PLReference::ToString(SSystem::SString& out) {
    PLObject* target = Dereference();
    if (!target) {
        out = u"undefined";
        return true;
    }
    return target->ToString(out);
}

bool PLReference::Equals(PLObject* other) {
    if (other == this)
        return true;
    PLObject* target = Dereference();
    // Both sides are compared by final target, so two different references to one object lead to
    // that object's own Equals.
    PLObject* otherTarget = other ? other->Dereference() : nullptr;
    if (otherTarget)
        return target && target->Equals(otherTarget);
    // Reached when the other side is null or empty: an empty reference equals it, a filled one
    // does not.
    return !target;
}

void PLReference::Dump(SSystem::SFileInterface* stream, int level, const SSystem::SString& indent) {
    if (!stream)
        return;
    PLObject* target = Dereference();
    SSystem::SString text(u"--> ");
    if (!target) {
        text += u"null";
    } else {
        const char16_t* type = target->GetTypeName();
        text += type ? type : u"";
        text += u" (#";
        SSystem::SString address;
        NBX_IGNORE_STATUS(address.SetHex(reinterpret_cast<std::uintptr_t>(target), 16),
                          "the text lacks only the address when it cannot grow");
        text += address;
        text += u") : ";
    }
    PLObject::WriteDumpText(stream, text);
    // Each nested dump uses up one level: level 1 dumps the target at level 0, and level 0 writes
    // only the arrow text.
    if (target && level > 0)
        target->Dump(stream, level - 1, indent);
}

void PLReference::Reset(PLContext* ctx) {
    PLObject* old = target_;
    target_ = nullptr;
    Drop(ctx, old);
    // Clears the constant flag too, so a reset reference no longer wraps its members.
    SetAttributes(0);
}

// Copies the target itself, so the result is not wrapped in a new reference.
PLObject* PLReference::Clone(PLContext* ctx) {
    PLObject* target = Dereference();
    return target ? target->Clone(ctx) : nullptr;
}

PLObject* PLReference::Instantiate(PLContext* ctx) {
    PLObject* target = Dereference();
    return target ? target->Instantiate(ctx) : nullptr;
}

PLObject* PLReference::SetElementAt(PLContext* ctx, u32 index, PLObject* value) {
    PLObject* target = Dereference();
    if (!target) {
        // The value's reference came with the call; without this release it would leak.
        Drop(ctx, value);
        return nullptr;
    }
    return target->SetElementAt(ctx, index, value);
}

PLObject* PLReference::ProtectMember(PLContext* ctx, PLObject* member) {
    if (!member || !IsConstant())
        return member;
    // Members reached through a constant reference are constant too.
    PLObject* wrapped = ctx->NewReference(member);
    // The flag goes on a new wrapper and not on the member, which stays writable by other paths.
    // Of the member's attributes only the access bits are carried over.
    wrapped->SetAttributes((member->GetAttributes() & kAccessMask) | kAttributeConst);
    return wrapped;
}

PLObject* PLReference::FindMember(PLContext* ctx, PLName name) {
    PLObject* target = Dereference();
    return target ? ProtectMember(ctx, target->FindMember(ctx, name)) : nullptr;
}

PLObject* PLReference::SetMember(PLContext* ctx, PLName name, PLObject* value) {
    PLObject* target = Dereference();
    if (!target) {
        Drop(ctx, value);
        return nullptr;
    }
    return ProtectMember(ctx, target->SetMember(ctx, name, value));
}

PLObject* PLReference::DefineMember(PLContext* ctx, PLName name, PLObject* value) {
    PLObject* target = Dereference();
    if (!target) {
        Drop(ctx, value);
        return nullptr;
    }
    // Returned unwrapped, unlike SetMember: callers such as Define set attributes on the result,
    // and a wrapper would receive them in place of the member.
    return target->DefineMember(ctx, name, value);
}

// ---- typed variables ----

bool PLPointer::ToString(SSystem::SString& out) {
    PLObject* target = Dereference();
    if (!target) {
        out = u"null";
        return true;
    }
    return target->ToString(out);
}

PLObject* PLPointer::Clone(PLContext* ctx) {
    PLObject* target = Dereference();
    // The copy shares the target, and the new variable takes over a reference, so one is added for
    // it. A chain is shortened, as the copy points straight at the final object.
    PLObject::AddRef(target);
    return ctx->NewPointer(target, declaredClass_);
}

PLObject* PLPointer::Instantiate(PLContext* ctx) {
    PLObject* target = Dereference();
    // No reference is added here, since the fresh instance brings its own.
    return ctx->NewPointer(target ? target->Instantiate(ctx) : nullptr, declaredClass_);
}

// The class of the object held wins over the declared one, which answers only for an empty
// variable or a target with no class.
PLClass* PLPointer::GetClass() {
    PLObject* target = Dereference();
    PLClass* cls = target ? target->GetOwnClass() : nullptr;
    return cls ? cls : declaredClass_;
}

PLObject* PLPointer::IsEqual(PLContext* ctx, PLObject* other) {
    PLObject* target = Dereference();
    if (target)
        return ctx->NewBoolean(target->Equals(other));
    // An empty variable equals a null operand or one that leads to no object.
    return ctx->NewBoolean(!other || !other->Dereference());
}

PLObject* PLPointer::IsNotEqual(PLContext* ctx, PLObject* other) {
    PLObject* equal = IsEqual(ctx, other);
    // Derived from IsEqual so that the two cannot disagree; a missing answer counts as not equal.
    const bool result = !(equal && equal->IsTrue());
    ctx->ReleaseObject(equal);
    return ctx->NewBoolean(result);
}

}  // namespace Pellion
