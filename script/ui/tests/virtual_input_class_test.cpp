// VirtualInput through scripts: the data classes and their conversions,
// the two tables, both queues, joystick words over a fake device, filter
// files and streams, and null or absent event and command arguments.
#include <gtest/gtest.h>

#include <string>

#include "script/builtins/native_object.h"
#include "script/class/function_object.h"
#include "script/core/context.h"
#include "script/system/graphics/image_classes.h"
#include "script/tests/script_run_helpers.h"
#include "script/ui/ui_classes.h"
#include "script/ui/virtual_input_class.h"
#include "sprite/tests/support/fake_joystick.h"
#include "testing/scratch_folder.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;
using ZerovaGL::ZGLVirtualInput;

// Every optional group: the vector and sprite classes the methods name.
constexpr unsigned kAllGroups = 0x7F;

// Fixture for driving VirtualInput from script source. gtest builds a new fixture for each test,
// so the script globals, both tables and both queues start fresh every time. Within one test, the
// rows of a ScriptCase table share the same machine and run in order: the first string is run as
// statements, the second is evaluated, the third is the expected text. Rows build on what earlier
// rows left behind, so moving, adding or deleting one can change the results of those below it.
class VirtualInputScripts : public ::testing::Test {
protected:
    // gtest calls this once, before it constructs the first fixture object, so both class sets are
    // installed before any machine_ of this suite exists.
    static void SetUpTestSuite() {
        Pellion::InstallGraphicsClasses();
        Pellion::InstallUIClasses();
    }

    // The engine object behind a script global (borrowed).
    ZGLVirtualInput* Engine(const char16_t* name) {
        Pellion::PLContext* ctx = machine_.Context();
        Pellion::PLObject* value = machine_.Machine().FindMember(ctx, name);
        // NativeAs unwraps the script object to the engine instance inside it, which lets a test
        // call engine methods that have no script counterpart here, such as CaptureJoyStick.
        auto* input = Pellion::PLNativeObject::NativeAs<ZGLVirtualInput>(value);
        // Gives back the reference FindMember handed out. The returned pointer stays good only as
        // long as the script global still holds the object, so a case that reassigns that global
        // would leave it dangling.
        ctx->ReleaseObject(value);
        return input;
    }

    // Owned by the fixture and therefore destroyed after the test body's locals. Anything local
    // that the engine object has been attached to must be let go before the body ends.
    ScriptMachine machine_{kAllGroups};
};

// Events "key A", "joystick 1 button 3" and "command X" for the cases.
constexpr const char* kEvents =
    "var vi = new VirtualInput();"
    "function Ev(int type, int num, int code, String cmd) {"
    "  var e = new VirtualInput.InputEvent();"
    "  e.typeDevice = type; e.numDevice = num; e.codeKey = code; e.strCommand = cmd;"
    "  return e; }"
    "function Text(e) { return e.typeDevice + \"/\" + e.numDevice + \"/\" + e.codeKey + \"/\" +"
    "  e.strCommand; }"
    "var keyA = Ev(0, 0, 65, \"\"); var joy = Ev(2, 1, 7, \"\"); var cmdX = Ev(3, 0, 0, \"X\");";

