// SString: table-driven replacement.
#include <utility>

#include "runtime/string/string.h"

namespace SSystem {

// Sorts a table of from/to pairs and rewrites a text with it. SortReplaceTable is an in-place
// selection sort; ReplaceByTable binary-searches the pairs at its current position, so it needs
// them in ascending order of from. It copies unmatched stretches in one piece and never rescans
// what it inserted.
void SString::SortReplaceTable(ReplacePair* pairs, int count) {
    for (int i = 0; i < count; ++i) {
        int smallest = i;
        for (int j = i + 1; j < count; ++j) {
            if (CompareStrings(pairs[j].from, pairs[smallest].from) < 0)
                smallest = j;
        }
        if (smallest != i)
            std::swap(pairs[i], pairs[smallest]);
    }
}

// pending marks the start of the text not yet copied, position the place being tested. With "xaby"
// and a pair ab to Z, the match at 1 appends "x" and "Z" and moves both to 3; the last append adds
// "y".
SString SString::ReplaceByTable(const ReplacePair* pairs, int count) const {
    SString result;
    u32 pending = 0;
    u32 position = 0;
    while (position < length_) {
        // Binary search for a `from` that occurs at this position.
        const ReplacePair* found = nullptr;
        u32 matched = 0;
        int lo = 0, hi = count - 1;
        while (lo <= hi && !found) {
            const int mid = lo + (hi - lo) / 2;
            const char16_t* from = pairs[mid].from;
            // An empty `from` sorts first and would match without moving
            // on: it never matches.
            if (!from || !from[0]) {
                lo = mid + 1;
                continue;
            }
            for (u32 j = 0;; ++j) {
                if (!from[j]) {
                    found = &pairs[mid];
                    matched = j;
                    break;
                }
                // Past the end the text counts as 0, below every unit of a from, so a from longer
                // than the rest fails and the search goes lower.
                const char16_t unit = position + j < length_ ? data_[position + j] : 0;
                if (unit != from[j]) {
                    if (unit < from[j]) {
                        hi = mid - 1;
                    } else {
                        lo = mid + 1;
                    }
                    break;
                }
            }
        }
        if (!found) {
            ++position;
            continue;
        }
        if (!result.AppendUnits(data_ + pending, position - pending) || !result.Append(found->to))
            return SString();  // never part of the text: null without memory
        position += matched;
        pending = position;
    }
    return result.AppendUnits(data_ + pending, length_ - pending) ? result : SString();
}

}  // namespace SSystem
