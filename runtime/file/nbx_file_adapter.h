// SNBXFileInterface: a base-library file object presented as a runtime file,
// so that the runtime layer's streams, decoders and ciphers can read and
// write it. Every operation is passed to the base-library object unchanged.
#pragma once

#include "base/file/file_object.h"
#include "base/types.h"
#include "runtime/file/stream.h"

class SNBXFileInterface : public SSystem::SFileInterface {
    NBX_DECLARE_FILE_CLASS(SSystem::SFileInterface)

public:
    // Deletes `file` with itself when `ownsFile` is set.
    SNBXFileInterface(NBXFileObject* file, bool ownsFile);
    ~SNBXFileInterface() override;
    SNBXFileInterface(const SNBXFileInterface&) = delete;
    SNBXFileInterface& operator=(const SNBXFileInterface&) = delete;

    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
    [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override;
    // A new adapter over the object's duplicate, owning it; null when the
    // object cannot be duplicated.
    [[nodiscard]] SSystem::SFileInterface* Duplicate() override;
    bool IsSeekable() override { return true; }
    u64 GetLength() override;
    [[nodiscard]] u64 Seek(i64 offset, u32 origin) override;
    u64 GetPosition() override;
    [[nodiscard]] NBXError SetEndOfFile() override;
    bool IsExistingFile(const char16_t* path) override;  // false

    // A new adapter over the object's OpenFile (path, flags), owning it;
    // null when that yields null.
    [[nodiscard]] virtual SSystem::SFileInterface* OpenRelativeFile(const char16_t* path,
                                                                    u32 flags);

    NBXFileObject* GetFile() const { return file; }
    bool OwnsFile() const { return ownsFile; }

private:
    NBXFileObject* file;
    bool ownsFile;
};
