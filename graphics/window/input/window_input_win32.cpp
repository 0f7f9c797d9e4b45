// What the window procedure hands to the listeners: pointer, touch, keys,
// characters, input-method composition, timer, paint, cursor and closing.
// Every listener call is made under the graphics lock.
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/window/core/window_win32.h"
#include "graphics/window/input/window_input.h"

namespace ZerovaGL {

using namespace window_win32;

namespace {

// Mouse messages the system made from pen or touch input carry this mark.
constexpr u32 kTouchMadeMouseMask = 0xFF515700;

// Converts a client pixel to view coordinates through the producer, and returns it unchanged when
// the window has no producer. The conversion works on doubles, so the result is rounded to the
// nearest integer and not cut off.
Point ViewPointOf(ZGLGenericWindow* window, i32 x, i32 y) {
    Vector2D v{static_cast<double>(x), static_cast<double>(y)};
    if (ZGLWindowViewProducer* producer = window->GetViewProducer())
        producer->ClientToView(&v);
    return {static_cast<i32>(std::lround(v.x)), static_cast<i32>(std::lround(v.y))};
}

// The inverse of ViewPointOf, used to place the input-method window: listeners answer in view
// coordinates, the system wants client pixels.
POINT ClientPointOfView(ZGLGenericWindow* window, i32 x, i32 y) {
    Vector2D v{static_cast<double>(x), static_cast<double>(y)};
    if (ZGLWindowViewProducer* producer = window->GetViewProducer())
        producer->ViewToClient(&v);
    return {static_cast<LONG>(std::lround(v.x)), static_cast<LONG>(std::lround(v.y))};
}

}  // namespace

// One table for all windows, created on the first call. It is returned by reference, so a change
// to it is seen by every later composition message.
window_win32::ImeCalls& window_win32::WindowImeCalls() {
    static ImeCalls calls;
    return calls;
}

// Offers a mouse message first to the direct listener in client pixels, then, if that one
// declines, to the ordinary listener in view coordinates. True means handled, and WindowProc then
// skips the default processing.
bool ZGLGenericWindow::OnMouseMessage(u32 message, u64 wParam, i64 lParam) {
    const u32 extra = static_cast<u32>(GetMessageExtraInfo());
    // Touch contacts reach the listeners through OnTouchMessage, so the mouse message made from
    // the same contact is swallowed here; otherwise a listener would see one press twice.
    if ((extra & kTouchMadeMouseMask) == kTouchMadeMouseMask)
        return true;
    HWND hwnd = AsHwnd(handle);
    // The halves are read as signed 16-bit values, since coordinates left of or above the origin
    // are negative: 0xFFFF means -1, not 65535.
    POINT p = {static_cast<i16>(LOWORD(lParam)), static_cast<i16>(HIWORD(lParam))};
    // The system reports a leave only once per request, so tracking is requested on the first move
    // after creation or after each leave. WM_MOUSELEAVE sets the flag again.
    if (message == WM_MOUSEMOVE && mouseLeaveTrackingPending) {
        if (trackMouseEvent) {
            TRACKMOUSEEVENT track = {sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
            reinterpret_cast<BOOL(WINAPI*)(TRACKMOUSEEVENT*)>(trackMouseEvent)(&track);
        }
        mouseLeaveTrackingPending = false;
    }
    // The wheel message carries screen coordinates, unlike the other mouse messages handled here.
    if (message == WM_MOUSEWHEEL)
        ScreenToClient(hwnd, &p);
    GraphicsLock lock;
    if (DispatchMouseMessage(directMouseInterface, message, wParam, p.x, p.y))
        return true;
    const Point view = ViewPointOf(this, p.x, p.y);
    return DispatchMouseMessage(mouseInterface, message, wParam, view.x, view.y);
}

// Maps a message to one listener call. A missing listener or an unlisted message, such as an extra
// mouse button, gives false, so the caller tries the next listener or the default processing.
bool ZGLGenericWindow::DispatchMouseMessage(ZGLMouseInterface* listener, u32 message, u64 wParam,
                                            i32 x, i32 y) {
    if (!listener)
        return false;
    switch (message) {
        case WM_MOUSEMOVE:
            return listener->OnMouseMove(this, x, y, 0, nullptr);
        case WM_LBUTTONDOWN:
            return listener->OnButtonDown(this, x, y, kMouseButtonLeft, nullptr);
        case WM_RBUTTONDOWN:
            return listener->OnButtonDown(this, x, y, kMouseButtonRight, nullptr);
        case WM_MBUTTONDOWN:
            return listener->OnButtonDown(this, x, y, kMouseButtonMiddle, nullptr);
        case WM_LBUTTONUP:
            return listener->OnButtonUp(this, x, y, kMouseButtonLeft, nullptr);
        case WM_RBUTTONUP:
            return listener->OnButtonUp(this, x, y, kMouseButtonRight, nullptr);
        case WM_MBUTTONUP:
            return listener->OnButtonUp(this, x, y, kMouseButtonMiddle, nullptr);
        case WM_LBUTTONDBLCLK:
            return listener->OnButtonDblClk(this, x, y, kMouseButtonLeft, nullptr);
        case WM_RBUTTONDBLCLK:
            return listener->OnButtonDblClk(this, x, y, kMouseButtonRight, nullptr);
        case WM_MBUTTONDBLCLK:
            return listener->OnButtonDblClk(this, x, y, kMouseButtonMiddle, nullptr);
        case WM_MOUSEWHEEL:
            // The high word is the signed raw delta: one notch back is -120 and reaches the
            // listener as -256.
            return listener->OnMouseWheel(this, WheelDelta(static_cast<i16>(HIWORD(wParam))), x, y,
                                          0, nullptr);
        default:
            return false;
    }
}

// Both listeners are told, whatever the first one does, because each may hold hover state that has
// to end.
void ZGLGenericWindow::OnMouseLeave() {
    GraphicsLock lock;
    if (directMouseInterface)
        directMouseInterface->OnMouseLeave(this, 0, nullptr);
    if (mouseInterface)
        mouseInterface->OnMouseLeave(this, 0, nullptr);
}

// Reads all contacts of one touch message, gives each a slot and passes them on as mouse calls.
// WindowProc calls this only when both function pointers were found.
void ZGLGenericWindow::OnTouchMessage(u64 wParam, i64 lParam) {
    using GetInfo = BOOL(WINAPI*)(HTOUCHINPUT, UINT, PTOUCHINPUT, int);
    using CloseInfo = BOOL(WINAPI*)(HTOUCHINPUT);
    HTOUCHINPUT touch = reinterpret_cast<HTOUCHINPUT>(lParam);
    {
        GraphicsLock lock;
        const UINT count = LOWORD(wParam);
        std::vector<TOUCHINPUT> records(count);
        // With no contacts or a failed read it is unknown which fingers are still down, so the
        // remembered slots are dropped.
        if (count == 0 || !reinterpret_cast<GetInfo>(getTouchInputInfo)(
                              touch, count, records.data(), static_cast<int>(sizeof(TOUCHINPUT)))) {
            touchSlots.Clear();
        } else {
            // The primary contact is entered before any record is handled, because records may
            // come in any order and Release copies the value of slot 0.
            for (const TOUCHINPUT& record : records) {
                if (record.dwFlags & TOUCHEVENTF_PRIMARY) {
                    touchSlots.SetPrimary(record.dwID);
                    break;
                }
            }
            for (const TOUCHINPUT& record : records)
                OnTouchInput(&record);
            // With ids 7 and 9 the table is [7, 9]; lifting 9 makes it [7, 7], and this call then
            // empties it. A primary contact still down gets slot 0 again with the next message.
            touchSlots.EndMessage();
        }
    }
    // The handle belongs to this handler once the message is not passed on, so it is closed on the
    // failure path too, after the lock is released.
    reinterpret_cast<CloseInfo>(closeTouchInputHandle)(touch);
}

// Reports one contact to the listeners. The flags are tested one by one, so a record with several
// of them set produces several calls, in the order down, move, up.
void ZGLGenericWindow::OnTouchInput(const void* input) {
    const auto& record = *static_cast<const TOUCHINPUT*>(input);
    // Touch positions are screen coordinates in hundredths of a pixel; adding 50 rounds to the
    // nearest pixel, so 12350 becomes 124 and 12349 becomes 123.
    POINT client = {(record.x + 50) / 100, (record.y + 50) / 100};
    ScreenToClient(AsHwnd(handle), &client);
    const Point view = ViewPointOf(this, client.x, client.y);
    const u32 slot = touchSlots.SlotFor(record.dwID, (record.dwFlags & TOUCHEVENTF_PRIMARY) != 0);
    const u64 word = kMouseButtonTouch + slot;
    ZGLMouseInterface* direct = directMouseInterface;
    ZGLMouseInterface* mouse = mouseInterface;
    if (record.dwFlags & TOUCHEVENTF_DOWN) {
        // The ordinary listener is called only if the direct one is absent or returns false.
        if (!(direct && direct->OnButtonDown(this, client.x, client.y, word, nullptr)) && mouse)
            mouse->OnButtonDown(this, view.x, view.y, word, nullptr);
    }
    if (record.dwFlags & TOUCHEVENTF_MOVE) {
        if (!(direct && direct->OnMouseMove(this, client.x, client.y, word, nullptr)) && mouse)
            mouse->OnMouseMove(this, view.x, view.y, word, nullptr);
    }
    if (record.dwFlags & TOUCHEVENTF_UP) {
        if (!(direct && direct->OnButtonUp(this, client.x, client.y, word, nullptr)) && mouse)
            mouse->OnButtonUp(this, view.x, view.y, word, nullptr);
        // A lifted finger no longer hovers, so both listeners also get a leave with the same
        // button word, even if the direct one handled the release.
        if (direct)
            direct->OnMouseLeave(this, word, nullptr);
        if (mouse)
            mouse->OnMouseLeave(this, word, nullptr);
        // Released last, since the calls above still report this contact's slot.
        touchSlots.Release(slot);
    }
}

// Validates the window, renders one frame through the producer and, for a layered window, pushes
// the image to the screen.
void ZGLGenericWindow::OnPaint() {
    // A paint that arrives while one is running is dropped, which stops rendering from entering
    // itself.
    if (painting)
        return;
    painting = true;
    HWND hwnd = AsHwnd(handle);
    // Beginning and ending the paint clears the update region. Without it the system would keep
    // sending WM_PAINT, because WindowProc does not pass this message on.
    if (GetUpdateRect(hwnd, nullptr, FALSE)) {
        PAINTSTRUCT paint;
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
    }
    if (ZGLWindowViewProducer* producer = GetViewProducer()) {
        GraphicsLock lock;
        // Zero means rendering has begun; only then is EndRender owed, and it is called even when
        // the frame throws.
        if (producer->BeginRender(this) == 0) {
            // A frame that throws is dropped; the paint goes on.
            try {
                viewFramework.Render(this, paintInterface, directPaintInterface,
                                     layered ? &layeredImage : nullptr,
                                     layered ? &layeredDepthImage : nullptr);
                producer->Present(this, false, 1);
            } catch (...) {
            }
            producer->EndRender(this);
        }
    }
    // Done outside the graphics lock, and also when no frame was rendered.
    if (layered)
        PushLayeredImage(this);
    painting = false;
}

void ZGLGenericWindow::OnTimer() {
    {
        GraphicsLock lock;
        if (timerInterface)
            timerInterface->OnTimer(this, 1, 0);
    }
    // Taken after the listener returns, so the time it spent is not counted as time since the last
    // tick.
    lastTimerTime = timeGetTime();
}

// The unnamed argument is ignored and the listener gets 0 in its place. Without a listener the key
// counts as not handled and goes to the default processing.
bool ZGLGenericWindow::OnKeyDown(u32 virtualKey, u64, u64 shiftState) {
    GraphicsLock lock;
    return keyInterface && keyInterface->OnKeyDown(this, virtualKey, 0, shiftState);
}

bool ZGLGenericWindow::OnKeyUp(u32 virtualKey, u64, u64 shiftState) {
    GraphicsLock lock;
    return keyInterface && keyInterface->OnKeyUp(this, virtualKey, 0, shiftState);
}

void ZGLGenericWindow::OnSetFocus() {
    GraphicsLock lock;
    if (keyInterface)
        keyInterface->OnSetFocus(this);
}

void ZGLGenericWindow::OnKillFocus() {
    GraphicsLock lock;
    if (keyInterface)
        keyInterface->OnKillFocus(this);
}

bool ZGLGenericWindow::OnChar(char16_t character) {
    GraphicsLock lock;
    return charInputInterface && charInputInterface->OnChar(this, character);
}

// Asks the character listener where and in which font the composition should appear, and hands the
// answer to the input method. Each path returns false, and WindowProc passes the message on
// regardless, so the system still opens its composition window.
bool ZGLGenericWindow::OnIMEStartComposition(u64, i64) {
    ZGLIMECompositionLayout layout;
    // Flags the listener does not set stay zero, and the matching parts below are skipped.
    std::memset(&layout, 0, sizeof(layout));
    {
        GraphicsLock lock;
        if (!charInputInterface || !charInputInterface->OnIMEStartComposition(this, &layout))
            return false;
    }
    // The lock is already released here: the input-method calls run without it, using the local
    // copy of the layout.
    const ImeCalls& ime = WindowImeCalls();
    HWND hwnd = AsHwnd(handle);
    HIMC context = ime.getContext(hwnd);
    if (!context)
        return false;
    if (layout.flags &
        (ZGLIMECompositionLayout::kPositionSet | ZGLIMECompositionLayout::kAreaSet)) {
        COMPOSITIONFORM form = {};
        if (layout.flags & ZGLIMECompositionLayout::kPositionSet) {
            form.dwStyle |= CFS_POINT;
            form.ptCurrentPos = ClientPointOfView(this, layout.positionX, layout.positionY);
        }
        if (layout.flags & ZGLIMECompositionLayout::kAreaSet) {
            form.dwStyle |= CFS_RECT;
            const POINT topLeft = ClientPointOfView(this, layout.areaX, layout.areaY);
            // Both corners are converted, not the size, so that the view's scale and offset apply
            // to the area as a whole.
            const POINT bottomRight = ClientPointOfView(this, layout.areaX + layout.areaWidth,
                                                        layout.areaY + layout.areaHeight);
            form.rcArea = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
        }
        ime.setCompositionWindow(context, &form);
    }
    if (layout.flags & ZGLIMECompositionLayout::kFontSet) {
        double height = layout.fontHeight;
        if (ZGLWindowViewProducer* producer = GetViewProducer()) {
            ZGLAffine transform = {1, 0, 0, 1, 0, 0};
            producer->GetViewTransform(&transform);
            // The font height is scaled like the view: with a21 = 0 and a22 = 1.5 a height of 20
            // becomes 30. The absolute value keeps it positive for a mirrored view, since a
            // negative lfHeight would mean character height instead of cell height.
            height =
                std::fabs(transform.a21 * layout.fontHeight + transform.a22 * layout.fontHeight);
        }
        LOGFONTW font = {};
        font.lfHeight = static_cast<LONG>(height);
        font.lfWeight = (layout.fontStyle & ZGLIMECompositionLayout::kFontBold) ? 700 : 0;
        font.lfItalic = (layout.fontStyle & ZGLIMECompositionLayout::kFontItalic) ? TRUE : FALSE;
        font.lfCharSet = DEFAULT_CHARSET;
        // At most 31 units and always a terminator.
        if (const char16_t* face = layout.fontFace) {
            for (int i = 0; i < LF_FACESIZE - 1 && face[i]; ++i)
                font.lfFaceName[i] = static_cast<WCHAR>(face[i]);
        }
        ime.setCompositionFont(context, &font);
    }
    // Each context obtained must be released, whichever parts of the layout were set.
    ime.releaseContext(hwnd, context);
    return false;
}

bool ZGLGenericWindow::OnIMEEndComposition(u64, i64) {
    GraphicsLock lock;
    if (charInputInterface)
        charInputInterface->OnIMEEndComposition(this);
    return false;
}

// Fetches the composition text from the input method and gives it to the character listener,
// marked as final or still being composed.
bool ZGLGenericWindow::OnIMEComposition(u64, i64 lParam) {
    if (!GetCharInputInterface())
        return false;
    // If a message carries both strings, the finished one wins and the unfinished one is not read.
    const DWORD kind = (lParam & GCS_RESULTSTR) ? GCS_RESULTSTR : GCS_COMPSTR;
    const ImeCalls& ime = WindowImeCalls();
    HWND hwnd = AsHwnd(handle);
    HIMC context = ime.getContext(hwnd);
    // A null buffer of length 0 asks only for the size, in bytes. Negative results are error codes
    // and count as empty text.
    LONG bytes = context ? ime.getCompositionString(context, kind, nullptr, 0) : 0;
    if (bytes < 0)
        bytes = 0;
    // One extra zero unit terminates the text: 6 bytes give a buffer of 4 units, and the record's
    // length is 3.
    std::vector<char16_t> text(static_cast<size_t>(bytes) / 2 + 1, 0);
    if (context && bytes > 0)
        ime.getCompositionString(context, kind, text.data(), static_cast<DWORD>(bytes));
    if (context)
        ime.releaseContext(hwnd, context);
    ZGLIMECompositionText record = {kind == GCS_RESULTSTR ? 1u : 0u, text.data(),
                                    static_cast<u64>(bytes) / 2};
    bool answer = false;
    {
        GraphicsLock lock;
        // The listener is tested again under the lock, since it may have changed after the first
        // test.
        answer = charInputInterface && charInputInterface->OnIMEComposition(this, &record);
    }
    // Only handled final text stops the default processing, which would otherwise send the same
    // text again as characters. Unfinished text is passed on so that the system can show it.
    return answer && kind == GCS_RESULTSTR;
}

// A null cursor hides the pointer. WindowProc calls this only while the pointer is over the client
// area.
void ZGLGenericWindow::OnSetCursor() {
    ::SetCursor(cursorVisible ? static_cast<HCURSOR>(cursor) : nullptr);
}

// The window stays; the command listener decides what closing means.
void ZGLGenericWindow::OnClose() {
    // WindowProc does not pass WM_CLOSE on, so without a listener a request to close has no
    // effect.
    GraphicsLock lock;
    if (commandInterface)
        commandInterface->OnCommand(this, kCommandAppExit, 0, 0, 0, 0);
}

}  // namespace ZerovaGL
