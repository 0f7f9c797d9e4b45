// ULCZerova2::StandardVM: the working machine. It owns the 256 handle
// spaces (module images in 1, 4, 5 and 6; object heaps 7, 8 and 9), the
// module list, the main, auxiliary and pooled contexts, the natives and
// factories resolved once per import index, and the script memory
// allocator. Natives resolve in a fixed order: the executable's exports,
// the static table, the built-ins.
//
// Every change of a space list or heap runs inside the stop-the-world
// barrier (entered before `lock`), because running contexts look segments
// up without the lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/file/environment.h"
#include "vm/machine/native_call_cache.h"
#include "vm/machine/native_tables.h"
#include "vm/module/executable_module.h"
#include "vm/module/sorted_name_list.h"
#include "vm/object/exception_handler.h"
#include "vm/object/object_factories.h"
#include "vm/object/object_heap.h"
#include "vm/object/virtual_machine.h"

namespace ULCZerova2 {

class StandardVM : public VirtualMachine {
    NBX_DECLARE_CLASS()

public:
    StandardVM();
    ~StandardVM() override;

    Object* GetObject(u32 handle) override;
    int FindObjectImport(const char16_t* className) override;
    int GetObjectImport(const char16_t* className) override;
    Object* NewObjectByImport(Context* context, int index) override;
    const char16_t* SystemCall(Context* context, u32 index, const u64* args) override;
    SSystem::SEnvironmentInterface* GetEnvironment() override;
    u32 GetDefaultStackSize() override;
    u32 GetDefaultHeapSize() override;
    u64 AllocateMemory(u32 bytes, u32 kind) override;
    u64 ReallocateMemory(u64 address, u32 bytes) override;
    void FreeMemory(u64 address, Context* context) override;
    u64 NewReference(Object* object, u32 kind) override;
    void ReleaseReference(u64 address, Context* context) override;
    int WaitWhileRunning(Context* context, SSystem::SSynchronismInterface* event,
                         u64 timeout) override;
    void ReportUnhandledException(Context* context, const char16_t* message) override;
    u64 FindFunction(const char16_t* name) override;
    SSystem::SFileInterface* OpenFile(const char16_t* path, u32 flags) override;
    bool IsFileExisting(const char16_t* path) override;
    NBXError GetFileInfo(const char16_t* path, SSystem::SFileState& info) override;
    SSystem::SString& MakeBasePath(SSystem::SString& out, const char16_t* path) override;

    virtual void Initialize();
    virtual void StopAll();
    virtual void SetEnvironment(SSystem::SEnvironmentInterface* env);
    // Registers the module (a negative index takes the first empty entry)
    // and runs its initialisers on the context; null or the first message.
    virtual const char16_t* AddModuleWith(ThreadObject* context, ExecutableModule* module,
                                          int index);
    virtual const char16_t* AddModule(ExecutableModule* module, int index);
    // Runs the finalisers, then empties the module's entry (later modules
    // keep their indexes: their images keep their handles).
    virtual void RemoveModuleWith(ThreadObject* context, ExecutableModule* module);
    virtual void RemoveModule(ExecutableModule* module);
    virtual ThreadObject* GetAuxContext();
    virtual ThreadObject* LockMainContext();
    virtual void UnlockMainContext(ThreadObject* context);
    virtual ThreadObject* TakePooledContext();
    virtual void ReturnPooledContext(ThreadObject* context);
    virtual u64 CallFunction(u64 address, const u64* args, int count);
    virtual u64 CallFunctionPooled(u64 address, const u64* args, int count);
    virtual u64 CallVirtual(u64 objectAddress, int slot, const u64* args, int count);
    virtual u64 CallVirtualPooled(u64 objectAddress, int slot, const u64* args, int count);
    virtual ObjectFactory ResolveFactory(const char16_t* className);
    virtual NativeFunction ResolveNative(const char16_t* name);
    // The executable's own export of that (ANSI) name, or null.
    virtual void* FindExport(const char* exportedName);
    virtual void Reset();
    virtual u64 SetReference(u32 handle, Object* object);
    // out: the module, the function record and its name; 0 found.
    [[nodiscard]] virtual NBXError GetFunctionAt(ExecutableModule** module,
                                                 const ExecutableModule::FunctionRecord** record,
                                                 u32 offset, u32 codeHandle);

