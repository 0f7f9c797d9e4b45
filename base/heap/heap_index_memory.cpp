// Memory of the heap indexes, and the table of small free blocks' slots.
#include <atomic>
#include <bit>
#include <cstring>

#include "base/heap/heap_indexes.h"
#include "base/platform/platform.h"

namespace nbx::heap {

namespace {

// Counts calls to IndexPages that may still succeed, not pages; a negative value means no limit.
std::atomic<long> g_pagesLeft{-1};

// Pages for the indexes, subject to the test limit.
void* IndexPages(std::size_t bytes) {
    // A failed exchange reloads left, so the loop checks again for zero or for a limit lifted
    // meanwhile. With a limit of 2, two calls reach the platform and the third returns null.
    long left = g_pagesLeft.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0)
            return nullptr;
        if (g_pagesLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            break;
    }
    return platform::AllocatePages(bytes);
}

constexpr std::size_t kSmallestClass = 64;
constexpr std::size_t kFirstChunk = 16 * 1024;
constexpr std::size_t kLargestChunk = 1024 * 1024;

}  // namespace

void LimitIndexPages(long count) {
    g_pagesLeft.store(count < 0 ? -1 : count, std::memory_order_relaxed);
}

struct IndexMemory::Chunk {
    Chunk* next;
    std::size_t bytes;
};

// A block too big for the classes: pages of its own, listed so that the
// heap's end returns them.
struct IndexMemory::Large {
    Large* next;
    Large* previous;
    std::size_t bytes;
    std::size_t reserved;
};

// The class is the power of two that bytes rounds up to, counted from 64: 65 to 128 bytes give
// class 1, 129 gives class 2. 131073 bytes would give 12, which is past the last class, so -1
// sends the block to pages of its own.
int IndexMemory::ClassOf(std::size_t bytes) {
    if (bytes <= kSmallestClass)
        return 0;
    const int c = std::bit_width(bytes - 1) - std::bit_width(kSmallestClass - 1);
    return c < kClasses ? c : -1;
}

// The contents of the result are undefined, since a recycled block still holds old data; null
// means no pages were to be had, and the lists are then unchanged.
void* IndexMemory::Allocate(std::size_t bytes) {
    const int c = ClassOf(bytes);
    if (c < 0) {
        const std::size_t total = sizeof(Large) + bytes;
        auto* large = static_cast<Large*>(IndexPages(total));
        if (!large)
            return nullptr;
        large->next = large_;
        large->previous = nullptr;
        large->bytes = total;
        if (large_)
            large_->previous = large;
        large_ = large;
        return large + 1;
    }
    if (void* block = free_[c]) {
        // A released block keeps the link to the next free one of its class in its first bytes, so
        // popping it reads the new list head from there.
        std::memcpy(&free_[c], block, sizeof(void*));
        return block;
    }
    const std::size_t size = kSmallestClass << c;
    if (left_ < size) {
        // A fresh chunk; the rest of the old one is left unused.
        std::size_t bytes = nextChunk_ ? nextChunk_ : kFirstChunk;
        // The chunk must hold its header area and one block. A 16 KiB block does not fit in a
        // first chunk of 16 KiB, so that chunk becomes 32 KiB.
        while (bytes < size + sizeof(Chunk) + kSmallestClass)
            bytes *= 2;
        auto* chunk = static_cast<Chunk*>(IndexPages(bytes));
        if (!chunk)
            return nullptr;
        chunk->next = chunks_;
        chunk->bytes = bytes;
        chunks_ = chunk;
        nextChunk_ = bytes < kLargestChunk ? bytes * 2 : bytes;
        // Blocks are aligned to their smallest size.
        cursor_ = reinterpret_cast<unsigned char*>(chunk) + kSmallestClass;
        left_ = bytes - kSmallestClass;
    }
    void* block = cursor_;
    cursor_ += size;
    left_ -= size;
    return block;
}

// bytes must fall in the same class as the size given to Allocate, because the block itself
// carries no record of its class.
void IndexMemory::Release(void* block, std::size_t bytes) {
    if (!block)
        return;
    const int c = ClassOf(bytes);
    if (c < 0) {
        Large* large = static_cast<Large*>(block) - 1;
        if (large->previous) {
            large->previous->next = large->next;
        } else {
            large_ = large->next;
        }
        if (large->next)
            large->next->previous = large->previous;
        platform::FreePages(large, large->bytes);
        return;
    }
    std::memcpy(block, &free_[c], sizeof(void*));
    free_[c] = block;
}

