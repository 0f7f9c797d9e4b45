// What the run-time dialogs share on Windows: running an in-memory template
// modally, centring, ending a dialog from another thread, the common
// controls, and window texts as UTF-16.
#pragma once

#include <windows.h>

#include "base/platform/wide_cast.h"
#include "environment/dialogs/dialog_template.h"
#include "runtime/string/string.h"

namespace SSystem::dialog_window {

using nbx::platform::AsWide;

// Posted or sent to a dialog of this library: it ends itself with the end
// code in wParam. EndDialog belongs on the dialog's own thread.
inline constexpr UINT kEndDialogMessage = WM_APP + 0x118;

// The module this library is linked into.
HINSTANCE ModuleInstance();
// Registers the common control classes once per process.
void InitializeCommonControls();

// Shows the template modally on the calling thread with the object as the
// initialisation parameter: makes sure the thread has a message queue
// first and enables the owner again afterwards. The end code, or -1 when
// the dialog could not be shown.
INT_PTR RunModal(const SDialogTemplate& dialogTemplate, HWND owner, DLGPROC procedure,
                 void* object);

// The object a dialog procedure serves: stored with the window by
// WM_INITDIALOG (whose parameter it is), read back for later messages;
// null before.
template <class T>
T* DialogObject(HWND dialog, UINT message, LPARAM parameter) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, parameter);
        return reinterpret_cast<T*>(parameter);
    }
    return reinterpret_cast<T*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// The dialog procedure of this library's dialogs: finds the object, ends
// the dialog on kEndDialogMessage, and hands every other message to
// Window::OnMessage (object, dialog, message, w, l) -> the procedure's
// answer.
template <class Window, class T>
INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM w, LPARAM l) {
    T* self = DialogObject<T>(dialog, message, l);
    if (!self)
        return FALSE;
    if (message == kEndDialogMessage) {
        EndDialog(dialog, static_cast<INT_PTR>(w));
        return TRUE;
    }
    return Window::OnMessage(*self, dialog, message, w, l);
}

// Centres the dialog over its parent window (over the screen without one),
// changing its height by heightChange pixels.
void CenterOverParent(HWND dialog, int heightChange);

// The window's whole text.
SString ReadWindowText(HWND window);
void WriteWindowText(HWND window, const SString& text);

}  // namespace SSystem::dialog_window
