// The dialog's window calls under Windows.
#include <windows.h>

#include "environment/dialogs/dialog_window_win32.h"
#include "script/system/dialog/dialog_platform.h"

namespace Pellion {

void EndRunningDialog(void* dialogWindow, int code) {
    // EndDialog belongs on the dialog's own thread.
    if (dialogWindow)
        PostMessageW(static_cast<HWND>(dialogWindow), SSystem::dialog_window::kEndDialogMessage,
                     static_cast<WPARAM>(code), 0);
}

void EnableDialogControl(void* control, bool enable) {
    if (control)
        EnableWindow(static_cast<HWND>(control), enable ? TRUE : FALSE);
}

}  // namespace Pellion
