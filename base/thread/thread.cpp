// The platform-independent part of NBXThread: the start sequence on the new
// thread and the bookkeeping that lets the destructor wait for its threads.
#include "base/thread/thread.h"

#include <new>

#include "base/platform/platform.h"

NBX_IMPLEMENT_CLASS(NBXThread, NBXSyncObject);

NBXThread::~NBXThread() {
    NBXThread::Close();
    ReleaseStarted(true);
}

void NBXThread::Close() {
    startEvent_.Close();
    function_ = nullptr;
    // The handle belongs to the list of started threads, which closes it once
    // the thread is seen to have ended.
    handle_ = nullptr;
    ReleaseStarted(false);
}

NBXError NBXThread::Begin(u32 stackSize, u32 creationFlags, NBXThreadFunction function,
                          void* parameter) {
    if (handle_)
        return NBX_FAILURE;
    // A suspended thread would never signal its start, and Begin would wait
    // for it forever.
    if (creationFlags & NBX_THREAD_CREATE_SUSPENDED)
        return NBX_FAILURE;
    ReleaseStarted(false);
    // Taken before the thread exists, so that a started thread is always
    // recorded.
    auto* entry = new (std::nothrow) Started{nullptr, nullptr};
    if (!entry)
        return NBX_FAILURE;
    function_ = function;
    parameter_ = parameter;
    if (startEvent_.Create(true, false) != NBX_SUCCESS || !StartThread(stackSize, creationFlags)) {
        startEvent_.Close();
        delete entry;
        return NBX_FAILURE;
    }
    entry->handle = handle_;
    entry->next = started_;
    started_ = entry;
    return NBX_SUCCESS;
}

u32 NBXThread::Execute(bool* startSignalled) {
    threadId_ = nbx::platform::CurrentThreadId();
    OnBegin();
    CreateMessageQueue();
    // Read before the start is signalled: from then on the creator may Close
    // this object, which clears the function.
    NBXThreadFunction function = function_;
    void* parameter = parameter_;
    NBX_IGNORE_STATUS(startEvent_.Set(), "Begin created the event before the thread started");
    *startSignalled = true;
    const u32 code = function ? function(this, parameter) : Run();
    OnEnd();
    return code;
}

void NBXThread::WaitForEnd() {
    for (Started* entry = started_; entry; entry = entry->next) {
        if (!HandleIsCallingThread(entry->handle))
            WaitForHandle(entry->handle);
    }
}

void NBXThread::ReleaseStarted(bool waitAll) {
    Started** link = &started_;
    while (Started* entry = *link) {
        bool release = entry->handle != handle_;
        if (release && !waitAll)
            release = HandleHasEnded(entry->handle);
        if (release && !HandleIsCallingThread(entry->handle))
            WaitForHandle(entry->handle);
        if (release) {
            CloseThreadHandle(entry->handle);
            *link = entry->next;
            delete entry;
        } else {
            link = &entry->next;
        }
    }
}
