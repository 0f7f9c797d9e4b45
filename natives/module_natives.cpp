// The wrapper, factory and natives of "SSystem::Module".
#include "environment/core/environment.h"
#include "natives/module_object.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/saved_text.h"
#include "runtime/object/object_cast.h"
#include "runtime/system/platform_utilities.h"
#include "vm/machine/standard_vm.h"
#include "vm/machine/thread_object.h"
#include "vm/object/stream_io.h"

namespace ULCZerova2 {

ULC_IMPLEMENT_WRAPPER_CLASS(ModuleObject, ULCVolatileObject, ExecutableModule)

const char16_t* ModuleObject::GetScriptClassName() {
    return u"SSystem::Module";
}

// Releasing the object must unlink it first, or the machine would go on listing a module whose
// object is gone.
void ModuleObject::OnRelease(VirtualMachine*, Context*) {
    Unload();
}

// Does nothing harmful on an object that was never linked: it just clears the fields. A linked
// module leaves the machine before Reset empties it, so the machine does not hold an emptied one.
void ModuleObject::Unload() {
    if (linked && machine_) {
        ThreadObject* context = machine_->TakePooledContext();
        machine_->RemoveModuleWith(context, this);
        if (context)
            machine_->ReturnPooledContext(context);
        Reset();
    }
    linked = false;
    machine_ = nullptr;
    path = SSystem::SString();
}

// Returns true only once the module is registered. On failure the fields linked and machine_ stay
// unset and the caller has to Reset what was read.
bool ModuleObject::Link(StandardVM* vm, int wantedId) {
    {
        MachineLock hold(vm);
        // A restore asks for its former id; one another module holds now is
        // not taken from it.
        if (wantedId >= 0 && static_cast<u32>(wantedId) < vm->modules.size() &&
            vm->modules[static_cast<u32>(wantedId)])
            return false;
    }
    ThreadObject* context = vm->TakePooledContext();
    const char16_t* failure = vm->AddModuleWith(context, this, wantedId);
    if (context)
        vm->ReturnPooledContext(context);
    if (failure) {
        // The message goes to the debug output only; the caller learns just that linking failed.
        // The array is the buffer for the converted text and must outlive its use.
        SSystem::SArray<unsigned char> narrow;
        const char* text = SSystem::SString(failure).ToAnsi(narrow);
        SSystem::DebugPrint("%s\n", text ? text : "");
        // Taken out again without running its finalisers.
        vm->RemoveModuleWith(nullptr, this);
        return false;
    }
    auto* environment = SSystem::DynamicCast<SSystem::SEnvironment>(vm->GetEnvironment());
    // Without an environment the module is compiled with every feature bit set; with one,
    // compilation happens only when its JIT switch is on.
    if (!environment) {
        CompileNative(0, ~0u, ~0u);
    } else if (environment->IsJitCompilerEnabled()) {
        // The 64-bit feature mask is passed as two halves, low first: 0x0000000200000005 becomes 5
        // and 2.
        const u64 features = environment->GetRequiredProcessorFeatures();
        CompileNative(environment->IsJitBoundaryEnabled() ? 0 : 1, static_cast<u32>(features),
                      static_cast<u32>(features >> 32));
    }
    // Set last, so that Unload asks the machine to remove only a module it really registered.
    machine_ = vm;
    linked = true;
    return true;
}

// The old module is dropped before anything is checked, so a failed load leaves the object empty
// rather than on its former module. Do not pass this object's own path member: Unload clears it
// before the file is opened.
NBXError ModuleObject::LoadFromPath(VirtualMachine* vm, const SSystem::SString& modulePath,
                                    int wantedId) {
    Unload();
    auto* standard =
        vm ? static_cast<StandardVM*>(vm->DynamicCast(&StandardVM::classInfo)) : nullptr;
    // Linking needs the module table and context pool of a StandardVM, so a null or other machine
    // is refused.
    if (!standard)
        return 1;
    SSystem::SFileInterface* file = standard->OpenFile(modulePath.GetText(), 0x12);
    if (!file)
        return 1;
    NBXError result = ExecutableModule::Load(file);
    if (result == 0 && !Link(standard, wantedId))
        result = 1;
    // The path is recorded only after a successful link; Save writes it and a restore loads from
    // it.
    if (result == 0)
        path = modulePath;
    else
        Reset();
    // The file was opened here and is deleted on success and failure alike.
    delete file;
    return result;
}

// The file stays the caller's and is not deleted. The path remains empty after Unload, so a
// restore does not reload such a module, and any reader error is reported as 1.
NBXError ModuleObject::LoadFromFile(VirtualMachine* vm, SSystem::SFileInterface* file) {
    Unload();
    auto* standard =
        vm ? static_cast<StandardVM*>(vm->DynamicCast(&StandardVM::classInfo)) : nullptr;
    if (!standard)
        return 1;
    NBXError result = ExecutableModule::Load(file);
    if (result == 0 && !Link(standard, -1))
        result = 1;
    if (result != 0)
        Reset();
    return result == 0 ? 0 : 1;
}

// A module without an id has no code address, hence the test for a negative number. With module id
// 3 and code offset 0x40 the result is 0x0100000300000040.
u64 ModuleObject::FunctionAddress(const char16_t* name) const {
    const FunctionRecord* record = FindFunction(name);
    if (!record || moduleNumber < 0)
        return 0;
    return u64{ULCZerova2Processor::kCodeHandle | (static_cast<u32>(moduleNumber) & 0xFFFFFF)}
               << 32 |
           record->codeOffset;
}

u64 ModuleObject::VariableAddress(const char16_t* name) const {
    const SymbolInfo* symbol = FindSymbol(name);
    return symbol ? symbol->address : 0;
}

// Writing stops at the first failure. A module number of -1 is stored as 0xFFFFFFFF, which Load
// turns back into -1.
NBXError ModuleObject::Save(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    return WriteU64(stream, volatileInterface) && WriteSavedText(stream, path) &&
                   WriteU32(stream, static_cast<u32>(moduleNumber))
               ? 0
               : 1;
}

NBXError ModuleObject::Load(SSystem::SFileInterface* stream, VirtualMachine* vm, Context*) {
    u64 interface = 0;
    u32 id = 0;
    SSystem::SString savedPath;
    // The whole record is read into locals first, so one cut short leaves the object as it was.
    if (!ReadU64(stream, interface) || !ReadSavedText(stream, savedPath) || !ReadU32(stream, id))
        return 1;
    volatileInterface = interface;
    // A failed reload does not fail the restore: the object comes back unlinked and with an empty
    // path. A negative saved id asks for a new one; others keep their low 24 bits, as in
    // FunctionAddress.
    if (savedPath.GetLength() != 0)
        (void)LoadFromPath(vm, savedPath,
                           static_cast<int>(id) < 0 ? -1 : static_cast<int>(id & 0xFFFFFF));
    return 0;
}

}  // namespace ULCZerova2

