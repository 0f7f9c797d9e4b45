// Virtual input: the order of input events and the sorted table, mapping
// with the modifier fallback and bounded chains, the two queues with their
// limit, priorities and overwritable merge, the joystick counters over a
// fake device, the filter's deliveries to its target, and filter files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/string/string.h"
#include "runtime/xml/xml_document.h"
#include "sprite/tests/support/fake_joystick.h"
#include "sprite/virtual_input/virtual_input.h"
#include "testing/memory_file.h"
#include "testing/scratch_folder.h"
#include "testing/xorshift_random.h"

namespace virtual_input_test {
namespace {

using namespace ZerovaGL;
using InputEvent = ZGLVirtualInput::InputEvent;
using KeyAssignTable = ZGLVirtualInput::KeyAssignTable;
using Command = ZGLVirtualInput::Command;
using SSystem::SString;

// Modifier bits lie above the key code in the same number: 'A' with Shift is 65 + 1048576 =
// 1048641.
constexpr u64 kShift = u64{1} << 20;
constexpr u64 kCtrl = u64{1} << 21;

// The command text is left null, which compares equal to an empty one.
InputEvent Key(i64 code) {
    return {ZGLVirtualInput::deviceKeyboard, 0, code, {}};
}
InputEvent Mouse(i64 code) {
    return {ZGLVirtualInput::deviceMouse, 0, code, {}};
}
// Codes 0 to 3 are the directions up, down, left and right; button n is code 4 + n, so 32 buttons
// end at code 35. The stick comes first here, while the counter methods take the code first.
InputEvent Joy(i64 stick, i64 code) {
    return {ZGLVirtualInput::deviceJoyStick, stick, code, {}};
}
// Passing 4 as the device makes the event a signal instead of a command.
InputEvent Cmd(const char16_t* text, i32 device = ZGLVirtualInput::deviceCommand) {
    return {device, 0, 0, SString(text)};
}

// Gives "device/number/code" with the text appended directly, so the command ID_APP_BACK reads
// "3/0/0ID_APP_BACK". Units are cut to one byte, which is enough for the ASCII texts used here.
std::string VirtualInputDescribe(const InputEvent& e) {
    std::string text = std::to_string(e.typeDevice) + "/" + std::to_string(e.numDevice) + "/" +
                       std::to_string(e.codeKey);
    for (u32 i = 0; i < e.strCommand.GetLength(); ++i)
        text += static_cast<char>(e.strCommand.GetText()[i]);
    return text;
}

// Every queued event, oldest first (the queue is emptied).
std::vector<std::string> DrainEvents(ZGLVirtualInput& input) {
    std::vector<std::string> out;
    InputEvent e;
    // GetInputEvent returns 0 while it delivers an event and 1 once the queue is empty, which ends
    // the loop.
    while (input.GetInputEvent(&e) == 0)
        out.push_back(VirtualInputDescribe(e));
    return out;
}

// Suits ASCII texts only, since each unit is cut to a char.
std::string Narrow(const SString& s) {
    std::string out;
    for (u32 i = 0; i < s.GetLength(); ++i)
        out += static_cast<char>(s.GetText()[i]);
    return out;
}

// Every queued command as "full id|id|param|code|priority|overwritable".
std::vector<std::string> DrainCommands(ZGLVirtualInput& input) {
    std::vector<std::string> out;
    Command c;
    // Taking the commands out also shows their order of delivery, so the expected lists below test
    // priority as well as content.
    while (input.GetCommand(&c) == 0)
        out.push_back(Narrow(c.strFullID) + "|" + Narrow(c.strID) + "|" + std::to_string(c.nParam) +
                      "|" + std::to_string(c.nCode) + "|" + std::to_string(c.nPriority) + "|" +
                      (c.fOverwritable ? "1" : "0"));
    return out;
}

TEST(VirtualInputEvent, Order) {
    struct Case {
        const char* name;
        InputEvent less;
        InputEvent more;
    };
    // Where it matters, a later field points the other way, so a comparison in the wrong order
    // fails. Joy(9, 99) has the larger numbers but the smaller device, and "zz" is less than "aaa"
    // because two units are fewer than three.
    const Case cases[] = {
        {"device first", Joy(9, 99), Cmd(u"")},
        {"device number is signed", Joy(-1, 5), Joy(0, 0)},
        {"code is signed", Key(-3), Key(2)},
        {"code before text", {3, 0, 1, SString(u"a")}, {3, 0, 2, SString(u"")}},
        {"shorter text first", Cmd(u"zz"), Cmd(u"aaa")},
        {"then the first differing unit", Cmd(u"abc"), Cmd(u"abd")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both directions are checked, so a Compare that merely answers "different" does not pass.
        EXPECT_LT(c.less.Compare(c.more), 0);
        EXPECT_GT(c.more.Compare(c.less), 0);
        EXPECT_TRUE(c.less < c.more);
        EXPECT_FALSE(c.less == c.more);
    }
    EXPECT_TRUE(Cmd(u"x") == Cmd(u"x"));
    // A null text and an empty one are the same text.
    EXPECT_TRUE(Key(1) == (InputEvent{0, 0, 1, SString(u"")}));
}

TEST(VirtualInputTable, StaysSortedAndUnique) {
    KeyAssignTable table;
    // Given out of order on purpose. Sorted they are Key(-2), Key(10), Mouse(1), Joy(1, 4), then
    // the commands "a" and "b"; the indexes used further down rest on this order.
    const InputEvent inputs[] = {Cmd(u"b"), Key(10), Joy(1, 4), Key(-2), Cmd(u"a"), Mouse(1)};
    for (const InputEvent& in : inputs)
        table.Assign(in, Key(99));
    ASSERT_EQ(table.GetCount(), 6u);
    for (u32 i = 1; i < table.GetCount(); ++i)
        EXPECT_TRUE(table.GetAt(i - 1).input < table.GetAt(i).input) << i;

    // An equal input is replaced in place.
    const int at = table.IndexOf(Key(10));
    ASSERT_GE(at, 0);
    // Assign returns the index it wrote to. For an equal input that is the old index, here 1, and
    // the count does not grow.
    EXPECT_EQ(table.Assign(Key(10), Key(11)), static_cast<u32>(at));
    EXPECT_EQ(table.GetCount(), 6u);
    ASSERT_NE(table.Find(Key(10)), nullptr);
    EXPECT_TRUE(*table.Find(Key(10)) == Key(11));

    EXPECT_EQ(table.IndexOf(Key(5)), -1);
    EXPECT_EQ(table.Find(Key(5)), nullptr);
    // For an absent input FindPosition gives the place where it would be inserted. Key(5) belongs
    // between Key(-2) and Key(10), so it shares position 1 with Key(10).
    EXPECT_EQ(table.FindPosition(Key(5)), table.FindPosition(Key(10)));
    EXPECT_EQ(table.FindPosition(Cmd(u"zzz")), table.GetCount());

    table.Remove(Key(5));  // absent: nothing
    EXPECT_EQ(table.GetCount(), 6u);
    table.Remove(Key(10));
    EXPECT_EQ(table.IndexOf(Key(10)), -1);
    table.RemoveAt(7, 1);  // past the end: nothing
    EXPECT_EQ(table.GetCount(), 5u);
    // Five entries are left, so this takes the two at indexes 3 and 4, which are the two commands.
    table.RemoveAt(3, 100);  // clipped to the end
    EXPECT_EQ(table.GetCount(), 3u);
    // Takes Key(-2), which leaves Mouse(1) in front of Joy(1, 4).
    table.RemoveAt(0, 1);
    EXPECT_EQ(table.GetCount(), 2u);
    EXPECT_TRUE(table.GetAt(0).input == Mouse(1));
}

// Many entries at once give the table that assigning them one by one does.
TEST(VirtualInputTable, AssignAllMatchesAssignInTurn) {
    // The seed is fixed, so a failing round can be repeated; the trace names the round.
    nbx_test::Random random(58);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        KeyAssignTable one;
        KeyAssignTable all;
        for (u32 i = 0; i < random.Below(20); ++i) {
            // Codes come from a range of 40, so inputs repeat within this start set and between it
            // and the entries added later.
            const InputEvent in = Key(random.Below(40));
            one.Assign(in, Key(i));
            all.Assign(in, Key(i));
        }
        std::vector<KeyAssignTable::Entry> added;
        for (u32 i = 0; i < random.Below(60); ++i) {
            const InputEvent in =
                random.Below(4) == 0 ? Cmd(random.Below(2) ? u"a" : u"b") : Key(random.Below(40));
            // Outputs from 1000 up are distinct from one another and from the start set's. They
            // show which of several equal inputs won, and it has to be the last one, as with
            // assigning in turn.
            added.push_back({in, Key(1000 + i)});
            one.Assign(in, Key(1000 + i));
        }
        all.AssignAll(added);
        // The loop below indexes both tables with one count, so unequal sizes have to end the test
        // here.
        ASSERT_EQ(all.GetCount(), one.GetCount());
        for (u32 i = 0; i < one.GetCount(); ++i) {
            EXPECT_TRUE(all.GetAt(i).input == one.GetAt(i).input) << i;
            EXPECT_TRUE(all.GetAt(i).output == one.GetAt(i).output) << i;
        }
    }
}

TEST(VirtualInputTable, ModifierFallback) {
    KeyAssignTable table;
    table.Assign(Key('A'), Key('B'));
    struct Case {
        const char* name;
        i64 code;
        i64 expected;  // 0: no mapping
    };
    // Map tries the code as given and then without its modifier bits. 'A' with Ctrl and bit 16
    // finds the bare 'A', while bit 24 is kept as part of the code and matches nothing.
    const Case before[] = {
        {"bare key", 'A', 'B'},
        {"with Shift", static_cast<i64>('A' | kShift), 'B'},
        {"with Ctrl and Caps Lock", static_cast<i64>('A' | kCtrl | (u64{1} << 16)), 'B'},
        {"a bit above 23 is no modifier", static_cast<i64>('A' | (u64{1} << 24)), 0},
        {"another key", 'C', 0},
    };
    for (const Case& c : before) {
        SCOPED_TRACE(c.name);
        const InputEvent* out = table.Map(Key(c.code));
        if (c.expected == 0) {
            EXPECT_EQ(out, nullptr);
        } else {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out->codeKey, c.expected);
        }
    }
    // An entry written with Shift wins for Shift, and the bare entry keeps
    // serving Ctrl.
    table.Assign(Key('A' | kShift), Key('S'));
    EXPECT_EQ(table.Map(Key('A' | kShift))->codeKey, 'S');
    // Only the first lookup falls back: 'A' with Ctrl has no entry of its own, so the bare 'A'
    // answers.
    EXPECT_EQ(table.Map(Key('A' | kCtrl))->codeKey, 'B');
    // The chain does not drop modifiers: B+Shift is not looked up as B.
    table.Assign(Key('B'), Key('Z'));
    table.Assign(Key('Q'), Key('B' | kShift));
    // The chain stops at 'B' with Shift because that exact code has no entry. A fallback at this
    // step would have gone on to 'Z'.
    EXPECT_EQ(table.Map(Key('Q'))->codeKey, static_cast<i64>('B' | kShift));
}

TEST(VirtualInputTable, ChainsStopAfter256FurtherLookups) {
    KeyAssignTable loop;
    loop.Assign(Key('A'), Key('B'));
    loop.Assign(Key('B'), Key('A'));
    // The first lookup gives 'B' and each further one swaps the two letters. After 256 swaps, an
    // even number, the result is 'B' again, so the loop ends with what looks like a single step.
    EXPECT_EQ(loop.Map(Key('A'))->codeKey, 'B');
    EXPECT_EQ(loop.Map(Key('B'))->codeKey, 'A');

    // A straight chain 0 -> 1 -> ... -> 300: the first hit and 256 more.
    KeyAssignTable chain;
    for (i64 i = 0; i < 300; ++i)
        chain.Assign(Key(1000 + i), Key(1000 + i + 1));
    // 1000 maps to 1001 at the first hit, and 256 more steps lead to 1257, where the limit cuts
    // the chain although 1257 has an entry.
    EXPECT_EQ(chain.Map(Key(1000))->codeKey, 1000 + 257);
    // From 1100 it takes 200 steps to reach 1300, which has no entry, so this chain ends by itself
    // before the limit.
    EXPECT_EQ(chain.Map(Key(1100))->codeKey, 1300);
}

TEST(VirtualInputQueue, LimitDropsTheOldest) {
    ZGLVirtualInput input;
    EXPECT_EQ(input.GetInputQueueLimit(), 16u);
    for (i64 i = 1; i <= 17; ++i)
        input.PressInputEvent(Key(i));
    // The seventeenth press pushed out event 1, so the oldest one left is 2.
    EXPECT_EQ(input.GetInputQueueLength(), 16u);
    InputEvent first;
    ASSERT_EQ(input.GetInputEvent(&first), 0);
    EXPECT_EQ(first.codeKey, 2);

    input.SetInputQueueLimit(0);  // ignored
    EXPECT_EQ(input.GetInputQueueLimit(), 16u);
    // A lower limit drops what no longer fits at the next press.
    input.SetInputQueueLimit(3);
    input.PressInputEvent(Key(100));
    // Events 3 to 17 were waiting. With the new one and a limit of 3, the last two of them and 100
    // remain.
    EXPECT_EQ(DrainEvents(input), (std::vector<std::string>{"0/0/16", "0/0/17", "0/0/100"}));
    EXPECT_EQ(input.GetInputEvent(&first), 1);

    input.PressInputEvent(Key(1));
    input.FlushInputQueue();
    EXPECT_EQ(input.GetInputQueueLength(), 0u);
    // A release queues nothing.
    input.ReleaseInputEvent(Key(1));
    EXPECT_EQ(input.GetInputQueueLength(), 0u);
}

TEST(VirtualInputQueue, PressMapsThroughTheInputMapButQueuesTheEventAsItCame) {
    ZGLVirtualInput input;
    input.GetInputMap().Assign(Key(13), Cmd(u"page\\ID_OK"));
    // This maps the space bar to button 3 of the second stick, so one press has to reach both the
    // event queue and the counters.
    input.GetInputMap().Assign(Key(' '), Joy(1, 7));
    input.PressInputEvent(Key(13));
    input.PressInputEvent(Key(' '));
    EXPECT_EQ(DrainEvents(input), (std::vector<std::string>{"0/0/13", "0/0/32"}));
    // The full ID keeps the page in front, and the short ID is what follows the last separator. A
    // command made by the map carries 0 as parameter, code and priority.
    EXPECT_EQ(DrainCommands(input), (std::vector<std::string>{"page\\ID_OK|ID_OK|0|0|0|0"}));
    // The code comes first and the stick second, the reverse of Joy(1, 7).
    EXPECT_TRUE(input.IsJoyButtonPushing(7, 1));
    EXPECT_EQ(input.GetJoyButtonPushed(7, 1), 1u);
    // The release goes through the same map, so it finds the button that the press had set. It
    // ends the held state but leaves the count, which is why a press shorter than the reader's
    // interval is still noticed.
    input.ReleaseInputEvent(Key(' '));
    EXPECT_FALSE(input.IsJoyButtonPushing(7, 1));
    EXPECT_EQ(input.GetJoyButtonPushed(7, 1), 1u);
    // The map's result also answers MapInputEvent.
    ASSERT_NE(input.MapInputEvent(Key(13)), nullptr);
    EXPECT_EQ(input.MapInputEvent(Key(14)), nullptr);
}

TEST(VirtualInputCommands, PrioritiesAndOverwritableMerge) {
    ZGLVirtualInput input;
    input.AddCommand(SString(u"first"), 1, 0, 0, false);
    input.AddCommand(SString(u"high"), 2, 0, 5, false);
    input.AddCommand(SString(u"second"), 3, 0, 0, false);
    input.AddCommand(SString(u"low"), 4, 0, -5, false);
    // A higher priority is delivered first, and equal priorities keep the order in which they were
    // added: "first" comes before "second".
    EXPECT_EQ(DrainCommands(input),
              (std::vector<std::string>{"high|high|2|0|5|0", "first|first|1|0|0|0",
                                        "second|second|3|0|0|0", "low|low|4|0|-5|0"}));

    // Two overwritable commands with one text: one record, the second
    // parameter and code, the first's place and priority.
    input.AddCommand(SString(u"a\\b/scroll"), 10, 11, 1, true);
    input.AddCommand(SString(u"other"), 0, 0, 0, false);
    input.AddCommand(SString(u"a\\b/scroll"), 20, 21, 9, true);
    // A repeat that is not overwritable is a record of its own, and does
    // not merge into an overwritable one.
    input.AddCommand(SString(u"other"), 5, 0, 0, false);
    input.AddCommand(SString(u"a\\b/scroll"), 30, 31, 1, false);
    // Five calls leave four records, because just the second overwritable "scroll" was merged.
    EXPECT_EQ(input.GetCommandQueueLength(), 4u);
    // The merged record shows 20 and 21 from the later call but still priority 1, not 9. Both
    // records of priority 1 come before those of priority 0. The short ID "scroll" shows that a
    // slash separates as well as a backslash.
    EXPECT_EQ(
        DrainCommands(input),
        (std::vector<std::string>{"a\\b/scroll|scroll|20|21|1|1", "a\\b/scroll|scroll|30|31|1|0",
                                  "other|other|0|0|0|0", "other|other|5|0|0|0"}));
    Command none;
    EXPECT_EQ(input.GetCommand(&none), 1);
    input.AddCommand(SString(u"x"), 0, 0, 0, false);
    input.FlushCommandQueue();
    EXPECT_EQ(input.GetCommandQueueLength(), 0u);
}

// ---- joystick ----

struct VirtualInputJoyStick : ::testing::Test {
    // Moves the first stick and polls once. The axes not given stay at 500, the middle of the
    // range, and the second stick keeps its centred position. The poll has to return 0 even when
    // the first stick cannot be read, as long as the second one can.
    void Poll(u32 buttons, double x = 0.0, double y = 0.0) {
        FakeJoySticks().position[0] = {FakeJoySticks::Axis(x), FakeJoySticks::Axis(y), 500, 500,
                                       buttons};
        ASSERT_EQ(input.PollJoyStick(), 0);
    }
    using FakeJoySticks = sprite_test::FakeJoySticks;

