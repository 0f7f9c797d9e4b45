// Under wine: one 1280x720 frame presented by the GDI display method (the
// picture written, its DIB copy committed by the unlock, then BitBlt to the
// window) against a bare BitBlt of the same DIB. Prints both times and the
// ratio; the fastest of several rounds counts. Both paths must leave the
// frame's pixels on the window, and every present must report it shown,
// before a time counts.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "graphics/dib/dib_bitmap.h"
#include "graphics/window/core/window_link.h"
#include "graphics/window/display/display_method.h"

namespace {

using namespace ZerovaGL;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 60;
constexpr int kRounds = 5;

HWND benchWindow = nullptr;

HWND MakeWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"nbx_present_bench";
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, windowClass.lpszClassName, L"present", WS_POPUP | WS_VISIBLE, 0, 0,
                           kWidth, kHeight, nullptr, nullptr, windowClass.hInstance, nullptr);
}

template <class Frame>
double FastestMsPerFrame(Frame frame) {
    double best = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i)
            frame(i);
        GdiFlush();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / kFrames);
    }
    return best;
}

// The window's pixels at a few places, read back from the screen.
bool WindowShows(u8 level) {
    HDC dc = GetDC(benchWindow);
    bool same = true;
    const COLORREF wanted = RGB(level, level, level);
    for (int y : {0, kHeight / 2, kHeight - 1})
        for (int x : {0, kWidth / 2, kWidth - 1})
            same = same && GetPixel(dc, x, y) == wanted;
    ReleaseDC(benchWindow, dc);
    return same;
}

}  // namespace

int main() {
    benchWindow = MakeWindow();
    if (!benchWindow) {
        std::printf("no window\n");
        return 1;
    }
    zglWindowLink().windowHandle = [](ZGLAbstractWindow*) -> void* { return benchWindow; };
    auto* token = reinterpret_cast<ZGLAbstractWindow*>(&benchWindow);

    ZGLImage frame;
    if (frame.CreateImage(kWidth, kHeight, formatARGB, 32, 0, 1, 0) != NBX_SUCCESS)
        return 1;
    ZGLImageWin32DIBitmap* dib = zglGetImageDIBitmap(&frame);
    if (!dib || !dib->GetDeviceContext())
        return 1;
    // With one view the anaglyph method presents it as it is: the plain GDI path.
    ZGLAnaglyphGDIDisplayMethod method;

    int notShown = 0;
    const double present = FastestMsPerFrame([&](int i) {
        ZGLImageBufferInfo info;
        u8* pixels = frame.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
        if (pixels)
            for (int y = 0; y < kHeight; ++y)
                std::memset(pixels + static_cast<size_t>(y) * info.pitchLine, i & 0xFF,
                            static_cast<size_t>(kWidth) * 4);
        static_cast<void>(frame.UnlockBuffer(ZGLImageObject::lockWrite));
        if (method.Present(token, &frame, nullptr) != 0)
            ++notShown;
    });
    // The last frame written was level kFrames - 1.
    const bool presentShown = WindowShows(static_cast<u8>(kFrames - 1));
    if (notShown || !presentShown) {
        std::printf("present: %d of %d frames not shown, the window %s the last frame\n", notShown,
                    kFrames * kRounds, presentShown ? "shows" : "does not show");
        return 1;
    }
    // The bare path must draw over something else to show it drew.
    {
        HDC dc = GetDC(benchWindow);
        RECT all{0, 0, kWidth, kHeight};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        ReleaseDC(benchWindow, dc);
    }
    const double bare = FastestMsPerFrame([&](int) {
        HDC dc = GetDC(benchWindow);
        BitBlt(dc, 0, 0, kWidth, kHeight, static_cast<HDC>(dib->GetDeviceContext()), 0, 0, SRCCOPY);
        ReleaseDC(benchWindow, dc);
    });
    if (!WindowShows(static_cast<u8>(kFrames - 1))) {
        std::printf("bare BitBlt: the window does not show the frame\n");
        return 1;
    }
    std::printf("present 1280x720 (write + DIB commit + BitBlt): %.3f ms/frame\n", present);
    std::printf("bare BitBlt of the same DIB:                    %.3f ms/frame\n", bare);
    std::printf("present time / bare BitBlt time: %.2f\n", present / bare);
    DestroyWindow(benchWindow);
    return 0;
}
