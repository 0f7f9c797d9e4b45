// S3DTaggedValue: one typed value of a named entry that a render buffer's
// transformation state carries (SetTaggedData). Type codes 0..8 have
// elements of 4, 4, 8, 12, 16, 16, 36, 64 and 4 bytes. Values of up to 64
// bytes live inside the object; larger ones in a heap block that is reused
// while it is large enough.
#pragma once

#include "base/types.h"

namespace ZerovaGL {

class S3DTaggedValue {
public:
    static constexpr u32 kTypeCount = 9;
    static constexpr u32 kInlineBytes = 64;

    S3DTaggedValue() = default;
    ~S3DTaggedValue();
    S3DTaggedValue(const S3DTaggedValue&) = delete;
    S3DTaggedValue& operator=(const S3DTaggedValue&) = delete;

    // Bytes of one element of the type; 0 for an unknown type.
    static u32 ElementSize(u32 type);

    // Stores a copy of `count` elements; false, the value unchanged, for an
    // unknown type, null values with a non-zero count, or a size that cannot
    // be had.
    [[nodiscard]] bool Set(u32 type, const void* values, u32 count);
    // The same value as `other`; false (unchanged) when it cannot be had.
    [[nodiscard]] bool Assign(const S3DTaggedValue& other);

    u32 GetType() const { return type; }
    u32 GetCount() const { return count; }
    const void* GetValues() const { return values; }
    u64 GetBytes() const { return u64{count} * ElementSize(type); }
    bool HasValue() const { return values != nullptr; }
    // Whether the value lives in a heap block of its own.
    bool IsOnHeap() const { return values && values == heap; }

private:
    u32 type = 0;
    u32 count = 0;
    const void* values = nullptr;
    alignas(16) u8 storage[kInlineBytes] = {};
    u8* heap = nullptr;  // owned
    u64 heapBytes = 0;
};

}  // namespace ZerovaGL
