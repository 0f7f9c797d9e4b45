// ZGLGenericWindow: the Win32 engine window. A top-level window owns one
// user-interface thread that creates the native window, runs its message
// loop and window procedure; a child window lives on its parent's UI
// thread. Other threads reach the window through a create request they
// wait for, member calls run on the UI thread (CallMethodOnUIThread) and
// procedures posted with two registered messages. The native types (HWND,
// HCURSOR, HMENU, HMODULE, function pointers) are kept as plain pointers so
// that this header stays portable.
#pragma once

#include "base/types.h"
#include "graphics/object/smart_image.h"
#include "graphics/window/core/abstract_window.h"
#include "graphics/window/core/view_framework.h"
#include "graphics/window/display/display_mode.h"
#include "graphics/window/input/touch_slots.h"
#include "graphics/window/layout/window_styles.h"
#include "runtime/memory/array.h"
#include "runtime/object/reference.h"
#include "runtime/string/string.h"
#include "runtime/thread/procedure.h"
#include "runtime/thread/sync.h"
#include "runtime/thread/thread.h"

namespace SSystem {
class SEnvironmentInterface;
}

namespace ZerovaGL {

class ZGLWindowMenu;

// The window class every engine window registers (numbered variants when
// foreign code holds the name).
inline constexpr char16_t kGenericWindowClassName[] = u"QuarnVKS4_ZGLGenericWindow";
// The registered messages of posted procedures.
inline constexpr char16_t kUIProcedureMessageName[] = u"VKS4_WINDOW_CALL_UI_PROCEDURE";
inline constexpr char16_t kRenderProcedureMessageName[] = u"VKS4_WINDOW_CALL_RENDER_PROCEDURE";

class ZGLGenericWindow : public ZGLAbstractWindow, public ZGLWindowConstants {
public:
    // A member call run on the UI thread: (window, user data) -> result.
    using UIMethod = i32 (*)(ZGLGenericWindow* window, void* userData);

    class UIThreadProcedure;
    class CallMethodOnUIThreadProcedure;

    // Takes over the producer (may be null: a window that draws nothing).
    explicit ZGLGenericWindow(ZGLWindowViewProducer* viewProducer);
    ~ZGLGenericWindow() override;

    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    // The window's own classes, then the view producer's.
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    // ---- the window interface ----
    [[nodiscard]] NBXError CreateDisplay(const char16_t* caption, i32 mode, i32 width, i32 height,
                                         i32 bitsPerPixel, i32 frequency) override;
    [[nodiscard]] NBXError CloseDisplay() override;
    u64 GetOptionalFlags() override;
    void SetOptionalFlags(u64 flags) override;
    [[nodiscard]] NBXError ChangeCooperationLevel(i32 mode) override;
    [[nodiscard]] NBXError ChangeDisplaySize(i32 width, i32 height, i32 bitsPerPixel,
                                             i32 frequency) override;
    [[nodiscard]] NBXError GetDisplaySize(Size* out) override;
    [[nodiscard]] NBXError EnableChangePhysicalMode(bool enable) override;
    [[nodiscard]] NBXError EnableZBuffer(bool enable) override;
    [[nodiscard]] NBXError SetStereoDisplayMode(const char16_t* methodId, i64 parameter) override;
    bool IsSupportedStereoDisplayMode(const char16_t* methodId) override;
    [[nodiscard]] NBXError InitWindowPosition(i32 x, i32 y, const Size* initialSize) override;
    [[nodiscard]] NBXError GetNormalWindowPosition(Point* position, Size* size) override;
    [[nodiscard]] NBXError GetInternalDisplayPosition(Rect* renderArea, Rect* displayArea) override;
    [[nodiscard]] NBXError SetExteriorBackgroundFrame(u32 flags, u32 rgbColor, ZGLImageObject* tile,
                                                      ZGLImageObject* left, ZGLImageObject* right,
                                                      ZGLImageObject* upper,
                                                      ZGLImageObject* under) override;
    [[nodiscard]] NBXError CreateWindow(const char16_t* caption, i32 width, i32 height, u64 flags,
                                        ZGLAbstractWindow* parent) override;
    [[nodiscard]] NBXError CloseWindow() override;
    [[nodiscard]] NBXError SetWindowLayout(u32 flags, i32 x, i32 y) override;
    Vector2D* ScreenPositionFromClient(Vector2D* position) override;
    Vector2D* ClientPositionFromScreen(Vector2D* position) override;
    [[nodiscard]] NBXError PostUpdate(const Rect* area) override;
    [[nodiscard]] NBXError UpdateWindow(UpdateParameter* parameter) override;
    [[nodiscard]] NBXError ProcessUserInput(u64 timeoutMilliseconds) override;
    [[nodiscard]] NBXError PostRenderingThread(SSystem::SProcedure* procedure) override;
    [[nodiscard]] NBXError PostUIThread(SSystem::SProcedure* procedure) override;
    bool IsWindowActive() override;
    [[nodiscard]] NBXError SetWindowCaption(const char16_t* caption) override;
    [[nodiscard]] NBXError ShowCursor(bool show) override;
    bool IsShowCursor() override;
    [[nodiscard]] NBXError SetCursor(const char16_t* cursorId) override;
    [[nodiscard]] NBXError MoveCursorPosition(i32 x, i32 y, i32 mouseId) override;
    [[nodiscard]] NBXError GetCursorPosition(Point* out, i32 mouseId) override;
    i32 GetMonitorFrequency() override;
    [[nodiscard]] NBXError AttachMenu(ZGLWindowMenu* menu) override;
    [[nodiscard]] NBXError CaptureMouse(i32 mouseId) override;
    [[nodiscard]] NBXError ReleaseMouse(i32 mouseId) override;
    ZGLPaintContextInterface* GetRenderContext() override;
    void ReleaseRenderContext(ZGLPaintContextInterface* context) override;
    i32 GetViewProducerStatus() override;
    void* GetWindowHandle() override;

