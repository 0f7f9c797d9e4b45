// The custom dialog on Windows: its base template, built in memory, the
// controls made from the layout, its dialog procedure, and the control
// access of the portable value operations.
#include <windows.h>
// after windows.h
#include <commctrl.h>

#include "environment/dialogs/custom_dialog.h"
#include "environment/dialogs/custom_dialog_controls.h"
#include "environment/dialogs/custom_dialog_layout.h"
#include "environment/dialogs/dialog_templates_win32.h"
#include "environment/dialogs/dialog_window_win32.h"

namespace SSystem {

using namespace dialog_window;

namespace {

using ElementInfo = SCustomDialog::ElementInfo;

// Texts measured on the dialog window's device context, in the font its
// controls show them in.
class GdiTextMeasure : public SCustomDialogTextMeasure {
public:
    GdiTextMeasure(HWND dialog, HFONT font) : dialog_(dialog), font_(font) {}

    bool MeasureText(const SString& text, int& width, int& height) override {
        SIZE size{};
        // When there is no device context or the call fails, size stays zero and false is
        // returned; the layout then uses its own fallback size.
        const bool measured = WithContext([&](HDC context) {
            return GetTextExtentPoint32W(context, AsWide(text.GetText()),
                                         static_cast<int>(text.GetLength()), &size) != FALSE;
        });
        width = size.cx;
        height = size.cy;
        return measured;
    }

    bool GetLineHeight(int& height) override {
        TEXTMETRICW metrics{};
        const bool read =
            WithContext([&](HDC context) { return GetTextMetricsW(context, &metrics) != FALSE; });
        height = metrics.tmHeight;
        return read;
    }

private:
    // Runs work with the font selected. A fresh device context does not carry the font the dialog
    // was given by WM_SETFONT, so without the selection the widths would belong to another font.
    // The old font is put back before the release, because a font must not be deleted while it is
    // selected into a context.
    template <class Work>
    bool WithContext(Work work) {
        HDC context = GetDC(dialog_);
        if (!context)
            return false;
        HGDIOBJ old = font_ ? SelectObject(context, font_) : nullptr;
        const bool done = work(context);
        if (old)
            SelectObject(context, old);
        ReleaseDC(dialog_, context);
        return done;
    }

    HWND dialog_;
    HFONT font_;
};

struct ControlKind {
    const wchar_t* className;
    DWORD style;
    DWORD exStyle;
};

// Maps an element type to a window class and styles. The last case also catches unknown types, but
// the layout creates no control for those, so they do not get here.
ControlKind KindOf(const ElementInfo& element) {
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    switch (element.Type()) {
        case SCustomDialog::kLabel:
            return {L"STATIC", kChild | SS_CENTERIMAGE, 0};
        case SCustomDialog::kEdit: {
            DWORD style = kChild | WS_TABSTOP | ES_AUTOHSCROLL;
            const u32 options = element.description.editOptions;
            // ES_WANTRETURN makes Enter start a new line in the field; without it the dialog would
            // take the key as its default button.
            if (options & SCustomDialog::kEditSeveralLines)
                style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
            if (options & SCustomDialog::kEditDigitsOnly)
                style |= ES_NUMBER;
            if (options & SCustomDialog::kEditPassword)
                style |= ES_PASSWORD;
            return {L"EDIT", style, WS_EX_CLIENTEDGE};
        }
        case SCustomDialog::kPushButton:
            return {L"BUTTON", kChild | WS_TABSTOP | BS_CENTER, 0};
        case SCustomDialog::kCheckBox:
            return {L"BUTTON", kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 0};
        // The system clears the other automatic radio buttons of the same group on a click. Where
        // a group begins is decided by WS_GROUP, which CreateControl adds.
        case SCustomDialog::kRadioButton:
            return {L"BUTTON", kChild | WS_TABSTOP | BS_AUTORADIOBUTTON, 0};
        case SCustomDialog::kGroupBox:
            return {L"BUTTON", kChild | BS_GROUPBOX, 0};
        case SCustomDialog::kProgressBar:
            return {PROGRESS_CLASSW, kChild, 0};
        default:
            return {L"SCROLLBAR", kChild | SBS_HORZ, 0};
    }
}

}  // namespace

// Built on the first call and shared by later ones. The size is in dialog units and only
// provisional: Arrange replaces it, and sets the caption, before the dialog is centred.
const SDialogTemplate& CustomDialogTemplate() {
    static const SDialogTemplate dialog(true, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0,
                                        0, 0, 324, 113, u"", {8, u"MS Shell Dlg"});
    return dialog;
}

struct CustomDialogWindow {
    static void Initialize(SCustomDialog& self, HWND dialog) {
        // The font is made once and kept on the dialog object until DeleteFont. If creation fails,
        // measuring and controls both go on without it.
        if (!self.font) {
            self.font = CreateFontW(14, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                    DEFAULT_PITCH | FF_DONTCARE, L"MS UI Gothic");
        }
        HFONT font = static_cast<HFONT>(self.font);
        if (font)
            SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // Stored before Arrange, so that the listener's OnInitialize can already ask for the
        // window. Centring comes last because it needs the final size.
        self.dialogWindow = dialog;
        Arrange(self, dialog, font);
        CenterOverParent(dialog, 0);
    }

