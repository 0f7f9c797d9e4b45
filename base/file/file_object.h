// The abstract file object through which the base library reads and writes
// data: operating-system files, memory files, executable resources and
// archive entries all implement it.
#pragma once

#include "base/object/object.h"
#include "base/platform/platform.h"

// Open flags shared by every file object of the base library.
inline constexpr u32 NBX_FILE_CREATE = 0x01;
inline constexpr u32 NBX_FILE_READ = 0x02;
inline constexpr u32 NBX_FILE_WRITE = 0x04;
inline constexpr u32 NBX_FILE_SHARE_READ = 0x10;
inline constexpr u32 NBX_FILE_SHARE_WRITE = 0x20;
// With NBX_FILE_CREATE: create the file only when nothing has its name yet,
// and never through a link planted there (the open fails instead). For a
// file that must be new: a temporary name, or one the caller just checked.
inline constexpr u32 NBX_FILE_EXCLUSIVE = 0x100;

// Seek origins.
inline constexpr u32 NBX_SEEK_BEGIN = 0;
inline constexpr u32 NBX_SEEK_CURRENT = 1;
inline constexpr u32 NBX_SEEK_END = 2;

class NBXFileObject : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    NBXFileObject() = default;
    ~NBXFileObject() override = default;

    // A new object on the same data, owned by the caller; null when the class
    // cannot duplicate.
    [[nodiscard]] virtual NBXFileObject* Duplicate() = 0;
    [[nodiscard]] virtual u32 Read(void* buffer, u32 bytes) = 0;
    [[nodiscard]] virtual u32 Write(const void* buffer, u32 bytes) = 0;
    virtual u32 GetLength() = 0;
    [[nodiscard]] virtual u32 Seek(i32 offset, u32 origin) = 0;
    virtual u32 GetPosition() = 0;
    // Cuts the data at the current position: 0 success, 1 failure.
    [[nodiscard]] virtual NBXError SetEndOfFile() { return NBX_FAILURE; }
    virtual u64 GetLargeLength() { return GetLength(); }
    [[nodiscard]] virtual u64 SeekLarge(i64 offset, u32 origin) {
        return Seek(static_cast<i32>(static_cast<u32>(offset)), origin);
    }
    virtual u64 GetLargePosition() { return GetPosition(); }
    // Opens a path relative to this object; the base asks the parent.
    [[nodiscard]] virtual NBXFileObject* OpenFile(const char16_t* path, u32 flags) {
        return parent_ ? parent_->OpenFile(path, flags) : nullptr;
    }

    u32 GetOpenFlags() const { return openFlags_; }
    NBXFileObject* GetParent() const { return parent_; }
    void SetParent(NBXFileObject* parent) { parent_ = parent; }

protected:
    nbx::platform::CriticalSection lock_;
    u32 openFlags_ = 0;
    NBXFileObject* parent_ = nullptr;  // not owned
};
