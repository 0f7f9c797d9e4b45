/*
 * Stores a typed array by copying it into the object's inline storage or an owned heap block,
 * whichever its byte size calls for, with `values` pointing at the one in use.
 */
#include "render3d/tagged_value.h"

#include <cstdlib>
#include <cstring>

namespace ZerovaGL {

namespace {

constexpr u32 kElementSizes[S3DTaggedValue::kTypeCount] = {4, 4, 8, 12, 16, 16, 36, 64, 4};

// Values larger than this are refused rather than allocated.
constexpr u64 kMaxValueBytes = u64{1} << 31;

}  // namespace

S3DTaggedValue::~S3DTaggedValue() {
    std::free(heap);
}

u32 S3DTaggedValue::ElementSize(u32 type) {
    return type < kTypeCount ? kElementSizes[type] : 0;
}

bool S3DTaggedValue::Set(u32 newType, const void* newValues, u32 newCount) {
    const u32 size = ElementSize(newType);
    if (!size || (!newValues && newCount))
        return false;
    const u64 bytes = u64{newCount} * size;
    if (bytes > kMaxValueBytes)
        return false;
    u8* place = storage;
    if (bytes > kInlineBytes) {
        // The new block is obtained before the old one is freed, so a failed malloc leaves the
        // value intact.
        if (heapBytes < bytes) {
            u8* block = static_cast<u8*>(std::malloc(static_cast<std::size_t>(bytes)));
            if (!block)
                return false;
            std::free(heap);
            heap = block;
            heapBytes = bytes;
        }
        place = heap;
    }
    // An empty value may come with a null source, so nothing is copied; it still counts as
    // present.
    if (bytes)
        std::memmove(place, newValues, static_cast<std::size_t>(bytes));
    type = newType;
    count = newCount;
    values = place;
    return true;
}

bool S3DTaggedValue::Assign(const S3DTaggedValue& other) {
    if (&other == this)
        return true;
    // A source without a value clears this one but keeps the heap block for reuse.
    if (!other.values) {
        type = other.type;
        count = 0;
        values = nullptr;
        return true;
    }
    return Set(other.type, other.values, other.count);
}

}  // namespace ZerovaGL
