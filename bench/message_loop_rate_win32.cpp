// Under wine: how many posted messages per second the engine window's
// message loop dispatches, against a bare GetMessageW / DispatchMessageW
// loop over a plain wide window. A poster thread sends rounds of messages
// and waits until each round has been handled; the rates and their ratio
// are printed.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "graphics/window/core/window_win32.h"

namespace {

constexpr UINT kCounted = WM_APP + 7;
constexpr int kRound = 4000;
constexpr int kRounds = 50;

std::atomic<int> handled{0};

// Posts the rounds to the window and returns the seconds they took.
double PostRounds(HWND hwnd) {
    handled = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 1; round <= kRounds; ++round) {
        for (int i = 0; i < kRound; ++i)
            PostMessageW(hwnd, kCounted, 0, 0);
        while (handled.load() < round * kRound)
            std::this_thread::yield();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

LRESULT CALLBACK BareProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kCounted) {
        handled.fetch_add(1);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

double BareLoopSeconds() {
    std::atomic<HWND> window{nullptr};
    std::thread ui([&] {
        WNDCLASSEXW cls = {};
        cls.cbSize = sizeof(cls);
        cls.lpfnWndProc = BareProcedure;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = L"nbx_bare_loop";
        RegisterClassExW(&cls);
        HWND hwnd = CreateWindowExW(0, L"nbx_bare_loop", L"bare", WS_OVERLAPPEDWINDOW, 0, 0, 320,
                                    240, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ShowWindow(hwnd, SW_SHOW);
        window = hwnd;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        DestroyWindow(hwnd);
    });
    while (!window.load())
        std::this_thread::yield();
    const double seconds = PostRounds(window.load());
    PostThreadMessageW(GetWindowThreadProcessId(window.load(), nullptr), WM_QUIT, 0, 0);
    ui.join();
    return seconds;
}

// The engine window, counting the same messages in its window procedure.
class CountingWindow : public ZerovaGL::ZGLGenericWindow {
public:
    CountingWindow() : ZGLGenericWindow(nullptr) {}
    i64 WindowProc(void* h, u32 message, u64 wParam, i64 lParam) override {
        if (message == kCounted) {
            handled.fetch_add(1);
            return 0;
        }
        return ZGLGenericWindow::WindowProc(h, message, wParam, lParam);
    }
};

double EngineLoopSeconds() {
    CountingWindow window;
    if (window.CreateDisplay(u"engine", 0, 320, 240, 0, 0) != NBX_SUCCESS)
        return -1;
    const double seconds = PostRounds(ZerovaGL::window_win32::AsHwnd(window.GetWindowHandle()));
    NBX_IGNORE_STATUS(window.CloseDisplay(), "the benchmark ends");
    return seconds;
}

}  // namespace

int main() {
    const double messages = static_cast<double>(kRound) * kRounds;
    // One warm-up pass each, then the measured ones.
    BareLoopSeconds();
    EngineLoopSeconds();
    const double bare = BareLoopSeconds();
    const double engine = EngineLoopSeconds();
    if (engine <= 0 || bare <= 0) {
        std::printf("message loop rate: the windows could not be made\n");
        return 1;
    }
    std::printf("bare GetMessageW/DispatchMessageW loop: %.0f messages/s\n", messages / bare);
    std::printf("engine MessageLoop:                     %.0f messages/s\n", messages / engine);
    std::printf("ratio engine/bare dispatch rate: %.2f\n", bare / engine);
    return 0;
}