using ULCZerova2::ModuleObject;
using ULCZerova2::ThisObject;
using ULCZerova2Processor::Context;

extern "C" {

// The object starts unlinked and without a path until LoadModule or ReadModule fills it.
ULCZerova2::Object* ulc_new_object_SSystem_Module(Context*, u32) {
    return new ModuleObject;
}

const char16_t* ulc_nakedcall_SSystem_Module_LoadModule(Context* context, const u64* args) {
    auto* module = ThisObject<ModuleObject>(context, args[0]);
    if (!module)
        return u"invalid this pointer at Module::LoadModule";
    SSystem::SString name;
    if (!ULCZerova2::ReadInputText(context, args[1], name))
        return u"invalid pointer for pszFileName at Module::LoadModule";
    // A load that fails is a result in the return register, not a raised message. The -1 leaves
    // the choice of id to the machine.
    ULCZerova2::ReturnResult(context,
                             static_cast<i32>(module->LoadFromPath(context->machine, name, -1)));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Module_ReadModule(Context* context, const u64* args) {
    auto* module = ThisObject<ModuleObject>(context, args[0]);
    if (!module)
        return u"invalid this pointer at Module::ReadModule";
    // The argument may be any object that answers for the file interface; zero is refused.
    auto* file = ULCZerova2::ObjectArgument<SSystem::SFileInterface>(context, args[1]);
    if (!file)
        return u"invalid object pointer at pFile at Module::ReadModule";
    ULCZerova2::ReturnResult(context,
                             static_cast<i32>(module->LoadFromFile(context->machine, file)));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Module_FindFunction(Context* context, const u64* args) {
    auto* module = ThisObject<ModuleObject>(context, args[0]);
    if (!module)
        return u"invalid this pointer at Module::FindFunction";
    SSystem::SString name;
    if (!ULCZerova2::ReadInputText(context, args[1], name))
        return u"invalid pointer for pszFuncName at Module::FindFunction";
    // An unknown name gives the script 0 and no message. A null name pointer is read as an empty
    // text and looked up like any other.
    ULCZerova2::ReturnValue(context, module->FunctionAddress(name.GetText()));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Module_FindVariable(Context* context, const u64* args) {
    auto* module = ThisObject<ModuleObject>(context, args[0]);
    if (!module)
        return u"invalid this pointer at Module::FindVariable";
    SSystem::SString name;
    if (!ULCZerova2::ReadInputText(context, args[1], name))
        return u"invalid pointer for pszFuncName at Module::FindVariable";
    // As with functions, 0 stands for a name that was not found.
    ULCZerova2::ReturnValue(context, module->VariableAddress(name.GetText()));
    return nullptr;
}

}  // extern "C"
