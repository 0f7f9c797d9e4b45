// The runtime layer's byte streams, file systems and files.
//
//   SInputStream    something that can be read
//   SOutputStream   something that can be written
//   SFileOpener     a file system: open, query, list, remove, rename paths
//   SFileInterface  an open file: a file system (relative to itself) that is
//                   also both streams, and can be duplicated and positioned
//
// An SFileInterface holds its two stream sides as base sub-objects: casting
// a file to SInputStream* or SOutputStream* gives a pointer into the file,
// never a separate object. Since a file carries three NBXObject bases, reach
// its root through AsObject() (the SObject part) where a plain NBXObject* is
// wanted; its DynamicCast yields the right sub-object for each record.
//
// Paths are UTF-16. Results: 0 success, 1 failure; counts of bytes for
// reads and writes, a short count meaning end of data or failure; null for
// a missing object. Nothing throws.
#pragma once

#include <new>
#include <type_traits>

#include "base/object/object.h"
#include "base/types.h"
#include "runtime/memory/array.h"
#include "runtime/object/object.h"
#include "runtime/string/string.h"
#include "runtime/time/time_date.h"

// <windows.h> maps these names to its A/W functions; the file-system
// operations below use them as plain member names.
#ifdef CreateDirectory
#undef CreateDirectory
#endif
#ifdef RemoveDirectory
#undef RemoveDirectory
#endif

namespace SSystem {

// Open flags, shared by every file system and file of the runtime layer (the
// same bits as the base library's file objects).
inline constexpr u32 kOpenCreate = 0x01;         // make anew, replacing an existing file
inline constexpr u32 kOpenRead = 0x02;           // read access
inline constexpr u32 kOpenWrite = 0x04;          // write access
inline constexpr u32 kOpenShareRead = 0x10;      // others may read while open
inline constexpr u32 kOpenShareWrite = 0x20;     // others may write while open
inline constexpr u32 kOpenCreateParents = 0x80;  // with kOpenCreate: make missing directories

// Seek origins; any other value counts as kSeekBegin.
inline constexpr u32 kSeekBegin = 0;
inline constexpr u32 kSeekCurrent = 1;
inline constexpr u32 kSeekEnd = 2;

// Serialised strings: a count of this value stands for a null string.
inline constexpr u32 kNullStringCount = 0xFFFFFFFFu;

// What QueryFileState reports (64 bytes).
struct SFileState {
    // Bits of `valid`: which fields hold values.
    static constexpr u32 kAttributesValid = 0x01;
    static constexpr u32 kSizeValid = 0x02;
    static constexpr u32 kLastAccessValid = 0x10;
    static constexpr u32 kLastWriteValid = 0x20;
    static constexpr u32 kCreationValid = 0x40;
    // Bits of `attributes` besides the permission triples (0777 style).
    static constexpr u32 kOwnerRead = 0x100;
    static constexpr u32 kOwnerWrite = 0x80;
    static constexpr u32 kOwnerExecute = 0x40;
    static constexpr u32 kHidden = 0x40000000u;
    static constexpr u32 kDirectory = 0x80000000u;

    u32 valid;
    u32 attributes;
    u64 size;
    SDateTime lastAccess;  // local time
    SDateTime lastWrite;   // local time
    SDateTime creation;    // local time
};
static_assert(sizeof(SFileState) == 64, "the file-state record is 64 bytes");

class SFileInterface;

class SInputStream : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    SInputStream() = default;
    ~SInputStream() override = default;

    // Up to `bytes` bytes into `buffer`. A short count means nothing more is
    // available at the moment; 0 means the end of the data.
    [[nodiscard]] virtual u32 Read(void* buffer, u32 bytes) = 0;

    // Reads a serialised string: a u32 count of UTF-16 units (little-endian;
    // 0xFFFFFFFF for null) and the units. 0 success; 1 when the count or the
    // units are cut short (`out` is then left empty).
    [[nodiscard]] NBXError ReadString(SString& out);
};

