// Under wine: clicks posted to a window sprite, through its message loop and
// a tree of 1000 children to the post key listener as a command, against
// the same clicks posted to a native BUTTON control that reports them to
// its parent as WM_COMMAND. A poster thread sends rounds of click pairs
// (WM_LBUTTONDOWN, WM_LBUTTONUP) and waits until each round's clicks have
// arrived; both sides must count every click before the times are printed
// with their ratio.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "graphics/window/core/window_win32.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/drawer/sprite_drawer.h"
#include "sprite/window/window_sprite.h"

namespace {

using namespace ZerovaGL;

constexpr int kClicks = 10000;
constexpr int kRound = 500;
constexpr int kChildren = 1000;
constexpr int kButtonX = 40;
constexpr int kButtonY = 30;

std::atomic<int> arrived{0};

// Posts the click pairs at (x, y) in rounds; the seconds they took, or -1
// when the clicks stopped arriving.
double PostClicks(HWND target, int x, int y) {
    arrived = 0;
    const LPARAM at = MAKELPARAM(x, y);
    const auto start = std::chrono::steady_clock::now();
    for (int sent = 0; sent < kClicks;) {
        for (int i = 0; i < kRound; ++i, ++sent) {
            PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
            PostMessageW(target, WM_LBUTTONUP, 0, at);
        }
        const auto roundStart = std::chrono::steady_clock::now();
        while (arrived.load() < sent) {
            if (std::chrono::steady_clock::now() - roundStart > std::chrono::seconds(60))
                return -1;
            std::this_thread::yield();
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- the native button ----

LRESULT CALLBACK ParentProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        arrived.fetch_add(1);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

double NativeButtonSeconds() {
    std::atomic<HWND> button{nullptr};
    std::atomic<bool> failed{false};
    std::thread ui([&] {
        WNDCLASSEXW cls = {};
        cls.cbSize = sizeof(cls);
        cls.lpfnWndProc = ParentProcedure;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = L"nbx_click_parent";
        RegisterClassExW(&cls);
        HWND parent = CreateWindowExW(0, L"nbx_click_parent", L"native", WS_OVERLAPPEDWINDOW, 0, 0,
                                      320, 240, nullptr, nullptr, cls.hInstance, nullptr);
        HWND control = CreateWindowExW(0, L"BUTTON", L"ok", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                                       kButtonX, kButtonY, 60, 40, parent,
                                       reinterpret_cast<HMENU>(1), cls.hInstance, nullptr);
        if (!parent || !control) {
            failed = true;
            return;
        }
        ShowWindow(parent, SW_SHOW);
        button = control;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        DestroyWindow(parent);
    });
    while (!button.load() && !failed.load())
        std::this_thread::yield();
    double seconds = -1;
    if (!failed.load()) {
        seconds = PostClicks(button.load(), 10, 10);
        PostThreadMessageW(GetWindowThreadProcessId(button.load(), nullptr), WM_QUIT, 0, 0);
    }
    ui.join();
    return seconds;
}

// ---- the window sprite ----

// Pressed by the left button, it reports its ID to its parent when the
// button comes up.
class PushSprite : public ZGLSpriteRectangle {
public:
    bool OnLButtonDown(double, double, u64, u64) override {
        pressed = true;
        return true;
    }
    bool OnLButtonUp(double, double, u64, u64) override {
        if (!pressed)
            return false;
        pressed = false;
        ZGLSprite* owner = GetParent();
        return owner && owner->OnCommand(GetID(), 0, 0, 0, false);
    }
    bool pressed = false;
};

class CountingListener : public ZGLSpriteKeyListener {
public:
    bool OnCommand(ZGLSprite*, const SSystem::SString& command, i64, i64, i32, bool) override {
        if (command.CompareWide(u"page\\ok") == 0)
            arrived.fetch_add(1);
        return true;
    }
};

double WindowSpriteSeconds() {
    CountingListener listener;
    ZGLWindowSprite window;
    {
        SpriteLock lock;
        // Children in front of the page that the hit test passes over.
        for (int i = 1; i < kChildren; ++i) {
            auto* filler = new ZGLSprite;
            filler->SetPosition(200 + i % 50, 150 + i % 40);
            filler->SetClickableRect(0, 0, 20, 20);
            filler->ChangePriority(-1);
            window.AddOwnedChild(filler);
        }
        auto* page = new ZGLSprite;
        page->SetID(u"page");
        page->SetPosition(kButtonX, kButtonY);
        auto* ok = new PushSprite;
        ok->SetID(u"ok");
        ok->SetRectStyle({60, 40, 0xFFFF0000});
        page->AddOwnedChild(ok);
        window.AddOwnedChild(page);
        window.GetKeyAdapter().AttachListener(&listener);
    }
    if (window.CreateDisplay(u"sprites", 0, 320, 240, 0, 0) != NBX_SUCCESS)
        return -1;
    const double seconds =
        PostClicks(window_win32::AsHwnd(window.GetWindowHandle()), kButtonX + 10, kButtonY + 10);
    NBX_IGNORE_STATUS(window.CloseDisplay(), "the benchmark ends");
    window.GetKeyAdapter().AttachListener(nullptr);
    return seconds;
}

}  // namespace

int main() {
    // One warm-up pass each, then the measured ones.
    NativeButtonSeconds();
    WindowSpriteSeconds();
    const double native = NativeButtonSeconds();
    const double engine = WindowSpriteSeconds();
    if (native <= 0 || engine <= 0) {
        std::printf("click rate: the windows could not be made, or clicks were lost\n");
        return 1;
    }
    std::printf("native BUTTON to WM_COMMAND:       %.0f clicks/s\n", kClicks / native);
    std::printf("window sprite, 1000 children:      %.0f clicks/s\n", kClicks / engine);
    std::printf("ratio native time / engine time: %.2f\n", native / engine);
    return 0;
}
