// PLMachineServices: what the values, classes, interpreter, tokeniser and
// built-in classes ask of the script machine they run in. The machine
// lives above all of them and implements this; a context reaches it
// through GetMachine().
#pragma once

#include "script/core/member_table.h"
#include "script/core/pl_object.h"

namespace SSystem {
class SBufferedFile;
class SFileInterface;
class SString;
}  // namespace SSystem

namespace Pellion {

class PLClass;
class PLCompiledCodeRunner;
class PLContext;
class PLFunctionPrototype;
class PLRunningThread;
class PLScript;

// Where a name stood in the machine's two tables the last time it was
// looked up as a class (kept by the code that names it).
struct PLClassHint {
    PLNameHint members;
    PLNameHint classes;
};

class PLMachineServices {
public:
    // The machine as a script object: the global scope, and what a context
    // or thread holds a reference on.
    virtual PLObject* GetMachineObject() = 0;
    // GetMachineObject's answer as a plain read (set by the machine when
    // made; null before).
    PLObject* MachineObject() const { return machineObject_; }
    // The machine object's FindMember, its table's search answered from
    // the hint while it holds.
    virtual PLObject* FindGlobalHinted(PLContext* ctx, PLName name, PLNameHint&) {
        return GetMachineObject()->FindMember(ctx, name);
    }

    // ---- classes (all borrowed) ----
    virtual PLClass* FindClass(PLName name) = 0;
    // The same, searching only the tables whose names changed since the
    // hint was written.
    virtual PLClass* FindClass(PLName name, PLClassHint& hint) = 0;
    // Whether the hint says neither of the machine's two tables holds the
    // name now: FindClass's first answer (no class), without a call. False
    // when the machine named no tables.
    [[gnu::always_inline]] bool ClassHintSaysAbsent(const PLClassHint& hint) const {
        return classTables_[0] && classTables_[0]->HintSaysAbsent(hint.members) &&
               classTables_[1]->HintSaysAbsent(hint.classes);
    }
    // The value stamp of the machine's globals (PLMemberTable), 0 when the
    // machine keeps none.
    u64 GlobalValueStamp() const { return classTables_[0] ? classTables_[0]->GetValueStamp() : 0; }
    virtual PLClass* GetCachedClass(u32 index) const = 0;
    virtual PLClass* GetArrayClass(PLClass* elementClass, int dimensions) = 0;
    virtual PLClass* GetHashMapClass(PLClass* valueClass) = 0;
    virtual PLClass* GetFunctionClass(PLFunctionPrototype* prototype) = 0;
    virtual PLClass* GetExceptionClass(PLName name) = 0;
    // Enters a class in the class table and the list awaiting
    // initialisation; takes over the class's reference.
    virtual void RegisterClass(PLClass* cls) = 0;
    // Classes declared by scripts, wherever they were declared, without a
    // reference: the machine breaks the loops of those still alive when it
    // shuts down. A class leaves the list when it is destroyed.
    virtual void NoteScriptClass(PLClass* cls) = 0;
    virtual void ForgetScriptClass(PLClass* cls) = 0;

    // ---- scripts ----
    // The context that parses script text (null before the machine is
    // initialized).
    virtual PLContext* GetParseContext() const = 0;
    virtual PLScript* LoadScript(PLContext* ctx, const SSystem::SString& path) = 0;
    virtual PLScript* FindLoadedScript(const SSystem::SString& path) = 0;
    virtual SSystem::SFileInterface* OpenScriptFile(const SSystem::SString& path) = 0;
    // Takes over a script tree that functions made from it still run (a
    // text evaluated once); it lives as long as the machine.
    virtual void KeepScript(PLScript* script) = 0;
    // The runner of compiled functions, or null when none is attached (a
    // plain read: every interpreted call asks).
    PLCompiledCodeRunner* GetCompiledCodeRunner() const { return compiledCodeRunner_; }

    // ---- threads ----
    // False when the machine is shutting down: the thread must not run.
    [[nodiscard]] virtual bool AddRunningThread(PLRunningThread* thread) = 0;
    virtual void RemoveRunningThread(PLRunningThread* thread) = 0;

    // ---- contexts of calls from the engine ----
    // A context for one call from the engine into a script: one an earlier
    // call handed back (its release pools warm), or a new one. It is as a
    // new context is: no frames, exception, return value or stop request.
    virtual PLContext* TakeCallContext() = 0;
    // Hands a context of TakeCallContext back once its call is over.
    virtual void ReturnCallContext(PLContext* ctx) = 0;

    // ---- standard text streams of the scripts ----
    virtual SSystem::SBufferedFile* GetStandardOutput() = 0;
    virtual SSystem::SBufferedFile* GetStandardInput() = 0;

protected:
    ~PLMachineServices() = default;
    // The tables FindClass searches, global variables first (set by the
    // machine, which owns them).
    const PLMemberTable* classTables_[2] = {};
    // The machine as a script object, which GetMachineObject gives.
    PLObject* machineObject_ = nullptr;
    // Set by the machine as it attaches and detaches its runner.
    PLCompiledCodeRunner* compiledCodeRunner_ = nullptr;
};

// The machine's object, or null for no machine.
inline PLObject* MachineObjectOf(PLMachineServices* machine) {
    return machine ? machine->GetMachineObject() : nullptr;
}

}  // namespace Pellion
