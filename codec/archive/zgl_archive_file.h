// TAVIK::ZGLArchiveFile: the archive format (a tree of directories and files
// in one chunked container, each file stored, compressed, enciphered or
// both) read and written on SSystem::SChunkFile.
//
// Layout: every directory level is the content of one chunk (the root's
// content after the 64-byte header, or a sub-directory's "filedata" chunk):
// a "DirEntry" chunk listing the level's entries, then one "filedata" chunk
// per file or sub-directory at the offset its entry gives (counted from the
// start of the level's content). A "DirEntry" chunk holds a u32 count and per
// entry: u64 size, u32 attributes, u32 encode type, u64 offset, 8 time bytes,
// u32 extra length and the extra bytes, u32 name length (with its NUL) and
// the UTF-8 name. Everything is little-endian.
//
// Besides walking the tree one level and one entry at a time, the archive is
// a file system: OpenFile opens any entry by a '\'- or '/'-separated path as
// a file of its own, independent of the archive's position. Every public
// operation holds the archive's recursive critical section, so one archive
// may serve several threads.
//
// Names are compared ignoring the case of ASCII letters only (A-Z folded to
// a-z on the UTF-8 bytes).
#pragma once

#include <memory>

#include "base/types.h"
#include "codec/archive/archive_xor_sum.h"
#include "codec/checksum/crc32.h"
#include "codec/cipher/simple_crypt_stream.h"
#include "codec/entropy/bit_stream.h"
#include "codec/entropy/tavik_n_bit_context.h"
#include "runtime/file/chunk_file.h"
#include "runtime/memory/array.h"
#include "runtime/memory/array_tagged.h"
#include "runtime/memory/smart_buffer.h"
#include "runtime/string/string.h"
#include "runtime/thread/sync.h"

namespace TAVIK {

class ZGLArchiveFile : public SSystem::SChunkFile {
    NBX_DECLARE_FILE_CLASS(SSystem::SChunkFile)

public:
    // ---- format constants ----
    static constexpr u32 kTypeCode = 0x02000400;
    static constexpr const char* kTitle = "TAVIK archive file";

    // Encode types: how a "filedata" chunk holds the file.
    static constexpr u32 kEncodeStored = 0x00000000;
    static constexpr u32 kEncodeCrypt = 0x20000000;          // password cipher
    static constexpr u32 kEncodeShuffle = 0x40000000;        // older class only
    static constexpr u32 kEncodeTAVIKN = 0x80000010;         // TAVIK-N code
    static constexpr u32 kEncodeCryptTAVIKN = 0xA0000010;    // TAVIK-N, then the cipher
    static constexpr u32 kEncodeShuffleTAVIKN = 0xC0000010;  // older class only
    // The bit of the encode types that carry the password cipher.
    static constexpr u32 kEncodeCipherBit = 0x20000000;

    // Attributes.
    static constexpr u32 kAttributeDirectory = 0x10;
    static constexpr u32 kAttributeUTF8 = 0x01000000;

    // Open flags: create a new archive (otherwise an existing one is read).
    static constexpr u32 kOpenCreate = 0x01;

    // Entries above this size are never decoded whole into memory.
    static constexpr u64 kWholeDecodeLimit = 0x40000000;
    // Sub-directory levels below the root that a path may descend.
    static constexpr u32 kMaxDirectoryDepth = 128;

    // Bytes of an entry's fixed part and of a check value's extra block
    // (CRC-32, then the cipher's stored key).
    static constexpr u32 kFixedPartSize = 36;
    static constexpr u32 kCheckExtraSize = 8;

    // The fixed part of an entry, unpacked.
    struct EntryFields {
        u64 size = 0;
        u32 attributes = 0;
        u32 encodeType = 0;
        u64 offset = 0;
        u8 time[8] = {};
        u32 extraLength = 0;

        // To and from the 36 bytes of the file's layout.
        void Store(u8* fixed) const;
        static EntryFields Load(const u8* fixed);
    };

    // One entry of a level. Its fixed part lies in the level's storage (the
    // bytes of the "DirEntry" chunk as read, or the entry's own block when it
    // was added) and is changed in place by the writer.
    class EntryInfo {
    public:
        u8* fixed = nullptr;         // kFixedPartSize bytes
        u8* extra = nullptr;         // null when the extra length is 0
        u32 nameLength = 0;          // bytes of the name with its NUL
        const char* name = nullptr;  // UTF-8, NUL-terminated

