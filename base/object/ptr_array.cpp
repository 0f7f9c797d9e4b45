// The untyped pointer array under every array of the base library.
#include "base/object/ptr_array.h"

#include "base/heap/heap.h"
#include "base/system/memory.h"

NBX_IMPLEMENT_CLASS(EPtrArray, NBXObject);

namespace {

// Indexes are handed out as signed 32-bit values.
constexpr u32 kMaxCount = 0x7FFFFFFF;

// RemoveBetween and InsertFrom pass overlapping ranges, so the copy underneath must tolerate
// overlap.
void MovePointers(void** destination, void* const* source, u32 count) {
    nbxMoveMemory(destination, source, static_cast<std::size_t>(count) * sizeof(void*));
}

}  // namespace

EPtrArray::~EPtrArray() {
    EPtrArray::FreeBuffer();
}

bool EPtrArray::AllocBuffer(u32 n) {
    // FreeBuffer leaves the count alone, so it is cleared here; otherwise GetAt would index a null
    // buffer.
    if (n == 0) {
        FreeBuffer();
        count_ = 0;
        return true;
    }
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(void*);
    void** block = static_cast<void**>(data_ ? nbxHeapReallocate(nullptr, data_, bytes, 0)
                                             : nbxHeapAllocate(nullptr, bytes, 0));
    // Members change only after the heap has delivered, so a failure leaves pointer, capacity and
    // count as they were.
    if (!block)
        return false;
    data_ = block;
    capacity_ = n;
    if (count_ > n)
        count_ = n;
    return true;
}

void EPtrArray::FreeBuffer() {
    if (data_)
        nbxHeapFree(nullptr, data_, 0);
    data_ = nullptr;
    capacity_ = 0;
}

bool EPtrArray::SetSize(u32 count) {
    if (count > kMaxCount)
        return false;
    if (!data_ || capacity_ < count) {
        // With no grow step and 10 pointers, asking for 11 gives step 5 and target 11 + 5 - 1 =
        // 15. A count already on a multiple still gains a whole step: 8 with step 8 gives 16.
        u32 step = growStep_ ? growStep_ : count_ / 2;
        if (step == 0)
            step = 1;
        // The next multiple of the step above the count.
        u64 target = static_cast<u64>(count) + step - count % step;
        if (target > kMaxCount)
            target = count;
        // A grow step above kMaxCount with count 0 leaves target 0 here; one slot is requested
        // instead, because AllocBuffer(0) would free the buffer.
        if (!AllocBuffer(static_cast<u32>(target == 0 ? 1 : target)))
            return false;
    }
    // Shortening leaves old pointers in the slots past the count, so growing again must null them
    // even when the buffer stays.
    for (u32 i = count_; i < count; ++i)
        data_[i] = nullptr;
    count_ = count;
    return true;
}

i32 EPtrArray::Add(void* pointer) {
    const u32 index = count_;
    if (index >= kMaxCount)
        return -1;
    if (!data_ || index >= capacity_) {
        if (!SetSize(index + 1))
            return -1;
    } else {
        count_ = index + 1;
    }
    data_[index] = pointer;
    return static_cast<i32>(index);
}

void EPtrArray::RemoveBetween(u32 index, i32 count) {
    if (index >= count_)
        return;
    const u32 available = count_ - index;
    // The sign is tested before the cast, so -1 means the whole rest.
    const u32 n =
        (count < 0 || static_cast<u32>(count) > available) ? available : static_cast<u32>(count);
    if (n == 0)
        return;
    // Removing 2 of 5 pointers at index 1 moves the last 2 from slot 3 to slot 1; the capacity
    // stays.
    MovePointers(data_ + index, data_ + index + n, available - n);
    count_ -= n;
}

bool EPtrArray::InsertFrom(u32 index, const EPtrArray& source, u32 sourceIndex, i32 count) {
    if (sourceIndex >= source.count_)
        return true;
    const u32 available = source.count_ - sourceIndex;
    const u32 n =
        (count < 0 || static_cast<u32>(count) > available) ? available : static_cast<u32>(count);
    if (n == 0)
        return true;
    if (index > count_)
        index = count_;
    // Added in 64 bits, so the sum cannot wrap past the limit.
    if (static_cast<u64>(count_) + n > kMaxCount)
        return false;

    // Inserting from ourselves: take the pointers aside first, the buffer
    // moves and its elements shift below.
    void** taken = nullptr;
    if (&source == this) {
        taken = static_cast<void**>(
            nbxHeapAllocate(nullptr, static_cast<std::size_t>(n) * sizeof(void*), 0));
        if (!taken)
            return false;
        MovePointers(taken, data_ + sourceIndex, n);
    }
    // SetSize raises count_, but the tail to shift is measured by the old count.
    const u32 oldCount = count_;
    if (!SetSize(oldCount + n)) {
        if (taken)
            nbxHeapFree(nullptr, taken, 0);
        return false;
    }
    // The tail moves first to open the gap: inserting 2 at index 1 of 4 shifts 3 pointers to slot
    // 3, then fills slots 1 and 2.
    MovePointers(data_ + index + n, data_ + index, oldCount - index);
    MovePointers(data_ + index, taken ? taken : source.data_ + sourceIndex, n);
    if (taken)
        nbxHeapFree(nullptr, taken, 0);
    return true;
}

void EPtrArray::MoveFrom(u32 index, EPtrArray& source) {
    if (&source == this)
        return;
    // The source is emptied only after the insert succeeded, so no pointer is lost.
    if (InsertFrom(index, source, 0, -1))
        source.RemoveBetween(0, -1);
}

i32 EPtrArray::IndexOf(const void* pointer) const {
    for (u32 i = 0; i < count_; ++i) {
        if (data_[i] == pointer)
            return static_cast<i32>(i);
    }
    return -1;
}