class SOutputStream : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    SOutputStream() = default;
    ~SOutputStream() override = default;

    // Writes `bytes` bytes; a short count is a failure to the callers.
    [[nodiscard]] virtual u32 Write(const void* buffer, u32 bytes) = 0;

    // Writes the serialised form of `s` (a null string as count 0).
    // 0 success, 1 on a short write.
    [[nodiscard]] NBXError WriteString(const SString& s);
    // Converts the text (length -1: up to the terminator) with the text
    // encoder (0 Shift_JIS, 1 UTF-8, 2 ISO-2022-JP, 3 EUC-JP, 4 UTF-16) and
    // writes the bytes with one Write. Returns the count written.
    [[nodiscard]] u32 WriteText(const char16_t* text, int length, int encoding);
};

// A file system. Every operation may be asked of any file system; those it
// cannot serve fail.
class SFileOpener : public SObject {
    NBX_DECLARE_CLASS()

public:
    SFileOpener() = default;
    ~SFileOpener() override = default;

    // A new file owned by the caller, or null.
    [[nodiscard]] virtual SFileInterface* OpenFile(const char16_t* path, u32 flags) = 0;
    virtual bool IsExistingFile(const char16_t* path) = 0;
    [[nodiscard]] virtual NBXError QueryFileState(const char16_t* path, SFileState& out) = 0;
    // Append the names of the files / sub-directories of the directory.
    virtual void ListFiles(SObjectArray<SString>& out, const char16_t* directory) = 0;
    virtual void ListDirectories(SObjectArray<SString>& out, const char16_t* directory) = 0;
    [[nodiscard]] virtual NBXError RemoveFile(const char16_t* path) = 0;
    [[nodiscard]] virtual NBXError CreateDirectory(const char16_t* path, u32 flags) = 0;
    [[nodiscard]] virtual NBXError RemoveDirectory(const char16_t* path) = 0;
    [[nodiscard]] virtual NBXError RenameFile(const char16_t* from, const char16_t* to) = 0;
    // `out` receives the path as this file system resolves it.
    [[nodiscard]] virtual NBXError GetFullPath(SString& out, const char16_t* path) = 0;

    // ---- the process-wide open dispatch ----
    // With a current environment (environment.h): its OpenFile, whatever it
    // returns. Otherwise a local SFile opened with (path, flags), or null.
    [[nodiscard]] static SFileInterface* GlobalOpenFile(const char16_t* path, u32 flags);
    // Removes the file from the environment's save directory when it is
    // there, else from the local file system.
    [[nodiscard]] static NBXError GlobalDeleteFile(const char16_t* path);
    // The full path from the first of the environment's save directory and
    // mounted archives that has the file; the path unchanged otherwise.
    // Always 0.
    [[nodiscard]] static NBXError GlobalGetFullPath(SString& out, const char16_t* path);
    // The environment's file system that has the file (save directory first,
    // then the mounted archives unless skipArchives), or null. The result
    // belongs to the environment.
    static SFileOpener* FindFileOwner(const char16_t* path, bool skipArchives);
};

// An open file. Concrete files implement slots Duplicate .. SetEndOfFile and
// the stream operations, and override the file-system operations they can
// serve better than the defaults below.
class SFileInterface : public SFileOpener, public SInputStream, public SOutputStream {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    // True for the records of SFileInterface and its three bases' lines.
    bool IsKindOf(const NBXClassInfo* record) const override;
    // This object for SFileInterface, SFileOpener, SObject and NBXObject;
    // the stream sub-object for SInputStream and SOutputStream; else null.
    void* DynamicCast(const NBXClassInfo* record) override;

    // The three NBXObject bases each bring the library heap's operators;
    // name them once so that `new` and `delete` of a file are unambiguous.
    static void* operator new(std::size_t size) noexcept { return NBXObject::operator new(size); }
    static void operator delete(void* block) noexcept { NBXObject::operator delete(block); }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    SFileInterface() = default;
    ~SFileInterface() override = default;

    // The root object (the SObject part), for code that takes NBXObject*.
    SObject* AsObject() { return this; }
    const SObject* AsObject() const { return this; }
    SInputStream* AsInputStream() { return this; }
    SOutputStream* AsOutputStream() { return this; }

