// SThread, its entry, and the stock of idle threads.
#include "runtime/thread/thread.h"

#include "runtime/system/platform_utilities.h"
#include "runtime/thread/process_locks.h"
#include "runtime/thread/script_stack.h"
#include "runtime/thread/sync_platform.h"
#include "runtime/thread/thread_object_table.h"

namespace SSystem {

NBX_IMPLEMENT_CLASS(SSystem::SThread, SSystem::SSynchronism);

nbx::platform::TlsSlot CurrentThreadSlot = nbx::platform::kNoTlsSlot;
nbx::platform::TlsSlot ThreadObjectTableSlot = nbx::platform::kNoTlsSlot;

std::atomic<int> BusyStockThreadCount{0};
SThread::StockThreadProcedure* SThread::IdleStockThreads = nullptr;
u32 SThread::IdleStockThreadCount = 0;

namespace thread_detail {

std::atomic<u32> stockRetireWaitMilliseconds{10000};

namespace {
std::atomic<int> liveThreadStates{0};
std::atomic<int> liveStockThreads{0};
}  // namespace

int LiveThreadStates() {
    return liveThreadStates.load();
}

int LiveStockThreads() {
    return liveStockThreads.load();
}

// What a running thread needs, shared by the thread and its SThread so that
// either may go first: the thread never touches the SThread itself.
struct ThreadState {
    ThreadState(SThread* thread, SProcedure* runProcedure)
        : owner(thread), procedure(runProcedure) {
        liveThreadStates.fetch_add(1);
    }
    ~ThreadState() { liveThreadStates.fetch_sub(1); }