    static void Arrange(SCustomDialog& self, HWND dialog, HFONT font) {
        GdiTextMeasure measure(dialog, font);
        const SCustomDialogArrangement layout = ArrangeCustomDialog(self, measure);
        // Controls are created in list order, which gives the tab order and also the extent of
        // each radio group, since a group runs from one WS_GROUP control to the next.
        for (u32 i = 0; i < self.elements.GetLength(); ++i) {
            const SCustomDialogControl& place = layout.controls[i];
            if (place.created)
                CreateControl(*self.elements[i], place, dialog, font);
        }

        // The layout yields a client size, while SetWindowPos takes the outer one. The adjusted
        // rectangle has negative left and top edges, hence the differences below.
        RECT frame{0, 0, layout.clientWidth, layout.clientHeight};
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)));
        SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        WriteWindowText(dialog, self.caption);
        // Called last, when the controls exist and a value set by the listener can reach them.
        if (self.listener)
            self.listener->OnInitialize(&self);
    }

    static void CreateControl(ElementInfo& element, const SCustomDialogControl& place, HWND dialog,
                              HFONT font) {
        const ControlKind kind = KindOf(element);
        const i32 type = element.Type();
        const bool bar = type == SCustomDialog::kProgressBar || type == SCustomDialog::kScrollBar;
        DWORD style = kind.style;
        if (place.startsRadioGroup)
            style |= WS_GROUP;
        // For a child window the menu argument carries the control id, which WM_COMMAND later
        // hands back to OnCommand.
        HWND control = CreateWindowExW(
            kind.exStyle, kind.className, bar ? nullptr : AsWide(element.text.GetText()), style,
            place.x, place.y, place.width, place.height, dialog,
            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(place.controlId)), ModuleInstance(),
            nullptr);
        // A failed creation stores null here, and the element then counts as having no control
        // while the rest of the dialog is still built.
        element.window = control;
        if (!control)
            return;
        if (font)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        const SCustomDialog::ElementDescription& d = element.description;
        switch (type) {
            case SCustomDialog::kCheckBox:
            case SCustomDialog::kRadioButton:
                SendMessageW(control, BM_SETCHECK, d.value ? BST_CHECKED : BST_UNCHECKED, 0);
                break;
            case SCustomDialog::kProgressBar:
                // The range goes before the position, because the bar clamps a position to its
                // current range: with the initial 0 to 100, a position of 150 would end up at 100.
                // The message packs each limit into 16 bits, so limits above 65535 do not fit.
                SendMessageW(control, PBM_SETRANGE, 0,
                             MAKELPARAM(d.rangeMinimum & 0xFFFF, d.rangeMaximum & 0xFFFF));
                SendMessageW(control, PBM_SETPOS, static_cast<WPARAM>(d.value), 0);
                break;
            case SCustomDialog::kScrollBar:
                // Here too the range comes first. It is set without redrawing, so the bar is drawn
                // once, with its position.
                SetScrollRange(control, SB_CTL, d.rangeMinimum, d.rangeMaximum, FALSE);
                SetScrollPos(control, SB_CTL, d.value, TRUE);
                break;
            default:
                break;
        }
    }

    // Finds the element by control id, reports the event to its callback and then takes a push
    // button's action. Control ids begin at 100, so the IDOK (1) that Enter sends when there is no
    // default button matches nothing and is ignored.
    static void OnCommand(SCustomDialog& self, HWND dialog, u32 controlId, u32 notification) {
        ElementInfo* element = nullptr;
        for (u32 i = 0; i < self.elements.GetLength() && !element; ++i) {
            if (self.elements[i]->controlId == controlId && controlId != 0)
                element = self.elements[i];
        }
        if (!element)
            return;
        int event = 0;
        switch (element->Type()) {
            case SCustomDialog::kEdit:
                // An edit field reports when it loses the focus, not at each key stroke.
                if (notification != EN_KILLFOCUS)
                    return;
                event = SCustomDialog::kEventChanged;
                break;
            case SCustomDialog::kPushButton:
                event = SCustomDialog::kEventPressed;
                break;
            case SCustomDialog::kCheckBox:
            case SCustomDialog::kRadioButton:
                event = SCustomDialog::kEventChanged;
                break;
            default:
                return;
        }
        if (SCustomDialog::ItemCallback callback = element->description.callback) {
            element->UpdateValue();
            if (callback(&self, element, event, element->description.userData))
                return;
        }
        if (element->Type() != SCustomDialog::kPushButton)
            return;
        // The action is a two-bit value, not two separate flags: 0x300 means end code 7, not both
        // 0 and 1. A button with neither bit set leaves the dialog open.
        switch (element->Flags() & SCustomDialog::kActionMask) {
            case SCustomDialog::kActionEndWith0:
                // The values are read before the dialog ends, since its controls are destroyed
                // with it.
                self.UpdateItemValues();
                EndDialog(dialog, 0);
                break;
            case SCustomDialog::kActionEndWith1:
                self.UpdateItemValues();
                EndDialog(dialog, 1);
                break;
            case SCustomDialog::kActionEndWith7:
                self.UpdateItemValues();
                EndDialog(dialog, 7);
                break;
            default:
                break;
        }
    }

    // Scroll bars are found by window handle because WM_HSCROLL carries no control id. The
    // callback runs for each request, even one that leaves the value unchanged, and its result is
    // not used.
    static void OnHorizontalScroll(SCustomDialog& self, u32 code, i32 thumb, HWND bar) {
        for (u32 i = 0; i < self.elements.GetLength(); ++i) {
            ElementInfo& element = *self.elements[i];
            if (element.Type() != SCustomDialog::kScrollBar || element.window.load() != bar)
                continue;
            const SCustomDialog::ElementDescription& d = element.description;
            i32 value;
            {
                // Reading the old value and storing the new one is one step under the lock, so a
                // write from another thread cannot fall in between. The lock ends with this block,
                // before the control is told and the callback runs.
                SCriticalSectionLock guard(self.valueLock);
                value = ScrolledValue(code, thumb, d.value, d.rangeMinimum, d.rangeMaximum);
                element.description.value = value;
            }
            // A scroll bar control does not keep its thumb at a new place by itself; without this
            // call it would jump back.
            SetScrollPos(bar, SB_CTL, value, TRUE);
            if (d.callback)
                d.callback(&self, &element, SCustomDialog::kEventChanged, d.userData);
            return;
        }
    }

    // Ends with the same code as kActionEndWith1, so the caller cannot tell the two apart by the
    // result. The entered values are read back here as well.
    static void Cancel(SCustomDialog& self, HWND dialog) {
        if (self.listener && self.listener->OnCancel(&self))
            return;
        self.UpdateItemValues();
        EndDialog(dialog, 1);
    }

    static INT_PTR OnMessage(SCustomDialog& self, HWND dialog, UINT message, WPARAM w, LPARAM l) {
        switch (message) {
            case WM_INITDIALOG:
                Initialize(self, dialog);
                // TRUE lets the system choose the control that gets the focus.
                return TRUE;
            case WM_COMMAND:
                // The Escape key arrives as IDCANCEL too, even though the dialog has no control
                // with that id.
                if (LOWORD(w) == IDCANCEL)
                    Cancel(self, dialog);
                else
                    OnCommand(self, dialog, LOWORD(w), HIWORD(w));
                return TRUE;
            case WM_CLOSE:
                Cancel(self, dialog);
                return TRUE;
            case WM_HSCROLL:
                // The cast to i16 keeps the sign of the thumb position: 0xFFF6 is read as -10, not
                // as 65526.
                OnHorizontalScroll(self, LOWORD(w), static_cast<i16>(HIWORD(w)),
                                   reinterpret_cast<HWND>(l));
                return TRUE;
            default:
                return FALSE;
        }
    }
};