    // ---- file-system defaults ----
    // GlobalOpenFile (path, flags).
    [[nodiscard]] SFileInterface* OpenFile(const char16_t* path, u32 flags) override;
    bool IsExistingFile(const char16_t* path) override;                                     // false
    [[nodiscard]] NBXError QueryFileState(const char16_t* path, SFileState& out) override;  // 1
    // Empty `out` (its strings deleted) and add nothing.
    void ListFiles(SObjectArray<SString>& out, const char16_t* directory) override;
    void ListDirectories(SObjectArray<SString>& out, const char16_t* directory) override;
    // 1, nothing done.
    [[nodiscard]] NBXError RemoveFile(const char16_t* path) override;
    [[nodiscard]] NBXError CreateDirectory(const char16_t* path, u32 flags) override;
    [[nodiscard]] NBXError RemoveDirectory(const char16_t* path) override;
    [[nodiscard]] NBXError RenameFile(const char16_t* from, const char16_t* to) override;
    [[nodiscard]] NBXError GetFullPath(SString& out,
                                       const char16_t* path) override;  // 1, `out` unchanged

    // ---- the file ----
    virtual SFileInterface* GetFileInterface() { return this; }
    // A new, independent file on the same data, owned by the caller, or null.
    [[nodiscard]] virtual SFileInterface* Duplicate() = 0;
    // True when the length and position operations are meaningful.
    virtual bool IsSeekable() = 0;
    // Length in bytes, 0 when unknown.
    virtual u64 GetLength() = 0;
    // The new position; 0 when the file cannot seek.
    [[nodiscard]] virtual u64 Seek(i64 offset, u32 origin) = 0;
    virtual u64 GetPosition() = 0;
    // Cuts the file at the current position: 0 success, 1 failure.
    [[nodiscard]] virtual NBXError SetEndOfFile() = 0;
};

// The runtime layer's down-casts (object_cast.h) for files: a file holds
// three NBXObject bases, so the cast starts from its root object. These
// overloads are chosen over the general ones for every file class.
template <class T, class U>
requires std::is_base_of_v<SFileInterface, std::remove_const_t<U>>
auto DynamicCast(U* object) noexcept -> std::conditional_t<std::is_const_v<U>, const T, T>* {
    if (!object)
        return nullptr;
    try {
        auto* file = const_cast<std::remove_const_t<U>*>(object);
        return static_cast<T*>(file->AsObject()->DynamicCast(&T::classInfo));
    } catch (...) {
        return nullptr;
    }
}

template <class T, class U>
requires std::is_base_of_v<SFileInterface, U>
[[nodiscard]] T* DynamicCastOrDelete(U* object) noexcept {
    if (!object)
        return nullptr;
    T* result = nullptr;
    try {
        result = static_cast<T*>(object->AsObject()->DynamicCast(&T::classInfo));
    } catch (...) {
        return nullptr;
    }
    if (!result)
        delete object;
    return result;
}

// Class-record overrides for a class derived from SFileInterface (directly
// or through `Base`): its own record, then whatever `Base` accepts, so that a
// cast to a stream record still yields the stream sub-object.
#define NBX_DECLARE_FILE_CLASS(Base)                                                \
public:                                                                             \
    static const NBXClassInfo classInfo;                                            \
    const NBXClassInfo* GetClassInfo() const override {                             \
        return &classInfo;                                                          \
    }                                                                               \
    const char* GetClassName() const override {                                     \
        return classInfo.className;                                                 \
    }                                                                               \
    bool IsKindOf(const NBXClassInfo* record) const override {                      \
        return record == &classInfo || Base::IsKindOf(record);                      \
    }                                                                               \
    void* DynamicCast(const NBXClassInfo* record) override {                        \
        return record == &classInfo                                                 \
                   ? static_cast<void*>(static_cast<::SSystem::SFileOpener*>(this)) \
                   : Base::DynamicCast(record);                                     \
    }

}  // namespace SSystem
