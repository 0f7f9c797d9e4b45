// ZGLAbstractWindow: the window interface every engine window offers (game
// windows, windows that are sprites, dialog windows, the script machine's
// window objects). It fixes the window operations with a default for
// windows that do not support one, keeps the eight listener pointers, and
// links every window whose native window exists into the runtime layer's
// one list of registered windows, in creation order.
#pragma once

#include "base/types.h"
#include "graphics/window/core/window_geometry.h"
#include "graphics/window/core/window_listeners.h"
#include "runtime/object/object.h"
#include "runtime/thread/sync_window_list.h"

namespace SSystem {
class SProcedure;
}

namespace ZerovaGL {

class ZGLWindowMenu;
class ZGLImageObject;
struct UpdateParameter;

class ZGLAbstractWindow : public SSystem::SObject, public SSystem::SRegisteredWindow {
    NBX_DECLARE_CLASS()

public:
    ZGLAbstractWindow() = default;
    // Unregisters the window.
    ~ZGLAbstractWindow() override;

    // Results are 0 for success and 1 when nothing was done unless told
    // otherwise; the defaults below are those of a window that supports
    // nothing.
    [[nodiscard]] virtual NBXError CreateDisplay(const char16_t* caption, i32 mode, i32 width,
                                                 i32 height, i32 bitsPerPixel, i32 frequency);
    [[nodiscard]] virtual NBXError CloseDisplay();
    virtual u64 GetOptionalFlags();
    virtual void SetOptionalFlags(u64 flags);
    [[nodiscard]] virtual NBXError ChangeCooperationLevel(i32 mode);
    [[nodiscard]] virtual NBXError ChangeDisplaySize(i32 width, i32 height, i32 bitsPerPixel,
                                                     i32 frequency);
    [[nodiscard]] virtual NBXError GetDisplaySize(Size* out);
    [[nodiscard]] virtual NBXError EnableChangePhysicalMode(bool enable);
    [[nodiscard]] virtual NBXError EnableZBuffer(bool enable);
    [[nodiscard]] virtual NBXError SetStereoDisplayMode(const char16_t* methodId, i64 parameter);
    virtual bool IsSupportedStereoDisplayMode(const char16_t* methodId);
    [[nodiscard]] virtual NBXError InitWindowPosition(i32 x, i32 y, const Size* initialSize);
    [[nodiscard]] virtual NBXError GetNormalWindowPosition(Point* position, Size* size);
    [[nodiscard]] virtual NBXError GetInternalDisplayPosition(Rect* renderArea, Rect* displayArea);
    [[nodiscard]] virtual NBXError SetExteriorBackgroundFrame(
        u32 flags, u32 rgbColor, ZGLImageObject* tile, ZGLImageObject* left, ZGLImageObject* right,
        ZGLImageObject* upper, ZGLImageObject* under);
    [[nodiscard]] virtual NBXError CreateWindow(const char16_t* caption, i32 width, i32 height,
                                                u64 flags, ZGLAbstractWindow* parent);
    [[nodiscard]] virtual NBXError CloseWindow();
    [[nodiscard]] virtual NBXError SetWindowLayout(u32 flags, i32 x, i32 y);
    // ChangeDisplaySize (width, height, 0, 0).
    [[nodiscard]] virtual NBXError ChangeWindowSize(i32 width, i32 height);
    // GetInternalDisplayPosition (out, a zeroed scratch rectangle).
    [[nodiscard]] virtual NBXError GetWindowClientRect(Rect* out);
    virtual Vector2D* ScreenPositionFromClient(Vector2D* position);
    virtual Vector2D* ClientPositionFromScreen(Vector2D* position);
    [[nodiscard]] virtual NBXError PostUpdate(const Rect* area);
    [[nodiscard]] virtual NBXError UpdateWindow(UpdateParameter* parameter);
    [[nodiscard]] virtual NBXError ProcessUserInput(u64 timeoutMilliseconds);
    [[nodiscard]] virtual NBXError PostRenderingThread(SSystem::SProcedure* procedure);
    [[nodiscard]] NBXError PostUIThread(SSystem::SProcedure* procedure) override;
    virtual bool IsWindowActive();
    [[nodiscard]] virtual NBXError SetWindowCaption(const char16_t* caption);
    [[nodiscard]] virtual NBXError ShowCursor(bool show);
    virtual bool IsShowCursor();
    [[nodiscard]] virtual NBXError SetCursor(const char16_t* cursorId);
    [[nodiscard]] virtual NBXError MoveCursorPosition(i32 x, i32 y, i32 mouseId);
    [[nodiscard]] virtual NBXError GetCursorPosition(Point* out, i32 mouseId);
    // Hz; 0 when it cannot be read.
    virtual i32 GetMonitorFrequency();
    [[nodiscard]] virtual NBXError AttachMenu(ZGLWindowMenu* menu);

