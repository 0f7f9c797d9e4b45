// ULCZerova2::MemoryReferenceFileObject ("SSystem::MemoryReferenceFile"): a
// file over a block of the script's own memory. The file (its FileTrap)
// keeps the block's script address and translates it again before every
// read and write, since script memory may move or be freed between calls;
// an address that no longer covers the length reads and writes nothing.
//
// Saved form: the file wrapper's (an empty path: u32 0), then u64 script
// address and u64 length.
#pragma once

#include "natives/file_object.h"
#include "runtime/file/memory_reference_file.h"

namespace ULCZerova2 {

class MemoryReferenceFileObject : public FileObject {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }

    class FileTrap : public SSystem::SMemoryReferenceFile {
        NBX_DECLARE_FILE_CLASS(SSystem::SMemoryReferenceFile)

    public:
        explicit FileTrap(VirtualMachine* vm) : vm(vm) {}
        // Takes the block (not owned); the position stays.
        void Attach(u64 address, u32 bytes);
        [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
        [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override;
        // A new trap on the same block, position 0.
        [[nodiscard]] SSystem::SFileInterface* Duplicate() override;

        u64 GetAddress() const { return address; }

    private:
        // Translates the address again; false when it no longer maps.
        bool Remap();

        VirtualMachine* vm;
        u64 address = 0;
        u32 length = 0;
    };

    // The machine whose memory the trap reads.
    explicit MemoryReferenceFileObject(VirtualMachine* vm);

    const char16_t* GetScriptClassName() override;
    [[nodiscard]] NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;
    // Keeps the trap; it takes the saved address and length.
    [[nodiscard]] NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;

    FileTrap* GetTrap() const { return trap_; }

private:
    FileTrap* trap_;
};

}  // namespace ULCZerova2