    // ---- the generic window's own operations ----
    [[nodiscard]] virtual NBXError CreateDisplayWindow(const char16_t* caption, i32 mode, i32 width,
                                                       i32 height, i32 bitsPerPixel, i32 frequency);
    [[nodiscard]] virtual NBXError CreateNormalWindow(const char16_t* caption, i32 width,
                                                      i32 height, u64 flags,
                                                      ZGLAbstractWindow* parent);
    // Runs until the quit message (18) or the quit event (0).
    virtual i32 MessageLoop();
    // `message` is a MSG; true hands the message to the default procedure.
    virtual bool PreTranslateMessage(void* message);
    // Every message of the native window, on the UI thread.
    virtual i64 WindowProc(void* handle, u32 message, u64 wParam, i64 lParam);
    virtual bool DispatchMouseMessage(ZGLMouseInterface* listener, u32 message, u64 wParam, i32 x,
                                      i32 y);
    virtual void OnMouseLeave();
    // `touchInput` is a TOUCHINPUT.
    virtual void OnTouchInput(const void* touchInput);
    virtual void OnPaint();
    virtual void OnTimer();
    virtual bool OnKeyDown(u32 virtualKey, u64, u64 shiftState);
    virtual bool OnKeyUp(u32 virtualKey, u64, u64 shiftState);
    virtual void OnSetFocus();
    virtual void OnKillFocus();
    virtual bool OnChar(char16_t character);
    virtual bool OnIMEStartComposition(u64 wParam, i64 lParam);
    virtual bool OnIMEEndComposition(u64 wParam, i64 lParam);
    virtual bool OnIMEComposition(u64 wParam, i64 lParam);
    virtual void OnSetCursor();
    virtual void OnClose();
    // WM_MOUSEFIRST to 0x20D: true when a listener handled it (or it was
    // swallowed as made from touch input).
    bool OnMouseMessage(u32 message, u64 wParam, i64 lParam);
    // WM_TOUCH.
    void OnTouchMessage(u64 wParam, i64 lParam);

    // Runs member(window, userData) on the UI thread of the top-level
    // window and returns its result: at once when called there, else posted
    // and waited for. 1 when it cannot be handed over, or when the UI thread
    // ends (or the window goes) before the call has run. A caller that
    // holds the graphics lock gives it up completely after 100 ms of waiting
    // and takes it back to the same depth afterwards.
    i32 CallMethodOnUIThread(UIMethod member, void* userData);

    // ---- steps of styles, full screen and layout (run on the UI thread) ----
    // GWL_STYLE, class style, extended style, background and the one-shot
    // flags from the optional flags and the mode.
    virtual void ApplyStyles(bool fullScreen);
    // Client size from the native window; a normal window's logical size
    // follows it; the producer learns both.
    virtual void RefreshSizes();
    // Grows or shrinks the window so that its client area has the logical
    // size (clamped to the monitor).
    virtual void FitWindowToLogicalSize();
    virtual void EnterFullScreen();
    virtual void LeaveFullScreen();
    // Places the window relative to its parent, then its children.
    virtual void ApplyLayout();

    ZGLWindowViewProducer* GetViewProducer() const { return viewFramework.GetProducer(); }
    // For a stereo method id the producer does not support itself: wraps
    // the producer in a display-method producer with the id's method (a
    // known id), or puts the inner producer back (any other id, such as
    // "MonoView"); the sizes are refreshed after either change.
    void ChooseDisplayMethod(const char16_t* methodId);
    bool IsCreated() const { return created; }
    bool IsDisplayWindow() const { return displayWindow; }
    bool IsFullScreen() const { return fullScreen; }
    bool IsLayered() const { return layered; }
    i32 GetMode() const { return mode; }
    u32 GetUIThreadId() const;
    // The window at the top of the parent chain (this one when it has none).
    ZGLGenericWindow* GetTopLevelWindow();

