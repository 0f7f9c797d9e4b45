/*
 * Gives the script class its factory, its attach native, its saved form and its restore step. The
 * factory makes an object whose interface is 0, the attach native stores an address in it, and
 * Save writes that one number. On a restore Load must run before Resume, because Resume acts on
 * the field that Load fills.
 */
#include "natives/volatile_object.h"

#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "vm/machine/standard_vm.h"
#include "vm/object/stream_io.h"

NBX_IMPLEMENT_CLASS(ULCZerova2::ULCVolatileObject, ULCZerova2::Object);

namespace ULCZerova2 {

const char16_t* ULCVolatileObject::GetScriptClassName() {
    return u"SSystem::VolatileObject";
}

NBXError ULCVolatileObject::Save(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    // WriteU64 yields true on success, so the test turns it round into an error code: 0 for
    // written, 1 for failed.
    return WriteU64(stream, volatileInterface) ? 0 : 1;
}

NBXError ULCVolatileObject::Load(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    u64 saved = 0;
    volatileInterface = ReadU64(stream, saved) ? saved : 0;
    return 0;
}

NBXError ULCVolatileObject::Resume(VirtualMachine* vm, Context*) {
    // An object that never had an interface attached, or whose read came up short, holds 0 here
    // and counts as resumed.
    if (volatileInterface == 0 || !vm)
        return 0;
    if (auto* standard = static_cast<StandardVM*>(vm->DynamicCast(&StandardVM::classInfo))) {
        // The local copy keeps the argument fixed even if the called method attaches another
        // interface to this object.
        const u64 argument = volatileInterface;
        (void)standard->CallVirtual(argument, 0, &argument, 1);
    }
    return 0;
}

}  // namespace ULCZerova2

using ULCZerova2::ULCVolatileObject;
using ULCZerova2Processor::Context;

extern "C" {

ULCZerova2::Object* ulc_new_object_SSystem_VolatileObject(Context*, u32) {
    return new ULCVolatileObject;
}

const char16_t* ulc_nakedcall_SSystem_VolatileObject_AttachVolatileInterface(Context* context,
                                                                             const u64* args) {
    auto* object = ULCZerova2::ThisObject<ULCVolatileObject>(context, args[0]);
    if (!object)
        return ULC_INVALID_THIS(u"VolatileObject", u"AttachVolatileInterface");
    object->AttachVolatileInterface(args[1]);
    return nullptr;
}

}  // extern "C"
