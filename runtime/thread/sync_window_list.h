// The list of registered engine windows, as far as the runtime layer needs
// it: the graphics layer links its windows in and out (under
// ProcessCriticalSection); an infinite wait on a window's thread keeps that
// window painting, and message boxes take the first window as their owner.
#pragma once

#include "base/types.h"
#include "runtime/thread/process_locks.h"

namespace SSystem {

class SProcedure;

// The runtime layer's view of an engine window.
class SRegisteredWindow {
public:
    virtual ~SRegisteredWindow() = default;
    // The native window handle (an HWND on Windows), null before the window
    // exists.
    virtual void* GetWindowHandle() = 0;
    // Runs the procedure on the window's user-interface thread: at once
    // (OnBegin, Run, OnEnd) when called on that thread, otherwise queued to
    // it without waiting. 0 when handed over; 1 when the window takes no
    // procedure (it has no native window or no thread to run it, or the
    // procedure is null). A window with no thread of its own takes none.
    [[nodiscard]] virtual NBXError PostUIThread(SProcedure* procedure);
    // The same operation under the name the dialogs' callers use.
    [[nodiscard]] NBXError RunProcedure(SProcedure* procedure) { return PostUIThread(procedure); }

    // Next registered window; read and written only inside
    // ProcessCriticalSection.
    SRegisteredWindow* nextRegisteredWindow = nullptr;
};

// Head of the list, in registration order; read and written only inside
// ProcessCriticalSection.
extern SRegisteredWindow* RegisteredWindowList;

// Both enter ProcessCriticalSection themselves. RegisterWindow appends
// at the tail and links a window at most once.
void RegisterWindow(SRegisteredWindow* window);
void UnregisterWindow(SRegisteredWindow* window);

// The first registered window, or null; read inside ProcessCriticalSection.
// The window is not held: use it only while it cannot go away.
SRegisteredWindow* GetFirstRegisteredWindow();
// The first registered window's native handle, or null; the handle is read
// inside ProcessCriticalSection. The default owner of message boxes and of
// the run-time dialogs.
void* GetFirstRegisteredWindowHandle();

// How a waiting thread services its window. The defaults do the Win32 work
// (GetWindowThreadProcessId; GetUpdateRect and a removed WM_PAINT
// translated and dispatched); on systems without native windows no window
// belongs to a waiting thread. The graphics layer may replace them; a null
// ownership test means no window ever belongs. The ownership test runs
// inside ProcessCriticalSection and must not block.
struct WindowPaintHooks {
    // True when the native window belongs to the calling thread.
    bool (*isWindowOfCallingThread)(void* windowHandle);
    // Dispatches one pending paint request of the window, if it has one,
    // and answers the messages other threads sent to the calling thread.
    void (*dispatchPendingPaint)(void* windowHandle);
};
WindowPaintHooks GetWindowPaintHooks();
// Returns the hooks in force before.
WindowPaintHooks SetWindowPaintHooks(const WindowPaintHooks& hooks);

// The native handle of the first registered window that belongs to the
// calling thread, or null. Enters ProcessCriticalSection.
void* FindWindowOfCallingThread();

}  // namespace SSystem
