// What the engine-window tests share: running a step on a window's UI
// thread, holding that thread, closing on a command, and reading a native
// window's styles and client size. Windows only.
#pragma once

// The system headers with the macros that would rename window operations
// taken back.
#include <string>

#include "graphics/window/window_win32.h"
#include "runtime/thread/procedure.h"

namespace window_testing {

// Runs `step` (any callable) on the window's UI thread and returns when it
// has run; a step that sends messages to the window sees no other input of
// the window system in between.
template <typename Step>
void RunOnUIThread(ZerovaGL::ZGLGenericWindow& window, Step step) {
    static_cast<void>(window.CallMethodOnUIThread(
        [](ZerovaGL::ZGLGenericWindow*, void* data) -> i32 {
            (*static_cast<Step*>(data))();
            return 0;
        },
        &step));
}

// A procedure that holds the UI thread until released.
class Blocker : public SSystem::SProcedure {
public:
    Blocker()
        : started(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          release(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Blocker() override {
        CloseHandle(started);
        CloseHandle(release);
    }
    Blocker(const Blocker&) = delete;
    Blocker& operator=(const Blocker&) = delete;
    NBXError Run() override {
        SetEvent(started);
        WaitForSingleObject(release, 20000);
        return NBX_SUCCESS;
    }
    HANDLE started;
    HANDLE release;
};

// A command listener that closes the display when asked to end the
// program (ID_APP_EXIT), keeping the result of CloseDisplay.
struct AppExitCloser : ZerovaGL::ZGLCommandInterface {
    bool OnCommand(ZerovaGL::ZGLAbstractWindow* window, const char16_t* name, i64, i64, i64,
                   i64) override {
        if (std::u16string(name) == u"ID_APP_EXIT")
            result = static_cast<i32>(window->CloseDisplay());
        return true;
    }
    i32 result = -1;
};

inline LONG_PTR StyleOf(HWND window) {
    return GetWindowLongPtrW(window, GWL_STYLE);
}
inline LONG_PTR ExStyleOf(HWND window) {
    return GetWindowLongPtrW(window, GWL_EXSTYLE);
}
inline SIZE ClientSizeOf(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return {r.right, r.bottom};
}

}  // namespace window_testing