    // Declared first, so the fake driver is in place before `input` exists and is taken away after
    // `input` has been destroyed.
    sprite_test::FakeJoyStickScope fake;
    sprite_test::StandInWindow window;
    ZGLVirtualInput input;
};

TEST_F(VirtualInputJoyStick, ButtonHeldOverThreePollsCountsOnePress) {
    EXPECT_EQ(input.PollJoyStick(), 1);  // nothing captured
    ASSERT_TRUE(input.CaptureJoyStick(&window));
    // One capture for each of the two sticks the fake driver reports.
    EXPECT_EQ(FakeJoySticks::captures, 2);
    ASSERT_TRUE(input.CaptureJoyStick(&window));  // already on: no second capture
    EXPECT_EQ(FakeJoySticks::captures, 2);

    // Button 2 is already down at the first read. With nothing to compare it with, this is no
    // press, and the button has to come up before it can count.
    Poll(1u << 2);  // the first read is only the baseline
    EXPECT_EQ(input.GetInputQueueLength(), 0u);
    EXPECT_FALSE(input.IsJoyButtonPushing(6, 0));
    Poll(0);
    // Bit 2 is code 4 + 2 = 6. The count rises on the change from up to down, so it stays 1 while
    // the button is held.
    for (int i = 0; i < 3; ++i) {
        Poll(1u << 2);
        EXPECT_TRUE(input.IsJoyButtonPushing(6, 0));
        EXPECT_EQ(input.GetJoyButtonPushed(6, 0), 1u);
    }
    Poll(0);
    EXPECT_FALSE(input.IsJoyButtonPushing(6, 0));
    EXPECT_EQ(input.GetJoyButtonPushed(6, 0), 1u);
    // The later polls and the release queued nothing, so one event stands for the whole press.
    EXPECT_EQ(DrainEvents(input), std::vector<std::string>{"2/0/6"});

    // Reset keeps the held bit and clears the count.
    Poll(1u << 31);
    EXPECT_EQ(input.GetJoyButtonPushed(35, 0), 1u);
    input.ResetJoyButtonPushed(35, 0);
    EXPECT_TRUE(input.IsJoyButtonPushing(35, 0));
    EXPECT_EQ(input.GetJoyButtonPushed(35, 0), 0u);
    // Unlike the reset of a single button, this also drops the held state.
    input.ResetAllJoyButtonPushed();
    EXPECT_FALSE(input.IsJoyButtonPushing(35, 0));

    // Out of range: false, 0, and nothing changed.
    EXPECT_FALSE(input.IsJoyButtonPushing(36, 0));
    EXPECT_FALSE(input.IsJoyButtonPushing(6, 2));
    EXPECT_EQ(input.GetJoyButtonPushed(36, 0), 0u);
    input.ResetJoyButtonPushed(36, 0);
    input.PressInputEvent(Joy(2, 4));
    input.PressInputEvent(Joy(-1, 4));
    input.PressInputEvent(Joy(0, -1));
    // All counts were cleared above, so a non-zero one anywhere would come from an out-of-range
    // code or stick written into another button's place.
    for (u32 stick = 0; stick < 2; ++stick)
        for (u32 code = 0; code < 36; ++code)
            EXPECT_EQ(input.GetJoyButtonPushed(code, stick), 0u) << stick << " " << code;

    input.ReleaseJoyStick(&window);
    EXPECT_FALSE(input.IsJoyStickCaptured());
    // After the release a poll fails with 1, just as it did before the first capture.
    EXPECT_EQ(input.PollJoyStick(), 1);
}

TEST_F(VirtualInputJoyStick, AxesCrossTheirThresholds) {
    ASSERT_TRUE(input.CaptureJoyStick(&window));
    // The baseline: without this poll the push to the left would itself be the first read and give
    // no event.
    Poll(0, 0.0, 0.0);
    Poll(0, -0.8, 0.0);  // left
    Poll(0, -0.5, 0.0);  // back to -0.5: released
    // Two axes cross in one poll, and the horizontal one is queued first: code 3, then code 1. A
    // value of 0.6 is enough to press, while 0.5 in the next poll releases.
    Poll(0, 0.9, 0.6);   // right and down
    Poll(0, 0.5, -0.9);  // right released; down released, up pressed
    // Releases leave no trace in this list: left, right, down, up are the four presses.
    EXPECT_EQ(DrainEvents(input), (std::vector<std::string>{"2/0/2", "2/0/3", "2/0/1", "2/0/0"}));
    EXPECT_EQ(input.GetJoyButtonPushed(2, 0), 1u);
    EXPECT_FALSE(input.IsJoyButtonPushing(2, 0));
    EXPECT_FALSE(input.IsJoyButtonPushing(1, 0));
    EXPECT_TRUE(input.IsJoyButtonPushing(0, 0));
}

TEST_F(VirtualInputJoyStick, AFailedReadStartsAFreshBaseline) {
    ASSERT_TRUE(input.CaptureJoyStick(&window));
    Poll(0);
    FakeJoySticks::readable[0] = false;
    // The button is set while the stick cannot be read, so this press must not be seen.
    Poll(1);
    // Filled with 9 so that the zero expected below proves that a failed call clears the array.
    float position[4] = {9, 9, 9, 9};
    EXPECT_FALSE(input.GetAnalogJoyPosition(position, 0));
    EXPECT_EQ(position[0], 0.0f);
    FakeJoySticks::readable[0] = true;
    // Comparing with the last good read would report button 0, right and up here. The failed read
    // discarded that state, so there is nothing to compare with.
    Poll(1, 1.0, -1.0);  // a baseline again: no events
    EXPECT_EQ(input.GetInputQueueLength(), 0u);
    ASSERT_TRUE(input.GetAnalogJoyPosition(position, 0));
    EXPECT_FLOAT_EQ(position[0], 1.0f);
    EXPECT_FLOAT_EQ(position[1], -1.0f);
    // The second stick was read all along.
    EXPECT_TRUE(input.GetAnalogJoyPosition(position, 1));
    // There are two sticks, so index 2 is out of range.
    EXPECT_FALSE(input.GetAnalogJoyPosition(position, 2));
}

TEST_F(VirtualInputJoyStick, PollingTimerPollsUntilItsInputIsGone) {
    ASSERT_TRUE(input.CaptureJoyStick(&window));
    ZGLVirtualInput::PollingTimer timer;
    // True asks for the timer to be removed, and false keeps it running.
    EXPECT_TRUE(timer.OnTimer(nullptr, 16));  // nothing to poll: drop me
    timer.SetVirtualInput(&input);
    // The first tick reads the baseline with the button up; the second then sees bit 0 go down and
    // counts a press of code 4.
    FakeJoySticks::position[0].buttons = 0;
    EXPECT_FALSE(timer.OnTimer(nullptr, 16));
    FakeJoySticks::position[0].buttons = 1;
    EXPECT_FALSE(timer.OnTimer(nullptr, 16));
    EXPECT_TRUE(input.IsJoyButtonPushing(4, 0));
    {
        // The timer outlives this input. When the block ends its reference turns null instead of
        // dangling, and the next tick asks for removal.
        auto gone = std::make_unique<ZGLVirtualInput>();
        timer.SetVirtualInput(gone.get());
    }
    EXPECT_EQ(timer.GetVirtualInput(), nullptr);
    EXPECT_TRUE(timer.OnTimer(nullptr, 16));
}

// ---- the filter ----

// A target that records the key and command calls it receives.
class RecordingSprite : public ZGLSprite {
public:
    // Answers true, as the other two handlers do, so a false result from the filter cannot be this
    // target's answer.
    bool OnKeyDown(u64 key, u64 flags) override {
        log.push_back("down " + std::to_string(key) + " " + std::to_string(flags));
        return true;
    }
    bool OnKeyUp(u64 key, u64 flags) override {
        log.push_back("up " + std::to_string(key) + " " + std::to_string(flags));
        return true;
    }
    bool OnCommand(const SString& command, i64 parameter, i64 code, i32 priority,
                   bool overwritable) override {
        log.push_back("command " + Narrow(command) + " " + std::to_string(parameter) + " " +
                      std::to_string(code) + " " + std::to_string(priority) + " " +
                      (overwritable ? "1" : "0"));
        return true;
    }
    std::vector<std::string> log;
};

enum class Call { KeyDown, KeyUp, LDown, LUp, RDown, Command };

// One call into the filter and its expected traces. The last three lists are the places where
// input can end up: the target, the owner's event queue and its command queue. An empty list means
// that nothing may arrive there.
struct Delivery {
    const char* name;
    std::vector<std::pair<InputEvent, InputEvent>> prefilter;
    // False leaves the filter without a target, although the sprite is still passed in the call.
    bool withTarget;
    Call call;
    u64 key;  // key calls: the key; the command's parameter
    const char16_t* command;
    bool handled;
    std::vector<std::string> targetLog;
    std::vector<std::string> queued;
    std::vector<std::string> commands;
};

// Turns a case into a call on the filter. Key calls carry Shift, which becomes part of the event's
// code: an unmapped 'A' is queued as 1048641. It also lets the cases show that a mapping written
// for the bare key is found.
bool Deliver(ZGLVirtualInput::InputFilter& filter, ZGLSprite* sprite, const Delivery& d) {
    switch (d.call) {
        case Call::KeyDown:
            return filter.OnKeyDown(sprite, d.key, kShift);
        case Call::KeyUp:
            return filter.OnKeyUp(sprite, d.key, kShift);
        case Call::LDown:
            return filter.OnButtonDown(sprite, 1, 2, 0, 0);
        case Call::LUp:
            return filter.OnButtonUp(sprite, 1, 2, 0, 0);
        case Call::RDown:
            // The 0x10000 in the flags makes this the press of Mouse(2), while flags of 0 above
            // give Mouse(1).
            return filter.OnButtonDown(sprite, 1, 2, 0x10000, 0);
        case Call::Command:
            // Code 7, priority 3 and overwritable are unlike the values a mapped command gets, so
            // the results show whether a command went through as it came.
            return filter.OnCommand(sprite, SString(d.command), static_cast<i64>(d.key), 7, 3,
                                    true);
    }
    return false;
}

TEST(VirtualInputFilter, Deliveries) {
    const InputEvent esc = Key(27);
    const InputEvent back = Cmd(u"ID_APP_BACK");
    const std::string shiftA = "0/0/" + std::to_string('A' | kShift);
    // The pre-filter is used only when a target is set. A mapping to a key or command goes to the
    // target and ends there. One to the joystick is pressed on the owner and the original event
    // still goes on, so 'J' queues "2/0/5" before the key itself. A mapping to the mouse has no
    // effect.
    const Delivery cases[] = {
        {"an unmapped key goes to the owner as it came",
         {},
         true,
         Call::KeyDown,
         'A',
         nullptr,
         false,
         {},
         {shiftA},
         {}},
        {"no target: the mapping is not used",
         {{Key('A'), esc}},
         false,
         Call::KeyDown,
         'A',
         nullptr,
         false,
         {},
         {shiftA},
         {}},
        {"a key mapped to a key, modifiers dropped",
         {{Key('A'), esc}},
         true,
         Call::KeyDown,
         'A',
         nullptr,
         true,
         {"down 27 0"},
         {},
         {}},
        {"its release",
         {{Key('A'), esc}},
         true,
         Call::KeyUp,
         'A',
         nullptr,
         true,
         {"up 27 0"},
         {},
         {}},
        {"a button mapped to a command",
         {{Mouse(1), Cmd(u"go")}},
         true,
         Call::LDown,
         0,
         nullptr,
         true,
         {"command go 0 0 0 0"},
         {},
         {}},
        {"its release calls nothing",
         {{Mouse(1), Cmd(u"go")}},
         true,
         Call::LUp,
         0,
         nullptr,
         true,
         {},
         {},
         {}},
        {"a signal: priority 1, overwritable",
         {{Mouse(2), Cmd(u"sig", 4)}},
         true,
         Call::RDown,
         0,
         nullptr,
         true,
         {"command sig 0 0 1 1"},
         {},
         {}},
        {"a key mapped to the joystick: both pressed on the owner",
         {{Key('J'), Joy(0, 5)}},
         true,
         Call::KeyDown,
         'J',
         nullptr,
         false,
         {},
         {"2/0/5", "0/0/" + std::to_string('J' | kShift)},
         {}},
        {"a key mapped to the mouse goes on unmapped",
         {{Key('M'), Mouse(1)}},
         true,
         Call::KeyDown,
         'M',
         nullptr,
         false,
         {},
         {"0/0/" + std::to_string('M' | kShift)},
         {}},
        {"a command mapped to a key: one whole press",
         {{back, esc}},
         true,
         Call::Command,
         0,
         u"ID_APP_BACK",
         true,
         {"down 27 0", "up 27 0"},
         {},
         {}},
        {"a command mapped to a command",
         {{back, Cmd(u"close")}},
         true,
         Call::Command,
         0,
         u"ID_APP_BACK",
         true,
         {"command close 0 0 0 0"},
         {},
         {}},
        {"an unmapped command is queued as it came",
         {},
         true,
         Call::Command,
         42,
         u"page\\ok",
         true,
         {},
         {},
         {"page\\ok|ok|42|7|3|1"}},
        {"a command mapped to the joystick is pressed and queued",
         {{back, Joy(1, 9)}},
         true,
         Call::Command,
         1,
         u"ID_APP_BACK",
         true,
         {},
         {"2/1/9"},
         {"ID_APP_BACK|ID_APP_BACK|1|7|3|1"}},
        {"the poll command is not queued",
         {},
         true,
         Call::Command,
         0,
         u"ID_WINDOW_POLL_JOY_STICK",
         true,
         {},
         {},
         {}},
    };
    for (const Delivery& d : cases) {
        SCOPED_TRACE(d.name);
        // A fresh input and target for each case, so counters, tables and queues carry nothing
        // over.
        ZGLVirtualInput input;
        RecordingSprite target;
        ZGLVirtualInput::InputFilter& filter = input.GetInputFilter();
        EXPECT_EQ(filter.GetOwner(), &input);
        for (const auto& [in, out] : d.prefilter)
            filter.GetPrefilter().Assign(in, out);
        if (d.withTarget)
            filter.SetTarget(&target);
        // The target is passed as the sprite even when SetTarget was skipped. The empty log in
        // that case shows that the filter delivers to its set target and not to the sprite it is
        // called with.
        EXPECT_EQ(Deliver(filter, &target, d), d.handled);
        EXPECT_EQ(target.log, d.targetLog);
        EXPECT_EQ(DrainEvents(input), d.queued);
        EXPECT_EQ(DrainCommands(input), d.commands);
    }
}

TEST(VirtualInputFilter, WithoutAnOwnerDirectionsBecomeArrowKeys) {
    RecordingSprite target;
    // This filter stands alone instead of inside a ZGLVirtualInput, so it has no queues or
    // joystick counters to fall back on.
    ZGLVirtualInput::InputFilter filter;
    filter.SetTarget(&target);
    // Keys 100 to 103 stand for up, down, left and right, which should reach the target as key
    // codes 38, 40, 37 and 39.
    for (i64 direction = 0; direction < 4; ++direction)
        filter.GetPrefilter().Assign(Key(100 + direction), Joy(0, direction));
    filter.GetPrefilter().Assign(Key(200), Joy(0, 4));
    filter.GetPrefilter().Assign(Cmd(u"left"), Joy(0, 2));
    for (i64 direction = 0; direction < 4; ++direction)
        EXPECT_TRUE(filter.OnKeyDown(&target, static_cast<u64>(100 + direction), 0));
    EXPECT_TRUE(filter.OnKeyUp(&target, 100, 0));
    EXPECT_FALSE(filter.OnKeyDown(&target, 200, 0));  // a button: nowhere to go
    // A command has no release of its own, so the direction is sent as a complete press: down 37,
    // then up 37.
    EXPECT_TRUE(filter.OnCommand(&target, SString(u"left"), 0, 0, 0, false));
    // With no mapping and no owner there is no queue to take the command, hence false.
    EXPECT_FALSE(filter.OnCommand(&target, SString(u"unmapped"), 0, 0, 0, false));
    EXPECT_EQ(target.log,
              (std::vector<std::string>{"down 38 0", "down 40 0", "down 37 0", "down 39 0",
                                        "up 38 0", "down 37 0", "up 37 0"}));
}

TEST(VirtualInputFilter, WheelPressesAndReleasesWithoutConsuming) {
    ZGLVirtualInput input;
    RecordingSprite target;
    ZGLVirtualInput::InputFilter& filter = input.GetInputFilter();
    filter.SetTarget(&target);
    // The pre-filter does not see the wheel; the input map does.
    filter.GetPrefilter().Assign(Mouse(40), Key(27));
    input.GetInputMap().Assign(Mouse(38), Joy(0, 4));
    // A turn of 0 is no event.
    EXPECT_FALSE(filter.OnMouseWheel(&target, 0, 0, 0, 0, 0));
    EXPECT_EQ(input.GetInputQueueLength(), 0u);
    // A negative turn becomes Mouse(38) and a positive one Mouse(40). Both return false, so the
    // wheel stays available to whoever handles it next.
    EXPECT_FALSE(filter.OnMouseWheel(&target, -1, 0, 0, 0, 0));
    EXPECT_FALSE(filter.OnMouseWheel(&target, 1, 0, 0, 0, 0));
    EXPECT_EQ(DrainEvents(input), (std::vector<std::string>{"1/0/38", "1/0/40"}));
    EXPECT_TRUE(target.log.empty());
    // Pressed and at once released through the map.
    EXPECT_EQ(input.GetJoyButtonPushed(4, 0), 1u);
    EXPECT_FALSE(input.IsJoyButtonPushing(4, 0));
}

TEST(VirtualInputFilter, AnswersAsBothListeners) {
    ZGLVirtualInput input;
    ZGLVirtualInput::InputFilter* filter = &input.GetInputFilter();
    EXPECT_STREQ(filter->GetClassName(), "ZerovaGL::ZGLVirtualInput::InputFilter");
    // The two listener bases can lie at different addresses within the filter. Both casts start
    // from the mouse part, and the results are compared with what static_cast gives from the whole
    // object, so a pointer that was not adjusted is caught.
    auto* mouse =
        SSystem::DynamicCast<ZGLSpriteMouseListener>(static_cast<ZGLSpriteMouseListener*>(filter));
    auto* key =
        SSystem::DynamicCast<ZGLSpriteKeyListener>(static_cast<ZGLSpriteMouseListener*>(filter));
    EXPECT_EQ(mouse, static_cast<ZGLSpriteMouseListener*>(filter));
    EXPECT_EQ(key, static_cast<ZGLSpriteKeyListener*>(filter));
    EXPECT_NE(SSystem::DynamicCast<ZGLObject>(static_cast<ZGLSpriteKeyListener*>(filter)), nullptr);
    EXPECT_EQ(SSystem::DynamicCast<ZGLSprite>(static_cast<ZGLSpriteKeyListener*>(filter)), nullptr);
    // A reference through the key part sees the filter go with its input.
    auto owned = std::make_unique<ZGLVirtualInput>();
    // The filter is held through each of its two bases. Destroying the input destroys the filter,
    // and both references have to turn null, not just the one through the first base.
    SSystem::SSmartReference<ZGLSpriteKeyListener> keyRef(
        static_cast<ZGLSpriteKeyListener*>(&owned->GetInputFilter()));
    SSystem::SSmartReference<ZGLSpriteMouseListener> mouseRef(
        static_cast<ZGLSpriteMouseListener*>(&owned->GetInputFilter()));
    EXPECT_NE(keyRef.Get(), nullptr);
    EXPECT_NE(mouseRef.Get(), nullptr);
    owned.reset();
    EXPECT_EQ(keyRef.Get(), nullptr);
    EXPECT_EQ(mouseRef.Get(), nullptr);
}

// ---- filter descriptions ----

struct Parse {
    const char* attributes;  // of an <e .../> element
    // 0 when the element describes an event and 1 when it is refused; the fields below count only
    // for 0.
    int result;
    i32 device;
    i64 number;
    i64 code;
    const char16_t* command;
};

// The elements of the text become children of the returned document. A text that does not parse
// marks the test as failed, but the document is still returned.
std::unique_ptr<SSystem::SXMLDocument> Document(const std::string& text) {
    auto doc = std::make_unique<SSystem::SXMLDocument>();
    nbx_test::MemoryFile file(std::vector<u8>(text.begin(), text.end()));
    EXPECT_EQ(doc->Read(&file, doc.get()), 0) << text;
    return doc;
}

TEST(VirtualInputDescription, ParseInputEvent) {
    // Key names ignore case but device names do not: "esc" works and "Keyboard" is refused. A
    // button number is moved up by 4, so 31 gives 35 and 32 is refused. A device number that is no
    // number reads as 0. For the command device the text counts and `key` is ignored.
    const Parse cases[] = {
        {R"(device="keyboard" key="RETURN")", 0, 0, 0, 13, u""},
        {R"(device="keyboard" key="Return")", 0, 0, 0, 13, u""},
        {R"(device="keyboard" key="esc")", 0, 0, 0, 27, u""},
        {R"(device="keyboard" key="up")", 0, 0, 0, 38, u""},
        {R"(device="joystick" key="up")", 0, 2, 0, 0, u""},
        {R"(device="joystick" key="RIGHT" device_number="1")", 0, 2, 1, 3, u""},
        {R"(device="joystick" key="button:31")", 0, 2, 0, 35, u""},
        {R"(device="joystick" key="button : 0")", 0, 2, 0, 4, u""},
        {R"(device="joystick" key="button:32")", 1, 0, 0, 0, u""},
        {R"(device="joystick" key="button:-1")", 1, 0, 0, 0, u""},
        {R"(device="joystick" key="button:")", 1, 0, 0, 0, u""},
        {R"(device="keyboard" key="code:-7")", 0, 0, 0, -7, u""},
        {R"(device="keyboard" key="code:65536")", 0, 0, 0, 65536, u""},
        {R"(device="keyboard" key="ascii:a")", 0, 0, 0, 'a', u""},
        {R"(device="keyboard" key="ascii: ")", 0, 0, 0, ' ', u""},
        {R"(device="keyboard" key="ascii:")", 1, 0, 0, 0, u""},
        {R"(device="keyboard" key="Button:1")", 1, 0, 0, 0, u""},
        {R"(device="keyboard" key="shift:1")", 1, 0, 0, 0, u""},
        {R"(device="keyboard" key="F1")", 1, 0, 0, 0, u""},
        {R"(device="keyboard")", 1, 0, 0, 0, u""},
        {R"(device="mouse" key="MBUTTON" device_number="x")", 0, 1, 0, 4, u""},
        {R"(device="mouse" key="LBUTTON" device_number="-2")", 0, 1, -2, 1, u""},
        {R"(device="command" command="ID_APP_BACK" key="ESC")", 0, 3, 0, 0, u"ID_APP_BACK"},
        {R"(device="signal")", 0, 4, 0, 0, u""},
        {R"(device="Keyboard" key="ESC")", 1, 0, 0, 0, u""},
        {R"(device="pad" key="ESC")", 1, 0, 0, 0, u""},
        {R"(key="ESC")", 1, 0, 0, 0, u""},
    };
    for (const Parse& c : cases) {
        SCOPED_TRACE(c.attributes);
        auto doc = Document(std::string("<e ") + c.attributes + "/>");
        ASSERT_EQ(doc->GetChildCount(), 1u);
        // A value that none of the cases produces, so it shows both that a failure leaves the
        // event alone and that a success replaces it.
        InputEvent e = Key(12345);
        ASSERT_EQ(ZGLVirtualInput::ParseInputEvent(&e, doc->GetChildAt(0)), c.result);
        if (c.result != 0) {
            EXPECT_EQ(e.codeKey, 12345);  // untouched
            continue;
        }
        EXPECT_EQ(e.typeDevice, c.device);
        EXPECT_EQ(e.numDevice, c.number);
        EXPECT_EQ(e.codeKey, c.code);
        EXPECT_EQ(e.strCommand.CompareWide(c.command), 0);
    }
}

// Three mappings survive. ESC to code 27 would map a key to itself, TAB has no output, F9 is an
// unknown name, and <other> is not a key_assign, so these are skipped. HOME occurs twice and the
// later entry wins: it gives END (36 to 35), with its output written before its input and the
// extra SPACE ignored.
const char kFilter[] = R"(<filter>
  <key_assign><input device="joystick" device_number="0" key="button:2"/>
    <output device="keyboard" key="RETURN"/></key_assign>
  <key_assign><input device="command" command="ID_APP_BACK"/>
    <output device="keyboard" key="ESC"/></key_assign>
  <key_assign><input device="keyboard" key="ESC"/><output device="keyboard" key="code:27"/></key_assign>
  <key_assign><input device="keyboard" key="TAB"/></key_assign>
  <key_assign><input device="keyboard" key="HOME"/><output device="keyboard" key="TAB"/></key_assign>
  <key_assign><input device="keyboard" key="F9"/><output device="keyboard" key="ESC"/></key_assign>
  <other><input device="keyboard" key="HOME"/><output device="keyboard" key="END"/></other>
  <key_assign><output device="keyboard" key="END"/><input device="keyboard" key="HOME"/>
    <input device="keyboard" key="SPACE"/></key_assign>
</filter>)";

