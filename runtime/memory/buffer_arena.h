// SBufferArena: lends the buffers of many small strings and arrays made at
// one time (the strings of a document being read) out of a few large blocks
// of the allocator words, instead of one block of their own each. Making
// and freeing such a tree then costs a pointer bump per buffer and a few
// large blocks, not a small block per text.
//
// A lent buffer belongs to the string or array that holds it (SArray's
// BorrowBuffer): the holder gives it back when it is freed, and moves its
// elements into a buffer of its own when it must grow. A block goes back to
// the allocator words when every buffer lent from it has come back and the
// arena has moved on from it (or is gone): the arena may go before the
// buffers it lent.
//
// The blocks come from the allocator words, or, for an arena that lends
// the room of engine objects, from the global library heap.
//
// The arena lends on one thread; its buffers may be given back on any
// thread, each by its one holder.
//
// SBufferReturns gathers the buffers given back together (the strings and
// arrays of a tree being freed), so that a block's count goes down once per
// run of buffers from it instead of once per buffer.
#pragma once

#include <cstddef>

#include "base/types.h"

namespace SSystem {

class SBufferArena {
public:
    // A buffer above this many bytes is never lent.
    static constexpr std::size_t kMaxLent = 2048;

    // Where an arena's blocks come from.
    enum class Blocks { AllocatorWords, LibraryHeap };

    SBufferArena() = default;
    explicit SBufferArena(Blocks from) : from(from) {}
    SBufferArena(const SBufferArena&) = delete;
    SBufferArena& operator=(const SBufferArena&) = delete;
    ~SBufferArena();

    // Room for `bytes` bytes, aligned to 8; null when bytes is 0 or above
    // kMaxLent, or when no block can be had (the caller then allocates the
    // usual way).
    [[nodiscard]] void* Lend(std::size_t bytes);
    // Gives back a buffer that Lend handed out (any arena's).
    static void GiveBack(void* buffer);

private:
    friend class SBufferReturns;
    struct Block;
    // The block a lent buffer came from: the word before the buffer.
    static Block* BlockOf(void* buffer) {
        return *reinterpret_cast<Block**>(static_cast<unsigned char*>(buffer) - kHeaderBytes);
    }
    // Takes `count` buffers' hold off the block (freed when none is left).
    static void Release(Block* block, std::size_t count);
    // Every lent buffer is preceded by the address of its block.
    static constexpr std::size_t kHeaderBytes = 8;

    // Lets go of the current block (freed when nothing is lent from it).
    void Leave();

    Blocks from = Blocks::AllocatorWords;
    Block* current = nullptr;
    unsigned char* next = nullptr;  // the free room of the current block
    unsigned char* end = nullptr;
    std::size_t blockBytes = 0;  // the size of the last block taken
    std::size_t lent = 0;        // buffers lent from the current block
};

// Buffers given back as a batch on one thread: each is counted for its
// block, and a block's count goes down when the next buffer comes from
// another block, at Flush, or when the batch ends. Until then the block
// stays, so every buffer counted must be one its holder has let go of.
class SBufferReturns {
public:
    SBufferReturns() = default;
    SBufferReturns(const SBufferReturns&) = delete;
    SBufferReturns& operator=(const SBufferReturns&) = delete;
    ~SBufferReturns() { Flush(); }

    // As SBufferArena::GiveBack, for a buffer that Lend handed out.
    void Add(void* buffer) {
        SBufferArena::Block* const owner = SBufferArena::BlockOf(buffer);
        if (owner != block) {
            Flush();
            block = owner;
        }
        ++count;
    }
    // Gives back what is counted.
    void Flush() {
        if (count)
            SBufferArena::Release(block, count);
        count = 0;
    }

private:
    SBufferArena::Block* block = nullptr;
    std::size_t count = 0;
};

}  // namespace SSystem
