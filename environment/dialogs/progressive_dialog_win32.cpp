// The progress dialog on Windows: its template, built in memory, its dialog
// procedure and the changes made from the caller's thread.
#include <windows.h>
// after windows.h
#include <commctrl.h>

#include "environment/dialogs/dialog_templates_win32.h"
#include "environment/dialogs/dialog_window_win32.h"
#include "environment/dialogs/progressive_dialog.h"

namespace SSystem {

using namespace dialog_window;

namespace {

constexpr int kMessageId = 1000;
constexpr int kProgressId = 1001;

}  // namespace

// Uses the classic form, so the font carries only its size and face. The static local is built
// once, on first use, even when several threads ask for it together.
const SDialogTemplate& ProgressDialogTemplate() {
    static const SDialogTemplate dialog = [] {
        SDialogTemplate t(false, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0, 295,
                          83, u"", {9, u"ＭＳ Ｐゴシック"});
        constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
        t.AddItem(kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 122, 62, 50, 14, IDCANCEL,
                  SDialogTemplate::kButtonClass, u"キャンセル");
        t.AddItem(kChild | WS_GROUP, 0, 15, 10, 265, 20, kMessageId, SDialogTemplate::kStaticClass,
                  u"");
        // The progress bar has no predefined ordinal and is named by its class. That class must be
        // registered before the dialog is made.
        t.AddItem(kChild | WS_BORDER, 0, 10, 35, 275, 10, kProgressId, u"msctls_progress32",
                  u"Progress1");
        return t;
    }();
    return dialog;
}

struct ProgressiveDialogWindow {
    static void Initialize(SProgressiveDialog& self, HWND dialog) {
        // The handle is published before the texts are read, while KeepText stores a text before
        // it looks at the handle. A text set during opening is therefore either copied below or
        // sent by the caller, and not lost.
        self.dialogWindow = dialog;
        CenterOverParent(dialog, 0);
        SString caption;
        SString message;
        {
            // The texts are copied so that the lock is not held during the window calls that
            // follow.
            SCriticalSectionLock guard(self.textLock);
            caption = self.caption;
            message = self.message;
        }
        if (caption.GetLength())
            WriteWindowText(dialog, caption);
        if (message.GetLength())
            WriteWindowText(GetDlgItem(dialog, kMessageId), message);
        // Comes last, so that Create returns with the window placed and its texts filled in.
        NBX_IGNORE_STATUS(
            self.ready.Set(),
            "the event is made with the dialog; its waiter has nothing else to wake it");
    }

    static INT_PTR OnMessage(SProgressiveDialog& self, HWND dialog, UINT message, WPARAM w,
                             LPARAM) {
        switch (message) {
            case WM_INITDIALOG:
                Initialize(self, dialog);
                // Lets the system choose the focus, which goes to the cancel button as the only
                // tab stop.
                return TRUE;
            case WM_COMMAND:
                if (LOWORD(w) != IDCANCEL)
                    return FALSE;
                // Only the flag changes; the caller sees it through IsCanceled and decides when to
                // call Close.
                self.cancelled = 1;
                return TRUE;
            case WM_CLOSE:
                self.cancelled = 1;
                return TRUE;
            default:
                return FALSE;
        }
    }
};

bool SProgressiveDialog::ShowModal() {
    // Must precede RunModal: with the progress class unregistered the dialog could not be created.
    InitializeCommonControls();
    return RunModal(ProgressDialogTemplate(), static_cast<HWND>(ownerWindow),
                    &DialogProcedure<ProgressiveDialogWindow, SProgressiveDialog>, this) != -1;
}

// Blocks until the dialog thread has handled the message and called EndDialog there. Close then
// waits for the thread to finish.
void SProgressiveDialog::EndFromOutside() {
    SendMessageW(static_cast<HWND>(dialogWindow.load()), kEndDialogMessage, 1, 0);
}

// Reads the kept text again under the lock instead of taking it as an argument, so the newest one
// is shown when several callers overlap.
void SProgressiveDialog::PutCaption(void* window) {
    SString text;
    {
        SCriticalSectionLock guard(textLock);
        text = caption;
    }
    WriteWindowText(static_cast<HWND>(window), text);
}

void SProgressiveDialog::PutMessage(void* window) {
    SString text;
    {
        SCriticalSectionLock guard(textLock);
        text = message;
    }
    WriteWindowText(GetDlgItem(static_cast<HWND>(window), kMessageId), text);
}

void SProgressiveDialog::PutProgress(void* window, const SProgressScale& scale) {
    HWND bar = GetDlgItem(static_cast<HWND>(window), kProgressId);
    // The range goes first because the bar limits a position to its current range. MAKELPARAM
    // keeps just 16 bits of the total, which is why it has been scaled down beforehand.
    SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, scale.total));
    SendMessageW(bar, PBM_SETPOS, scale.position, 0);
}

}  // namespace SSystem
