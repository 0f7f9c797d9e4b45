// References and typed variables: forwarding to the target, bounded chains.
#include "script/core/reference.h"

#include "runtime/file/stream.h"
#include "runtime/string/text_encoding.h"
#include "script/core/context.h"

PL_IMPLEMENT_CLASS(PLReference, PLObject);
PL_IMPLEMENT_CLASS(PLPointer, PLReference);

namespace Pellion {

namespace {

bool IsReferenceCode(u32 code) {
    return code == kTypeReference || code == kTypePointer;
}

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
    PLObject* old = target_;
    target_ = target;
    Drop(ctx, old);
}

PLObject* PLReference::Dereference() {
    PLObject* object = target_;
    for (u32 step = 0; object; ++step) {
        if (!IsReferenceCode(object->GetTypeCode()))
            return object->Dereference();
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

// The forwarding rule: the target's answer, or the empty one without target.
// The final target is used, so a chain costs no recursion.
#define PL_FORWARD(Result, Empty, Call) \
    PLObject* target = Dereference();   \
    if (!target)                        \
        return Empty;                   \
    return target->Call;

PLObject* PLReference::IsInstanceOf(const PLClass* cls){
    PL_FORWARD(PLObject*, nullptr,
               IsInstanceOf(cls))} PLObject* PLReference::IsInstanceOfName(PLName name) {
    PL_FORWARD(PLObject*, nullptr, IsInstanceOfName(name))
}
bool PLReference::IsInteger() {
    PL_FORWARD(bool, false, IsInteger())
}
bool PLReference::IsReal() {
    PL_FORWARD(bool, false, IsReal())
}
bool PLReference::IsString() {
    PL_FORWARD(bool, false, IsString())
}
bool PLReference::IsObject() {
    PL_FORWARD(bool, false, IsObject())
}
bool PLReference::GetInteger(i64& out) {
    out = 0;
    PL_FORWARD(bool, false, GetInteger(out))
}
bool PLReference::GetNumber(double& out) {
    out = 0;
    PL_FORWARD(bool, false, GetNumber(out))
}
bool PLReference::IsTrue(){
    PL_FORWARD(bool, false, IsTrue())} PLObject* PLReference::GetElementAt(PLContext* ctx,
                                                                           u32 index) {
    PL_FORWARD(PLObject*, nullptr, GetElementAt(ctx, index))
}
bool PLReference::GetElementName(u32 index, SSystem::SString& out){
    PL_FORWARD(bool, false, GetElementName(index, out))} u32 PLReference::GetElementCount(){
    PL_FORWARD(u32, 0u, GetElementCount())} u32 PLReference::GetIndexLimit(){
    PL_FORWARD(u32, 0u, GetIndexLimit())} PLInvoker* PLReference::FindMethod(PLContext* ctx,
                                                                             PLName name,
                                                                             PLInvoker& out){
    PL_FORWARD(PLInvoker*, nullptr,
               FindMethod(ctx, name, out))} PLObject* PLReference::UnaryPlus(PLContext* ctx){
    PL_FORWARD(PLObject*, nullptr, UnaryPlus(ctx))} PLObject* PLReference::Negate(PLContext* ctx){
    PL_FORWARD(PLObject*, nullptr, Negate(ctx))} PLObject* PLReference::BitNot(PLContext* ctx){
    PL_FORWARD(PLObject*, nullptr, BitNot(ctx))} PLObject* PLReference::Increment(PLContext* ctx){
    PL_FORWARD(PLObject*, nullptr,
               Increment(ctx))} PLObject* PLReference::Decrement(PLContext* ctx){
    PL_FORWARD(PLObject*, nullptr, Decrement(ctx))} PLObject* PLReference::Multiply(PLContext* ctx,
                                                                                    PLObject* o){
    PL_FORWARD(PLObject*, nullptr, Multiply(ctx, o))} PLObject* PLReference::Divide(PLContext* ctx,
                                                                                    PLObject* o){
    PL_FORWARD(PLObject*, nullptr, Divide(ctx, o))} PLObject* PLReference::Modulo(PLContext* ctx,
                                                                                  PLObject* o){
    PL_FORWARD(PLObject*, nullptr, Modulo(ctx, o))} PLObject* PLReference::Add(PLContext* ctx,
                                                                               PLObject* o){
    PL_FORWARD(PLObject*, nullptr, Add(ctx, o))} PLObject* PLReference::Subtract(PLContext* ctx,
                                                                                 PLObject* o){
    PL_FORWARD(PLObject*, nullptr,
               Subtract(ctx, o))} PLObject* PLReference::ShiftLeft(PLContext* ctx, PLObject* o){
    PL_FORWARD(PLObject*, nullptr,
               ShiftLeft(ctx, o))} PLObject* PLReference::ShiftRight(PLContext* ctx, PLObject* o){
    PL_FORWARD(PLObject*, nullptr,
               ShiftRight(ctx, o))} PLObject* PLReference::ShiftRightUnsigned(PLContext* ctx,
                                                                              PLObject* o){
    PL_FORWARD(PLObject*, nullptr,
               ShiftRightUnsigned(ctx, o))} PLObject* PLReference::BitAnd(PLContext* ctx,
                                                                          PLObject* o){
    PL_FORWARD(PLObject*, nullptr, BitAnd(ctx, o))} PLObject* PLReference::BitOr(PLContext* ctx,
                                                                                 PLObject* o){
    PL_FORWARD(PLObject*, nullptr, BitOr(ctx, o))} PLObject* PLReference::BitXor(PLContext* ctx,
                                                                                 PLObject* o){
    PL_FORWARD(PLObject*, nullptr, BitXor(ctx, o))} PLObject* PLReference::IsEqual(PLContext* ctx,
                                                                                   PLObject* o){
    PL_FORWARD(PLObject*, nullptr,
               IsEqual(ctx, o))} PLObject* PLReference::IsNotEqual(PLContext* ctx, PLObject* o){
    PL_FORWARD(PLObject*, nullptr,
               IsNotEqual(ctx, o))} PLObject* PLReference::IsGreaterOrEqual(PLContext* ctx,
                                                                            PLObject* o){
    PL_FORWARD(PLObject*, nullptr,
               IsGreaterOrEqual(ctx, o))} PLObject* PLReference::IsGreater(PLContext* ctx,
                                                                           PLObject* o){
    PL_FORWARD(PLObject*, nullptr,
               IsGreater(ctx, o))} PLObject* PLReference::IsLessOrEqual(PLContext* ctx,
                                                                        PLObject* o){
    PL_FORWARD(PLObject*, nullptr,
               IsLessOrEqual(ctx, o))} PLObject* PLReference::IsLess(PLContext* ctx, PLObject* o){
    PL_FORWARD(PLObject*, nullptr, IsLess(ctx, o))} PLObject* PLReference::Assign(PLContext* ctx,
                                                                                  PLObject* o) {
    PL_FORWARD(PLObject*, nullptr, Assign(ctx, o))
}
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
    PLObject* otherTarget = other ? other->Dereference() : nullptr;
    if (otherTarget)
        return target && target->Equals(otherTarget);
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
    if (target && level > 0)
        target->Dump(stream, level - 1, indent);
}

void PLReference::Reset(PLContext* ctx) {
    PLObject* old = target_;
    target_ = nullptr;
    Drop(ctx, old);
    SetAttributes(0);
}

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
    PLObject::AddRef(target);
    return ctx->NewPointer(target, declaredClass_);
}

PLObject* PLPointer::Instantiate(PLContext* ctx) {
    PLObject* target = Dereference();
    return ctx->NewPointer(target ? target->Instantiate(ctx) : nullptr, declaredClass_);
}

PLClass* PLPointer::GetClass() {
    PLObject* target = Dereference();
    PLClass* cls = target ? target->GetOwnClass() : nullptr;
    return cls ? cls : declaredClass_;
}

PLObject* PLPointer::IsEqual(PLContext* ctx, PLObject* other) {
    PLObject* target = Dereference();
    if (target)
        return ctx->NewBoolean(target->Equals(other));
    return ctx->NewBoolean(!other || !other->Dereference());
}

PLObject* PLPointer::IsNotEqual(PLContext* ctx, PLObject* other) {
    PLObject* equal = IsEqual(ctx, other);
    const bool result = !(equal && equal->IsTrue());
    ctx->ReleaseObject(equal);
    return ctx->NewBoolean(result);
}

}  // namespace Pellion
