// Wait handles, events, the recursive mutex and the critical section of the
// runtime layer. The handles are Win32 kernel objects on Windows and small
// condition-variable objects elsewhere (see sync_platform.h).
#pragma once

#include <atomic>

#include "base/object/object.h"
#include "base/platform/platform.h"
#include "base/types.h"

namespace SSystem {

// An operating-system wait handle: a Win32 HANDLE on Windows.
using SyncHandle = void*;

// A time-out of this value (all bits set) or of kInfiniteWaitThreshold or
// more waits without end.
inline constexpr u64 kInfiniteWait = ~u64{0};
inline constexpr u64 kInfiniteWaitThreshold = 0x7FFFFFFFu;

class SSynchronismInterface : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    // 0 signalled, NBX_TIMEOUT (4) time-out, NBX_FAILURE (1) failure.
    [[nodiscard]] virtual NBXError Wait(u64 milliseconds) = 0;
};

class SSynchronism : public SSynchronismInterface {
    NBX_DECLARE_CLASS()

public:
    SSynchronism() = default;
    ~SSynchronism() override;
    SSynchronism(const SSynchronism&) = delete;
    SSynchronism& operator=(const SSynchronism&) = delete;

    [[nodiscard]] NBXError Wait(u64 milliseconds) override;
    // Runs on the waiting thread after a successful wait.
    virtual void OnAcquired();
    virtual void Close();
    virtual bool IsSignalled();

    SyncHandle GetHandle() const { return handle; }

protected:
    SyncHandle handle = nullptr;
    // Kept by the derived classes; atomic because other threads may ask.
    std::atomic<u32> state{0};
};

class SSignalEvent : public SSynchronism {
    NBX_DECLARE_CLASS()

public:
    SSignalEvent() = default;
    // Closes any handle held, then creates the event. False on failure.
    [[nodiscard]] bool Create(bool manualReset, bool initialState);

    // Waits with time-out 0: consumes the signal of an automatic-reset event.
    bool IsSignalled() override;
    [[nodiscard]] virtual bool Set();
    [[nodiscard]] virtual bool Reset();
};

// A recursive mutex that knows its owner and how deep it is held.
class SMutex : public SSynchronism {
    NBX_DECLARE_CLASS()

public:
    SMutex() = default;
    // Closes any handle held, then creates a free mutex. False on failure.
    [[nodiscard]] bool Create();

    // The holder takes a further level without a system call.
    [[nodiscard]] NBXError Wait(u64 milliseconds) override;
    void OnAcquired() override;
    bool IsSignalled() override { return state.load() != 0; }
    // Releases one level; false (and nothing changed) when the calling
    // thread does not hold the mutex.
    [[nodiscard]] bool Unlock();

    u32 GetOwner() const { return owner.load(); }
    u32 GetDepth() const { return depth.load(); }

private:
    friend u32 ReleaseProcessLockAll();
    friend NBXError RestoreProcessLock(u32 count);

    std::atomic<u32> owner{0};
    // Every level the holder has not released, for the release-all
    // operation: the levels the system counts and those taken after them
    // without a system call.
    std::atomic<u32> depth{0};
    // The levels the system counts (at most depth); only the holder uses it.
    u32 systemDepth = 0;
};

// A recursive critical section with a lock-depth counter.
class SCriticalSection : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    SCriticalSection() = default;
    ~SCriticalSection() override = default;

    void Lock() {
        section.Enter();
        ++lockDepth;
    }
    void Unlock() {
        --lockDepth;
        section.Leave();
    }
    // Only meaningful on the thread that holds the section.
    int GetLockDepth() const { return lockDepth; }

private:
    nbx::platform::CriticalSection section;
    int lockDepth = 0;
};

// Holds a critical section for one scope.
class SCriticalSectionLock {
public:
    explicit SCriticalSectionLock(SCriticalSection& section) : section_(section) {
        section_.Lock();
    }
    ~SCriticalSectionLock() { section_.Unlock(); }
    SCriticalSectionLock(const SCriticalSectionLock&) = delete;
    SCriticalSectionLock& operator=(const SCriticalSectionLock&) = delete;

private:
    SCriticalSection& section_;
};

}  // namespace SSystem
