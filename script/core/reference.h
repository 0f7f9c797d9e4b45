// PLReference (type code 5): an assignable place that forwards almost every
// operation to its target; PLPointer (type code 6): a reference with a
// declared class, the variable of a declaration, re-bound by assignment.
//
// Chains of references are walked a bounded number of steps, and an
// untyped variable stores the final target of a reference it is given, so
// that "a = b; b = a;" never builds a loop.
#pragma once

#include "script/core/pl_object.h"

namespace Pellion {

// Longest chain of references that Dereference follows.
inline constexpr u32 kMaxReferenceChain = 64;

class PLReference : public PLObject {
    PL_DECLARE_CLASS()

public:
    // Takes over the target's reference.
    PLReference(PLClass* cls, PLObject* target) : PLReference(cls, kTypeReference, target) {}
    ~PLReference() override;

    PLObject* GetTarget() const { return target_; }
    // Takes over the reference; the old target is released through ctx.
    void SetTarget(PLContext* ctx, PLObject* target);
    // Takes over the new target's reference; the old target passes to the
    // caller (who releases it outside any lock).
    PLObject* ExchangeTarget(PLObject* target) {
        PLObject* old = target_;
        target_ = target;
        return old;
    }

    const char16_t* GetTypeName() override;
    PLObject* IsInstanceOf(const PLClass* cls) override;
    PLObject* IsInstanceOfName(PLName name) override;
    bool IsInteger() override;
    bool IsReal() override;
    bool IsString() override;
    bool IsObject() override;
    bool GetInteger(i64& out) override;
    bool GetNumber(double& out) override;
    bool IsTrue() override;
    bool ToString(SSystem::SString& out) override;
    bool Equals(PLObject* other) override;
    void Dump(SSystem::SFileInterface* stream, int level, const SSystem::SString& indent) override;
    void Reset(PLContext* ctx) override;
    PLObject* Clone(PLContext* ctx) override;
    PLObject* Instantiate(PLContext* ctx) override;
    PLObject* Dereference() override;
    PLObject* GetElementAt(PLContext* ctx, u32 index) override;
    bool GetElementName(u32 index, SSystem::SString& out) override;
    PLObject* SetElementAt(PLContext* ctx, u32 index, PLObject* value) override;
    u32 GetElementCount() override;
    u32 GetIndexLimit() override;
    PLObject* FindMember(PLContext* ctx, PLName name) override;
    PLObject* SetMember(PLContext* ctx, PLName name, PLObject* value) override;
    PLObject* DefineMember(PLContext* ctx, PLName name, PLObject* value) override;
    PLInvoker* FindMethod(PLContext* ctx, PLName name, PLInvoker& out) override;

    PL_OPERATOR_OVERRIDES()
    PL_CONTENT_OVERRIDES()

protected:
    PLReference(PLClass* cls, u32 typeCode, PLObject* target)
        : PLObject(cls, typeCode), target_(target) {}
    // Wraps a member reached through a constant reference.
    PLObject* ProtectMember(PLContext* ctx, PLObject* member);

    PLObject* target_;
};

class PLPointer : public PLReference {
    PL_DECLARE_CLASS()

public:
    PLPointer(PLClass* declaredClass, PLObject* target)
        : PLReference(nullptr, kTypePointer, target), declaredClass_(declaredClass) {}

    PLClass* GetDeclaredClass() const { return declaredClass_; }
    void SetDeclaredClass(PLClass* cls) { declaredClass_ = cls; }

    bool ToString(SSystem::SString& out) override;
    PLObject* Clone(PLContext* ctx) override;
    PLObject* Instantiate(PLContext* ctx) override;
    PLClass* GetClass() override;
    PLObject* IsEqual(PLContext* ctx, PLObject* other) override;
    PLObject* IsNotEqual(PLContext* ctx, PLObject* other) override;
    // Checks the declared class (defined with the classes, script/class).
    PLObject* Assign(PLContext* ctx, PLObject* value) override;
    // The XML form names the declared class (script/serial).
    NBXError WriteXMLContent(PLContext* ctx, SSystem::SXMLDocument* element) override;
    NBXError ReadXMLContent(PLContext* ctx, SSystem::SXMLDocument* element) override;

private:
    PLClass* declaredClass_;  // not owned
};

}  // namespace Pellion
