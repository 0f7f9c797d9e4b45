// A virtual input on a real window sprite: what the tree leaves reaches the
// input filter as the window's post listener, mapped commands arrive at the
// target as keys, the rest fills the queues, and a fake joystick captured
// on the window is polled by a timer in the window's own loop.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "graphics/window/core/window_win32.h"
#include "graphics/window/menus/menu_command_table.h"
#include "runtime/xml/xml_document.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/tests/support/fake_joystick.h"
#include "sprite/tests/support/window_state_commands.h"
#include "sprite/virtual_input/virtual_input.h"
#include "sprite/window/window_sprite.h"
#include "testing/eventually.h"
#include "testing/memory_file.h"
#include "testing/ui_driver.h"

namespace {

using namespace ZerovaGL;
using InputEvent = ZGLVirtualInput::InputEvent;
using Log = std::vector<std::string>;

// The keys a target receives on the UI thread, read by the test thread.
class KeyTarget : public ZGLSprite {
public:
    bool OnKeyDown(u64 key, u64 flags) override {
        Add("down " + std::to_string(key) + " " + std::to_string(flags));
        return true;
    }
    bool OnKeyUp(u64 key, u64 flags) override {
        Add("up " + std::to_string(key) + " " + std::to_string(flags));
        return true;
    }
    Log Read() {
        std::lock_guard<std::mutex> hold(lock);
        return log;
    }

private:
    void Add(const std::string& entry) {
        std::lock_guard<std::mutex> hold(lock);
        log.push_back(entry);
    }
    std::mutex lock;
    Log log;
};

const char kBackIsEscape[] = R"(<filter><key_assign>
  <input device="command" command="ID_APP_BACK"/><output device="keyboard" key="ESC"/>
</key_assign></filter>)";

class VirtualInputWindow : public ::testing::Test {
protected:
    void SetUp() override {
        SSystem::SXMLDocument filter;
        nbx_test::MemoryFile file(
            std::vector<u8>(kBackIsEscape, kBackIsEscape + sizeof kBackIsEscape - 1));
        ASSERT_EQ(0, filter.Read(&file, &filter));
        ASSERT_EQ(0, input.ReadPrefilter(&filter));
        input.GetInputFilter().SetTarget(&target);
        ASSERT_EQ(window.CreateDisplay(u"virtual input", 0, 200, 150, 0, 0), NBX_SUCCESS);
        hwnd = static_cast<HWND>(window.GetWindowHandle());
        ASSERT_NE(nullptr, hwnd);
        // Attached on the window's thread, where the joystick capture runs
        // at once instead of waiting for that thread.
        ASSERT_EQ(0, window.CallMethodOnUIThread(
                         [](ZGLGenericWindow*, void* self) -> i32 {
                             auto* test = static_cast<VirtualInputWindow*>(self);
                             test->input.AttachPostListenerToWindow(&test->window);
                             return 0;
                         },
                         this));
    }
    void TearDown() override {
        input.DetachPostListenerToWindow(&window);
        NBX_IGNORE_STATUS(window.CloseDisplay(), "the destructor closes it otherwise");
    }
    // Everything posted before has been delivered.
    void Settle() {
        static_cast<void>(window.CallMethodOnUIThread(
            [](ZGLGenericWindow*, void*) -> i32 { return 0; }, nullptr));
    }
    std::string NextEvent() {
        InputEvent e;
        if (input.GetInputEvent(&e) != 0)
            return "none";
        return std::to_string(e.typeDevice) + "/" + std::to_string(e.numDevice) + "/" +
               std::to_string(e.codeKey);
    }
    // Moves the queued commands to `taken`, leaving out those the window
    // sends on activation and size changes.
    void TakeCommands(std::vector<ZGLVirtualInput::Command>* taken) {
        ZGLVirtualInput::Command command;
        while (input.GetCommand(&command) == 0) {
            if (!sprite_test::IsWindowStateCommand(command.strFullID))
                taken->push_back(command);
        }
    }

    sprite_test::FakeJoyStickScope joySticks{false};
    KeyTarget target;
    ZGLVirtualInput input;
    ZGLWindowSprite window;
    HWND hwnd = nullptr;
};

TEST_F(VirtualInputWindow, AFilterMapsAppBackToEscapeAtTheTarget) {
    const u32 back = RegisterMenuCommandName(u"ID_APP_BACK");
    ASSERT_NE(0u, back);
    PostMessageW(hwnd, WM_COMMAND, back, 0);
    ASSERT_TRUE(nbx_test::Eventually([&] { return target.Read().size() >= 2; }));
    EXPECT_EQ((Log{"down 27 0", "up 27 0"}), target.Read());
    // Mapped: nothing is queued.
    Settle();
    std::vector<ZGLVirtualInput::Command> taken;
    TakeCommands(&taken);
    EXPECT_TRUE(taken.empty());

    // An unmapped command is queued once, with the priority the window
    // gave it.
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(nbx_test::Eventually([&] {
        TakeCommands(&taken);
        return !taken.empty();
    }));
    Settle();
    TakeCommands(&taken);
    ASSERT_EQ(1u, taken.size());
    EXPECT_EQ(0, taken[0].strFullID.CompareWide(u"ID_APP_EXIT"));
    EXPECT_EQ(5, taken[0].nPriority);
}

TEST_F(VirtualInputWindow, ClicksAndKeysNoSpriteTakesAreQueued) {
    ASSERT_TRUE(nbx_test::PostClick(hwnd, 30, 40));
    ASSERT_TRUE(nbx_test::PressKey(hwnd, 'Q'));
    ASSERT_TRUE(nbx_test::Eventually([&] { return input.GetInputQueueLength() >= 2; }));
    Settle();
    EXPECT_EQ("1/0/1", NextEvent());
    EXPECT_EQ("0/0/81", NextEvent());
    EXPECT_EQ("none", NextEvent());
    EXPECT_TRUE(target.Read().empty());
}

TEST_F(VirtualInputWindow, AJoystickCapturedOnTheWindowIsPolledByATimer) {
    ASSERT_TRUE(input.IsJoyStickCaptured());
    EXPECT_EQ(2, sprite_test::FakeJoySticks::captures);
    // A first read sets the baseline: the button is up.
    float position[4];
    ASSERT_TRUE(input.GetAnalogJoyPosition(position, 1));
    // The window's ticks run the polling timer.
    auto* timer = new ZGLVirtualInput::PollingTimer;
    timer->SetVirtualInput(&input);
    {
        SpriteLock lock;
        window.AddTimer(timer);
    }
    {
        SpriteLock lock;
        sprite_test::FakeJoySticks::position[1].buttons = 1u << 3;
    }
    ASSERT_TRUE(nbx_test::Eventually([&] { return input.IsJoyButtonPushing(7, 1); }));
    EXPECT_EQ(1u, input.GetJoyButtonPushed(7, 1));
    // The poll command polls instead of queueing.
    {
        SpriteLock lock;
        sprite_test::FakeJoySticks::position[1].buttons = 0;
        window.RemoveTimer(timer);
    }
    delete timer;
    const u32 poll = RegisterMenuCommandName(u"ID_WINDOW_POLL_JOY_STICK");
    PostMessageW(hwnd, WM_COMMAND, poll, 0);
    ASSERT_TRUE(nbx_test::Eventually([&] { return !input.IsJoyButtonPushing(7, 1); }));
    std::vector<ZGLVirtualInput::Command> queued;
    TakeCommands(&queued);
    EXPECT_TRUE(queued.empty());

    input.DetachPostListenerToWindow(&window);
    EXPECT_FALSE(input.IsJoyStickCaptured());
}

}  // namespace
