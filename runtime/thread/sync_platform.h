// The operating-system side of the runtime layer's wait handles and
// threads: Win32 kernel objects on Windows, condition-variable objects on
// other systems. Handles are opaque; a null handle is no handle.
#pragma once

#include "base/types.h"
#include "runtime/thread/sync.h"

namespace SSystem::sync_platform {

inline constexpr u32 kInfinite = 0xFFFFFFFFu;

enum class WaitOutcome { Signalled, TimedOut, Failed };

[[nodiscard]] SyncHandle CreateEventHandle(bool manualReset, bool initialState);
// A recursive mutex, not owned.
[[nodiscard]] SyncHandle CreateMutexHandle();
void CloseSyncHandle(SyncHandle handle);

// Waits up to `milliseconds` (kInfinite: no limit). A mutex is acquired
// (recursively for its owner) and an automatic-reset event reset by a
// successful wait. An abandoned mutex is a failure.
WaitOutcome WaitForHandle(SyncHandle handle, u32 milliseconds);
[[nodiscard]] bool SetEventHandle(SyncHandle handle);
[[nodiscard]] bool ResetEventHandle(SyncHandle handle);
// False when the calling thread does not hold the mutex.
[[nodiscard]] bool ReleaseMutexHandle(SyncHandle handle);

// Starts a thread running entry(argument). The handle is signalled once the
// thread has ended; the new thread's id goes to *threadId. Null on failure.
using ThreadEntryFunction = u32 (*)(void* argument);
// stackSize 0 takes the system's default stack.
[[nodiscard]] SyncHandle StartThread(ThreadEntryFunction entry, void* argument, u32* threadId,
                                     u32 stackSize = 0);

// Per-thread set-up of a runtime thread: OLE (apartment threading) on
// Windows, nothing elsewhere.
void InitializeRuntimeThread();

// The number of processors the process may run on (bits of the affinity
// mask); 0 when it cannot be read.
u32 AffinityProcessorCount();

}  // namespace SSystem::sync_platform
