#include "runtime/memory/buffer_arena.h"

#include <cstdint>

#include "runtime/object/allocator_hooks.h"

namespace SSystem {

namespace {

// Blocks start small, so that a small document keeps little unused room,
// and double up to the largest size.
constexpr std::size_t kFirstBlockBytes = 8u << 10;
constexpr std::size_t kLargestBlockBytes = 256u << 10;

// Every lent buffer is preceded by the address of its block.
constexpr std::size_t kHeaderBytes = 8;

constexpr std::size_t RoundUp8(std::size_t n) {
    return (n + 7) & ~std::size_t{7};
}

}  // namespace

// The head of a block from the allocator words; the lent buffers follow.
struct SBufferArena::Block {
    // Buffers lent from the block and not given back, plus one while the
    // arena still lends from it.
    std::size_t holders;
    std::size_t padding;  // the buffers start 8-byte aligned
};

static_assert(sizeof(void*) <= kHeaderBytes);

SBufferArena::~SBufferArena() {
    Leave();
}

void SBufferArena::Leave() {
    if (current && --current->holders == 0)
        nbx_stub_free(current);
    current = nullptr;
    next = end = nullptr;
}

void* SBufferArena::Lend(std::size_t bytes) {
    if (bytes == 0 || bytes > kMaxLent)
        return nullptr;
    const std::size_t need = kHeaderBytes + RoundUp8(bytes);
    if (static_cast<std::size_t>(end - next) < need) {
        const std::size_t size = blockBytes == 0                   ? kFirstBlockBytes
                                 : blockBytes < kLargestBlockBytes ? 2 * blockBytes
                                                                   : kLargestBlockBytes;
        auto* block = static_cast<Block*>(nbx_stub_malloc(size));
        if (!block)
            return nullptr;
        Leave();
        block->holders = 1;
        current = block;
        blockBytes = size;
        next = reinterpret_cast<unsigned char*>(block + 1);
        end = reinterpret_cast<unsigned char*>(block) + size;
    }
    unsigned char* header = next;
    next += need;
    *reinterpret_cast<Block**>(header) = current;
    ++current->holders;
    return header + kHeaderBytes;
}

void SBufferArena::GiveBack(void* buffer) {
    Block* block = *reinterpret_cast<Block**>(static_cast<unsigned char*>(buffer) - kHeaderBytes);
    if (--block->holders == 0)
        nbx_stub_free(block);
}

}  // namespace SSystem
