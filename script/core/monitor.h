// PLObject::Monitor: one waiting thread's event in an object's waiter list.
#pragma once

#include "runtime/thread/sync.h"
#include "script/core/pl_object.h"

namespace Pellion {

class PLObject::Monitor : public SSystem::SSignalEvent {
public:
    enum : u32 {
        kWaitEnter = 0,   // waiting for the monitor to become free
        kWaitNotify = 1,  // waiting in WaitMonitor to be notified
    };
    explicit Monitor(u32 kind) : kind(kind) {}

    u32 kind;
    Monitor* next = nullptr;
};

}  // namespace Pellion
