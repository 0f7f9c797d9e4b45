// The window procedure: which messages a generic window handles and how.
#include "graphics/window/core/window_win32.h"
#include "graphics/window/input/window_input.h"
#include "graphics/window/menus/menu_command_table.h"

namespace ZerovaGL {

using namespace window_win32;

namespace {

constexpr UINT kMessageTouch = 0x0240;        // WM_TOUCH
constexpr UINT kMessageMouseHWheel = 0x020E;  // WM_MOUSEHWHEEL: past the handled range
constexpr LRESULT kBroadcastQueryDeny = 0x424D5144;

}  // namespace

// The entry point the system calls. It ties the handle to its object during WM_NCCREATE, finds the
// object again for each later message, and lets PreTranslateMessage look before WindowProc handles
// it.
LRESULT CALLBACK window_win32::GenericWindowProcedure(HWND hwnd, UINT message, WPARAM wParam,
                                                      LPARAM lParam) {
    ZGLGenericWindow* window = nullptr;
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        window = static_cast<ZGLGenericWindow*>(create->lpCreateParams);
        // Stored at the first chance, so that the rest of the creation messages, WM_CREATE among
        // them, already reach the object.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
        if (window)
            window->handle = hwnd;
    } else {
        window = reinterpret_cast<ZGLGenericWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    // Messages sent before WM_NCCREATE find no object yet, and an object that now holds another
    // handle must not act for this one; both cases get the default processing.
    if (!window || window->handle != hwnd)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    // The procedure receives only four values, so time and screen position are fetched to fill a
    // complete MSG. The position halves are signed, for monitors left of or above the primary one.
    const DWORD position = GetMessagePos();
    MSG msg = {hwnd,
               message,
               wParam,
               lParam,
               static_cast<DWORD>(GetMessageTime()),
               {static_cast<i16>(LOWORD(position)), static_cast<i16>(HIWORD(position))}};
    // True keeps the message from WindowProc, but the system's default processing still runs.
    if (window->PreTranslateMessage(&msg))
        return DefWindowProcW(hwnd, message, wParam, lParam);
    return static_cast<LRESULT>(window->WindowProc(hwnd, message, wParam, lParam));
}

// Claims nothing, so each message goes on to WindowProc.
bool ZGLGenericWindow::PreTranslateMessage(void*) {
    return false;
}

namespace {

// The command listener, under the graphics lock.
bool SendCommand(ZGLGenericWindow* window, const char16_t* name, i64 a = 0, i64 b = 0) {
    // The listener is fetched and called under one lock, so it cannot be exchanged in between by
    // code that takes the same lock. False also means that there is no listener.
    GraphicsLock lock;
    ZGLCommandInterface* listener = window->GetCommandInterface();
    return listener && listener->OnCommand(window, name, a, b, 0, 0);
}

// Brings everything that depends on the client size up to date, in order: cached sizes, repaint or
// fit, layered images, layout, and last the command listener, which therefore sees the finished
// state.
void OnSize(ZGLGenericWindow* window) {
    HWND hwnd = AsHwnd(window->handle);
    if (window->firstSize) {
        // Cleared before the moves below, because MoveWindow can send WM_SIZE at once and enter
        // this function again; with the flag still set it would repeat the nudge without end.
        window->firstSize = false;
        // Composition once needed a nudge to show the first frame.
        if (HMODULE dwm = GetModuleHandleW(L"dwmapi.dll")) {
            using IsComposition = HRESULT(WINAPI*)(BOOL*);
            auto query = reinterpret_cast<IsComposition>(
                reinterpret_cast<void*>(GetProcAddress(dwm, "DwmIsCompositionEnabled")));
            BOOL enabled = FALSE;
            // The function is looked up at run time, so a system without it simply skips the
            // nudge.
            if (query && SUCCEEDED(query(&enabled)) && enabled) {
                RECT r = {};
                GetWindowRect(hwnd, &r);
                POINT origin = {r.left, r.top};
                // MoveWindow expects parent coordinates for a child, while GetWindowRect gives
                // screen ones. The style is tested because GetParent also returns the owner of a
                // top-level window, whose position must stay in screen coordinates.
                if (HWND owner = GetParent(hwnd);
                    owner && (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD))
                    ScreenToClient(owner, &origin);
                // One pixel larger and then back: 800 x 600 becomes 801 x 601 and returns to 800 x
                // 600, with a paint after each step.
                MoveWindow(hwnd, origin.x, origin.y, r.right - r.left + 1, r.bottom - r.top + 1,
                           TRUE);
                ::UpdateWindow(hwnd);
                MoveWindow(hwnd, origin.x, origin.y, r.right - r.left, r.bottom - r.top, TRUE);
                ::UpdateWindow(hwnd);
            }
        }
    }
    // Must come before the code below, which compares the images with clientWidth and
    // clientHeight.
    window->RefreshSizes();
    // A window of variable size, or one in a mode above 2, keeps the size it was given and is
    // repainted; any other is brought back to its logical size.
    if ((window->optionalFlags & ZGLWindowConstants::flagVariableWindowSize) || window->mode > 2)
        NBX_IGNORE_STATUS(window->PostUpdate(nullptr), "a closed window is not painted");
    else
        window->FitWindowToLogicalSize();
    if (window->layered) {
        const auto size = window->layeredImage.GetImageSize();
        // The images are made again only when the size really differs, so a WM_SIZE without a
        // change keeps their content.
        if (size.width != window->clientWidth || size.height != window->clientHeight) {
            NBX_IGNORE_STATUS(
                window->layeredImage.CreateImage(window->clientWidth, window->clientHeight,
                                                 formatARGB, 32, 64, 0, 0),
                "a layered window without its image pushes nothing");
            NBX_IGNORE_STATUS(
                window->layeredDepthImage.CreateImage(window->clientWidth, window->clientHeight,
                                                      formatZ, 32, 256, 0, 0),
                "the depth image is optional for drawing");
        }
    }
    window->ApplyLayout();
    const Rect client = ClientRectOf(hwnd);
    SendCommand(window, kCommandWindowSizeChanged, client.w, client.h);
}

// Follows the change between active and inactive for the program as a whole, leaves and re-enters
// full screen with it, and reports each real change once to the command listener.
void OnActivate(ZGLGenericWindow* window, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = AsHwnd(window->handle);
    if (LOWORD(wParam) == WA_INACTIVE) {
        HWND other = reinterpret_cast<HWND>(lParam);
        DWORD otherProcess = 0;
        if (other)
            GetWindowThreadProcessId(other, &otherProcess);
        // Focus moving to another window of the same process does not count as leaving the
        // program, and a window already inactive has nothing to report.
        if ((other && otherProcess == GetCurrentProcessId()) || !window->active)
            return;
        // Changed before the calls below, since hiding or minimizing can send further activation
        // messages, which then return early.
        window->active = false;
        window->restoreOnActivation = false;
        if (window->fullScreen) {
            // Remembered so that the next activation restores the window and may enter full screen
            // again; a windowed one is left as it is.
            window->restoreOnActivation = true;
            window->LeaveFullScreen();
            ShowWindow(hwnd, SW_SHOWMINIMIZED);
        }
        SendCommand(window, kCommandWindowInactive);
        return;
    }
    // A repeated activation, such as one caused by the SW_RESTORE below, ends here and is not
    // reported twice.
    if (window->active)
        return;
    window->active = true;
    if (window->restoreOnActivation) {
        ShowWindow(hwnd, SW_RESTORE);
        // Only while the mode still asks for it: the program may have gone
        // windowed while the window was away.
        if (window->mode > 2)
            window->EnterFullScreen();
        window->restoreOnActivation = false;
    }
    SendCommand(window, kCommandWindowActive);
}

// Decides by mode and option flags whether the system may carry out a command. A refused command
// returns 0 and nothing happens; values not listed go to the default processing.
LRESULT OnSysCommand(ZGLGenericWindow* window, HWND hwnd, WPARAM wParam, LPARAM lParam) {
    using F = ZGLWindowConstants;
    const u64 flags = window->optionalFlags;
    bool passOn = true;
    switch (wParam) {
        case SC_SIZE:
        case SC_MOVE:
        case SC_RESTORE:
        case SC_TASKLIST:
            passOn = window->mode < 3;
            break;
        case SC_MINIMIZE:
            passOn = (flags & F::flagAllowMinimize) != 0;
            break;
        case SC_MAXIMIZE:
            // Maximizing needs all three: a mode below 3, a variable size and the explicit
            // permission. Minimizing depends on its own flag alone.
            passOn = window->mode < 3 && (flags & F::flagVariableWindowSize) &&
                     (flags & F::flagAllowMaximize);
            break;
        case SC_CLOSE:
            passOn = (flags & F::flagAllowClose) != 0;
            break;
        case SC_MOUSEMENU:
            passOn = false;
            break;
        case SC_SCREENSAVE:
            passOn = (flags & F::flagGrantScreenSave) != 0;
            break;
        case SC_MONITORPOWER:
            passOn = (flags & F::flagGrantMonitorSave) != 0;
            break;
        default:
            break;
    }
    return passOn ? DefWindowProcW(hwnd, WM_SYSCOMMAND, wParam, lParam) : 0;
}

// Keeps a display window's client area at the aspect of its view.
LRESULT OnSizing(ZGLGenericWindow* window, HWND hwnd, WPARAM wParam, LPARAM lParam) {
    auto* dragged = reinterpret_cast<RECT*>(lParam);
    // The logical size is the aspect unless the producer supplies another one.
    i32 aspect[2] = {window->logicalWidth, window->logicalHeight};
    if (ZGLWindowViewProducer* producer = window->GetViewProducer())
        producer->GetAspectSize(&aspect);
    RECT current = {};
    // The rectangle before this step of the drag, which matches the stored client size; the
    // difference to the dragged one is the change the user proposes.
    GetWindowRect(hwnd, &current);
    ZGLRect rect = {dragged->left, dragged->top, dragged->right, dragged->bottom};
    const ZGLRect windowRect = {current.left, current.top, current.right, current.bottom};
    // When there is no aspect to keep, the user's rectangle stays untouched.
    if (KeepAspectWhileSizing(static_cast<i32>(wParam), aspect[0], aspect[1], window->clientWidth,
                              window->clientHeight, windowRect, &rect)) {
        Point position{rect.left, rect.top};
        Size size{rect.right - rect.left, rect.bottom - rect.top};
        // The clamp comes after the aspect correction, because growing the following side can push
        // the window past the monitor.
        window->displayMode.ClampToMonitor(&position, &size, false);
        *dragged = {position.x, position.y, position.x + size.width, position.y + size.height};
    }
    return TRUE;
}

// A procedure posted with one of the two registered messages.
void RunPostedProcedure(ZGLGenericWindow* window, LPARAM lParam, bool rendering) {
    // Runs a procedure whose pointer arrived in a message. For a rendering one the run is enclosed
    // in the producer's BeginRender and EndRender.
    auto* procedure = reinterpret_cast<SSystem::SProcedure*>(lParam);
    // The pointer is not used before TakePosted has accepted it, so a message left over from a
    // procedure no longer in the table is ignored.
    if (!procedure || !window->TakePosted(procedure))
        return;
    GraphicsLock lock;
    ZGLWindowViewProducer* producer = rendering ? window->GetViewProducer() : nullptr;
    // The value 1 stands for no rendering begun. The procedure runs in that case too, so its
    // OnBegin and OnEnd still take place; only EndRender is left out.
    const i32 begun = producer ? producer->BeginRender(window) : 1;
    procedure->OnBegin();
    NBX_IGNORE_STATUS(procedure->Run(), "a posted procedure reports to its poster itself");
    procedure->OnEnd();
    if (producer && begun == 0)
        producer->EndRender(window);
}

}  // namespace

// Sends each message to its handler and decides whether the system's default processing follows.
// Handlers that return bool suppress it with true; others either always pass the message on or
// replace the default with a fixed result.
i64 ZGLGenericWindow::WindowProc(void* windowHandle, u32 message, u64 wParam, i64 lParam) {
    HWND hwnd = AsHwnd(windowHandle);
    const auto passOn = [&] { return DefWindowProcW(hwnd, message, wParam, lParam); };
    // Tested before the switch because these two numbers are registered at run time and cannot be
    // case labels.
    if (message == uiProcedureMessage || message == renderProcedureMessage) {
        RunPostedProcedure(this, lParam, message == renderProcedureMessage);
        return 0;
    }
    switch (message) {
        case WM_CREATE:
            mouseLeaveTrackingPending = true;
            active = false;
            leadByte = 0;
            // Timer 1 asks for a WM_TIMER about every 16 ms, which ends in OnTimer.
            SetTimer(hwnd, 1, 16, nullptr);
            return passOn();
        case WM_DESTROY: {
            {
                GraphicsLock lock;
                // The window takes itself out of its parent's list, so that the parent no longer
                // reaches it through that list.
                if (auto* up = SSystem::DynamicCast<ZGLGenericWindow>(parent.GetTarget())) {
                    SSystem::SCriticalSectionLock guard(SSystem::ProcessCriticalSection);
                    auto& siblings = up->children;
                    // Walks backwards so that a removal does not shift entries still to be
                    // visited. The test comes before the decrement takes effect in the body, so
                    // the unsigned index ends correctly at 0 and an empty list is skipped.
                    for (u32 i = siblings.GetLength(); i-- > 0;) {
                        if (siblings.GetAt(i)->GetTarget() == this)
                            siblings.RemoveAt(i);
                    }
                }
            }
            // Full screen is left while the producer is still attached; only after that is the
            // window detached from it.
            if (fullScreen)
                LeaveFullScreen();
            if (ZGLWindowViewProducer* producer = GetViewProducer())
                producer->DetachWindow(this);
            producerFullScreen = false;
            return passOn();
        }
        case WM_MOVE:
            ApplyLayout();
            if (ZGLWindowViewProducer* producer = GetViewProducer())
                producer->OnWindowMoved(this);
            return passOn();
        case WM_SIZE:
            OnSize(this);
            return passOn();
        case WM_ACTIVATE:
            // Activation changes during destruction are not acted on, so a closing window neither
            // switches modes nor reports to the listener.
            if (!destroying)
                OnActivate(this, wParam, lParam);
            return passOn();
        case WM_SETFOCUS:
            OnSetFocus();
            return passOn();
        case WM_KILLFOCUS:
            OnKillFocus();
            return passOn();
        case WM_PAINT:
            OnPaint();
            // OnPaint clears the update region itself, so the default processing is not needed.
            return 0;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_SETCURSOR:
            // Over the client area the window's own cursor applies. On the frame, resize arrows
            // appear only if the size is variable; a fixed window shows the plain arrow even on
            // its borders.
            if (LOWORD(lParam) == HTCLIENT) {
                OnSetCursor();
            } else if (optionalFlags & flagVariableWindowSize) {
                LPCWSTR shape = IDC_ARROW;
                switch (LOWORD(lParam)) {
                    case HTLEFT:
                    case HTRIGHT:
                        shape = IDC_SIZEWE;
                        break;
                    case HTTOP:
                    case HTBOTTOM:
                        shape = IDC_SIZENS;
                        break;
                    case HTTOPLEFT:
                    case HTBOTTOMRIGHT:
                        shape = IDC_SIZENWSE;
                        break;
                    case HTTOPRIGHT:
                    case HTBOTTOMLEFT:
                        shape = IDC_SIZENESW;
                        break;
                    default:
                        break;
                }
                ::SetCursor(LoadCursorW(nullptr, shape));
            } else {
                ::SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            }
            return 0;
        case WM_GETMINMAXINFO:
            if (displayWindow) {
                auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
                // A display window may shrink to half its logical size but no further: 800 x 600
                // gives a minimum of 400 x 300.
                info->ptMinTrackSize = {logicalWidth / 2, logicalHeight / 2};
                return 0;
            }
            return passOn();
        case WM_NCDESTROY: {
            // A numbered class cannot go while this window still exists: it is
            // unregistered once DestroyWindow has returned.
            UnregisterWindow();
            created = false;
            // The last message of the window: posted procedures can no longer run through it, so
            // they are ended here, before the quit event is set.
            EndPostedProcedures();
            NBX_IGNORE_STATUS(quitEvent.Set(), "the loop also ends with its thread");
            return passOn();
        }
        case WM_KEYDOWN:
        case WM_KEYUP: {
            u64 shift = 0;
            // The lowest bit of GetKeyState tells whether a lock key is switched on, the highest
            // whether a key is held down; Caps Lock needs the first, the others the second.
            if (GetKeyState(VK_CAPITAL) & 1)
                shift |= kShiftStateCapsLock;
            if (GetKeyState(VK_SHIFT) & 0x8000)
                shift |= kShiftStateShift;
            if (GetKeyState(VK_CONTROL) & 0x8000)
                shift |= kShiftStateControl;
            if (GetKeyState(VK_MENU) & 0x8000)
                shift |= kShiftStateAlt;
            const bool handled = message == WM_KEYDOWN
                                     ? OnKeyDown(static_cast<u32>(wParam), 0, shift)
                                     : OnKeyUp(static_cast<u32>(wParam), 0, shift);
            return handled ? 0 : passOn();
        }
        case WM_CHAR:
        case WM_IME_CHAR:
            // A wide window receives UTF-16 units; the system pairs the lead
            // and trail bytes of ANSI input itself.
            return OnChar(static_cast<char16_t>(wParam)) ? 0 : passOn();
        // The result is ignored: the handler only positions the system's composition window, which
        // the default processing then opens.
        case WM_IME_STARTCOMPOSITION:
            OnIMEStartComposition(wParam, lParam);
            return passOn();
        case WM_IME_ENDCOMPOSITION:
            OnIMEEndComposition(wParam, lParam);
            return passOn();
        case WM_IME_COMPOSITION:
            return OnIMEComposition(wParam, lParam) ? 0 : passOn();
        case WM_COMMAND: {
            // The low word is the menu id. An id without a name is dropped, and the message counts
            // as handled either way.
            const SSystem::SString* name = MenuCommandNameFromId(LOWORD(wParam));
            if (name) {
                GraphicsLock lock;
                if (commandInterface)
                    commandInterface->OnCommand(this, name->GetText(), 0, 0, 0, 0);
            }
            return 0;
        }
        case WM_SYSCOMMAND:
            return OnSysCommand(this, hwnd, wParam, lParam);
        case WM_TIMER:
            OnTimer();
            return 0;
        case WM_SIZING:
            // A minimized window has no meaningful client size to keep in proportion.
            if (displayWindow && !IsIconic(hwnd))
                return OnSizing(this, hwnd, wParam, lParam);
            return passOn();
        case WM_POWERBROADCAST:
            // Without the flag each power broadcast is answered with a refusal and not passed on.
            return (optionalFlags & flagGrantPowerSuspend) ? passOn() : kBroadcastQueryDeny;
        case kMessageTouch:
            // Where the touch functions are missing, the default processing takes the message and
            // closes its handle.
            if (getTouchInputInfo && closeTouchInputHandle) {
                OnTouchMessage(wParam, lParam);
                return 0;
            }
            return passOn();
        case WM_MOUSELEAVE:
            // The system has ended its tracking with this message, so the next move has to request
            // it again.
            mouseLeaveTrackingPending = true;
            OnMouseLeave();
            return 0;
        default:
            break;
    }
    if (message >= WM_DEADCHAR && message <= 0x109)
        return passOn();
    // The horizontal wheel lies just past this range and is passed on. Extra mouse buttons fall
    // inside it, but DispatchMouseMessage declines them, so they reach the default processing as
    // well.
    if (message >= WM_MOUSEFIRST && message < kMessageMouseHWheel)
        return OnMouseMessage(message, wParam, lParam) ? 0 : passOn();
    return passOn();
}

}  // namespace ZerovaGL
