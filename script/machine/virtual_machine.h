// PLVirtualMachine: the root of one world of the script language. It is the
// global namespace (a script's top-level definitions become its members),
// the registry of classes by name, the loader and cache of script files,
// the owner of the main and parse contexts, and the list of script threads
// that run in the world.
//
// The class table, module cache, running-thread list, pending list and the
// global members are guarded by the process-wide critical section.
#pragma once

#include <unordered_set>

#include "runtime/memory/array.h"
#include "runtime/memory/array_tagged.h"
#include "runtime/string/string.h"
#include "script/class/namespace.h"
#include "script/core/class_registrars.h"
#include "script/core/machine_services.h"
#include "script/core/member_table.h"
#include "vm/object/exception_handler.h"

namespace SSystem {
class SFileInterface;
class SBufferedFile;
class SSyncBufferedFile;
}  // namespace SSystem

namespace ULCZerova2 {
class ExecutableModuleMaker;
}

namespace Pellion {

class PLClass;
class PLCode;
class PLCompiledCodeRunner;
class PLContext;
class PLExceptionClass;
class PLFunctionObject;
class PLFunctionPrototype;
class PLRunningThread;
class PLScript;

// One error recorded while loading or parsing scripts.
struct PLScriptError {
    SSystem::SString message;
    SSystem::SString fileName;
    SSystem::SString lineText;
    int line = 0;
    int column = 0;
};

// Flag bits of Initialize: the optional class groups.
enum : u32 {
    kMachineGroupSystem = 0x1,
    kMachineGroupText = 0x2,
    kMachineGroupCipher = 0x4,
    kMachineGroupMedia = 0x8,
    kMachineGroupGraphics = 0x10,
    kMachineGroup3D = 0x20,
    kMachineGroupSprite = 0x40,
};

class PLVirtualMachine : public PLNamespace,
                         public PLMachineServices,
                         public ULCZerova2::ExceptionHandler {
    PL_DECLARE_CLASS()

public:
    // The position record of compiled code.
    struct CompiledPosition {
        PLCode* node;
        u32 index;
    };

    PLVirtualMachine();
    ~PLVirtualMachine() override;

    // Creates and registers the built-in classes (core classes always, the
    // groups by flag bit), the exception classes and the two contexts.
    void Initialize(u32 flags);
    // Stops every script thread, then breaks the world apart. Idempotent.
    void Terminate();

    PLObject* GetMachineObject() override { return this; }

    // ---- classes (all borrowed unless said otherwise) ----
    PLClass* FindClass(PLName name) override;
    PLClass* FindClass(PLName name, PLClassHint& hint) override;
    PLClass* GetArrayClass(PLClass* elementClass, int dimensions) override;
    PLClass* GetHashMapClass(PLClass* valueClass) override;
    // Borrowed: the class table holds it.
    PLClass* GetFunctionClass(PLFunctionPrototype* prototype) override;
    // Borrowed: the class table holds it.
    PLClass* GetExceptionClass(PLName name) override;
    // Takes over the class's reference.
    void RegisterClass(PLClass* cls) override;
    void NoteScriptClass(PLClass* cls) override;
    void ForgetScriptClass(PLClass* cls) override;
    void InitializeRegisteredClasses();
    PLClass* GetCachedClass(u32 index) const override { return classCache_[index]; }
    const PLClass* const* GetClassCache() const { return classCache_; }
    // Number of classes in the class table.
    u32 GetClassTableCount() const;
    // Name of the class at an index of the class table.
    bool GetClassTableName(u32 index, SSystem::SString& out) const;

    // ---- scripts ----
    PLScript* LoadScript(PLContext* ctx, const SSystem::SString& path) override;
    // Null when the text does not parse (errors recorded).
    PLScript* RunScriptText(PLContext* ctx, const SSystem::SString& text,
                            const SSystem::SString& path);
    PLScript* FindLoadedScript(const SSystem::SString& path) override;
    SSystem::SFileInterface* OpenScriptFile(const SSystem::SString& path) override;
    void KeepScript(PLScript* script) override;
    static SSystem::SString NormalizeScriptPath(const SSystem::SString& path);
    SSystem::SObjectArray<SSystem::SString>& GetSearchDirectories() { return searchDirectories_; }
    virtual void OutputError(const SSystem::SString& message, const SSystem::SString& file,
                             const SSystem::SString& lineText, int line, int column);
    u32 GetErrorCount() const { return errors_.GetLength(); }
    const PLScriptError* GetError(u32 index) const { return errors_.GetAt(index); }
    u8 GetScriptOption() const { return scriptOption_; }
    void SetScriptOption(u8 option) { scriptOption_ = option; }

    // ---- threads ----
    // False when the machine is shutting down: the thread must not run.
    [[nodiscard]] bool AddRunningThread(PLRunningThread* thread) override;
    void RemoveRunningThread(PLRunningThread* thread) override;
    void StopAllThreads();
    u32 GetRunningThreadCount() const;

    // ---- compiled code ----
    bool FindCompiledPosition(CompiledPosition& out, u32 codeOffset, u32 codeSegment);
    [[nodiscard]] bool HandleException(ULCZerova2::VirtualMachine* machine,
                                       ULCZerova2Processor::Context* processorContext,
                                       const char16_t* message) override;

    // ---- global members ----
    PLObject* FindMember(PLContext* ctx, PLName name) override;
    PLObject* FindGlobalHinted(PLContext* ctx, PLName name, PLNameHint& hint) override;
    PLObject* SetMember(PLContext* ctx, PLName name, PLObject* value) override;
    PLObject* DefineMember(PLContext* ctx, PLName name, PLObject* value) override;
    void Reset(PLContext*) override {}

    PLContext* GetMainContext() const { return mainContext_; }
    PLContext* GetParseContext() const override { return parseContext_; }

    // ---- standard text streams of the scripts (Console) ----
    // The process's standard output and input unless replaced; opened when
    // first asked for, flushed and closed with the machine.
    SSystem::SBufferedFile* GetStandardOutput() override;
    SSystem::SBufferedFile* GetStandardInput() override;
    // Replaces a stream, taking over the file (null: the process's own).
    void SetStandardOutput(SSystem::SFileInterface* file);
    void SetStandardInput(SSystem::SFileInterface* file);
    PLObject* GetMainThreadObject() const { return mainThread_; }
    ULCZerova2::VirtualMachine* GetAttachedMachine() const { return attachedMachine_; }
    // Attaches the bytecode machine that runs compiled functions, with the
    // runner that drives it (owned from now on). A machine attached before
    // is detached first.
    void AttachBytecodeMachine(ULCZerova2::VirtualMachine* machine, PLCompiledCodeRunner* runner);
    // Lets go of the attached machine: the runner detaches and is deleted.
    void DetachBytecodeMachine();
    PLContext* TakeCallContext() override;
    void ReturnCallContext(PLContext* ctx) override;

private:
    // Defines a class in the class table (the table takes a reference).
    void DefineClass(PLClass* cls);
    // A class of the table by name (no reference), under the lock.
    PLClass* FindTableClass(PLName name) const;
    PLClass* FindTableClassLocked(PLName name) const;  // under Lock()
    void InitializeOne(PLContext* ctx, PLClass* cls);
    void CreateCoreClasses();
    // ArrayBuffer and the nine typed pointer classes.
    void CreateMemoryClasses(PLClass* classOfClasses);
    void RegisterOptionalGroups(u32 flags);
    // Runs the installed registrars for the place.
    void RegisterSlot(PLClassSlot slot, PLClass* classOfClasses) {
        RunClassRegistrars(*this, slot, classOfClasses);
    }
    void CloseStandardStreams();
    void KeepScriptLocked(PLScript* script);  // under Lock()
    void FreeKeptScripts();                   // under Lock() or once nothing runs

    ULCZerova2::VirtualMachine* attachedMachine_ = nullptr;
    PLContext* mainContext_ = nullptr;
    // Contexts handed back by calls from the engine, kept for the next
    // ones (at most kSpareContexts; owned).
    static constexpr u32 kSpareContexts = 8;
    PLContext* spareContexts_[kSpareContexts] = {};
    u32 spareContextCount_ = 0;
    void DeleteSpareContexts();
    // The class a global variable (its index, or -1) holds, else the class
    // table's entry (its index, or -1).
    PLClass* ClassAtLocked(int member, int tableEntry) const;
    PLContext* parseContext_ = nullptr;
    PLObject* mainThread_ = nullptr;
    PLRunningThread* runningThreads_ = nullptr;
    PLClass* classCache_[30] = {};
    PLMemberTable classTable_;
    SSystem::SPointerArray<PLClass> pendingClasses_;
    // NoteScriptClass's list, under Lock(); no references.
    std::unordered_set<PLClass*> scriptClasses_;
    u32 runningThreadCount_ = 0;
    bool terminating_ = false;
    SSystem::SObjectArray<SSystem::SString> searchDirectories_;
    SSystem::STagSortArray<PLScript> moduleCache_;
    // Scripts out of the cache that functions may still run (replaced by a
    // later one of the same path, or evaluated texts that made functions),
    // kept until the machine terminates (owned; a pointer array, so that
    // one that finds no room is leaked, never deleted early).
    SSystem::SPointerArray<PLScript> keptScripts_;
    u8 scriptOption_ = 0;
    SSystem::SObjectArray<PLScriptError> errors_;
    SSystem::SSyncBufferedFile* standardOutput_ = nullptr;
    SSystem::SSyncBufferedFile* standardInput_ = nullptr;
};

}  // namespace Pellion
