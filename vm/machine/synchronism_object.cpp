#include "vm/machine/synchronism_object.h"

#include "runtime/time/time_clock.h"
#include "vm/machine/native_tables.h"
#include "vm/machine/this_object.h"
#include "vm/object/stream_io.h"

NBX_IMPLEMENT_CLASS(ULCZerova2::SynchronismObject, ULCZerova2::Object);
NBX_IMPLEMENT_CLASS(ULCZerova2::SignalEventObject, ULCZerova2::SynchronismObject);

namespace ULCZerova2 {

using namespace ULCZerova2Processor;

SynchronismObject::SynchronismObject() {
    NBX_IGNORE_STATUS(event.Create(true, false),
                      "without the event Wait polls the value, which decides anyway");
}

SynchronismObject::~SynchronismObject() {
    event.Close();
}

i64 SynchronismObject::GetValue() {
    SSystem::SCriticalSectionLock hold(lock);
    return value;
}

void SynchronismObject::SetValue(i64 newValue) {
    SSystem::SCriticalSectionLock hold(lock);
    value = newValue;
    if (value > 0)
        NBX_IGNORE_STATUS(event.Set(), "the value decides; the event only wakes waiters");
    else
        NBX_IGNORE_STATUS(event.Reset(), "the value decides; the event only wakes waiters");
}

void SynchronismObject::OnTaken(Context*) {}

int SynchronismObject::Wait(Context* context, u64 milliseconds) {
    const bool limited = milliseconds != ~u64{0};
    const u64 start = limited ? SSystem::GetMillisecondTime() : 0;
    for (;;) {
        if (context->LoadRunMode() != kRunRunning)
            return 2;
        {
            SSystem::SCriticalSectionLock hold(lock);
            if (value > 0) {
                OnTaken(context);
                return 0;
            }
            NBX_IGNORE_STATUS(event.Reset(), "the value decides; the event only wakes waiters");
        }
        u64 step = 10;
        if (limited) {
            const u64 elapsed = SSystem::GetMillisecondTime() - start;
            if (elapsed >= milliseconds)
                return 4;
            step = std::min<u64>(milliseconds - elapsed, 10);
        }
        NBX_IGNORE_STATUS(event.Wait(step),
                          "a wake-up, a timeout and a failure all lead back to the value");
    }
}

NBXError SynchronismObject::Save(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    return WriteU64(stream, static_cast<u64>(GetValue())) ? 0 : 1;
}

NBXError SynchronismObject::Load(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    u64 saved = 0;
    if (!ReadU64(stream, saved))
        return 1;
    SetValue(static_cast<i64>(saved));
    return 0;
}

SignalEventObject::SignalEventObject(bool signalled) {
    SetValue(signalled ? 1 : 0);
}

const char16_t* SignalEventObject::GetScriptClassName() {
    return u"SSystem::SignalEvent";
}

}  // namespace ULCZerova2

extern "C" {

const char16_t* ulc_nakedcall_SSystem_Synchronism_Value(ULCZerova2Processor::Context* context,
                                                        const u64* args) {
    auto* sync = ULCZerova2::ThisObject<ULCZerova2::SynchronismObject>(context, args[0]);
    if (!sync)
        return u"invalid this pointer at Synchronism::Value";
    context->r[ULCZerova2Processor::kRegAcc] = static_cast<u64>(sync->GetValue());
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Synchronism_Wait(ULCZerova2Processor::Context* context,
                                                       const u64* args) {
    auto* sync = ULCZerova2::ThisObject<ULCZerova2::SynchronismObject>(context, args[0]);
    if (!sync)
        return u"invalid this pointer at Synchronism::Wait";
    context->r[ULCZerova2Processor::kRegAcc] =
        static_cast<u64>(static_cast<i64>(sync->Wait(context, args[1])));
    return nullptr;
}

}  // extern "C"
