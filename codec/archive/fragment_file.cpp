// SFragmentFile: the list, loading fragments, the shared cache, reading and
// positioning.
#include "codec/archive/fragment_file.h"

#include <atomic>
#include <new>

#include "codec/entropy/bit_stream.h"
#include "codec/entropy/huffman_context.h"
#include "runtime/memory/queue_buffer.h"
#include "runtime/parse/parser_error.h"
#include "runtime/parse/string_parser.h"
#include "runtime/thread/sync.h"
#include "runtime/xml/xml_document.h"

NBX_IMPLEMENT_CLASS(SSystem::SFragmentFile, SSystem::SFileInterface);

namespace SSystem {

namespace {

constexpr u32 kBitStreamBuffer = 65536;

}  // namespace

// Shared by a file and its duplicates, which may live on other threads:
// the entries change only under the lock; the count changes atomically and
// whoever brings it to 0 deletes the cache.
struct SFragmentFile::Cache {
    SObjectArray<CacheEntry> entries;  // most recently used first
    SCriticalSection lock;
    std::atomic<u32> references{1};
    u32 maximum = kDefaultCacheMaximum;
    SOffsetFileOpener* ownedOpener = nullptr;  // adopted by Open

    // Does nothing for an opener that was not adopted, as the pointer is then null.
    ~Cache() { delete ownedOpener; }
};

SFileInterface* SFragmentFile::CacheEntry::Duplicate() {
    return new CacheEntry(*this);
}

SFragmentFile::~SFragmentFile() {
    ReleaseCache();
}

// fetch_sub returns the count before the decrement, so 1 means this was the last user. The
// acquire-release order makes the other threads' work on the cache visible before it is deleted.
// Clearing the pointer makes a second call harmless, which the destructor relies on.
void SFragmentFile::ReleaseCache() {
    if (cache && cache->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete cache;
    cache = nullptr;
}

// ---- the list ----

bool SFragmentFile::ReadList(SInputStream* list) {
    if (!list)
        return false;
    // The document reader takes a file: gather the stream into a queue,
    // one byte beyond the limit to see whether it is passed.
    SQueueBuffer bytes;
    if (bytes.ReadFromStream(list, static_cast<int>(kMaxListBytes + 1)) > kMaxListBytes)
        return false;
    SXMLDocument document;
    SParserErrorInterface silent;
    if (document.Read(&bytes, &silent) != 0)
        return false;
    const SXMLDocument* root = document.GetChildByTag(u"fragments");
    if (!root)
        return false;

    // Each fragment begins where the sizes before it end: sizes 1000 and 500 get offsets 0 and
    // 1000 and a total of 1500. Other child nodes are skipped. A failure midway leaves the
    // fragments gathered so far, which Open then clears.
    for (u32 i = 0; i < root->GetChildCount(); ++i) {
        const SXMLDocument* node = root->GetChildAt(i);
        if (node->GetKind() != SXMLDocument::typeElement || node->GetTag().CompareWide(u"fragment"))
            continue;
        Fragment* fragment = new (std::nothrow) Fragment;
        if (!fragment || fragments.Add(fragment) < 0)
            return false;
        fragment->offset = totalSize;
        // Without a size attribute the size stays 0; such a fragment covers no range, so
        // FindFragment never returns it.
        if (const SString* size = node->GetAttribute(u"size")) {
            SStringParser parser;
            parser.AttachString(*size);
            const int kind = parser.CheckNumber(0);
            if (kind == SStringParser::numberInvalid)
                return false;
            const i64 value = parser.ReadInteger(kind);
            // The order of the tests matters: the sign is checked before the cast to unsigned, and
            // the size limit before the sum, which therefore cannot wrap.
            if (value < 0 || static_cast<u64>(value) > maxFragmentSize ||
                totalSize + static_cast<u64>(value) > kMaxTotalSize)
                return false;
            fragment->size = static_cast<u64>(value);
            totalSize += fragment->size;
        }
        node->GetAttributeString(fragment->file, u"file", u"");
        const SString* encode = node->GetAttribute(u"encode");
        // A missing or different encode value means the fragment is read as stored.
        fragment->encoded = encode && encode->CompareWide(u"ulmar") == 0 ? 1 : 0;
    }
    return true;
}

NBXError SFragmentFile::Open(SInputStream* list, SOffsetFileOpener* listOpener) {
    return Open(list, listOpener, false);
}

// Can be called again on an open file: the old cache is let go first, and its adopted opener goes
// with it if no duplicate still shares it. With adoptOpener the caller gives up the opener
// whatever the result.
NBXError SFragmentFile::Open(SInputStream* list, SOffsetFileOpener* listOpener, bool adoptOpener) {
    ReleaseCache();
    cache = new (std::nothrow) Cache;
    if (!cache) {
        // With no cache to own the opener, it has to be deleted here.
        if (adoptOpener)
            delete listOpener;
        opener = nullptr;
        return NBX_FAILURE;
    }
    // Adopted before the list is read, so that a refused list still leaves the opener to be
    // deleted with the cache.
    if (adoptOpener)
        cache->ownedOpener = listOpener;
    fragments.RemoveAll();
    totalSize = 0;
    opener = listOpener;
    ownsOpener = false;
    // Copying an empty buffer lets go of the pages of the file opened before.
    current.CopyFrom(SSmartBuffer());
    fragmentStart = 0;
    currentIndex = -1;

    if (!ReadList(list)) {
        // A refused list leaves nothing that could be read.
        fragments.RemoveAll();
        totalSize = 0;
        return NBX_FAILURE;
    }
    // A list with no fragments, or with sizes of 0 alone, holds nothing at offset 0 and so fails
    // here.
    return LoadFragment(0);
}

// ---- loading ----

int SFragmentFile::FindFragment(u64 target, u64& start) const {
    // Walks the listed sizes, not the loaded lengths. With sizes 1000 and 500, target 999 gives
    // index 0, target 1000 gives index 1 with start 1000, and target 1500 gives -1 with start
    // 1500.
    u64 s = 0;
    for (u32 i = 0; i < fragments.GetLength(); ++i) {
        const u64 size = fragments[i]->size;
        if (target >= s && target - s < size) {
            start = s;
            return static_cast<int>(i);
        }
        s += size;
    }
    start = s;
    return -1;
}

// Takes no lock, so a slow read does not hold up other files sharing the cache. The caller owns
// the returned entry.
SFragmentFile::CacheEntry* SFragmentFile::ReadFragment(u32 index, u64 start) {
    const Fragment& fragment = *fragments[index];
    if (!opener)
        return nullptr;
    SFileInterface* file = opener->OpenFile(fragment.file.GetText(), kFragmentOpenFlags);
    if (!file)
        return nullptr;
    CacheEntry* entry = new CacheEntry(start, index);
    if (entry) {
        // The size limit keeps it within an int.
        const int size = static_cast<int>(fragment.size);
        if (fragment.encoded) {
            TAVIK::ZGLDecodeBitStream* bits = new TAVIK::ZGLDecodeBitStream(kBitStreamBuffer);
            TAVIK::ZGLHuffmanDecodeContext* decoder = new TAVIK::ZGLHuffmanDecodeContext;
            if (bits && bits->buffer && decoder && decoder->ResetTrees(1)) {
                // The entry pulls decoded bytes from the decoder, which pulls bits from the
                // stream, which reads the file. Here size counts decoded bytes, so it also bounds
                // what a coded fragment can expand to.
                bits->source = file->AsInputStream();
                decoder->bitStream = bits;
                NBX_IGNORE_STATUS(entry->ReadFromStream(decoder, size),
                                  "a short fragment stays short: reads end early there");
            } else {
                delete entry;
                entry = nullptr;
            }
            // These run on the failure path too, where either pointer may be null. The file goes
            // last, since the bit stream refers to it.
            delete decoder;
            delete bits;
        } else {
            NBX_IGNORE_STATUS(entry->ReadFromStream(file->AsInputStream(), size),
                              "a short fragment stays short: reads end early there");
        }
    }
    delete file;
    return entry;
}

// The loaded fragment is dropped before the search, so any failure leaves an empty buffer and
// currentIndex at -1. fragmentStart is set even then: GetPosition reports the start of the
// fragment that failed, or the total size for a target past the end.
NBXError SFragmentFile::LoadFragment(u64 target) {
    current.CopyFrom(SSmartBuffer());
    currentIndex = -1;
    u64 start;
    const int index = FindFragment(target, start);
    fragmentStart = start;
    if (index < 0 || !cache)
        return NBX_FAILURE;
    const u32 i = static_cast<u32>(index);

    bool found = false;
    {
        // Covers both the search and the move to the front, so no other file sees the list while
        // the entry is detached.
        SCriticalSectionLock hold(cache->lock);
        for (u32 k = 0; k < cache->entries.GetLength(); ++k) {
            if (cache->entries[k]->fragmentIndex != i)
                continue;
            // Detach hands the entry over without deleting it. The array has changed from here on,
            // so the loop must end after the insertion.
            CacheEntry* entry = cache->entries.Detach(k);
            current.CopyFrom(*entry);
            // Should the move fail, the entry is deleted; its pages live on
            // in `current`.
            NBX_IGNORE_STATUS(cache->entries.InsertAt(0, entry), "the pages live on in current");
            found = true;
            break;
        }
    }

    if (!found) {
        // Read outside the lock, so two files may load the same fragment at once; the later one
        // replaces the other's entry below.
        CacheEntry* entry = ReadFragment(i, start);
        if (!entry)
            return NBX_FAILURE;
        // Must come before the insertion: once in the cache the entry can be deleted, at once if
        // the maximum is 0, while `current` keeps the pages.
        current.CopyFrom(*entry);
        SCriticalSectionLock hold(cache->lock);
        // Another file sharing the cache may have loaded it meanwhile.
        for (u32 k = cache->entries.GetLength(); k-- > 0;) {
            // Walking from the end keeps the indexes still to be visited valid after a removal.
            if (cache->entries[k]->fragmentIndex == i)
                cache->entries.RemoveAt(k);
        }
        // The newest entry sits at 0, so shortening drops the least recently used. With a maximum
        // of 4 and indexes 3, 2, 1, 0 cached, loading fragment 4 drops 0.
        if (cache->entries.InsertAt(0, entry) && cache->entries.GetLength() > cache->maximum)
            NBX_IGNORE_STATUS(cache->entries.SetLength(cache->maximum), "shortening never fails");
    }
    currentIndex = index;
    NBX_IGNORE_STATUS(current.Seek(static_cast<i64>(target - start), kSeekBegin),
                      "past a short fragment's end the position rests at that end");
    return NBX_SUCCESS;
}

// ---- reading and positioning ----

u32 SFragmentFile::Read(void* buffer, u32 bytes) {
    if (bytes == 0)
        return 0;
    u8* out = static_cast<u8*>(buffer);
    u32 total = 0;
    for (;;) {
        // With sizes 1000 and 500, reading 600 bytes at 800 takes 200 here, finds the position at
        // 1000, loads the second fragment and takes the other 400.
        total += current.Read(out + total, bytes - total);
        if (total == bytes)
            return total;
        const u64 position = GetPosition();
        if (position >= totalSize)
            return total;
        u64 start;
        // Take a fragment listed with 1000 bytes that holds 700: the position stops at 700 and the
        // same index comes back. Loading it again would succeed and deliver nothing, so without
        // the test below the loop would not end. After a failed load currentIndex is -1, so a
        // later Read tries that fragment again.
        const int next = FindFragment(position, start);
        // Still inside the loaded fragment: its data ended before its listed
        // size, and the rest of that range reads as nothing.
        if (next < 0 || next == currentIndex)
            return total;
        if (LoadFragment(position) != NBX_SUCCESS)
            return total;
    }
}

u64 SFragmentFile::Seek(i64 offset, u32 origin) {
    // Any origin other than current or end counts from the beginning.
    i64 from = 0;
    if (origin == kSeekCurrent)
        from = static_cast<i64>(GetPosition());
    else if (origin == kSeekEnd)
        from = static_cast<i64>(totalSize);
    // Both lie below kMaxTotalSize, so only a huge offset can overflow.
    u64 target;
    // A target before the start becomes 0. A sum past the end is passed on as it is: at 1400 of
    // 1500, an offset of 300 gives 1700, for which LoadFragment finds no fragment and leaves the
    // position at 1500.
    if (offset < 0)
        target = from + offset < 0 ? 0 : static_cast<u64>(from + offset);
    else
        target = static_cast<u64>(offset) > totalSize ? totalSize : static_cast<u64>(from + offset);
    // Compared with the length really loaded, so a target in the missing tail of a short fragment
    // takes the LoadFragment path and rests where its data ends.
    if (target >= fragmentStart && target - fragmentStart < current.GetLength())
        NBX_IGNORE_STATUS(current.Seek(static_cast<i64>(target - fragmentStart), kSeekBegin),
                          "within the loaded fragment");
    else
        NBX_IGNORE_STATUS(LoadFragment(target),
                          "a fragment that cannot be loaded leaves the position at its start, "
                          "which is returned");
    return GetPosition();
}

SFileInterface* SFragmentFile::Duplicate() {
    SFragmentFile* copy = new SFragmentFile;
    if (!copy)
        return nullptr;
    for (u32 i = 0; i < fragments.GetLength(); ++i) {
        Fragment* fragment = new (std::nothrow) Fragment(*fragments[i]);
        if (!fragment || copy->fragments.Add(fragment) < 0) {
            // The copy has no cache yet, so deleting it leaves the shared count alone.
            delete copy;
            return nullptr;
        }
    }
    if (cache) {
        // Relaxed order is enough: this file's own reference keeps the count above 0 meanwhile.
        cache->references.fetch_add(1, std::memory_order_relaxed);
        copy->cache = cache;
    }
    copy->current.CopyFrom(current);
    copy->fragmentStart = fragmentStart;
    copy->totalSize = totalSize;
    // A plain pointer copy; an adopted opener stays alive through the cache both files now share.
    copy->opener = opener;
    copy->ownsOpener = false;
    copy->currentIndex = currentIndex;
    copy->maxFragmentSize = maxFragmentSize;
    return copy;
}

// ---- the cache ----

void SFragmentFile::SetCacheMaximum(u32 maximum) {
    // Lowering the maximum evicts nothing by itself, and neither does a cache hit: the cut comes
    // when a newly read fragment is inserted. Duplicates share the setting.
    if (!cache)
        return;
    SCriticalSectionLock hold(cache->lock);
    cache->maximum = maximum;  // applies from the next fragment loaded
}

u32 SFragmentFile::GetCacheMaximum() const {
    if (!cache)
        return 0;
    SCriticalSectionLock hold(cache->lock);
    return cache->maximum;
}

u32 SFragmentFile::GetCacheCount() const {
    if (!cache)
        return 0;
    // The count is a snapshot; a duplicate on another thread may change it once the lock is
    // released.
    SCriticalSectionLock hold(cache->lock);
    return cache->entries.GetLength();
}

bool SFragmentFile::GetCachedIndexes(SArray<u32>& out) const {
    out.RemoveAll();
    if (!cache)
        return false;
    SCriticalSectionLock hold(cache->lock);
    for (u32 i = 0; i < cache->entries.GetLength(); ++i) {
        // When the output cannot grow, it keeps the indexes added so far.
        if (out.Add(cache->entries[i]->fragmentIndex) < 0)
            return false;
    }
    return true;
}

}  // namespace SSystem
