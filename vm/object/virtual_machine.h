// ULCZerova2::VirtualMachine: the abstract machine compiled modules run in.
// It owns the handle spaces and object heaps, the modules, the contexts, the
// lazily resolved natives and factories and the script memory allocator;
// this header declares its operations in their fixed order. The standard
// machine implements them; the execution context, the shell and the object
// heap use them.
#pragma once

#include "base/types.h"
#include "runtime/string/string.h"
#include "runtime/thread/sync.h"
#include "vm/object/vm_object.h"

namespace SSystem {
class SEnvironmentInterface;
class SFileInterface;
class SSynchronismInterface;
struct SFileState;
}  // namespace SSystem

namespace ULCZerova2 {

class ExecutableModule;

class VirtualMachine : public Object {
    NBX_DECLARE_CLASS()

public:
    VirtualMachine() = default;
    ~VirtualMachine() override = default;

    // The object of a handle: the list of space handle >> 24, the entry at
    // handle & 0xFFFFFF, or null. Takes no lock: callers hold `lock` around
    // the lookup and their use of the result, or are the interpreter inside
    // the stop-the-world barrier's guarded paths.
    virtual Object* GetObject(u32 handle) = 0;
    // Null without an object; else sets info->handle and answers the
    // object's QueryMemoryBlock. No lock, as GetObject.
    virtual MemoryBlockInfo* QueryObjectMemory(MemoryBlockInfo* info, u32 handle);
    // Index of a script class name in the factory list, or -1.
    virtual int FindObjectImport(const char16_t* className) = 0;
    // As FindObjectImport, appending the name when missing.
    virtual int GetObjectImport(const char16_t* className) = 0;
    // A new, unregistered object of the class at `index`, or null.
    virtual Object* NewObjectByImport(Context* context, int index) = 0;
    // Calls the native of syscall `index` with the argument slots; null or
    // the native's message.
    virtual const char16_t* SystemCall(Context* context, u32 index, const u64* args) = 0;
    // The process's current environment (its runtime interface).
    virtual SSystem::SEnvironmentInterface* GetEnvironment();
    virtual u32 GetDefaultStackSize() = 0;
    virtual u32 GetDefaultHeapSize() = 0;
    virtual u64 AllocateMemory(u32 bytes, u32 kind) = 0;
    virtual u64 ReallocateMemory(u64 address, u32 bytes) = 0;
    virtual void FreeMemory(u64 address, Context* context) = 0;
    // Registers the object in the heap of `kind` (0 = default, 1; 2 and 3
    // the second and third heap) and answers its reference (handle << 32).
    virtual u64 NewReference(Object* object, u32 kind) = 0;
    // Removes and deletes the object a reference names (spaces 7 to 9).
    virtual void ReleaseReference(u64 address, Context* context) = 0;
    // While the context runs: 0 when the event was signalled, 4 on time-out
    // (all bits set: none), 2 once the context no longer runs.
    virtual int WaitWhileRunning(Context* context, SSystem::SSynchronismInterface* event,
                                 u64 timeout) = 0;
    virtual void ReportUnhandledException(Context* context, const char16_t* message) = 0;
    // Clears the trap bit of the context (atomically) and answers the flags
    // without it; IP stays on the 0xFD.
    virtual u32 OnTrap(Context* context, u32 flags);
    virtual void OnModuleAdded(int index, ExecutableModule* module);
    virtual void OnModuleRemoved(int index, ExecutableModule* module);
    virtual void OnThreadAttached(ThreadObject* thread);
    virtual void OnThreadDetached(ThreadObject* thread);
    // The script address of a function of the loaded modules, or 0.
    virtual u64 FindFunction(const char16_t* name) = 0;
    virtual SSystem::SFileInterface* OpenFile(const char16_t* path, u32 flags) = 0;
    virtual bool IsFileExisting(const char16_t* path) = 0;
    [[nodiscard]] virtual NBXError GetFileInfo(const char16_t* path, SSystem::SFileState& info) = 0;
    virtual SSystem::SString& MakeBasePath(SSystem::SString& out, const char16_t* path) = 0;

    // Host address of `bytes` at a script address, under `lock`; null unless
    // the whole range lies in the object's memory.
    void* MapPointer(u64 address, u32 bytes);

    void EnterLock() {
        lock.Lock();
        ++lockDepth;
    }
    void LeaveLock() {
        --lockDepth;
        lock.Unlock();
    }

    SSystem::SCriticalSection lock;  // guards spaces, heaps, modules and caches
    u32 lockDepth = 0;
};

// Holds a machine's critical section for one scope.
class MachineLock {
public:
    explicit MachineLock(VirtualMachine* vm) : vm_(vm) {
        if (vm_)
            vm_->EnterLock();
    }
    ~MachineLock() {
        if (vm_)
            vm_->LeaveLock();
    }
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

private:
    VirtualMachine* vm_;
};

}  // namespace ULCZerova2
