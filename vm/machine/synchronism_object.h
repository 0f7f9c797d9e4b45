// ULCZerova2::SynchronismObject: a signed 64-bit count under a lock with a
// manual-reset event that wakes waiters. A wait polls in steps of at most
// 10 ms and ends as soon as the waiting context stops running, so stopping
// a script thread never hangs on one. Three script kinds are built on it:
// SignalEventObject ("SSystem::SignalEvent", count 1 signalled, 0 not),
// SemaphoreObject ("SSystem::Semaphore", free units up to a maximum) and
// MutexObject ("SSystem::Mutex", recursive, owned by a script thread
// object's handle; count 1 free, 0 owned).
#pragma once

#include "runtime/thread/sync.h"
#include "vm/object/buffer_object.h"
#include "vm/object/vm_object.h"

namespace ULCZerova2 {

class SynchronismObject : public Object {
    NBX_DECLARE_CLASS()

public:
    SynchronismObject();
    ~SynchronismObject() override;

    virtual i64 GetValue();
    // 0 taken, 2 the context stopped running, 4 time-out (all bits set:
    // no limit).
    virtual int Wait(Context* context, u64 milliseconds);
    // Called under the lock when a wait succeeds.
    virtual void OnTaken(Context* context);
    // Gives back what a wait took (the kinds say what that is); the base
    // has nothing to give back.
    virtual void Release(Context* context);

    NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm, Context* context) override;
    NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm, Context* context) override;

    // Sets the count and the event to match (count above 0: set).
    void SetValue(i64 newValue);

    SSystem::SSignalEvent event;
    SSystem::SCriticalSection lock;
    i64 value = 0;
};

class SignalEventObject : public SynchronismObject {
    NBX_DECLARE_CLASS()

public:
    explicit SignalEventObject(bool signalled = false);
    const char16_t* GetScriptClassName() override;
    // Signals (count 1); Reset clears (count 0). A successful wait takes
    // nothing, so every waiter passes until Reset.
    void Release(Context* context) override;
    virtual void Reset();
};

class SemaphoreObject : public SynchronismObject {
    NBX_DECLARE_CLASS()

public:
    // An initial count above the maximum becomes the maximum; a negative
    // one stays.
    SemaphoreObject(i64 initialCount = 1, i64 maximumCount = 1);
    const char16_t* GetScriptClassName() override;
    // Takes one unit; the event is reset when none is left.
    void OnTaken(Context* context) override;
    // One unit back, ignored at the maximum.
    void Release(Context* context) override;
    // The count, then the maximum (8 bytes each).
    NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm, Context* context) override;
    NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm, Context* context) override;

    i64 maximum = 1;
};

class MutexObject : public SynchronismObject {
    NBX_DECLARE_CLASS()

public:
    MutexObject();
    const char16_t* GetScriptClassName() override;
    // The owner waiting again only counts up; anyone else waits.
    int Wait(Context* context, u64 milliseconds) override;
    void OnTaken(Context* context) override;
    // Only the owner releases; the last level frees the mutex.
    void Release(Context* context) override;
    // The count (8 bytes), the owner's handle and the depth (4 bytes each).
    NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm, Context* context) override;
    NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm, Context* context) override;

    u32 owner = 0;  // handle of the owning thread object, 0 none
    u32 depth = 0;
};

// The identity of a calling script thread: its thread object's handle, 0
// for a context of no thread.
u32 CallerIdentity(Context* context);

}  // namespace ULCZerova2