// Every block handed out becomes invalid here. The fields end up as in a new object, so Allocate
// can start again.
void IndexMemory::ReleaseAll() {
    while (large_) {
        // The link lies in the pages about to be freed, so it is read first.
        Large* next = large_->next;
        platform::FreePages(large_, large_->bytes);
        large_ = next;
    }
    while (chunks_) {
        Chunk* next = chunks_->next;
        platform::FreePages(chunks_, chunks_->bytes);
        chunks_ = next;
    }
    cursor_ = nullptr;
    left_ = 0;
    nextChunk_ = 0;
    std::memset(free_, 0, sizeof free_);
}

// ---- slots of small free blocks ----

std::size_t SmallBlockSlots::Home(const Block* block) const {
    const auto key = reinterpret_cast<std::uintptr_t>(block) >> 4;
    // Headers are 16-aligned, so the low four bits carry nothing and are shifted out before the
    // multiplication. The mask works as a modulo because capacity_ is a power of two.
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (capacity_ - 1);
}

u32 SmallBlockSlots::Find(const Block* block) const {
    if (!capacity_)
        return kNoSlot;
    // The probe ends because the table is at most half full, so an empty entry always follows. A
    // null block marks an empty entry and is therefore no valid key.
    for (std::size_t i = Home(block);; i = (i + 1) & (capacity_ - 1)) {
        if (entries_[i].block == block)
            return static_cast<u32>(entries_[i].slot);
        if (!entries_[i].block)
            return kNoSlot;
    }
}

bool SmallBlockSlots::Put(IndexMemory& memory, const Block* block, u32 slot) {
    // With 64 entries the 33rd block makes this 66 > 64 and doubles the table. The test comes
    // before the lookup, so replacing a present block's slot can also grow it.
    if (2 * (count_ + 1) > capacity_) {
        // Grow to keep the table at most half full.
        const std::size_t capacity = capacity_ ? capacity_ * 2 : 64;
        auto* entries = static_cast<Entry*>(memory.Allocate(capacity * sizeof(Entry)));
        if (!entries)
            return false;
        // Recycled memory is not zero, and stray values would pass for occupied entries.
        std::memset(entries, 0, capacity * sizeof(Entry));
        Entry* old = entries_;
        const std::size_t oldCapacity = capacity_;
        entries_ = entries;
        capacity_ = capacity;
        count_ = 0;
        for (std::size_t i = 0; i < oldCapacity; ++i) {
            // This call cannot grow the table again: the old entries fill at most a quarter of the
            // new one.
            if (old[i].block)
                Put(memory, old[i].block, static_cast<u32>(old[i].slot));
        }
        memory.Release(old, oldCapacity * sizeof(Entry));
    }
    std::size_t i = Home(block);
    while (entries_[i].block && entries_[i].block != block)
        i = (i + 1) & (capacity_ - 1);
    if (!entries_[i].block)
        ++count_;
    entries_[i] = {block, slot};
    return true;
}

void SmallBlockSlots::Erase(const Block* block) {
    if (!capacity_)
        return;
    std::size_t i = Home(block);
    while (entries_[i].block != block) {
        if (!entries_[i].block)
            return;
        i = (i + 1) & (capacity_ - 1);
    }
    // Backward-shift deletion: move later entries of the run into the gap
    // when their home lies at or before it.
    for (std::size_t j = (i + 1) & (capacity_ - 1); entries_[j].block;
         j = (j + 1) & (capacity_ - 1)) {
        const std::size_t home = Home(entries_[j].block);
        // An entry may move only if a probe from its home passes the gap. The second form covers a
        // run that wraps: with 64 entries, gap 62 and j = 1, home 61 moves, while homes 63 and 0
        // stay, as their probes start after the gap.
        const bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
        if (movable) {
            entries_[i] = entries_[j];
            i = j;
        }
    }
    // The gap left by the last move is emptied, which ends the run there for later probes.
    entries_[i] = {nullptr, 0};
    --count_;
}

}  // namespace nbx::heap
