// A script's virtual input on a real window sprite: clicks, keys and
// commands sent to the window as window messages reach the script's
// queues as VirtualInput.InputEvent and VirtualInput.Command objects and
// drive the input map the script set, and the joystick captured on the
// window answers the script's joystick methods; a script can attach one
// to a window sprite of its own.
#include <gtest/gtest.h>

#include <string>

#include "graphics/window/core/window_win32.h"
#include "graphics/window/menus/menu_command_table.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"
#include "script/ui/ui_classes.h"
#include "script/ui/virtual_input_class.h"
#include "sprite/tests/support/fake_joystick.h"
#include "sprite/tests/support/window_state_commands.h"
#include "sprite/window/window_sprite.h"
#include "testing/eventually.h"
#include "testing/ui_driver.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;
using ZerovaGL::ZGLVirtualInput;

class VirtualInputWindowScripts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Pellion::InstallUIClasses(); }

    void SetUp() override {
        ASSERT_TRUE(
            machine_
                .Run("var vi = new VirtualInput(); var ev = new VirtualInput.InputEvent();"
                     "var cmd = new VirtualInput.Command();"
                     "function Next() { if (!vi.getInputEvent(ev)) return \"none\";"
                     "  return ev.typeDevice + \"/\" + ev.numDevice + \"/\" + ev.codeKey; }")
                .parsed);
        Pellion::PLContext* ctx = machine_.Context();
        Pellion::PLObject* value = machine_.Machine().FindMember(ctx, u"vi");
        input_ = Pellion::PLNativeObject::NativeAs<ZGLVirtualInput>(value);
        ctx->ReleaseObject(value);  // the global keeps it
        ASSERT_NE(input_, nullptr);
        ASSERT_EQ(window_.CreateDisplay(u"virtual input script", 0, 200, 150, 0, 0), NBX_SUCCESS);
        hwnd_ = static_cast<HWND>(window_.GetWindowHandle());
        ASSERT_NE(nullptr, hwnd_);
        // Attached on the window's thread, where the joystick capture runs
        // at once instead of waiting for that thread.
        ASSERT_EQ(0, window_.CallMethodOnUIThread(
                         [](ZerovaGL::ZGLGenericWindow*, void* self) -> i32 {
                             auto* test = static_cast<VirtualInputWindowScripts*>(self);
                             test->input_->AttachPostListenerToWindow(&test->window_);
                             return 0;
                         },
                         this));
    }
    void TearDown() override {
        if (input_)
            input_->DetachPostListenerToWindow(&window_);
        NBX_IGNORE_STATUS(window_.CloseDisplay(), "the destructor closes it otherwise");
    }
    // Everything posted before has been delivered.
    void Settle() {
        static_cast<void>(window_.CallMethodOnUIThread(
            [](ZerovaGL::ZGLGenericWindow*, void*) -> i32 { return 0; }, nullptr));
    }

    sprite_test::FakeJoyStickScope joySticks_{false};
    ScriptMachine machine_{0x7F};
    ZGLVirtualInput* input_ = nullptr;
    ZerovaGL::ZGLWindowSprite window_;
    HWND hwnd_ = nullptr;
};

TEST_F(VirtualInputWindowScripts, WindowInputFillsTheScriptsQueues) {
    ASSERT_TRUE(nbx_test::PostClick(hwnd_, 30, 40));
    ASSERT_TRUE(nbx_test::PressKey(hwnd_, 'Q'));
    ASSERT_TRUE(nbx_test::Eventually([&] { return input_->GetInputQueueLength() >= 2; }));
    Settle();
    const ScriptCase events[] = {
        {"", "Next()", "1/0/1"},
        {"", "Next()", "0/0/81"},
        {"", "Next()", "none"},
    };
    script_test::ExpectScriptCases(machine_, events);
    // A command the pre-filter does not map is queued once, with the
    // window's priority. The window's own activation and size commands come
    // whenever other programs' windows take the display, so they are set
    // aside: TakeCommands() answers the priorities of the exits taken so far
    // and, after a bar, any other command.
    ASSERT_TRUE(machine_
                    .Run("var exits = \"\"; var others = \"\";"
                         "function TakeCommands() { while (vi.getCommand(cmd)) {"
                         "  if (cmd.strFullID == VirtualInput.Command.AppExit)"
                         "    exits += cmd.nPriority + \";\";"
                         "  else if (cmd.strFullID != VirtualInput.Command.WindowActive"
                         "      && cmd.strFullID != VirtualInput.Command.WindowInactive"
                         "      && cmd.strFullID != VirtualInput.Command.WindowSizeChanged)"
                         "    others += cmd.strFullID + \";\"; }"
                         "  return exits + \"|\" + others; }")
                    .parsed);
    EXPECT_EQ(machine_.Eval("TakeCommands()"), "|");
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    ASSERT_TRUE(nbx_test::Eventually([&] { return machine_.Eval("TakeCommands()") != "|"; }));
    Settle();
    EXPECT_EQ(machine_.Eval("TakeCommands()"), "5;|");
}

