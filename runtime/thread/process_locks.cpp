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
    const u32 systemCount = mutex.systemDepth;
    // The depth reaches 0 before the system lets another thread in.
    mutex.systemDepth = 0;
    mutex.depth.fetch_sub(count);
    mutex.state.store(1);
    // The probe above proved this thread the owner: each release succeeds.
    for (u32 i = 0; i < systemCount; ++i)
        NBX_IGNORE_STATUS(sync_platform::ReleaseMutexHandle(mutex.handle), "held by this thread");
    NBX_IGNORE_STATUS(sync_platform::ReleaseMutexHandle(mutex.handle),
                      "the probe's own hold, held by this thread");
    return count;
}

NBXError RestoreProcessLock(u32 count) {
    SMutex& mutex = ProcessMutex;
    if (count == 0)
        return NBX_SUCCESS;
    // One system level; the others are counted as the holder's own.
    if (!mutex.handle || sync_platform::WaitForHandle(mutex.handle, sync_platform::kInfinite) !=
                             sync_platform::WaitOutcome::Signalled)
        return NBX_FAILURE;
    mutex.owner.store(nbx::platform::CurrentThreadId());
    mutex.depth.fetch_add(count);
    ++mutex.systemDepth;
    mutex.state.store(0);
    return NBX_SUCCESS;
}

}  // namespace SSystem
