// Block storage for the texts of a read document.
#include "base/xml/description_arena.h"

#include <cstring>

#include "base/heap/heap.h"

struct EDescriptionArena::Block {
    Block* next;
    u32 used;      // units handed out
    u32 capacity;  // units the block holds after its header
    char16_t* Units() { return reinterpret_cast<char16_t*>(this + 1); }
};

namespace {

// Blocks start small so that short documents stay small, and double up to
// a size large enough to make the per-block cost vanish.
constexpr u32 kFirstBlockUnits = 2048;
constexpr u32 kLargestBlockUnits = 1u << 20;

}  // namespace

const char16_t* EDescriptionArena::Store(const char16_t* text, u32 length) {
    if (length >= 0x7FFFFFFFu)
        return nullptr;
    const u32 needed = length + 1;
    if (!head_ || head_->capacity - head_->used < needed) {
        u32 capacity = head_ ? head_->capacity * 2 : kFirstBlockUnits;
        if (capacity > kLargestBlockUnits)
            capacity = kLargestBlockUnits;
        if (capacity < needed)
            capacity = needed;
        auto* block = static_cast<Block*>(
            nbxHeapAllocate(nullptr, sizeof(Block) + std::size_t{capacity} * sizeof(char16_t), 0));
        if (!block)
            return nullptr;
        block->next = head_;
        block->used = 0;
        block->capacity = capacity;
        head_ = block;
    }
    char16_t* out = head_->Units() + head_->used;
    if (length > 0)
        std::memcpy(out, text, std::size_t{length} * sizeof(char16_t));
    out[length] = 0;
    head_->used += needed;
    return out;
}

void EDescriptionArena::Clear() {
    while (head_) {
        Block* next = head_->next;
        nbxHeapFree(nullptr, head_, 0);
        head_ = next;
    }
}
