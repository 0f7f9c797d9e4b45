/*
 * Implements a local file object as a thin layer over the file_platform functions. Open or the
 * adopting constructor supplies the handle, the data methods pass it on, and Close gives it back.
 * The data methods test the handle first and report 0 or NBX_FAILURE while it is closed. The
 * stored path serves two ends: Duplicate opens it again, and the relative operations resolve names
 * against its directory through MakeFullPath. Because Close keeps the path, the relative
 * operations still work on a closed object.
 */
#include "runtime/file/file.h"

#include "runtime/file/file_platform.h"

NBX_IMPLEMENT_CLASS(SSystem::SFile, SSystem::SFileInterface);

namespace SSystem {

namespace {

bool IsStandardPath(const char16_t* path) {
    return !path || !path[0] || SString::CompareStrings(path, u"<stdin>") == 0 ||
           SString::CompareStrings(path, u"<stdout>") == 0;
}

}  // namespace

SFile::SFile(const SString& path, Handle handle, u32 flags)
    : handle(handle), flags(flags), path(path) {}

SFile::~SFile() {
    Close();
}

// ---- opening ----

NBXError SFile::Open(const char16_t* name, u32 openFlags) {
    // Closing comes first, so a failed open leaves the object closed, with the path and flags of
    // the earlier file still stored.
    Close();
    Handle opened = kInvalidHandle;
    if (!IsStandardPath(name)) {
        // A missing drive fails before anything is created or opened.
        if (!file_platform::IsDrivePresent(name))
            return NBX_FAILURE;
        // The status cannot decide anything here, because CreateDirectoryTree also reports failure
        // when the last folder already exists.
        if ((openFlags & kOpenCreate) && (openFlags & kOpenCreateParents))
            NBX_IGNORE_STATUS(CreateDirectoryTree(SString(name).GetFileDirectory(u'\\').GetText()),
                              "the open below fails when a folder is missing");
        opened = file_platform::OpenPath(name, openFlags);
    } else {
        // An empty path follows the access: with kOpenWrite it means standard output, without it
        // standard input. The name "<stdout>" selects output even when write access was not asked
        // for.
        const bool output =
            (openFlags & kOpenWrite) || (name && SString::CompareStrings(name, u"<stdout>") == 0);
        opened = file_platform::DuplicateStandard(output, openFlags);
    }
    if (opened == kInvalidHandle)
        return NBX_FAILURE;
    handle = opened;
    path = name;
    flags = openFlags;
    return NBX_SUCCESS;
}

void SFile::Close() {
    if (handle != kInvalidHandle) {
        file_platform::CloseFileHandle(handle);
        // Resetting the handle makes a second Close, or the destructor after a Close, do nothing.
        handle = kInvalidHandle;
    }
}

SFileInterface* SFile::Duplicate() {
    if (handle == kInvalidHandle)
        return nullptr;
    // Only the access bits are carried over, so opening the path again cannot create a file.
    const u32 access = flags & (kOpenRead | kOpenWrite);
    // This file's handle stays open during the second open, so the new handle must share whatever
    // access the first one holds. A file open for reading and writing asks for both kOpenShareRead
    // and kOpenShareWrite.
    const u32 sharing =
        ((flags & kOpenRead) ? kOpenShareRead : 0) | ((flags & kOpenWrite) ? kOpenShareWrite : 0);
    Handle copy = kInvalidHandle;
    u32 copyFlags = flags;
    // A standard handle has no path to open again.
    if (!IsStandardPath(path.GetData())) {
        copy = file_platform::OpenPath(path.GetData(), access | sharing);
        // The copy records the sharing it was opened with, so its flags can differ from the
        // original's. The fallback below puts the original flags back.
        copyFlags = (flags & ~kOpenCreate) | sharing;
    }
    if (copy == kInvalidHandle) {
        // Reopening failed (e.g. the file was opened without sharing): the
        // copy shares this file's handle and position.
        copy = file_platform::DuplicateFileHandle(handle, flags);
        copyFlags = flags;
        if (copy == kInvalidHandle)
            return nullptr;
    }
    SFile* file = new SFile(path, copy, copyFlags);
    // The new object would have owned the handle; without one, it has to be closed here.
    if (!file)
        file_platform::CloseFileHandle(copy);
    return file;
}

// ---- data ----

u32 SFile::Read(void* buffer, u32 bytes) {
    return handle == kInvalidHandle ? 0 : file_platform::Read(handle, buffer, bytes);
}

u32 SFile::Write(const void* buffer, u32 bytes) {
    return handle == kInvalidHandle ? 0 : file_platform::Write(handle, buffer, bytes);
}

// A result of 0 stands for an empty file, a closed one or a failed query alike.
u64 SFile::GetLength() {
    u64 size = 0;
    if (handle == kInvalidHandle || !file_platform::GetSize(handle, size))
        return 0;
    return size;
}

// A failed seek returns 0, which looks the same as a successful seek to the start.
u64 SFile::Seek(i64 offset, u32 origin) {
    u64 position = 0;
    if (handle == kInvalidHandle || !file_platform::SetPointer(handle, offset, origin, position))
        return 0;
    return position;
}

u64 SFile::GetPosition() {
    // Moving by zero from the current position reports it without changing it.
    return Seek(0, kSeekCurrent);
}

NBXError SFile::SetEndOfFile() {
    return handle != kInvalidHandle && file_platform::SetEnd(handle) ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError SFile::GetFileTime(SDateTime& out) {
    return handle != kInvalidHandle && file_platform::GetWriteTime(handle, out) ? NBX_SUCCESS
                                                                                : NBX_FAILURE;
}

NBXError SFile::SetFileTime(const SDateTime& time) {
    return handle != kInvalidHandle && file_platform::SetWriteTime(handle, time) ? NBX_SUCCESS
                                                                                 : NBX_FAILURE;
}

// ---- file-system operations, relative to this file ----

SString& SFile::MakeFullPath(SString& out, const char16_t* relative) const {
    // With the stored path "data\a.txt", the name "b.txt" becomes "data\b.txt".
    out = path.GetFileDirectory(u'\\').CombinePath(relative, u'\\');
    return out;
}

SFileInterface* SFile::OpenFile(const char16_t* relative, u32 openFlags) {
    SString full;
    MakeFullPath(full, relative);
    SFile* file = new SFile;
    if (file && file->Open(full.GetText(), openFlags) != NBX_SUCCESS) {
        delete file;
        return nullptr;
    }
    return file;
}

bool SFile::IsExistingFile(const char16_t* relative) {
    SString full;
    MakeFullPath(full, relative);
    SFile probe;
    // Flags of 0 leave out kOpenCreate, so the probe creates nothing, and its destructor closes
    // the handle on return.
    return probe.Open(full.GetText(), 0) == NBX_SUCCESS;
}

void SFile::ListFiles(SObjectArray<SString>& out, const char16_t* directory) {
    SString full;
    ListLocalEntries(out, MakeFullPath(full, directory).GetText(), false);
}

void SFile::ListDirectories(SObjectArray<SString>& out, const char16_t* directory) {
    SString full;
    ListLocalEntries(out, MakeFullPath(full, directory).GetText(), true);
}

NBXError SFile::RemoveFile(const char16_t* relative) {
    SString full;
    return DeleteLocalFile(MakeFullPath(full, relative).GetText());
}

NBXError SFile::CreateDirectory(const char16_t* relative, u32) {
    SString full;
    return CreateLocalDirectory(MakeFullPath(full, relative).GetText());
}

NBXError SFile::RemoveDirectory(const char16_t* relative) {
    SString full;
    return RemoveLocalDirectory(MakeFullPath(full, relative).GetText());
}

NBXError SFile::RenameFile(const char16_t* from, const char16_t* to) {
    // Both names resolve against this file's directory, and each needs its own string because the
    // two texts must be alive together for the move.
    SString fullFrom;
    SString fullTo;
    MakeFullPath(fullFrom, from);
    MakeFullPath(fullTo, to);
    return MoveLocalFile(fullFrom.GetText(), fullTo.GetText());
}

NBXError SFile::GetFullPath(SString& out, const char16_t* relative) {
    MakeFullPath(out, relative);
    return NBX_SUCCESS;
}

}  // namespace SSystem
