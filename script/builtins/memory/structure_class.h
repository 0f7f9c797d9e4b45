// PLStructuredPointerClass: a record type laid out in a byte buffer. It
// keeps its fields sorted by name, its base structures with their byte
// offsets, its size, packing and alignment, and a default image of one
// element. Script `struct` declarations and engine code build them the
// same way: SetSuperStructure, AddBaseStructure, Initialize, AddField for
// each field, then AfterDeclare.
#pragma once

#include <memory>
#include <vector>

#include "script/builtins/memory/memory_classes.h"

namespace Pellion {

class PLArrayBuffer;

class PLStructuredPointerClass : public PLTypedArrayPointerClass {
    PL_DECLARE_CLASS()

public:
    struct FieldInfo {
        u32 offset = 0;
        u32 size = 0;
        u32 flags = 0;        // the declaration's attribute word
        u32 elementType = 0;  // 0 to 8, or 9 (structure, array or other class)
        PLClass* fieldClass = nullptr;
        PLObject* initialValue = nullptr;  // one reference, or null
    };
    struct Member {
        SSystem::SString name;
        FieldInfo info;
    };
    struct Base {
        PLStructuredPointerClass* base;
        u32 offset;
    };

    // The largest structure a declaration may make: a field or base that
    // would take it past this raises "構造体が大きすぎます".
    static constexpr u64 kMaxSize = 256u << 20;

    PLStructuredPointerClass(PLClass* classOfClasses, PLName name);
    ~PLStructuredPointerClass() override;

    // ---- declaring ----
    void SetSuperStructure(PLContext* ctx, PLClass* super);
    void AddBaseStructure(PLContext* ctx, PLClass* base);
    // `count` 0 declares one element; otherwise an array field of `count`
    // elements. `initialValue` is borrowed (the field keeps its own
    // reference).
    void AddField(PLContext* ctx, PLName name, PLClass* fieldClass, u32 flags, u32 count,
                  PLObject* initialValue);
    // The largest alignment a field is given: 1, 2, 4, 8 or 16 (other
    // values are refused and leave it unchanged).
    [[nodiscard]] bool SetPacking(u32 packing);

    // ---- reading the layout ----
    const Member* FindField(PLName name) const;
    u32 GetFieldCount() const { return static_cast<u32>(fields_.size()); }
    const Member& GetField(u32 index) const { return *fields_[index]; }
    // The fields in ascending offset order (equal offsets in table order).
    std::vector<const Member*> FieldsByOffset() const;
    u32 GetSize() const { return size_; }
    u32 GetPacking() const { return packing_; }
    u32 GetAlignment() const { return alignment_; }
    const std::vector<Base>& GetBases() const { return bases_; }
    const std::vector<u8>& GetDefaultImage() const { return image_; }
    // Byte offset of `structure` inside this one: 0 for this class, else
    // through the bases in order (the first match wins); -1 when it is no
    // base.
    i64 GetBaseOffset(const PLStructuredPointerClass* structure) const;
    // A new buffer (one reference) of `count` elements, each a copy of the
    // default image; null with the error raised when the bytes cannot be
    // had.
    PLArrayBuffer* CreateBuffer(PLContext* ctx, i64 count) const;
    // Copies the default image into elements [first, first + count) of the
    // bytes (which hold at least that many elements).
    void FillElements(u8* bytes, u64 first, u64 count) const;

    // ---- class operations ----
    u32 GetElementSize() const override { return size_; }
    u32 GetElementAlignment() const override { return alignment_; }
    void Initialize(PLContext* ctx) override;
    void DeclareMembers(PLContext* ctx) override;
    void AfterDeclare(PLContext* ctx) override;
    PLObject* NewVariable(PLContext* ctx) override;
    bool CanAssign(PLObject* value, u32 mode) override;
    PLObject* ConvertValue(PLContext* ctx, PLObject* value, u32 mode) override;
    void WriteInstanceMembers(PLContext* ctx, SSystem::SString& out) override;
    void Reset(PLContext* ctx) override;

protected:
    // Writes an initial value into the default image at `offset` as a
    // field of `size` bytes, element type `type` and class `fieldClass`.
    void WriteInitialValue(PLContext* ctx, u64 offset, u64 size, u32 type, PLClass* fieldClass,
                           PLObject* value);
    void WritePrimitive(PLContext* ctx, u64 offset, u32 type, PLObject* value);
    // Grows the default image (new bytes zero) to `size` bytes.
    [[nodiscard]] bool GrowImage(PLContext* ctx, u64 size);
    void InsertField(std::unique_ptr<Member> member);
    // Copies the structure's default image into `count` elements of the
    // image from `offset`.
    void FillFrom(const PLStructuredPointerClass& structure, u64 offset, u64 count);
    void DropLayout(PLContext* ctx);

    std::vector<u8> image_;
    std::vector<std::unique_ptr<Member>> fields_;  // sorted by name
    std::vector<Base> bases_;                      // one reference each
    u32 size_ = 0;
    u32 packing_ = 8;
    u32 alignment_ = 1;
};

// A value (dereferenced) as a structure class, or null.
PLStructuredPointerClass* AsStructureClass(PLObject* value);

}  // namespace Pellion
