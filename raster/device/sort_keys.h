// Sorting of draw entries and mesh faces by depth key, largest key first.
#pragma once

#include <bit>
#include <utility>

#include "base/types.h"

namespace e3d_detail {

// The signed integer that orders like the float: its bits when the sign is
// clear, else the bits with every bit but the sign flipped.
inline i32 SortableDepth(float depth) {
    const i32 bits = std::bit_cast<i32>(depth);
    return bits >= 0 ? bits : bits ^ 0x7FFFFFFF;
}

namespace sort_detail {

template <class T>
void Move(i32* keys, T* items, i64 to, i64 from) {
    keys[to] = keys[from];
    items[to] = items[from];
}

// Heap sort to ascending order of "goes later" (smallest key last), the
// bound on the quicksort's work when its pivots keep splitting badly.
template <class T>
void SiftDown(i32* keys, T* items, i64 root, i64 size) {
    while (true) {
        i64 child = 2 * root + 1;
        if (child >= size)
            return;
        // A min-heap: the smallest key rises and is moved to the end.
        if (child + 1 < size && keys[child + 1] < keys[child])
            ++child;
        if (!(keys[child] < keys[root]))
            return;
        std::swap(keys[root], keys[child]);
        std::swap(items[root], items[child]);
        root = child;
    }
}

template <class T>
void HeapSort(i32* keys, T* items, i64 size) {
    for (i64 i = size / 2 - 1; i >= 0; --i)
        SiftDown(keys, items, i, size);
    for (i64 end = size - 1; end > 0; --end) {
        std::swap(keys[0], keys[end]);
        std::swap(items[0], items[end]);
        SiftDown(keys, items, 0, end);
    }
}

}  // namespace sort_detail

// Quicksort on the last element, keys and items moved together, largest
// key first; equal keys keep no particular order. The smaller side is
// sorted by recursion and the larger one by the loop, so the stack stays
// logarithmic; past 2 log2(n) levels of bad pivots (sorted input) the rest
// is heap-sorted, so the work stays n log n.
template <class T>
void SortByKeyDescending(i32* keys, T* items, u32 count) {
    struct Range {
        static void Sort(i32* k, T* it, i64 lo, i64 hi, int budget) {
            while (hi > lo) {
                if (budget-- <= 0) {
                    sort_detail::HeapSort(k + lo, it + lo, hi - lo + 1);
                    return;
                }
                const i32 pivot = k[hi];
                const T pivotItem = it[hi];
                i64 left = lo, right = hi;  // the hole is at `right`
                while (true) {
                    while (left < right && k[left] >= pivot)
                        ++left;
                    if (left == right)
                        break;
                    sort_detail::Move(k, it, right, left);
                    --right;  // the hole is at `left`
                    while (left < right && k[right] <= pivot)
                        --right;
                    if (left == right)
                        break;
                    sort_detail::Move(k, it, left, right);
                    ++left;
                }
                k[left] = pivot;
                it[left] = pivotItem;
                if (left - lo < hi - left) {
                    Sort(k, it, lo, left - 1, budget);
                    lo = left + 1;
                } else {
                    Sort(k, it, left + 1, hi, budget);
                    hi = left - 1;
                }
            }
        }
    };
    if (count < 2)
        return;
    Range::Sort(keys, items, 0, i64{count} - 1, 2 * std::bit_width(count));
}

}  // namespace e3d_detail
