// The local file system on POSIX systems. Engine paths are UTF-16 with '\'
// or '/' as separators; the system gets UTF-8 with '/'. There are no drive
// letters: a path that starts with one names a drive that does not exist.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "base/platform/platform.h"
#include "runtime/file/file.h"
#include "runtime/file/file_platform.h"

namespace SSystem::file_platform {

namespace {

// Implements the file_platform functions with POSIX calls. Paths go through NativePath on their
// way to the system, and names found in a directory come back through EngineText. Failures are
// reported as false, kInvalidHandle or a short byte count, without the errno value. A handle is a
// plain file descriptor, which the caller gives back through CloseFileHandle. FindEntries builds
// on the other helpers: it splits the pattern, matches names and fills each entry from stat.
std::string NativePath(const char16_t* path) {
    std::string out;
    if (!path)
        return out;
    // The first call only measures, and the second writes into a buffer of that size.
    const std::size_t size = nbx::platform::WideToAnsi(path, -1, nullptr, 0);
    out.resize(size);
    if (size)
        nbx::platform::WideToAnsi(path, -1, out.data(), size);
    // Replacing single bytes is sound in UTF-8, where the bytes of a multi-byte character are all
    // 0x80 or above and cannot equal a backslash.
    for (char& c : out) {
        if (c == '\\')
            c = '/';
    }
    return out;
}

SString EngineText(const char* text) {
    SString out;
    const std::size_t size = nbx::platform::AnsiToWide(text, -1, nullptr, 0);
    // Checked before the size is narrowed to int. Text that is too long yields an empty string,
    // not a cut one.
    if (size > kMaxStringLength)
        return out;
    char16_t* units = out.GetBuffer(static_cast<int>(size));
    if (!units)
        return out;
    nbx::platform::AnsiToWide(text, -1, units, size);
    out.ReleaseBuffer(static_cast<int>(size));
    return out;
}

// Converts to local time. The tm fields count years from 1900 and months from 0, so 124 and 2
// become 2024 and 3; 123456789 nanoseconds become 123 milliseconds. On failure out is left
// untouched.
[[nodiscard]] bool ToDateTime(const timespec& time, SDateTime& out) {
    tm local{};
    const time_t seconds = time.tv_sec;
    if (!localtime_r(&seconds, &local))
        return false;
    out.year = static_cast<u16>(local.tm_year + 1900);
    out.month = static_cast<u16>(local.tm_mon + 1);
    out.day = static_cast<u16>(local.tm_mday);
    out.dayOfWeek = static_cast<u16>(local.tm_wday);
    out.hour = static_cast<u16>(local.tm_hour);
    out.minute = static_cast<u16>(local.tm_min);
    out.second = static_cast<u16>(local.tm_sec);
    out.milliseconds = static_cast<u16>(time.tv_nsec / 1000000);
    return true;
}

void FillEntry(FindEntry& entry, const struct stat& status) {
    entry.directory = S_ISDIR(status.st_mode);
    // What st_size holds for a directory depends on the file system, so directories report 0.
    entry.size = entry.directory ? 0 : static_cast<u64>(status.st_size);
    entry.hasLastAccess = ToDateTime(status.st_atim, entry.lastAccess);
    entry.hasLastWrite = ToDateTime(status.st_mtim, entry.lastWrite);
    entry.hasCreation = false;  // not kept by every file system here
}

bool HasWildcard(const std::string& text) {
    return text.find_first_of("*?") != std::string::npos;
}

}  // namespace

// "C:\a" gives false; a null, empty or drive-less path gives true. Testing path[0] first keeps
// path[1] from being read past the end of an empty string.
bool IsDrivePresent(const char16_t* path) {
    return !(path && path[0] && path[1] == u':');
}

Handle OpenPath(const char16_t* path, u32 flags) {
    const std::string native = NativePath(path);
    if (native.empty())
        return SFile::kInvalidHandle;
    // Handles opened here are closed on exec, unlike those made by the two Duplicate functions,
    // since dup clears that flag.
    int mode = O_CLOEXEC;
    const u32 access = flags & (kOpenRead | kOpenWrite);
    if (access == (kOpenRead | kOpenWrite))
        mode |= O_RDWR;
    else if (access == kOpenWrite)
        mode |= O_WRONLY;
    else if (access == kOpenRead)
        mode |= O_RDONLY;
    else
        mode |= O_PATH;  // no data access: the file is only looked at
    // With write access, create makes a missing file and empties an existing one. The mode 0666
    // passed to open is reduced by the process's umask.
    if (flags & kOpenCreate)
        mode |= O_CREAT | O_TRUNC;
    int fd;
    do {
        fd = ::open(native.c_str(), mode, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return SFile::kInvalidHandle;
    // POSIX lets a directory be opened for reading, so the type is checked on the open descriptor,
    // which must be closed again before reporting failure.
    struct stat status;
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(fd);  // directories are not files here
        return SFile::kInvalidHandle;
    }
    return fd;
}

Handle DuplicateStandard(bool output, u32) {
    const int fd = ::dup(output ? STDOUT_FILENO : STDIN_FILENO);
    return fd < 0 ? SFile::kInvalidHandle : fd;
}

Handle DuplicateFileHandle(Handle handle, u32) {
    // Both descriptors refer to one open file, so a read or seek through either moves the position
    // of both. The access mode is that of the original.
    const int fd = ::dup(static_cast<int>(handle));
    return fd < 0 ? SFile::kInvalidHandle : fd;
}

void CloseFileHandle(Handle handle) {
    ::close(static_cast<int>(handle));
}

u32 Read(Handle handle, void* buffer, u32 bytes) {
    ssize_t got;
    do {
        got = ::read(static_cast<int>(handle), buffer, bytes);
    } while (got < 0 && errno == EINTR);
    // One successful read may return fewer bytes than asked for. A result of 0 stands for the end
    // of the file as well as for an error.
    return got < 0 ? 0 : static_cast<u32>(got);
}

u32 Write(Handle handle, const void* buffer, u32 bytes) {
    const char* from = static_cast<const char*>(buffer);
    u32 done = 0;
    // The system may accept only part of the data: of 10 bytes, 6 may go first and the loop then
    // sends the other 4. A result below bytes means an error, or a write of nothing, stopped it.
    while (done < bytes) {
        const ssize_t put = ::write(static_cast<int>(handle), from + done, bytes - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += static_cast<u32>(put);
    }
    return done;
}

bool GetSize(Handle handle, u64& size) {
    struct stat status;
    if (::fstat(static_cast<int>(handle), &status) != 0)
        return false;
    size = static_cast<u64>(status.st_size);
    return true;
}

bool SetPointer(Handle handle, i64 offset, u32 origin, u64& position) {
    // An origin other than current or end counts from the start. A move to before the start fails
    // and leaves position unchanged.
    const int whence = origin == kSeekCurrent ? SEEK_CUR : origin == kSeekEnd ? SEEK_END : SEEK_SET;
    const off_t moved = ::lseek(static_cast<int>(handle), static_cast<off_t>(offset), whence);
    if (moved < 0)
        return false;
    position = static_cast<u64>(moved);
    return true;
}

bool SetEnd(Handle handle) {
    const off_t here = ::lseek(static_cast<int>(handle), 0, SEEK_CUR);
    // Cuts the file at the current position, or extends it with zero bytes when the position lies
    // past the end.
    return here >= 0 && ::ftruncate(static_cast<int>(handle), here) == 0;
}

bool GetWriteTime(Handle handle, SDateTime& out) {
    struct stat status;
    return ::fstat(static_cast<int>(handle), &status) == 0 && ToDateTime(status.st_mtim, out);
}

bool SetWriteTime(Handle handle, const SDateTime& time) {
    tm local{};
    local.tm_year = time.year - 1900;
    local.tm_mon = time.month - 1;
    local.tm_mday = time.day;
    local.tm_hour = time.hour;
    local.tm_min = time.minute;
    local.tm_sec = time.second;
    // A negative value lets mktime work out whether daylight saving time applies, because
    // SDateTime's fields set above do not say.
    local.tm_isdst = -1;
    const time_t seconds = ::mktime(&local);
    if (seconds == static_cast<time_t>(-1))
        return false;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the last-access time stays
    times[1].tv_sec = seconds;
    // The remainder keeps the nanoseconds below one second, as futimens requires: 250 milliseconds
    // become 250000000.
    times[1].tv_nsec = static_cast<long>(time.milliseconds % 1000) * 1000000;
    return ::futimens(static_cast<int>(handle), times) == 0;
}

bool DeletePath(const char16_t* path) {
    const std::string native = NativePath(path);
    // Filled by lstat, which does not follow links, so a link to a directory counts as a link and
    // is itself removed.
    struct stat status;
    // Only files: directories go through RemoveDirectoryPath.
    return !native.empty() && ::lstat(native.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) &&
           ::unlink(native.c_str()) == 0;
}

bool MakeDirectory(const char16_t* path) {
    const std::string native = NativePath(path);
    // Creates only the last component: the parent must exist, and a directory that is already
    // there counts as failure.
    return !native.empty() && ::mkdir(native.c_str(), 0777) == 0;
}

bool RemoveDirectoryPath(const char16_t* path) {
    const std::string native = NativePath(path);
    // The system refuses a directory that still has entries, so nothing below it is deleted.
    return !native.empty() && ::rmdir(native.c_str()) == 0;
}

bool MovePath(const char16_t* from, const char16_t* to) {
    const std::string source = NativePath(from);
    const std::string target = NativePath(to);
    struct stat status;
    // Like the Windows move, an existing target is not replaced.
    if (source.empty() || target.empty() || ::lstat(target.c_str(), &status) == 0)
        return false;
    // rename replaces an existing target file by itself, hence the test above. It also fails
    // between two file systems, and no copy is attempted.
    return ::rename(source.c_str(), target.c_str()) == 0;
}

bool FindEntries(const char16_t* pattern, const std::function<bool(const FindEntry&)>& visit) {
    const std::string native = NativePath(pattern);
    if (native.empty())
        return false;
    const std::size_t slash = native.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string(".")
                                  : slash == 0               ? std::string("/")
                                                             : native.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? native : native.substr(slash + 1);
    if (leaf.empty())
        return false;

    // A plain name needs no directory scan. The visitor's result is ignored, as there is no second
    // entry to stop before.
    if (!HasWildcard(leaf)) {
        struct stat status;
        if (::stat(native.c_str(), &status) != 0)
            return false;
        FindEntry entry;
        entry.name = EngineText(leaf.c_str());
        FillEntry(entry, status);
        visit(entry);
        return true;
    }

    DIR* listing = ::opendir(directory.c_str());
    if (!listing)
        return false;
    // Converted back to engine text because MatchFileName compares it with names in that form.
    const SString wanted = EngineText(leaf.c_str());
    bool any = false;
    while (const dirent* item = ::readdir(listing)) {
        FindEntry entry;
        entry.name = EngineText(item->d_name);
        if (!MatchFileName(wanted.GetText(), entry.name.GetText()))
            continue;
        struct stat status;
        const std::string full = directory + "/" + item->d_name;
        // stat follows links, so a link to a directory is reported as a directory.
        if (::stat(full.c_str(), &status) != 0)
            continue;  // vanished, or a dangling link
        FillEntry(entry, status);
        // Set before the visit, so a visitor that stops at the first match still makes the search
        // succeed.
        any = true;
        if (!visit(entry))
            break;
    }
    ::closedir(listing);
    // Like a system search, one that matches nothing has not started.
    return any;
}

}  // namespace SSystem::file_platform
