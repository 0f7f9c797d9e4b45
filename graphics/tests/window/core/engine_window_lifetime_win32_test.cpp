// An engine window's life against its UI thread: deleted or opened again
// right after it was closed on that thread, the window and its create
// request are let go only once the thread has ended.
#include <gtest/gtest.h>

#include <memory>

#include "graphics/tests/support/engine_window_steps.h"
#include "graphics/window/core/window_win32.h"

namespace {

using namespace ZerovaGL;
using window_win32::AsHwnd;

// A handle of the window's UI thread that outlives the window.
HANDLE KeepUIThread(ZGLGenericWindow& window) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), window.uiThread.GetHandle(), GetCurrentProcess(),
                         &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

bool HasEnded(HANDLE thread) {
    return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
}

// The two ways a window is closed on its own UI thread.
i32 CloseThroughACall(ZGLGenericWindow& window) {
    return window.CallMethodOnUIThread(
        [](ZGLGenericWindow* w, void*) -> i32 { return static_cast<i32>(w->CloseDisplay()); },
        nullptr);
}

i32 CloseByTheCommandListener(ZGLGenericWindow& window) {
    window_testing::AppExitCloser closer;
    window.SetCommandInterface(&closer);
    SendMessageW(AsHwnd(window.GetWindowHandle()), WM_CLOSE, 0, 0);
    window.SetCommandInterface(nullptr);
    return closer.result;
}

struct Closing {
    const char* name;
    i32 (*close)(ZGLGenericWindow&);
};
constexpr Closing kClosings[] = {
    {"CloseDisplay through CallMethodOnUIThread", CloseThroughACall},
    {"a command listener answering ID_APP_EXIT", CloseByTheCommandListener},
};

constexpr int kRounds = 15;

std::unique_ptr<ZGLGenericWindow> OpenInvisible() {
    auto window = std::make_unique<ZGLGenericWindow>(nullptr);
    window->SetOptionalFlags(ZGLWindowConstants::flagInvisibleWindow);
    if (window->CreateDisplay(u"lifetime", 0, 160, 120, 0, 0) != NBX_SUCCESS)
        return nullptr;
    return window;
}

// Deleting the window at once used to free its request (and the window)
// while the thread was still leaving its loop.
TEST(EngineWindowLifetime, DeletedRightAfterClosingOnItsUIThreadOnlyOnceTheThreadHasEnded) {
    for (const Closing& closing : kClosings) {
        SCOPED_TRACE(closing.name);
        for (int round = 0; round < kRounds; ++round) {
            std::unique_ptr<ZGLGenericWindow> window = OpenInvisible();
            ASSERT_NE(window, nullptr);
            const HANDLE thread = KeepUIThread(*window);
            ASSERT_NE(thread, nullptr);
            EXPECT_EQ(closing.close(*window), 0);
            window.reset();
            EXPECT_TRUE(HasEnded(thread)) << "round " << round;
            CloseHandle(thread);
        }
    }
}

// Opening again replaces the request the old thread may still be running.
TEST(EngineWindowLifetime, OpenedAgainAfterClosingOnItsUIThreadOnlyOnceTheOldThreadHasEnded) {
    std::unique_ptr<ZGLGenericWindow> window = OpenInvisible();
    ASSERT_NE(window, nullptr);
    for (const Closing& closing : kClosings) {
        SCOPED_TRACE(closing.name);
        for (int round = 0; round < kRounds; ++round) {
            const HANDLE old = KeepUIThread(*window);
            ASSERT_NE(old, nullptr);
            EXPECT_EQ(closing.close(*window), 0);
            ASSERT_EQ(window->CreateDisplay(u"again", 0, 160, 120, 0, 0), NBX_SUCCESS);
            EXPECT_TRUE(HasEnded(old)) << "round " << round;
            EXPECT_NE(GetWindowThreadProcessId(AsHwnd(window->GetWindowHandle()), nullptr),
                      GetThreadId(old));
            CloseHandle(old);
        }
    }
    EXPECT_EQ(window->CloseDisplay(), NBX_SUCCESS);
}

// The closed window's own thread still runs the request below the caller:
// it cannot open the window again, and its thread ends as after any close.
TEST(EngineWindowLifetime, OpeningAgainFromTheClosedWindowsOwnThreadIsRefused) {
    std::unique_ptr<ZGLGenericWindow> window = OpenInvisible();
    ASSERT_NE(window, nullptr);
    const HANDLE old = KeepUIThread(*window);
    ASSERT_NE(old, nullptr);
    const i32 result = window->CallMethodOnUIThread(
        [](ZGLGenericWindow* w, void*) -> i32 {
            if (w->CloseDisplay() != NBX_SUCCESS)
                return -1;
            return static_cast<i32>(w->CreateDisplay(u"from inside", 0, 160, 120, 0, 0));
        },
        nullptr);
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(window->IsCreated());
    EXPECT_EQ(WaitForSingleObject(old, 10000), WAIT_OBJECT_0);
    CloseHandle(old);
    // From another thread it opens as usual.
    ASSERT_EQ(window->CreateDisplay(u"again", 0, 160, 120, 0, 0), NBX_SUCCESS);
    EXPECT_EQ(window->CloseDisplay(), NBX_SUCCESS);
}

// A thread waiting for a window's UI thread still answers what that thread
// sends to its own windows (activation and input-method messages do so when
// a window opens): before, the two threads waited for each other for ever.
// The UI thread gives up after five seconds, so the fault fails the test
// instead of hanging it.
TEST(EngineWindowLifetime, AWaitingThreadAnswersMessagesSentToItsWindows) {
    const HWND own = CreateWindowExW(0, L"STATIC", L"waiting thread's window", 0, 0, 0, 10, 10,
                                     HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(own, nullptr);
    std::unique_ptr<ZGLGenericWindow> window = OpenInvisible();
    ASSERT_NE(window, nullptr);
    HWND target = own;
    const i32 answered = window->CallMethodOnUIThread(
        [](ZGLGenericWindow*, void* data) -> i32 {
            DWORD_PTR reply = 0;
            return SendMessageTimeoutW(*static_cast<HWND*>(data), WM_NULL, 0, 0, SMTO_NORMAL, 5000,
                                       &reply) != 0
                       ? 0
                       : 1;
        },
        &target);
    EXPECT_EQ(answered, 0);
    EXPECT_EQ(window->CloseDisplay(), NBX_SUCCESS);
    DestroyWindow(own);
}

}  // namespace
