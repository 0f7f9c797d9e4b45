// Threads of the runtime layer and the stock of idle threads.
#pragma once

#include <atomic>

#include "base/platform/platform.h"
#include "base/types.h"
#include "runtime/thread/procedure.h"
#include "runtime/thread/sync.h"

namespace SSystem {

namespace thread_detail {
struct ThreadState;
}  // namespace thread_detail

// Runs one procedure on a new operating-system thread. The handle (the
// SSynchronism part) is signalled once the thread has ended, so Wait waits
// for the end. Deleting or closing an SThread never waits for its thread;
// the running thread keeps what it uses (see thread_detail::ThreadState)
// and the procedure must outlive the run (or delete itself in OnEnd).
class SThread : public SSynchronism {
    NBX_DECLARE_CLASS()

public:
    class StockThreadProcedure;

    SThread();
    ~SThread() override;

    void Close() override;
    // True once the thread has ended.
    bool IsSignalled() override;
    virtual bool IsRunning();
    // 1 when a procedure is already set (close before starting again) or
    // the thread cannot be created; 0 when it runs. stackSize 0 takes the
    // system's default stack.
    [[nodiscard]] virtual NBXError Start(SProcedure* procedure, u32 stackSize = 0);

    u32 GetThreadId() const { return threadId; }
    SProcedure* GetProcedure() const { return procedure; }

    // Runs function(parameter) on an idle stock thread, starting a new one
    // when none is idle. Returns the thread that runs it, or null when no
    // thread could be started. A null function asks one stock thread to end
    // and returns null. The thread belongs to the stock and may retire once
    // the function has run: test the result for null, do not keep it.
    static SThread* RunOnStockThread(void (*function)(void*), void* parameter);
    // Waits a while for the stock thread to end and gives up the caller's
    // hold on it; the thread frees its own record when it ends.
    static void DeleteStockThread(StockThreadProcedure* stock);

    // Idle stock procedures, newest first, and their count; guarded by
    // ProcessCriticalSection.
    static StockThreadProcedure* IdleStockThreads;
    static u32 IdleStockThreadCount;

private:
    static u32 ThreadEntry(void* state);

    SProcedure* procedure = nullptr;
    u32 threadId = 0;
    thread_detail::ThreadState* running = nullptr;
};

// A stock thread's procedure: parks on `wake` and runs the functions handed
// to it. Shared by its thread and by whoever retires it; the last one to let
// go deletes it (with its SThread).
class SThread::StockThreadProcedure : public SProcedure {
public:
    StockThreadProcedure();
    ~StockThreadProcedure() override;

    [[nodiscard]] NBXError Run() override;
    // The thread's last touch: drops the thread's hold.
    void OnEnd() override;

    void AddReference() { references.fetch_add(1); }
    void Release();

    StockThreadProcedure* nextIdle = nullptr;
    SThread* thread = nullptr;
    SSignalEvent wake;
    void (*function)(void*) = nullptr;
    void* parameter = nullptr;

private:
    std::atomic<int> references{1};
};

// Stock threads handed a function and not finished with it.
extern std::atomic<int> BusyStockThreadCount;

// Thread-local slots of the thread layer, allocated by InitializeRuntime:
// the calling thread's state (see GetCurrentThread) and its table of named
// objects (thread_object_table.h). kNoTlsSlot while not allocated.
extern nbx::platform::TlsSlot CurrentThreadSlot;
extern nbx::platform::TlsSlot ThreadObjectTableSlot;
// Allocates both slots (once); false when the system has none left.
[[nodiscard]] bool AllocateThreadSlots();

// The SThread running the calling thread, or null on a thread the runtime
// did not start (or whose SThread has been closed or deleted).
SThread* GetCurrentThread();

namespace thread_detail {
// Give-up time of DeleteStockThread, in milliseconds (tests shorten it).
extern std::atomic<u32> stockRetireWaitMilliseconds;
// Threads of SThread whose entry has not yet returned everything it holds.
int LiveThreadStates();
// Stock procedures not yet deleted: busy, idle or retiring ones.
int LiveStockThreads();
}  // namespace thread_detail

}  // namespace SSystem
