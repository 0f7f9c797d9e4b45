/*
 * Window helpers shared by the dialogs that run on their own threads. RunModal blocks the calling
 * thread in the dialog's message loop and passes the object through to WM_INITDIALOG, where the
 * dialog procedure picks it up. The other functions place the window and carry its text to and
 * from SString.
 */
#include "environment/dialogs/dialog_window_win32.h"
#include "base/platform/wide_cast.h"

#include <commctrl.h>

#include <mutex>

namespace SSystem::dialog_window {

HINSTANCE ModuleInstance() {
    HMODULE module = nullptr;
    // Looking the module up by an address inside it gives the right handle in a DLL too. The
    // reference count is unchanged, so the handle must not be freed.
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ModuleInstance), &module);
    return module;
}

void InitializeCommonControls() {
    static std::once_flag once;
    std::call_once(once, [] {
        INITCOMMONCONTROLSEX classes{sizeof classes, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&classes);
    });
}

INT_PTR RunModal(const SDialogTemplate& dialogTemplate, HWND owner, DLGPROC procedure,
                 void* object) {
    MSG message;
    // Peeking makes the system create this thread's message queue; PM_NOREMOVE leaves any message
    // in place.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    const INT_PTR code = DialogBoxIndirectParamW(
        ModuleInstance(), static_cast<LPCDLGTEMPLATEW>(dialogTemplate.Data()), owner, procedure,
        reinterpret_cast<LPARAM>(object));
    if (owner)
        EnableWindow(owner, TRUE);
    return code;
}

void CenterOverParent(HWND dialog, int heightChange) {
    RECT own{};
    GetWindowRect(dialog, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top + heightChange;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (HWND parent = GetParent(dialog))
        GetWindowRect(parent, &area);
    // An area from 100 to 900 and a width of 300 give x = 100 + (800 - 300) / 2 = 350.
    const int x = area.left + (area.right - area.left - width) / 2;
    const int y = area.top + (area.bottom - area.top - height) / 2;
    SetWindowPos(dialog, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

SString ReadWindowText(HWND window) {
    SString text;
    // Grown until the text fits with room to spare: the length the window
    // reports beforehand may change before the text is read.
    for (int room = 256;; room *= 2) {
        char16_t* buffer = text.GetBuffer(room);
        if (!buffer)
            return SString();
        const int length = GetWindowTextW(window, nbx::platform::AsWide(buffer), room);
        // GetWindowTextW cuts the text to room - 1 characters, so a result of 255 with room 256
        // may be incomplete and is read again with 512. The upper limit ends the doubling before
        // room overflows. Failure and an empty text both give an empty string.
        if (length < room - 1 || room >= (1 << 28)) {
            text.ReleaseBuffer(length > 0 ? length : 0);
            return text;
        }
    }
}

void WriteWindowText(HWND window, const SString& text) {
    SetWindowTextW(window, AsWide(text.GetText()));
}

}  // namespace SSystem::dialog_window
