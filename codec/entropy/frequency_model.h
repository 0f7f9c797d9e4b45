// The adaptive frequency model of the range coders: symbol counts kept in
// non-increasing order, so that frequent symbols are found after a short scan.
#pragma once

#include "base/types.h"

namespace TAVIK {

// A plain record without virtual operations; owners allocate models singly
// or in blocks and the model itself never allocates.
struct ZGLFrequencyModel {
    struct Entry {
        u16 occurrence;
        i16 symbol;  // 0-255 a byte, -1 the escape
    };
    struct Child {
        u16 counter;  // coded symbols that fell into this bucket
        i16 child;    // index of a deeper model in the owner's pool, or -1
    };

    static constexpr i16 kEscape = -1;
    // Every symbol and the escape stand at most once: 257 entries are used.
    static constexpr u32 kMaxEntries = 257;
    static constexpr u32 kEntryRoom = 260;
    static constexpr u32 kChildren = 128;
    // Counts are halved when the total reaches this, so that a 16-bit range
    // times any cumulative count fits in 32 bits.
    static constexpr u32 kTotalLimit = 8192;

    u32 total;  // sum of the occurrences of the entries in use
    u32 count;  // entries in use
    u32 unused[2];
    Entry entries[kEntryRoom];
    Child children[kChildren];

    // Every byte and the escape with occurrence 1; no children.
    void Initialize();
    // Adds 1 to the entry at index and moves it in front of every entry whose
    // occurrence is now smaller (equal ones stay in front of it). Returns the
    // entry's new index.
    u32 IncreaseSymbol(u32 index);
    // occurrence = (occurrence + 1) / 2 for every entry, and every children
    // counter halved; the order stays valid.
    void HalveCounts();
    // Index of the entry holding symbol, or -1.
    i32 FindSymbol(i32 symbol) const;
    // Sum of the occurrences of the entries in front of index.
    u32 CumulativeCount(u32 index) const;
    // The entry whose share of the counts holds count a: the first index i
    // with a < the occurrences up to and including i, and in *cumulative
    // the occurrences in front of it; -1 when a is not below their sum.
    i32 FindCount(u64 a, u32* cumulative) const;
    // Appends a symbol with occurrence 1 behind the others (an escape taught
    // it). False, with nothing changed, when the model already holds the
    // symbol: only a damaged stream asks for that, and appending it again
    // would break the one-entry-per-symbol rule and overrun the entries.
    [[nodiscard]] bool LearnSymbol(i16 symbol);
};

}  // namespace TAVIK