    // The listener setters take the graphics lock (ProcessMutex), swap the
    // one pointer and return the one set before.
    virtual ZGLPaintInterface* SetPaintInterface(ZGLPaintInterface* listener);
    virtual ZGLPaintInterface* SetDirectPaintInterface(ZGLPaintInterface* listener);
    virtual ZGLTimerInterface* SetTimerInterface(ZGLTimerInterface* listener);
    virtual ZGLMouseInterface* SetMouseInterface(ZGLMouseInterface* listener);
    virtual ZGLMouseInterface* SetDirectMouseInterface(ZGLMouseInterface* listener);
    [[nodiscard]] virtual NBXError CaptureMouse(i32 mouseId) = 0;
    [[nodiscard]] virtual NBXError ReleaseMouse(i32 mouseId) = 0;
    virtual ZGLKeyInterface* SetKeyInterface(ZGLKeyInterface* listener);
    virtual ZGLCharInputInterface* SetCharInputInterface(ZGLCharInputInterface* listener);
    virtual ZGLCommandInterface* SetCommandInterface(ZGLCommandInterface* listener);
    virtual ZGLPaintContextInterface* GetRenderContext() = 0;
    virtual void ReleaseRenderContext(ZGLPaintContextInterface* context) = 0;
    virtual i32 GetViewProducerStatus() = 0;
    // The native window (an HWND), null while closed.
    void* GetWindowHandle() override = 0;

    // Links the window into the registered-window list (at the tail; a
    // window already linked stays where it is) and out of it.
    void RegisterWindow();
    void UnregisterWindow();

    // The listeners as set; read them under the graphics lock.
    ZGLPaintInterface* GetPaintInterface() const { return paintInterface; }
    ZGLPaintInterface* GetDirectPaintInterface() const { return directPaintInterface; }
    ZGLTimerInterface* GetTimerInterface() const { return timerInterface; }
    ZGLMouseInterface* GetMouseInterface() const { return mouseInterface; }
    ZGLMouseInterface* GetDirectMouseInterface() const { return directMouseInterface; }
    ZGLKeyInterface* GetKeyInterface() const { return keyInterface; }
    ZGLCharInputInterface* GetCharInputInterface() const { return charInputInterface; }
    ZGLCommandInterface* GetCommandInterface() const { return commandInterface; }

protected:
    // Listeners, read by the window's own thread only under the graphics lock.
    ZGLPaintInterface* paintInterface = nullptr;
    ZGLPaintInterface* directPaintInterface = nullptr;
    ZGLTimerInterface* timerInterface = nullptr;
    ZGLMouseInterface* mouseInterface = nullptr;
    ZGLMouseInterface* directMouseInterface = nullptr;
    ZGLKeyInterface* keyInterface = nullptr;
    ZGLCharInputInterface* charInputInterface = nullptr;
    ZGLCommandInterface* commandInterface = nullptr;
};

}  // namespace ZerovaGL
