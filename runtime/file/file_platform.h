// The system side of SFile and the local file system, one implementation per
// platform (file_platform_win32.cpp, file_platform_posix.cpp).
#pragma once

#include <functional>

#include "base/types.h"
#include "runtime/file/file.h"
#include "runtime/string/string.h"
#include "runtime/time/time_date.h"

namespace SSystem::file_platform {

using Handle = SFile::Handle;

// False when the path starts with a drive ("X:") whose drive does not
// exist (outside Windows: any drive), without touching the drive's media.
bool IsDrivePresent(const char16_t* path);
// Opens a path of the file system with the open flags (create, read,
// write, share read, share write). No system error dialog is shown.
// Opening a directory fails. kInvalidHandle on failure.
[[nodiscard]] Handle OpenPath(const char16_t* path, u32 flags);
// A new, inheritable handle on the standard output (or input) with the
// access of the flags; kInvalidHandle on failure.
[[nodiscard]] Handle DuplicateStandard(bool output, u32 flags);
// A new, inheritable handle on the same open file with the access of the
// flags, sharing its position; kInvalidHandle on failure.
[[nodiscard]] Handle DuplicateFileHandle(Handle handle, u32 flags);
void CloseFileHandle(Handle handle);

[[nodiscard]] u32 Read(Handle handle, void* buffer, u32 bytes);
[[nodiscard]] u32 Write(Handle handle, const void* buffer, u32 bytes);
[[nodiscard]] bool GetSize(Handle handle, u64& size);
// Moves by `offset` from the start (any origin but 1 and 2), the current
// position (1) or the end (2).
[[nodiscard]] bool SetPointer(Handle handle, i64 offset, u32 origin, u64& position);
[[nodiscard]] bool SetEnd(Handle handle);
[[nodiscard]] bool GetWriteTime(Handle handle, SDateTime& out);
[[nodiscard]] bool SetWriteTime(Handle handle, const SDateTime& time);

[[nodiscard]] bool DeletePath(const char16_t* path);
[[nodiscard]] bool MakeDirectory(const char16_t* path);
[[nodiscard]] bool RemoveDirectoryPath(const char16_t* path);
[[nodiscard]] bool MovePath(const char16_t* from, const char16_t* to);

// One entry of a directory search.
struct FindEntry {
    SString name;
    bool directory = false;
    u64 size = 0;
    // Local times; each flag says whether its time could be read.
    bool hasLastAccess = false;
    bool hasLastWrite = false;
    bool hasCreation = false;
    SDateTime lastAccess{};
    SDateTime lastWrite{};
    SDateTime creation{};
};

// Calls `visit` for each entry matching the pattern (a path whose last
// component may hold '*' and '?'), in the order the system gives them,
// until it returns false. False when the search cannot start.
[[nodiscard]] bool FindEntries(const char16_t* pattern,
                               const std::function<bool(const FindEntry&)>& visit);

}  // namespace SSystem::file_platform
