// Dialog and Dialog.ElementInfo through scripts, without showing the
// dialog: records, items, the owner identity and the this-checks.
#include <gtest/gtest.h>

#include <thread>

#include "script/class/class.h"
#include "script/core/context.h"
#include "script/system/dialog/dialog_classes.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;

// Exercises the dialog classes without opening a dialog. One test evaluates script expressions
// over element records and a dialog's stored items; the other calls the dialog window's listener
// methods directly, in place of a running dialog. The suite's setup installs the classes before
// either test constructs its machine, because a machine initialised earlier would lack them. Each
// test has a machine of its own, so script variables last from step to step within a test but do
// not reach the other.
class DialogScripts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Pellion::InstallDialogClasses(); }
};

TEST_F(DialogScripts, RecordsItemsAndValues) {
    ScriptMachine machine(0x3);
    // A class can be found and still have failed to declare its members, so both are checked. The
    // nested class is looked up by its dotted name.
    for (const char16_t* name : {u"Window", u"Dialog", u"Dialog.ElementInfo"}) {
        Pellion::PLClass* cls = machine.Context()->FindClass(name);
        ASSERT_NE(cls, nullptr);
        EXPECT_TRUE(cls->GetDeclarationFailure().IsNull())
            << script_test::Utf8(cls->GetDeclarationFailure());
    }
    // The rows share one machine and depend on their order: b and d, declared in one row, serve
    // later ones. Values are compared as text, so the fresh record's two zeros join its strings as
    // "00" instead of adding up to 0.
    const ScriptCase cases[] = {
        {"", "Dialog.flagNegativeButton + Dialog.msgboxResultUser + Dialog.itemScroll", "527"},
        {"var e = new Dialog.ElementInfo();", "e.strID + e.type + e.strText + e.maxRange", "00"},
        {"var b = new Dialog.ElementInfo(\"ok\", Dialog.itemButton, Dialog.flagPositiveButton);",
         "b.strID + \",\" + b.type + \",\" + b.nFlags + \",\" + b.nValue", "ok,3,256,0"},
        {"var items = new Dialog.ElementInfo[3];"
         "items[0] = new Dialog.ElementInfo(\"name\", Dialog.itemEdit, 0, 0, 0, \"abc\");"
         "items[1] = new Dialog.ElementInfo(\"count\", Dialog.itemText, 0, 0, 0, \"42\");"
         "items[2] = b; var d = new Dialog(); d.setCustomItems(items);",
         "d.getInputStringAs(\"name\")", "abc"},
        {"", "d.getInputIntegerAs(\"count\")", "42"},
        {"", "d.getInputIntegerAs(\"none\") + d.getInputStringAs(\"none\")", "0"},
        {"d.setItemStringAs(\"name\", \"xyz\"); d.setItemIntegerAs(\"count\", 7);",
         "d.getInputStringAs(\"name\") + d.getInputIntegerAs(\"count\")", "xyz7"},
        {"", "d.setCaption(\"c\")", "true"},
        {"", "d instanceof Window", "true"},
        {"", "new Window().toString() == null", "false"},
    };
    script_test::ExpectScriptCases(machine, cases);
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* text = ctx->NewString(u"not a dialog");
    // Passes a string as the this of doModal. The null result alone would not show why the call
    // failed, so the pending exception's text is checked too.
    EXPECT_EQ(ctx->CallClassMethod(text, ctx->FindClass(u"Dialog"), u"doModal", nullptr, 0, false,
                                   nullptr),
              nullptr);
    SSystem::SString message;
    ASSERT_NE(ctx->GetPendingException(), nullptr);
    ASSERT_TRUE(ctx->GetPendingException()->ToString(message));
    EXPECT_EQ(script_test::Utf8(message), "this が Dialog ではありません");
    ctx->ClearException();
    ctx->ReleaseObject(text);
}

}  // namespace

namespace {

// The call-backs reach the script's overrides in the dialog's context.
TEST_F(DialogScripts, CallBacksReachTheOverrides) {
    ScriptMachine machine(0x3);
    const auto outcome = machine.Run(
        "var pressed = 0; var cancels = 0; var inits = 0;\n"
        "class Asking extends Dialog {\n"
        "  function onInitDialog() { inits++; }\n"
        "  function onItemCallback(Dialog.ElementInfo item, int code) {\n"
        "    if (item.strID == \"end\") { endDialog(5); return true; }\n"
        "    if (code == 1) pressed++; return pressed < 2; }\n"
        "  function onCancel() { cancels++; return cancels < 2; } }\n"
        "var d = new Asking();\n");
    ASSERT_TRUE(outcome.parsed);
    ASSERT_EQ(outcome.exception, "");
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* d = machine.Machine().FindMember(ctx, u"d");
    ASSERT_NE(d, nullptr);
    Pellion::PLDialogWindow* window = Pellion::PLDialogClass::CastThis(ctx, d);
    ASSERT_NE(window, nullptr);
    // Does by hand what doModal does while it runs. The window does not count this reference, so d
    // is released only after the pointer is reset to null.
    window->SetScriptObject(d->Dereference());
    // On a thread of their own, as the dialog's thread calls them, while
    // the main context runs a script (doModal waits inside one).
    std::thread running([&] {
        EXPECT_EQ(machine.Run("var spin = 0; while (spin < 300000) spin++;").exception, "");
    });
    // Both start opposite to the expected answers, so a call-back that never assigns them fails
    // the test. The override counts first: 1 < 2 answers true, then 2 < 2 answers false.
    bool first = false;
    bool second = true;
    std::thread([&] {
        window->OnInitialize(nullptr);
        first = window->OnCancel(nullptr);
        second = window->OnCancel(nullptr);
    }).join();
    running.join();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    window->SetScriptObject(nullptr);
    // Global returns text, so one init and two cancels join to "12", not 3.
    EXPECT_EQ(machine.Global("inits") + machine.Global("cancels"), "12");
    ctx->ReleaseObject(d);
}

}  // namespace
