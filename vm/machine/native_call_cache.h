// What every native call of compiled code looks up, readable without the
// machine's lock: the resolved native of each import index with its
// in-process mark, and which module slots hold code made in process.
// Written only under the machine's lock (and, for the module slots, the
// stop-the-world barrier); readers that find nothing here take the lock.
#pragma once

#include <array>
#include <atomic>

#include "base/types.h"
#include "vm/processor/context_layout.h"  // NativeFunction

namespace ULCZerova2 {

class NativeCallCache {
public:
    // Import indexes and module slots past these are looked up under the
    // lock only.
    static constexpr u32 kChunkUnits = 256;
    static constexpr u32 kIndexes = kChunkUnits * 256;
    static constexpr u32 kModuleSlots = 4096;

    struct Found {
        NativeFunction function = nullptr;
        bool inProcess = false;
    };

    NativeCallCache() = default;
    ~NativeCallCache();
    NativeCallCache(const NativeCallCache&) = delete;
    NativeCallCache& operator=(const NativeCallCache&) = delete;

    // The native stored for the index, or a null function.
    Found Find(u32 index) const {
        if (index >= kIndexes)
            return {};
        const Chunk* chunk = chunks_[index / kChunkUnits].load(std::memory_order_acquire);
        if (!chunk)
            return {};
        const Entry& entry = chunk->entries[index % kChunkUnits];
        Found found;
        found.function = entry.function.load(std::memory_order_acquire);
        if (found.function)
            found.inProcess = entry.inProcess.load(std::memory_order_relaxed);
        return found;
    }
    // Under the lock. Indexes past the table (or a chunk the heap cannot
    // give) are not stored: they are resolved under the lock on each call.
    void Store(u32 index, NativeFunction function, bool inProcess);
    // Under the lock: forgets every native (the names changed).
    void Clear();

    // 1: the module slot holds code made in process; 0: it does not; -1:
    // past the table (ask under the lock).
    int SlotMadeInProcess(u32 slot) const {
        if (slot >= kModuleSlots)
            return -1;
        return static_cast<int>(modules_[slot / 64].load(std::memory_order_acquire) >> (slot % 64) &
                                1);
    }
    // Under the lock and the barrier, whenever a module slot changes.
    void SetSlot(u32 slot, bool madeInProcess);
    void ClearSlots();

private:
    struct Entry {
        std::atomic<NativeFunction> function{nullptr};
        std::atomic<bool> inProcess{false};
    };
    struct Chunk {
        std::array<Entry, kChunkUnits> entries;
    };
    // Chunks are made on first store and kept until the machine goes, so a
    // reader never sees one freed.
    std::array<std::atomic<Chunk*>, kIndexes / kChunkUnits> chunks_{};
    std::array<std::atomic<u64>, kModuleSlots / 64> modules_{};
};

}  // namespace ULCZerova2
