// The lock-free record of resolved natives and in-process module slots.
#include "vm/machine/native_call_cache.h"

#include <new>

namespace ULCZerova2 {

void NativeCallCache::Store(u32 index, NativeFunction function, bool inProcess) {
    if (index >= kIndexes)
        return;
    const u32 at = index / kChunkUnits;
    // Relaxed is enough here because writers are already kept apart by the machine's lock. Index
    // 1000 falls in chunk 3, entry 232.
    Chunk* chunk = chunks_[at].load(std::memory_order_relaxed);
    if (!chunk) {
        chunk = new (std::nothrow) Chunk;
        if (!chunk)
            return;
        // Release pairs with the acquire in Find, so a reader that sees the chunk also sees its
        // entries constructed.
        chunks_[at].store(chunk, std::memory_order_release);
    }
    Entry& entry = chunk->entries[index % kChunkUnits];
    // The mark first: a reader that sees the function sees its mark.
    entry.inProcess.store(inProcess, std::memory_order_relaxed);
    entry.function.store(function, std::memory_order_release);
}

// No reader may be left by now, since the chunks are really freed here.
NativeCallCache::~NativeCallCache() {
    for (auto& chunk : chunks_)
        delete chunk.load(std::memory_order_relaxed);
}

// Only the functions are cleared. The chunks stay, because a reader may be inside one at this
// moment.
void NativeCallCache::Clear() {
    for (auto& chunk : chunks_) {
        if (Chunk* held = chunk.load(std::memory_order_relaxed)) {
            for (Entry& entry : held->entries)
                entry.function.store(nullptr, std::memory_order_release);
        }
    }
}

void NativeCallCache::SetSlot(u32 slot, bool madeInProcess) {
    if (slot >= kModuleSlots)
        return;
    // Slot 130 is bit 2 of word 2. The atomic or/and changes that bit alone.
    const u64 bit = u64{1} << (slot % 64);
    if (madeInProcess)
        modules_[slot / 64].fetch_or(bit, std::memory_order_release);
    else
        modules_[slot / 64].fetch_and(~bit, std::memory_order_release);
}

void NativeCallCache::ClearSlots() {
    for (auto& word : modules_)
        word.store(0, std::memory_order_release);
}

}  // namespace ULCZerova2