TEST(VirtualInputDescription, ReadFilterTakesTheWellFormedEntries) {
    auto doc = Document(kFilter);
    KeyAssignTable table;
    table.Assign(Key(1), Key(2));  // kept: reading adds
    ASSERT_EQ(ZGLVirtualInput::ReadFilter(&table, doc.get()), 0);
    std::vector<std::string> entries;
    for (u32 i = 0; i < table.GetCount(); ++i)
        entries.push_back(VirtualInputDescribe(table.GetAt(i).input) + ">" +
                          VirtualInputDescribe(table.GetAt(i).output));
    // Listed in table order and not in file order: keyboard entries first, then joystick, then
    // command.
    EXPECT_EQ(entries, (std::vector<std::string>{"0/0/1>0/0/2", "0/0/36>0/0/35", "2/0/6>0/0/13",
                                                 "3/0/0ID_APP_BACK>0/0/27"}));
    // The "filter" element itself may be given, whatever its name.
    KeyAssignTable direct;
    // Here the element is passed directly, so its children are read without a search for "filter"
    // below it.
    ASSERT_EQ(ZGLVirtualInput::ReadFilter(&direct, doc->GetChildAt(0)), 0);
    EXPECT_EQ(direct.GetCount(), 3u);
    // A document without a "filter" element fails.
    auto other = Document("<filters><key_assign/></filters>");
    // Returns before touching the table, so the three entries from the previous read remain.
    EXPECT_EQ(ZGLVirtualInput::ReadFilter(&direct, other.get()), 1);
    EXPECT_EQ(direct.GetCount(), 3u);
}

