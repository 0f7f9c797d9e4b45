// ZGLArchiveFile's directory levels: entries, their fixed parts, and the
// "DirEntry" content read and written.
#include <algorithm>
#include <cstring>
#include <new>

#include "base/byte_order.h"
#include "base/encoding/encoding.h"
#include "codec/archive/zgl_archive_file.h"

namespace TAVIK {

namespace {

using SSystem::SArray;

// The least bytes an entry takes: the fixed part, an empty extra block, the
// name length and a name of only its NUL.
constexpr u64 kMinEntrySize = ZGLArchiveFile::kFixedPartSize + 4 + 1;
// A "DirEntry" content beyond this is refused outright (millions of entries).
constexpr u64 kMaxDirectoryContent = 0x10000000;
// Reads of a "DirEntry" grow with what has arrived, never with what the
// chunk header claims.
constexpr u32 kFirstReadPiece = 0x10000;

// Only A to Z change: 'A' (0x41) becomes 0x61, while bytes from 0x80 up pass through, so
// multi-byte UTF-8 sequences are compared exactly as stored.
u8 FoldAscii(u8 c) {
    return c >= 'A' && c <= 'Z' ? static_cast<u8>(c + 0x20) : c;
}

// The name's bytes before its first NUL.
u32 NameBytes(const ZGLArchiveFile::EntryInfo& entry) {
    // A missing name counts as empty, which also keeps memchr away from a null pointer.
    if (!entry.name || entry.nameLength == 0)
        return 0;
    // nameLength includes the terminating NUL, so "ab" is held with length 3 and gives 2 here.
    // Without a NUL in range, the full length counts.
    const void* end = std::memchr(entry.name, 0, entry.nameLength);
    return end ? static_cast<u32>(static_cast<const char*>(end) - entry.name) : entry.nameLength;
}

// UTF-16 to UTF-8 bytes (terminated); false when memory runs out.
[[nodiscard]] bool ToUTF8(const char16_t* name, SArray<char>& out) {
    // The first call only counts, and the second fills a buffer of n bytes plus one for the NUL.
    // The wide Find depends on that extra byte when it passes GetLength() - 1 as the name's
    // length.
    const int n = nbxUTF16ToUTF8(name, -1, nullptr, 0);
    if (n < 0 || !out.SetLength(static_cast<u32>(n) + 1))
        return false;
    NBX_IGNORE_STATUS(nbxUTF16ToUTF8(name, -1, out.GetData(), n), "sized by the count above");
    out[static_cast<u32>(n)] = 0;
    return true;
}

}  // namespace

// ---- EntryFields ----

void ZGLArchiveFile::EntryFields::Store(u8* fixed) const {
    // These offsets are the stored layout. Load, the EntryInfo accessors and the raw reads at
    // offset 32 repeat them as plain numbers, so moving a field means changing all of them
    // together. The last field ends at byte 36, and the buffer must reach that far.
    nbxStoreLE64(fixed, size);
    nbxStoreLE32(fixed + 8, attributes);
    nbxStoreLE32(fixed + 12, encodeType);
    nbxStoreLE64(fixed + 16, offset);
    std::memcpy(fixed + 24, time, 8);
    nbxStoreLE32(fixed + 32, extraLength);
}

ZGLArchiveFile::EntryFields ZGLArchiveFile::EntryFields::Load(const u8* fixed) {
    EntryFields fields;
    fields.size = nbxLoadLE64(fixed);
    fields.attributes = nbxLoadLE32(fixed + 8);
    fields.encodeType = nbxLoadLE32(fixed + 12);
    fields.offset = nbxLoadLE64(fixed + 16);
    // The time is copied as eight raw bytes with no byte-order conversion, exactly as Store writes
    // it.
    std::memcpy(fields.time, fixed + 24, 8);
    fields.extraLength = nbxLoadLE32(fixed + 32);
    return fields;
}

// ---- EntryInfo ----

u64 ZGLArchiveFile::EntryInfo::GetSize() const {
    return nbxLoadLE64(fixed);
}

// Writes through to the bytes that fixed points at. WriteToStream copies those same bytes, so the
// new size reaches the stored directory with no further step.
void ZGLArchiveFile::EntryInfo::SetSize(u64 size) {
    nbxStoreLE64(fixed, size);
}

u32 ZGLArchiveFile::EntryInfo::GetAttributes() const {
    return nbxLoadLE32(fixed + 8);
}

u32 ZGLArchiveFile::EntryInfo::GetEncodeType() const {
    return nbxLoadLE32(fixed + 12);
}

u64 ZGLArchiveFile::EntryInfo::GetOffset() const {
    return nbxLoadLE64(fixed + 16);
}

void ZGLArchiveFile::EntryInfo::SetOffset(u64 offset) {
    nbxStoreLE64(fixed + 16, offset);
}

u32 ZGLArchiveFile::EntryInfo::GetExtraLength() const {
    return nbxLoadLE32(fixed + 32);
}

// The declared length and the pointer are both tested, since GetStoredCRC reads from extra on the
// strength of this answer. Stored entries answer false even when they carry a large enough extra
// block.
bool ZGLArchiveFile::EntryInfo::HasCRC() const {
    const u32 type = GetEncodeType();
    return (type == kEncodeCrypt || type == kEncodeTAVIKN || type == kEncodeCryptTAVIKN) &&
           GetExtraLength() >= kCheckExtraSize && extra;
}

// The two kinds of check exclude each other: a TAVIK-N entry whose extra block can hold the CRC
// uses that, and one without it has its sum at the end of its chunk.
bool ZGLArchiveFile::EntryInfo::HasTrailingSum() const {
    return GetEncodeType() == kEncodeTAVIKN && !HasCRC();
}

// Zero stands for "no CRC" but can also be a real value, so callers ask HasCRC first.
u32 ZGLArchiveFile::EntryInfo::GetStoredCRC() const {
    return HasCRC() ? nbxLoadLE32(extra) : 0;
}

SSystem::SString ZGLArchiveFile::EntryInfo::GetWideName() const {
    SSystem::SString result;
    // Converts only up to the first NUL, the same part of the name that the list compares.
    const u32 bytes = NameBytes(*this);
    const int units = nbxUTF8ToUTF16(name, static_cast<int>(bytes), nullptr, 0);
    char16_t* buffer = result.GetBuffer(units);
    if (!buffer)
        return result;
    NBX_IGNORE_STATUS(nbxUTF8ToUTF16(name, static_cast<int>(bytes), buffer, units),
                      "sized by the count above");
    result.ReleaseBuffer(units);
    return result;
}

// ---- names ----

int ZGLArchiveFile::CompareNames(const char* a, u32 aLength, const char* b, u32 bLength) {
    const u32 n = std::min(aLength, bLength);
    for (u32 i = 0; i < n; ++i) {
        // Compared as unsigned bytes after folding, which fixes the sort order: '_' (0x5F) comes
        // before 'A', because 'A' is folded to 0x61. Changing the fold would make lists sorted
        // under the old rule unsearchable.
        const u8 x = FoldAscii(static_cast<u8>(a[i]));
        const u8 y = FoldAscii(static_cast<u8>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one name is a prefix of the other, the shorter sorts first: "ab" against "abc" gives
    // -1.
    return aLength == bLength ? 0 : (aLength < bLength ? -1 : 1);
}

// ---- DirectoryList ----

u32 ZGLArchiveFile::DirectoryList::LowerBound(const char* name, u32 length) const {
    // Binary search for the first entry not below the name. It needs the list sorted by
    // CompareNames. With names a, b, b, c, searching for b gives 1, and searching for d gives 4,
    // the length.
    u32 lo = 0, hi = entries.GetLength();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        const EntryInfo* entry = entries[mid];
        if (CompareNames(entry->name, NameBytes(*entry), name, length) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

u32 ZGLArchiveFile::DirectoryList::UpperBound(const char* name, u32 length) const {
    // Differs from LowerBound only in stepping past equal names: with a, b, b, c, searching for b
    // gives 3.
    u32 lo = 0, hi = entries.GetLength();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        const EntryInfo* entry = entries[mid];
        if (CompareNames(entry->name, NameBytes(*entry), name, length) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Takes ownership of the entry: it belongs to the array afterwards, and on failure it is already
// gone, so callers must not delete it. The result is the entry's index, or -1.
int ZGLArchiveFile::DirectoryList::Insert(EntryInfo* entry) {
    const u32 length = NameBytes(*entry);
    const u32 count = entries.GetLength();
    // Lists arrive sorted as a rule: check the end before searching.
    u32 at = count;
    if (count) {
        const EntryInfo* last = entries[count - 1];
        // A last name that is equal also leaves the new entry at the end, the same place
        // UpperBound would give, so equal names keep their order of arrival on both paths.
        if (CompareNames(last->name, NameBytes(*last), entry->name, length) > 0)
            at = UpperBound(entry->name, length);
    }
    if (!entries.InsertAt(at, entry))
        return -1;  // deleted by the array
    return static_cast<int>(at);
}

ZGLArchiveFile::EntryInfo* ZGLArchiveFile::DirectoryList::Find(const char* name, u32 length) const {
    const u32 at = LowerBound(name, length);
    // LowerBound gives only the place where the name would stand, so the entry there must still be
    // compared. Among equal names the first one is returned.
    if (at < entries.GetLength()) {
        EntryInfo* entry = entries[at];
        if (CompareNames(entry->name, NameBytes(*entry), name, length) == 0)
            return entry;
    }
    return nullptr;
}

bool ZGLArchiveFile::DirectoryList::HasEqualNames() const {
    // Sorting puts equal names side by side, so comparing neighbours is enough. Starting at 1 also
    // covers empty and one-entry lists.
    for (u32 i = 1; i < entries.GetLength(); ++i) {
        const EntryInfo* a = entries[i - 1];
        const EntryInfo* b = entries[i];
        if (CompareNames(a->name, NameBytes(*a), b->name, NameBytes(*b)) == 0)
            return true;
    }
    return false;
}

ZGLArchiveFile::EntryInfo* ZGLArchiveFile::DirectoryList::Find(const char16_t* name) const {
    SArray<char> utf8;
    if (!name || !ToUTF8(name, utf8))
        return nullptr;
    return Find(utf8.GetData(), utf8.GetLength() - 1);
}

int ZGLArchiveFile::DirectoryList::AddEntryUTF8(const char* name, const u8* fixed,
                                                const void* extraBytes) {
    if (!fixed)
        return -1;
    if (!name)
        name = "";
    // The NUL is counted and stored with the name, so an empty name still takes one byte.
    // ReadFromStream refuses a length of zero.
    const u64 nameLength = std::strlen(name) + u64{1};
    const u32 extraLength = nbxLoadLE32(fixed + 32);
    // Room for a check block even when the caller gave less, so that the
    // writer can store the CRC and key without moving anything.
    const u64 extraRoom = std::max<u64>(extraLength, kCheckExtraSize);
    // Summed in 64 bits, because an extra length near the 32-bit limit would wrap a 32-bit total
    // and pass the size test below.
    const u64 total = kFixedPartSize + extraRoom + 4 + nameLength;
    if (total > SSystem::kMaxArrayLength)
        return -1;
    EntryInfo* entry = new (std::nothrow) EntryInfo;
    if (!entry)
        return -1;
    if (!entry->storage.SetLength(static_cast<u32>(total))) {
        delete entry;
        return -1;
    }
    u8* p = entry->storage.GetData();  // zero-filled by SetLength
    std::memcpy(p, fixed, kFixedPartSize);
    // When a length is declared but no bytes are given, the block stays zero.
    if (extraLength && extraBytes)
        std::memcpy(p + kFixedPartSize, extraBytes, extraLength);
    u8* namePart = p + kFixedPartSize + extraRoom;
    nbxStoreLE32(namePart, static_cast<u32>(nameLength));
    std::memcpy(namePart + 4, name, nameLength);
    entry->fixed = p;
    // Follows the declared length, not the reserved room: with a length of zero the pointer is
    // null and the entry counts as having no check block.
    entry->extra = extraLength ? p + kFixedPartSize : nullptr;
    entry->nameLength = static_cast<u32>(nameLength);
    entry->name = reinterpret_cast<const char*>(namePart + 4);
    return Insert(entry);
}

int ZGLArchiveFile::DirectoryList::AddEntry(const char16_t* name, const u8* fixed,
                                            const void* extraBytes) {
    SArray<char> utf8;
    if (!ToUTF8(name ? name : u"", utf8))
        return -1;
    return AddEntryUTF8(utf8.GetData(), fixed, extraBytes);
}

int ZGLArchiveFile::DirectoryList::AddEntry(const char16_t* name, const EntryFields& fields,
                                            const void* extraBytes) {
    u8 fixed[kFixedPartSize];
    fields.Store(fixed);
    return AddEntry(name, fixed, extraBytes);
}

NBXError ZGLArchiveFile::DirectoryList::CopyFrom(const DirectoryList& source) {
    // Copying a list onto itself would otherwise empty the source before the loop reads it.
    if (&source == this)
        return NBX_SUCCESS;
    // Entries that ReadFromStream made point into content, so they are removed before the bytes
    // beneath them.
    entries.RemoveAll();
    content.RemoveAll();
    for (u32 i = 0; i < source.entries.GetLength(); ++i) {
        const EntryInfo* entry = source.entries[i];
        // Each copy gets its own storage and no longer depends on the source's content. A failure
        // leaves the entries copied so far in the list.
        if (AddEntryUTF8(entry->name, entry->fixed, entry->extra) < 0)
            return NBX_FAILURE;
    }
    return NBX_SUCCESS;
}

NBXError ZGLArchiveFile::DirectoryList::ReadFromStream(SSystem::SInputStream* stream, u64 length) {
    entries.RemoveAll();
    content.RemoveAll();
    if (!stream || length > kMaxDirectoryContent)
        return NBX_FAILURE;

    // Read in pieces that double with what really arrived.
    u32 have = 0;
    const u32 want = static_cast<u32>(length);
    while (have < want) {
        // With enough data the total goes 0x10000, 0x20000, 0x40000, 0x80000, so a false length
        // costs at most about as much memory as has really arrived, or one first piece.
        const u32 piece = std::min(want - have, std::max(kFirstReadPiece, have));
        if (!content.SetLength(have + piece))
            return NBX_FAILURE;
        const u32 got = stream->Read(content.GetData() + have, piece);
        have += std::min(got, piece);
        // A short read is not the end: the loop asks again and stops only when nothing comes.
        // Ending before the claimed length is no failure in itself, since the parsing below
        // decides whether the entries are complete.
        if (got < piece) {
            if (got == 0)
                break;
        }
    }
    // Must come before the entries are built, since they keep pointers into content. It may not be
    // resized once the loop below has begun.
    NBX_IGNORE_STATUS(content.SetLength(have), "shortening never fails");
    const u8* data = content.GetData();
    const u64 b = have;
    if (b < 4)
        return NBX_FAILURE;

    const u32 count = nbxLoadLE32(data);
    // The count is bounded by what the record can hold, whatever it says.
    const u64 fit = (b - 4) / kMinEntrySize;
    NBX_IGNORE_STATUS(entries.Reserve(static_cast<u32>(std::min<u64>(count, fit))),
                      "only a hint: each insert grows the array as it needs");
    u64 at = 4;
    for (u32 i = 0; i < count; ++i) {
        // at never exceeds b, so this subtraction cannot wrap. Passing the test makes the
        // subtraction in the extra-length check sound, and that check in turn covers reading the
        // name length.
        if (b - at < kFixedPartSize + 4)
            return NBX_FAILURE;
        const u64 extraLength = nbxLoadLE32(data + at + 32);
        if (extraLength > b - at - kFixedPartSize - 4)
            return NBX_FAILURE;
        const u64 nameField = at + kFixedPartSize + extraLength;
        const u64 nameLength = nbxLoadLE32(data + nameField);
        if (nameLength == 0 || nameLength > b - nameField - 4)
            return NBX_FAILURE;
        const u64 namePosition = nameField + 4;
        if (data[namePosition + nameLength - 1] != 0)
            return NBX_FAILURE;  // the name must end with its NUL
        EntryInfo* entry = new (std::nothrow) EntryInfo;
        if (!entry)
            return NBX_FAILURE;
        // Nothing is copied: the entry refers to its bytes inside content, and its own storage
        // stays unused.
        entry->fixed = content.GetData() + at;
        entry->extra = extraLength ? content.GetData() + at + kFixedPartSize : nullptr;
        entry->nameLength = static_cast<u32>(nameLength);
        entry->name = reinterpret_cast<const char*>(content.GetData() + namePosition);
        const int inserted = Insert(entry);
        if (inserted < 0)
            return NBX_FAILURE;
        // An equal name goes after the ones already there: a duplicate is
        // the entry's left neighbour.
        if (inserted > 0) {
            const EntryInfo* left = entries[static_cast<u32>(inserted) - 1];
            if (CompareNames(left->name, NameBytes(*left), entry->name, NameBytes(*entry)) == 0)
                return NBX_FAILURE;
        }
        // The name check above keeps this at or below b. Bytes left after the last counted entry
        // are ignored.
        at = namePosition + nameLength;
    }
    return NBX_SUCCESS;
}

u64 ZGLArchiveFile::DirectoryList::GetContentSize() const {
    // Must agree byte for byte with what WriteToStream lays down, since its block is sized from
    // this. An empty list takes 4 bytes, just the count.
    u64 total = 4;
    for (u32 i = 0; i < entries.GetLength(); ++i) {
        const EntryInfo* entry = entries[i];
        // Counts the declared extra length, not the larger room AddEntryUTF8 may have reserved in
        // memory.
        total += kFixedPartSize + u64{entry->GetExtraLength()} + 4 + entry->nameLength;
    }
    return total;
}

NBXError ZGLArchiveFile::DirectoryList::WriteToStream(SSystem::SOutputStream* stream) const {
    if (!stream)
        return NBX_FAILURE;
    const u64 total = GetContentSize();
    if (total > 0xFFFFFFFFu)
        return NBX_FAILURE;
    // One block, one write.
    SArray<u8> block;
    if (!block.SetLength(static_cast<u32>(total)))
        return NBX_FAILURE;
    u8* p = block.GetData();
    nbxStoreLE32(p, entries.GetLength());
    p += 4;
    for (u32 i = 0; i < entries.GetLength(); ++i) {
        const EntryInfo* entry = entries[i];
        const u32 extraLength = entry->GetExtraLength();
        std::memcpy(p, entry->fixed, kFixedPartSize);
        p += kFixedPartSize;
        if (extraLength) {
            if (entry->extra)
                std::memcpy(p, entry->extra, extraLength);
            p += extraLength;
        }
        nbxStoreLE32(p, entry->nameLength);
        p += 4;
        std::memcpy(p, entry->name, entry->nameLength);
        p += entry->nameLength;
    }
    // A partial write counts as failure.
    return stream->Write(block.GetData(), block.GetLength()) == block.GetLength() ? NBX_SUCCESS
                                                                                  : NBX_FAILURE;
}

}  // namespace TAVIK