    // ---- state (the steps of the other window files read and write it) ----
    SSystem::SEnvironmentInterface* settingsSource = nullptr;
    ZGLWindowViewFramework viewFramework;
    bool producerFullScreen = false;
    void* handle = nullptr;  // HWND
    bool created = false;
    bool displayWindow = false;
    bool fullScreen = false;
    bool layered = false;
    bool physicalModeAllowed = false;
    bool restoreOnActivation = false;
    SSystem::SString caption;
    i32 mode = 0;
    u64 optionalFlags = 0;
    i32 logicalWidth = 0;
    i32 logicalHeight = 0;
    i32 clientWidth = 0;
    i32 clientHeight = 0;
    i32 bitsPerPixel = 0;
    i32 frequency = 0;
    u32 layoutFlags = 0;
    i32 layoutOffsetX = 0;
    i32 layoutOffsetY = 0;
    i32 layoutBaseWidth = 0;
    i32 layoutBaseHeight = 0;
    bool positionGiven = false;
    bool initialSizeGiven = false;
    i32 initialX = 0;
    i32 initialY = 0;
    i32 initialWidth = 0;
    i32 initialHeight = 0;
    // Windowed placement saved on entering full screen.
    ZGLRect savedWindowRect;
    ZGLSmartImage layeredImage;
    ZGLSmartImage layeredDepthImage;
    bool cursorVisible = false;
    void* cursor = nullptr;  // HCURSOR
    SSystem::SString cursorId;
    SSystem::SSmartReference<ZGLWindowMenu> menu;
    void* menuHandle = nullptr;  // HMENU
    SSystem::SSmartReference<ZGLAbstractWindow> parent;
    // Child windows (for layout); guarded by ProcessCriticalSection.
    SSystem::SObjectArray<SSystem::SSmartReference<ZGLAbstractWindow>> children;
    bool painting = false;
    bool destroying = false;
    SSystem::SThread uiThread;
    SSystem::SSignalEvent createdEvent;
    SSystem::SSignalEvent quitEvent;
    i32 creationResult = 1;
    UIThreadProcedure* pendingCreateRequest = nullptr;
    bool ownsPendingCreateRequest = false;
    u32 uiProcedureMessage = 0;
    u32 renderProcedureMessage = 0;
    ZGLDisplayMode displayMode;
    SSystem::SString className;
    bool classNameSuffixed = false;
    void* user32Module = nullptr;  // HMODULE
    void* trackMouseEvent = nullptr;
    void* updateLayeredWindow = nullptr;
    void* getTouchInputInfo = nullptr;
    void* closeTouchInputHandle = nullptr;
    void* registerTouchWindow = nullptr;
    void* unregisterTouchWindow = nullptr;
    // BLENDFUNCTION {AC_SRC_OVER, 0, constant alpha, alpha format} as bytes.
    u8 layeredBlend[4] = {0, 0, 255, 0};
    bool mouseLeaveTrackingPending = true;
    bool active = false;
    ZGLTouchSlots touchSlots;
    u8 leadByte = 0;
    u32 lastTimerTime = 0;
    bool firstSize = false;
    // The input-method context detached at creation (HIMC), put back by the
    // styles when the input method is enabled.
    void* imeContext = nullptr;

    // Procedures posted to the UI thread and not yet run; the ones still
    // here when the native window goes are ended without running.
    SSystem::SCriticalSection postedLock;
    SSystem::SPointerArray<SSystem::SProcedure> postedProcedures;

    // Lets go of the create request before it is freed or replaced. A UI
    // thread started for it is told to end (the quit event) and waited for:
    // its loop and the request use the window until the thread ends. On that
    // thread itself nothing can be waited for; the request then goes with
    // the thread, which deletes it once it has ended.
    void ReleaseCreateRequest();

    // Removes a posted procedure from the list; false when it was not there
    // (it has been ended already).
    bool TakePosted(SSystem::SProcedure* procedure);
    // Ends every procedure still posted (WM_NCDESTROY).
    void EndPostedProcedures();
};

// The generic window with the standard view producer, and its
// intermediate class; both only add their type records.
class ZGLGenericWindowVKS3View : public ZGLGenericWindow {
public:
    explicit ZGLGenericWindowVKS3View(ZGLWindowViewProducer* viewProducer);

    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;
};

class ZGLWindow : public ZGLGenericWindowVKS3View {
public:
    // With the standard view producer (none when no library installed its
    // maker).
    ZGLWindow();
    explicit ZGLWindow(ZGLWindowViewProducer* viewProducer);

    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;
};

}  // namespace ZerovaGL
