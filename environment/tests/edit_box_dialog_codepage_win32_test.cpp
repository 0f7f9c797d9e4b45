// The text input dialog on its own thread, driven through its windows: its
// template, the texts it shows, typing and OK, Cancel and the close box,
// the message line that goes when there is no message, the several-lines,
// digits-only and password styles, its owner, and one dialog per object.
#include <windows.h>
#undef GetClassInfo  // the engine's, not the Win32 macros
#undef GetClassName

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "environment/dialogs/dialog_templates_win32.h"
#include "environment/dialogs/message_edit_box_dialog.h"
#include "environment/tests/support/dialog_driving.h"
#include "testing/ui_driver.h"

namespace {

using dialog_testing::Background;
using dialog_testing::SaveScreenshot;
using dialog_testing::Text;
using dialog_testing::WaitForOwnDialog;
using SSystem::SMessageEditBoxDialog;

// These ids are repeated in the expected template below, and GetDlgItem finds the controls by
// them, so they have to change together with the template.
constexpr int kMessageId = 1004;
constexpr int kEditId = 1005;

// Open on a thread of its own, as a caller that waits for the dialog.
struct OpenInBackground : dialog_testing::CallInBackground<NBXError> {
    // The dialog is captured by reference and the strings as bare pointers, so both must outlive
    // the call. The tests pass string literals and declare the dialog before this object, which is
    // therefore destroyed first.
    OpenInBackground(SMessageEditBoxDialog& dialog, const char16_t* initialText,
                     const char16_t* message, const char16_t* title, u32 flags,
                     SSystem::SRegisteredWindow* owner = nullptr)
        : CallInBackground(
              [=, &dialog] { return dialog.Open(initialText, message, title, flags, owner); }) {}
    // Open comes back once its dialog has ended, so tests ask for the answer after pressing a
    // button or closing the window.
    NBXError Answer() { return Result(); }
};

// The rectangle is relative to the dialog and not to the screen, so it can be compared with
// DialogUnits and between two dialogs that opened in different places.
RECT Rect(HWND dialog, int id) {
    return nbx_test::RectInParent(GetDlgItem(dialog, id));
}

// The bottom of a RECT lies one past the last row, so the plain difference is the height.
int Height(const RECT& rect) {
    return rect.bottom - rect.top;
}

// ShapeOf opens a dialog, measures it and closes it again, so a test can compare two layouts as
// plain values after both windows are gone.
class EditBoxDialog : public dialog_testing::CodePageTest {
protected:
    // The dialog's window height, its edit's and OK button's rectangles and
    // whether the message line shows, with the given texts and flags;
    // cancels it afterwards.
    struct Shape {
        // This is the whole window with its frame and title bar, so tests compare the difference
        // between two shapes and not the value itself.
        int height;
        RECT edit;
        RECT ok;
        RECT cancel;
        bool messageShown;
        LONG editStyle;
        LONG editExStyle;
        // Twelve dialog units in pixels. The factor depends on the dialog's font, so it is worked
        // out while the window still exists.
        int templateEditHeight;
        // The height of the message line, converted in the same way from its own template row.
        int messageHeight;
    };
    Shape ShapeOf(const char16_t* message, u32 flags, const std::string& screenshot) {
        SMessageEditBoxDialog dialog;
        OpenInBackground open(dialog, u"", message, u"形", flags);
        HWND window = WaitForOwnDialog(u"形");
        Shape shape{};
        EXPECT_NE(window, nullptr);
        // ASSERT macros need a function that returns void, so the failure is recorded by EXPECT
        // and a zeroed shape is returned. Tests that use heights check that they are not zero or
        // match a known one.
        if (!window)
            return shape;
        RECT frame{};
        GetWindowRect(window, &frame);
        shape.height = Height(frame);
        shape.edit = Rect(window, kEditId);
        shape.ok = Rect(window, IDOK);
        shape.cancel = Rect(window, IDCANCEL);
        // IsWindowVisible also looks at the parents, so this has to be read while the dialog
        // itself is on screen.
        shape.messageShown = IsWindowVisible(GetDlgItem(window, kMessageId)) != FALSE;
        shape.editStyle = GetWindowLongW(GetDlgItem(window, kEditId), GWL_STYLE);
        shape.editExStyle = GetWindowLongW(GetDlgItem(window, kEditId), GWL_EXSTYLE);
        shape.templateEditHeight = dialog_testing::DialogUnits(window, 12, 24, 270, 12).height;
        shape.messageHeight = dialog_testing::DialogUnits(window, 12, 6, 270, 12).height;
        EXPECT_TRUE(SaveScreenshot(window, screenshot));
        EXPECT_TRUE(nbx_test::Press(window, IDCANCEL));
        // Cancelling still answers success: the return value tells that the dialog was shown, and
        // GetResult tells how it ended.
        EXPECT_EQ(open.Answer(), NBX_SUCCESS);
        return shape;
    }
};

TEST_F(EditBoxDialog, TemplateIsBuiltAsTheTableSays) {
    // Positions and sizes are in dialog units. 0x80, 0x81 and 0x82 are the predefined window class
    // atoms for button, edit and static control. The edit's 12, 24, 270, 12 and the message's 12,
    // 6, 270, 12 are repeated in the DialogUnits calls of the other tests and must be changed
    // there as well.
    dialog_testing::ExpectTemplate(
        SSystem::EditBoxDialogTemplate(),
        {true,
         WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
         293,
         70,
         u"Caption",
         8,
         u"MS Shell Dlg",
         {
             {IDOK, 0x80, u"", u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 180, 48, 50, 14},
             {IDCANCEL, 0x80, u"", u"キャンセル", BS_PUSHBUTTON | WS_TABSTOP, 234, 48, 50, 14},
             {kMessageId, 0x82, u"", u"Text", WS_GROUP | SS_CENTERIMAGE, 12, 6, 270, 12},
             {kEditId, 0x81, u"", u"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 12, 24, 270, 12},
         }});
}

// Walks one dialog through its whole life: texts and layout while it is open, typing, Enter, and
// what the object still holds once the window is gone.
TEST_F(EditBoxDialog, ShowsItsTextsAndReturnsWhatWasTypedOnEnter) {
    SMessageEditBoxDialog dialog;
    OpenInBackground open(dialog, u"初期値", u"名前を入力してください", u"名前の入力", 0);
    HWND window = WaitForOwnDialog(u"名前の入力");
    ASSERT_NE(window, nullptr);
    // The window belongs to another thread than the test's, which is why the test can go on
    // driving it while Open is still running.
    EXPECT_NE(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
    EXPECT_EQ(dialog.GetDialogWindow(), window);
    EXPECT_EQ(nbx_test::ControlText(window, kMessageId), u"名前を入力してください");
    EXPECT_EQ(nbx_test::ControlText(window, kEditId), u"初期値");
    EXPECT_EQ(nbx_test::ControlText(window, IDOK), u"OK");
    EXPECT_EQ(nbx_test::ControlText(window, IDCANCEL), u"キャンセル");
    // The template's units are converted through the dialog's own font, so the check holds
    // whatever font size or scaling the machine uses.
    const auto edit = dialog_testing::DialogUnits(window, 12, 24, 270, 12);
    const RECT editRect = Rect(window, kEditId);
    EXPECT_EQ(editRect.left, edit.x);
    EXPECT_EQ(editRect.top, edit.y);
    EXPECT_EQ(Height(editRect), edit.height);
    EXPECT_TRUE(SaveScreenshot(window, "edit_box_dialog"));

    // Longer than the first 256-byte read: the whole text comes back.
    std::u16string typed;
    // Eight characters times 40 make 320, more than 256 whether characters or bytes are counted.
    for (int i = 0; i < 40; ++i)
        typed += u"くもまどのキツネ";
    HWND editWindow = GetDlgItem(window, kEditId);
    // Start 0 and end -1 select everything, so the typing replaces the initial value instead of
    // being added to it.
    SendMessageW(editWindow, EM_SETSEL, 0, -1);
    ASSERT_TRUE(nbx_test::TypeText(editWindow, typed));
    // Enter in a one-line edit presses the default button.
    ASSERT_TRUE(nbx_test::PressKey(editWindow, VK_RETURN));
    EXPECT_EQ(open.Answer(), NBX_SUCCESS);
    EXPECT_EQ(dialog.GetResult(), SMessageEditBoxDialog::kResultOk);
    EXPECT_EQ(Text(dialog.GetText()), typed);
    // Open returns after the window has been destroyed, so a caller never gets its answer with the
    // dialog still on screen.
    EXPECT_FALSE(IsWindow(window));

    // The object showed its dialog: it does not show another.
    EXPECT_EQ(dialog.Open(u"", u"", u"again", 0, nullptr), NBX_FAILURE);
    // The refused second Open was given an empty initial text. It must fail before storing it, or
    // the text the user typed would be lost.
    EXPECT_EQ(Text(dialog.GetText()), typed);
}

// Both ways of leaving without OK must look the same to the caller, so one body runs for each of
// them.
TEST_F(EditBoxDialog, CancelAndTheCloseBoxKeepTheTextAndTheDefaultCaption) {
    // The owner has to exist before the dialog opens: Open is given none here and falls back on
    // the registered window.
    dialog_testing::OwnerWindow owner(true);
    ASSERT_NE(owner.Handle(), nullptr);
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "cancel");
        // An object shows its dialog once, so each round needs a new one.
        SMessageEditBoxDialog dialog;
        OpenInBackground open(dialog, u"そのまま", nullptr, nullptr, 0);
        // A null title was passed, so the window is found by the default caption.
        HWND window = WaitForOwnDialog(SMessageEditBoxDialog::kDefaultTitle);
        ASSERT_NE(window, nullptr);
        // Owned by the first registered window, which waits disabled.
        EXPECT_EQ(GetWindow(window, GW_OWNER), owner.Handle());
        // A disabled owner takes no input, which is what makes the dialog modal to it although it
        // runs on another thread.
        EXPECT_FALSE(IsWindowEnabled(owner.Handle()));
        // Both rounds look alike up to this point, so one picture is enough.
        if (!closeBox) {
            EXPECT_TRUE(SaveScreenshot(window, "edit_box_dialog_default_caption"));
        }
        // The edit now holds something other than the initial text. Without this step the GetText
        // check below could not tell a discarded text from an unchanged one.
        EXPECT_TRUE(nbx_test::TypeText(GetDlgItem(window, kEditId), u"捨てる"));
        if (closeBox)
            EXPECT_TRUE(nbx_test::CloseWindow(window));
        else
            EXPECT_TRUE(nbx_test::Press(window, IDCANCEL));
        EXPECT_EQ(open.Answer(), NBX_SUCCESS);
        EXPECT_EQ(dialog.GetResult(), SMessageEditBoxDialog::kResultCancelled);
        EXPECT_EQ(Text(dialog.GetText()), u"そのまま");
        // The owner must be enabled again by the time Open has answered, or the application would
        // stay blocked after its dialog is gone.
        EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
    }
}

TEST_F(EditBoxDialog, WithoutAMessageTheDialogIsShorterByItsLine) {
    const Shape with = ShapeOf(u"メッセージ", 0, "edit_box_dialog_message");
    // An empty message counts as no message; the cancel test passes null instead.
    const Shape without = ShapeOf(u"", 0, "edit_box_dialog_no_message");
    EXPECT_TRUE(with.messageShown);
    EXPECT_FALSE(without.messageShown);
    const int line = with.messageHeight;
    // With a line height of zero the differences below would agree even if nothing had moved.
    ASSERT_GT(line, 0);
    EXPECT_EQ(with.height - without.height, line);
    EXPECT_EQ(with.edit.top - without.edit.top, line);
    EXPECT_EQ(with.ok.top - without.ok.top, line);
    EXPECT_EQ(with.cancel.top - without.cancel.top, line);
    // The edit moves up by the line but keeps its size.
    EXPECT_EQ(Height(without.edit), Height(with.edit));
}

// The first half compares the layout with that of a one-line dialog; the second half types into a
// new dialog to see what Enter does.
TEST_F(EditBoxDialog, SeveralLinesMakeItTallerByFourEditHeights) {
    const Shape one = ShapeOf(u"一行", 0, "edit_box_dialog_one_line");
    const Shape several =
        ShapeOf(u"複数行", SMessageEditBoxDialog::kSeveralLines, "edit_box_dialog_several_lines");
    // If the template's edit is 20 pixels high, the several-lines edit is 100 high, and the window
    // grows and the buttons move down by 80.
    const int h = one.templateEditHeight;
    ASSERT_EQ(Height(one.edit), h);
    EXPECT_EQ(several.height - one.height, 4 * h);
    EXPECT_EQ(Height(several.edit), 5 * h);
    // The edit grows downwards from where it was, so the message above it needs no move.
    EXPECT_EQ(several.edit.top, one.edit.top);
    EXPECT_EQ(several.edit.left, one.edit.left);
    EXPECT_EQ(several.ok.top - one.ok.top, 4 * h);
    EXPECT_EQ(several.cancel.top - one.cancel.top, 4 * h);
    const LONG lines = ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
    // Masking and comparing with the whole mask demands all three styles at once; the one-line
    // edit must have none of them.
    EXPECT_EQ(several.editStyle & lines, lines);
    EXPECT_EQ(one.editStyle & lines, 0);
    EXPECT_TRUE(several.editExStyle & WS_EX_CLIENTEDGE);

    // Enter breaks the line instead of pressing OK.
    SMessageEditBoxDialog dialog;
    OpenInBackground open(dialog, u"", u"", u"複数行の入力", SMessageEditBoxDialog::kSeveralLines);
    HWND window = WaitForOwnDialog(u"複数行の入力");
    ASSERT_NE(window, nullptr);
    HWND edit = GetDlgItem(window, kEditId);
    EXPECT_TRUE(nbx_test::TypeText(edit, u"一行目"));
    EXPECT_TRUE(nbx_test::PressKey(edit, VK_RETURN));
    // The key's character follows once the dialog's loop has translated it.
    EXPECT_TRUE(nbx_test::WaitUntil([&] { return nbx_test::TextOf(edit) == u"一行目\r\n"; }));
    EXPECT_TRUE(nbx_test::TypeText(edit, u"二行目"));
    // The typed text reaches the control through messages, so the test waits until all of it is
    // there before it presses OK.
    EXPECT_TRUE(nbx_test::WaitUntil([&] { return nbx_test::TextOf(edit) == u"一行目\r\n二行目"; }));
    // Checked after the line break has arrived, so Enter has been handled and still did not end
    // the dialog.
    EXPECT_FALSE(open.Done());
    EXPECT_TRUE(SaveScreenshot(window, "edit_box_dialog_typed_lines"));
    EXPECT_TRUE(nbx_test::Press(window, IDOK));
    EXPECT_EQ(open.Answer(), NBX_SUCCESS);
    EXPECT_EQ(dialog.GetResult(), SMessageEditBoxDialog::kResultOk);
    // The edit control's CR LF line break is returned as it is and not reduced to a single LF.
    EXPECT_EQ(Text(dialog.GetText()), u"一行目\r\n二行目");
}

TEST_F(EditBoxDialog, DigitsOnlyAndPasswordStyles) {
    // Typed and expected differ where the control refuses characters: "12a3b" loses its letters
    // and leaves "123", and "4x2" leaves "42". The password row expects the real characters back,
    // not the mask shown on screen.
    const struct {
        u32 flags;
        const char16_t* typed;
        const char16_t* expected;
        const char* screenshot;
    } cases[] = {
        {SMessageEditBoxDialog::kDigitsOnly, u"12a3b", u"123", "edit_box_dialog_digits"},
        {SMessageEditBoxDialog::kPassword, u"秘密pw", u"秘密pw", "edit_box_dialog_password"},
        {SMessageEditBoxDialog::kDigitsOnly | SMessageEditBoxDialog::kPassword, u"4x2", u"42",
         "edit_box_dialog_digits_password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        SMessageEditBoxDialog dialog;
        OpenInBackground open(dialog, u"", u"入力", u"様式", c.flags);
        HWND window = WaitForOwnDialog(u"様式");
        ASSERT_NE(window, nullptr);
        // Looked up after the dialog has appeared, because the control that carries this id may be
        // a replacement for the template's own.
        HWND edit = GetDlgItem(window, kEditId);
        ASSERT_NE(edit, nullptr);
        const LONG style = GetWindowLongW(edit, GWL_STYLE);
        // The flags and the window styles use different bits, so both sides are reduced to true or
        // false. This also catches a style that is set without being asked for.
        EXPECT_EQ((style & ES_NUMBER) != 0, (c.flags & SMessageEditBoxDialog::kDigitsOnly) != 0);
        EXPECT_EQ((style & ES_PASSWORD) != 0, (c.flags & SMessageEditBoxDialog::kPassword) != 0);
        EXPECT_EQ(style & ES_MULTILINE, 0);
        // The new control keeps the place and the dialog's font.
        const auto place = dialog_testing::DialogUnits(window, 12, 24, 270, 12);
        const RECT rect = Rect(window, kEditId);
        EXPECT_EQ(rect.left, place.x);
        EXPECT_EQ(rect.top, place.y);
        // Both must name the same font handle; a control that was never given a font answers null
        // here.
        EXPECT_EQ(SendMessageW(edit, WM_GETFONT, 0, 0), SendMessageW(window, WM_GETFONT, 0, 0));
        if (c.flags & SMessageEditBoxDialog::kPassword) {
            // An edit that shows its text plainly answers zero to this message.
            EXPECT_NE(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0), 0);
        }
        EXPECT_TRUE(nbx_test::TypeText(edit, c.typed));
        // The length is polled because the characters arrive through messages. Refused letters do
        // not count, so "12a3b" is waited for as 3.
        EXPECT_TRUE(nbx_test::WaitUntil([&] {
            return SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0) ==
                   static_cast<LRESULT>(std::u16string(c.expected).size());
        }));
        EXPECT_TRUE(SaveScreenshot(window, c.screenshot));
        EXPECT_TRUE(nbx_test::Press(window, IDOK));
        EXPECT_EQ(open.Answer(), NBX_SUCCESS);
        EXPECT_EQ(Text(dialog.GetText()), c.expected);
    }
}

}  // namespace
