// The local file system over the wide-character Win32 functions.
#include <windows.h>

#include "base/platform/wide_cast.h"
#include "runtime/file/file.h"
#include "runtime/file/file_platform.h"

namespace SSystem::file_platform {

namespace {

using nbx::platform::AsWide;

HANDLE ToHandle(Handle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Win32 reports a missing handle in two ways, INVALID_HANDLE_VALUE or null, depending on the
// function. Both become SFile::kInvalidHandle, so callers have one value to test.
Handle FromHandle(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE || !handle ? SFile::kInvalidHandle
                                                     : reinterpret_cast<Handle>(handle);
}

// With neither bit set the result is 0, which CreateFileW accepts: the handle can then query the
// file but not read or write its data.
DWORD AccessOf(u32 flags) {
    DWORD access = 0;
    if (flags & kOpenRead)
        access |= GENERIC_READ;
    if (flags & kOpenWrite)
        access |= GENERIC_WRITE;
    return access;
}

// With no share bit the result is 0, an exclusive open: other opens of the file fail until the
// handle is closed.
DWORD ShareOf(u32 flags) {
    DWORD share = 0;
    if (flags & kOpenShareRead)
        share |= FILE_SHARE_READ;
    if (flags & kOpenShareWrite)
        share |= FILE_SHARE_WRITE;
    return share;
}

// Critical errors (a drive without media) fail the call instead of asking
// the user, for this thread and for as long as the object lives.
class QuietErrors {
public:
    // The call replaces the thread's whole error mode and stores the old one, so nested objects
    // must end in reverse order, as scopes do.
    QuietErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous); }
    ~QuietErrors() { SetThreadErrorMode(previous, nullptr); }
    // A copy would restore the saved mode a second time, possibly after the mode had changed
    // again.
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    DWORD previous = 0;
};

// File times are kept in UTC, so they pass through local time before being split into fields.
// `out` is written only after both conversions succeed and is unchanged on failure.
bool ToDateTime(const FILETIME& time, SDateTime& out) {
    FILETIME local;
    SYSTEMTIME system;
    if (!FileTimeToLocalFileTime(&time, &local) || !FileTimeToSystemTime(&local, &system))
        return false;
    out.year = system.wYear;
    out.month = system.wMonth;
    out.day = system.wDay;
    out.dayOfWeek = system.wDayOfWeek;
    out.hour = system.wHour;
    out.minute = system.wMinute;
    out.second = system.wSecond;
    out.milliseconds = system.wMilliseconds;
    return true;
}

}  // namespace

bool IsDrivePresent(const char16_t* path) {
    // Only a path with a colon as its second unit names a drive to test; a relative or network
    // path counts as present. path[1] is read only once path[0] is known to be non-zero, so at
    // worst it is the terminator.
    if (!path || !path[0] || path[1] != u':')
        return true;
    // The query wants a root with its trailing backslash: "d:\music\a.bin" is tested as "d:\".
    const wchar_t root[4] = {static_cast<wchar_t>(path[0]), L':', L'\\', 0};
    const UINT type = GetDriveTypeW(root);
    return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR;
}

Handle OpenPath(const char16_t* path, u32 flags) {
    if (!path || !path[0])
        return SFile::kInvalidHandle;
    // Must be constructed before CreateFileW and live until it returns, or a drive without media
    // could bring up a system dialog.
    QuietErrors quiet;
    // With kOpenCreate an existing file is emptied; without it a missing file makes the open fail.
    // kOpenCreateParents has no effect here.
    const HANDLE handle = CreateFileW(AsWide(path), AccessOf(flags), ShareOf(flags), nullptr,
                                      (flags & kOpenCreate) ? CREATE_ALWAYS : OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    return FromHandle(handle);
}

// Hands out a duplicate, so that closing the result leaves the process's own standard handle open.
Handle DuplicateStandard(bool output, u32 flags) {
    const HANDLE standard = GetStdHandle(output ? STD_OUTPUT_HANDLE : STD_INPUT_HANDLE);
    // GetStdHandle gives null when the process has no such stream, as in a windowed program
    // without a console, and INVALID_HANDLE_VALUE on error.
    if (standard == INVALID_HANDLE_VALUE || !standard)
        return SFile::kInvalidHandle;
    HANDLE copy = nullptr;
    // The options are 0, so the access comes from `flags` and not from the source handle. TRUE
    // lets child processes inherit the copy.
    if (!::DuplicateHandle(GetCurrentProcess(), standard, GetCurrentProcess(), &copy,
                           AccessOf(flags), TRUE, 0))
        return SFile::kInvalidHandle;
    return FromHandle(copy);
}

// Both handles refer to one open file object and so share its position: a read or seek through one
// moves the other. Only the access bits of `flags` count; sharing stays as it was at the open.
Handle DuplicateFileHandle(Handle handle, u32 flags) {
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(GetCurrentProcess(), ToHandle(handle), GetCurrentProcess(), &copy,
                           AccessOf(flags), TRUE, 0))
        return SFile::kInvalidHandle;
    return FromHandle(copy);
}

