// SStackBuffer: an arena that hands out 16-byte aligned blocks carved from
// large pages and takes them all back at once. Belongs to one thread at a
// time.
#pragma once

#include <cstddef>

#include "base/types.h"
#include "runtime/memory/array.h"
#include "runtime/object/object.h"

namespace SSystem {

class SStackBuffer : public SObject {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 kDefaultPageSize = 131072;
    static constexpr u32 kMinimumPageSize = 64;

    // A page, or a large block of its own: bytes and the offset in use.
    struct Block {
        SArray<unsigned char> bytes;
        u32 used = 0;
    };

    SStackBuffer() = default;
    ~SStackBuffer() override;

    // Only before the first allocation (false afterwards); sizes below
    // kMinimumPageSize are raised to it.
    [[nodiscard]] bool SetPageSize(u32 bytes);
    // The size of pages made from now on, at any time; pages already made
    // keep theirs. Sizes below kMinimumPageSize are raised to it.
    void SetLaterPageSize(u32 bytes) {
        pageSize = bytes < kMinimumPageSize ? kMinimumPageSize : bytes;
    }
    u32 GetPageSize() const { return pageSize; }

    // A 16-byte aligned block of `size` bytes, or null when memory runs out.
    // Requests up to half the page size are carved from pages; larger ones
    // get a block of their own. Blocks are never freed one by one.
    [[nodiscard]] void* Allocate(std::size_t size);
    // Allocate for a caller that writes all `size` bytes before reading
    // any: a large block skips the zero fill of the bytes handed out. Once
    // written, the blocks and the arena are as Allocate and the same writes
    // would leave them.
    [[nodiscard]] void* AllocateForOverwrite(std::size_t size);
    // Every page becomes empty again (pages are kept) and the large blocks
    // are freed. Returns 0.
    [[nodiscard]] NBXError Reset();

    u32 GetPageCount() const { return pages.GetLength(); }
    u32 GetLargeBlockCount() const { return largeBlocks.GetLength(); }

private:
    // A block of its own for a request above half the page size.
    [[nodiscard]] void* AllocateLarge(std::size_t size, bool zeroed);

    SObjectArray<Block> pages;
    SObjectArray<Block> largeBlocks;
    u32 pageSize = kDefaultPageSize;
    u32 currentPage = 0;
};

}  // namespace SSystem
