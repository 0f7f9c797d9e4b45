// ULCZerova2::SynchronismObject: a signed 64-bit count under a lock with a
// manual-reset event that wakes waiters. A wait polls in steps of at most
// 10 ms and ends as soon as the waiting context stops running, so stopping
// a script thread never hangs on one. SignalEventObject is the
// "SSystem::SignalEvent" built on it.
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
};

}  // namespace ULCZerova2
