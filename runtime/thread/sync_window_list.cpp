// The registered-window list and the paint hooks of waiting threads.
#include "runtime/thread/sync_window_list.h"

#include <atomic>

#include "base/platform/native_windows.h"

namespace SSystem {

SRegisteredWindow* RegisteredWindowList = nullptr;

namespace window_list_detail {
// The platform's defaults (sync_window_list_win32.cpp / _posix.cpp).
bool DefaultIsWindowOfCallingThread(void* windowHandle);
void DefaultDispatchPendingPaint(void* windowHandle);
}  // namespace window_list_detail

namespace {

using ThreadTest = bool (*)(void*);
using PaintDispatch = void (*)(void*);

// Constant-initialised: valid for waits that run before main. Without
// native windows there is no ownership test, so that infinite waits (every
// parked stock thread's) do not take ProcessCriticalSection for nothing.
constinit std::atomic<ThreadTest> isWindowOfCallingThread{
    nbx::platform::kHasNativeWindows ? &window_list_detail::DefaultIsWindowOfCallingThread
                                     : nullptr};
constinit std::atomic<PaintDispatch> dispatchPendingPaint{
    &window_list_detail::DefaultDispatchPendingPaint};

}  // namespace

// Appended at the tail, so the list keeps creation order and the first
// window opened stays first; a window already linked stays where it is.
void RegisterWindow(SRegisteredWindow* window) {
    if (!window)
        return;
    SCriticalSectionLock guard(ProcessCriticalSection);
    if (window->nextRegisteredWindow)
        return;
    SRegisteredWindow** link = &RegisteredWindowList;
    for (; *link; link = &(*link)->nextRegisteredWindow) {
        if (*link == window)
            return;
    }
    *link = window;
}

void UnregisterWindow(SRegisteredWindow* window) {
    SCriticalSectionLock guard(ProcessCriticalSection);
    for (SRegisteredWindow** link = &RegisteredWindowList; *link;) {
        if (*link == window) {
            *link = window->nextRegisteredWindow;
            window->nextRegisteredWindow = nullptr;
        } else {
            link = &(*link)->nextRegisteredWindow;
        }
    }
}

NBXError SRegisteredWindow::PostUIThread(SProcedure*) {
    return NBX_FAILURE;
}

SRegisteredWindow* GetFirstRegisteredWindow() {
    SCriticalSectionLock guard(ProcessCriticalSection);
    return RegisteredWindowList;
}

void* GetFirstRegisteredWindowHandle() {
    SCriticalSectionLock guard(ProcessCriticalSection);
    return RegisteredWindowList ? RegisteredWindowList->GetWindowHandle() : nullptr;
}

WindowPaintHooks GetWindowPaintHooks() {
    return {isWindowOfCallingThread.load(), dispatchPendingPaint.load()};
}

WindowPaintHooks SetWindowPaintHooks(const WindowPaintHooks& hooks) {
    return {isWindowOfCallingThread.exchange(hooks.isWindowOfCallingThread),
            dispatchPendingPaint.exchange(hooks.dispatchPendingPaint)};
}

void* FindWindowOfCallingThread() {
    const ThreadTest belongs = isWindowOfCallingThread.load();
    if (!belongs)
        return nullptr;
    SCriticalSectionLock guard(ProcessCriticalSection);
    for (SRegisteredWindow* window = RegisteredWindowList; window;
         window = window->nextRegisteredWindow) {
        void* handle = window->GetWindowHandle();
        if (handle && belongs(handle))
            return handle;
    }
    return nullptr;
}

}  // namespace SSystem
