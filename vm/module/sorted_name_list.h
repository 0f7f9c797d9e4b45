// ULCZerova2::SortedNameList: names in the order they were added (the
// position is the import number) with an index sorted by UTF-16 code units
// for binary search. The index is rebuilt lazily when marked dirty.
#pragma once

#include <vector>

#include "base/types.h"
#include "runtime/string/string.h"

namespace ULCZerova2 {

// Orders two texts by UTF-16 code units; a text sorts before every longer
// text it begins.
int CompareNames(const char16_t* a, u32 aLength, const char16_t* b, u32 bLength);
inline int CompareNames(const SSystem::SString& a, const SSystem::SString& b) {
    return CompareNames(a.GetText(), a.GetLength(), b.GetText(), b.GetLength());
}
u32 NameLength(const char16_t* text);

class SortedNameList {
public:
    SortedNameList() = default;

    // Where the name is, or would be inserted, in the sorted index.
    u32 FindPosition(const char16_t* name, u32 length);
    // The import number of an exactly equal name, or -1.
    int Find(const char16_t* name, u32 length);
    int Find(const char16_t* name) { return Find(name, NameLength(name)); }
    // Appends the name (repeats included) and answers its import number.
    int Add(const char16_t* name, u32 length);
    int Add(const SSystem::SString& name) { return Add(name.GetText(), name.GetLength()); }
    // The number of an equal name, appending it when missing.
    int FindOrAdd(const char16_t* name, u32 length);
    int FindOrAdd(const SSystem::SString& name) {
        return FindOrAdd(name.GetText(), name.GetLength());
    }
    void RebuildIndex();
    void MarkDirty() { dirty = true; }
    void RemoveAll();

    u32 GetCount() const { return static_cast<u32>(names.size()); }
    const SSystem::SString& GetAt(u32 index) const { return names[index]; }

private:
    std::vector<SSystem::SString> names;
    std::vector<u32> sorted;  // positions in name order
    bool dirty = false;
};

}  // namespace ULCZerova2
