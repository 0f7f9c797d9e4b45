// A sequence that only ever grows at its front, indexed for "the first
// entry from here on whose value reaches a threshold": the shape of a
// region's free list (freed blocks go to the front, blocks leave from
// anywhere) and of a heap's chain of regions.
//
// Entries sit in slots of a fixed array in sequence order; a new front
// entry takes the slot before the current first one, so a slot never moves
// while its entry lives, and a removed entry leaves an empty slot (value 0).
// Above the slots stand levels of summaries, each covering a group of 32
// entries of the level below with their largest value (and, for sizes,
// their sum), up to a top level of one group. A search scans one group per
// level instead of the whole sequence, and a change touches one summary per
// level. When the front runs out of slots the owner rebuilds the sequence
// into a larger array.
//
// Values are below 2^31, so that groups compare as signed numbers four at a
// time.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/types.h"

namespace nbx::heap {

inline constexpr u32 kNoSlot = 0xFFFFFFFFu;
inline constexpr u32 kLargestSlotValue = 0x7FFFFFFFu;

namespace slot_group {

inline constexpr u32 kSize = 32;
inline constexpr int kShift = 5;

// Bit i set when group[i] >= threshold (threshold >= 1).
inline u32 AtLeast(const u32* group, u32 threshold) {
    const __m128i below = _mm_set1_epi32(static_cast<int>(threshold - 1));
    auto compare = [&](int i) {
        return _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(group + 4 * i)),
                               below);
    };
    const __m128i low = _mm_packs_epi16(_mm_packs_epi32(compare(0), compare(1)),
                                        _mm_packs_epi32(compare(2), compare(3)));
    const __m128i high = _mm_packs_epi16(_mm_packs_epi32(compare(4), compare(5)),
                                         _mm_packs_epi32(compare(6), compare(7)));
    return static_cast<u32>(_mm_movemask_epi8(low)) |
           (static_cast<u32>(_mm_movemask_epi8(high)) << 16);
}

// The same for the first 4 * vectors entries of a group (the rest count as
// below threshold).
inline u32 AtLeast(const u32* group, u32 threshold, u32 vectors) {
    const __m128i below = _mm_set1_epi32(static_cast<int>(threshold - 1));
    u32 hits = 0;
    for (u32 i = 0; i < vectors; ++i) {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group + 4 * i));
        hits |= static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(values, below))))
                << (4 * i);
    }
    return hits;
}

inline __m128i Max4(__m128i a, __m128i b) {
    const __m128i greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(greater, a), _mm_andnot_si128(greater, b));
}

inline u32 Max(const u32* group) {
    auto load = [&](int i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(group + 4 * i));
    };
    __m128i m = Max4(Max4(Max4(load(0), load(1)), Max4(load(2), load(3))),
                     Max4(Max4(load(4), load(5)), Max4(load(6), load(7))));
    m = Max4(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = Max4(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<u32>(_mm_cvtsi128_si32(m));
}

// The largest of the first 4 * vectors entries of a group (vectors >= 1).
inline u32 Max(const u32* group, u32 vectors) {
    __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group));
    for (u32 i = 1; i < vectors; ++i)
        m = Max4(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(group + 4 * i)));
    m = Max4(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = Max4(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<u32>(_mm_cvtsi128_si32(m));
}

}  // namespace slot_group

// Sums: whether the summaries also keep the sum of their entries.
template <bool Sums>
class alignas(16) SlotTree {
public:
    static constexpr u32 kGroup = slot_group::kSize;
    static constexpr int kShift = slot_group::kShift;
    static constexpr int kMaxLevels = 6;

