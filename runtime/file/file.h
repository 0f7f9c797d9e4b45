// SFile: a file of the local file system, and the way to the process's
// standard input and output ("<stdin>", "<stdout>", or an empty path). Next
// to it, the functions that act on the local file system and the wildcard
// matcher for file names.
//
// Paths are UTF-16. On Windows every call goes through the wide-character
// system functions; elsewhere paths are handed to the system in UTF-8, with
// '\' taken as a separator like '/', there are no drive letters (a path
// that starts with one fails to open) and no share modes (so a duplicate is
// always reopened with its own position).
#pragma once

#include <cstdint>

#include "base/types.h"
#include "runtime/file/stream.h"
#include "runtime/memory/array.h"
#include "runtime/string/string.h"
#include "runtime/time/time_date.h"

namespace SSystem {

class SFile : public SFileInterface {
    NBX_DECLARE_FILE_CLASS(SFileInterface)

public:
    // A system file handle (a descriptor outside Windows); kInvalidHandle
    // while closed.
    using Handle = std::intptr_t;
    static constexpr Handle kInvalidHandle = -1;

    SFile() = default;
    // Adopts an open handle (used by Duplicate).
    SFile(const SString& path, Handle handle, u32 flags);
    ~SFile() override;

    // ---- file-system operations, relative to this file's directory ----
    [[nodiscard]] SFileInterface* OpenFile(const char16_t* path, u32 flags) override;
    // True when the path opens as a file (a directory reads as absent).
    bool IsExistingFile(const char16_t* path) override;
    void ListFiles(SObjectArray<SString>& out, const char16_t* directory) override;
    void ListDirectories(SObjectArray<SString>& out, const char16_t* directory) override;
    [[nodiscard]] NBXError RemoveFile(const char16_t* path) override;
    [[nodiscard]] NBXError CreateDirectory(const char16_t* path,
                                           u32 flags) override;  // flags ignored
    [[nodiscard]] NBXError RemoveDirectory(const char16_t* path) override;
    [[nodiscard]] NBXError RenameFile(const char16_t* from, const char16_t* to) override;
    [[nodiscard]] NBXError GetFullPath(SString& out, const char16_t* path) override;  // always 0

    // ---- the file ----
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
    [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override;
    // The file reopened with its own position at 0, or, when that fails
    // (a standard handle, a file opened without sharing), the handle
    // duplicated, sharing this file's position. Null when closed or both fail.
    [[nodiscard]] SFileInterface* Duplicate() override;
    bool IsSeekable() override { return handle != kInvalidHandle; }
    u64 GetLength() override;
    [[nodiscard]] u64 Seek(i64 offset, u32 origin) override;
    u64 GetPosition() override;
    [[nodiscard]] NBXError SetEndOfFile() override;

    // Closes what is open, then opens the path (0 success, 1 failure).
    // kOpenCreate | kOpenCreateParents makes missing parent directories. A
    // null or empty path, "<stdin>" or "<stdout>" gives a duplicate of the
    // standard output (for write access or "<stdout>") or input handle.
    [[nodiscard]] virtual NBXError Open(const char16_t* path, u32 flags);
    // Closes the handle; flags and path stay.
    virtual void Close();
    // The last-write time in local time: 0, or 1 when it cannot be read.
    [[nodiscard]] virtual NBXError GetFileTime(SDateTime& out);
    // Sets the last-write time from local time (day of week ignored).
    [[nodiscard]] virtual NBXError SetFileTime(const SDateTime& time);

    // The path combined with this file's directory ('\' as separator); a
    // path with a drive or scheme is kept as it is. Returns `out`.
    SString& MakeFullPath(SString& out, const char16_t* path) const;

    Handle GetHandle() const { return handle; }
    u32 GetFlags() const { return flags; }
    const SString& GetPath() const { return path; }

private:
    Handle handle = kInvalidHandle;
    u32 flags = 0;
    SString path;  // as given to Open, not made absolute
};

// ---- the local file system (0 success, 1 failure) ----
[[nodiscard]] NBXError DeleteLocalFile(const char16_t* path);
[[nodiscard]] NBXError CreateLocalDirectory(const char16_t* path);
[[nodiscard]] NBXError RemoveLocalDirectory(const char16_t* path);
[[nodiscard]] NBXError MoveLocalFile(const char16_t* from, const char16_t* to);
// The state of the first entry matching the path (wildcards allowed): 0, or
// 1 when nothing matches or when a further entry matches too (`out` then
// holds the first one's state).
[[nodiscard]] NBXError QueryLocalFileState(const char16_t* path, SFileState& out);
// Empties `out`, then appends the names of the directory's files (or of its
// sub-directories, '.' and '..' included) in the order the system gives them.
void ListLocalEntries(SObjectArray<SString>& out, const char16_t* directory, bool directories);
// Makes the directory and every missing parent. 0 when the path is empty, a
// bare drive or an existing file; otherwise the result of creating the last
// level (so 1 for a directory that already exists).
[[nodiscard]] NBXError CreateDirectoryTree(const char16_t* path);
// A well-known folder: "Current", "Windows", "WindowsSystem",
// "WindowsStartMenu", "WindowsDesktop", "AppData", "WindowsCommonStartMenu",
// "WindowsProgramFiles", "AppInstalled" (of appName). False when `out` was
// set; true (out unchanged) for an unknown name or an unreadable key.
[[nodiscard]] bool GetSpecialFolderPath(SString& out, const char16_t* name,
                                        const char16_t* appName);
// The engine's file-name wildcard match ('*', '?', ASCII case-insensitive
// letters), one forward scan per '*' and no backtracking.
bool MatchFileName(const char16_t* pattern, const char16_t* name);

}  // namespace SSystem
