// Reading and writing string tables, and finding texts in them.
#include "model3d/string_table.h"

#include <new>
#include <utility>

#include "base/byte_order.h"
#include "runtime/file/chunk_file.h"

namespace ZerovaGL {

namespace {

// Appends a copy of the text: its position, or -1 when it cannot be stored.
int AppendCopy(S3DStringList& list, const SSystem::SString& text) {
    auto* copy = new (std::nothrow) SSystem::SString(text);
    // A null copy of a text that is not null means its characters could not be allocated. The copy
    // is deleted here because the list does not hold it yet.
    if (!copy || (!text.IsNull() && copy->IsNull())) {
        delete copy;
        return -1;
    }
    return list.Add(copy);
}

}  // namespace

// Decodes all units first, then cuts them. A failure during the cutting leaves the texts added so
// far in `out`.
int ReadStringTable(SSystem::SChunkFile* chunks, S3DStringList& out) {
    out.RemoveAll();
    const u64 length = chunks->GetLength();
    if (length > SSystem::kMaxArrayLength)
        return 1;
    SSystem::SArray<u8> bytes;
    // Clearing the lowest bit rounds an odd length down: 7 bytes become 6, or 3 units.
    if (!bytes.SetLength(static_cast<u32>(length & ~u64{1})))
        return 1;
    // Counts the bytes really read, so a short read shortens the table instead of failing.
    const u32 units = chunks->Read(bytes.GetData(), bytes.GetLength()) / 2;
    SSystem::SArray<char16_t> text;
    if (!text.SetLength(units))
        return 1;
    for (u32 i = 0; i < units; ++i)
        text[i] = static_cast<char16_t>(nbxLoadLE16(bytes.GetData() + 2 * i));
    u32 start = 0;
    // Runs one step past the last unit so that an unterminated tail is still stored. Units a b 0 0
    // c give "ab", "" and "c", the last at i = 5. Without the c, i = 4 equals start and nothing
    // more is added.
    for (u32 i = 0; i <= units; ++i) {
        if (i < units ? text[i] != 0 : i == start)
            continue;
        auto* entry = new (std::nothrow) SSystem::SString;
        if (!entry || (i > start && !entry->Assign(text.GetData() + start, i - start))) {
            delete entry;
            return 1;
        }
        if (out.Add(entry) < 0)
            return 1;
        start = i + 1;
    }
    return 0;
}

int WriteStringTable(SSystem::SChunkFile* chunks, const S3DStringList& texts) {
    // Summed in 64 bits so that the limit is checked before the size is narrowed to u32.
    u64 units = 0;
    for (u32 i = 0; i < texts.GetLength(); ++i)
        units += (texts[i] ? texts[i]->GetLength() : 0) + 1;
    if (units * 2 > SSystem::kMaxArrayLength)
        return 1;
    SSystem::SArray<u8> bytes;
    if (!bytes.SetLength(static_cast<u32>(units * 2)))
        return 1;
    u8* p = bytes.GetData();
    for (u32 i = 0; i < texts.GetLength(); ++i) {
        if (texts[i]) {
            const char16_t* data = texts[i]->GetData();
            for (u32 k = 0; k < texts[i]->GetLength(); ++k, p += 2)
                nbxStoreLE16(p, data[k]);
        }
        // A null entry still gets its 0 unit, which keeps later positions unchanged: {a, null, b}
        // is stored as a 0 0 b 0, and b reads back at position 2.
        nbxStoreLE16(p, 0);
        p += 2;
    }
    return chunks->Write(bytes.GetData(), bytes.GetLength()) == bytes.GetLength() ? 0 : 1;
}

int ReadStringTableChunk(SSystem::SChunkFile* chunks, S3DStringList& out) {
    if (chunks->DescendChunk("strings ") != 0)
        return 1;
    // The chunk is left even when reading failed; only the reading decides the result.
    const int result = ReadStringTable(chunks, out);
    static_cast<void>(chunks->AscendChunk());
    return result;
}

int WriteStringTableChunk(SSystem::SChunkFile* chunks, const S3DStringList& texts) {
    if (chunks->DescendChunk("strings ") != 0)
        return 1;
    const int result = WriteStringTable(chunks, texts);
    // Unlike in reading, failing to leave the chunk fails the whole write.
    return chunks->AscendChunk() == 0 ? result : 1;
}

int FindStringIndex(const S3DStringList& list, const SSystem::SString& text) {
    for (u32 i = 0; i < list.GetLength(); ++i) {
        if (list[i] && list[i]->IsEqual(text))
            return static_cast<int>(i);
    }
    return -1;
}

int FindOrAdd(S3DStringList& list, const SSystem::SString& text) {
    const int index = FindStringIndex(list, text);
    return index >= 0 ? index : AppendCopy(list, text);
}

S3DStringIndex::S3DStringIndex(S3DStringList& list) : list(list) {
    try {
        for (u32 i = 0; i < list.GetLength(); ++i) {
            // Null entries get no key but still count as positions.
            if (list[i])
                positions.emplace(KeyOf(*list[i]), i);  // keeps the first position
        }
    } catch (const std::bad_alloc&) {
        // A half-filled map would miss texts, and FindOrAdd would append them again.
        valid = false;
    }
}

std::u16string S3DStringIndex::KeyOf(const SSystem::SString& text) {
    // A null text and an empty one share the empty key, so either finds the other.
    return text.IsNull() ? std::u16string() : std::u16string(text.GetData(), text.GetLength());
}

int S3DStringIndex::Find(const SSystem::SString& text) const {
    if (!valid)
        return -1;
    // Building the key allocates. A failure here changes nothing in the map, so the index stays
    // valid.
    try {
        const auto found = positions.find(KeyOf(text));
        return found == positions.end() ? -1 : static_cast<int>(found->second);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int S3DStringIndex::FindOrAdd(const SSystem::SString& text) {
    if (!valid)
        return -1;
    try {
        std::u16string key = KeyOf(text);
        const auto found = positions.find(key);
        if (found != positions.end())
            return static_cast<int>(found->second);
        // The list grows before the map. If the emplace then throws, the list holds a text the map
        // lacks, so the index is marked invalid.
        const int index = AppendCopy(list, text);
        if (index >= 0)
            positions.emplace(std::move(key), static_cast<u32>(index));
        return index;
    } catch (const std::bad_alloc&) {
        valid = false;
        return -1;
    }
}

}  // namespace ZerovaGL
