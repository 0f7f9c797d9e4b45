// NBXThread over POSIX threads. A thread's handle is a waitable record (see
// sync_handle_posix.h) that is signalled when the thread ends and that also
// holds the thread's message queue: there is no system queue to use.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "base/platform/platform.h"
#include "base/thread/sync_handle_posix.h"
#include "base/thread/thread.h"

using namespace nbx::sync_posix;

namespace {

// The thread object and the record of the thread that runs on this thread.
struct CurrentThread {
    NBXThread* owner = nullptr;
    Waitable* record = nullptr;
};
thread_local CurrentThread tCurrent;

struct StartArgument {
    NBXThread* thread;
    Waitable* record;
};

// Stacks must hold at least PTHREAD_STACK_MIN bytes in whole pages.
std::size_t StackSizeFor(u32 requested) {
    const long page = sysconf(_SC_PAGESIZE);
    const std::size_t pageSize = page > 0 ? static_cast<std::size_t>(page) : 4096;
    std::size_t size = requested;
    if (size < static_cast<std::size_t>(PTHREAD_STACK_MIN))
        size = PTHREAD_STACK_MIN;
    return (size + pageSize - 1) / pageSize * pageSize;
}

}  // namespace

struct NBXThreadStart {
    // Ends the thread's part in the object even when the body is left by
    // pthread_exit or cancellation, which unwind this frame.
    struct EndGuard {
        NBXThread* thread;
        Waitable* record;
        bool startSignalled = false;
        u32 code = 0;
        ~EndGuard() {
            // Begin still waits for a start that never came.
            if (!startSignalled)
                NBX_IGNORE_STATUS(thread->startEvent_.Set(),
                                  "Begin created the event before the thread started");
            {
                std::lock_guard<std::mutex> guard(record->mutex);
                record->exitCode = code;
            }
            tCurrent = CurrentThread{};
            // From here on the object may be gone: only the record, which
            // this thread holds a reference to, is touched.
            Signal(record);
            Release(record);
        }
    };

    static void* Routine(void* pointer) {
        const StartArgument argument = *static_cast<StartArgument*>(pointer);
        delete static_cast<StartArgument*>(pointer);
        tCurrent = CurrentThread{argument.thread, argument.record};
        EndGuard end{argument.thread, argument.record};
        end.code = argument.thread->Execute(&end.startSignalled);
        return nullptr;
    }
};

bool NBXThread::StartThread(u32 stackSize, u32) {
    auto* record = new (std::nothrow) Waitable;
    auto* argument = new (std::nothrow) StartArgument{this, record};
    if (!record || !argument) {
        delete record;
        delete argument;
        return false;
    }
    record->isThread = true;
    record->manualReset = true;
    // One reference for this object's list of threads, one for the thread.
    record->references.store(2, std::memory_order_relaxed);

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        delete record;
        delete argument;
        return false;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize)
        pthread_attr_setstacksize(&attributes, StackSizeFor(stackSize));
    // The handle is in place before the thread can look at it.
    handle_ = record;
    pthread_t thread;
    const int result = pthread_create(&thread, &attributes, &NBXThreadStart::Routine, argument);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        handle_ = nullptr;
        delete record;
        delete argument;
        return false;
    }
    // Waits for a signal that always comes: Execute or the end guard gives it.
    NBX_IGNORE_STATUS(startEvent_.Wait(NBX_INFINITE), "the event exists: Begin created it");
    return true;
}

void NBXThread::CreateMessageQueue() {}

u32 NBXThread::Run() {
    if (tCurrent.owner != this || !tCurrent.record)
        return 0;
    Waitable* record = tCurrent.record;
    for (;;) {
        QueuedMessage queued;
        {
            std::unique_lock<std::mutex> lock(record->mutex);
            record->changed.wait(lock, [record] { return !record->messages.empty(); });
            queued = record->messages.front();
            record->messages.pop_front();
        }
        if (queued.message == NBX_THREAD_QUIT_MESSAGE)
            break;
        const NBXThreadMessage message{queued.hwnd, queued.message, queued.wParam, queued.lParam};
        DispatchMessage(message);
    }
    return 0;
}

void NBXThread::DispatchMessage(const NBXThreadMessage&) {}

NBXError NBXThread::PostToThread(u32 message, std::uintptr_t wParam, std::intptr_t lParam) {
    // The thread itself posts to its own record; others to the newest thread
    // this object started.
    Waitable* record = tCurrent.owner == this ? tCurrent.record
                       : handle_              ? ToWaitable(handle_)
                       : started_             ? ToWaitable(started_->handle)
                                              : nullptr;
    if (!record)
        return NBX_FAILURE;
    std::lock_guard<std::mutex> guard(record->mutex);
    if (record->signalled)
        return NBX_FAILURE;
    record->messages.push_back(QueuedMessage{nullptr, message, wParam, lParam});
    record->changed.notify_all();
    return NBX_SUCCESS;
}

NBXError NBXThread::SetPriority(i32) {
    return NBX_SUCCESS;
}

i32 NBXThread::GetPriority() const {
    return 0;
}

NBXError NBXThread::GetExitCode(u32* code) {
    if (!handle_)
        return NBX_FAILURE;
    Waitable* record = ToWaitable(handle_);
    std::lock_guard<std::mutex> guard(record->mutex);
    if (!record->signalled)
        return NBX_PENDING;
    *code = record->exitCode;
    return NBX_SUCCESS;
}

bool NBXThread::HandleHasEnded(NBXHandle handle) {
    Waitable* record = ToWaitable(handle);
    std::lock_guard<std::mutex> guard(record->mutex);
    return record->signalled;
}

bool NBXThread::HandleIsCallingThread(NBXHandle handle) {
    return tCurrent.record == handle;
}

void NBXThread::WaitForHandle(NBXHandle handle) {
    Waitable* record = ToWaitable(handle);
    std::unique_lock<std::mutex> lock(record->mutex);
    record->changed.wait(lock, [record] { return record->signalled; });
}

void NBXThread::CloseThreadHandle(NBXHandle handle) {
    Release(handle);
}

u32 nbxGetProcessorCount() {
    // The mask may be wider than cpu_set_t on large machines: widen until the
    // kernel's mask fits.
    for (int cpus = CPU_SETSIZE; cpus <= 1 << 16; cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set)
            return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            const int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return static_cast<u32>(count);
        }
        CPU_FREE(set);
        if (errno != EINVAL)
            return 0;
    }
    return 0;
}