TEST_F(VirtualInputScripts, DataClassesAndConstants) {
    // In the second row the leading strings turn every + into concatenation, so the three zero
    // numbers print as "000" and are not summed: two empty strings around the bars, then 000, then
    // false. The last row reuses the c declared there.
    const ScriptCase cases[] = {
        {"var e = new VirtualInput.InputEvent();", "Text(e)", "0/0/0/"},
        {"var c = new VirtualInput.Command();",
         "c.strFullID + \"|\" + c.strID + \"|\" + c.nParam + c.nCode + c.nPriority + "
         "c.fOverwritable",
         "||000false"},
        {"", "VirtualInput.Command.AppExit", "ID_APP_EXIT"},
        {"", "VirtualInput.Command.AppBack", "ID_APP_BACK"},
        {"", "VirtualInput.Command.AppSuspend", "ID_APP_SUSPEND"},
        {"", "VirtualInput.Command.AppResume", "ID_APP_RESUME"},
        {"", "VirtualInput.Command.AppDestroy", "ID_APP_DESTROY"},
        {"", "VirtualInput.Command.WindowActive", "ID_WINDOW_ACTIVE"},
        {"", "VirtualInput.Command.WindowInactive", "ID_WINDOW_INACTIVE"},
        {"", "VirtualInput.Command.WindowSizeChanged", "ID_WINDOW_SIZE_CHANGED"},
        {"c.fOverwritable = true;", "c.fOverwritable", "true"},
    };
    // The cases call Text(), which kEvents defines, so this has to run first; a parse error stops
    // the test here instead of failing each row.
    ASSERT_TRUE(machine_.Run(kEvents).parsed);
    script_test::ExpectScriptCases(machine_, cases);
    Pellion::PLClass* cls = machine_.Context()->FindClass(u"VirtualInput");
    ASSERT_NE(cls, nullptr);
    // Looks the natives up by name only, without calling them. Each lookup returns a reference
    // that is released inside the loop.
    for (const char16_t* name : {u"pollJoyStick", u"getAnalogJoyPosition", u"addCommand",
                                 u"getFilterAs", u"readPostfilter", u"loadPrefilter",
                                 u"attachPostListenerToWindow", u"detachPostListenerToWindow"}) {
        Pellion::PLFunctionObject* function = cls->FindFunction(name);
        EXPECT_NE(function, nullptr);
        machine_.Context()->ReleaseObject(function);
    }
    EXPECT_TRUE(cls->GetDeclarationFailure().IsNull());
    // Not there without the sprite group.
    ScriptMachine without(0x3F);
    // 0x3F is 0x7F without bit 0x40. The UI classes are already installed for the process, yet
    // this second machine lacks VirtualInput, so the class depends on the groups chosen for each
    // machine.
    EXPECT_EQ(without.Context()->FindClass(u"VirtualInput"), nullptr);
}

TEST_F(VirtualInputScripts, ThisCheck) {
    ASSERT_TRUE(machine_.Run(kEvents).parsed);
    Pellion::PLContext* ctx = machine_.Context();
    // A string serves as the receiver because it is a valid object of the wrong class, which
    // reaches the check on "this" and not a null check. The test owns this reference until the
    // release below.
    Pellion::PLObject* text = ctx->NewString(u"not an input");
    EXPECT_EQ(script_test::RaisedByCall(machine_, text, u"VirtualInput", u"pollJoyStick"),
              "this が VirtualInput ではありません");
    ctx->ReleaseObject(text);
}

TEST_F(VirtualInputScripts, FiltersAndInputMap) {
    // Lookups compare events by value: the rows make fresh Ev(0, 0, 65, "") objects that match
    // keyA. Adding a filter for a key already present replaces its target, so keyA gives cmdX
    // first and joy after the second call. In the input map, keyA to joy and joy to cmdX resolves
    // to 3/0/0/X; once the joy link is removed, the same lookup stops at joy and gives 2/1/7/.
    const ScriptCase cases[] = {
        // No entry: null.
        {"", "vi.getFilterAs(keyA) == null", "true"},
        {"", "vi.getInputMapAs(keyA) == null", "true"},
        // An event mapped to an equal one adds nothing.
        {"vi.addFilter(keyA, Ev(0, 0, 65, \"\")); vi.addInputMap(joy, joy);",
         "vi.getFilterAs(keyA) == null", "true"},
        {"", "vi.getInputMapAs(joy) == null", "true"},
        {"vi.addFilter(keyA, cmdX);", "Text(vi.getFilterAs(keyA))", "3/0/0/X"},
        // A new object each time, not the table's entry.
        {"var f = vi.getFilterAs(keyA); f.strCommand = \"Y\";", "Text(vi.getFilterAs(keyA))",
         "3/0/0/X"},
        // The tables are apart.
        {"", "vi.getInputMapAs(keyA) == null", "true"},
        {"vi.addFilter(keyA, joy);", "Text(vi.getFilterAs(keyA))", "2/1/7/"},
        {"vi.removeFilter(keyA);", "vi.getFilterAs(keyA) == null", "true"},
        // The input map follows chains.
        {"vi.addInputMap(keyA, joy); vi.addInputMap(joy, cmdX);", "Text(vi.getInputMapAs(keyA))",
         "3/0/0/X"},
        {"vi.removeInputMap(joy);", "Text(vi.getInputMapAs(keyA))", "2/1/7/"},
        {"vi.addFilter(joy, keyA); vi.addFilter(cmdX, keyA); vi.removeAllFilter();",
         "vi.getFilterAs(joy) == null && vi.getFilterAs(cmdX) == null", "true"},
        {"", "Text(vi.getInputMapAs(keyA))", "2/1/7/"},
        {"vi.removeAllInputMap();", "vi.getInputMapAs(keyA) == null", "true"},
    };
    ASSERT_TRUE(machine_.Run(kEvents).parsed);
    script_test::ExpectScriptCases(machine_, cases);
}