int SCustomDialog::ShowModal() {
    // Comes before the dialog runs, because the progress bar's window class belongs to the common
    // controls and must be registered before a control can be made from it.
    InitializeCommonControls();
    return static_cast<int>(RunModal(CustomDialogTemplate(), static_cast<HWND>(ownerWindow),
                                     &DialogProcedure<CustomDialogWindow, SCustomDialog>, this));
}

// Controls do not take ownership of a font set by WM_SETFONT, so it is freed here, once no control
// shows it any more. Clearing the field makes a second call harmless and lets Initialize create a
// new font.
void SCustomDialog::DeleteFont() {
    if (font) {
        DeleteObject(static_cast<HFONT>(font));
        font = nullptr;
    }
}

namespace custom_dialog_controls {

bool Exists(void* window) {
    // A stored handle can outlast its control, so null alone is not a sufficient test.
    return window && IsWindow(static_cast<HWND>(window));
}

SString ReadText(void* window) {
    return ReadWindowText(static_cast<HWND>(window));
}

// From another thread, SendMessageW waits until the dialog's thread has answered. A caller holding
// a lock which that thread is waiting for would therefore block both.
bool IsChecked(void* window) {
    return SendMessageW(static_cast<HWND>(window), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void WriteText(void* window, const SString& text) {
    WriteWindowText(static_cast<HWND>(window), text);
}

// Sends no WM_COMMAND, so setting the state this way does not run the element's callback.
void SetCheck(void* window, bool checked) {
    SendMessageW(static_cast<HWND>(window), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void SetProgressPosition(void* window, i32 position) {
    SendMessageW(static_cast<HWND>(window), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void SetScrollPosition(void* window, i32 position) {
    SetScrollPos(static_cast<HWND>(window), SB_CTL, position, TRUE);
}

}  // namespace custom_dialog_controls

}  // namespace SSystem
