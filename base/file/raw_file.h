// A file object over an operating-system file.
//
// Windows: the Win32 file functions with real share modes. Paths are opened
// through the wide calls: a narrow path is converted from the ANSI code page
// first (so it behaves as the ANSI calls would), and the UTF-16 overload of
// Open reaches names that the code page cannot spell.
//
// Other systems: POSIX files. The share flags are kept in the open flags but
// restrict nobody (there are no mandatory share modes); "\" is an ordinary
// character of a file name, not a separator, and there are no drive letters.
#pragma once

#include <cstdint>

#include "base/file/file_object.h"
#include "base/platform/path_char.h"
#include "base/string/string.h"

class ERawFile : public NBXFileObject {
    NBX_DECLARE_CLASS()

public:
    ERawFile() = default;
    ~ERawFile() override;
    ERawFile(const ERawFile&) = delete;
    ERawFile& operator=(const ERawFile&) = delete;

    // Flags: NBX_FILE_CREATE makes the file anew (replacing an existing one;
    // without it the file must exist; with NBX_FILE_EXCLUSIVE as well only
    // where no file, folder or link has the name), NBX_FILE_READ / NBX_FILE_WRITE the
    // access, NBX_FILE_SHARE_READ / NBX_FILE_SHARE_WRITE what others may do
    // meanwhile. Closes any open file first. 0 opened, 1 failed (the object
    // is then closed with flags 0).
    [[nodiscard]] NBXError Open(const char* path, u32 flags);
    [[nodiscard]] NBXError Open(const char16_t* path, u32 flags);
    // Creates a file that does not exist yet, as Open with the create flag
    // would but refusing a name that is taken: 0 created; 1 failed, and then
    // *taken (when given) tells whether a file or folder has the name.
    [[nodiscard]] NBXError CreateNew(const char16_t* path, u32 flags, bool* taken);
    // While one lives, opens on this thread ask each drive for its type once:
    // a request that opens many files on one drive asks once. Scopes nest;
    // a drive added or removed meanwhile is seen by the next scope. Where
    // there are no drive letters it has nothing to remember.
    class DriveTypeScope {
    public:
        DriveTypeScope();
        ~DriveTypeScope();
        DriveTypeScope(const DriveTypeScope&) = delete;
        DriveTypeScope& operator=(const DriveTypeScope&) = delete;

        // The innermost scope of this thread, or null.
        static DriveTypeScope* Current();
        // The remembered type of a drive letter's root (A to Z), or
        // kUnknownType when not asked yet.
        static constexpr u32 kUnknownType = 0xFFFFFFFFu;
        u32 Remembered(char16_t letter) const;
        void Remember(char16_t letter, u32 type);

    private:
        DriveTypeScope* outer_;
        u32 types_[26];
    };

    // Closes the file; the flags and the full path stay.
    void Close();
    bool IsOpen() const { return handle_ != kNoHandle; }

    // The full path of the file last opened, in the ANSI code page.
    const EString& GetFullPath() const { return path_; }
    // The same in UTF-16, exact also where the code page cannot spell it.
    const EWideString& GetWideFullPath() const { return widePath_; }

    // Reopens the file for reading when it was opened for reading (the copy
    // has its own position, starting at 0), else duplicates the handle (the
    // two share one position). Null when neither works.
    [[nodiscard]] NBXFileObject* Duplicate() override;
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
    [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override;
    // 0 when the length cannot be read; the low 32 bits of a longer file.
    u32 GetLength() override;
    // The new position (its low 32 bits), or 0 when the seek fails (a
    // position before the start, an unknown origin or a closed file).
    [[nodiscard]] u32 Seek(i32 offset, u32 origin) override;
    u32 GetPosition() override;
    [[nodiscard]] NBXError SetEndOfFile() override;
    u64 GetLargeLength() override;
    [[nodiscard]] u64 SeekLarge(i64 offset, u32 origin) override;
    u64 GetLargePosition() override;
    // Opens a path relative to this file's folder (a path with a drive is
    // taken as it is; a rooted one keeps only the drive). The parent is not
    // asked.
    [[nodiscard]] NBXFileObject* OpenFile(const char16_t* path, u32 flags) override;

private:
    // The system's handle: a HANDLE on Windows, a descriptor elsewhere; both
    // use -1 for none.
    using Handle = std::intptr_t;
    static constexpr Handle kNoHandle = -1;

    // Opens a path in the system's own form (UTF-16 on Windows, bytes
    // elsewhere) after the old handle is closed: stores the handle, the flags
    // and the full paths, or fails with the flags 0.
    // createNew: refuse a name that is taken (then *taken is set).
    [[nodiscard]] NBXError OpenPath(const nbx::platform::PathChar* path, u32 flags,
                                    bool createNew = false, bool* taken = nullptr);
    // Called with the lock held.
    void CloseHandleLocked();

    Handle handle_ = kNoHandle;
    EString path_;
    EWideString widePath_;
};
