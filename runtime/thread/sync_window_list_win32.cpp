// Win32 defaults of the paint hooks of waiting threads.
#include <windows.h>

#include "runtime/thread/sync_window_list.h"

namespace SSystem::window_list_detail {

bool DefaultIsWindowOfCallingThread(void* window) {
    return GetWindowThreadProcessId(static_cast<HWND>(window), nullptr) == GetCurrentThreadId();
}

// Only this window's WM_PAINT: every other message stays queued until the
// wait ends.
void DefaultDispatchPendingPaint(void* window) {
    const HWND hwnd = static_cast<HWND>(window);
    MSG message;
    if (GetUpdateRect(hwnd, nullptr, FALSE) &&
        PeekMessageA(&message, hwnd, WM_PAINT, WM_PAINT, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace SSystem::window_list_detail
