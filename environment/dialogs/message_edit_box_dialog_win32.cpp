// The text input dialog on Windows: its template, built in memory, and its
// dialog procedure.
#include <windows.h>

#include "environment/dialogs/dialog_templates_win32.h"
#include "environment/dialogs/dialog_window_win32.h"
#include "environment/dialogs/message_edit_box_dialog.h"

namespace SSystem {

using namespace dialog_window;

namespace {

constexpr int kMessageId = 1004;
constexpr int kEditId = 1005;

// The control's rectangle in the dialog's client coordinates, which MoveWindow and CreateWindowExW
// expect for a child. Passing two points maps both corners in one call.
RECT RectInDialog(HWND dialog, HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Shifts a control down by dy pixels (up when negative) and makes it taller by grow, keeping its
// left edge and width.
void MoveControl(HWND dialog, int id, int dy, int grow) {
    HWND control = GetDlgItem(dialog, id);
    const RECT rect = RectInDialog(dialog, control);
    MoveWindow(control, rect.left, rect.top + dy, rect.right - rect.left,
               rect.bottom - rect.top + grow, TRUE);
}

}  // namespace

// The static local is built on the first call, and the language makes that initialisation
// thread-safe, which matters because each dialog runs on its own thread.
const SDialogTemplate& EditBoxDialogTemplate() {
    static const SDialogTemplate dialog = [] {
        SDialogTemplate t(true, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0, 293,
                          70, u"Caption", {8, u"MS Shell Dlg"});
        constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
        t.AddItem(kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 180, 48, 50, 14, IDOK,
                  SDialogTemplate::kButtonClass, u"OK");
        t.AddItem(kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 234, 48, 50, 14, IDCANCEL,
                  SDialogTemplate::kButtonClass, u"キャンセル");
        t.AddItem(kChild | WS_GROUP | SS_CENTERIMAGE, 0, 12, 6, 270, 12, kMessageId,
                  SDialogTemplate::kStaticClass, u"Text");
        t.AddItem(kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 12, 24, 270, 12, kEditId,
                  SDialogTemplate::kEditClass, u"");
        return t;
    }();
    return dialog;
}

struct MessageEditBoxDialogWindow {
    // Adapts the single-line template to the style flags before the dialog is shown. The height
    // changes are summed up and applied once, when the dialog is centred. The window handle is
    // stored first, because Open judges by it whether the dialog was shown and EndFromOutside
    // needs it.
    static void Initialize(SMessageEditBoxDialog& self, HWND dialog) {
        self.dialogWindow = dialog;
        HWND edit = GetDlgItem(dialog, kEditId);
        const RECT editRect = RectInDialog(dialog, edit);
        const int h = editRect.bottom - editRect.top;
        int heightChange = 0;

        DWORD style = static_cast<DWORD>(GetWindowLongW(edit, GWL_STYLE));
        RECT place = editRect;
        // The edit control becomes five times its height, and the buttons and the dialog follow.
        // With h = 20 the control grows from 20 to 100 pixels, the buttons move down 80 and the
        // dialog gets 80 taller.
        if (self.styleFlags & SMessageEditBoxDialog::kSeveralLines) {
            style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
            MoveControl(dialog, IDOK, 4 * h, 0);
            MoveControl(dialog, IDCANCEL, 4 * h, 0);
            place.bottom += 4 * h;
            heightChange += 4 * h;
        }
        if (self.styleFlags & SMessageEditBoxDialog::kDigitsOnly)
            style |= ES_NUMBER;
        if (self.styleFlags & SMessageEditBoxDialog::kPassword)
            style |= ES_PASSWORD;
        if (self.styleFlags &
            (SMessageEditBoxDialog::kSeveralLines | SMessageEditBoxDialog::kDigitsOnly |
             SMessageEditBoxDialog::kPassword)) {
            // These styles only take effect on a new control. It keeps the
            // old one's place in the tab order and the dialog's font.
            HWND before = GetWindow(edit, GW_HWNDPREV);
            // The neighbour is looked up before the old control is destroyed, since its handle is
            // of no use afterwards. A control made by hand does not get the dialog's font by
            // itself, so the font is fetched here and set below.
            HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
            DestroyWindow(edit);
            // The new control takes over the id, so the later lookups by kEditId, such as the one
            // on OK, find it.
            edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"edit", L"", style, place.left, place.top,
                                   place.right - place.left, place.bottom - place.top, dialog,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)),
                                   ModuleInstance(), nullptr);
            // Places the control right behind its former predecessor; tab order follows this order
            // of siblings.
            SetWindowPos(edit, before ? before : HWND_TOP, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
        // Without a message the label is hidden and its height taken out. This has to come after
        // the edit control is replaced, because MoveControl must find the new one. With a label of
        // 20 pixels and the 80 added above, the dialog ends up 60 taller.
        if (self.message.GetLength() == 0) {
            HWND label = GetDlgItem(dialog, kMessageId);
            const RECT labelRect = RectInDialog(dialog, label);
            const int up = labelRect.bottom - labelRect.top;
            ShowWindow(label, SW_HIDE);
            for (int id : {kEditId, IDOK, IDCANCEL})
                MoveControl(dialog, id, -up, 0);
            heightChange -= up;
        }
        // Needs the final heightChange, so that the dialog is centred at its real size.
        CenterOverParent(dialog, heightChange);

        WriteWindowText(dialog, self.caption);
        if (self.message.GetLength())
            WriteWindowText(GetDlgItem(dialog, kMessageId), self.message);
        if (self.text.GetLength())
            WriteWindowText(edit, self.text);
        SetFocus(edit);
        // Wakes the threads waiting in Open or in the destructor. Open then goes on to wait for
        // the thread itself, so it still returns only after the dialog has closed.
        NBX_IGNORE_STATUS(
            self.ready.Set(),
            "the event is made with the dialog; its waiter has nothing else to wake it");
    }