TEST_F(VirtualInputScripts, InputQueueAndButtonWords) {
    // Button calls take the code first, then the stick, which is 0 when omitted. The count for
    // code 7 on stick 1 goes 1 from the mapped key, then 3 after two direct presses with no
    // release between them, so presses are counted and not changes of state. Resetting one button
    // clears its count but leaves it held, while resetting all clears both. Valid codes are 0 to
    // 35 and sticks 0 to 1, so 36, 40, -1 and stick 2 all fall outside. With a limit of 2, codes
    // 1, 2, 3 leave 2 and 3.
    const ScriptCase cases[] = {
        {"var ev = new VirtualInput.InputEvent();", "vi.getInputEvent(ev)", "false"},
        // The event as it came is queued; the mapped one counts.
        {"vi.addInputMap(keyA, joy); vi.pressInputEvent(keyA);", "vi.getJoyButtonPushed(7, 1)",
         "1"},
        {"", "vi.isJoyButtonPushing(7, 1)", "true"},
        {"", "vi.getInputEvent(ev)", "true"},
        {"", "Text(ev)", "0/0/65/"},
        {"vi.releaseInputEvent(keyA);", "vi.isJoyButtonPushing(7, 1)", "false"},
        {"vi.pressInputEvent(joy); vi.pressInputEvent(joy);", "vi.getJoyButtonPushed(7, 1)", "3"},
        {"vi.resetJoyButtonPushed(7, 1);",
         "vi.getJoyButtonPushed(7, 1) + \"\" + vi.isJoyButtonPushing(7, 1)", "0true"},
        {"vi.resetAllJoyButtonPushed();", "vi.isJoyButtonPushing(7, 1)", "false"},
        // Outside two sticks by 36 codes: 0, false, nothing changed.
        {"", "vi.getJoyButtonPushed(40)", "0"},
        {"", "vi.getJoyButtonPushed(0, 2)", "0"},
        {"", "vi.getJoyButtonPushed(-1)", "0"},
        {"vi.resetJoyButtonPushed(-1, -1);", "vi.isJoyButtonPushing(36)", "false"},
        // A command event queues its text.
        {"vi.flushInputQueue(); vi.pressInputEvent(cmdX); var c = new VirtualInput.Command();",
         "vi.getCommand(c) + c.strFullID", "trueX"},
        // The limit keeps the newest events; 0 leaves it.
        {"vi.flushInputQueue(); vi.setInputQueueLimit(2); vi.setInputQueueLimit(0);"
         "vi.pressInputEvent(Ev(0, 0, 1, \"\")); vi.pressInputEvent(Ev(0, 0, 2, \"\"));"
         "vi.pressInputEvent(Ev(0, 0, 3, \"\")); vi.getInputEvent(ev);",
         "ev.codeKey", "2"},
        {"vi.getInputEvent(ev);", "ev.codeKey + \"\" + vi.getInputEvent(ev)", "3false"},
        {"vi.pressInputEvent(keyA); vi.flushInputQueue();", "vi.getInputEvent(ev)", "false"},
    };
    ASSERT_TRUE(machine_.Run(kEvents).parsed);
    script_test::ExpectScriptCases(machine_, cases);
}

