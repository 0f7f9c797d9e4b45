// PLTypedArrayPointer (type code 8): a window (byte offset and byte length)
// on a buffer's view, read and written as elements of one numeric type.
// The window is kept as numbers, checked against the buffer's view as it
// is now on every access: a buffer that shrank or moved after the window
// was made never leads outside its bytes.
#pragma once

#include "script/builtins/memory/array_buffer.h"
#include "script/builtins/memory/element_type.h"

namespace Pellion {

class PLTypedArrayPointer : public PLObject {
    PL_DECLARE_CLASS()

public:
    PLTypedArrayPointer(PLClass* cls, u32 elementType)
        : PLTypedArrayPointer(cls, kTypeTypedArrayPointer, elementType) {}
    ~PLTypedArrayPointer() override;

    // Takes over the buffer's reference (the old one is released). The
    // offset is kept when it lies inside the view, and the length is what
    // remains from there, or `length` when that is not negative and
    // smaller; an offset at or past the view's end leaves an empty window.
    void Attach(PLContext* ctx, PLArrayBuffer* buffer, u32 elementType, i64 offset, i64 length);

    PLArrayBuffer* GetBuffer() const { return buffer_; }
    u32 GetElementType() const { return elementType_; }
    u32 GetElementSize() const { return elementSize_; }
    void SetElementSize(u32 size) { elementSize_ = size; }
    u32 GetOffset() const { return offset_; }
    u32 GetLength() const { return length_; }
    // The window's bytes that the view really holds now: their count goes
    // to `available` (null and 0 when there are none).
    u8* GetData(u32& available) const;

    const char16_t* GetTypeName() override;
    bool IsTrue() override { return buffer_ != nullptr; }
    bool ToString(SSystem::SString& out) override;
    bool Equals(PLObject* other) override;
    void Dump(SSystem::SFileInterface* stream, int level, const SSystem::SString& indent) override;
    void Reset(PLContext* ctx) override;
    PLObject* Clone(PLContext* ctx) override { return Instantiate(ctx); }
    PLObject* Instantiate(PLContext* ctx) override;
    PLObject* GetElementAt(PLContext* ctx, u32 index) override;
    PLObject* SetElementAt(PLContext* ctx, u32 index, PLObject* value) override;
    u32 GetElementCount() override { return elementSize_ ? length_ / elementSize_ : 0; }
    u32 GetIndexLimit() override { return GetElementCount(); }
    PLObject* Increment(PLContext* ctx) override;
    PLObject* Decrement(PLContext* ctx) override;
    PLObject* Add(PLContext* ctx, PLObject* other) override { return Move(ctx, other, true); }
    PLObject* Subtract(PLContext* ctx, PLObject* other) override { return Move(ctx, other, false); }
    PLObject* IsEqual(PLContext* ctx, PLObject* other) override;
    PLObject* IsNotEqual(PLContext* ctx, PLObject* other) override;
    PLObject* Assign(PLContext* ctx, PLObject* value) override;
    PLObject* CopyValue(PLContext*) override { return nullptr; }

protected:
    PLTypedArrayPointer(PLClass* cls, u32 typeCode, u32 elementType);
    // A new pointer of this kind on the same buffer (one reference added).
    virtual PLObject* MakeWindow(PLContext* ctx, u64 offset, u64 length);
    // The window moved by n elements (forward or back), or null when it
    // would leave the buffer or n does not convert.
    PLObject* Move(PLContext* ctx, PLObject* other, bool forward);
    // Without an exception pending, "アライメントエラー" when the offset is not
    // a multiple of `alignment`.
    void CheckAlignment(PLContext* ctx, u32 alignment) const;
    // The window on `buffer` with this pointer's element type and size.
    void SetWindow(PLContext* ctx, PLArrayBuffer* buffer, u32 offset, u32 length);

    u32 elementType_;
    u32 elementSize_;
    PLArrayBuffer* buffer_ = nullptr;  // one reference
    u32 offset_ = 0;
    u32 length_ = 0;
};

// A value as a typed (or structured) pointer, dereferenced; null when it is
// none.
PLTypedArrayPointer* AsTypedPointer(PLObject* value);
PLArrayBuffer* AsArrayBuffer(PLObject* value);
// A value that stands for "no pointer": null or a variable without target.
bool IsNullPointerValue(PLObject* value);

}  // namespace Pellion
