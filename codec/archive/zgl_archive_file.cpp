// ZGLArchiveFile: opening and closing, and the walk through the levels.
#include "codec/archive/zgl_archive_file.h"

#include <cstring>
#include <new>

#include "base/encoding/encoding.h"
#include "codec/archive/zgl_archive_file_internal.h"

// Opens an archive, walks its directory levels and closes it again, for reading and for writing.
// Open caches the root level under the empty path; each descent enters a sub-directory's chunk,
// caches its list under the joined path and makes it the current level, and each ascent takes the
// parent back out of the cache by its path. The chunk position, currentPath and currentLevel
// therefore have to move together. When writing, entries are filled in while the walk goes on, so
// a level's directory is written once on entry and again on leaving or closing. The public steps
// take the lock and hand over to helpers that expect it to be held.
NBX_IMPLEMENT_CLASS(TAVIK::ZGLArchiveFile, SSystem::SChunkFile);

namespace TAVIK {

namespace {

using SSystem::SString;

// Only ASCII capitals change: 'A' (0x41) plus 0x20 gives 'a' (0x61), while an accented capital
// stays as it is. Cache keys depend on this folding, so every path used for a lookup has to go
// through it.
char16_t FoldPathUnit(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return static_cast<char16_t>(c + 0x20);
    return c == u'/' ? u'\\' : c;
}

bool HasSeparator(const char16_t* name) {
    for (const char16_t* p = name; *p; ++p) {
        if (*p == u'\\' || *p == u'/')
            return true;
    }
    return false;
}

// The path of a level below `parent` (both normalised); null when memory
// runs out, never a part of the path.
SString JoinPath(const SString& parent, const char16_t* name) {
    // The separator goes in only below a non-empty parent: "" and "Docs" give "docs", then "docs"
    // and "Art" give "docs\art". A failed append returns the null string at once, so a shortened
    // path never becomes a cache key.
    SString result(parent);
    if ((!result.IsEmpty() && !result.AppendChar(u'\\')) || !result.Append(name))
        return SString();
    const int n = result.GetLength();
    char16_t* units = result.GetData();
    for (int i = 0; i < n && units; ++i)
        units[i] = FoldPathUnit(units[i]);
    return result;
}

SString ParentPath(const SString& path) {
    // The index is where the last component begins, so the separator sits just before it. For
    // "docs\art" that is 5, and Left(4) gives "docs"; a single component has no parent part and
    // yields the root's empty path.
    const int cut = path.FindFileNameIndex(u'\\');
    if (cut <= 0)
        return SString(u"");
    return path.Left(cut - 1);
}

// The name for the debug trace, in UTF-8.
void TraceNotFound(const char* format, const char16_t* name) {
    char text[256];
    // One byte is held back from the conversion, so the terminator still has its place when all
    // 255 others are used. A negative result is traced as an empty name.
    const int n = nbxUTF16ToUTF8(name, -1, text, static_cast<int>(sizeof text) - 1);
    text[n < 0 ? 0 : n] = 0;
    nbxDebugTrace(format, text);
}

}  // namespace

ZGLArchiveFile::ZGLArchiveFile() = default;

// A failure to write the directories back goes unreported here, as it does in Close; a writer that
// needs to know calls Finish first.
ZGLArchiveFile::~ZGLArchiveFile() {
    Close();
}

SString ZGLArchiveFile::NormalizePath(const char16_t* path) {
    SString result(path ? path : u"");
    const int n = result.GetLength();
    char16_t* units = result.GetData();
    for (int i = 0; i < n && units; ++i)
        units[i] = FoldPathUnit(units[i]);
    // Done after the folding, so a trailing '/' counts too: "Docs/Art/" becomes "docs\art". A lone
    // separator becomes the empty path, which names the root, and so does a null path.
    if (n > 0 && units[n - 1] == u'\\')
        NBX_IGNORE_STATUS(result.SetLength(n - 1), "shortening never fails");
    return result;
}

u32 ZGLArchiveFile::WindowRead(void* buffer, u32 bytes) {
    // The qualified call skips virtual dispatch and so does not land in the archive's own Read
    // override.
    return SFileDomainInterface::Read(buffer, bytes);
}

u32 ZGLArchiveFile::WindowWrite(const void* buffer, u32 bytes) {
    return SFileDomainInterface::Write(buffer, bytes);
}

// ---- opening and closing ----

NBXError ZGLArchiveFile::Open(SSystem::SFileInterface* file, bool ownsFile, u32 openFlags,
                              DirectoryList* root) {
    Lock lock(*this);
    // Reopening ends the previous archive first, even when the checks below then refuse the new
    // file.
    CloseArchive(nullptr);
    if (!file)
        return NBX_FAILURE;
    const bool create = (openFlags & kOpenCreate) != 0;
    // Of two equal names only the first could be written or read.
    if (create && (!root || root->HasEqualNames()))
        return NBX_FAILURE;
    if (create) {
        unsigned char fileHeader[kHeaderSize];
        MakeFileHeader(fileHeader, kTypeCode, kTitle);
        if (SChunkFile::Open(file, ownsFile, kModeWrite, fileHeader) != NBX_SUCCESS)
            return NBX_FAILURE;
    } else if (SChunkFile::Open(file, ownsFile, 0, nullptr) != NBX_SUCCESS) {
        return NBX_FAILURE;
    }

    DirectoryList* level = new (std::nothrow) DirectoryList;
    bool ok = level && cache.SetAs(u"", level) >= 0;
    if (ok) {
        currentLevel = level;
        currentPath = u"";
        if (create) {
            // Both flags matter: the archive's selects the writing branch of each step, the
            // level's makes leaving that level rewrite its directory.
            writing = true;
            level->writing = true;
            ok =
                level->CopyFrom(*root) == NBX_SUCCESS && WriteDirectoryChunk(*level) == NBX_SUCCESS;
        } else {
            ok = ReadDirectoryChunk(*level) == NBX_SUCCESS;
        }
    }
    if (ok)
        return NBX_SUCCESS;
    // The caller keeps the file; nothing is written back.
    ownsInner = false;
    // Cleared before closing, since CloseArchive would otherwise rewrite the levels of an archive
    // that never opened properly.
    writing = false;
    CloseArchive(nullptr);
    return NBX_FAILURE;
}

void ZGLArchiveFile::Close() {
    Lock lock(*this);
    CloseArchive(nullptr);
}

NBXError ZGLArchiveFile::Finish() {
    Lock lock(*this);
    NBXError result = NBX_SUCCESS;
    CloseArchive(&result);
    return result;
}

// Order matters here. The open entry is finished first, because that may still change its fields;
// the directories follow while the inner file and the cached lists exist; only then are the cache
// emptied and the container closed. A failure is remembered but does not stop the rest, and an
// entry's failed check counts only when writing.
void ZGLArchiveFile::CloseArchive(NBXError* result) {
    bool failed = false;
    if (openEntry || decodedCopy)
        failed = AscendFileLocked() && writing;
    if (writing && inner) {
        // Every level still open gets its final directory, the root too.
        while (currentLevel && !currentPath.IsEmpty()) {
            if (AscendDirectoryLocked() != NBX_SUCCESS)
                failed = true;
        }
        if (currentLevel && RewriteLevel(*currentLevel) != NBX_SUCCESS)
            failed = true;
    }
    cache.RemoveAll();
    currentLevel = nullptr;
    openEntry = nullptr;
    currentPath = u"";
    writing = false;
    entryBytes = 0;
    readChain.reset();
    writeChain.reset();
    decodedCopy.reset();
    SChunkFile::Close();
    if (result)
        *result = failed ? NBX_FAILURE : NBX_SUCCESS;
}

// ---- directory chunks ----

NBXError ZGLArchiveFile::ReadDirectoryChunk(DirectoryList& level) {
    // Taken before DescendChunk, while start and length still describe the level's content and not
    // the "DirEntry" chunk inside it.
    level.contentStart = start;
    level.contentLength = length;
    if (DescendChunk(nullptr) != NBX_SUCCESS)
        return NBX_FAILURE;
    if (!CompareChunkId(current->id, "DirEntry")) {
        NBX_IGNORE_STATUS(AscendChunk(), "already failing: the first error is reported");
        return NBX_FAILURE;
    }
    // Turns an absolute end into one relative to the level's content, the same base as entry
    // offsets. With contentStart 64 and a chunk whose start is 80 and length 100, the result is
    // 116, the lowest offset an entry may have.
    level.directoryEnd = current->start + current->length - level.contentStart;
    // A malformed list fails the level: taking the entries before the fault
    // would pass a damaged archive off as a smaller, sound one.
    const NBXError listed = level.ReadFromStream(&windowInput, current->length);
    const NBXError ascended = AscendChunk();
    return listed == NBX_SUCCESS && ascended == NBX_SUCCESS ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError ZGLArchiveFile::WriteDirectoryChunk(DirectoryList& level) {
    level.contentStart = inner->GetPosition();
    if (DescendChunk("DirEntry") != NBX_SUCCESS)
        return NBX_FAILURE;
    const NBXError written = level.WriteToStream(&windowOutput);
    const NBXError ascended = AscendChunk();
    level.directoryEnd = inner->GetPosition() - level.contentStart;
    return written == NBX_SUCCESS && ascended == NBX_SUCCESS ? NBX_SUCCESS : NBX_FAILURE;
}

// Writes the list over the one at the start of the level's content. It must take up the same
// number of bytes as before, because the entries' chunks already follow it; changing sizes and
// offsets in place keeps it so, as those fields have a fixed width.
NBXError ZGLArchiveFile::RewriteLevel(DirectoryList& level) {
    if (SFileDomainInterface::Seek(0, SSystem::kSeekBegin) != 0)
        return NBX_FAILURE;
    return WriteDirectoryChunk(level);
}

bool ZGLArchiveFile::IsPlausibleOffset(const DirectoryList& level, const EntryInfo& entry) const {
    // An entry's chunk lies after its level's own directory (pointing back
    // into it, or to an ancestor, would be a cycle) and inside the level.
    const u64 offset = entry.GetOffset();
    // The length is compared with the header size before the subtraction: these are unsigned
    // values, and a level shorter than one header would wrap round to a huge upper limit.
    return offset >= level.directoryEnd && level.contentLength >= kChunkHeaderSize &&
           offset <= level.contentLength - kChunkHeaderSize;
}

NBXError ZGLArchiveFile::DescendEntryChunk(const EntryInfo& entry) {
    if (!IsPlausibleOffset(*currentLevel, entry))
        return NBX_FAILURE;
    const u64 offset = entry.GetOffset();
    if (SFileDomainInterface::Seek(static_cast<i64>(offset), SSystem::kSeekBegin) != offset)
        return NBX_FAILURE;
    if (DescendChunk(nullptr) != NBX_SUCCESS)
        return NBX_FAILURE;
    if (!CompareChunkId(current->id, "filedata")) {
        NBX_IGNORE_STATUS(AscendChunk(), "already failing: the first error is reported");
        return NBX_FAILURE;
    }
    return NBX_SUCCESS;
}

// ---- levels ----

NBXError ZGLArchiveFile::DescendDirectory(const char16_t* name, DirectoryList* entries) {
    Lock lock(*this);
    return DescendDirectoryLocked(name, entries);
}

NBXError ZGLArchiveFile::AscendDirectory() {
    Lock lock(*this);
    return AscendDirectoryLocked();
}

NBXError ZGLArchiveFile::DescendDirectoryLocked(const char16_t* name, DirectoryList* entries) {
    if (CloseEntryBeforeStepLocked() != NBX_SUCCESS)
        return NBX_FAILURE;
    // A name with a separator could not be told apart from a path.
    if (!currentLevel || !inner || !name || HasSeparator(name))
        return NBX_FAILURE;
    EntryInfo* entry = currentLevel->Find(name);
    if (!entry) {
        TraceNotFound("not found '%s' directory entry.\n", name);
        return NBX_FAILURE;
    }
    // A level at depth 127 may still be left downwards, to 128; from 128 every descent is refused.
    if (currentLevel->depth >= kMaxDirectoryDepth)
        return NBX_FAILURE;
    const SString path = JoinPath(currentPath, name);
    if (path.IsEmpty())
        return NBX_FAILURE;  // memory ran out: a name always gives a path
    const u32 depth = currentLevel->depth + 1;

    if (writing) {
        if (!entries || entries->HasEqualNames())
            return NBX_FAILURE;
        // Noted before the chunk is begun, so it points at the chunk's header, relative to the
        // parent's content. It reaches the file when the parent's directory is rewritten.
        entry->SetOffset(SFileDomainInterface::GetPosition());
        if (DescendChunk("filedata") != NBX_SUCCESS)
            return NBX_FAILURE;
        DirectoryList* level = new (std::nothrow) DirectoryList;
        if (!level || level->CopyFrom(*entries) != NBX_SUCCESS) {
            delete level;
            NBX_IGNORE_STATUS(AscendChunk(), "already failing: the first error is reported");
            return NBX_FAILURE;
        }
        level->writing = true;
        level->depth = depth;
        // A level cached under the same path gives way.
        if (cache.SetAs(path.GetText(), level) < 0) {
            NBX_IGNORE_STATUS(AscendChunk(), "already failing: the first error is reported");
            return NBX_FAILURE;
        }
        currentPath = path;
        currentLevel = level;
        return WriteDirectoryChunk(*level);
    }
    if (entries)
        return NBX_FAILURE;

    // The chunk is entered even when the list is already cached, because the later ascent leaves
    // one chunk and the position must match the path.
    if (DescendEntryChunk(*entry) != NBX_SUCCESS)
        return NBX_FAILURE;
    if (DirectoryList* cached = cache.GetAs(path.GetText())) {
        currentPath = path;
        currentLevel = cached;
        return NBX_SUCCESS;
    }
    DirectoryList* level = new (std::nothrow) DirectoryList;
    if (!level) {
        NBX_IGNORE_STATUS(AscendChunk(), "already failing: the first error is reported");
        return NBX_FAILURE;
    }
    level->depth = depth;
    if (ReadDirectoryChunk(*level) != NBX_SUCCESS) {
        delete level;
        // ReadDirectoryChunk has dealt with its inner chunk; this leaves the "filedata" chunk
        // around it. Path and level are not yet changed, so the caller is still at the parent.
        NBX_IGNORE_STATUS(AscendChunk(), "already failing: the first error is reported");
        return NBX_FAILURE;
    }
    if (cache.SetAs(path.GetText(), level) < 0) {
        NBX_IGNORE_STATUS(AscendChunk(), "already failing: the first error is reported");
        return NBX_FAILURE;
    }
    currentPath = path;
    currentLevel = level;
    return NBX_SUCCESS;
}

NBXError ZGLArchiveFile::AscendDirectoryLocked() {
    if (CloseEntryBeforeStepLocked() != NBX_SUCCESS)
        return NBX_FAILURE;
    if (!currentLevel || currentPath.IsEmpty())
        return NBX_FAILURE;
    NBXError result = NBX_SUCCESS;
    // The rewrite must come before AscendChunk, as it seeks within this level's window. If either
    // fails, the path still moves up, which lets the loop in CloseArchive reach the root.
    if (currentLevel->writing && RewriteLevel(*currentLevel) != NBX_SUCCESS)
        result = NBX_FAILURE;
    if (AscendChunk() != NBX_SUCCESS)
        result = NBX_FAILURE;
    currentPath = ParentPath(currentPath);
    currentLevel = cache.GetAs(currentPath.GetText());
    return currentLevel ? result : NBX_FAILURE;
}

// Expects a normalised path, since it splits at '\' only and the cache keys are folded. A cached
// level is returned without moving the archive; otherwise the walk restarts at the root and leaves
// the archive in the level found, or in the last one reached when a component fails.
ZGLArchiveFile::DirectoryList* ZGLArchiveFile::FindDirectory(const SString& path) {
    if (path.IsEmpty())
        return cache.GetAs(u"");
    if (DirectoryList* cached = cache.GetAs(path.GetText()))
        return cached;
    // A level being written cannot be left and found again.
    if (writing || !inner || CloseEntryBeforeStepLocked() != NBX_SUCCESS)
        return nullptr;
    while (!currentPath.IsEmpty()) {
        if (AscendDirectoryLocked() != NBX_SUCCESS)
            return nullptr;
    }
    const char16_t* p = path.GetText();
    while (*p) {
        const char16_t* end = p;
        while (*end && *end != u'\\')
            ++end;
        const SString component = SString::ConstructFromPart(p, static_cast<int>(end - p));
        if (DescendDirectoryLocked(component.GetText(), nullptr) != NBX_SUCCESS)
            return nullptr;
        // Steps over the separator, or stays on the terminator to end the loop: "docs\art" yields
        // "docs", then "art".
        p = *end ? end + 1 : end;
    }
    return currentLevel;
}

}  // namespace TAVIK