        u64 GetSize() const;
        void SetSize(u64 size);
        u32 GetAttributes() const;
        u32 GetEncodeType() const;
        u64 GetOffset() const;
        void SetOffset(u64 offset);
        const u8* GetTime() const { return fixed + 24; }
        u32 GetExtraLength() const;
        EntryFields GetFields() const { return EntryFields::Load(fixed); }
        bool IsDirectory() const { return (GetAttributes() & kAttributeDirectory) != 0; }
        // True when the entry carries a check value: a CRC-32 (HasCRC) or an
        // XOR sum after its code (HasTrailingSum). Stored entries and
        // enciphered ones with short extra blocks are unchecked.
        bool HasCheckValue() const { return HasCRC() || HasTrailingSum(); }
        // A coded or enciphered type with at least kCheckExtraSize bytes of
        // extra information: the CRC-32 of the plaintext is in its first 4.
        bool HasCRC() const;
        // A TAVIK-N entry without room for a CRC-32 has the form the older
        // class writes: its code is followed by the plaintext's XOR sum, the
        // last ArchiveXorSum::kSize bytes of its chunk.
        bool HasTrailingSum() const;
        // The stored CRC-32 (0 when there is none).
        u32 GetStoredCRC() const;
        // The name as UTF-16.
        SSystem::SString GetWideName() const;

    private:
        friend class ZGLArchiveFile;
        // The block of an added entry: fixed part, extra (at least 8 bytes),
        // name length and name.
        SSystem::SArray<u8> storage;
    };

    // One directory level: its entries sorted by name.
    class DirectoryList {
    public:
        DirectoryList() = default;
        DirectoryList(const DirectoryList&) = delete;
        DirectoryList& operator=(const DirectoryList&) = delete;
        ~DirectoryList() = default;

        u32 GetCount() const { return entries.GetLength(); }
        EntryInfo* GetEntry(u32 index) const { return entries.GetAt(index); }

        // Adds an entry with a copy of the fixed part (kFixedPartSize bytes)
        // and of its extra bytes (as many as the fixed part's extra length;
        // null reads as zeros). Index of the entry in the sorted order, or
        // -1. Duplicates are not refused; an equal name goes after those
        // already present.
        [[nodiscard]] int AddEntry(const char16_t* name, const u8* fixed, const void* extra);
        [[nodiscard]] int AddEntryUTF8(const char* name, const u8* fixed, const void* extra);
        // The same from unpacked fields.
        [[nodiscard]] int AddEntry(const char16_t* name, const EntryFields& fields,
                                   const void* extra);

        // The first entry whose name equals `name` ignoring ASCII case, or null.
        EntryInfo* Find(const char* utf8Name, u32 length) const;
        EntryInfo* Find(const char16_t* name) const;
        // True when two entries have names equal ignoring ASCII case: only
        // the first could ever be found.
        bool HasEqualNames() const;

        // Empties this list, then adds a copy of every entry of `source`.
        // 0, or 1 when memory ran out.
        [[nodiscard]] NBXError CopyFrom(const DirectoryList& source);

        // Reads a "DirEntry" content of `length` bytes. 0, or 1 when the
        // content was cut short or malformed or two names are equal (the
        // entries read before the fault are then kept, in sorted order, for
        // the caller to drop).
        [[nodiscard]] NBXError ReadFromStream(SSystem::SInputStream* stream, u64 length);
        // Writes the content: count, then every entry. 0, or 1 on a short write.
        [[nodiscard]] NBXError WriteToStream(SSystem::SOutputStream* stream) const;
        // Bytes WriteToStream writes.
        u64 GetContentSize() const;

        // Absolute position of the level's content (its "DirEntry" chunk
        // header) in the container's inner file, and the content's length.
        u64 contentStart = 0;
        u64 contentLength = 0;
        // Bytes of the level's own "DirEntry" chunk (header included): no
        // entry's chunk may start inside it.
        u64 directoryEnd = 0;
        // Sub-directory levels below the root.
        u32 depth = 0;
        // The level is being written (its "DirEntry" is rewritten on leaving).
        bool writing = false;