TEST(VirtualInputDescription, LoadsReplaceTheTableOrKeepIt) {
    nbx_test::ScratchFolder folder;
    ASSERT_TRUE(folder.WriteFile(folder.PathOf(u"good.xml"), kFilter));
    ASSERT_TRUE(folder.WriteFile(folder.PathOf(u"nofilter.xml"), "<filters/>"));
    ASSERT_TRUE(folder.WriteFile(folder.PathOf(u"broken.xml"), "<filter><key_assign></filter"));
    const std::u16string good = folder / u"good.xml";
    const std::u16string noFilter = folder / u"nofilter.xml";
    const std::u16string broken = folder / u"broken.xml";
    const std::u16string missing = folder / u"missing.xml";

    ZGLVirtualInput input;
    // These refer to the tables inside `input`, and the checks after each load read the new
    // contents through them.
    KeyAssignTable& pre = input.GetInputFilter().GetPrefilter();
    KeyAssignTable& post = input.GetInputMap();
    // One entry in each table tells a table that was kept (count 1) from one that was replaced or
    // cleared.
    pre.Assign(Key(1), Key(2));
    post.Assign(Key(1), Key(2));

    // Unreadable or unparsable files leave the tables as they were.
    EXPECT_EQ(input.LoadPrefilter(missing.c_str()), 1);
    EXPECT_EQ(input.LoadPostfilter(broken.c_str()), 1);
    EXPECT_EQ(pre.GetCount(), 1u);
    EXPECT_EQ(post.GetCount(), 1u);

    ASSERT_EQ(input.LoadPrefilter(good.c_str()), 0);
    EXPECT_EQ(pre.GetCount(), 3u);
    // A load replaces the table, whereas ReadFilter alone would have kept this entry and given a
    // count of 4.
    EXPECT_EQ(pre.IndexOf(Key(1)), -1);
    EXPECT_EQ(post.GetCount(), 1u);

    // A file without "filter" clears the table, then fails.
    EXPECT_EQ(input.LoadPostfilter(noFilter.c_str()), 1);
    EXPECT_EQ(post.GetCount(), 0u);
    EXPECT_EQ(pre.GetCount(), 3u);

    auto doc = Document(kFilter);
    ASSERT_EQ(input.ReadPostfilter(doc.get()), 0);
    EXPECT_EQ(post.GetCount(), 3u);
    // An empty filter is valid: the read succeeds and the three entries are gone. The temporary
    // document lives until the whole statement ends, so the pointer stays good during the call.
    ASSERT_EQ(input.ReadPrefilter(Document("<filter/>").get()), 0);
    EXPECT_EQ(pre.GetCount(), 0u);
}

}  // namespace
}  // namespace virtual_input_test
