// SSmartFile: a file that wraps another file and remembers the object it
// belongs to. Archives hand out their entries as smart files owned by the
// archive, so that the file-system questions asked of an entry (open a
// sibling, does a path exist, list a directory) are answered by the archive.
//
// The owner is held through a synchronised reference: when the owner goes
// away first, the reference is cleared and the file falls back to the
// defaults of SFileInterface.
#pragma once

#include "base/types.h"
#include "runtime/file/stream.h"
#include "runtime/object/reference.h"

namespace SSystem {

class SSmartFile : public SFileInterface {
    NBX_DECLARE_FILE_CLASS(SFileInterface)

public:
    // `owner` may be null; `file` may be null (every file operation then
    // answers false, 0 or 1).
    SSmartFile(SObject* owner, SFileInterface* file, bool ownsFile);
    SSmartFile(const SSmartFile&) = delete;
    SSmartFile& operator=(const SSmartFile&) = delete;
    // Deletes the file when owned and lets go of the owner.
    ~SSmartFile() override;

    // ---- file-system operations: the owner's when it is a file opener ----
    [[nodiscard]] SFileInterface* OpenFile(const char16_t* path, u32 flags) override;
    bool IsExistingFile(const char16_t* path) override;
    [[nodiscard]] NBXError QueryFileState(const char16_t* path, SFileState& out) override;
    void ListFiles(SObjectArray<SString>& out, const char16_t* directory) override;
    void ListDirectories(SObjectArray<SString>& out, const char16_t* directory) override;
    [[nodiscard]] NBXError RemoveFile(const char16_t* path) override;
    [[nodiscard]] NBXError CreateDirectory(const char16_t* path, u32 flags) override;
    [[nodiscard]] NBXError RemoveDirectory(const char16_t* path) override;
    [[nodiscard]] NBXError RenameFile(const char16_t* from, const char16_t* to) override;
    [[nodiscard]] NBXError GetFullPath(SString& out, const char16_t* path) override;

    // ---- the file: forwarded to the wrapped file ----
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
    [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override;
    // A new, unbuffered smart file over the wrapped file's duplicate (which
    // may be null), owning it; its owner is this one's owner when that is a
    // file opener. Null without a file.
    [[nodiscard]] SFileInterface* Duplicate() override;
    bool IsSeekable() override;
    u64 GetLength() override;
    [[nodiscard]] u64 Seek(i64 offset, u32 origin) override;
    u64 GetPosition() override;
    [[nodiscard]] NBXError SetEndOfFile() override;

    virtual void AttachOwner(SObject* object);
    // Lets go of the current file (through DetachFile), then takes this one.
    virtual void AttachFile(SFileInterface* newFile, bool owns);
    // Deletes the file when owned; no file afterwards.
    virtual void DetachFile();

    SFileInterface* GetFile() const { return file; }
    bool OwnsFile() const { return ownsFile; }
    SObject* GetOwner() const { return owner.GetTarget(); }

protected:
    // The owner as a file system, or null (also when the owner is this file
    // itself, whose answers would come straight back here).
    SFileOpener* OwnerOpener();

    SSyncReference owner;
    SFileInterface* file = nullptr;
    bool ownsFile = false;
};

}  // namespace SSystem
