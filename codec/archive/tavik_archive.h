// The older archive class: a tree of directories and files in one record
// container. Every directory level is the content of one record (the root
// record, or the directory's "filedata" record) and begins with a "DirEntry"
// record listing the level's entries; each file's bytes follow in their own
// "filedata" record, stored, TAVIK-N compressed, enciphered, or both.
//
// Names are ANSI text (stored as UTF-8). The archive is driven from one
// thread; at most one entry is open at a time.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

#include "base/file/memory_file.h"
#include "base/object/object_holder.h"
#include "base/object/ptr_array.h"
#include "base/string/string.h"
#include "codec/archive/archive_xor_sum.h"
#include "codec/archive/ozb_file.h"
#include "codec/entropy/tavik_decode_context.h"
#include "codec/entropy/tavik_encode_context.h"

namespace ZerovaCL {
class CRC32InputStream;
class CRC32OutputStream;
}  // namespace ZerovaCL

class TAVIKArchive : public OZBFile {
    NBX_DECLARE_CLASS()

public:
    // ---- format constants ----
    static constexpr u32 kAttributeDirectory = 0x10;
    static constexpr u32 kAttributeUTF8Name = 0x01000000;

    static constexpr u32 kEncodeStored = 0x00000000;
    static constexpr u32 kEncodeCipher = 0x20000000;         // password stream cipher, CRC-32
    static constexpr u32 kEncodeShuffle = 0x40000000;        // bit-shuffle cipher, XOR sum
    static constexpr u32 kEncodeTAVIKN = 0x80000010;         // TAVIK-N, XOR sum
    static constexpr u32 kEncodeTAVIKNCipher = 0xA0000010;   // TAVIK-N, then cipher, CRC-32
    static constexpr u32 kEncodeTAVIKNShuffle = 0xC0000010;  // TAVIK-N, then bit-shuffle, XOR sum
    // Types whose check value (CRC-32) lives in the extra information.
    static constexpr u32 kEncodeCipherBit = 0x20000000;

    // Fixed part of a listed entry: size, attributes, type, offset, time,
    // extra length and name length; the smallest an entry can be.
    static constexpr u32 kMinEntrySize = 40;
    // Entries above this size are never decoded into memory at once; they
    // are read while decoding instead.
    static constexpr u64 kWholeDecodeLimit = 0x40000000;
    // Directory levels below the root that may be entered.
    static constexpr u32 kMaxDirectoryDepth = 64;
    // Bytes decoded per step when an entry is decoded whole.
    static constexpr u32 kDecodeStep = 0x4000;

    // One entry as held in memory. Extra bytes and name belong to the
    // record.
    struct FILE_INFO {
        u64 size;
        u32 attributes;
        u32 encodeType;
        u64 offset;
        u8 time[8];
        u32 extraLength;
        u8* extra;
        u32 nameLength;  // including the NUL
        char* name;      // ANSI code page, NUL-terminated

        FILE_INFO() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
        ~FILE_INFO() { Clear(); }
        FILE_INFO(const FILE_INFO&) = delete;
        FILE_INFO& operator=(const FILE_INFO&) = delete;

        // Frees the extra bytes and the name and zero-fills the record.
        void Clear();
        // Copies the fixed fields and duplicates extra bytes and name; false
        // when the heap fails (the record is then cleared).
        [[nodiscard]] bool CopyFrom(const FILE_INFO& source);
        // Replaces the extra bytes with a copy (null or 0: none).
        [[nodiscard]] bool SetExtraInfo(const void* bytes, u32 length);
        // Replaces the name with a copy of the NUL-terminated text.
        [[nodiscard]] bool SetName(const char* text);
        // The same from a counted text (no NUL needed; cut at an inner NUL).
        [[nodiscard]] bool SetName(const char* text, u32 length);

        bool IsDirectory() const { return (attributes & kAttributeDirectory) != 0; }

        // The blocks of the extra bytes and the name. They come from the
        // process allocator like the record itself: a level of ten
        // thousand entries is read and copied in a few milliseconds, which
        // the library heap's small blocks do not allow.
        static void* AllocateBlock(std::size_t size) { return ::operator new(size, std::nothrow); }
        static void FreeBlock(void* block) { ::operator delete(block); }

        // Plain records of owning arrays come from the process allocator.
        static void* operator new(std::size_t size) noexcept {
            return ::operator new(size, std::nothrow);
        }
        static void operator delete(void* block) noexcept { ::operator delete(block); }
    };

    // Compares two ANSI names ignoring the case of the ASCII letters only:
    // the second byte of a double-byte character is never folded (in
    // Shift_JIS it may look like a letter), and bytes compare unsigned
    // throughout, so that the order is consistent both ways round.
    static int CompareNames(const char* a, const char* b);

    // A name to be used in place, not copied (see EFileName).
    struct BorrowedName {
        const char* text;
        u32 length;
    };

