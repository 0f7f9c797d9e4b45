// Storage and the release-all / restore operations of the process locks.
#include "runtime/thread/process_locks.h"

#include "runtime/thread/sync_platform.h"

namespace SSystem {

namespace {

// Raw storage, constant-initialised, so the references below are valid
// before any dynamic initialisation; the objects themselves are built in
// place by InitializeRuntime and never destroyed.
template <class T>
union ProcessLockStorage {
    constexpr ProcessLockStorage() : none() {}
    ~ProcessLockStorage() {}
    char none;
    T object;
};

constinit ProcessLockStorage<SCriticalSection> criticalSectionStorage;
constinit ProcessLockStorage<SMutex> mutexStorage;

}  // namespace

constinit SCriticalSection& ProcessCriticalSection = criticalSectionStorage.object;
constinit SMutex& ProcessMutex = mutexStorage.object;

namespace runtime_detail {

bool CreateProcessLocks() {
    new (&criticalSectionStorage.object) SCriticalSection();
    new (&mutexStorage.object) SMutex();
    return mutexStorage.object.Create();
}

}  // namespace runtime_detail

NBXError WaitProcessLock(u64 milliseconds) {
    return ProcessMutex.Wait(milliseconds);
}

u32 ReleaseProcessLockAll() {
    SMutex& mutex = ProcessMutex;
    if (!mutex.handle || mutex.owner.load() != nbx::platform::CurrentThreadId())
        return 0;
    // The probe succeeds at once for the owner; it also proves that the
    // owner field is not stale (another thread's id reused).
    if (sync_platform::WaitForHandle(mutex.handle, 0) != sync_platform::WaitOutcome::Signalled)
        return 0;
    const u32 count = mutex.depth.load();
    // The probe above proved this thread the owner: each release succeeds.
    for (u32 i = 0; i < count; ++i) {
        NBX_IGNORE_STATUS(sync_platform::ReleaseMutexHandle(mutex.handle), "held by this thread");
        mutex.depth.fetch_sub(1);
    }
    NBX_IGNORE_STATUS(sync_platform::ReleaseMutexHandle(mutex.handle),
                      "the probe's own hold, held by this thread");
    return count;
}

NBXError RestoreProcessLock(u32 count) {
    SMutex& mutex = ProcessMutex;
    for (u32 i = 0; i < count; ++i) {
        if (!mutex.handle || sync_platform::WaitForHandle(mutex.handle, sync_platform::kInfinite) !=
                                 sync_platform::WaitOutcome::Signalled)
            return NBX_FAILURE;
        mutex.owner.store(nbx::platform::CurrentThreadId());
        mutex.depth.fetch_add(1);
    }
    return NBX_SUCCESS;
}

}  // namespace SSystem
