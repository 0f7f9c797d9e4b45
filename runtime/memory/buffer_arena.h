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
// Not thread-safe: the buffers lent by one arena are given back by one
// thread at a time, as the one tree or list that holds them is used.
#pragma once

#include <cstddef>

#include "base/types.h"

namespace SSystem {

class SBufferArena {
public:
    // A buffer above this many bytes is never lent.
    static constexpr std::size_t kMaxLent = 2048;

    SBufferArena() = default;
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
    struct Block;
    // Lets go of the current block (freed when nothing is lent from it).
    void Leave();

    Block* current = nullptr;
    unsigned char* next = nullptr;  // the free room of the current block
    unsigned char* end = nullptr;
    std::size_t blockBytes = 0;  // the size of the last block taken
};

}  // namespace SSystem
