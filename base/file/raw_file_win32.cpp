// ERawFile over the Win32 file functions (wide forms).
#include <windows.h>

#include <string>

#include "base/file/raw_file.h"
#include "base/platform/platform.h"
#include "base/platform/wide_cast.h"

namespace {

using nbx::platform::AsWide;

HANDLE ToHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}
std::intptr_t FromHandle(HANDLE handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}
DWORD AccessOf(u32 flags) {
    DWORD access = 0;
    if (flags & NBX_FILE_READ)
        access |= GENERIC_READ;
    if (flags & NBX_FILE_WRITE)
        access |= GENERIC_WRITE;
    return access;
}

DWORD ShareOf(u32 flags) {
    DWORD share = 0;
    if (flags & NBX_FILE_SHARE_READ)
        share |= FILE_SHARE_READ;
    if (flags & NBX_FILE_SHARE_WRITE)
        share |= FILE_SHARE_WRITE;
    return share;
}

// The full path, however long: first into 256 units, then into as many as
// the system asks for.
std::u16string FullPathOf(const char16_t* path) {
    std::u16string full(256, u'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD n = GetFullPathNameW(AsWide(path), static_cast<DWORD>(full.size()),
                                         nbx::platform::AsWide(full.data()), nullptr);
        if (n == 0)
            return {};
        if (n < full.size()) {
            full.resize(n);
            return full;
        }
        // Too small: n counts the terminator as well.
        full.assign(n, u'\0');
    }
    return {};
}

// False when the drive of a path that starts with a letter and a colon does
// not exist, so that the open fails before any file call (and before the
// system could ask for a missing disk). Within a drive-type scope each drive
// is asked once.
bool DriveExists(char16_t letter) {
    ERawFile::DriveTypeScope* scope = ERawFile::DriveTypeScope::Current();
    u32 type = scope ? scope->Remembered(letter) : ERawFile::DriveTypeScope::kUnknownType;
    if (type == ERawFile::DriveTypeScope::kUnknownType) {
        const wchar_t root[4] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
        type = GetDriveTypeW(root);
        if (scope)
            scope->Remember(letter, type);
    }
    return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR;
}

}  // namespace

void ERawFile::CloseHandleLocked() {
    if (handle_ != kNoHandle) {
        CloseHandle(ToHandle(handle_));
        handle_ = kNoHandle;
    }
}

NBXError ERawFile::Open(const char* path, u32 flags) {
    if (!path || !path[0]) {
        nbx::platform::CriticalSectionLock guard(lock_);
        CloseHandleLocked();
        openFlags_ = 0;
        return NBX_FAILURE;
    }
    // The ANSI calls would convert with the process code page the same way.
    const std::size_t units = nbx::platform::AnsiToWide(path, -1, nullptr, 0);
    std::u16string wide(units, u'\0');
    wide.resize(nbx::platform::AnsiToWide(path, -1, wide.data(), wide.size()));
    return OpenPath(wide.c_str(), flags);
}

NBXError ERawFile::Open(const char16_t* path, u32 flags) {
    return OpenPath(path, flags);
}

NBXError ERawFile::CreateNew(const char16_t* path, u32 flags, bool* taken) {
    if (taken)
        *taken = false;
    return OpenPath(path, flags | NBX_FILE_CREATE, true, taken);
}

