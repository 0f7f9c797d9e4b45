// A thread that owns a window keeps painting it while it waits.
#include <windows.h>
#undef GetClassName  // the engine's, not the Win32 macro

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/thread/sync.h"
#include "runtime/thread/sync_window_list.h"
#include "testing/eventually.h"

namespace {

using namespace SSystem;

std::atomic<int> windowPaints{0};

LRESULT CALLBACK CountingWindowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        ++windowPaints;
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

struct NativeWindow : SRegisteredWindow {
    void* GetWindowHandle() override { return window; }
    HWND window = nullptr;
};

// A window of the calling thread that counts its paints; null without a
// window station.
HWND CreateTestWindow(const wchar_t* caption) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = CountingWindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"nbx_sync_test_window";
    RegisterClassW(&windowClass);
    return CreateWindowW(L"nbx_sync_test_window", caption, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                         nullptr, nullptr, windowClass.hInstance, nullptr);
}

TEST(PaintingWaitWin32, WindowThreadPaintsWhileWaiting) {
    NativeWindow native;
    native.window = CreateTestWindow(L"sync test");
    if (!native.window)
        GTEST_SKIP() << "no window station";
    ShowWindow(native.window, SW_SHOWNORMAL);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    RegisterWindow(&native);

    windowPaints = 0;
    InvalidateRect(native.window, nullptr, FALSE);
    SSignalEvent event;
    ASSERT_TRUE(event.Create(true, false));
    // Set once the wait has painted, however late this thread gets to its
    // wait: a set that came first would end the wait before any paint. A
    // wait that never paints fails below, 30 s on.
    std::thread setter([&] {
        static_cast<void>(nbx_test::Eventually([] { return windowPaints.load() >= 1; }));
        event.Set();
    });
    EXPECT_EQ(event.Wait(kInfiniteWait), NBX_SUCCESS);
    setter.join();
    EXPECT_GE(windowPaints.load(), 1);

    UnregisterWindow(&native);
    DestroyWindow(native.window);
}

// A thread that holds a mutex sends to the window of a thread waiting for
// that mutex without limit (as a thread holding the graphics lock sets a
// window's caption): the waiter answers, or both would wait for ever.
TEST(PaintingWaitWin32, WindowThreadAnswersSentMessagesWhileWaiting) {
    NativeWindow native;
    native.window = CreateTestWindow(L"before");
    if (!native.window)
        GTEST_SKIP() << "no window station";
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    RegisterWindow(&native);

    SMutex mutex;
    ASSERT_TRUE(mutex.Create());
    SSignalEvent held;
    ASSERT_TRUE(held.Create(true, false));
    std::atomic<bool> answered{false};
    std::thread holder([&] {
        ASSERT_EQ(mutex.Wait(0), NBX_SUCCESS);
        EXPECT_TRUE(held.Set());
        Sleep(50);  // the window's thread is waiting by now
        DWORD_PTR result = 0;
        answered =
            SendMessageTimeoutW(native.window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"after"),
                                SMTO_NORMAL, 10000, &result) != 0;
        EXPECT_TRUE(mutex.Unlock());
    });
    ASSERT_EQ(held.Wait(kInfiniteWait), NBX_SUCCESS);
    EXPECT_EQ(mutex.Wait(kInfiniteWait), NBX_SUCCESS);
    holder.join();
    EXPECT_TRUE(answered.load());
    wchar_t text[16] = {};
    GetWindowTextW(native.window, text, 16);
    EXPECT_STREQ(text, L"after");
    EXPECT_TRUE(mutex.Unlock());

    UnregisterWindow(&native);
    DestroyWindow(native.window);
}

}  // namespace
