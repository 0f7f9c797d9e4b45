// Waits, events and the recursive mutex on top of the platform handles.
#include "runtime/thread/sync.h"

#include "runtime/thread/sync_platform.h"
#include "runtime/thread/sync_window_list.h"

namespace SSystem {

NBX_IMPLEMENT_CLASS(SSystem::SSynchronismInterface, NBXObject);
NBX_IMPLEMENT_CLASS(SSystem::SSynchronism, SSystem::SSynchronismInterface);
NBX_IMPLEMENT_CLASS(SSystem::SSignalEvent, SSystem::SSynchronism);
NBX_IMPLEMENT_CLASS(SSystem::SMutex, SSystem::SSynchronism);
NBX_IMPLEMENT_CLASS(SSystem::SCriticalSection, NBXObject);

SSynchronism::~SSynchronism() {
    SSynchronism::Close();
}

void SSynchronism::OnAcquired() {}

void SSynchronism::Close() {
    if (handle) {
        sync_platform::CloseSyncHandle(handle);
        handle = nullptr;
    }
}

bool SSynchronism::IsSignalled() {
    return state.load() != 0;
}

namespace {

[[nodiscard]] NBXError OutcomeToResult(sync_platform::WaitOutcome outcome) {
    switch (outcome) {
        case sync_platform::WaitOutcome::Signalled:
            return NBX_SUCCESS;
        case sync_platform::WaitOutcome::TimedOut:
            return NBX_TIMEOUT;
        default:
            return NBX_FAILURE;
    }
}

// A thread that owns an engine window keeps it painting while it waits:
// short waits with one pending paint request serviced between them.
sync_platform::WaitOutcome WaitWhilePainting(SyncHandle handle, void* window) {
    for (;;) {
        const sync_platform::WaitOutcome outcome = sync_platform::WaitForHandle(handle, 10);
        if (outcome != sync_platform::WaitOutcome::TimedOut)
            return outcome;
        const WindowPaintHooks hooks = GetWindowPaintHooks();
        if (hooks.dispatchPendingPaint)
            hooks.dispatchPendingPaint(window);
    }
}

}  // namespace

NBXError SSynchronism::Wait(u64 milliseconds) {
    if (!handle)
        return NBX_FAILURE;
    sync_platform::WaitOutcome outcome;
    if (milliseconds >= kInfiniteWaitThreshold) {
        void* window = FindWindowOfCallingThread();
        outcome = window ? WaitWhilePainting(handle, window)
                         : sync_platform::WaitForHandle(handle, sync_platform::kInfinite);
    } else {
        outcome = sync_platform::WaitForHandle(handle, static_cast<u32>(milliseconds));
    }
    if (outcome == sync_platform::WaitOutcome::Signalled)
        OnAcquired();
    return OutcomeToResult(outcome);
}

bool SSignalEvent::Create(bool manualReset, bool initialState) {
    Close();
    handle = sync_platform::CreateEventHandle(manualReset, initialState);
    state.store(initialState ? 1 : 0);
    return handle != nullptr;
}

bool SSignalEvent::IsSignalled() {
    return handle &&
           sync_platform::WaitForHandle(handle, 0) == sync_platform::WaitOutcome::Signalled;
}

bool SSignalEvent::Set() {
    // The state first: a waiter may delete the event once it is signalled.
    state.store(1);
    return handle && sync_platform::SetEventHandle(handle);
}

bool SSignalEvent::Reset() {
    const bool done = handle && sync_platform::ResetEventHandle(handle);
    state.store(0);
    return done;
}

bool SMutex::Create() {
    Close();
    handle = sync_platform::CreateMutexHandle();
    state.store(1);
    owner.store(0);
    depth.store(0);
    systemDepth = 0;
    return handle != nullptr;
}

NBXError SMutex::Wait(u64 milliseconds) {
    // A taker sets the owner before it counts its level, and a holder
    // counts its last level down before the system releases it: a held
    // depth read before an owner of this thread proves this thread holds
    // the mutex. The system call would only count up, and under wine it
    // is a round trip to the server.
    if (handle && depth.load() != 0 && owner.load() == nbx::platform::CurrentThreadId()) {
        depth.fetch_add(1);
        return NBX_SUCCESS;
    }
    return SSynchronism::Wait(milliseconds);
}

void SMutex::OnAcquired() {
    owner.store(nbx::platform::CurrentThreadId());
    depth.fetch_add(1);
    ++systemDepth;
    state.store(0);
}

bool SMutex::Unlock() {
    // Only the holder may touch the counters; the system call below stays
    // the authority for the rare stale-owner case.
    if (!handle || owner.load() != nbx::platform::CurrentThreadId() || depth.load() == 0)
        return false;
    if (depth.load() > systemDepth) {  // a level the system never counted
        depth.fetch_sub(1);
        return true;
    }
    const u32 oldState = state.load();
    if (depth.fetch_sub(1) == 1)
        state.store(1);
    --systemDepth;
    if (sync_platform::ReleaseMutexHandle(handle))
        return true;
    ++systemDepth;
    depth.fetch_add(1);
    state.store(oldState);
    return false;
}

}  // namespace SSystem