    private:
        [[nodiscard]] int Insert(EntryInfo* entry);
        u32 LowerBound(const char* name, u32 length) const;
        u32 UpperBound(const char* name, u32 length) const;

        SSystem::SObjectArray<EntryInfo> entries;
        SSystem::SArray<u8> content;  // the "DirEntry" bytes as read
    };

    ZGLArchiveFile();
    ~ZGLArchiveFile() override;

    // ---- the archive ----
    // Flag kOpenCreate: writes a new archive whose root lists `root` (which
    // is required). Otherwise reads the archive in `file`. 0 success, 1
    // failure; on failure the archive is closed and the caller keeps the
    // file, whatever `ownsFile` says.
    [[nodiscard]] NBXError Open(SSystem::SFileInterface* file, bool ownsFile, u32 flags,
                                DirectoryList* root);
    // Closes the open entry and, when writing, writes every level's final
    // "DirEntry" back; then closes the container.
    void Close() override;
    // Close, reporting whether everything could be written back: 0, or 1.
    [[nodiscard]] NBXError Finish();

    // Enters the sub-directory `name` of the current level. Writing: with
    // the complete list of its entries (1 when two of its names are equal).
    // 0, or 1 when the name is not found, its chunk is not a "filedata" chunk
    // inside this level, or its list is malformed.
    [[nodiscard]] NBXError DescendDirectory(const char16_t* name, DirectoryList* entries);
    // Back to the parent level (writing: the level's "DirEntry" is written
    // again with the final sizes and offsets). 1 at the root.
    [[nodiscard]] NBXError AscendDirectory();

    // Opens the entry `name` of the current level for Read (or, writing,
    // for Write). Not streaming, an entry of up to kWholeDecodeLimit bytes
    // is decoded at once and its check value tested (1 on a mismatch). A
    // stored entry whose chunk is not exactly its size is damaged (1).
    [[nodiscard]] NBXError DescendFile(const char16_t* name, const char16_t* password,
                                       bool streaming);
    // Closes the open entry. True when its check value does not match what
    // was read (or, writing, when the code could not be finished).
    [[nodiscard]] bool AscendFile();

    // The password OpenFile uses for enciphered entries (empty by default).
    SSystem::SString password;

    // ---- the file system ----
    // A new file on the entry at the path (an SSmartFile whose owner is the
    // archive), independent of the archive's position; null when the entry
    // is missing, damaged, fails its check or exceeds kWholeDecodeLimit
    // while coded. Flags are not used.
    [[nodiscard]] SSystem::SFileInterface* OpenFile(const char16_t* path, u32 flags) override;
    bool IsExistingFile(const char16_t* path) override;
    // Empty `out`, then the names of the level's files / sub-directories.
    void ListFiles(SSystem::SObjectArray<SSystem::SString>& out,
                   const char16_t* directory) override;
    void ListDirectories(SSystem::SObjectArray<SSystem::SString>& out,
                         const char16_t* directory) override;

