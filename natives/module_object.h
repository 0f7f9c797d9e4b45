// ULCZerova2::ModuleObject ("SSystem::Module"): a compiled module a script
// loads at run time and links into its own machine. It is a volatile
// object (its interface is saved and called after a restore) and at the
// same time the module; it remembers the path it was loaded from so that a
// restore loads the module again under the same id, which keeps saved
// function addresses valid.
//
// Saved form: the 8-byte volatile interface, u32 path length, the path's
// UTF-16 units, u32 module id.
#pragma once

#include "natives/volatile_object.h"
#include "natives/wrapper_class.h"
#include "vm/module/executable_module.h"

namespace ULCZerova2 {

class StandardVM;

class ModuleObject : public ULCVolatileObject, public ExecutableModule {
    ULC_DECLARE_WRAPPER_CLASS()

public:
    const char16_t* GetScriptClassName() override;
    // Unlinks the module when the script releases the object.
    void OnRelease(VirtualMachine* vm, Context* context) override;
    [[nodiscard]] NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;
    // Reads the record and loads a module that came from a path again
    // under its saved id. 1 when the record is cut short or claims more
    // than the stream holds.
    [[nodiscard]] NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;

    // Unlinks a linked module from its machine and empties the module;
    // clears the path.
    void Unload();
    // Loads the module file at the path through the machine's openers and
    // links it under the wanted id (-1 a new one): 0, 1, or the module
    // reader's own result.
    [[nodiscard]] NBXError LoadFromPath(VirtualMachine* vm, const SSystem::SString& modulePath,
                                        int wantedId);
    // Reads the module from an open file and links it under a new id.
    [[nodiscard]] NBXError LoadFromFile(VirtualMachine* vm, SSystem::SFileInterface* file);

    // The script address of a function of the module: bit 24 and the
    // module id in the upper half, the code offset in the lower; 0 for a
    // name not in the table.
    u64 FunctionAddress(const char16_t* name) const;
    // The address of a named variable, 0 for none.
    u64 VariableAddress(const char16_t* name) const;

    SSystem::SString path;
    bool linked = false;

private:
    // Registers the module (refused when another module holds the wanted
    // id) and compiles it as the environment's switches say.
    [[nodiscard]] bool Link(StandardVM* vm, int wantedId);

    StandardVM* machine_ = nullptr;
};

}  // namespace ULCZerova2
