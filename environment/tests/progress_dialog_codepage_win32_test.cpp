// The progress dialog on its own thread, driven through its windows: its
// template, texts kept for a window not yet open, the scaled progress bar,
// Cancel that only marks the dialog, a second Create, Ask, and Close.
#include <windows.h>
// after windows.h
#include <commctrl.h>

#include <gtest/gtest.h>

#include "environment/dialogs/dialog_templates_win32.h"
#include "environment/dialogs/progressive_dialog.h"
#include "environment/tests/support/dialog_driving.h"
#include "runtime/system/platform_utilities.h"
#include "testing/ui_driver.h"

namespace {

using dialog_testing::OwnerWindow;
using dialog_testing::SaveScreenshot;
using SSystem::SProgressiveDialog;

constexpr int kMessageId = 1000;
constexpr int kProgressId = 1001;

using ProgressDialog = dialog_testing::CodePageTest;

// The expected items leave out WS_CHILD and WS_VISIBLE, since ExpectTemplate adds both before it
// compares styles. Class ordinal 0 means the class is given by name, as for the progress bar; 0x80
// and 0x82 are the predefined Button and Static classes.
TEST_F(ProgressDialog, TemplateIsBuiltAsTheTableSays) {
    dialog_testing::ExpectTemplate(
        SSystem::ProgressDialogTemplate(),
        {false,
         WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
         295,
         83,
         u"",
         9,
         u"ＭＳ Ｐゴシック",
         {
             {IDCANCEL, 0x80, u"", u"キャンセル", BS_PUSHBUTTON | WS_TABSTOP, 122, 62, 50, 14},
             {kMessageId, 0x82, u"", u"", WS_GROUP, 15, 10, 265, 20},
             {kProgressId, 0, u"msctls_progress32", u"Progress1", WS_BORDER, 10, 35, 275, 10},
         }});
}

// Follows one dialog through its whole life: calls before it is open, Create, changes while it is
// open, a refused second Create, and Close. The same SetStatus(1, 2) is tried before and after, so
// the dialog must refuse it both times.
TEST_F(ProgressDialog, TextsKeptBeforeCreateShowAndStatusIsScaled) {
    SProgressiveDialog dialog;
    EXPECT_EQ(dialog.SetStatus(1, 2), NBX_FAILURE);  // not open
    EXPECT_EQ(dialog.SetCaption(u"ダウンロード中"), NBX_SUCCESS);
    EXPECT_EQ(dialog.SetMessage(u"ファイルを受信しています…"), NBX_SUCCESS);
    ASSERT_EQ(dialog.Create(), NBX_SUCCESS);
    HWND window = static_cast<HWND>(dialog.GetDialogWindow());
    ASSERT_NE(window, nullptr);
    // The window exists when Create returns; the dialog shows it next.
    EXPECT_TRUE(nbx_test::WaitUntil([&] { return IsWindowVisible(window) != FALSE; }));
    // The window must belong to a thread other than the test's, so it goes on handling messages
    // while the test thread is busy or waiting.
    EXPECT_NE(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
    EXPECT_EQ(nbx_test::TextOf(window), u"ダウンロード中");
    EXPECT_EQ(nbx_test::ControlText(window, kMessageId), u"ファイルを受信しています…");
    EXPECT_EQ(nbx_test::ControlText(window, IDCANCEL), u"キャンセル");
    EXPECT_EQ(nbx_test::ClassOf(GetDlgItem(window, kProgressId)), u"msctls_progress32");

    // Controls sit where the template puts them, in this dialog's units.
    const auto bar = dialog_testing::DialogUnits(window, 10, 35, 275, 10);
    // RectInParent gives edges, while DialogUnits gives a place and a size, so width and height
    // are compared as differences of edges.
    const RECT barRect = nbx_test::RectInParent(GetDlgItem(window, kProgressId));
    EXPECT_EQ(barRect.left, bar.x);
    EXPECT_EQ(barRect.top, bar.y);
    EXPECT_EQ(barRect.right - barRect.left, bar.width);
    EXPECT_EQ(barRect.bottom - barRect.top, bar.height);

    // Values too large for a 16-bit range have to be scaled together. Here both are divided by 8:
    // 140000 becomes 17500 and 70000 becomes 8750, so the bar still stands at one half. 17500 is
    // also the first halving of 140000 that lies below 32768.
    EXPECT_EQ(dialog.SetStatus(70000, 140000), NBX_SUCCESS);
    nbx_test::ProgressSeen seen = nbx_test::ReadProgress(GetDlgItem(window, kProgressId));
    EXPECT_EQ(seen.low, 0);
    EXPECT_EQ(seen.high, 17500);
    EXPECT_EQ(seen.position, 8750);

    // Changes while open show at once.
    EXPECT_EQ(dialog.SetCaption(u"Installing"), NBX_SUCCESS);
    EXPECT_EQ(dialog.SetMessage(u"残り 3 ファイル"), NBX_SUCCESS);
    // Small values pass unscaled, and the range set by the earlier large status must be replaced,
    // not kept.
    EXPECT_EQ(dialog.SetStatus(3, 4), NBX_SUCCESS);
    EXPECT_EQ(nbx_test::TextOf(window), u"Installing");
    EXPECT_EQ(nbx_test::ControlText(window, kMessageId), u"残り 3 ファイル");
    seen = nbx_test::ReadProgress(GetDlgItem(window, kProgressId));
    EXPECT_EQ(seen.high, 4);
    EXPECT_EQ(seen.position, 3);
    EXPECT_TRUE(SaveScreenshot(window, "progress_dialog"));

    // A second Create while open answers 1 and changes nothing.
    EXPECT_EQ(dialog.Create(), NBX_FAILURE);
    EXPECT_EQ(dialog.GetDialogWindow(), window);

    dialog.Close();
    // No wait is needed here: Close must have taken the window down by the time it returns,
    // although another thread owns it.
    EXPECT_EQ(dialog.GetDialogWindow(), nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(dialog.SetStatus(1, 2), NBX_FAILURE);
    dialog.Close();  // nothing when closed
}

TEST_F(ProgressDialog, CancelAndTheCloseBoxOnlyMarkTheDialog) {
    SProgressiveDialog dialog;
    ASSERT_EQ(dialog.Create(), NBX_SUCCESS);
    HWND window = static_cast<HWND>(dialog.GetDialogWindow());
    EXPECT_FALSE(dialog.IsCanceled());

    ASSERT_TRUE(nbx_test::Click(GetDlgItem(window, IDCANCEL)));
    // The click is handled on the dialog's thread, so the flag is polled and not read once.
    EXPECT_TRUE(nbx_test::WaitUntil([&] { return dialog.IsCanceled(); }));
    // Leaves the dialog's thread time to hide or destroy the window if it wrongly did so after
    // setting the flag. Without the pause the two checks below could pass too early.
    Sleep(200);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(SaveScreenshot(window, "progress_dialog_cancelled"));
    dialog.Close();

    // Created anew: the flag starts clear; the close box sets it as well.
    ASSERT_EQ(dialog.Create(), NBX_SUCCESS);
    window = static_cast<HWND>(dialog.GetDialogWindow());
    EXPECT_FALSE(dialog.IsCanceled());
    ASSERT_TRUE(nbx_test::CloseWindow(window));
    EXPECT_TRUE(nbx_test::WaitUntil([&] { return dialog.IsCanceled(); }));
    Sleep(200);
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(ProgressDialog, OwnedByTheGivenOrTheFirstRegisteredWindow) {
    OwnerWindow registered(true);
    ASSERT_NE(registered.Handle(), nullptr);
    {
        SProgressiveDialog dialog;
        ASSERT_EQ(dialog.Begin(), NBX_SUCCESS);  // no owner object: the registered window
        HWND window = static_cast<HWND>(dialog.GetDialogWindow());
        EXPECT_EQ(GetWindow(window, GW_OWNER), registered.Handle());
        // The owner is disabled while the dialog is open, as for a modal dialog, and End must
        // enable it again or the user could no longer reach it.
        EXPECT_FALSE(IsWindowEnabled(registered.Handle()));
        dialog.End();
        EXPECT_TRUE(IsWindowEnabled(registered.Handle()));
    }
    // This window is not in the runtime's list while `registered` still is, so the match below can
    // only come from ownerObject.
    OwnerWindow other(false);
    // Declared after `other` and so destroyed before it: the dialog closes while its owner window
    // still exists.
    SProgressiveDialog dialog;
    dialog.ownerObject = &other;
    ASSERT_EQ(dialog.Begin(), NBX_SUCCESS);
    EXPECT_EQ(GetWindow(static_cast<HWND>(dialog.GetDialogWindow()), GW_OWNER), other.Handle());
    // The destructor closes it.
}

TEST_F(ProgressDialog, AskIsOwnedByTheProgressWindowWhileItIsOpen) {
    SProgressiveDialog dialog;
    ASSERT_EQ(dialog.Create(), NBX_SUCCESS);
    HWND window = static_cast<HWND>(dialog.GetDialogWindow());

    // Written by the background thread and read here only after answer.Join(), which orders the
    // accesses.
    HWND owner = nullptr;
    nbx_test::MessageBoxSeen seen;
    // Ask does not return until the box is answered, so the thread that answers must be started
    // before the call.
    dialog_testing::Background answer([&] {
        // The caption tells the box from the progress dialog, which is a visible dialog of this
        // process too.
        HWND box = dialog_testing::WaitForOwnDialog(u"確認");
        if (!box)
            return;
        seen = nbx_test::ReadMessageBox(box);
        owner = GetWindow(box, GW_OWNER);
        SaveScreenshot(box, "progress_dialog_ask");
        EXPECT_TRUE(nbx_test::Press(box, IDCANCEL));
    });
    EXPECT_EQ(dialog.Ask(u"中止しますか?", u"確認", SSystem::kMessageOkCancel),
              SSystem::kAnswerCancel);
    answer.Join();
    EXPECT_EQ(owner, window);
    EXPECT_EQ(seen.text, u"中止しますか?");
    dialog.Close();
}

}  // namespace