    static INT_PTR OnMessage(SMessageEditBoxDialog& self, HWND dialog, UINT message, WPARAM w,
                             LPARAM) {
        switch (message) {
            case WM_INITDIALOG:
                Initialize(self, dialog);
                return FALSE;  // the focus is set
            case WM_COMMAND:
                if (LOWORD(w) == IDOK) {
                    // The text is read while the control still exists; it is destroyed once the
                    // dialog ends. On the cancel paths text is left alone and keeps its initial
                    // value.
                    self.text = ReadWindowText(GetDlgItem(dialog, kEditId));
                    self.result = SMessageEditBoxDialog::kResultOk;
                    EndDialog(dialog, 1);
                    return TRUE;
                }
                if (LOWORD(w) == IDCANCEL) {
                    self.result = SMessageEditBoxDialog::kResultCancelled;
                    EndDialog(dialog, 2);
                    return TRUE;
                }
                return FALSE;
            case WM_CLOSE:
                // result is not touched here: Open has already set it to kResultCancelled.
                EndDialog(dialog, 2);
                return TRUE;
            default:
                return FALSE;
        }
    }
};

// The end codes 1 and 2 both count as shown; only -1 means that no dialog could be made.
bool SMessageEditBoxDialog::ShowModal() {
    return RunModal(EditBoxDialogTemplate(), static_cast<HWND>(ownerWindow),
                    &DialogProcedure<MessageEditBoxDialogWindow, SMessageEditBoxDialog>,
                    this) != -1;
}

// The handle stays recorded after the dialog has closed, hence the IsWindow test. The message goes
// to DialogProcedure on the dialog's own thread, where EndDialog has to be called, and
// SendMessageW returns once it has been handled.
void SMessageEditBoxDialog::EndFromOutside() {
    if (HWND dialog = static_cast<HWND>(dialogWindow.load()); dialog && IsWindow(dialog))
        SendMessageW(dialog, kEndDialogMessage, 2, 0);
}

}  // namespace SSystem