    // An entry's name as the tag of a directory level, compared with
    // CompareNames. A level's tags use their records' own names in place
    // wherever the two are spelled alike, so that a level costs one name
    // block per entry: a record held by a level must keep its name.
    class EFileName : public EString {
        NBX_DECLARE_CLASS()

    public:
        EFileName(const char* text) : EString(text) {}     // NOLINT(google-explicit-constructor)
        EFileName(const EString& text) : EString(text) {}  // NOLINT(google-explicit-constructor)
        EFileName(const BorrowedName& name) {              // NOLINT(google-explicit-constructor)
            Borrow(name.text, name.length);
        }

        int Compare(const char* text) const { return CompareNames(GetText(), text); }
        int Compare(const EString& text) const { return CompareNames(GetText(), text.GetText()); }
    };

    // One directory level: its entries, sorted by name.
    class EDirectory : public ETagSortArray<EFileName, FILE_INFO> {
    public:
        using Element = ETaggedElement<EFileName, FILE_INFO>;

        EDirectory() = default;

        // The record of the name, or null (binary search).
        FILE_INFO* Find(const char* name) const;
        // Index of an equal name (found set), or the sorted insertion point.
        u32 FindIndex(const char* name, bool* found = nullptr) const;
        // Replaces the record of an equal name (deleting the old one) or
        // inserts a new element at its sorted place; takes `info` in either
        // case. The index, or -1 when no element could be made.
        [[nodiscard]] i32 SetAt(const char* name, FILE_INFO* info);
        // Inserts at the sorted place even when the name is present.
        [[nodiscard]] i32 Insert(const char* name, FILE_INFO* info);
        // Puts `element` at index, deleting the one there, or appends it when
        // index is the count. False (element deleted) otherwise.
        [[nodiscard]] bool SetAtIndex(u32 index, Element* element);
        // Deep copies and SetAts every entry of source (a later duplicate
        // name replaces an earlier one). 1 when the heap fails.
        [[nodiscard]] NBXError CopyFrom(const EDirectory& source);

        // Sorts the elements by name, keeping the order of equal names.
        void SortByName();
        // True when two sorted neighbours have equal names (CompareNames).
        bool HasEqualNames() const;

        // The record at a position in name order, or null.
        FILE_INFO* GetInfo(u32 index) const {
            Element* element = GetElement(index);
            return element ? element->object : nullptr;
        }
        // The name at a position in name order, or null.
        const char* GetName(u32 index) const {
            Element* element = GetElement(index);
            return element ? element->GetText() : nullptr;
        }

        EString name;                  // the entry the level was entered through
        EDirectory* parent = nullptr;  // the level below on the stack
        u32 writing = 0;

        // Bookkeeping of this implementation: the end of the level's
        // "DirEntry" record relative to the level's content start (no
        // entry's record may start before it), and its length as first
        // written (rewrites must keep it).
        u64 listEnd = 0;
        u64 writtenListLength = 0;
        u32 depth = 0;  // 0 for the root level

        // A new element for the record under `name`: the tag uses the
        // record's name in place when it is spelled the same. Null (record
        // deleted) when memory runs out.
        [[nodiscard]] static Element* MakeElement(const char* name, FILE_INFO* info);

    private:
        [[nodiscard]] bool Place(u32 at, Element* element);
    };

    TAVIKArchive();
    ~TAVIKArchive() override;
    TAVIKArchive(const TAVIKArchive&) = delete;
    TAVIKArchive& operator=(const TAVIKArchive&) = delete;

    // Write mode when the file has NBX_FILE_CREATE and rootEntries is given
    // (the root's complete list); else read mode. The file is not owned.
    [[nodiscard]] NBXError Open(NBXFileObject* file, EDirectory* rootEntries);
    void Close();

    // Deep copies the current level's entries into out (SetAt by name).
    [[nodiscard]] NBXError ListCurrentDirectory(EDirectory& out);
    // Read mode: entries null. Write mode: the sub-directory's full list.
    [[nodiscard]] NBXError EnterDirectory(const char* name, EDirectory* entries);
    [[nodiscard]] NBXError LeaveDirectory();
    // streaming 0 decodes the entry into memory at once (entries up to
    // kWholeDecodeLimit; larger ones are read while decoding).
    [[nodiscard]] NBXError OpenEntry(const char* name, const char* password, int streaming);
    // 0, or non-zero when the entry's check value does not match.
    [[nodiscard]] NBXError CloseEntry();

    // True when the entry carries a check value that reading it verifies: a
    // stored entry has none, and an enciphered entry whose extra information
    // is too short to hold its CRC-32 is never checked.
    static bool HasCheckValue(const FILE_INFO& info);
    // The same for the open entry (false when none is open).
    bool IsEntryChecked() const { return openEntry_ && HasCheckValue(*openEntry_); }
    // The open entry, or null.
    const FILE_INFO* GetOpenEntry() const { return openEntry_; }
    // The current level, or null.
    const EDirectory* GetCurrentDirectory() const { return current_; }