    void Release() {
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    std::atomic<int> references{2};  // the SThread's and the thread's
    std::atomic<SThread*> owner;     // null once the SThread let go
    SProcedure* const procedure;
};

}  // namespace thread_detail

using thread_detail::ThreadState;

bool AllocateThreadSlots() {
    if (CurrentThreadSlot == nbx::platform::kNoTlsSlot)
        CurrentThreadSlot = nbx::platform::TlsAllocate();
    if (ThreadObjectTableSlot == nbx::platform::kNoTlsSlot)
        ThreadObjectTableSlot = nbx::platform::TlsAllocate();
    return CurrentThreadSlot != nbx::platform::kNoTlsSlot &&
           ThreadObjectTableSlot != nbx::platform::kNoTlsSlot;
}

SThread* GetCurrentThread() {
    if (CurrentThreadSlot == nbx::platform::kNoTlsSlot)
        return nullptr;
    auto* state = static_cast<ThreadState*>(nbx::platform::TlsGet(CurrentThreadSlot));
    return state ? state->owner.load() : nullptr;
}

SThread::SThread() = default;

SThread::~SThread() {
    SThread::Close();
}

void SThread::Close() {
    procedure = nullptr;
    if (running) {
        running->owner.store(nullptr);
        running->Release();
        running = nullptr;
    }
    SSynchronism::Close();
}

bool SThread::IsSignalled() {
    return handle &&
           sync_platform::WaitForHandle(handle, 0) == sync_platform::WaitOutcome::Signalled;
}

bool SThread::IsRunning() {
    return handle && !IsSignalled();
}

NBXError SThread::Start(SProcedure* run, u32 stackSize) {
    if (procedure || !run)
        return NBX_FAILURE;
    auto* state = new (std::nothrow) ThreadState(this, run);
    if (!state)
        return NBX_FAILURE;
    u32 id = 0;
    SyncHandle thread = sync_platform::StartThread(&SThread::ThreadEntry, state, &id, stackSize);
    if (!thread) {
        delete state;
        return NBX_FAILURE;
    }
    procedure = run;
    running = state;
    handle = thread;
    threadId = id;
    return NBX_SUCCESS;
}

u32 SThread::ThreadEntry(void* argument) {
    auto* state = static_cast<ThreadState*>(argument);
    if (CurrentThreadSlot != nbx::platform::kNoTlsSlot)
        nbx::platform::TlsSet(CurrentThreadSlot, state);
    if (ThreadObjectTableSlot != nbx::platform::kNoTlsSlot)
        nbx::platform::TlsSet(ThreadObjectTableSlot, nullptr);
    sync_platform::InitializeRuntimeThread();

    SProcedure* run = state->procedure;
    run->OnBegin();
    NBX_IGNORE_STATUS(run->Run(), "a thread's body reports through its procedure, not here");
    run->OnEnd();  // may delete the procedure (and with it this thread's SThread)

    FreeThreadObjectTable();
    if (CurrentThreadSlot != nbx::platform::kNoTlsSlot)
        nbx::platform::TlsSet(CurrentThreadSlot, nullptr);
    state->Release();
    return 0;
}

// ---- the stock ----

SThread::StockThreadProcedure::StockThreadProcedure() : thread(new SThread) {
    thread_detail::liveStockThreads.fetch_add(1);
    // RunOnStockThread uses a stock thread only when its event exists.
    NBX_IGNORE_STATUS(wake.Create(true, false), "RunOnStockThread checks the handle");
}

SThread::StockThreadProcedure::~StockThreadProcedure() {
    wake.Close();
    delete thread;
    // Counted out last, once its SThread has let go of the thread's state
    // and handle.
    thread_detail::liveStockThreads.fetch_sub(1);
}

void SThread::StockThreadProcedure::Release() {
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void SThread::StockThreadProcedure::OnEnd() {
    Release();
}

namespace {

void DeleteStockThreadJob(void* stock) {
    SThread::DeleteStockThread(static_cast<SThread::StockThreadProcedure*>(stock));
}

}  // namespace

NBXError SThread::StockThreadProcedure::Run() {
    const u32 maxIdle = sync_platform::AffinityProcessorCount() + 8;
    NBXError waited;
    while ((waited = wake.Wait(kInfiniteWait)) == NBX_SUCCESS) {
        if (!function)
            return NBX_SUCCESS;
        NBX_IGNORE_STATUS(wake.Reset(), "the event exists: it was just waited on");
        function(parameter);
        BusyStockThreadCount.fetch_sub(1);
        function = nullptr;
        parameter = nullptr;

        ProcessCriticalSection.Lock();
        if (IdleStockThreadCount >= maxIdle) {
            ProcessCriticalSection.Unlock();
            // Another stock thread retires this one once it has ended.
            if (RunOnStockThread(DeleteStockThreadJob, this))
                return NBX_SUCCESS;
            ProcessCriticalSection.Lock();
        }
        nextIdle = IdleStockThreads;
        IdleStockThreads = this;
        ++IdleStockThreadCount;
        ProcessCriticalSection.Unlock();
    }
    return waited;
}

SThread* SThread::RunOnStockThread(void (*function)(void*), void* parameter) {
    ProcessCriticalSection.Lock();
    StockThreadProcedure* stock = IdleStockThreads;
    if (stock) {
        IdleStockThreads = stock->nextIdle;
        stock->nextIdle = nullptr;
        --IdleStockThreadCount;
    } else {
        DebugPrint("new StockThread\n");
        stock = new (std::nothrow) StockThreadProcedure;
        if (stock && stock->thread && stock->wake.GetHandle()) {
            NBX_IGNORE_STATUS(stock->wake.Reset(), "the event exists");
            stock->AddReference();  // the thread's hold, dropped in OnEnd
            // Stock threads run scripts too (a nested program's main, a
            // sound player's listener): they get a script thread's stack.
            if (stock->thread->Start(stock, kScriptStackBytes) != NBX_SUCCESS) {
                stock->Release();
                stock->Release();
                stock = nullptr;
            }
        } else {
            delete stock;
            stock = nullptr;
        }
        if (!stock) {
            ProcessCriticalSection.Unlock();
            return nullptr;
        }
    }
    // A request to end a thread is no work: it is not counted as busy.
    if (function)
        BusyStockThreadCount.fetch_add(1);
    stock->function = function;
    stock->parameter = parameter;
    SThread* const thread = stock->thread;
    NBX_IGNORE_STATUS(stock->wake.Set(), "a stock thread exists only with its event");
    ProcessCriticalSection.Unlock();

    if (function)
        return thread;
    DeleteStockThread(stock);
    return nullptr;
}

void SThread::DeleteStockThread(StockThreadProcedure* stock) {
    if (!stock)
        return;
    NBX_IGNORE_STATUS(stock->thread->Wait(thread_detail::stockRetireWaitMilliseconds.load()),
                      "a thread that does not end in time is released all the same; the last "
                      "owner frees it");
    // Whoever lets go last, this thread or the retiring one, frees it.
    stock->Release();
    DebugPrint("delete StockThread\n");
}

}  // namespace SSystem
