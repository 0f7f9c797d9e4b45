// A sequence that only ever grows at its front, indexed for "the first
// entry from here on whose value reaches a threshold": the shape of a
// region's free list (freed blocks go to the front, blocks leave from
// anywhere) and of a heap's chain of regions.
//
// Entries sit in slots of a fixed array in sequence order; a new front
// entry takes the slot before the current first one, so a slot never moves
// while its entry lives, and a removed entry leaves an empty slot (value 0).
// Above the slots stand levels of summaries, each covering 32 entries of
// the level below with their largest value (and, for sizes, their sum), up
// to a top level of at most 32 summaries. A search scans at most 32
// summaries per level instead of the whole sequence, and a change touches
// one summary per level. When the front runs out of slots the owner
// rebuilds the sequence into a larger array.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/types.h"

namespace nbx::heap {

inline constexpr u32 kNoSlot = 0xFFFFFFFFu;

// Value: the entries' type (unsigned). Sums: whether the summaries also
// keep the sum of their entries (for sizes; u32 sums).
template <class Value, bool Sums>
class SlotTree {
public:
    static constexpr u32 kFan = 32;
    static constexpr int kShift = 5;
    static constexpr int kMaxLevels = 6;

    static std::size_t BytesFor(u32 capacity) {
        u32 counts[kMaxLevels + 1];
        const int levels = Levels(capacity, counts);
        std::size_t summaries = 0;
        for (int k = 1; k <= levels; ++k)
            summaries += counts[k];
        const std::size_t front = sizeof(SlotTree) + (capacity + summaries) * sizeof(Value) +
                                  (Sums ? summaries * sizeof(u32) : 0);
        return RoundToPointer(front) + std::size_t{capacity} * sizeof(void*);
    }
    // The smallest capacity (a power of two, at least 32) that holds count
    // entries with as many free front slots again.
    static u32 CapacityFor(u32 count) {
        u32 capacity = kFan;
        while (capacity < 2 * count + 2)
            capacity *= 2;
        return capacity;
    }

    // An empty tree in memory of BytesFor(capacity) bytes. Fill it with
    // Append (entries in sequence order, placed at the back of the array)
    // and then Seal.
    static SlotTree* Create(void* memory, u32 capacity, u32 count) {
        auto* tree = static_cast<SlotTree*>(memory);
        tree->capacity_ = capacity;
        tree->low_ = capacity - count;
        tree->live_ = 0;
        tree->levels_ = Levels(capacity, tree->count_);
        u32 offset = 0;
        for (int k = 0; k <= tree->levels_; ++k) {
            tree->offset_[k] = offset;
            offset += tree->count_[k];
        }
        std::memset(tree->Values(), 0, std::size_t{offset} * sizeof(Value));
        if constexpr (Sums)
            std::memset(tree->SumsAt(1), 0, std::size_t{offset - capacity} * sizeof(u32));
        std::memset(tree->Items(), 0, std::size_t{capacity} * sizeof(void*));
        return tree;
    }
    u32 Append(void* item, Value value) {
        const u32 slot = low_ + live_++;
        Items()[slot] = item;
        Values()[slot] = value;
        return slot;
    }
    void Seal() {
        for (int k = 1; k <= levels_; ++k) {
            Value* below = Level(k - 1);
            Value* level = Level(k);
            for (u32 i = 0; i < count_[k]; ++i) {
                const u32 first = i << kShift;
                const u32 end = std::min(first + kFan, count_[k - 1]);
                level[i] = MaxOf(below + first, end - first);
                if constexpr (Sums) {
                    u32 sum = 0;
                    for (u32 j = first; j < end; ++j)
                        sum += SumAt(k - 1, j);
                    SumsAt(k)[i] = sum;
                }
            }
        }
    }

    u32 Capacity() const { return capacity_; }
    u32 Low() const { return low_; }  // the first slot in use (or capacity when none was)
    u32 Live() const { return live_; }
    void* Item(u32 slot) const { return Items()[slot]; }
    Value At(u32 slot) const { return Values()[slot]; }

    // The new first entry; kNoSlot when the front is full.
    u32 PushFront(void* item, Value value) {
        if (low_ == 0)
            return kNoSlot;
        const u32 slot = --low_;
        Items()[slot] = item;
        ++live_;
        Set(slot, value);
        return slot;
    }
    void Remove(u32 slot) {
        Items()[slot] = nullptr;
        --live_;
        Set(slot, 0);
    }
    void SetItem(u32 slot, void* item) { Items()[slot] = item; }

    void Set(u32 slot, Value value) {
        Value* leaves = Values();
        Value before = leaves[slot];
        if (before == value)
            return;
        leaves[slot] = value;
        const u32 delta = static_cast<u32>(value) - static_cast<u32>(before);
        Value after = value;
        bool maxMoves = true;
        u32 index = slot;
        for (int k = 1; k <= levels_; ++k) {
            index >>= kShift;
            if constexpr (Sums)
                SumsAt(k)[index] += delta;  // wraps correctly when the value fell
            if (maxMoves) {
                Value& summary = Level(k)[index];
                const Value old = summary;
                Value next = old;
                if (after > old) {
                    next = after;
                } else if (before == old && after < old) {
                    // The changed entry was the largest: look at its group.
                    const u32 first = index << kShift;
                    next =
                        MaxOf(Level(k - 1) + first, std::min(first + kFan, count_[k - 1]) - first);
                }
                if (next == old) {
                    maxMoves = false;
                } else {
                    summary = next;
                    before = old;
                    after = next;
                }
            }
            if (!Sums && !maxMoves)
                break;
        }
    }