NBXError ERawFile::OpenPath(const char16_t* path, u32 flags, bool createNew, bool* taken) {
    {
        nbx::platform::CriticalSectionLock guard(lock_);
        CloseHandleLocked();
    }
    auto fail = [this] {
        openFlags_ = 0;
        return NBX_FAILURE;
    };
    if (!path || !path[0])
        return fail();
    // A drive letter that names no drive fails before any file call (and
    // before the system could ask for a missing disk).
    if (path[1] == u':' && !DriveExists(path[0]))
        return fail();
    // The error mode is changed for this thread only, so that two threads
    // opening files at once cannot leave the process with the wrong mode.
    DWORD previousMode = 0;
    const BOOL modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previousMode);
    // CREATE_NEW fails on any existing name, a link included.
    const bool exclusive = createNew || (flags & NBX_FILE_EXCLUSIVE);
    const DWORD creation = !(flags & NBX_FILE_CREATE) && !createNew ? OPEN_EXISTING
                           : exclusive                              ? CREATE_NEW
                                                                    : CREATE_ALWAYS;
    HANDLE handle = CreateFileW(AsWide(path), AccessOf(flags), ShareOf(flags), nullptr, creation,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (modeSet)
        SetThreadErrorMode(previousMode, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A folder of the name refuses the create as access denied.
        if (taken && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                      (error == ERROR_ACCESS_DENIED &&
                       GetFileAttributesW(AsWide(path)) != INVALID_FILE_ATTRIBUTES)))
            *taken = true;
        return fail();
    }

    const std::u16string full = FullPathOf(path);
    nbx::platform::CriticalSectionLock guard(lock_);
    CloseHandleLocked();  // another thread may have opened meanwhile
    handle_ = FromHandle(handle);
    openFlags_ = flags;
    widePath_.Assign(full.c_str(), static_cast<u32>(full.size()));
    path_.Assign(full.c_str(), static_cast<i32>(full.size()));
    return NBX_SUCCESS;
}

NBXFileObject* ERawFile::Duplicate() {
    nbx::platform::CriticalSectionLock guard(lock_);
    auto* copy = new ERawFile;
    if (!copy)
        return nullptr;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Opened for reading: a new handle of its own, with its own position.
    if ((openFlags_ & NBX_FILE_READ) && !widePath_.IsEmpty()) {
        handle = CreateFileW(AsWide(widePath_.GetText()),
                             GENERIC_READ | ((openFlags_ & NBX_FILE_WRITE) ? GENERIC_WRITE : 0),
                             ShareOf(openFlags_), nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    }
    // Otherwise the same file object under a second handle: one position.
    if (handle == INVALID_HANDLE_VALUE && handle_ != kNoHandle) {
        HANDLE process = GetCurrentProcess();
        if (!DuplicateHandle(process, ToHandle(handle_), process, &handle, 0, TRUE,
                             DUPLICATE_SAME_ACCESS))
            handle = INVALID_HANDLE_VALUE;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        delete copy;
        return nullptr;
    }
    copy->handle_ = FromHandle(handle);
    copy->openFlags_ = openFlags_;
    copy->path_ = path_;
    copy->widePath_ = widePath_;
    return copy;
}

u32 ERawFile::Read(void* buffer, u32 bytes) {
    nbx::platform::CriticalSectionLock guard(lock_);
    DWORD done = 0;
    if (handle_ == kNoHandle || !ReadFile(ToHandle(handle_), buffer, bytes, &done, nullptr))
        return 0;
    return done;
}

u32 ERawFile::Write(const void* buffer, u32 bytes) {
    nbx::platform::CriticalSectionLock guard(lock_);
    DWORD done = 0;
    if (handle_ == kNoHandle || !WriteFile(ToHandle(handle_), buffer, bytes, &done, nullptr))
        return 0;
    return done;
}

u64 ERawFile::GetLargeLength() {
    nbx::platform::CriticalSectionLock guard(lock_);
    LARGE_INTEGER size;
    if (handle_ == kNoHandle || !GetFileSizeEx(ToHandle(handle_), &size))
        return 0;
    return static_cast<u64>(size.QuadPart);
}

u64 ERawFile::SeekLarge(i64 offset, u32 origin) {
    nbx::platform::CriticalSectionLock guard(lock_);
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    // The origins are the move methods FILE_BEGIN, FILE_CURRENT, FILE_END;
    // the system refuses any other value and a position before the start.
    if (handle_ == kNoHandle ||
        !SetFilePointerEx(ToHandle(handle_), distance, &position, static_cast<DWORD>(origin)))
        return 0;
    return static_cast<u64>(position.QuadPart);
}

NBXError ERawFile::SetEndOfFile() {
    nbx::platform::CriticalSectionLock guard(lock_);
    return handle_ != kNoHandle && ::SetEndOfFile(ToHandle(handle_)) ? NBX_SUCCESS : NBX_FAILURE;
}
