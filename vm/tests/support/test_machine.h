// A small machine for tests, fuzz targets and benchmarks: the handle
// spaces of a standard machine (module images in 1, 4, 5, 6; three object
// heaps 7, 8, 9), registered modules, factories and natives by name, and a
// record of what it was asked to report.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vm/module/executable_module.h"
#include "vm/module/sorted_name_list.h"
#include "vm/object/object_factories.h"
#include "vm/object/object_heap.h"
#include "vm/object/virtual_machine.h"

namespace ULCZerova2::Testing {

class TestMachine : public VirtualMachine {
public:
    TestMachine();
    ~TestMachine() override;

    Object* GetObject(u32 handle) override;
    MemoryBlockInfo* QueryObjectMemory(MemoryBlockInfo* info, u32 handle) override;
    int FindObjectImport(const char16_t* className) override;
    int GetObjectImport(const char16_t* className) override;
    Object* NewObjectByImport(Context* context, int index) override;
    const char16_t* SystemCall(Context* context, u32 index, const u64* args) override;
    u32 GetDefaultStackSize() override { return 4096; }
    u32 GetDefaultHeapSize() override { return 61440; }
    u64 AllocateMemory(u32, u32) override { return 0; }
    u64 ReallocateMemory(u64, u32) override { return 0; }
    void FreeMemory(u64, Context*) override {}
    u64 NewReference(Object* object, u32 kind) override;
    void ReleaseReference(u64 address, Context* context) override;
    int WaitWhileRunning(Context* context, SSystem::SSynchronismInterface* event,
                         u64 timeout) override;
    void ReportUnhandledException(Context* context, const char16_t* message) override;
    u32 OnTrap(Context* context, u32 flags) override;
    u64 FindFunction(const char16_t* name) override;
    SSystem::SFileInterface* OpenFile(const char16_t*, u32) override { return nullptr; }
    bool IsFileExisting(const char16_t*) override { return false; }
    [[nodiscard]] NBXError GetFileInfo(const char16_t*, SSystem::SFileState&) override { return 1; }
    SSystem::SString& MakeBasePath(SSystem::SString& out, const char16_t* path) override;

    // Registers a module at the next index: links it, resolves imports
    // against the modules so far and places its images in spaces 1, 4, 5
    // and 6. The machine does not own it. Answers the unresolved imports.
    int AddModule(ExecutableModule* module);
    // Sets a handle (heap 7, 8 or 9) to an object, as SetReference does.
    u64 SetReference(u32 handle, Object* object);

    // Natives and factories the machine finds by name.
    void AddNative(const std::u16string& name, NativeFunction function);
    void AddFactory(const std::u16string& className, ObjectFactory factory);

    ObjectHeap& Heap(u32 id) { return *heaps_[id - 7]; }
    SortedNameList classNames;   // the program-wide factory names
    SortedNameList nativeNames;  // the program-wide syscall names
    std::vector<ExecutableModule*> modules;
    std::vector<std::u16string> reported;  // ReportUnhandledException
    // When set, OnTrap asks it instead of only clearing the trap bit.
    std::function<u32(Context*, u32)> trapHandler;

private:
    std::vector<Object*> images_[4];  // spaces 1, 4, 5, 6
    std::unique_ptr<ObjectHeap> heaps_[3];
    std::map<std::u16string, NativeFunction> natives_;
    std::map<std::u16string, ObjectFactory> factories_;
    std::vector<NativeFunction> nativeCache_;
    std::u16string emptyVectorMessage_;
};

}  // namespace ULCZerova2::Testing
