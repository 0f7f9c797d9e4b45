// Styles, full screen and layout of a generic window, and attaching a menu:
// the window's fields handed to the presentation steps and back.
#include "graphics/window/core/generic_window.h"
#include "graphics/window/core/window_win32.h"
#include "graphics/window/layout/window_presentation.h"
#include "graphics/window/menus/window_menu.h"
#include "runtime/thread/process_locks.h"

namespace ZerovaGL {

using namespace window_win32;

namespace {

// Connects the window object to presentation steps that know nothing of its class. PresentationOf
// copies the fields into a state block and adds hooks leading back to the window; the steps work
// on that block, and selected fields are copied back afterwards. ApplyLayout carries a placement
// down through the child windows, and AttachMenu keeps the links between window and menu in step
// with the native menu bar.
bool ProducerEnter(void* owner, u32 bits, u32 frequency, bool physical, const char16_t* device) {
    auto* window = static_cast<ZGLGenericWindow*>(owner);
    ZGLWindowViewProducer* producer = window->GetViewProducer();
    return producer && producer->EnterFullScreen(window, static_cast<i32>(bits),
                                                 static_cast<i32>(frequency), physical, device);
}

void ProducerLeave(void* owner) {
    auto* window = static_cast<ZGLGenericWindow*>(owner);
    if (ZGLWindowViewProducer* producer = window->GetViewProducer())
        producer->LeaveFullScreen(window);
}

}  // namespace

// The presentation state of the window; StorePresentation writes back what
// the steps change.
static ZGLWindowPresentation PresentationOf(ZGLGenericWindow* w) {
    ZGLWindowPresentation state;
    state.flags = w->optionalFlags;
    state.mode = w->mode;
    state.layered = w->layered;
    state.displayWindow = w->displayWindow;
    state.fullScreen = w->fullScreen;
    state.physicalModeAllowed = w->physicalModeAllowed;
    state.producerFullScreen = w->producerFullScreen;
    state.logicalWidth = w->logicalWidth;
    state.logicalHeight = w->logicalHeight;
    state.clientWidth = w->clientWidth;
    state.clientHeight = w->clientHeight;
    state.bits = static_cast<u32>(w->bitsPerPixel);
    state.frequency = static_cast<u32>(w->frequency);
    state.savedRect = {w->savedWindowRect.left, w->savedWindowRect.top, w->savedWindowRect.right,
                       w->savedWindowRect.bottom};
    state.imeContext = w->imeContext;
    state.displayMode = &w->displayMode;
    // The hooks receive the window, not the producer itself, and ask it for its producer at each
    // call, so a producer replaced in the meantime is not used by mistake.
    state.producer = w;
    state.producerEnterFullScreen = ProducerEnter;
    state.producerLeaveFullScreen = ProducerLeave;
    state.owner = w;
    // With these two hooks set, size changes go straight into the window's fields and the sizes in
    // this block stay as copied. RefreshSizes also informs the producer, so producerSetSizes can
    // stay null.
    state.refreshSizes = [](void* owner) { static_cast<ZGLGenericWindow*>(owner)->RefreshSizes(); };
    state.fitToLogicalSize = [](void* owner) {
        static_cast<ZGLGenericWindow*>(owner)->FitWindowToLogicalSize();
    };
    return state;
}

// Sizes are left out on purpose: the size hooks may have updated the window during the step, and
// writing the copied values back would undo that.
static void StorePresentation(ZGLGenericWindow* w, const ZGLWindowPresentation& state) {
    w->optionalFlags = state.flags;
    w->fullScreen = state.fullScreen;
    w->producerFullScreen = state.producerFullScreen;
    w->savedWindowRect = {state.savedRect.left, state.savedRect.top, state.savedRect.right,
                          state.savedRect.bottom};
    w->imeContext = state.imeContext;
}

// The argument chooses the styles independently of the fullScreen field, which this method does
// not change. Only the flags, with their one-shot bits cleared, and the input context are copied
// back.
void ZGLGenericWindow::ApplyStyles(bool fullScreenStyles) {
    HWND hwnd = AsHwnd(handle);
    if (!hwnd)
        return;
    ZGLWindowPresentation state = PresentationOf(this);
    zglApplyStyles(hwnd, state, fullScreenStyles);
    // The size steps may have changed the sizes themselves.
    optionalFlags = state.flags;
    imeContext = state.imeContext;
}

void ZGLGenericWindow::EnterFullScreen() {
    HWND hwnd = AsHwnd(handle);
    if (!hwnd) {
        // Without a native window there is nothing to resize, so just the state is noted.
        fullScreen = true;
        return;
    }
    ZGLWindowPresentation state = PresentationOf(this);
    zglEnterFullScreen(hwnd, state);
    StorePresentation(this, state);
}

void ZGLGenericWindow::LeaveFullScreen() {
    ZGLWindowPresentation state = PresentationOf(this);
    // A window being destroyed, or one without a handle, is not moved or restyled, but the display
    // mode and the producer are still released from full screen.
    zglLeaveFullScreen(AsHwnd(handle), state, destroying || !handle);
    StorePresentation(this, state);
}

void ZGLGenericWindow::ApplyLayout() {
    // The layout values are written under the graphics lock.
    GraphicsLock lock;
    ZGLAbstractWindow* parentWindow = parent.Get();
    if (parentWindow && layoutFlags != layoutNothing)
        static_cast<void>(zglApplyWindowLayout(handle, parentWindow->GetWindowHandle(), layoutFlags,
                                               layoutOffsetX, layoutOffsetY, layoutBaseWidth,
                                               layoutBaseHeight, &displayMode));
    // Then the children follow; references whose windows are gone go.
    std::vector<ZGLGenericWindow*> living;
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        // Walking backwards lets RemoveAt drop an entry without shifting those still to be
        // visited. Children of another class stay in the list but are not laid out.
        for (u32 i = children.GetLength(); i-- > 0;) {
            ZGLAbstractWindow* child =
                children.GetData()[i] ? children.GetData()[i]->Get() : nullptr;
            if (auto* generic = SSystem::DynamicCast<ZGLGenericWindow>(child))
                living.push_back(generic);
            else if (!child)
                children.RemoveAt(i, 1);
        }
    }
    // The list was gathered from last to first, so reading it in reverse restores the children's
    // order. They come after this window's own placement because their layout is computed from its
    // current rectangle. Each call takes the graphics lock again while it is held here, which
    // needs a lock the same thread can enter twice.
    for (auto it = living.rbegin(); it != living.rend(); ++it)
        (*it)->ApplyLayout();
}

// A null menu detaches the current one and removes the native bar. Without a handle the menu is
// merely recorded.
NBXError ZGLGenericWindow::AttachMenu(ZGLWindowMenu* newMenu) {
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        // The former menu loses its link to this window before the new one is set; attaching the
        // same menu again skips this.
        if (ZGLWindowMenu* previous = menu.Get(); previous && previous != newMenu)
            previous->SetAttachedWindow(nullptr);
        static_cast<void>(menu.Assign(newMenu));
        menuHandle = newMenu ? newMenu->GetMenuHandle() : nullptr;
        if (newMenu)
            newMenu->SetAttachedWindow(this);
    }
    if (!handle)
        return NBX_SUCCESS;
    // The menu handle itself travels as the data pointer, so the lambda must not dereference it.
    void* bar = menuHandle;
    return CallMethodOnUIThread(
        [](ZGLGenericWindow* window, void* barHandle) -> i32 {
            HWND hwnd = AsHwnd(window->handle);
            SetMenu(hwnd, static_cast<HMENU>(barHandle));
            DrawMenuBar(hwnd);
            return 0;
        },
        bar);
}

}  // namespace ZerovaGL
