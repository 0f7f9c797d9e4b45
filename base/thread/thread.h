// A worker thread whose start its creator waits for, with either a given
// function or a message loop as its body; and the processor count.
#pragma once

#include <cstdint>

#include "base/platform/thread_message.h"
#include "base/thread/sync_object.h"
#include "base/types.h"

// The message that ends the default message loop (the value of WM_QUIT).
inline constexpr u32 NBX_THREAD_QUIT_MESSAGE = 0x0012;
// Creation flag that would keep the new thread suspended (CREATE_SUSPENDED).
// Begin waits for the thread's start, so it refuses this flag.
inline constexpr u32 NBX_THREAD_CREATE_SUSPENDED = 0x00000004;

class NBXThread;
using NBXThreadFunction = u32 (*)(NBXThread* thread, void* parameter);

class NBXThread : public NBXSyncObject {
    NBX_DECLARE_CLASS()

public:
    NBXThread() = default;
    // Closes the handles and then waits until every thread this object
    // started has ended, so that no thread goes on using a freed object. A
    // body that never returns makes this wait forever: ending the body first
    // is the owner's duty. A class that overrides the hooks or Run must call
    // WaitForEnd in its own destructor, before its own members go away.
    ~NBXThread() override;

    // Closes the start event's handle, forgets the thread function and closes
    // the thread handle. It neither waits for the thread nor stops it. (The
    // object keeps a private hold on a running thread until it has ended, so
    // that the destructor can still wait for it.)
    void Close() override;

    // 0 started, 1 not started: at once when the object still holds a thread
    // handle (even of a thread that has ended), when the creation flags hold
    // NBX_THREAD_CREATE_SUSPENDED, or when the thread cannot be created.
    // Returns once the new thread has created its message queue and signalled
    // the start event, or has ended. A stack size of 0 takes the default.
    [[nodiscard]] virtual NBXError Begin(u32 stackSize, u32 creationFlags,
                                         NBXThreadFunction function, void* parameter);

    // Hooks run on the new thread before and after its body.
    virtual void OnBegin() {}
    virtual void OnEnd() {}

    // The default body: gets the thread's messages until the quit message and
    // hands each to DispatchMessage; returns 0. Outside a thread that this
    // class started it returns 0 at once on other systems than Windows (there
    // is no queue to read).
    virtual u32 Run();
    // Windows: TranslateMessage then DispatchMessage. Elsewhere there are no
    // windows to dispatch to, so the base does nothing; derived classes
    // handle their thread messages here.
    virtual void DispatchMessage(const NBXThreadMessage& message);

    // Posts a message to the thread's queue: 0 posted, 1 without a thread or
    // when the thread has ended.
    [[nodiscard]] NBXError PostToThread(u32 message, std::uintptr_t wParam = 0,
                                        std::intptr_t lParam = 0);
    [[nodiscard]] NBXError PostQuit() { return PostToThread(NBX_THREAD_QUIT_MESSAGE); }

    // The exit code of the thread that the handle designates: 0 with *code
    // set once it has ended, NBX_PENDING while it runs, 1 without a handle.
    [[nodiscard]] NBXError GetExitCode(u32* code);
    u32 GetThreadId() const { return threadId_; }
    // The scheduling priority of the thread (THREAD_PRIORITY_* values) on
    // Windows: 0 set, 1 without a thread or when refused. Other systems
    // keep every thread at the normal priority: 0, nothing changed.
    [[nodiscard]] NBXError SetPriority(i32 priority);
    // The thread's priority on Windows; 0 (normal) elsewhere or without a
    // thread.
    i32 GetPriority() const;

    // Waits until every thread that this object started has ended (a call on
    // one of those threads does not wait for itself).
    void WaitForEnd();

private:
    friend struct NBXThreadStart;

    // A thread that this object started and whose end nobody has seen yet:
    // the destructor must not return before it has ended. The list owns the
    // thread handles; handle_ borrows the newest one until Close.
    struct Started {
        NBXHandle handle;
        Started* next;
    };

    // The start, body and end hooks; runs on the new thread. *startSignalled
    // becomes true once the start event is set.
    u32 Execute(bool* startSignalled);
    // The platform's part of Begin: creates the thread, makes the handle
    // that designates it this object's handle and waits for its start.
    // False when no thread was created.
    [[nodiscard]] bool StartThread(u32 stackSize, u32 creationFlags);
    // Removes the threads of the list that have ended, or with waitAll every
    // thread (waiting for each except the calling one), and closes their
    // handles; the entry that the object's handle still designates stays.
    void ReleaseStarted(bool waitAll);

    // Makes sure the calling thread has a message queue (Windows); others
    // have the queue of the thread's handle.
    static void CreateMessageQueue();
    // Platform helpers for the handles of the list.
    static bool HandleHasEnded(NBXHandle handle);
    static bool HandleIsCallingThread(NBXHandle handle);
    static void WaitForHandle(NBXHandle handle);
    static void CloseThreadHandle(NBXHandle handle);

    NBXEventObject startEvent_;
    u32 threadId_ = 0;
    NBXThreadFunction function_ = nullptr;
    void* parameter_ = nullptr;
    Started* started_ = nullptr;
};

// The number of processors of the system's affinity mask, 0 when it cannot
// be read.
u32 nbxGetProcessorCount();
