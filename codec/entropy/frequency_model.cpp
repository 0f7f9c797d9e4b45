#include "codec/entropy/frequency_model.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace TAVIK {

// FindSymbol and FindCount read two entries as one word: the first in the
// low half, each with its occurrence below its symbol.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(ZGLFrequencyModel::Entry) == 4 &&
              offsetof(ZGLFrequencyModel::Entry, symbol) == 2);

void ZGLFrequencyModel::Initialize() {
    total = kMaxEntries;
    count = kMaxEntries;
    unused[0] = unused[1] = 0;
    for (u32 i = 0; i < 256; ++i)
        entries[i] = {1, static_cast<i16>(i)};
    entries[256] = {1, kEscape};
    for (u32 i = 256 + 1; i < kEntryRoom; ++i)
        entries[i] = {0, 0};
    for (Child& child : children)
        child = {0, -1};
}

u32 ZGLFrequencyModel::IncreaseSymbol(u32 index) {
    Entry moved = entries[index];
    ++moved.occurrence;
    // The entries in front are in non-increasing order: find the first one
    // whose occurrence is below the new value by binary search.
    u32 lo = 0;
    u32 hi = index;
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (entries[mid].occurrence < moved.occurrence)
            hi = mid;
        else
            lo = mid + 1;
    }
    // The entries passed keep their order, one place further back.
    for (u32 i = index; i > lo; --i)
        entries[i] = entries[i - 1];
    entries[lo] = moved;
    if (++total >= kTotalLimit)
        HalveCounts();
    return lo;
}

void ZGLFrequencyModel::HalveCounts() {
    u32 sum = 0;
    for (u32 i = 0; i < count; ++i) {
        entries[i].occurrence = static_cast<u16>((entries[i].occurrence + 1u) / 2u);
        sum += entries[i].occurrence;
    }
    total = sum;
    for (Child& child : children)
        child.counter = static_cast<u16>(child.counter >> 1);
}

i32 ZGLFrequencyModel::FindSymbol(i32 symbol) const {
    if (symbol < INT16_MIN || symbol > INT16_MAX)
        return -1;  // no entry can hold it
    // Two entries at a time: their symbol halves are compared at once, and
    // their occurrence halves are set so that they never match.
    const u64 lane = static_cast<u16>(symbol);
    const u64 wanted = lane << 16 | lane << 48;
    constexpr u64 kOccurrences = 0x0000FFFF0000FFFFull;
    constexpr u64 kLow15 = 0x7FFF7FFF7FFF7FFFull;
    u32 i = 0;
    for (; i + 2 <= count; i += 2) {
        u64 word;
        std::memcpy(&word, &entries[i], sizeof(word));
        const u64 x = (word ^ wanted) | kOccurrences;
        // The high bit of every 16-bit part of x that is zero.
        const u64 zero = ~(((x & kLow15) + kLow15) | x | kLow15);
        if (zero != 0)
            return static_cast<i32>(i + (std::countr_zero(zero) < 32 ? 0 : 1));
    }
    if (i < count && entries[i].symbol == symbol)
        return static_cast<i32>(i);
    return -1;
}

i32 ZGLFrequencyModel::FindCount(u64 a, u32* cumulative) const {
    // Two entries at a time, from one word.
    u32 sum = 0;
    u32 i = 0;
    for (; i + 2 <= count; i += 2) {
        u64 word;
        std::memcpy(&word, &entries[i], sizeof(word));
        const u32 first = static_cast<u16>(word);
        const u32 both = first + static_cast<u16>(word >> 32);
        if (a < both) {
            if (a < first) {
                *cumulative = sum;
                return static_cast<i32>(i);
            }
            *cumulative = sum + first;
            return static_cast<i32>(i + 1);
        }
        a -= both;
        sum += both;
    }
    if (i < count && a < entries[i].occurrence) {
        *cumulative = sum;
        return static_cast<i32>(i);
    }
    return -1;
}

u32 ZGLFrequencyModel::CumulativeCount(u32 index) const {
    u32 sum = 0;
    for (u32 i = 0; i < index; ++i)
        sum += entries[i].occurrence;
    return sum;
}

bool ZGLFrequencyModel::LearnSymbol(i16 symbol) {
    if (count >= kMaxEntries || FindSymbol(symbol) >= 0)
        return false;
    entries[count] = {1, symbol};
    ++count;
    ++total;
    return true;
}

}  // namespace TAVIK
