// The message loop of a window's UI thread, frame updates and pumping the
// queue on request.
#include "graphics/dib/dib_bitmap.h"
#include "graphics/window/core/window_win32.h"
#include "graphics/window/input/frame_pacing.h"
#include "graphics/window/input/message_loop.h"
#include "runtime/time/time_clock.h"

namespace ZerovaGL {

using namespace window_win32;

namespace {

// The loop's view of the UI thread's queue and the window.
class Win32LoopHost final : public MessageLoopHost {
public:
    // The window is only borrowed and must outlive the loop.
    explicit Win32LoopHost(ZGLGenericWindow* window) : window(window) {}

    // The message taken is kept in `taken` for DispatchTaken, so it must be dispatched before the
    // next one is taken, which overwrites it.
    bool TakeMessage(u32 first, u32 last, u32* message) override {
        if (!PeekMessageW(&taken, nullptr, first, last, PM_REMOVE))
            return false;
        *message = taken.message;
        return true;
    }
    void DispatchTaken() override {
        TranslateMessage(&taken);
        DispatchMessageW(&taken);
    }
    bool CanSendTick() override { return window->created && IsWindow(AsHwnd(window->handle)); }
    // Sent rather than posted, so the tick has been handled when this returns.
    void SendTick() override { SendMessageW(AsHwnd(window->handle), WM_TIMER, 1, 0); }
    void FlushPaint() override {
        NBX_IGNORE_STATUS(window->UpdateWindow(nullptr), "a closed window has nothing to flush");
    }
    bool WaitForInput(u32 milliseconds) override {
        HANDLE quit = window->quitEvent.GetHandle();
        // True only when the quit event itself is signaled; input and a timeout both give false.
        // Without an event the handle count is 0 and WAIT_OBJECT_0 then means input, which is why
        // `quit` is tested as well.
        return MsgWaitForMultipleObjects(quit ? 1 : 0, &quit, FALSE, milliseconds, QS_ALLINPUT) ==
                   WAIT_OBJECT_0 &&
               quit;
    }
    double Now() override { return GetWindowClock().preciseTime(); }

private:
    ZGLGenericWindow* window;
    MSG taken = {};
};

}  // namespace

// Replaces the layered window's whole picture with the image, using its per-pixel alpha together
// with the window's blend values. The null position leaves the window where it is. Nothing happens
// if the system call was not found or the image has no bitmap with a device context.
void window_win32::PushLayeredImage(ZGLGenericWindow* window) {
    if (!window->updateLayeredWindow)
        return;
    ZGLImageWin32DIBitmap* dib = zglGetImageDIBitmap(&window->layeredImage);
    if (!dib || !dib->GetDeviceContext())
        return;
    SIZE size = {window->clientWidth, window->clientHeight};
    POINT origin = {0, 0};
    BLENDFUNCTION blend = {window->layeredBlend[0], window->layeredBlend[1],
                           window->layeredBlend[2], window->layeredBlend[3]};
    using UpdateLayered =
        BOOL(WINAPI*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*, DWORD);
    reinterpret_cast<UpdateLayered>(window->updateLayeredWindow)(
        AsHwnd(window->handle), nullptr, nullptr, &size, static_cast<HDC>(dib->GetDeviceContext()),
        &origin, 0, &blend, ULW_ALPHA);
}

namespace {

void FlushPendingPaint(HWND hwnd) {
    // Sends a paint only when some region is waiting for one, and gives up after 100 ms so that a
    // busy UI thread can't hold the caller for long.
    if (GetUpdateRect(hwnd, nullptr, FALSE))
        SendMessageTimeoutW(hwnd, WM_PAINT, 0, 0, SMTO_NORMAL, 100, nullptr);
}

}  // namespace

i32 ZGLGenericWindow::MessageLoop() {
    Win32LoopHost host(this);
    return RunMessageLoop(host);
}

NBXError ZGLGenericWindow::UpdateWindow(UpdateParameter* p) {
    if (!created)
        return NBX_FAILURE;
    HWND hwnd = AsHwnd(handle);
    // Without a record only the picture is brought up to date: no frame is rendered through the
    // producer and no pacing takes place.
    if (!p) {
        if (layered)
            PushLayeredImage(this);
        else
            FlushPendingPaint(hwnd);
        return NBX_SUCCESS;
    }
    // Started before the lock is awaited, so the time passed to PaceFrame includes that wait as
    // well as the drawing.
    SSystem::SStopwatch stopwatch;
    ZGLWindowViewProducer* producer = GetViewProducer();
    if (producer &&
        (producer->GetProducerFlags() & ZGLWindowViewProducer::kProducerRendersFrames)) {
        // If the lock is not had within 100 ms, or BeginRender gives nonzero, the frame is
        // dropped, yet the call still paces and returns success.
        if (SSystem::WaitProcessLock(100) == NBX_SUCCESS) {
            if (producer->BeginRender(this) == 0) {
                viewFramework.Render(this, paintInterface, directPaintInterface,
                                     layered ? &layeredImage : nullptr,
                                     layered ? &layeredDepthImage : nullptr);
                producer->Present(this, (p->flagsUpdate & UpdateParameter::updateVSync) != 0, 1);
                producer->EndRender(this);
            }
            NBX_IGNORE_STATUS(SSystem::ProcessMutex.Unlock(), "held by this thread");
        }
    } else {
        // The UI thread paints under the graphics lock: give it up meanwhile.
        const u32 depth = SSystem::ReleaseProcessLockAll();
        if (layered) {
            SendMessageTimeoutW(hwnd, WM_PAINT, 0, 0, SMTO_NORMAL, 100, nullptr);
        } else {
            // The whole client area is marked first, since FlushPendingPaint sends nothing when no
            // region is pending.
            InvalidateRect(hwnd, nullptr, FALSE);
            FlushPendingPaint(hwnd);
        }
        // Takes the lock back to the depth held before, so the caller's own unlocks still balance.
        NBX_IGNORE_STATUS(SSystem::RestoreProcessLock(depth), "a failed wait cannot be undone");
    }
    PaceFrame(p, static_cast<u32>(stopwatch.GetElapsedMilliseconds()),
              static_cast<u32>(GetMonitorFrequency()));
    return NBX_SUCCESS;
}

NBXError ZGLGenericWindow::ProcessUserInput(u64 timeoutMilliseconds) {
    if (!created)
        return NBX_FAILURE;
    // PeekMessageW sees only the queue of the thread that calls it, so the pumping has to run on
    // the window's UI thread.
    const i32 result = CallMethodOnUIThread(
        [](ZGLGenericWindow*, void* data) -> i32 {
            const u64 timeout = *static_cast<u64*>(data);
            const u64 start = GetWindowClock().millisecondTime();
            MSG message;
            // An empty queue ends the loop at once; it doesn't wait out the timeout. The time is
            // checked after each message, so a timeout of 0 still handles one, and 256 messages
            // are the most for one call.
            for (int count = 0; count < 256 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
                ++count;
                if (GetWindowClock().millisecondTime() - start >= timeout)
                    break;
            }
            return 0;
        },
        &timeoutMilliseconds);
    return result;
}

}  // namespace ZerovaGL
