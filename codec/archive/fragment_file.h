// SFragmentFile: a read-only file whose contents are the fragment files an
// XML list names, joined in order, each stored plainly or Huffman-coded.
// One fragment at a time is loaded into a paged buffer; the most recently
// used ones stay in a cache shared with the file's duplicates.
// SFragmentFileOpener: the file system through which a set of such files
// is mounted, so that opening a list file yields the joined file.
//
// These live in the codec library although they belong to the runtime's
// SSystem family: coded fragments need the codec's Huffman decoder, and the
// codec library is built on the runtime one.
//
// The list is outside data: a fragment whose size is negative, not a
// number or above kMaxFragmentSize refuses the whole list, and fragment
// paths go through an offset opener, which refuses any that would leave the
// list's directory.
//
// List format:
//   <fragments>
//     <fragment size="1000" file="part0.bin"/>
//     <fragment size="400h" file="part1.huf" encode="ulmar"/>
//   </fragments>
#pragma once

#include "base/types.h"
#include "runtime/file/file_opener.h"
#include "runtime/file/stream.h"
#include "runtime/memory/array.h"
#include "runtime/memory/smart_buffer.h"
#include "runtime/string/string.h"

namespace SSystem {

class SFragmentFile : public SFileInterface {
    NBX_DECLARE_FILE_CLASS(SFileInterface)

public:
    // A fragment is loaded whole into memory (and a coded one can expand
    // without end), so a listed size is held to a limit: this one unless
    // the owner sets another before Open (at most kFragmentSizeCeiling,
    // which keeps a size within the paged buffer's int count).
    static constexpr u64 kMaxFragmentSize = u64{1} << 26;
    static constexpr u64 kFragmentSizeCeiling = 0x7FFFFFFF;
    // Joined positions stay far from the signed 64-bit range of Seek.
    static constexpr u64 kMaxTotalSize = u64{1} << 62;
    // A list is read whole into memory; a longer one is refused.
    static constexpr u32 kMaxListBytes = 16u << 20;
    // Fragments the cache keeps at creation.
    static constexpr u32 kDefaultCacheMaximum = 4;
    // Flags a fragment is opened with: read, others may read.
    static constexpr u32 kFragmentOpenFlags = 0x12;

    // A loaded fragment in the cache: the pages and where they belong. It
    // reports the class of SSmartBuffer.
    class CacheEntry : public SSmartBuffer {
    public:
        CacheEntry(u64 start, u32 fragmentIndex) : start(start), fragmentIndex(fragmentIndex) {}
        CacheEntry(const CacheEntry& source) = default;
        // A new entry sharing the pages, with the same start and index.
        [[nodiscard]] SFileInterface* Duplicate() override;

        u64 start;          // offset of the fragment in the joined file
        u32 fragmentIndex;  // its place in the list
    };

    // One entry of the list.
    struct Fragment {
        u32 encoded = 0;  // 1: Huffman-coded; 0: stored
        u64 offset = 0;   // where the fragment begins in the joined file
        u64 size = 0;     // its listed length
        SString file;     // its path as listed
    };

    SFragmentFile() = default;
    SFragmentFile(const SFragmentFile&) = delete;
    SFragmentFile& operator=(const SFragmentFile&) = delete;
    // Lets go of the cache (the last file using it deletes it).
    ~SFragmentFile() override;

    // Reads the list from `list` and loads the first fragment, whose files
    // are opened through `opener` (not owned; it must outlive this file and
    // its duplicates, unless the cache adopts it). 0, or 1 for an
    // unreadable or refused list, no "fragments" element, nothing at offset
    // 0 or a first fragment that cannot be opened.
    [[nodiscard]] NBXError Open(SInputStream* list, SOffsetFileOpener* opener);
    // As Open; with adoptOpener the new cache owns the opener and deletes it
    // when the last file sharing the cache goes (also when Open fails).
    [[nodiscard]] NBXError Open(SInputStream* list, SOffsetFileOpener* opener, bool adoptOpener);
    // Loads the fragment holding `target` (from the cache when it is there)
    // and positions within it: 0, or 1 when no fragment holds it or its
    // file cannot be opened (nothing is then loaded).
    [[nodiscard]] NBXError LoadFragment(u64 target);