TEST_F(VirtualInputScripts, CommandQueue) {
    // strID is the part of the full ID after the last separator, here "open". Adding "A" twice as
    // overwritable leaves one entry, which is why the next getCommand answers false. In the
    // ordering row each item prints as name then priority: "n10" is n1 with priority 0 and "n20"
    // is n2 with priority 0; the 7 given to n2 is its nParam and is not printed. Commands of equal
    // priority keep the order they were added in.
    const ScriptCase cases[] = {
        // Empty: false, the object untouched.
        {"var c = new VirtualInput.Command(); c.nParam = 9;", "vi.getCommand(c) + \"\" + c.nParam",
         "false9"},
        {"vi.addCommand(\"menu\\\\file/open\", -2, 3, 1, true);",
         "vi.getCommand(c) + \"|\" + c.strFullID + \"|\" + c.strID + \"|\" + c.nParam + \"|\" + "
         "c.nCode + \"|\" + c.nPriority + \"|\" + c.fOverwritable",
         "true|menu\\file/open|open|-2|3|1|true"},
        // An overwritable command takes the second call's values.
        {"vi.addCommand(\"A\", 1, 1, 0, true); vi.addCommand(\"A\", 2, 5, 0, true);"
         "vi.getCommand(c);",
         "c.nParam + \"/\" + c.nCode + \"/\" + vi.getCommand(c)", "2/5/false"},
        // Higher priority first, then the order added; omitted arguments
        // read as 0 and false.
        {"vi.addCommand(\"low\", 0, 0, -5); vi.addCommand(\"n1\"); vi.addCommand(\"high\", 0, 0, "
         "5);"
         "vi.addCommand(\"n2\", 7); vi.addCommand(\"below\", 0, 0, -1);"
         "var order = \"\"; while (vi.getCommand(c)) order += c.strID + c.nPriority + \",\";",
         "order", "high5,n10,n20,below-1,low-5,"},
        {"vi.addCommand(\"z\"); vi.addCommand(\"z\"); vi.flushCommandQueue();", "vi.getCommand(c)",
         "false"},
        // The negative priority keeps its sign through the record.
        {"vi.addCommand(\"neg\", 0, 0, -1); vi.getCommand(c);", "c.nPriority", "-1"},
    };
    ASSERT_TRUE(machine_.Run(kEvents).parsed);
    script_test::ExpectScriptCases(machine_, cases);
}

// The conversions on objects of other classes: missing members read as 0
// or empty and are skipped when written; the rest still arrive.
TEST_F(VirtualInputScripts, ConversionsSkipMissingMembers) {
    // Each class lacks some members of the real data classes: KeyOnly has no strCommand, CodeOnly
    // no device fields, ParamOnly no ID or code. Texts has members holding the wrong kind of
    // value. No VirtualInput is created, since the conversions are called directly.
    ASSERT_TRUE(
        machine_
            .Run("class KeyOnly { var typeDevice = 2; var numDevice = -4; var codeKey = 5; }"
                 "class CodeOnly { var codeKey = 9; var strCommand = \"k\"; }"
                 "class ParamOnly { var nPriority = 9; var fOverwritable = false; }"
                 "class Texts { var typeDevice = \"x\"; var strCommand = 12; }"
                 "var ko = new KeyOnly(); var co = new CodeOnly(); var po = new ParamOnly();"
                 "var tx = new Texts();")
            .parsed);
    Pellion::PLContext* ctx = machine_.Context();
    const auto global = [&](const char16_t* name) {
        Pellion::PLObject* value = machine_.Machine().FindMember(ctx, name);
        // Steps from the variable to the object it refers to. The result is borrowed from the
        // global, so it must not be released by the caller.
        Pellion::PLObject* object = value ? value->Dereference() : nullptr;
        ctx->ReleaseObject(value);  // the global keeps it
        return object;
    };
    using Pellion::PLVirtualInputClass;
    // The member missing from KeyOnly must come back as an empty string while its three neighbours
    // keep their values, including the negative device number.
    const ZGLVirtualInput::InputEvent read =
        PLVirtualInputClass::ReadInputEvent(ctx, global(u"ko"));
    EXPECT_EQ(read.typeDevice, 2);
    EXPECT_EQ(read.numDevice, -4);
    EXPECT_EQ(read.codeKey, 5);
    EXPECT_EQ(read.strCommand.GetLength(), 0u);
    // Values without an integer read as 0; a number's text is its text.
    const ZGLVirtualInput::InputEvent texts =
        PLVirtualInputClass::ReadInputEvent(ctx, global(u"tx"));
    EXPECT_EQ(texts.typeDevice, 0);
    EXPECT_EQ(script_test::Utf8(texts.strCommand), "12");
    // The values are in the order type, device, code, command. CodeOnly has nowhere to put 1 and
    // 3, so just -7 and "written" land, giving "-7written" below.
    PLVirtualInputClass::WriteInputEvent(ctx, global(u"co"),
                                         {1, 3, -7, SSystem::SString(u"written")});
    // ParamOnly starts with priority 9 and false, so -5 and true in the result prove that both
    // were written. The full ID has no matching member and is dropped.
    ZGLVirtualInput::Command command;
    command.strFullID = u"a/b";
    command.nPriority = -5;
    command.fOverwritable = true;
    PLVirtualInputClass::WriteCommand(ctx, global(u"po"), command);
    // Absent members must be passed over without raising. Checked here, before more script runs,
    // so that a leftover exception is traced to the conversions.
    EXPECT_FALSE(ctx->HasPendingException());
    const ScriptCase cases[] = {
        {"", "co.codeKey + co.strCommand", "-7written"},
        {"", "po.nPriority + \"\" + po.fOverwritable", "-5true"},
    };
    script_test::ExpectScriptCases(machine_, cases);
}