    // Exchanges two entries, their values with them.
    void Swap(u32 a, u32 b) {
        void** items = Items();
        std::swap(items[a], items[b]);
        const Value valueA = At(a);
        Set(a, At(b));
        Set(b, valueA);
    }

    // The first slot at or after from whose value is at least threshold
    // (threshold > 0), or kNoSlot.
    u32 FirstAtLeast(u32 from, Value threshold) const {
        if (from >= capacity_)
            return kNoSlot;
        // Up: the rest of from's group at each level, then the groups to
        // its right one level higher.
        u32 index = from;
        int k = 0;
        for (;;) {
            const Value* level = Level(k);
            const u32 end =
                k == levels_ ? count_[k] : std::min(((index >> kShift) + 1) << kShift, count_[k]);
            const u32 found = FirstIn(level, index, end, threshold);
            if (found != kNoSlot) {
                index = found;
                break;
            }
            if (k == levels_)
                return kNoSlot;
            index = (index >> kShift) + 1;
            ++k;
            if (index >= count_[k] && k == levels_)
                return kNoSlot;
        }
        // Down: the first such entry in each group.
        while (k > 0) {
            --k;
            const u32 first = index << kShift;
            index = FirstIn(Level(k), first, std::min(first + kFan, count_[k]), threshold);
        }
        return index;
    }

    // For sums: the entries in sequence order up to and including the first
    // one at which the running sum exceeds budget (all of them when it never
    // does): their sum and their largest value.
    void SumUpTo(u32 budget, u32& sum, Value& largest) const {
        static_assert(Sums);
        u32 acc = 0;
        Value most = 0;
        int k = levels_;
        u32 first = 0;
        u32 end = count_[k];
        for (;;) {
            const Value* level = Level(k);
            u32 i = first;
            for (; i < end; ++i) {
                const u32 s = SumAt(k, i);
                if (acc + s > budget)
                    break;
                acc += s;
                most = std::max(most, level[i]);
            }
            if (i == end) {
                // Only at the top: nothing crosses the budget.
                sum = acc;
                largest = most;
                return;
            }
            if (k == 0) {
                sum = acc + static_cast<u32>(level[i]);
                largest = std::max(most, level[i]);
                return;
            }
            --k;
            first = i << kShift;
            end = std::min(first + kFan, count_[k]);
        }
    }

private:
    static int Levels(u32 capacity, u32* counts) {
        counts[0] = capacity;
        int k = 0;
        while (counts[k] > kFan && k < kMaxLevels) {
            counts[k + 1] = (counts[k] + kFan - 1) >> kShift;
            ++k;
        }
        return k;
    }
    static Value MaxOf(const Value* values, u32 n) {
        Value most = 0;
        for (u32 i = 0; i < n; ++i)
            most = std::max(most, values[i]);
        return most;
    }
    static u32 FirstIn(const Value* values, u32 from, u32 end, Value threshold) {
        for (u32 i = from; i < end; ++i) {
            if (values[i] >= threshold)
                return i;
        }
        return kNoSlot;
    }

    Value* Values() { return reinterpret_cast<Value*>(this + 1); }
    const Value* Values() const { return reinterpret_cast<const Value*>(this + 1); }
    Value* Level(int k) { return Values() + offset_[k]; }
    const Value* Level(int k) const { return Values() + offset_[k]; }
    // Sums of level k >= 1.
    u32* SumsAt(int k) {
        return reinterpret_cast<u32*>(Values() + Total()) + (offset_[k] - capacity_);
    }
    const u32* SumsAt(int k) const {
        return reinterpret_cast<const u32*>(Values() + Total()) + (offset_[k] - capacity_);
    }
    u32 SumAt(int k, u32 i) const { return k == 0 ? static_cast<u32>(Values()[i]) : SumsAt(k)[i]; }
    u32 Total() const { return offset_[levels_] + count_[levels_]; }
    void** Items() {
        return reinterpret_cast<void**>(reinterpret_cast<unsigned char*>(this) + ItemsOffset());
    }
    void* const* Items() const {
        return reinterpret_cast<void* const*>(reinterpret_cast<const unsigned char*>(this) +
                                              ItemsOffset());
    }
    std::size_t ItemsOffset() const {
        const std::size_t summaries = Total() - capacity_;
        return RoundToPointer(sizeof(SlotTree) + std::size_t{Total()} * sizeof(Value) +
                              (Sums ? summaries * sizeof(u32) : 0));
    }
    static std::size_t RoundToPointer(std::size_t bytes) {
        return (bytes + alignof(void*) - 1) & ~(alignof(void*) - 1);
    }

    u32 capacity_;
    u32 low_;
    u32 live_;
    int levels_;
    u32 count_[kMaxLevels + 1];
    u32 offset_[kMaxLevels + 1];
};

}  // namespace nbx::heap
