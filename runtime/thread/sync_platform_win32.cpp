// Win32 wait handles and threads.
#include <windows.h>
// after windows.h
#include <objbase.h>
#include <process.h>

#include "runtime/thread/sync_platform.h"

namespace SSystem::sync_platform {

// Maps the wait-handle interface straight onto kernel objects: a SyncHandle here is the Win32
// HANDLE itself, so waits, sets and closes pass through without a wrapper or a reference count. A
// new thread gets its entry and argument through a small heap record, which changes owner once the
// thread has started. The thread's handle becomes signalled when the thread ends.
SyncHandle CreateEventHandle(bool manualReset, bool initialState) {
    return CreateEventA(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE, nullptr);
}

SyncHandle CreateMutexHandle() {
    return CreateMutexA(nullptr, FALSE, nullptr);
}

void CloseSyncHandle(SyncHandle handle) {
    if (handle)
        CloseHandle(handle);
}

WaitOutcome WaitForHandle(SyncHandle handle, u32 milliseconds) {
    switch (WaitForSingleObject(handle, milliseconds)) {
        case WAIT_OBJECT_0:
            return WaitOutcome::Signalled;
        case WAIT_TIMEOUT:
            return WaitOutcome::TimedOut;
        default:  // WAIT_FAILED, WAIT_ABANDONED
            return WaitOutcome::Failed;
    }
}

bool SetEventHandle(SyncHandle handle) {
    return SetEvent(handle) != FALSE;
}
bool ResetEventHandle(SyncHandle handle) {
    return ResetEvent(handle) != FALSE;
}
bool ReleaseMutexHandle(SyncHandle handle) {
    return ReleaseMutex(handle) != FALSE;
}

namespace {

struct ThreadStart {
    ThreadEntryFunction entry;
    void* argument;
};

unsigned __stdcall ThreadTrampoline(void* start) {
    // Copied out and freed before the entry runs, so the record does not stay allocated for the
    // thread's whole life.
    const ThreadStart copy = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    return copy.entry(copy.argument);
}

}  // namespace

SyncHandle StartThread(ThreadEntryFunction entry, void* argument, u32* threadId, u32 stackSize) {
    // _beginthreadex rather than CreateThread so that the C run-time's
    // per-thread data is set up and freed with the thread.
    auto* start = new (std::nothrow) ThreadStart{entry, argument};
    if (!start)
        return nullptr;
    unsigned id = 0;
    // With a size given, the flag makes it the reserved stack rather than the memory committed at
    // the start.
    const uintptr_t thread = _beginthreadex(nullptr, stackSize, ThreadTrampoline, start,
                                            stackSize ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, &id);
    // On failure no thread took the record over, so it is freed here. After success it belongs to
    // the trampoline and may already be gone.
    if (!thread) {
        delete start;
        return nullptr;
    }
    if (threadId)
        *threadId = id;
    return reinterpret_cast<SyncHandle>(thread);
}

void InitializeRuntimeThread() {
    // Apartment threading, never undone: the thread's COM objects may outlive
    // the procedure it runs.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

u32 AffinityProcessorCount() {
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask))
        return 0;
    u32 count = 0;
    // Each step clears the lowest set bit, so the loop runs once per set bit: 1011 becomes 1010,
    // 1000, then 0, giving 3.
    for (DWORD_PTR mask = systemMask; mask; mask &= mask - 1)
        ++count;
    return count;
}

}  // namespace SSystem::sync_platform
