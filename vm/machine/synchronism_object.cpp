/*
 * Lets script contexts block on a count and be woken when it rises. The count, guarded by the
 * lock, is what decides; the event only shortens the sleep between two looks at it. Wait tests the
 * count and calls OnTaken under one hold of the lock, so two waiters cannot take the same unit,
 * and each kind defines in OnTaken and Release what taking and giving back mean. Changes go
 * through SetValue, which keeps the event in step. The exported functions at the end find the
 * object behind a script's `this` and put the result in the accumulator.
 */
#include "vm/machine/synchronism_object.h"

#include "runtime/time/time_clock.h"
#include "vm/machine/native_tables.h"
#include "vm/machine/this_object.h"
#include "vm/machine/thread_object.h"
#include "vm/object/stream_io.h"

NBX_IMPLEMENT_CLASS(ULCZerova2::SynchronismObject, ULCZerova2::Object);
NBX_IMPLEMENT_CLASS(ULCZerova2::SignalEventObject, ULCZerova2::SynchronismObject);
NBX_IMPLEMENT_CLASS(ULCZerova2::SemaphoreObject, ULCZerova2::SynchronismObject);
NBX_IMPLEMENT_CLASS(ULCZerova2::MutexObject, ULCZerova2::SynchronismObject);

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

// Takes the lock itself, which nests, so it can also be called with the lock held, as OnTaken and
// Release do. Count and event change under one hold, so a waiter does not see one without the
// other.
void SynchronismObject::SetValue(i64 newValue) {
    SSystem::SCriticalSectionLock hold(lock);
    value = newValue;
    if (value > 0)
        NBX_IGNORE_STATUS(event.Set(), "the value decides; the event only wakes waiters");
    else
        NBX_IGNORE_STATUS(event.Reset(), "the value decides; the event only wakes waiters");
}

// Taking nothing is what lets a signal event release every waiter until it is reset.
void SynchronismObject::OnTaken(Context*) {}

void SynchronismObject::Release(Context*) {}

// All contexts without a thread share the identity 0 and cannot be told apart by it.
u32 CallerIdentity(Context* context) {
    return context && context->thread ? context->thread->handle : 0;
}

// Loops over run mode, count and time limit. The run mode comes first, so a stopped context takes
// nothing even if the count is positive. A limit of 0 still looks at the count once and then
// returns 4.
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
            // Reset under the lock, right after the count was found empty. A SetValue that follows
            // sets the event again and the sleep below ends at once; outside the lock, this reset
            // could wipe out that signal.
            NBX_IGNORE_STATUS(event.Reset(), "the value decides; the event only wakes waiters");
        }
        u64 step = 10;
        if (limited) {
            const u64 elapsed = SSystem::GetMillisecondTime() - start;
            if (elapsed >= milliseconds)
                return 4;
            // Never sleeps past the limit: with 25 ms and no signal the steps are about 10, 10 and
            // 5. The cap of 10 bounds how late a change of run mode is noticed.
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
    // The event is not saved; SetValue brings it in line with the loaded count.
    SetValue(static_cast<i64>(saved));
    return 0;
}

SignalEventObject::SignalEventObject(bool signalled) {
    // The base constructor has created the event by now, so this also sets its first state.
    SetValue(signalled ? 1 : 0);
}

const char16_t* SignalEventObject::GetScriptClassName() {
    return u"SSystem::SignalEvent";
}

void SignalEventObject::Release(Context*) {
    SetValue(1);
}

void SignalEventObject::Reset() {
    SetValue(0);
}

SemaphoreObject::SemaphoreObject(i64 initialCount, i64 maximumCount) : maximum(maximumCount) {
    SetValue(initialCount > maximumCount ? maximumCount : initialCount);
}

const char16_t* SemaphoreObject::GetScriptClassName() {
    return u"SSystem::Semaphore";
}