void CloseFileHandle(Handle handle) {
    ::CloseHandle(ToHandle(handle));
}

// End of file and failure both come back as 0, so the caller can't tell them apart from the count.
u32 Read(Handle handle, void* buffer, u32 bytes) {
    DWORD got = 0;
    if (!ReadFile(ToHandle(handle), buffer, bytes, &got, nullptr))
        return 0;
    return got;
}

u32 Write(Handle handle, const void* buffer, u32 bytes) {
    DWORD put = 0;
    if (!WriteFile(ToHandle(handle), buffer, bytes, &put, nullptr))
        return 0;
    return put;
}

bool GetSize(Handle handle, u64& size) {
    LARGE_INTEGER value;
    if (!GetFileSizeEx(ToHandle(handle), &value))
        return false;
    size = static_cast<u64>(value.QuadPart);
    return true;
}

// Moving beyond the end succeeds without enlarging the file; a target before the start fails and
// leaves `position` unchanged. With a length of 100, offset -10 from kSeekEnd gives 90.
bool SetPointer(Handle handle, i64 offset, u32 origin, u64& position) {
    const DWORD method = origin == kSeekCurrent ? FILE_CURRENT
                         : origin == kSeekEnd   ? FILE_END
                                                : FILE_BEGIN;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER moved;
    if (!SetFilePointerEx(ToHandle(handle), distance, &moved, method))
        return false;
    position = static_cast<u64>(moved.QuadPart);
    return true;
}

// Cuts or extends the file at the handle's current position, so SetPointer has to come first. The
// handle needs write access.
bool SetEnd(Handle handle) {
    return ::SetEndOfFile(ToHandle(handle)) != 0;
}

bool GetWriteTime(Handle handle, SDateTime& out) {
    FILETIME written;
    return ::GetFileTime(ToHandle(handle), nullptr, nullptr, &written) && ToDateTime(written, out);
}

// The reverse of ToDateTime: local fields become a UTC file time. Fields out of range, such as
// month 13, fail the first conversion before the file is touched.
bool SetWriteTime(Handle handle, const SDateTime& time) {
    SYSTEMTIME system;
    system.wYear = time.year;
    system.wMonth = time.month;
    system.wDayOfWeek = 0;  // ignored by the conversion
    system.wDay = time.day;
    system.wHour = time.hour;
    system.wMinute = time.minute;
    system.wSecond = time.second;
    system.wMilliseconds = time.milliseconds;
    FILETIME local;
    FILETIME universal;
    if (!SystemTimeToFileTime(&system, &local) || !LocalFileTimeToFileTime(&local, &universal))
        return false;
    // The two null arguments leave the creation and last-access times as they are.
    return ::SetFileTime(ToHandle(handle), nullptr, nullptr, &universal) != 0;
}

bool DeletePath(const char16_t* path) {
    return DeleteFileW(AsWide(path)) != 0;
}

bool MakeDirectory(const char16_t* path) {
    return CreateDirectoryW(AsWide(path), nullptr) != 0;
}

// Succeeds only for an empty directory; the caller has to clear it first.
bool RemoveDirectoryPath(const char16_t* path) {
    return RemoveDirectoryW(AsWide(path)) != 0;
}

// An existing file at `to` makes the move fail; it is not replaced.
bool MovePath(const char16_t* from, const char16_t* to) {
    return MoveFileW(AsWide(from), AsWide(to)) != 0;
}

// True means the search could be started, even if `visit` ended it early by returning false. No
// match at all gives false. The "." and ".." entries are not filtered out, so visitors have to
// expect them.
bool FindEntries(const char16_t* pattern, const std::function<bool(const FindEntry&)>& visit) {
    WIN32_FIND_DATAW data;
    const HANDLE search = FindFirstFileW(AsWide(pattern), &data);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    // FindFirstFileW has already filled `data` with the first match, so the body must run before
    // FindNextFileW overwrites it.
    do {
        FindEntry entry;
        entry.name = nbx::platform::AsUnits(data.cFileName);
        entry.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // The high half is widened before the shift, which a 32-bit value could not hold: high 1
        // and low 5 give 4294967301.
        entry.size = (static_cast<u64>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        entry.hasLastAccess = ToDateTime(data.ftLastAccessTime, entry.lastAccess);
        entry.hasLastWrite = ToDateTime(data.ftLastWriteTime, entry.lastWrite);
        entry.hasCreation = ToDateTime(data.ftCreationTime, entry.creation);
        if (!visit(entry))
            break;
    } while (FindNextFileW(search, &data));
    // Both the break and the end of the matches lead here, so the search handle is released either
    // way.
    FindClose(search);
    return true;
}

}  // namespace SSystem::file_platform
