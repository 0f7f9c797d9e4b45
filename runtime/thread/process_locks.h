// The two locks shared by the whole process.
//
// ProcessCriticalSection guards reference chains, notification lists, the
// thread stock, the millisecond counter, the registered-window list and the
// upper layers' tables; keep it short and never call out (scripts, windows,
// hooks) while holding it. ProcessMutex serialises the graphics library and
// may be held across long work. Lock order: ProcessMutex, then
// ProcessCriticalSection, never the reverse.
//
// Both are created by SSystem::InitializeRuntime (runtime_startup.h), which
// every file including this header runs from a static initializer before
// its own, so they exist before any use; they are never destroyed, because
// threads may still run while the process exits.
#pragma once

#include "base/types.h"
#include "runtime/object/runtime_startup.h"
#include "runtime/thread/sync.h"

namespace SSystem {

extern SCriticalSection& ProcessCriticalSection;
extern SMutex& ProcessMutex;

// Wait of ProcessMutex; release with ProcessMutex.Unlock().
[[nodiscard]] NBXError WaitProcessLock(u64 milliseconds);

// Releases the calling thread's whole hold on ProcessMutex and returns the
// depth it had (0, and nothing done, when the thread does not hold it).
u32 ReleaseProcessLockAll();
// Takes ProcessMutex back `count` times: 0, or 1 when a wait fails.
[[nodiscard]] NBXError RestoreProcessLock(u32 count);

// ProcessMutex (the graphics lock) for one scope, waited for without limit.
class ProcessLockScope {
public:
    ProcessLockScope() : held(WaitProcessLock(kInfiniteWait) == NBX_SUCCESS) {}
    ~ProcessLockScope() {
        if (held)
            NBX_IGNORE_STATUS(ProcessMutex.Unlock(), "held by this thread");
    }
    ProcessLockScope(const ProcessLockScope&) = delete;
    ProcessLockScope& operator=(const ProcessLockScope&) = delete;

private:
    bool held;
};

}  // namespace SSystem