TEST_F(VirtualInputWindowScripts, TheInputMapTheScriptSetCountsWindowKeys) {
    // Q counts as joystick 0 button 2 (code 6); the queue keeps the key.
    ASSERT_TRUE(machine_
                    .Run("var q = new VirtualInput.InputEvent(); q.codeKey = 81;"
                         "var b = new VirtualInput.InputEvent(); b.typeDevice = 2; b.codeKey = 6;"
                         "vi.addInputMap(q, b);")
                    .parsed);
    ASSERT_TRUE(nbx_test::PressKey(hwnd_, 'Q'));
    ASSERT_TRUE(nbx_test::PressKey(hwnd_, 'Q'));
    ASSERT_TRUE(nbx_test::Eventually([&] { return input_->GetInputQueueLength() >= 2; }));
    Settle();
    const ScriptCase cases[] = {
        {"", "Next() + \",\" + Next() + \",\" + Next()", "0/0/81,0/0/81,none"},
        {"", "vi.getJoyButtonPushed(6) + \"/\" + vi.isJoyButtonPushing(6)", "2/false"},
    };
    script_test::ExpectScriptCases(machine_, cases);
}

// Takes the queued commands; true when the named one was among them. The
// window's own activation and size commands come whenever other programs'
// windows take the display and are set aside; any other command sets
// *others.
bool TakeCommands(ZGLVirtualInput& input, const char16_t* name, bool* others) {
    bool seen = false;
    ZGLVirtualInput::Command command;
    while (input.GetCommand(&command) == 0) {
        if (command.strFullID.CompareWide(name) == 0)
            seen = true;
        else if (!sprite_test::IsWindowStateCommand(command.strFullID))
            *others = true;
    }
    return seen;
}

// A script of its own attaches a virtual input to a window sprite it made,
// hears the window's keys, and detaches it again. It attaches from a
// procedure it posts to the window's thread, where the joystick capture
// runs at once: from any other thread the capture waits at most 100 ms for
// the window's thread and is not taken when that thread answers later, as
// it may on a loaded machine.
TEST(VirtualInputWindowSprite, AttachedByAScriptItHearsTheWindow) {
    Pellion::InstallUIClasses();
    sprite_test::FakeJoyStickScope joySticks(false);
    ScriptMachine machine(0x7F);
    ASSERT_TRUE(machine
                    .Run("var ws = new WindowSprite(); ws.createDisplay(\"input\", 0, 200, 150);"
                         "var vi = new VirtualInput(); var ev = new VirtualInput.InputEvent();"
                         "class Attach implements Runnable { void run() {"
                         "  vi.attachPostListenerToWindow(ws); vi.addCommand(\"attached\"); } }"
                         "class Job implements Runnable { void run() { vi.addCommand(\"ran\"); } }")
                    .parsed);
    Pellion::PLContext* ctx = machine.Context();
    const auto engine = [&](const char16_t* name, const NBXClassInfo* record) {
        Pellion::PLObject* value = machine.Machine().FindMember(ctx, name);
        Pellion::PLNativeObject* wrapper = Pellion::PLNativeObject::AsWrapper(value);
        void* object = wrapper ? wrapper->CastNative(record) : nullptr;
        ctx->ReleaseObject(value);  // the global keeps it
        return object;
    };
    auto* window = static_cast<ZerovaGL::ZGLAbstractWindow*>(
        engine(u"ws", &ZerovaGL::ZGLAbstractWindow::classInfo));
    auto* input = static_cast<ZGLVirtualInput*>(engine(u"vi", &ZGLVirtualInput::classInfo));
    ASSERT_NE(window, nullptr);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(machine.Eval("ws.postUIThread(new Attach())"), "true");
    bool others = false;
    ASSERT_TRUE(nbx_test::Eventually([&] { return TakeCommands(*input, u"attached", &others); }));
    EXPECT_TRUE(input->IsJoyStickCaptured());
    const HWND hwnd = static_cast<HWND>(window->GetWindowHandle());
    ASSERT_TRUE(nbx_test::PressKey(hwnd, 'Q'));
    ASSERT_TRUE(nbx_test::Eventually([&] { return input->GetInputQueueLength() == 1; }));
    EXPECT_EQ(machine.Eval("vi.getInputEvent(ev) + \"/\" + ev.codeKey"), "true/81");
    // Detached: the window's keys no longer arrive, and the capture ended.
    ASSERT_TRUE(machine.Run("vi.detachPostListenerToWindow(ws);").parsed);
    EXPECT_FALSE(input->IsJoyStickCaptured());
    ASSERT_TRUE(nbx_test::PressKey(hwnd, 'W'));
    // A procedure posted after the key runs after it.
    EXPECT_EQ(machine.Eval("ws.postUIThread(new Job())"), "true");
    ASSERT_TRUE(nbx_test::Eventually([&] { return TakeCommands(*input, u"ran", &others); }));
    EXPECT_FALSE(others);
    EXPECT_EQ(input->GetInputQueueLength(), 0u);
    // Something that is no window sprite changes nothing.
    ASSERT_TRUE(machine.Run("vi.attachPostListenerToWindow(null);").parsed);
    EXPECT_FALSE(input->IsJoyStickCaptured());
    EXPECT_EQ(machine.Eval("ws.closeDisplay()"), "true");
}

TEST_F(VirtualInputWindowScripts, TheJoystickCapturedOnTheWindowAnswersScripts) {
    ASSERT_TRUE(input_->IsJoyStickCaptured());
    sprite_test::FakeJoySticks::position[0].y = sprite_test::FakeJoySticks::Axis(-1.0);
    const ScriptCase cases[] = {
        {"", "vi.pollJoyStick()", "true"},
        {"var v = new Vector3D4();", "vi.getAnalogJoyPosition(v) + \"/\" + v.y", "true/-1."},
    };
    script_test::ExpectScriptCases(machine_, cases);
}

}  // namespace