    // The limit between shared heap blocks and own blocks.
    virtual u32 GetMaxHeapBlock();

    // As an object.
    const char16_t* GetScriptClassName() override;
    void OnRelease(VirtualMachine* vm, Context* context) override;
    NBXError PrepareSave(VirtualMachine* vm, Context* context) override;
    NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm, Context* context) override;
    NBXError SaveState(SSystem::SFileInterface* stream, VirtualMachine* vm,
                       Context* context) override;
    NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm, Context* context) override;
    NBXError LoadState(SSystem::SFileInterface* stream, VirtualMachine* vm,
                       Context* context) override;
    NBXError AfterLoad(VirtualMachine* vm, Context* context) override;
    NBXError Resume(VirtualMachine* vm, Context* context) override;

    // Formats a wide format with 64-bit script arguments (strings are
    // script addresses); at most `count` slots are read.
    void FormatText(SSystem::SString& out, const char16_t* format, const u64* args, u32 count);

    // Module list (entries may be null); read under `lock`.
    std::vector<ExecutableModule*> modules;
    ExceptionHandler* exceptionHandler = nullptr;
    u32 defaultKind = 1;
    ObjectHeap& Heap(u32 id) { return *heaps_[id - 7]; }
    ThreadObject* MainContextForTests() const { return mainContext_; }

private:
    // The environment's sizes for the machine: false without an
    // environment or one without settings.
    bool Sizes(SSystem::SEnvironmentInterface::MachineSizes& out);

    struct MemoryPool {
        std::vector<u32> blocks;
        u32 current = 0;
    };
    // The code the context runs (IP's module) was made in process; under
    // the lock.
    bool CallerMadeInProcess(Context* context);
    // Keeps the lock-free record of module slot `at` up to date; under the
    // lock and the barrier.
    void NoteModuleSlot(u32 at);
    const char16_t* RunFunctions(ThreadObject* context, const std::vector<u32>& offsets, u32 index);
    ThreadObject* NewContext();
    // The context of a slot, made and attached on first use.
    ThreadObject* InstallContext(ThreadObject*& slot);
    u64 AllocateShared(u32 bytes, u32 kind);
    class HeapBufferObject* SharedBlock(u32 handle);
    u64 Register(Object* object, u32 kind);
    NBXError SaveRecord(SSystem::SFileInterface* stream, bool state);
    NBXError LoadRecord(SSystem::SFileInterface* stream, bool state);

    std::vector<Object*>* spaces_[256];
    std::vector<Object*> emptyList_;
    std::vector<Object*> images_[4];  // spaces 1, 4, 5, 6
    std::unique_ptr<ObjectHeap> heaps_[3];
    SSystem::SEnvironmentInterface* environment_ = nullptr;
    ThreadObject* mainContext_ = nullptr;
    ThreadObject* auxContext_ = nullptr;
    std::vector<ThreadObject*> contextPool_;
    MemoryPool memoryPools_[2];
    SortedNameList factoryNames_;
    std::vector<ObjectFactory> factoryCache_;
    SortedNameList nativeNames_;
    // By import index: the resolved natives and whether each is reserved to
    // modules made in process; and which module slots hold such modules.
    NativeCallCache nativeCalls_;
};

// "SSystem::Thread::Wait" -> "SSystem_Thread_Wait": each "::" and each
// remaining ':' becomes one '_'.
SSystem::SString MangleName(const char16_t* name);

// A UTF-16 text at a script address, read through the machine up to its
// NUL and never past its block; false when the address is invalid.
[[nodiscard]] bool ReadMachineText(VirtualMachine* vm, u64 address, std::u16string& out);

}  // namespace ULCZerova2
