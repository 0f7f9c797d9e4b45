// ULCZerova2::Buffer: a growable memory block with a script-side base
// offset, allocated through the runtime's allocator words; and
// ULCZerova2::DualBuffer, which keeps two shadow copies of the same
// capacity (a module's code image keeps its native-code table and a copy of
// the original bytecode there).
//
// Capacities are multiples of 16. Sizes above kMaxSize cannot be rounded
// within 32 bits and are refused. A failed allocation never leaves a size
// larger than the block behind it: scripts address the block by its size.
#pragma once

#include "base/object/object.h"
#include "base/types.h"

namespace SSystem {
class SFileInterface;
}

namespace ULCZerova2 {

class Buffer : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 kMaxSize = 0xFFFFFFF0u;

    Buffer() = default;
    ~Buffer() override;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Frees any block, then allocates size rounded up to 16 bytes. 1 when
    // the size is too large or no memory is left (the buffer is then empty).
    [[nodiscard]] virtual NBXError Allocate(u32 newSize, u32 newBase);
    // Sets size and base, growing the block (contents kept) when the
    // capacity is below the size. 1 on failure, with size and block as they
    // were.
    [[nodiscard]] virtual NBXError Resize(u32 newSize, u32 newBase);
    // Nothing when n is below the size; otherwise the capacity becomes n
    // rounded up to 16 (this may shrink the block).
    [[nodiscard]] virtual NBXError SetCapacity(u32 n);
    // Frees the block; size and capacity 0.
    virtual void Free();
    // The buffer record: u32 size, u32 base, then size bytes.
    [[nodiscard]] virtual NBXError Write(SSystem::SFileInterface* stream);
    // Reads the record: a size of 0 leaves the buffer as it was; otherwise
    // Allocate(size, base) and the bytes. A size the stream cannot hold is
    // refused before anything is allocated.
    [[nodiscard]] virtual NBXError Read(SSystem::SFileInterface* stream);
    // The allocator words nbx_stub_malloc, nbx_stub_relloc, nbx_stub_free.
    virtual void* AllocateMemory(u32 bytes);
    virtual void* ReallocateMemory(void* block, u32 bytes);
    virtual void FreeMemory(void* block);

    static u32 RoundCapacity(u32 n) { return (n + 15u) & ~15u; }

    unsigned char* data = nullptr;
    u32 size = 0;
    u32 base = 0;      // script-side offset of data[0]
    u32 capacity = 0;  // bytes allocated, a multiple of 16

protected:
    // Moves the block to `newCapacity` bytes (0 frees it); false when the
    // allocator refuses, with the block unchanged.
    bool MoveBlock(unsigned char*& block, u32 newCapacity);
    // Reads the record's bytes after its header into a fresh block.
    [[nodiscard]] NBXError ReadContents(SSystem::SFileInterface* stream, u32 newSize, u32 newBase);
};

class DualBuffer : public Buffer {
    NBX_DECLARE_CLASS()

public:
    DualBuffer() = default;
    ~DualBuffer() override;

    // The shadows follow the block's capacity; they never end up smaller.
    [[nodiscard]] NBXError Resize(u32 newSize, u32 newBase) override;
    [[nodiscard]] NBXError SetCapacity(u32 n) override;
    void Free() override;
    // The buffer record, u32 shadow flags (bit 0 shadow1, bit 1 shadow2),
    // then each shadow present, size bytes each.
    [[nodiscard]] NBXError Write(SSystem::SFileInterface* stream) override;
    [[nodiscard]] NBXError Read(SSystem::SFileInterface* stream) override;
    // Allocates the missing shadows with the block's capacity. 1 when an
    // allocation fails.
    [[nodiscard]] virtual NBXError CreateShadows();

    unsigned char* shadow1 = nullptr;
    unsigned char* shadow2 = nullptr;

private:
    [[nodiscard]] NBXError ResizeShadows(u32 newCapacity);
};

}  // namespace ULCZerova2