// A null or absent event or command is refused: nothing is read or written
// through it, and no queued entry is taken for it.
TEST_F(VirtualInputScripts, NullEventsAndCommandsAreRefused) {
    // The lookups with Ev(0, 0, 0, "") matter: if a null were read as an all-zero event,
    // addFilter(null, ...) would store an entry under exactly that key. The keyA to joy filter
    // added in the third row is left in place on purpose for the check at the end of the test.
    const ScriptCase cases[] = {
        {"vi.pressInputEvent(null); vi.releaseInputEvent(null);",
         "vi.getInputEvent(new VirtualInput.InputEvent())", "false"},
        {"vi.addFilter(null, keyA); vi.addFilter(keyA, null); vi.addInputMap(null, joy);",
         "vi.getFilterAs(Ev(0, 0, 0, \"\")) == null && vi.getFilterAs(keyA) == null && "
         "vi.getInputMapAs(Ev(0, 0, 0, \"\")) == null",
         "true"},
        {"vi.addFilter(keyA, joy); vi.removeFilter(null);", "Text(vi.getFilterAs(keyA))", "2/1/7/"},
        {"", "vi.getFilterAs(null) == null && vi.getInputMapAs(null) == null", "true"},
        {"vi.pressInputEvent(keyA);", "vi.getInputEvent(null)", "false"},
        // The entry stays for a caller that can take it.
        {"var ev = new VirtualInput.InputEvent();", "vi.getInputEvent(ev) + Text(ev)",
         "true0/0/65/"},
        {"vi.addCommand(\"kept\");", "vi.getCommand(null)", "false"},
        {"var c = new VirtualInput.Command();", "vi.getCommand(c) + c.strID", "truekept"},
    };
    ASSERT_TRUE(machine_.Run(kEvents).parsed);
    script_test::ExpectScriptCases(machine_, cases);
    // Natives called without their arguments (scripts cannot leave them
    // out, compiled callers can).
    Pellion::PLContext* ctx = machine_.Context();
    // This reference is held across the whole loop because every native call below uses the object
    // as its receiver; it is released after the loop.
    Pellion::PLObject* vi = machine_.Machine().FindMember(ctx, u"vi");
    ASSERT_NE(vi, nullptr);
    Pellion::PLClass* cls = ctx->FindClass(u"VirtualInput");
    for (const char16_t* method :
         {u"pressInputEvent", u"releaseInputEvent", u"getInputEvent", u"getCommand", u"addFilter",
          u"removeFilter", u"getFilterAs", u"addInputMap", u"getInputMapAs"}) {
        Pellion::PLFunctionObject* function = cls->FindFunction(method);
        ASSERT_NE(function, nullptr);
        Pellion::PLFunctionPrototype* prototype = function->GetDefaultPrototype();
        ASSERT_NE(prototype, nullptr);
        // Calls the native function pointer directly with a null argument array and a count of 0,
        // bypassing the script call path that would insist on the declared parameters.
        Pellion::PLObject* result =
            prototype->GetNative()(ctx, prototype->GetNativeData(), vi->Dereference(), nullptr, 0);
        // Both a null result and a false one count as refusal, since the list mixes methods that
        // answer a boolean, an object or nothing. The method name is printed because the loop
        // would otherwise hide which one failed.
        EXPECT_TRUE(!result || !result->IsTrue()) << script_test::Utf8(SSystem::SString(method));
        // Refusal has to be quiet: leaving out the arguments must not raise either.
        EXPECT_FALSE(ctx->HasPendingException());
        ctx->ReleaseObject(result);
        ctx->ReleaseObject(function);
    }
    ctx->ReleaseObject(vi);
    // The filter set in the cases above is still there, so neither addFilter nor removeFilter
    // without arguments touched the table.
    EXPECT_EQ(machine_.Eval("vi.getFilterAs(keyA) == null"), "false");
}

