// The natives and factories of the three script sync kinds.
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "vm/machine/synchronism_object.h"

using ULCZerova2::MutexObject;
using ULCZerova2::ReturnNewObject;
using ULCZerova2::SemaphoreObject;
using ULCZerova2::SignalEventObject;
using ULCZerova2::ThisObject;
using ULCZerova2Processor::Context;

extern "C" {

// Lets scripts create signal events, semaphores and mutexes and work with them. A factory builds
// its object from fixed arguments, while the Create native of the same kind takes them from the
// script's slots, if it has any, and hands the object back through ReturnNewObject. The remaining
// natives first resolve slot 0 with ThisObject. They return an error text when that gives null,
// and null once the call has been made.
ULCZerova2::Object* ulc_new_object_SSystem_SignalEvent(Context*, u32) {
    return new SignalEventObject(false);
}

ULCZerova2::Object* ulc_new_object_SSystem_Semaphore(Context*, u32) {
    return new SemaphoreObject(1, 1);
}

ULCZerova2::Object* ulc_new_object_SSystem_Mutex(Context*, u32) {
    return new MutexObject;
}

// Slot 0 is the first real argument here, not a `this`, because the object does not exist before
// the call.
const char16_t* ulc_nakedcall_SSystem_SignalEvent_Create(Context* context, const u64* args) {
    ReturnNewObject(context, new SignalEventObject(ULCZerova2::SlotBoolean(args[0])));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_SignalEvent_SetSignal(Context* context, const u64* args) {
    auto* event = ThisObject<SignalEventObject>(context, args[0]);
    // Has to stay ahead of the call below, which dereferences the pointer.
    if (!event)
        return ULC_INVALID_THIS(u"SignalEvent", u"SetSignal");
    event->Release(context);
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_SignalEvent_ResetSignal(Context* context, const u64* args) {
    auto* event = ThisObject<SignalEventObject>(context, args[0]);
    if (!event)
        return ULC_INVALID_THIS(u"SignalEvent", u"ResetSignal");
    event->Reset();
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Semaphore_Create(Context* context, const u64* args) {
    // Both counts come from the script as 64-bit values and are passed on unchecked, whereas the
    // factory above fixes them at 1 and 1.
    ReturnNewObject(context, new SemaphoreObject(ULCZerova2::SlotInt64(args[0]),
                                                 ULCZerova2::SlotInt64(args[1])));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Semaphore_Release(Context* context, const u64* args) {
    auto* semaphore = ThisObject<SemaphoreObject>(context, args[0]);
    if (!semaphore)
        return ULC_INVALID_THIS(u"SSemaphore", u"Release");
    semaphore->Release(context);
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Mutex_Create(Context* context, const u64*) {
    ReturnNewObject(context, new MutexObject);
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Mutex_Release(Context* context, const u64* args) {
    auto* mutex = ThisObject<MutexObject>(context, args[0]);
    if (!mutex)
        return ULC_INVALID_THIS(u"Mutex", u"Release");
    mutex->Release(context);
    return nullptr;
}

}  // extern "C"
