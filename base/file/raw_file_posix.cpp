// ERawFile over POSIX file descriptors.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/file/raw_file.h"
#include "base/platform/platform.h"

namespace {

int ToDescriptor(std::intptr_t handle) {
    return static_cast<int>(handle);
}

int AccessOf(u32 flags) {
    switch (flags & (NBX_FILE_READ | NBX_FILE_WRITE)) {
        case NBX_FILE_READ:
            return O_RDONLY;
        case NBX_FILE_WRITE:
            return O_WRONLY;
        case NBX_FILE_READ | NBX_FILE_WRITE:
            return O_RDWR;
        default:
            return O_PATH;  // neither: the file can be queried, not read or written
    }
}

std::string CurrentDirectory() {
    std::string directory(256, '\0');
    while (!getcwd(directory.data(), directory.size())) {
        if (errno != ERANGE || directory.size() > (1u << 20))
            return {};
        directory.resize(directory.size() * 2);
    }
    directory.resize(directory.find('\0'));
    return directory;
}

// The absolute path of an opened file: its folder resolved by the system (so
// that a reopen finds the same file), followed by the name as given.
std::string FullPathOf(const char* path) {
    const std::string text(path);
    const std::size_t slash = text.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : text.substr(0, slash);
    const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (char* resolved = realpath(folder.c_str(), nullptr)) {
        std::string full(resolved);
        std::free(resolved);
        if (full.empty() || full.back() != '/')
            full += '/';
        return full + name;
    }
    if (!text.empty() && text[0] == '/')
        return text;
    std::string full = CurrentDirectory();
    if (full.empty() || full.back() != '/')
        full += '/';
    return full + text;
}

// A UTF-16 path as the system's bytes (the ANSI code page is UTF-8 here).
std::string NarrowPath(const char16_t* path) {
    const std::size_t bytes = nbx::platform::WideToAnsi(path, -1, nullptr, 0);
    std::string narrow(bytes, '\0');
    narrow.resize(nbx::platform::WideToAnsi(path, -1, narrow.data(), narrow.size()));
    return narrow;
}

// How a creating open treats an existing name: replaced (truncated), or,
// exclusive, refused; O_EXCL never follows a link at the name.
int CreationOf(u32 flags) {
    if (!(flags & NBX_FILE_CREATE))
        return 0;
    return (flags & NBX_FILE_EXCLUSIVE) ? O_CREAT | O_EXCL | O_NOFOLLOW : O_CREAT | O_TRUNC;
}

[[nodiscard]] int OpenDescriptor(const char* path, u32 flags) {
    const int access = AccessOf(flags);
    bool created = false;
    if ((flags & NBX_FILE_CREATE) && access == O_PATH) {
        // O_PATH ignores O_CREAT: make the file first, then open it for queries.
        const int made = open(path, O_WRONLY | CreationOf(flags) | O_CLOEXEC, 0666);
        if (made < 0)
            return -1;
        close(made);
        created = true;
    }
    int mode = access | O_CLOEXEC;
    // Non-blocking only while opening, so that a FIFO without a writer cannot
    // hang the open.
    if (access != O_PATH)
        mode |= O_NONBLOCK;
    if (!created)
        mode |= CreationOf(flags);
    else
        mode |= O_NOFOLLOW;  // the file just made, not a link put in its place
    int fd;
    do {
        fd = open(path, mode, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat info;
    // A folder is not a file (the Win32 call refuses it as well).
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return -1;
    }
    if (access != O_PATH) {
        const int status = fcntl(fd, F_GETFL);
        if (status != -1)
            fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    }
    return fd;
}

}  // namespace

void ERawFile::CloseHandleLocked() {
    if (handle_ != kNoHandle) {
        close(ToDescriptor(handle_));
        handle_ = kNoHandle;
    }
}

NBXError ERawFile::Open(const char* path, u32 flags) {
    return OpenPath(path, flags);
}

NBXError ERawFile::Open(const char16_t* path, u32 flags) {
    if (!path)
        return OpenPath(nullptr, flags);
    return OpenPath(NarrowPath(path).c_str(), flags);
}

NBXError ERawFile::CreateNew(const char16_t* path, u32 flags, bool* taken) {
    if (taken)
        *taken = false;
    if (!path)
        return OpenPath(nullptr, flags | NBX_FILE_CREATE, true, taken);
    return OpenPath(NarrowPath(path).c_str(), flags | NBX_FILE_CREATE, true, taken);
}

NBXError ERawFile::OpenPath(const char* path, u32 flags, bool createNew, bool* taken) {
    {
        nbx::platform::CriticalSectionLock guard(lock_);
        CloseHandleLocked();
    }
    const int fd =
        path && path[0]
            ? OpenDescriptor(path, createNew ? flags | NBX_FILE_CREATE | NBX_FILE_EXCLUSIVE : flags)
            : -1;
    if (fd < 0) {
        if (taken && errno == EEXIST)
            *taken = true;
        openFlags_ = 0;
        return NBX_FAILURE;
    }
    const std::string full = FullPathOf(path);
    nbx::platform::CriticalSectionLock guard(lock_);
    CloseHandleLocked();  // another thread may have opened meanwhile
    handle_ = fd;
    openFlags_ = flags;
    path_.Assign(full.c_str(), static_cast<u32>(full.size()));
    widePath_.Assign(full.c_str(), static_cast<i32>(full.size()));
    return NBX_SUCCESS;
}

NBXFileObject* ERawFile::Duplicate() {
    nbx::platform::CriticalSectionLock guard(lock_);
    auto* copy = new ERawFile;
    if (!copy)
        return nullptr;
    int fd = -1;
    // Opened for reading: a descriptor of its own, with its own position.
    if ((openFlags_ & NBX_FILE_READ) && !path_.IsEmpty()) {
        const int access = (openFlags_ & NBX_FILE_WRITE) ? O_RDWR : O_RDONLY;
        fd = open(path_.GetText(), access | O_CLOEXEC);
    }
    // Otherwise the same open file under a second descriptor: one position.
    if (fd < 0 && handle_ != kNoHandle)
        fd = dup(ToDescriptor(handle_));
    if (fd < 0) {
        delete copy;
        return nullptr;
    }
    copy->handle_ = fd;
    copy->openFlags_ = openFlags_;
    copy->path_ = path_;
    copy->widePath_ = widePath_;
    return copy;
}

u32 ERawFile::Read(void* buffer, u32 bytes) {
    nbx::platform::CriticalSectionLock guard(lock_);
    if (handle_ == kNoHandle)
        return 0;
    u32 done = 0;
    while (done < bytes) {
        const ssize_t n =
            read(ToDescriptor(handle_), static_cast<char*>(buffer) + done, bytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<u32>(n);
    }
    return done;
}

u32 ERawFile::Write(const void* buffer, u32 bytes) {
    nbx::platform::CriticalSectionLock guard(lock_);
    if (handle_ == kNoHandle)
        return 0;
    u32 done = 0;
    while (done < bytes) {
        const ssize_t n =
            write(ToDescriptor(handle_), static_cast<const char*>(buffer) + done, bytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<u32>(n);
    }
    return done;
}

u64 ERawFile::GetLargeLength() {
    nbx::platform::CriticalSectionLock guard(lock_);
    struct stat info;
    if (handle_ == kNoHandle || fstat(ToDescriptor(handle_), &info) != 0 || info.st_size < 0)
        return 0;
    return static_cast<u64>(info.st_size);
}

u64 ERawFile::SeekLarge(i64 offset, u32 origin) {
    nbx::platform::CriticalSectionLock guard(lock_);
    // Only the three origins: lseek knows others (holes, data) that a caller
    // must not reach by accident.
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (handle_ == kNoHandle || origin > NBX_SEEK_END)
        return 0;
    const off_t position =
        lseek(ToDescriptor(handle_), static_cast<off_t>(offset), kWhence[origin]);
    return position < 0 ? 0 : static_cast<u64>(position);
}

NBXError ERawFile::SetEndOfFile() {
    nbx::platform::CriticalSectionLock guard(lock_);
    if (handle_ == kNoHandle)
        return NBX_FAILURE;
    const int fd = ToDescriptor(handle_);
    const off_t position = lseek(fd, 0, SEEK_CUR);
    return position >= 0 && ftruncate(fd, position) == 0 ? NBX_SUCCESS : NBX_FAILURE;
}
