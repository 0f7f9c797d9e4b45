// Dialogs of scripts shown and answered as a user would: the message box.
#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "script/tests/script_run_helpers.h"
#include "testing/ui_driver.h"

// From script/system/dialog/dialog_classes.h, whose engine window header
// does not go with <windows.h>.
namespace Pellion {
void InstallDialogClasses();
}

namespace {

using script_test::ScriptMachine;

class DialogModal : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Pellion::InstallDialogClasses(); }

    // Runs the script on a thread of its own (doModal waits there).
    std::future<script_test::ScriptOutcome> RunInBackground(const std::string& text) {
        return std::async(std::launch::async, [this, text] { return machine_.Run(text); });
    }

    HWND WaitFor(const char16_t* caption) {
        return nbx_test::WaitForDialog(GetCurrentProcessId(), caption);
    }

    ScriptMachine machine_{0x3};
};

TEST_F(DialogModal, MessageBoxAnswersYesAndNo) {
    ASSERT_TRUE(machine_.Run("var answer = -1;").parsed);
    for (const auto& [button, answer] : {std::pair{IDYES, "2"}, std::pair{IDNO, "3"}}) {
        auto modal = RunInBackground(
            "answer = Dialog.messageBox(\"Go on?\", \"ScriptQuestion\", "
            "Dialog.msgboxStyleYesNo);");
        HWND box = WaitFor(u"ScriptQuestion");
        if (!box) {
            ADD_FAILURE() << "no box: " << modal.get().exception;
            return;
        }
        ASSERT_TRUE(nbx_test::Press(box, button));
        ASSERT_TRUE(nbx_test::WaitGone(box));
        modal.get();
        EXPECT_EQ(machine_.Global("answer"), answer);
    }
}

}  // namespace
