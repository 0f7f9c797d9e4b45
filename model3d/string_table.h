// String tables: the "strings " chunk of the model and pose files. The texts
// are stored in UTF-16LE, each followed by one 0 unit; the chunk's length
// gives the size, and records refer to a text by its position.
#pragma once

#include <new>
#include <string>
#include <unordered_map>

#include "base/types.h"
#include "runtime/memory/array.h"
#include "runtime/memory/array_tagged.h"
#include "runtime/string/string.h"

namespace SSystem {
class SChunkFile;
}

namespace ZerovaGL {

using S3DStringList = SSystem::SObjectArray<SSystem::SString>;

// Replaces `out` with the texts of the current chunk: its length / 2 units
// (an odd last byte is not read) cut at every 0 unit, empty texts between
// two 0 units included; units after the last 0 unit form one more text.
// 0, or 1 when memory runs out.
[[nodiscard]] int ReadStringTable(SSystem::SChunkFile* chunks, S3DStringList& out);
// Writes every text followed by one 0 unit (a null entry as an empty text).
// 0, or 1 on a short write.
[[nodiscard]] int WriteStringTable(SSystem::SChunkFile* chunks, const S3DStringList& texts);
// The same inside a "strings " chunk: ReadStringTableChunk enters the next
// one ahead (skipping other chunks), reads it and leaves it, 1 when there is
// none; WriteStringTableChunk writes a whole chunk.
[[nodiscard]] int ReadStringTableChunk(SSystem::SChunkFile* chunks, S3DStringList& out);
[[nodiscard]] int WriteStringTableChunk(SSystem::SChunkFile* chunks, const S3DStringList& texts);

// Appends copies of the tags of a name-sorted table, in table order
// (repeated names repeated). False when memory runs out.
template <class T>
[[nodiscard]] bool CollectTags(const SSystem::STagSortArray<T>& table, S3DStringList& out) {
    for (u32 i = 0; i < table.GetLength(); ++i) {
        const SSystem::SString& tag = *table.GetTagAt(i);
        auto* copy = new (std::nothrow) SSystem::SString(tag);
        if (!copy || (!tag.IsNull() && copy->IsNull())) {
            delete copy;
            return false;
        }
        if (out.Add(copy) < 0)
            return false;
    }
    return true;
}

// The position of the first text equal to `text` (same units), or -1.
// Null entries are passed over.
int FindStringIndex(const S3DStringList& list, const SSystem::SString& text);
// FindStringIndex, or else a copy of the text appended and its position;
// -1 when it cannot be stored.
int FindOrAdd(S3DStringList& list, const SSystem::SString& text);

// FindStringIndex and FindOrAdd over one list through a hash of its texts,
// for tables that grow large: the same positions, without a walk of the
// list for every text. The list must change only through this index while
// it is in use.
class S3DStringIndex {
public:
    // Indexes the texts the list holds already.
    explicit S3DStringIndex(S3DStringList& list);
    S3DStringIndex(const S3DStringIndex&) = delete;
    S3DStringIndex& operator=(const S3DStringIndex&) = delete;

    // False when memory ran out while indexing; every later call then
    // answers -1.
    bool IsValid() const { return valid; }
    int Find(const SSystem::SString& text) const;
    int FindOrAdd(const SSystem::SString& text);

private:
    static std::u16string KeyOf(const SSystem::SString& text);

    S3DStringList& list;
    std::unordered_map<std::u16string, u32> positions;  // first position of each text
    bool valid = true;
};

}  // namespace ZerovaGL
