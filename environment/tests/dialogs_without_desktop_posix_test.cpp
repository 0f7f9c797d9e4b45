// Without a desktop no dialog can be shown: each answers as a dialog that
// could not be shown does, and leaves what it was given as it was.
#include <gtest/gtest.h>

#include "environment/dialogs/browse_dialogs.h"
#include "environment/dialogs/custom_dialog.h"
#include "environment/dialogs/message_edit_box_dialog.h"
#include "environment/dialogs/progressive_dialog.h"

namespace {

// Open fails here, yet the text and caption are still taken over: GetText gives back "initial",
// and the null title is replaced by kDefaultTitle.
TEST(DialogsWithoutDesktop, TextInputAnswersOneAndKeepsItsText) {
    SSystem::SMessageEditBoxDialog dialog;
    EXPECT_EQ(dialog.Open(u"initial", u"message", nullptr, 0, nullptr), NBX_FAILURE);
    // The result reads as cancelled even though nobody pressed anything, so callers that test the
    // result alone also treat a dialog that was not shown as refused.
    EXPECT_EQ(dialog.GetResult(), SSystem::SMessageEditBoxDialog::kResultCancelled);
    EXPECT_EQ(dialog.GetText().CompareWide(u"initial"), 0);
    EXPECT_EQ(dialog.caption.CompareWide(SSystem::SMessageEditBoxDialog::kDefaultTitle), 0);
    // Nothing was shown, so the object may try again.
    EXPECT_EQ(dialog.Open(u"again", nullptr, u"title", 0, nullptr), NBX_FAILURE);
}

TEST(DialogsWithoutDesktop, ProgressKeepsTextsButHasNoWindow) {
    SSystem::SProgressiveDialog dialog;
    EXPECT_EQ(dialog.SetCaption(u"caption"), NBX_SUCCESS);
    // SetCaption succeeds because it stores a text that needs no window, while SetStatus already
    // fails before Create or Begin has been tried.
    EXPECT_EQ(dialog.SetStatus(1, 2), NBX_FAILURE);
    EXPECT_EQ(dialog.Create(), NBX_FAILURE);
    EXPECT_EQ(dialog.Begin(), NBX_FAILURE);
    EXPECT_EQ(dialog.GetDialogWindow(), nullptr);
    EXPECT_EQ(dialog.caption.CompareWide(u"caption"), 0);
    EXPECT_FALSE(dialog.IsCanceled());
    // End must be harmless after a Begin that failed, since callers pair the two without looking
    // at the answer.
    dialog.End();
}

TEST(DialogsWithoutDesktop, BrowsingChoosesNothing) {
    // One string goes through all three calls, so a write by any of them shows in the final
    // comparison.
    SSystem::SString out(u"unchanged");
    EXPECT_EQ(SSystem::BrowseDirectoryDialog(out, nullptr, u"/tmp", 0, nullptr), NBX_FAILURE);
    EXPECT_EQ(SSystem::BrowseOpenFileDialog(out, nullptr, nullptr, nullptr, nullptr), NBX_FAILURE);
    EXPECT_EQ(SSystem::BrowseSaveFileDialog(out, u"t", nullptr, nullptr, nullptr), NBX_FAILURE);
    EXPECT_EQ(out.CompareWide(u"unchanged"), 0);
}

TEST(DialogsWithoutDesktop, TheCustomDialogEndsAsCancelled) {
    SSystem::SCustomDialog::ElementDescription d{};
    d.id = u"edit";
    d.type = SSystem::SCustomDialog::kEdit;
    d.text = u"5";
    SSystem::SCustomDialog dialog;
    dialog.SetCustomItems(&d, 1);
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_FALSE(dialog.IsRunning());
    // The item's text "5" is still readable as the number 5 after the dialog has ended.
    EXPECT_EQ(dialog.GetInputInteger(u"edit"), 5);
}

}  // namespace
