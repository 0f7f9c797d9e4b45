// Small wrappers of the system's waitable objects and critical sections.
//
// A handle is the system's own on Windows (a kernel HANDLE). On other systems
// it is a reference-counted waitable record of this library: closing it only
// drops this object's reference, so a thread still setting or waiting on it
// keeps it alive.
#pragma once

#include "base/object/object.h"
#include "base/platform/platform.h"
#include "base/types.h"

using NBXHandle = void*;

// Waits without a time limit.
inline constexpr u32 NBX_INFINITE = 0xFFFFFFFFu;

// Owns one waitable handle.
class NBXSyncObject : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    NBXSyncObject() = default;
    ~NBXSyncObject() override;
    NBXSyncObject(const NBXSyncObject&) = delete;
    NBXSyncObject& operator=(const NBXSyncObject&) = delete;

    // Closes the handle when there is one and forgets it.
    virtual void Close();

    NBXHandle GetHandle() const { return handle_; }
    // Waits until the object is signalled: 0 signalled, NBX_TIMEOUT when the
    // time ran out, NBX_FAILURE without a handle or when the wait fails.
    [[nodiscard]] NBXError Wait(u32 milliseconds = NBX_INFINITE);

protected:
    NBXHandle handle_ = nullptr;
};

// The sync object that holds an event.
class NBXEventObject : public NBXSyncObject {
    NBX_DECLARE_CLASS()

public:
    // Closes any event held before, then creates an unnamed event: 0 created,
    // 1 failed (the object then holds none).
    [[nodiscard]] NBXError Create(bool manualReset = true, bool initialState = false);
    // 0 done, 1 without an event or when the system call fails.
    [[nodiscard]] NBXError Set();
    [[nodiscard]] NBXError Reset();
};

// A recursive lock, initialised with the object and deleted with it; its
// owner enters and leaves it directly.
class NBXCriticalSection : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    void Enter() { section_.Enter(); }
    [[nodiscard]] bool TryEnter() { return section_.TryEnter(); }
    void Leave() { section_.Leave(); }

private:
    nbx::platform::CriticalSection section_;
};
