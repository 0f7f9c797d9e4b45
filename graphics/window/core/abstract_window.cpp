// The window interface's defaults, its listener setters and the window
// registry.
#include "graphics/window/core/abstract_window.h"

#include "runtime/thread/process_locks.h"

namespace ZerovaGL {

NBX_IMPLEMENT_CLASS(ZGLAbstractWindow, SSystem::SObject);

// The derived parts are already destroyed when this runs, so a class that must leave the window
// list while it is still whole has to call UnregisterWindow itself before this point.
ZGLAbstractWindow::~ZGLAbstractWindow() {
    UnregisterWindow();
}

// The defaults leave their parameters unnamed because they neither read nor store them. A caller
// sees the same failure whatever it passes, null included.
NBXError ZGLAbstractWindow::CreateDisplay(const char16_t*, i32, i32, i32, i32, i32) {
    return NBX_FAILURE;
}
NBXError ZGLAbstractWindow::CloseDisplay() {
    return NBX_FAILURE;
}
u64 ZGLAbstractWindow::GetOptionalFlags() {
    return 0;
}
// The flags are dropped, so GetOptionalFlags keeps answering 0 unless a derived class overrides
// both.
void ZGLAbstractWindow::SetOptionalFlags(u64) {}
NBXError ZGLAbstractWindow::ChangeCooperationLevel(i32) {
    return NBX_FAILURE;
}
NBXError ZGLAbstractWindow::ChangeDisplaySize(i32, i32, i32, i32) {
    return NBX_FAILURE;
}
// Nothing is written to the output on failure, so a caller has to test the result before it reads
// the size. The same holds for the other defaults that take an output pointer.
NBXError ZGLAbstractWindow::GetDisplaySize(Size*) {
    return NBX_FAILURE;
}
NBXError ZGLAbstractWindow::EnableChangePhysicalMode(bool) {
    return NBX_FAILURE;
}
NBXError ZGLAbstractWindow::EnableZBuffer(bool) {
    return NBX_FAILURE;
}
NBXError ZGLAbstractWindow::SetStereoDisplayMode(const char16_t*, i64) {
    return NBX_FAILURE;
}
bool ZGLAbstractWindow::IsSupportedStereoDisplayMode(const char16_t*) {
    return false;
}
NBXError ZGLAbstractWindow::InitWindowPosition(i32, i32, const Size*) {
    return NBX_FAILURE;
}
NBXError ZGLAbstractWindow::GetNormalWindowPosition(Point*, Size*) {
    return NBX_FAILURE;
}
NBXError ZGLAbstractWindow::GetInternalDisplayPosition(Rect*, Rect*) {
    return NBX_FAILURE;
}
NBXError ZGLAbstractWindow::SetExteriorBackgroundFrame(u32, u32, ZGLImageObject*, ZGLImageObject*,
                                                       ZGLImageObject*, ZGLImageObject*,
                                                       ZGLImageObject*) {
    return NBX_FAILURE;
}
NBXError ZGLAbstractWindow::CreateWindow(const char16_t*, i32, i32, u64, ZGLAbstractWindow*) {
    return NBX_FAILURE;
}
NBXError ZGLAbstractWindow::CloseWindow() {
    return NBX_FAILURE;
}
NBXError ZGLAbstractWindow::SetWindowLayout(u32, i32, i32) {
    return NBX_FAILURE;
}
// The call is virtual, so a class that overrides only ChangeDisplaySize gets a working
// ChangeWindowSize as well. Without such an override this fails like the other defaults.
NBXError ZGLAbstractWindow::ChangeWindowSize(i32 width, i32 height) {
    return ChangeDisplaySize(width, height, 0, 0);
}
// The call behind this fills two rectangles, and the caller wants only the render area. The
// scratch rectangle takes the display area and is thrown away; `out` is passed on unchecked, so
// how null is treated depends on the override.
NBXError ZGLAbstractWindow::GetWindowClientRect(Rect* out) {
    Rect scratch;
    return GetInternalDisplayPosition(out, &scratch);
}
// Client and screen coordinates are taken as equal by default. The pointer passed in comes back,
// so an override that converts in place can be used within an expression in the same way.
Vector2D* ZGLAbstractWindow::ScreenPositionFromClient(Vector2D* position) {
    return position;
}
Vector2D* ZGLAbstractWindow::ClientPositionFromScreen(Vector2D* position) {
    return position;
}
NBXError ZGLAbstractWindow::PostUpdate(const Rect*) {
    return NBX_FAILURE;
}
NBXError ZGLAbstractWindow::UpdateWindow(UpdateParameter*) {
    return NBX_FAILURE;
}
NBXError ZGLAbstractWindow::ProcessUserInput(u64) {
    return NBX_FAILURE;
}
NBXError ZGLAbstractWindow::PostRenderingThread(SSystem::SProcedure*) {
    return NBX_FAILURE;
}
// The procedure is neither run nor ended here, so after this failure it is still the caller's to
// deal with.
NBXError ZGLAbstractWindow::PostUIThread(SSystem::SProcedure*) {
    return NBX_FAILURE;
}
bool ZGLAbstractWindow::IsWindowActive() {
    return false;
}
NBXError ZGLAbstractWindow::SetWindowCaption(const char16_t*) {
    return NBX_FAILURE;
}
NBXError ZGLAbstractWindow::ShowCursor(bool) {
    return NBX_FAILURE;
}
bool ZGLAbstractWindow::IsShowCursor() {
    return false;
}
NBXError ZGLAbstractWindow::SetCursor(const char16_t*) {
    return NBX_FAILURE;
}
NBXError ZGLAbstractWindow::MoveCursorPosition(i32, i32, i32) {
    return NBX_FAILURE;
}
NBXError ZGLAbstractWindow::GetCursorPosition(Point*, i32) {
    return NBX_FAILURE;
}
i32 ZGLAbstractWindow::GetMonitorFrequency() {
    return 0;
}
NBXError ZGLAbstractWindow::AttachMenu(ZGLWindowMenu*) {
    return NBX_FAILURE;
}

namespace {

// Swaps one listener pointer under the graphics lock, so that once the
// setter returns the window's thread no longer calls the old listener.
template <class T>
T* SwapListener(T*& slot, T* listener) {
    // The wait has no time limit, so the calling thread must not hold anything that the lock's
    // owner is waiting for.
    const NBXError locked = SSystem::WaitProcessLock(SSystem::kInfiniteWait);
    // The old pointer is read inside the same locked section as the write. Two threads setting the
    // same slot one after the other therefore each get back the listener they really replaced.
    T* previous = slot;
    slot = listener;
    // The swap takes place whatever the wait returned, but a mutex that was not obtained must not
    // be released.
    if (locked == NBX_SUCCESS)
        NBX_IGNORE_STATUS(SSystem::ProcessMutex.Unlock(), "held by this thread");
    return previous;
}

}  // namespace

// Only the pointer changes hands: neither listener is deleted, so the caller keeps the new one
// alive for as long as it is set. Null removes the listener, and the returned pointer lets a
// caller put the earlier one back.
ZGLPaintInterface* ZGLAbstractWindow::SetPaintInterface(ZGLPaintInterface* listener) {
    return SwapListener(paintInterface, listener);
}
// The direct listener has a slot of its own, so setting it leaves the ordinary paint listener in
// place. The two mouse setters are separate in the same way.
ZGLPaintInterface* ZGLAbstractWindow::SetDirectPaintInterface(ZGLPaintInterface* listener) {
    return SwapListener(directPaintInterface, listener);
}
ZGLTimerInterface* ZGLAbstractWindow::SetTimerInterface(ZGLTimerInterface* listener) {
    return SwapListener(timerInterface, listener);
}
ZGLMouseInterface* ZGLAbstractWindow::SetMouseInterface(ZGLMouseInterface* listener) {
    return SwapListener(mouseInterface, listener);
}
ZGLMouseInterface* ZGLAbstractWindow::SetDirectMouseInterface(ZGLMouseInterface* listener) {
    return SwapListener(directMouseInterface, listener);
}
ZGLKeyInterface* ZGLAbstractWindow::SetKeyInterface(ZGLKeyInterface* listener) {
    return SwapListener(keyInterface, listener);
}
ZGLCharInputInterface* ZGLAbstractWindow::SetCharInputInterface(ZGLCharInputInterface* listener) {
    return SwapListener(charInputInterface, listener);
}
ZGLCommandInterface* ZGLAbstractWindow::SetCommandInterface(ZGLCommandInterface* listener) {
    return SwapListener(commandInterface, listener);
}

// The namespace must be spelled out: an unqualified name would find this member function first and
// hide the runtime function.
void ZGLAbstractWindow::RegisterWindow() {
    SSystem::RegisterWindow(this);
}

// The destructor comes through here for every window, including one that was never registered or
// has already left the list, so the runtime function must accept a window it does not hold.
void ZGLAbstractWindow::UnregisterWindow() {
    SSystem::UnregisterWindow(this);
}

}  // namespace ZerovaGL
