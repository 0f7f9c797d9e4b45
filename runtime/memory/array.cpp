/*
 * Does the untyped work of the growable arrays: the templates ask for a capacity, resize to it in
 * bytes, and return lent buffers to their arena while their own go back through the allocator
 * hooks.
 */
#include "runtime/memory/array.h"

#include <cstdint>

#include "runtime/memory/buffer_arena.h"
#include "runtime/object/allocator_hooks.h"

namespace SSystem::array_detail {

bool ResizeBuffer(void*& data, std::size_t elementSize, u32 count) {
    if (count == 0 || elementSize == 0 || count > SIZE_MAX / elementSize)
        return false;
    const std::size_t bytes = static_cast<std::size_t>(count) * elementSize;
    void* block = data ? nbx_stub_relloc(data, bytes) : nbx_stub_malloc(bytes);
    if (!block)
        return false;
    data = block;
    return true;
}

void FreeBuffer(void*& data) {
    if (data)
        nbx_stub_free(data);
    data = nullptr;
}

void* BorrowBuffer(SBufferArena& arena, std::size_t bytes) {
    return arena.Lend(bytes);
}

void ReturnBuffer(void* data) {
    SBufferArena::GiveBack(data);
}

u32 GrownCapacity(u32 capacity, u32 wanted) {
    if (wanted > kMaxArrayLength)
        return 0;
    // Computed in 64 bits: the sums can pass 2^32 near the limit.
    u64 grown = (u64{capacity} + capacity / 2 + 7) & ~u64{7};
    // From capacity 0 with 1 wanted, 7 rounds down to 0, so this branch gives 8; from 8 with 9
    // wanted, 19 rounds down to 16 and stands.
    if (grown < wanted)
        grown = (u64{wanted} + 7) & ~u64{7};
    if (grown > kMaxArrayLength)
        grown = kMaxArrayLength;
    return static_cast<u32>(grown);
}

}  // namespace SSystem::array_detail
