// ZGLArchiveFile as a file system: entries opened, tested and listed by path.
#include <new>

#include "base/byte_order.h"
#include "codec/archive/zgl_archive_file.h"
#include "codec/archive/zgl_archive_file_internal.h"
#include "runtime/file/smart_file.h"

namespace TAVIK {

namespace {

using SSystem::SFileInterface;
using SSystem::SString;

// A fixed window on a file it does not own (the archive's own file, when
// the file cannot be duplicated).
class BorrowedWindow : public SSystem::SFileDomainInterface {
public:
    BorrowedWindow(SFileInterface* file, u64 windowStart, u64 windowLength) {
        inner = file;
        ownsInner = false;
        start = windowStart;
        length = windowLength;
    }
};

// Puts a file back where it stood, for reads that borrow the archive's file.
class PositionKeeper {
public:
    explicit PositionKeeper(SFileInterface* file)
        : file_(file), position_(file ? file->GetPosition() : 0) {}
    ~PositionKeeper() {
        if (file_)
            NBX_IGNORE_STATUS(file_->Seek(static_cast<i64>(position_), SSystem::kSeekBegin),
                              "a destructor has nobody to tell; the next read starts where "
                              "the file stands");
    }
    PositionKeeper(const PositionKeeper&) = delete;
    PositionKeeper& operator=(const PositionKeeper&) = delete;

private:
    SFileInterface* file_;
    u64 position_;
};

}  // namespace

ZGLArchiveFile::EntryInfo* ZGLArchiveFile::FindEntry(const char16_t* path, DirectoryList** level) {
    *level = nullptr;
    if (!path || !inner)
        return nullptr;
    const SString normalized = NormalizePath(path);
    const int cut = normalized.FindFileNameIndex(u'\\');
    const SString directory = cut > 0 ? normalized.Left(cut - 1) : SString(u"");
    const SString name = normalized.Middle(cut);
    DirectoryList* found = FindDirectory(directory);
    if (!found)
        return nullptr;
    *level = found;
    return found->Find(name.GetText());
}

SFileInterface* ZGLArchiveFile::OpenFile(const char16_t* path, u32 /*flags*/) {
    Lock lock(*this);
    // Offsets are final only once an archive is written.
    if (writing)
        return nullptr;
    DirectoryList* level = nullptr;
    EntryInfo* entry = FindEntry(path, &level);
    if (!entry || !IsPlausibleOffset(*level, *entry))
        return nullptr;
    const u32 type = entry->GetEncodeType();
    if (!IsSupportedEncodeType(type))
        return nullptr;
    if (type != kEncodeStored && entry->GetSize() > kWholeDecodeLimit)
        return nullptr;

    // Read the chunk header through a duplicate, so that neither this nor
    // the returned file moves the archive; without one, the archive's own
    // file is borrowed and put back.
    SFileInterface* copy = inner->Duplicate();
    SFileInterface* source = copy ? copy : inner;
    PositionKeeper keeper(copy ? nullptr : inner);
    const u64 headerAt = level->contentStart + entry->GetOffset();
    u8 header[kChunkHeaderSize];
    if (source->Seek(static_cast<i64>(headerAt), SSystem::kSeekBegin) != headerAt ||
        source->Read(header, kChunkHeaderSize) != kChunkHeaderSize ||
        !CompareChunkId(reinterpret_cast<const char*>(header), "filedata")) {
        delete copy;
        return nullptr;
    }
    // The chunk must lie inside its level.
    const u64 chunkLength = nbxLoadLE64(header + 8);
    if (chunkLength > level->contentLength - entry->GetOffset() - kChunkHeaderSize) {
        delete copy;
        return nullptr;
    }
    const u64 contentStart = headerAt + kChunkHeaderSize;

    if (type == kEncodeStored) {
        // A stored entry is its chunk (see DescendFile).
        if (!copy || chunkLength != entry->GetSize()) {
            delete copy;
            return nullptr;
        }
        // The window takes the copy, which already stands at the content.
        auto* window = new SSystem::SFileDomainInterface(copy, 0, contentStart, chunkLength);
        if (!window) {
            delete copy;
            return nullptr;
        }
        auto* result = new SSystem::SSmartFile(AsObject(), window, true);
        if (!result)
            delete window;
        return result;
    }

    // Coded entries are decoded whole from a window on their chunk, so the
    // decoders never read past it. The chain is this call's own: an entry
    // open for streaming keeps its chain.
    std::unique_ptr<SSystem::SFileDomainInterface> window;
    if (copy)
        window.reset(new SSystem::SFileDomainInterface(copy, 0, contentStart, chunkLength));
    else
        window.reset(new BorrowedWindow(inner, contentStart, chunkLength));
    if (!window) {
        delete copy;
        return nullptr;
    }
    u8 storedSum[ArchiveXorSum::kSize] = {};
    if (entry->HasTrailingSum() && !ReadTrailingSum(*window, storedSum))
        return nullptr;
    std::unique_ptr<ReadChain> chain =
        ReadChain::Build(*entry, window->AsInputStream(), password.GetText());
    if (!chain)
        return nullptr;
    std::unique_ptr<SSystem::SSmartBuffer> decoded = DecodeWholeEntry(*entry, *chain, storedSum);
    if (!decoded)
        return nullptr;
    auto* result = new SSystem::SSmartFile(AsObject(), decoded.get(), true);
    if (result)
        decoded.release();
    return result;
}

bool ZGLArchiveFile::IsExistingFile(const char16_t* path) {
    Lock lock(*this);
    DirectoryList* level = nullptr;
    return FindEntry(path, &level) != nullptr;
}

bool ZGLArchiveFile::IsEntryChecked(const char16_t* path) {
    Lock lock(*this);
    DirectoryList* level = nullptr;
    const EntryInfo* entry = FindEntry(path, &level);
    return entry && entry->HasCheckValue();
}

namespace {

void ListLevel(const ZGLArchiveFile::DirectoryList* level,
               SSystem::SObjectArray<SSystem::SString>& out, bool directories) {
    if (!level)
        return;
    for (u32 i = 0; i < level->GetCount(); ++i) {
        const ZGLArchiveFile::EntryInfo* entry = level->GetEntry(i);
        if (entry->IsDirectory() != directories)
            continue;
        auto* name = new (std::nothrow) SSystem::SString(entry->GetWideName());
        if (!name || out.Add(name) < 0)
            return;
    }
}

}  // namespace

void ZGLArchiveFile::ListFiles(SSystem::SObjectArray<SSystem::SString>& out,
                               const char16_t* directory) {
    Lock lock(*this);
    out.RemoveAll();
    if (inner)
        ListLevel(FindDirectory(NormalizePath(directory)), out, false);
}

void ZGLArchiveFile::ListDirectories(SSystem::SObjectArray<SSystem::SString>& out,
                                     const char16_t* directory) {
    Lock lock(*this);
    out.RemoveAll();
    if (inner)
        ListLevel(FindDirectory(NormalizePath(directory)), out, true);
}

}  // namespace TAVIK
