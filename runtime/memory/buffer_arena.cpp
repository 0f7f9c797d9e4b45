#include "runtime/memory/buffer_arena.h"

#include <atomic>
#include <cstdint>
#include <new>

#include "base/heap/heap.h"
#include "runtime/object/allocator_hooks.h"

namespace SSystem {

namespace {

// Blocks start small, so that a small document keeps little unused room,
// and double up to the largest size.
constexpr std::size_t kFirstBlockBytes = 8u << 10;
constexpr std::size_t kLargestBlockBytes = 256u << 10;

// A block's count starts at this many holders, more than it can ever lend;
// the arena takes back what it did not lend when it leaves the block.
constexpr std::size_t kCharge = std::size_t{1} << 40;

constexpr std::size_t RoundUp8(std::size_t n) {
    return (n + 7) & ~std::size_t{7};
}

}  // namespace

// The head of a block from the allocator words; the lent buffers follow.
// A buffer may be given back on any thread (a string moved out of the tree
// goes where its holder goes), so the count changes atomically; the arena
// lends without touching it.
struct SBufferArena::Block {
    // kCharge less the buffers given back, less the charge the arena did
    // not lend once it has left the block: 0 when nothing holds it.
    std::atomic<std::size_t> holders;
    Blocks from;  // where the block goes back to; the buffers start 8-byte aligned
};

namespace {

void* TakeBlock(SBufferArena::Blocks from, std::size_t bytes) {
    return from == SBufferArena::Blocks::LibraryHeap ? nbxHeapAllocate(nullptr, bytes, 0)
                                                     : nbx_stub_malloc(bytes);
}

}  // namespace

SBufferArena::~SBufferArena() {
    Leave();
}

void SBufferArena::Leave() {
    if (current)
        Release(current, kCharge - lent);
    current = nullptr;
    lent = 0;
    next = end = nullptr;
}

void* SBufferArena::Lend(std::size_t bytes) {
    static_assert(sizeof(Block*) <= kHeaderBytes && sizeof(Block) % 8 == 0);
    if (bytes == 0 || bytes > kMaxLent)
        return nullptr;
    const std::size_t need = kHeaderBytes + RoundUp8(bytes);
    if (static_cast<std::size_t>(end - next) < need) {
        const std::size_t size = blockBytes == 0                   ? kFirstBlockBytes
                                 : blockBytes < kLargestBlockBytes ? 2 * blockBytes
                                                                   : kLargestBlockBytes;
        auto* block = static_cast<Block*>(TakeBlock(from, size));
        if (!block)
            return nullptr;
        Leave();
        new (&block->holders) std::atomic<std::size_t>(kCharge);
        block->from = from;
        current = block;
        blockBytes = size;
        next = reinterpret_cast<unsigned char*>(block + 1);
        end = reinterpret_cast<unsigned char*>(block) + size;
    }
    unsigned char* header = next;
    next += need;
    *reinterpret_cast<Block**>(header) = current;
    ++lent;
    return header + kHeaderBytes;
}

void SBufferArena::GiveBack(void* buffer) {
    Release(BlockOf(buffer), 1);
}

void SBufferArena::Release(Block* block, std::size_t count) {
    if (block->holders.fetch_sub(count, std::memory_order_acq_rel) != count)
        return;
    if (block->from == Blocks::LibraryHeap) {
        nbxHeapFree(nullptr, block, 0);
    } else {
        nbx_stub_free(block);
    }
}

}  // namespace SSystem
