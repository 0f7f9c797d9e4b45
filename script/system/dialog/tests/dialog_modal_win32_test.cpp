// Dialogs of scripts shown and answered as a user would: the message box,
// a Dialog subclass whose call-backs decide, and the save chooser.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "base/platform/wide_cast.h"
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

    // The control of the dialog whose text is exactly this.
    static HWND ControlNamed(HWND dialog, const char16_t* text) {
        for (HWND child = GetWindow(dialog, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT)) {
            if (nbx_test::TextOf(child) == text)
                return child;
        }
        return nullptr;
    }

    // Sends the command and waits until the dialog's thread has handled
    // it, call-backs included.
    static void Command(HWND dialog, int id, HWND control) {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(control));
    }

    ScriptMachine machine_{0x3};
};

// A negative button, an end button and an item disabled from the start;
// the script's overrides decide what a press or a cancel does.
constexpr const char* kAskingDialog =
    "var pressed = 0; var cancels = 0; var inits = 0; var result = -1;\n"
    "class Asking extends Dialog {\n"
    "  function onInitDialog() { inits++; enableItemAs(\"later\", false); }\n"
    "  function onItemCallback(Dialog.ElementInfo item, int code) {\n"
    "    if (item.strID == \"end\") { endDialog(5); return true; }\n"
    "    if (code == 1) pressed++; return pressed % 2 == 1; }\n"
    "  function onCancel() { cancels++; return cancels % 2 == 1; } }\n"
    "var items = new Dialog.ElementInfo[3];\n"
    "items[0] = new Dialog.ElementInfo(\"no\", Dialog.itemButton, Dialog.flagNegativeButton,"
    " 0, 0, \"Not now\");\n"
    "items[1] = new Dialog.ElementInfo(\"end\", Dialog.itemButton, 0, 0, 0, \"Finish\");\n"
    "items[2] = new Dialog.ElementInfo(\"later\", Dialog.itemButton, Dialog.flagEndOfLine,"
    " 0, 0, \"Later\");\n"
    "var d = new Asking(); d.setCaption(\"ScriptAsking\"); d.setCustomItems(items);\n";

TEST_F(DialogModal, CallBacksDecideHowDoModalEnds) {
    const auto setup = machine_.Run(kAskingDialog);
    ASSERT_TRUE(setup.parsed);
    ASSERT_EQ(setup.exception, "");
    const struct {
        const char16_t* button;  // null: Cancel (the Escape key, the close box)
        int presses;             // the last one ends the dialog
        const char* result;
        const char* counts;  // inits, pressed, cancels afterwards
    } cases[] = {
        // The first press is answered true by the override: the dialog stays.
        {u"Not now", 2, "1", "1,2,0"},
        // onCancel answers true first, then false.
        {nullptr, 2, "1", "2,2,2"},
        // endDialog from the call-back ends the dialog with its code.
        {u"Finish", 1, "5", "3,2,2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result + std::string(c.button ? " button" : " cancel"));
        auto modal = RunInBackground("result = d.doModal();");
        HWND dialog = WaitFor(u"ScriptAsking");
        if (!dialog) {
            ADD_FAILURE() << "no dialog: " << modal.get().exception;
            return;
        }
        HWND later = ControlNamed(dialog, u"Later");
        ASSERT_NE(later, nullptr);
        EXPECT_TRUE(nbx_test::WaitUntil([&] { return !IsWindowEnabled(later); }));
        EXPECT_TRUE(IsWindowEnabled(ControlNamed(dialog, u"Not now")));
        HWND control = c.button ? ControlNamed(dialog, c.button) : nullptr;
        const int id = c.button ? GetDlgCtrlID(control) : IDCANCEL;
        for (int press = 1; press <= c.presses; ++press) {
            Command(dialog, id, control);
            if (press < c.presses) {
                EXPECT_TRUE(IsWindowVisible(dialog)) << "press " << press;
            }
        }
        EXPECT_TRUE(nbx_test::WaitGone(dialog));
        EXPECT_EQ(modal.get().exception, "");
        EXPECT_EQ(machine_.Global("result"), c.result);
        EXPECT_EQ(machine_.Global("inits") + "," + machine_.Global("pressed") + "," +
                      machine_.Global("cancels"),
                  c.counts);
    }
}

TEST_F(DialogModal, SaveChooserStoresTheChosenPath) {
    wchar_t folder[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    const std::u16string path = nbx::platform::AsUnits(folder) + std::u16string(u"script_save_") +
                                script_test::Utf16(std::to_string(GetCurrentProcessId())) + u".txt";
    DeleteFileW(nbx::platform::AsWide(path));
    ASSERT_TRUE(machine_.Run("var chosen = \"\" + 1; var answer = -1;").parsed);
    auto modal = RunInBackground("answer = Dialog.browseSaveFile(chosen, \"ScriptSaveAs\");");
    HWND dialog = WaitFor(u"ScriptSaveAs");
    if (!dialog) {
        ADD_FAILURE() << "no chooser: " << modal.get().exception;
        return;
    }
    constexpr int kFileNameEdit = 0x480;
    constexpr int kFileNameCombo = 0x47C;
    HWND field = GetDlgItem(dialog, kFileNameEdit);
    if (HWND combo = GetDlgItem(dialog, kFileNameCombo); !field && combo)
        field = reinterpret_cast<HWND>(SendMessageW(combo, CBEM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(field, nullptr);
    SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(nbx::platform::AsWide(path)));
    EXPECT_TRUE(nbx_test::Press(dialog, IDOK));
    EXPECT_TRUE(nbx_test::WaitGone(dialog));
    EXPECT_EQ(modal.get().exception, "");
    EXPECT_EQ(machine_.Global("answer"), "0");
    EXPECT_EQ(script_test::Utf16(machine_.Global("chosen")), path);
}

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
