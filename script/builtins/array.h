// PLArray: a growable list of values with a length limit and an optional
// element class to which stored values are converted (type code 4), and
// PLReferenceElement, the placeholder for an empty slot of an untyped
// array. Arrays grow to at most kMaxScriptArrayLength elements; a store
// beyond that raises "配列長を拡張できません".
#pragma once

#include "runtime/memory/array.h"
#include "script/core/pl_object.h"

namespace Pellion {

inline constexpr u32 kUnboundedArrayLimit = 0x7FFFFFFFu;
// The longest list a script can build.
inline constexpr u32 kMaxScriptArrayLength = 1u << 22;

class PLArray : public PLObject {
    PL_DECLARE_CLASS()

public:
    // Resetting keeps an element buffer of at most this many elements.
    static constexpr u32 kKeptCapacity = 8;

    PLArray(PLClass* cls, u32 limit, PLClass* elementClass)
        : PLObject(cls, kTypeArray), limit_(limit), elementClass_(elementClass) {}
    ~PLArray() override;

    u32 GetLength() const { return elements_.GetLength(); }
    u32 GetLimit() const { return limit_; }
    void SetLimit(u32 limit) { limit_ = limit; }
    PLClass* GetElementClass() const { return elementClass_; }
    void SetElementClass(PLClass* cls) { elementClass_ = cls; }
    // The slot's value, borrowed (null for an empty slot or past the end).
    PLObject* PeekElement(u32 index) const {
        return index < GetLength() ? elements_[index] : nullptr;
    }

    // List operations of the members. Each takes over the value's reference.
    [[nodiscard]] bool AppendElement(PLContext* ctx, PLObject* value);
    [[nodiscard]] bool InsertElement(PLContext* ctx, u32 index, PLObject* value);
    // Takes a slot out (the array's reference passes to the caller).
    PLObject* RemoveElement(u32 index);
    // Releases the references past n (the values themselves are left as
    // they are) and shortens the list.
    void Truncate(PLContext* ctx, u32 n);
    // SetElementAt without the reference it answers: the value's reference
    // passes to the array, or is released when it is not stored.
    void TakeElement(PLContext* ctx, u32 index, PLObject* value);
    // Converts a value for this array's element class (mode 0): the value's
    // reference is consumed; null and an error raised when refused.
    PLObject* ConvertForElement(PLContext* ctx, PLObject* value);

    const char16_t* GetTypeName() override { return u"Array"; }
    PLObject* IsInstanceOf(const PLClass* cls) override;
    PLObject* IsInstanceOfName(PLName name) override;
    bool ToString(SSystem::SString& out) override;
    void Dump(SSystem::SFileInterface* stream, int level, const SSystem::SString& indent) override;
    void Reset(PLContext* ctx) override;
    PLObject* Clone(PLContext* ctx) override;
    PLObject* Instantiate(PLContext* ctx) override;
    PLObject* GetElementAt(PLContext* ctx, u32 index) override;
    bool GetElementName(u32, SSystem::SString&) override { return false; }
    PLObject* SetElementAt(PLContext* ctx, u32 index, PLObject* value) override;
    u32 GetElementCount() override { return GetLength(); }
    u32 GetIndexLimit() override { return limit_; }
    int AssignMembersFrom(PLContext* ctx, PLObject* source) override;
    PL_CONTENT_OVERRIDES()

private:
    PLObject* CopyWith(PLContext* ctx, bool instantiate);
    // Grows the list to n slots; raises and answers false when it cannot.
    bool GrowTo(PLContext* ctx, u32 n);

    SSystem::SArray<PLObject*> elements_;
    u32 limit_;
    PLClass* elementClass_;  // not owned
};

class PLReferenceElement : public PLObject {
    PL_DECLARE_CLASS()

public:
    // Takes over one reference to the array.
    PLReferenceElement(PLArray* array, u32 index)
        : PLObject(nullptr, kTypeOther), array_(array), index_(index) {}
    ~PLReferenceElement() override;

    bool IsTrue() override { return false; }
    bool ToString(SSystem::SString& out) override;
    void Reset(PLContext* ctx) override;
    PLObject* Clone(PLContext* ctx) override;
    PLObject* Instantiate(PLContext* ctx) override;
    PLObject* Dereference() override { return nullptr; }
    PLObject* IsEqual(PLContext* ctx, PLObject* other) override;
    PLObject* IsNotEqual(PLContext* ctx, PLObject* other) override;
    PLObject* Assign(PLContext* ctx, PLObject* value) override;
    PLObject* CopyValue(PLContext*) override { return nullptr; }
    int AssignMembersFrom(PLContext*, PLObject*) override { return 0; }

private:
    PLArray* array_;
    u32 index_;
};

}  // namespace Pellion
