// Reaching a window from other threads: member calls run on its UI thread,
// posted procedures, and closing.
#include "graphics/window/core/window_win32.h"

namespace ZerovaGL {

using namespace window_win32;

namespace {

// Waits for one of the handles while answering the messages other threads
// send to this thread's windows. A UI thread that creates, activates or
// closes a window sends activation and input-method messages to the windows
// of other threads and waits for their answers: a waiter that answered
// nothing would wait for that UI thread for ever.
DWORD WaitAnsweringSentMessages(const HANDLE* handles, DWORD count, DWORD milliseconds) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        DWORD left = INFINITE;
        if (milliseconds != INFINITE) {
            const ULONGLONG spent = GetTickCount64() - start;
            if (spent >= milliseconds)
                return WAIT_TIMEOUT;
            left = static_cast<DWORD>(milliseconds - spent);
        }
        const DWORD result = MsgWaitForMultipleObjects(count, handles, FALSE, left, QS_SENDMESSAGE);
        if (result != WAIT_OBJECT_0 + count)
            return result;
        // Peeking delivers the sent messages; posted ones stay queued.
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

}  // namespace

int window_win32::WaitReleasingGraphicsLock(const HANDLE* handles, DWORD count) {
    DWORD result = WaitAnsweringSentMessages(handles, count, 100);
    if (result == WAIT_TIMEOUT) {
        const u32 depth = SSystem::ReleaseProcessLockAll();
        result = WaitAnsweringSentMessages(handles, count, INFINITE);
        NBX_IGNORE_STATUS(SSystem::RestoreProcessLock(depth), "a failed wait cannot be undone");
    }
    if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + count)
        return static_cast<int>(result - WAIT_OBJECT_0);
    return -1;
}

// One member call handed to the UI thread. It lives on the heap: when the
// waiter gives up (the UI thread ended first) it abandons the record, which
// the running side deletes if it ever runs.
class ZGLGenericWindow::CallMethodOnUIThreadProcedure : public SSystem::SSyncProcedure {
public:
    CallMethodOnUIThreadProcedure(ZGLGenericWindow* window, UIMethod member, void* userData)
        : window(window), member(member), userData(userData) {}

    NBXError Run() override {
        result = member(window, userData);
        return NBX_SUCCESS;
    }

    HANDLE GetCompletionHandle() const { return done.GetHandle(); }
    i32 GetResult() const { return result; }

private:
    ZGLGenericWindow* window;
    UIMethod member;
    void* userData;
    i32 result = 1;
};

i32 ZGLGenericWindow::CallMethodOnUIThread(UIMethod member, void* userData) {
    ZGLGenericWindow* top = GetTopLevelWindow();
    if (top->created && top->GetUIThreadId() == GetCurrentThreadId())
        return member(this, userData);
    auto* call = new (std::nothrow) CallMethodOnUIThreadProcedure(this, member, userData);
    if (!call)
        return 1;
    if (PostUIThread(call) != NBX_SUCCESS) {
        delete call;
        return 1;
    }
    const HANDLE handles[] = {call->GetCompletionHandle(), top->uiThread.GetHandle()};
    const DWORD count = handles[1] ? 2 : 1;
    const int signalled = WaitReleasingGraphicsLock(handles, count);
    // The thread's end without the completion: the call never ran.
    const i32 result = signalled == 0 ? call->GetResult() : 1;
    call->Abandon();
    return result;
}

namespace {

// Runs a procedure the way a thread does: begin hook, run, end hook.
void RunHere(SSystem::SProcedure* procedure) {
    procedure->OnBegin();
    NBX_IGNORE_STATUS(procedure->Run(), "a posted procedure reports to its poster itself");
    procedure->OnEnd();
}

bool IsWindowThread(HWND hwnd) {
    return GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId();
}

}  // namespace

// Posting through the list: a procedure still queued when the native
// window goes is ended then (EndPostedProcedures).
static NBXError PostProcedure(ZGLGenericWindow* window, u32 message,
                              SSystem::SProcedure* procedure) {
    {
        SSystem::SCriticalSectionLock guard(window->postedLock);
        if (window->postedProcedures.Add(procedure) < 0)
            return NBX_FAILURE;
    }
    if (!PostMessageW(AsHwnd(window->handle), message, 0, reinterpret_cast<LPARAM>(procedure))) {
        // A window going away meanwhile may have taken the procedure from the
        // list and be ending it right now: it is then the window's, and the
        // poster, told of a failure, would free it under the window's hands.
        // Only a procedure still listed comes back to its poster.
        if (window->TakePosted(procedure))
            return NBX_FAILURE;
    }
    return NBX_SUCCESS;
}