    // Reads across fragments, loading each in turn. A fragment that cannot
    // be opened, or whose data ends before its listed size, ends the read
    // with what was delivered.
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
    [[nodiscard]] u32 Write(const void*, u32) override { return 0; }
    // Shares the loaded pages and the cache; copies the list.
    [[nodiscard]] SFileInterface* Duplicate() override;
    bool IsSeekable() override { return true; }
    u64 GetLength() override { return totalSize; }
    // Within the loaded fragment, or by loading another (a failure to load
    // is ignored). At or past the end: the end, nothing loaded.
    [[nodiscard]] u64 Seek(i64 offset, u32 origin) override;
    u64 GetPosition() override { return fragmentStart + current.GetPosition(); }
    [[nodiscard]] NBXError SetEndOfFile() override { return NBX_FAILURE; }

    // The cache's size (1 or more is sensible), after a successful Open.
    void SetCacheMaximum(u32 maximum);
    u32 GetCacheMaximum() const;
    // Fragments held in the cache now.
    u32 GetCacheCount() const;
    // The indexes held in the cache, most recently used first; false when
    // there is no cache.
    [[nodiscard]] bool GetCachedIndexes(SArray<u32>& out) const;

    // The limit on a listed fragment size, for the lists read from now on
    // (clipped to kFragmentSizeCeiling).
    void SetMaxFragmentSize(u64 bytes) {
        maxFragmentSize = bytes < kFragmentSizeCeiling ? bytes : kFragmentSizeCeiling;
    }
    u64 GetMaxFragmentSize() const { return maxFragmentSize; }

    u32 GetFragmentCount() const { return fragments.GetLength(); }
    const Fragment* GetFragment(u32 index) const { return fragments.GetAt(index); }
    SOffsetFileOpener* GetOpener() const { return opener; }
    bool OwnsOpener() const { return ownsOpener; }

private:
    struct Cache;

    void ReleaseCache();
    // The list's fragments into `fragments` and `totalSize`: false for a
    // refused or unreadable list.
    [[nodiscard]] bool ReadList(SInputStream* list);
    // Index of the fragment whose listed range holds `target` (its start in
    // `start`); -1 when none does (`start` then is the total size).
    int FindFragment(u64 target, u64& start) const;
    // Opens and reads fragment i into a new cache entry; null on failure.
    CacheEntry* ReadFragment(u32 index, u64 start);

    Cache* cache = nullptr;
    SSmartBuffer current;  // the loaded fragment
    u64 fragmentStart = 0;
    SObjectArray<Fragment> fragments;
    u64 totalSize = 0;
    SOffsetFileOpener* opener = nullptr;  // not owned
    bool ownsOpener = false;              // always false: see Open's adoptOpener
    int currentIndex = -1;                // the fragment `current` holds
    u64 maxFragmentSize = kMaxFragmentSize;
};

class SFragmentFileOpener : public SOffsetFileOpener {
    NBX_DECLARE_CLASS()

public:
    // As SOffsetFileOpener; list files are opened below the base, and
    // fragment files through a second opener with an empty base over the
    // same inner opener (which it does not own).
    SFragmentFileOpener(const char16_t* basePath, char16_t separator, SFileOpener* inner,
                        bool ownsInner);
    ~SFragmentFileOpener() override = default;

    // As the environment mounts a fragmented location: an empty base over
    // SOffsetFileOpener::Create (location), owned. Null when the heap is
    // exhausted.
    [[nodiscard]] static SFragmentFileOpener* Create(const char16_t* location);

    // Opens the list file and returns the joined file, or null. Fragment
    // paths are relative to the list's directory.
    [[nodiscard]] SFileInterface* OpenFile(const char16_t* path, u32 flags) override;

    SOffsetFileOpener& GetFragmentOpener() { return fragmentOpener; }

private:
    SOffsetFileOpener fragmentOpener;
};

}  // namespace SSystem