void SemaphoreObject::OnTaken(Context*) {
    // Under the lock (Wait holds it); SetValue takes it again, it nests.
    if (value > 0)
        SetValue(value - 1);
}

// Test and increment share one hold of the lock, so two releases at once cannot pass the maximum:
// at 2 of 3 one raises the count to 3 and the other changes nothing.
void SemaphoreObject::Release(Context*) {
    SSystem::SCriticalSectionLock hold(lock);
    if (value < maximum)
        SetValue(value + 1);
}

NBXError SemaphoreObject::Save(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    // One hold for both fields, so that they belong together in the record.
    SSystem::SCriticalSectionLock hold(lock);
    return WriteU64(stream, static_cast<u64>(value)) && WriteU64(stream, static_cast<u64>(maximum))
               ? 0
               : 1;
}

NBXError SemaphoreObject::Load(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    u64 count = 0, limit = 0;
    // Both values are read before either is stored, so a short stream leaves the semaphore as it
    // was.
    if (!ReadU64(stream, count) || !ReadU64(stream, limit))
        return 1;
    SSystem::SCriticalSectionLock hold(lock);
    maximum = static_cast<i64>(limit);
    SetValue(static_cast<i64>(count));
    return 0;
}

MutexObject::MutexObject() {
    SetValue(1);
}

const char16_t* MutexObject::GetScriptClassName() {
    return u"SSystem::Mutex";
}

// Handles the owner's repeated wait here and leaves the rest to the base. The lock is dropped in
// between, which is harmless: only the caller's own wait could make it the owner. The repeated
// wait does not look at the run mode.
int MutexObject::Wait(Context* context, u64 milliseconds) {
    {
        SSystem::SCriticalSectionLock hold(lock);
        // The depth tells whether the mutex is held. The owner alone cannot, since 0 means both no
        // owner and a holder without a thread.
        if (depth != 0 && owner == CallerIdentity(context)) {
            ++depth;
            return 0;
        }
    }
    return SynchronismObject::Wait(context, milliseconds);
}

// Wait calls this under the lock, so owner, depth and count change as one step.
void MutexObject::OnTaken(Context* context) {
    owner = CallerIdentity(context);
    depth = 1;
    SetValue(0);
}

// After two waits by the owner the depth is 2: the first release makes it 1 and the count stays 0,
// the second clears the owner and sets the count to 1, which wakes waiters. The test for 0 keeps
// the depth from wrapping.
void MutexObject::Release(Context* context) {
    SSystem::SCriticalSectionLock hold(lock);
    if (owner != CallerIdentity(context))
        return;
    if (depth != 0)
        --depth;
    if (depth == 0) {
        owner = 0;
        SetValue(1);
    }
}

NBXError MutexObject::Save(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    SSystem::SCriticalSectionLock hold(lock);
    return WriteU64(stream, static_cast<u64>(value)) && WriteU32(stream, owner) &&
                   WriteU32(stream, depth)
               ? 0
               : 1;
}

NBXError MutexObject::Load(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    u64 count = 0;
    u32 savedOwner = 0, savedDepth = 0;
    if (!ReadU64(stream, count) || !ReadU32(stream, savedOwner) || !ReadU32(stream, savedDepth))
        return 1;
    SSystem::SCriticalSectionLock hold(lock);
    // The owner is restored as a bare handle, so ownership carries on only for a thread object
    // that has the same handle after loading.
    owner = savedOwner;
    depth = savedDepth;
    SetValue(static_cast<i64>(count));
    return 0;
}

}  // namespace ULCZerova2

extern "C" {

// Returns null on success and an error text otherwise; the accumulator is written only on success.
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
    // The result codes 0, 2 and 4 pass through as they are. A script argument of -1 has all bits
    // set and so waits without limit.
    context->r[ULCZerova2Processor::kRegAcc] =
        static_cast<u64>(static_cast<i64>(sync->Wait(context, args[1])));
    return nullptr;
}

}  // extern "C"