NBXError ZGLGenericWindow::PostUIThread(SSystem::SProcedure* procedure) {
    if (!created || !handle || !procedure)
        return NBX_FAILURE;
    if (IsWindowThread(AsHwnd(handle))) {
        RunHere(procedure);
        return NBX_SUCCESS;
    }
    return PostProcedure(this, uiProcedureMessage, procedure);
}

NBXError ZGLGenericWindow::PostRenderingThread(SSystem::SProcedure* procedure) {
    if (!created || !handle || !procedure)
        return NBX_FAILURE;
    ZGLWindowViewProducer* producer = GetViewProducer();
    if (!IsWindowThread(AsHwnd(handle))) {
        const bool rendersItself = producer && (producer->GetProducerFlags() &
                                                ZGLWindowViewProducer::kProducerRendersFrames);
        if (!rendersItself || SSystem::WaitProcessLock(10) != NBX_SUCCESS)
            return PostProcedure(this, renderProcedureMessage, procedure);
        // Had within 10 ms: the lock is held once here; run as below.
        NBX_IGNORE_STATUS(SSystem::ProcessMutex.Unlock(), "the guard below takes it again");
    }
    GraphicsLock lock;
    const i32 begun = producer ? producer->BeginRender(this) : 1;
    RunHere(procedure);
    if (producer && begun == 0)
        producer->EndRender(this);
    return NBX_SUCCESS;
}

namespace {

i32 DestroyOnUIThread(ZGLGenericWindow* window, void*) {
    HWND hwnd = AsHwnd(window->handle);
    if (window->unregisterTouchWindow)
        reinterpret_cast<BOOL(WINAPI*)(HWND)>(window->unregisterTouchWindow)(hwnd);
    // The attached menu belongs to its menu object, which destroys it
    // itself: the window would take it along.
    if (GetMenu(hwnd))
        SetMenu(hwnd, nullptr);
    window->destroying = true;
    DestroyWindow(hwnd);
    window->destroying = false;
    if (window->classNameSuffixed &&
        UnregisterClassW(nbx::platform::AsWide(window->className.GetText()),
                         GetModuleHandleW(nullptr)))
        window->classNameSuffixed = false;
    window->handle = nullptr;
    window->created = false;
    return 0;
}

}  // namespace

NBXError ZGLGenericWindow::CloseDisplay() {
    return CloseWindow();
}

NBXError ZGLGenericWindow::CloseWindow() {
    if (!created)
        return NBX_FAILURE;
    ZGLGenericWindow* top = GetTopLevelWindow();
    const bool onUIThread = top->GetUIThreadId() == GetCurrentThreadId();
    if (CallMethodOnUIThread(DestroyOnUIThread, nullptr) != 0)
        return NBX_FAILURE;
    if (onUIThread)
        return NBX_SUCCESS;  // the loop ends by the quit event
    if (parent.GetTarget()) {
        const HANDLE quit = quitEvent.GetHandle();
        if (quit)
            NBX_IGNORE_STATUS(WaitReleasingGraphicsLock(&quit, 1), "closing goes on either way");
    } else {
        const HANDLE thread = uiThread.GetHandle();
        if (thread)
            NBX_IGNORE_STATUS(WaitReleasingGraphicsLock(&thread, 1), "closing goes on either way");
        uiThread.Close();
    }
    createdEvent.Close();
    quitEvent.Close();
    created = false;
    parent.Detach();
    return NBX_SUCCESS;
}

namespace {

// Takes (a window handle) or releases (null) the mouse capture on the UI
// thread, then deletes itself.
class MouseCaptureProcedure : public SSystem::SProcedure {
public:
    explicit MouseCaptureProcedure(HWND capturing) : capturing(capturing) {}
    NBXError Run() override {
        if (capturing)
            SetCapture(capturing);
        else
            ReleaseCapture();
        return NBX_SUCCESS;
    }
    void OnEnd() override { delete this; }

private:
    HWND capturing;
};

// The capture belongs to the thread that owns the window: a call from
// another thread is handed to the UI thread.
NBXError ChangeCapture(ZGLGenericWindow* window, HWND capturing) {
    if (!window->created)
        return NBX_FAILURE;
    auto* change = new (std::nothrow) MouseCaptureProcedure(capturing);
    if (!change)
        return NBX_FAILURE;
    // On the UI thread the procedure runs (and ends) at once.
    if (window->PostUIThread(change) != NBX_SUCCESS)
        delete change;
    return NBX_SUCCESS;
}

}  // namespace

NBXError ZGLGenericWindow::CaptureMouse(i32) {
    return ChangeCapture(this, AsHwnd(handle));
}

NBXError ZGLGenericWindow::ReleaseMouse(i32) {
    return ChangeCapture(this, nullptr);
}

}  // namespace ZerovaGL
