// The arena of SStackBuffer.
#include "runtime/memory/stack_buffer.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace SSystem {

NBX_IMPLEMENT_CLASS(SSystem::SStackBuffer, SSystem::SObject);

namespace {

// Offset of the first 16-byte boundary in the block's bytes.
u32 AlignedStart(const SStackBuffer::Block& block) {
    const auto address = reinterpret_cast<std::uintptr_t>(block.bytes.GetData());
    return static_cast<u32>((16 - (address & 15)) & 15);
}

// A block record whose byte array holds `bytes` bytes, zeroed unless the
// caller overwrites them, or null.
[[nodiscard]] SStackBuffer::Block* NewBlock(u32 bytes, bool zeroed = true) {
    auto* block = new (std::nothrow) SStackBuffer::Block;
    if (!block)
        return nullptr;
    // Without the fill the bytes are reserved, not counted: a large block's
    // length is never read.
    if (!(zeroed ? block->bytes.SetLength(bytes) : block->bytes.Reserve(bytes))) {
        delete block;
        return nullptr;
    }
    block->used = AlignedStart(*block);
    return block;
}

}  // namespace

SStackBuffer::~SStackBuffer() {
    largeBlocks.RemoveAll();
    pages.RemoveAll();
}

bool SStackBuffer::SetPageSize(u32 bytes) {
    if (pages.GetLength() || largeBlocks.GetLength())
        return false;
    pageSize = bytes < kMinimumPageSize ? kMinimumPageSize : bytes;
    return true;
}

void* SStackBuffer::Allocate(std::size_t size) {
    if (size <= pageSize / 2) {
        const u32 rounded = (static_cast<u32>(size) + 15) & ~15u;
        for (;;) {
            while (currentPage < pages.GetLength()) {
                Block* page = pages[currentPage];
                if (page->bytes.GetLength() - page->used >= rounded) {
                    void* block = page->bytes.GetData() + page->used;
                    page->used += rounded;
                    return block;
                }
                ++currentPage;
            }
            // A new page always has room: the request is at most half of it.
            Block* page = NewBlock(pageSize);
            if (!page || pages.Add(page) < 0)
                return nullptr;
        }
    }
    return AllocateLarge(size, true);
}

void* SStackBuffer::AllocateForOverwrite(std::size_t size) {
    if (size <= pageSize / 2)
        return Allocate(size);
    return AllocateLarge(size, false);
}

void* SStackBuffer::AllocateLarge(std::size_t size, bool zeroed) {
    if (size > kMaxArrayLength - 16)
        return nullptr;
    Block* block = NewBlock(static_cast<u32>(size) + 16, zeroed);
    if (!block)
        return nullptr;
    unsigned char* data = block->bytes.GetData();
    unsigned char* start = data + block->used;
    if (!zeroed) {
        // Only the bytes around the caller's are zeroed.
        std::memset(data, 0, block->used);
        std::memset(start + size, 0, 16 - block->used);
    }
    block->used += static_cast<u32>(size);
    if (largeBlocks.Add(block) < 0)
        return nullptr;
    return start;
}

NBXError SStackBuffer::Reset() {
    for (u32 i = 0; i < pages.GetLength(); ++i)
        pages[i]->used = AlignedStart(*pages[i]);
    currentPage = 0;
    largeBlocks.RemoveAll();
    return NBX_SUCCESS;
}

}  // namespace SSystem
