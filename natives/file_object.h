// ULCZerova2::FileObject ("SSystem::File"): the script's handle on an
// engine file. It holds the file (owned when made by a native or a load),
// the path and the open flags it was opened with; every record it does not
// know itself is answered by the held file, so a native casts `this`
// straight to SFileInterface, SFile, SHttpFileInterface or SSocket.
//
// Saved form: u32 path length, the path's UTF-16 units; when the path is
// not empty, u32 open flags and u64 position. A restore reopens the file by
// path and flags and seeks back; a file without path comes back empty.
#pragma once

#include "runtime/file/stream.h"
#include "runtime/string/string.h"
#include "vm/object/vm_object.h"

namespace ULCZerova2 {

class FileObject : public Object {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    // Own records, else the held file's answer (false / null without one).
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    FileObject() = default;
    // Takes the file, owned.
    FileObject(const SSystem::SString& path, u32 flags, SSystem::SFileInterface* file);
    ~FileObject() override;
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    const char16_t* GetScriptClassName() override;
    [[nodiscard]] NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;
    // Drops the held file, reads the record and reopens by path. 1 when the
    // record is cut short or claims more than the stream holds.
    [[nodiscard]] NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;

    // Deletes an owned file, then holds this one (owned).
    void Attach(const SSystem::SString& newPath, u32 flags, SSystem::SFileInterface* newFile);
    // Deletes an owned file; path, flags and owns are cleared.
    void Drop();

    SSystem::SFileInterface* GetFile() const { return file; }

    SSystem::SString path;
    u32 openFlags = 0;

protected:
    // The record's path part: a u32 count (0xFFFFFFFF a null text) and the
    // units, then flags and position when the path is not empty.
    struct SavedPath {
        SSystem::SString path;
        u32 flags = 0;
        u64 position = 0;
    };
    [[nodiscard]] static bool ReadSavedPath(SSystem::SFileInterface* stream, SavedPath& out);
    [[nodiscard]] bool WriteSavedPath(SSystem::SFileInterface* stream);

    SSystem::SFileInterface* file = nullptr;
    bool owns = false;
};

}  // namespace ULCZerova2
