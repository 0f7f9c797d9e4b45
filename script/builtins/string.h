// PLString: a text value (type code 3) and PLStringClass, the class object
// "String". Texts compare by length first, then unit by unit; "+" joins,
// "*" repeats, unary "-" reverses. Texts longer than kMaxScriptStringLength
// units are refused with a script exception.
#pragma once

#include "runtime/string/string.h"
#include "script/class/class.h"
#include "script/core/pl_object.h"

namespace Pellion {

// The longest text a script operation builds.
inline constexpr u32 kMaxScriptStringLength = 1u << 24;

class PLString : public PLObject {
    PL_DECLARE_CLASS()

public:
    PLString(PLClass* cls, const SSystem::SString& text)
        : PLObject(cls, kTypeString), text_(text) {}
    PLString(PLClass* cls, const char16_t* text)
        : PLObject(cls, kTypeString), text_(text ? text : u"") {}

    const SSystem::SString& GetText() const { return text_; }
    SSystem::SString& GetText() { return text_; }
    // Keeps the buffer where the new text fits (pooled strings).
    void SetText(const SSystem::SString& text) { text_ = text; }

    const char16_t* GetTypeName() override { return u"String"; }
    PLObject* IsInstanceOfName(PLName name) override;
    bool IsString() override { return true; }
    bool GetInteger(i64& out) override;
    bool GetNumber(double& out) override;
    bool IsTrue() override { return text_.GetLength() != 0; }
    bool ToString(SSystem::SString& out) override;
    bool Equals(PLObject* other) override;
    void Dump(SSystem::SFileInterface* stream, int level, const SSystem::SString& indent) override;
    void Reset(PLContext* ctx) override;
    PLObject* Instantiate(PLContext* ctx) override;
    PLObject* UnaryPlus(PLContext* ctx) override;
    PLObject* Negate(PLContext* ctx) override;
    PLObject* Multiply(PLContext* ctx, PLObject* other) override;
    PLObject* Add(PLContext* ctx, PLObject* other) override;
    PL_COMPARISON_OVERRIDES()
    PLObject* Assign(PLContext* ctx, PLObject* value) override;
    PL_CONTENT_OVERRIDES()

private:
    // The ordering: -1, 0, 1; false when the other has no text.
    bool OrderWith(PLObject* other, int& order);

    SSystem::SString text_;
};

// The String members over byte buffers (string_bytes.cpp), declared in
// their places among the others.
void DeclareStringUnitConstructors(PLClass* cls, PLContext* ctx);
void DeclareStringByteMembers(PLClass* cls, PLContext* ctx);

// Shorter first, then unit by unit (unsigned).
int CompareScriptStrings(const SSystem::SString& a, const SSystem::SString& b);

class PLStringClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    PLStringClass(PLClass* classOfClasses, PLName name) : PLClass(classOfClasses, name) {}

    // Constants and member functions (string_members.cpp).
    void DeclareMembers(PLContext* ctx) override;
    PLObject* Construct(PLContext* ctx, PLObject* arguments) override;
    bool CanAssign(PLObject* value, u32 mode) override;
    PLObject* ConvertValue(PLContext* ctx, PLObject* value, u32 mode) override;
};

}  // namespace Pellion
