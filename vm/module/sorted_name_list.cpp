/*
 * Stores names in order of arrival and finds them by binary search through a second array of their
 * numbers, sorted by name. Find, Add and FindOrAdd all go through FindPosition, which first
 * rebuilds that array if it is marked dirty. A name keeps its number until RemoveAll, since only
 * the array of numbers is reordered.
 */
#include "vm/module/sorted_name_list.h"

#include <algorithm>

namespace ULCZerova2 {

int CompareNames(const char16_t* a, u32 aLength, const char16_t* b, u32 bLength) {
    const u32 n = aLength < bLength ? aLength : bLength;
    for (u32 i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    if (aLength == bLength)
        return 0;
    return aLength < bLength ? -1 : 1;
}

u32 NameLength(const char16_t* text) {
    u32 n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

void SortedNameList::RebuildIndex() {
    if (!dirty)
        return;
    sorted.resize(names.size());
    for (u32 i = 0; i < sorted.size(); ++i)
        sorted[i] = i;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [this](u32 a, u32 b) { return CompareNames(names[a], names[b]) < 0; });
    dirty = false;
}

// Finds the first entry not less than the name. With b, a, c added in that order the index is 1,
// 0, 2, and searching for b ends at position 1, which holds number 0.
u32 SortedNameList::FindPosition(const char16_t* name, u32 length) {
    RebuildIndex();
    u32 low = 0;
    u32 high = static_cast<u32>(sorted.size());
    while (low < high) {
        const u32 mid = low + (high - low) / 2;
        const SSystem::SString& s = names[sorted[mid]];
        if (CompareNames(s.GetText(), s.GetLength(), name, length) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

int SortedNameList::Find(const char16_t* name, u32 length) {
    const u32 position = FindPosition(name, length);
    if (position >= sorted.size())
        return -1;
    const SSystem::SString& s = names[sorted[position]];
    return CompareNames(s.GetText(), s.GetLength(), name, length) == 0
               ? static_cast<int>(sorted[position])
               : -1;
}

int SortedNameList::Add(const char16_t* name, u32 length) {
    // Searched before the name is appended, while index and names still have the same length.
    const u32 position = FindPosition(name, length);
    const u32 number = static_cast<u32>(names.size());
    // Lets a null pointer with length 0 stand for the empty name.
    names.emplace_back(length ? name : u"", static_cast<int>(length));
    sorted.insert(sorted.begin() + position, number);
    return static_cast<int>(number);
}

int SortedNameList::FindOrAdd(const char16_t* name, u32 length) {
    const int found = Find(name, length);
    return found >= 0 ? found : Add(name, length);
}

void SortedNameList::RemoveAll() {
    names.clear();
    sorted.clear();
    dirty = false;
}

}  // namespace ULCZerova2
