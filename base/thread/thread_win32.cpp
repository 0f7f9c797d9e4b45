// NBXThread over Win32 threads and thread message queues.
#include <windows.h>

#include <bit>

#include "base/thread/thread.h"

#ifdef DispatchMessage
#undef DispatchMessage
#endif

struct NBXThreadStart {
    static DWORD WINAPI Routine(void* argument) {
        bool startSignalled = false;
        return static_cast<NBXThread*>(argument)->Execute(&startSignalled);
    }
};

bool NBXThread::StartThread(u32 stackSize, u32 creationFlags) {
    DWORD id = 0;
    HANDLE thread =
        CreateThread(nullptr, stackSize, &NBXThreadStart::Routine, this, creationFlags, &id);
    if (!thread)
        return false;
    handle_ = thread;
    HANDLE waits[2] = {startEvent_.GetHandle(), thread};
    // The new thread stores its own id before it signals its start; only a
    // thread that ended without signalling leaves it to the creator.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
        threadId_ = id;
    return true;
}

void NBXThread::CreateMessageQueue() {
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
}

u32 NBXThread::Run() {
    MSG message;
    // GetMessage gives 0 for the quit message and -1 when it fails; both end
    // the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessage(message);
    return 0;
}

void NBXThread::DispatchMessage(const NBXThreadMessage& message) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

NBXError NBXThread::PostToThread(u32 message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (!threadId_)
        return NBX_FAILURE;
    return PostThreadMessageW(threadId_, message, static_cast<WPARAM>(wParam),
                              static_cast<LPARAM>(lParam))
               ? NBX_SUCCESS
               : NBX_FAILURE;
}

NBXError NBXThread::SetPriority(i32 priority) {
    return handle_ && SetThreadPriority(handle_, priority) ? NBX_SUCCESS : NBX_FAILURE;
}

i32 NBXThread::GetPriority() const {
    if (!handle_)
        return 0;
    const int priority = GetThreadPriority(handle_);
    return priority == THREAD_PRIORITY_ERROR_RETURN ? 0 : priority;
}

NBXError NBXThread::GetExitCode(u32* code) {
    if (!handle_)
        return NBX_FAILURE;
    // The exit code of a running thread reads STILL_ACTIVE, which a thread may
    // also return: ask whether it has ended first.
    if (WaitForSingleObject(handle_, 0) != WAIT_OBJECT_0)
        return NBX_PENDING;
    DWORD exitCode = 0;
    if (!GetExitCodeThread(handle_, &exitCode))
        return NBX_FAILURE;
    *code = exitCode;
    return NBX_SUCCESS;
}

bool NBXThread::HandleHasEnded(NBXHandle handle) {
    return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

bool NBXThread::HandleIsCallingThread(NBXHandle handle) {
    return ::GetThreadId(handle) == GetCurrentThreadId();
}

void NBXThread::WaitForHandle(NBXHandle handle) {
    WaitForSingleObject(handle, INFINITE);
}

void NBXThread::CloseThreadHandle(NBXHandle handle) {
    CloseHandle(handle);
}

u32 nbxGetProcessorCount() {
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask))
        return 0;
    return static_cast<u32>(std::popcount(static_cast<std::uint64_t>(systemMask)));
}
