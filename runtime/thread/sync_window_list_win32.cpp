// Win32 defaults of the paint hooks of waiting threads.
#include <windows.h>

#include "runtime/thread/sync_window_list.h"

namespace SSystem::window_list_detail {

bool DefaultIsWindowOfCallingThread(void* window) {
    return GetWindowThreadProcessId(static_cast<HWND>(window), nullptr) == GetCurrentThreadId();
}

// Only this window's WM_PAINT: every other posted message stays queued
// until the wait ends. Messages other threads send are answered, though:
// a thread that holds the lock this one waits for may be sending to this
// thread's window (setting its caption, say) and waits for the answer.
void DefaultDispatchPendingPaint(void* window) {
    const HWND hwnd = static_cast<HWND>(window);
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    if (GetUpdateRect(hwnd, nullptr, FALSE) &&
        PeekMessageA(&message, hwnd, WM_PAINT, WM_PAINT, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace SSystem::window_list_detail