TEST_F(VirtualInputScripts, FilterFilesAndStreams) {
    nbx_test::ScratchFolder folder;
    // The first entry reads as keyboard type 0 with code 65, mapped to joystick type 2, device 1,
    // code 7: button codes start at 4, so button 3 is 4 + 3. The second maps a command, type 3, to
    // a signal, type 4. It names no device number or key, and both read as 0.
    const std::string filter =
        "<?xml version=\"1.0\"?>\n<filter>"
        "<key_assign><input device=\"keyboard\" key=\"code:65\"/>"
        "<output device=\"joystick\" device_number=\"1\" key=\"button:3\"/></key_assign>"
        "<key_assign><input device=\"command\" command=\"go\"/>"
        "<output device=\"signal\" command=\"went\"/></key_assign>"
        "</filter>\n";
    ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(folder.PathOf(u"f.xml"), filter));
    // This one cannot be parsed, whereas none.xml below is well formed but has no filter element.
    // The two are told apart by what happens to the table, as both loads answer false.
    ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(folder.PathOf(u"bad.xml"), "<filter><oops"));
    ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(folder.PathOf(u"none.xml"), "<other></other>"));
    // The folder path is only known at run time, so it is turned into a script string literal and
    // kept in the global dir for the cases.
    ASSERT_TRUE(machine_
                    .Run(std::string(kEvents) +
                         "var dir = " + script_test::ScriptLiteral(folder.Text()) + ";")
                    .parsed);
    // A false answer does not by itself mean the table is unchanged: bad.xml and a missing file
    // keep it, none.xml clears it. The same f.xml feeds either table, depending on the method: the
    // pre-filter calls fill what getFilterAs reads, the post-filter calls what getInputMapAs
    // reads. The row expecting "2/1/7/true" relies on none.xml having emptied the filters just
    // before.
    const ScriptCase cases[] = {
        {"", "vi.loadPrefilter(dir + \"/f.xml\")", "true"},
        {"", "Text(vi.getFilterAs(keyA))", "2/1/7/"},
        {"", "Text(vi.getFilterAs(Ev(3, 0, 0, \"go\")))", "4/0/0/went"},
        // Missing or broken files keep the table.
        {"", "vi.loadPrefilter(dir + \"/missing.xml\")", "false"},
        {"", "vi.loadPrefilter(dir + \"/bad.xml\")", "false"},
        {"", "Text(vi.getFilterAs(keyA))", "2/1/7/"},
        // A document without a filter element empties it.
        {"", "vi.loadPrefilter(dir + \"/none.xml\")", "false"},
        {"", "vi.getFilterAs(keyA) == null", "true"},
        // Streams: the post-filter fills the input map.
        {"var is = new InputStream(dir + \"/f.xml\");", "vi.readPostfilter(is)", "true"},
        {"", "Text(vi.getInputMapAs(keyA)) + (vi.getFilterAs(keyA) == null)", "2/1/7/true"},
        {"", "vi.readPostfilter(new InputStream(dir + \"/bad.xml\"))", "false"},
        {"", "vi.readPostfilter(null)", "false"},
        {"", "Text(vi.getInputMapAs(keyA))", "2/1/7/"},
        {"", "vi.readPrefilter(new InputStream(dir + \"/f.xml\"))", "true"},
        {"", "Text(vi.getFilterAs(Ev(3, 0, 0, \"go\")))", "4/0/0/went"},
        {"", "vi.loadPostfilter(dir + \"/none.xml\")", "false"},
        {"", "vi.getInputMapAs(keyA) == null", "true"},
    };
    script_test::ExpectScriptCases(machine_, cases);
}