    // ---- the file: the open entry, else the current chunk ----
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
    [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override;
    [[nodiscard]] SSystem::SFileInterface* Duplicate() override;
    bool IsSeekable() override;
    u64 GetLength() override;
    // All ones while a coded entry is streamed.
    [[nodiscard]] u64 Seek(i64 offset, u32 origin) override;
    u64 GetPosition() override;
    [[nodiscard]] NBXError SetEndOfFile() override { return NBX_SUCCESS; }

    // ---- state ----
    bool IsWriting() const { return writing; }
    // The current level (null when closed) and the open entry (or null).
    const DirectoryList* GetCurrentDirectory() const { return currentLevel; }
    const EntryInfo* GetOpenEntry() const { return openEntry; }
    // The current level's normalised path ("" at the root).
    const SSystem::SString& GetCurrentPath() const { return currentPath; }
    // True when the open entry carries a check value that AscendFile (or
    // the whole decoding) tests; false for unchecked entries and when no
    // entry is open.
    bool IsOpenEntryChecked();
    // The same for the entry at a path (false when it is missing).
    bool IsEntryChecked(const char16_t* path);
    // Depth of the archive's critical section on the calling thread.
    int GetLockNesting() const { return section.GetLockDepth(); }

    // The normalised form of a path: A-Z folded to a-z, '/' turned into
    // '\', one trailing separator dropped.
    static SSystem::SString NormalizePath(const char16_t* path);
    // Folded comparison of two UTF-8 names (bytes, not terminated).
    static int CompareNames(const char* a, u32 aLength, const char* b, u32 bLength);

private:
    class Lock;
    struct ReadChain;
    struct WriteChain;

    // The current chunk's window as a stream, for the coder chains: they
    // must reach the container, not the archive's own Read and Write, which
    // feed the chain itself.
    class WindowInput : public SSystem::SInputStream {
    public:
        explicit WindowInput(ZGLArchiveFile* archive) : archive_(archive) {}
        [[nodiscard]] u32 Read(void* buffer, u32 bytes) override {
            return archive_->WindowRead(buffer, bytes);
        }

    private:
        ZGLArchiveFile* archive_;
    };
    class WindowOutput : public SSystem::SOutputStream {
    public:
        explicit WindowOutput(ZGLArchiveFile* archive) : archive_(archive) {}
        [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override {
            return archive_->WindowWrite(buffer, bytes);
        }

    private:
        ZGLArchiveFile* archive_;
    };

    // Helpers; the caller holds the lock.
    void CloseArchive(NBXError* result);
    [[nodiscard]] NBXError ReadDirectoryChunk(DirectoryList& level);
    [[nodiscard]] NBXError WriteDirectoryChunk(DirectoryList& level);
    [[nodiscard]] NBXError RewriteLevel(DirectoryList& level);
    [[nodiscard]] NBXError DescendDirectoryLocked(const char16_t* name, DirectoryList* entries);
    [[nodiscard]] NBXError AscendDirectoryLocked();
    [[nodiscard]] NBXError DescendFileLocked(const char16_t* name, const char16_t* password,
                                             bool streaming);
    [[nodiscard]] bool AscendFileLocked();
    // Closes an entry left open before another step. A writer's failure to
    // finish it fails the step (the archive would be damaged); a reader's
    // check of an entry is the business of whoever read it.
    [[nodiscard]] NBXError CloseEntryBeforeStepLocked();
    DirectoryList* FindDirectory(const SSystem::SString& normalizedPath);
    // Splits a path into its level and the entry's name there.
    EntryInfo* FindEntry(const char16_t* path, DirectoryList** level);
    // Checks that an entry's chunk may lie where its offset says.
    bool IsPlausibleOffset(const DirectoryList& level, const EntryInfo& entry) const;
    // Reading: enters the "filedata" chunk of an entry of the current level
    // (its offset checked first); any other chunk is left again. 0 or 1.
    [[nodiscard]] NBXError DescendEntryChunk(const EntryInfo& entry);
    void DropEntryState();
    // Decodes the whole entry from the chain into a new buffer: exactly the
    // entry's size, whose check value (when it has one; `storedSum` is the
    // trailing sum of an entry with one) must match. Null on a short
    // decode, a mismatch, or an entry above kWholeDecodeLimit.
    static std::unique_ptr<SSystem::SSmartBuffer> DecodeWholeEntry(const EntryInfo& entry,
                                                                   ReadChain& chain,
                                                                   const u8* storedSum);
    // The last ArchiveXorSum::kSize bytes of a window on a chunk's content,
    // which is left at its start. False when the chunk is shorter.
    static bool ReadTrailingSum(SSystem::SFileDomainInterface& window, u8* out);
    // The window of the current chunk, bypassing the entry's chain.
    [[nodiscard]] u32 WindowRead(void* buffer, u32 bytes);
    [[nodiscard]] u32 WindowWrite(const void* buffer, u32 bytes);

    mutable SSystem::SCriticalSection section;
    SSystem::STagSortArray<DirectoryList> cache;
    SSystem::SString currentPath;
    DirectoryList* currentLevel = nullptr;
    EntryInfo* openEntry = nullptr;
    bool writing = false;
    // Plaintext bytes read or written through the open entry's chain, their
    // XOR sum, and the sum stored after the code of an entry that has one.
    u64 entryBytes = 0;
    ArchiveXorSum entrySum;
    u8 openEntrySum[ArchiveXorSum::kSize] = {};
    std::unique_ptr<SSystem::SSmartBuffer> decodedCopy;
    std::unique_ptr<ReadChain> readChain;
    std::unique_ptr<WriteChain> writeChain;
    WindowInput windowInput{this};
    WindowOutput windowOutput{this};
};

}  // namespace TAVIK
