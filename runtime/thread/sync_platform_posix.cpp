// Wait handles and threads on POSIX systems: each handle is a small
// reference-counted object with a mutex and a condition variable, so that a
// handle closed while another thread still waits on it (or while its thread
// still runs) stays valid until the last user lets go.
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "base/platform/platform.h"
#include "runtime/thread/sync_platform.h"

namespace SSystem::sync_platform {

namespace {

enum class Kind { Event, Mutex, Thread };

struct WaitObject {
    explicit WaitObject(Kind k) : kind(k) {}

    void AddReference() { references.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // Whether a wait by `thread` would succeed now; called with `lock` held.
    bool Available(u32 thread) const {
        switch (kind) {
            case Kind::Event:
            case Kind::Thread:
                return signalled;
            case Kind::Mutex:
                return count == 0 || owner == thread;
        }
        return false;
    }
    // Takes what a successful wait takes; called with `lock` held.
    void Acquire(u32 thread) {
        if (kind == Kind::Mutex) {
            owner = thread;
            ++count;
        } else if (kind == Kind::Event && !manualReset) {
            signalled = false;
        }
    }

    const Kind kind;
    std::atomic<int> references{1};
    std::mutex lock;
    std::condition_variable changed;
    bool manualReset = true;
    bool signalled = false;
    u32 owner = 0;
    u32 count = 0;
};

WaitObject* ToObject(SyncHandle handle) {
    return static_cast<WaitObject*>(handle);
}

}  // namespace

SyncHandle CreateEventHandle(bool manualReset, bool initialState) {
    auto* object = new (std::nothrow) WaitObject(Kind::Event);
    if (!object)
        return nullptr;
    object->manualReset = manualReset;
    object->signalled = initialState;
    return object;
}

SyncHandle CreateMutexHandle() {
    return new (std::nothrow) WaitObject(Kind::Mutex);
}

void CloseSyncHandle(SyncHandle handle) {
    if (handle)
        ToObject(handle)->Release();
}

WaitOutcome WaitForHandle(SyncHandle handle, u32 milliseconds) {
    if (!handle)
        return WaitOutcome::Failed;
    WaitObject* object = ToObject(handle);
    const u32 self = nbx::platform::CurrentThreadId();
    object->AddReference();
    WaitOutcome outcome = WaitOutcome::Signalled;
    {
        std::unique_lock<std::mutex> guard(object->lock);
        const auto ready = [&] { return object->Available(self); };
        if (milliseconds == kInfinite) {
            object->changed.wait(guard, ready);
        } else if (!object->changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                             ready)) {
            outcome = WaitOutcome::TimedOut;
        }
        if (outcome == WaitOutcome::Signalled)
            object->Acquire(self);
    }
    object->Release();
    return outcome;
}

bool SetEventHandle(SyncHandle handle) {
    WaitObject* object = ToObject(handle);
    if (!object || object->kind != Kind::Event)
        return false;
    // Notified under the lock: a waiter may close the event as soon as it
    // returns, and it cannot return before the lock is free.
    std::lock_guard<std::mutex> guard(object->lock);
    object->signalled = true;
    object->changed.notify_all();
    return true;
}

bool ResetEventHandle(SyncHandle handle) {
    WaitObject* object = ToObject(handle);
    if (!object || object->kind != Kind::Event)
        return false;
    std::lock_guard<std::mutex> guard(object->lock);
    object->signalled = false;
    return true;
}

bool ReleaseMutexHandle(SyncHandle handle) {
    WaitObject* object = ToObject(handle);
    if (!object || object->kind != Kind::Mutex)
        return false;
    // Notified under the lock, as SetEventHandle does: the next owner may
    // close the mutex.
    std::lock_guard<std::mutex> guard(object->lock);
    if (object->count == 0 || object->owner != nbx::platform::CurrentThreadId())
        return false;
    if (--object->count == 0)
        object->changed.notify_all();
    return true;
}

namespace {

struct ThreadStart {
    ThreadEntryFunction entry;
    void* argument;
    WaitObject* object;  // holds one reference for the running thread
    // The starter waits for the new thread's id.
    std::mutex lock;
    std::condition_variable started;
    bool idKnown = false;
    u32 id = 0;
};

void* ThreadTrampoline(void* raw) {
    auto* start = static_cast<ThreadStart*>(raw);
    const ThreadEntryFunction entry = start->entry;
    void* const argument = start->argument;
    WaitObject* const object = start->object;
    {
        std::lock_guard<std::mutex> guard(start->lock);
        start->id = nbx::platform::CurrentThreadId();
        start->idKnown = true;
        start->started.notify_one();  // under the lock: `start` dies right after
    }
    entry(argument);
    {
        std::lock_guard<std::mutex> guard(object->lock);
        object->signalled = true;
    }
    object->changed.notify_all();
    object->Release();
    return nullptr;
}

}  // namespace

SyncHandle StartThread(ThreadEntryFunction entry, void* argument, u32* threadId, u32 stackSize) {
    auto* object = new (std::nothrow) WaitObject(Kind::Thread);
    if (!object)
        return nullptr;
    object->AddReference();  // the running thread's
    ThreadStart start{entry, argument, object, {}, {}, false, 0};

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize && pthread_attr_setstacksize(&attributes, stackSize) != 0) {
        pthread_attr_destroy(&attributes);
        delete object;
        return nullptr;
    }
    pthread_t thread;
    const int failed = pthread_create(&thread, &attributes, ThreadTrampoline, &start);
    pthread_attr_destroy(&attributes);
    if (failed) {
        delete object;
        return nullptr;
    }
    std::unique_lock<std::mutex> guard(start.lock);
    start.started.wait(guard, [&] { return start.idKnown; });
    if (threadId)
        *threadId = start.id;
    return object;
}

void InitializeRuntimeThread() {}

u32 AffinityProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return static_cast<u32>(CPU_COUNT(&set));
}

}  // namespace SSystem::sync_platform