// The joystick words over a fake device captured on a stand-in window.
TEST_F(VirtualInputScripts, JoyStickThroughTheDriver) {
    using sprite_test::FakeJoySticks;
    // The vector starts at 7 in every component so that the zeros afterwards show a failed read
    // overwrites it. A vector over three floats is too short for the four axes and raises; null
    // raises the same message.
    const ScriptCase uncaptured[] = {
        {"var v = new Vector3D4(7, 7, 7, 7);", "vi.getAnalogJoyPosition(v)", "false"},
        {"", "v.x == 0 && v.y == 0 && v.z == 0 && v.w == 0", "true"},
        {"", "vi.pollJoyStick()", "false"},
        {"", "vi.getAnalogJoyPosition(new Vector3D4(new Float32Pointer(3)))",
         "!Vector4D 引数の有効配列長が不足しています"},
        {"", "vi.getAnalogJoyPosition(null)", "!Vector4D 引数の有効配列長が不足しています"},
    };
    ASSERT_TRUE(machine_.Run(kEvents).parsed);
    // Has to run before the fake device and the capture below, while the input still has no
    // joystick.
    script_test::ExpectScriptCases(machine_, uncaptured);

    sprite_test::FakeJoyStickScope scope;
    sprite_test::StandInWindow window;
    ZGLVirtualInput* input = Engine(u"vi");
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(input->CaptureJoyStick(&window));
    // Stick 1 gets four different axis values so that a swapped axis or the wrong stick would show
    // in the result.
    FakeJoySticks::position[1] = {FakeJoySticks::Axis(0.75), FakeJoySticks::Axis(-0.25),
                                  FakeJoySticks::Axis(1.0), FakeJoySticks::Axis(-1.0), 0};
    // Reuses v from the first table. Asking for stick 2, which is out of range, answers false and
    // also zeroes v, wiping the values just read from stick 1.
    const ScriptCase captured[] = {
        {"", "vi.pollJoyStick()", "true"},
        {"", "vi.getAnalogJoyPosition(v, 1)", "true"},
        {"", "v.x + \"/\" + v.y + \"/\" + v.z + \"/\" + v.w", "0.75/-0.25/1./-1."},
        {"", "vi.getAnalogJoyPosition(v, 2)", "false"},
        {"", "v.x == 0 && v.y == 0 && v.z == 0 && v.w == 0", "true"},
    };
    script_test::ExpectScriptCases(machine_, captured);
    // Stick 0 moves right and presses button 2 (code 6) between two polls.
    FakeJoySticks::position[0].x = FakeJoySticks::Axis(0.9);
    // Bit n stands for button n, and button codes start at 4, so bit 2 is reported as code 6.
    FakeJoySticks::position[0].buttons = 1u << 2;
    // Pushing the x axis to 0.9 is reported as a press of code 3, like a button. The queue then
    // holds exactly two events, the direction before the button; the earlier polls with stick 1
    // off centre left none.
    const ScriptCase pressed[] = {
        {"vi.pollJoyStick();", "vi.isJoyButtonPushing(3) + \"\" + vi.getJoyButtonPushed(6)",
         "true1"},
        {"var ev = new VirtualInput.InputEvent(); var seen = \"\";"
         "while (vi.getInputEvent(ev)) seen += Text(ev) + \",\";",
         "seen", "2/0/3/,2/0/6/,"},
    };
    script_test::ExpectScriptCases(machine_, pressed);
    // Replaces the whole position, so the axis and the button are both let go before the next
    // poll.
    FakeJoySticks::position[0] = sprite_test::FakeJoyStickScope::Centre();
    // The poll clears the held state of both codes, but the push count of code 6 stays 1: a
    // release does not undo a counted press.
    const ScriptCase released[] = {
        {"vi.pollJoyStick();",
         "vi.isJoyButtonPushing(3) + \"\" + vi.isJoyButtonPushing(6) + vi.getJoyButtonPushed(6)",
         "falsefalse1"},
    };
    script_test::ExpectScriptCases(machine_, released);
    // The engine object lives in the fixture's machine and outlasts the local window and fake
    // device, so the capture must end while both still exist.
    input->ReleaseJoyStick(&window);
}

}  // namespace