    static std::size_t BytesFor(u32 capacity) {
        u32 counts[kMaxLevels + 1];
        const int levels = Levels(capacity, counts);
        std::size_t summaries = 0;
        for (int k = 1; k <= levels; ++k)
            summaries += counts[k];
        return sizeof(SlotTree) + (capacity + summaries) * sizeof(u32) +
               (Sums ? summaries * sizeof(u32) : 0) + std::size_t{capacity} * sizeof(void*);
    }
    // The smallest capacity (a power of two, at least one group) that holds
    // count entries with as many free front slots again.
    static u32 CapacityFor(u32 count) {
        u32 capacity = kGroup;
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
        // The top group holds entries only at its front.
        const u32 topEntries = ((capacity - 1) >> (kShift * tree->levels_)) + 1;
        tree->topVectors_ = (topEntries + 3) / 4;
        u32 offset = 0;
        for (int k = 0; k <= tree->levels_; ++k) {
            tree->offset_[k] = offset;
            offset += tree->count_[k];
        }
        tree->total_ = offset;
        std::memset(tree->Values(), 0, std::size_t{offset} * sizeof(u32));
        if constexpr (Sums)
            std::memset(tree->SumBase(), 0, std::size_t{offset - capacity} * sizeof(u32));
        std::memset(tree->Items(), 0, std::size_t{capacity} * sizeof(void*));
        return tree;
    }
    u32 Append(void* item, u32 value) {
        const u32 slot = low_ + live_++;
        Items()[slot] = item;
        Values()[slot] = value;
        return slot;
    }
    void Seal() {
        for (int k = 1; k <= levels_; ++k) {
            const u32* below = Level(k - 1);
            u32* level = Level(k);
            for (u32 i = 0; i < count_[k - 1] / kGroup; ++i) {
                level[i] = slot_group::Max(below + i * kGroup);
                if constexpr (Sums) {
                    u32 sum = 0;
                    for (u32 j = i * kGroup; j < (i + 1) * kGroup; ++j)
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
    u32 At(u32 slot) const { return Values()[slot]; }

    // The new first entry; kNoSlot when the front is full.
    u32 PushFront(void* item, u32 value) {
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

    void Set(u32 slot, u32 value) {
        u32* leaves = Values();
        u32 before = leaves[slot];
        if (before == value)
            return;
        leaves[slot] = value;
        const u32 delta = value - before;  // wraps correctly when the value fell
        u32 after = value;
        bool maxMoves = true;
        u32 index = slot;
        for (int k = 1; k <= levels_; ++k) {
            index >>= kShift;
            if constexpr (Sums)
                SumsAt(k)[index] += delta;
            if (maxMoves) {
                u32& summary = Level(k)[index];
                const u32 old = summary;
                u32 next = old;
                if (after > old) {
                    next = after;
                } else if (before == old && after < old) {
                    // The changed entry was the largest: look at its group.
                    next = slot_group::Max(Level(k - 1) + (index << kShift));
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
        if ((a >> kShift) == (b >> kShift)) {
            // Same group: its largest value and its sum stay, and so does
            // every summary above it.
            std::swap(Values()[a], Values()[b]);
            return;
        }
        const u32 valueA = At(a);
        Set(a, At(b));
        Set(b, valueA);
    }

    // The first slot whose value is at least threshold (threshold >= 1), or
    // kNoSlot: one group per level, from the top down.
    u32 FirstAtLeast(u32 threshold) const {
        const u32 top = TopAtLeast(threshold);
        if (!top)
            return kNoSlot;
        u32 index = static_cast<u32>(__builtin_ctz(top));
        for (int k = levels_ - 1; k >= 0; --k) {
            const u32 first = index << kShift;
            index = first + static_cast<u32>(
                                __builtin_ctz(slot_group::AtLeast(Level(k) + first, threshold)));
        }
        return index;
    }

    // The first slot at or after from whose value is at least threshold
    // (threshold >= 1), or kNoSlot.
    u32 FirstAtLeast(u32 from, u32 threshold) const {
        if (from >= capacity_)
            return kNoSlot;
        // Up: the rest of from's group at each level, then the groups to
        // its right one level higher.
        u32 index = from;
        int k = 0;
        for (;;) {
            const u32 first = (index >> kShift) << kShift;
            const u32 group = k == levels_ ? TopAtLeast(threshold)
                                           : slot_group::AtLeast(Level(k) + first, threshold);
            const u32 hits = group & (~0u << (index - first));
            if (hits) {
                index = first + static_cast<u32>(__builtin_ctz(hits));
                break;
            }
            if (k == levels_)
                return kNoSlot;
            index = (index >> kShift) + 1;
            ++k;
            if ((index & (kGroup - 1)) == 0 && (k == levels_ || index >= count_[k]))
                return kNoSlot;  // past the last group of the top, or of this level
        }
        // Down: the first such entry in each group.
        while (k > 0) {
            --k;
            const u32 first = index << kShift;
            index = first + static_cast<u32>(
                                __builtin_ctz(slot_group::AtLeast(Level(k) + first, threshold)));
        }
        return index;
    }

    // For sums: the entries in sequence order up to and including the first
    // one at which the running sum exceeds budget (all of them when it never
    // does): their sum and their largest value.
    void SumUpTo(u32 budget, u32& sum, u32& largest) const {
        static_assert(Sums);
        u32 left = budget;  // what the entries before the current one left over
        u32 most = 0;
        u32 first = 0;
        for (int k = levels_;; --k) {
            const u32* maxes = Level(k) + first;
            const u32* sums = k == 0 ? maxes : SumsAt(k) + first;
            // Everything before the first slot in use is empty.
            const u32 start = low_ >> (kShift * k);
            u32 i = start > first ? std::min(start - first, kGroup) : 0;
            for (; i < kGroup && sums[i] <= left; ++i) {
                left -= sums[i];
                most = std::max(most, maxes[i]);
            }
            if (i == kGroup) {
                // Only at the top: nothing crosses the budget.
                sum = budget - left;
                largest = most;
                return;
            }
            if (k == 0) {
                sum = budget - left + sums[i];
                largest = std::max(most, maxes[i]);
                return;
            }
            first = (first + i) << kShift;
        }
    }

    // For sums, when every entry is below threshold and the entries sum to
    // total (at least threshold): the answer of SumUpTo(total - threshold),
    // found from the back. The entries after the crossing one sum to less
    // than threshold, so they are few when the entries are not tiny: from
    // the top down, one group per level is scanned from its end, and the
    // groups after the crossing one count whole. The largest entry up to
    // the crossing is the largest of all unless that one lies after it:
    // then false, and nothing is found.
    bool SumUpToFromBack(u32 total, u32 threshold, u32& sum, u32& largest) const {
        static_assert(Sums);
        u32 after = 0;  // the entries after the one looked at
        u32 afterLargest = 0;
        u32 first = 0;  // the group scanned on level k
        u32 crossing = 0;
        for (int k = levels_;; --k) {
            const u32* maxes = Level(k) + first;
            const u32* sums = k == 0 ? maxes : SumsAt(k) + first;
            // Empty entries are skipped by a mask of the others.
            u32 live = k == levels_ ? TopAtLeast(1) : slot_group::AtLeast(maxes, 1);
            for (;;) {
                if (!live)
                    return false;  // the entries sum to less than threshold
                const u32 j = 31u - static_cast<u32>(__builtin_clz(live));
                live ^= 1u << j;
                if (after + sums[j] >= threshold) {
                    crossing = first + j;
                    break;
                }
                after += sums[j];
                afterLargest = std::max(afterLargest, maxes[j]);
            }
            if (k == 0)
                break;
            first = crossing << kShift;
        }
        const u32 most = slot_group::Max(Level(levels_), topVectors_);
        if (afterLargest >= most)
            return false;
        sum = total - after;
        largest = most;
        return true;
    }

private:
    u32 TopAtLeast(u32 threshold) const {
        return slot_group::AtLeast(Level(levels_), threshold, topVectors_);
    }

    // Level k >= 1 has one summary per group of level k - 1, padded to whole
    // groups; the top level is one group.
    static int Levels(u32 capacity, u32* counts) {
        counts[0] = capacity;
        int k = 0;
        while (counts[k] > kGroup && k < kMaxLevels) {
            const u32 groups = counts[k] / kGroup;
            counts[k + 1] = (groups + kGroup - 1) / kGroup * kGroup;
            ++k;
        }
        return k;
    }

    u32* Values() { return reinterpret_cast<u32*>(this + 1); }
    const u32* Values() const { return reinterpret_cast<const u32*>(this + 1); }
    u32* Level(int k) { return Values() + offset_[k]; }
    const u32* Level(int k) const { return Values() + offset_[k]; }
    u32* SumBase() { return Values() + total_; }
    const u32* SumBase() const { return Values() + total_; }
    // Sums of level k >= 1.
    u32* SumsAt(int k) { return SumBase() + (offset_[k] - capacity_); }
    const u32* SumsAt(int k) const { return SumBase() + (offset_[k] - capacity_); }
    u32 SumAt(int k, u32 i) const { return k == 0 ? Values()[i] : SumsAt(k)[i]; }
    void** Items() {
        return reinterpret_cast<void**>(reinterpret_cast<unsigned char*>(this) + ItemsOffset());
    }
    void* const* Items() const {
        return reinterpret_cast<void* const*>(reinterpret_cast<const unsigned char*>(this) +
                                              ItemsOffset());
    }
    // Every level is a whole number of groups, so the arrays before the
    // items are a multiple of 8 bytes long.
    std::size_t ItemsOffset() const {
        return sizeof(SlotTree) + std::size_t{total_} * sizeof(u32) +
               (Sums ? std::size_t{total_ - capacity_} * sizeof(u32) : 0);
    }

    u32 capacity_;
    u32 low_;
    u32 live_;
    u32 total_;
    int levels_;
    u32 topVectors_;
    u32 count_[kMaxLevels + 1];
    u32 offset_[kMaxLevels + 1];
};

}  // namespace nbx::heap
