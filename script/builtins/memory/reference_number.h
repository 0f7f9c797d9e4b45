// PLReferenceNumber (type code 7, class Number): an l-value for one numeric
// cell of a buffer. It keeps the buffer and the cell's byte offset in the
// buffer's view; every read and write finds the cell in the view again, so
// a cell whose buffer shrank or moved is never touched.
#pragma once

#include "script/builtins/memory/array_buffer.h"
#include "script/builtins/memory/element_type.h"

namespace Pellion {

class PLReferenceNumber : public PLObject {
    PL_DECLARE_CLASS()

public:
    explicit PLReferenceNumber(PLClass* numberClass)
        : PLObject(numberClass, kTypeReferenceNumber) {}
    ~PLReferenceNumber() override;

    // Takes over the owner's reference; the old owner is released.
    void Bind(PLContext* ctx, PLArrayBuffer* owner, u64 offset, u32 elementType);
    PLArrayBuffer* GetOwner() const { return owner_; }
    u64 GetOffset() const { return offset_; }
    u32 GetElementType() const { return elementType_; }
    // The cell's bytes, or null when there is no owner or the cell lies
    // outside the owner's view.
    u8* Cell() const {
        return owner_ ? owner_->Window(offset_, ElementSize(elementType_)) : nullptr;
    }

    const char16_t* GetTypeName() override { return u"ReferenceNumber"; }
    PLObject* IsInstanceOfName(PLName name) override;
    bool IsInteger() override { return IsIntegerElement(elementType_); }
    bool IsReal() override { return IsRealElement(elementType_); }
    bool IsObject() override { return false; }
    bool GetInteger(i64& out) override;
    bool GetNumber(double& out) override;
    bool IsTrue() override;
    bool ToString(SSystem::SString& out) override;
    bool Equals(PLObject* other) override;
    void Dump(SSystem::SFileInterface* stream, int level, const SSystem::SString& indent) override;
    void Reset(PLContext* ctx) override;
    PLObject* Clone(PLContext* ctx) override;
    PLObject* Instantiate(PLContext* ctx) override;
    PLObject* GetElementAt(PLContext*, u32) override { return nullptr; }
    bool GetElementName(u32, SSystem::SString&) override { return false; }
    u32 GetElementCount() override { return 0; }
    u32 GetIndexLimit() override { return 0; }
    PLObject* FindMember(PLContext*, PLName) override { return nullptr; }

    PLObject* UnaryPlus(PLContext* ctx) override { return Instantiate(ctx); }
    PLObject* Negate(PLContext* ctx) override;
    PLObject* BitNot(PLContext* ctx) override;
    PLObject* Increment(PLContext* ctx) override { return Step(ctx, 1); }
    PLObject* Decrement(PLContext* ctx) override { return Step(ctx, -1); }
    PL_BINARY_OPERATOR_OVERRIDES()
    PL_COMPARISON_OVERRIDES()
    PLObject* Assign(PLContext* ctx, PLObject* value) override;
    PLObject* CopyValue(PLContext*) override { return nullptr; }

    enum class Operation {
        kMultiply,
        kDivide,
        kModulo,
        kAdd,
        kSubtract,
        kShiftLeft,
        kShiftRight,
        kShiftRightUnsigned,
        kAnd,
        kOr,
        kXor,
        kEqual,
        kNotEqual,
        kGreaterOrEqual,
        kGreater,
        kLessOrEqual,
        kLess,
    };

private:
    // The cell for an operation: null without an owner; a cell outside the
    // view raises "ポインタが領域を超えています" and gives null as well.
    u8* Access(PLContext* ctx) const;
    PLObject* Step(PLContext* ctx, i64 delta);
    PLObject* Binary(PLContext* ctx, PLObject* other, Operation operation);

    PLArrayBuffer* owner_ = nullptr;  // one reference
    u64 offset_ = 0;
    u32 elementType_ = kElementInt32;
};

}  // namespace Pellion