    [[nodiscard]] NBXFileObject* Duplicate() override;
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
    [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override;
    u64 GetLargeLength() override;
    [[nodiscard]] u64 SeekLarge(i64 offset, u32 origin) override;
    u64 GetLargePosition() override;
    // The stored bytes of the current level's entry `name`, undecoded, in a
    // new container view owned by the caller; null when not found.
    [[nodiscard]] NBXFileObject* OpenFile(const char16_t* name, u32 flags) override;

    // Called after each step of a whole-entry decoding; a non-zero result
    // ends the opening with that result.
    virtual int OnEntryProgress(u32 done, u32 total);

private:
    // The current record of the container as a plain file object: the
    // coders read and write through it without coming back through the
    // archive's own Read and Write.
    class RecordView : public NBXFileObject {
    public:
        explicit RecordView(TAVIKArchive& archive) : archive_(archive) {}
        [[nodiscard]] NBXFileObject* Duplicate() override { return nullptr; }
        [[nodiscard]] u32 Read(void* buffer, u32 bytes) override {
            return archive_.OZBFile::Read(buffer, bytes);
        }
        [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override {
            return archive_.OZBFile::Write(buffer, bytes);
        }
        u32 GetLength() override { return static_cast<u32>(GetLargeLength()); }
        [[nodiscard]] u32 Seek(i32 offset, u32 origin) override {
            return static_cast<u32>(SeekLarge(offset, origin));
        }
        u32 GetPosition() override { return static_cast<u32>(GetLargePosition()); }
        u64 GetLargeLength() override { return archive_.OZBFile::GetLargeLength(); }
        [[nodiscard]] u64 SeekLarge(i64 offset, u32 origin) override {
            return archive_.OZBFile::SeekLarge(offset, origin);
        }
        u64 GetLargePosition() override { return archive_.OZBFile::GetLargePosition(); }

    private:
        TAVIKArchive& archive_;
    };

    // ---- directory records (tavik_archive_record.cpp) ----
    [[nodiscard]] NBXError WriteDirectoryRecord();
    // Reads the level's list at the current position and pushes the level.
    [[nodiscard]] NBXError ReadDirectoryRecord(const char* levelName, u32 depth);
    // Seeks the container (this archive or a duplicate view of it) to a
    // listed entry's record and enters it, refusing offsets into the level's
    // own list or past its end and records longer than the level. 0 or 1.
    [[nodiscard]] static NBXError DescendToEntry(OZBFile& container, const EDirectory& level,
                                                 const FILE_INFO& info);
    // Pops and deletes the top level.
    void PopLevel();
    FILE_INFO* FindEntry(const char* name, bool directory);

    // ---- entries (tavik_archive_entry.cpp) ----
    // Closes an entry left open before another step. A writer's failure to
    // finish it fails the step (the archive would be damaged); a reader's
    // check of an entry is the business of whoever read it.
    [[nodiscard]] NBXError CloseEntryBeforeStep();
    [[nodiscard]] NBXError PrepareEntryWriter(FILE_INFO& info, const char* password);
    [[nodiscard]] NBXError PrepareEntryReader(FILE_INFO& info, const char* password);
    [[nodiscard]] NBXError DecodeWholeEntry(FILE_INFO& info);
    [[nodiscard]] u32 ReadEntry(void* buffer, u32 bytes);
    void DeleteReadChain();
    void DeleteWriteChain();
    void DeleteOlderContexts();
    // True when the current record's last bytes are the sum.
    bool RecordEndsWith(const TAVIK::ArchiveXorSum& sum);
    bool IsWriting() const { return current_ && current_->writing; }

    EDirectory* current_ = nullptr;
    FILE_INFO* openEntry_ = nullptr;
    TAVIKDecodeContext* modelDecoder_ = nullptr;
    TAVIKDecodeContext* shuffleDecoder_ = nullptr;
    EMemoryFile* decoded_ = nullptr;
    // Read chain: adapter, cipher, bit stream, TAVIK-N context, CRC stream.
    NBXObjectHolder readHolders_[5];
    ZerovaCL::CRC32InputStream* readCrc_ = nullptr;
    TAVIKEncodeContext* modelEncoder_ = nullptr;
    TAVIKEncodeContext* shuffleEncoder_ = nullptr;
    // Write chain: adapter, cipher, bit stream, TAVIK-N context, CRC stream.
    NBXObjectHolder writeHolders_[5];
    ZerovaCL::CRC32OutputStream* writeCrc_ = nullptr;
    u64 entryBytes_ = 0;
    TAVIK::ArchiveXorSum xorSum_;
    RecordView view_;
};
