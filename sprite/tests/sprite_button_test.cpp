// The push button: its status machine and the appearance a mask stands in
// with, presses that push or do not, drags, repeats, listeners, radio
// groups, description elements and the style reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/tests/recording_audio_player.h"
#include "raster/paint/paint_context.h"
#include "runtime/parse/string_parser.h"
#include "runtime/xml/xml_document.h"
#include "sprite/core/sprite.h"
#include "sprite/skin/skin_manager.h"
#include "sprite/tests/support/sprite_fixtures.h"
#include "sprite/widgets/sprite_button.h"
#include "testing/letter_test_font.h"

namespace {

using ZerovaGL::ZGLSprite;
using ZerovaGL::ZGLSpriteButton;
using ZerovaGL::ZGLSpriteButtonListener;
using Button = ZGLSpriteButton;

// One call to OnCommand as the page saw it, kept by value so a test can inspect it after the call
// has returned. The unnamed i32 argument is not recorded.
struct SpriteButtonCommand {
    std::string text;
    i64 parameter;
    i64 code;
    bool overwritable;
};

// Cuts each UTF-16 unit down to one char and stops at the first zero unit. That keeps ASCII such
// as "OK" and "Ab" intact, but any unit above 0xFF would lose its high bits, so use it only for
// plain test strings.
std::string Narrow(const SSystem::SString& text) {
    std::string out;
    for (const char16_t* p = text.GetText(); *p; ++p)
        out.push_back(static_cast<char>(*p));
    return out;
}

// A parent that records the commands its children send up.
class SpriteButtonPage : public ZGLSprite {
public:
    // Reports every command as handled by returning true, so the page is where the tests' commands
    // end up.
    bool OnCommand(const SSystem::SString& command, i64 parameter, i64 code, i32,
                   bool overwritable) override {
        commands.push_back({Narrow(command), parameter, code, overwritable});
        return true;
    }
    std::vector<SpriteButtonCommand> commands;
};

// Records what the button reports and answers each push with the value given at construction. That
// answer decides whether the button still sends its command to the page.
class CountingListener : public ZGLSpriteButtonListener {
public:
    explicit CountingListener(bool handles) : handles(handles) {}
    // Stores the repeat flag, so the list gives both the number of pushes and which came from the
    // hold timer (true) and which from a release or a key (false).
    bool OnButtonPushed(ZGLSpriteButton*, bool repeat) override {
        pushes.push_back(repeat);
        return handles;
    }
    // Keeps the coordinates as delivered; the drag test relies on them being the point of the
    // press, not the point where the threshold was crossed.
    void OnBeginDrag(ZGLSpriteButton*, double x, double y) override { drags.push_back({x, y}); }
    bool handles;
    std::vector<bool> pushes;
    std::vector<ZGLSprite::Point> drags;
};

// A sprite whose vertical scroll position the listeners move.
class Scrolled : public ZGLSprite {
public:
    // Direction 2 is the vertical one here. Any other direction reads as -1 and is ignored on
    // writing, so a listener using the wrong direction leaves pos unchanged.
    i32 GetScrollPos(i32 direction) override { return direction == 2 ? pos : -1; }
    void SetScrollPos(i32 value, i32 direction) override {
        if (direction == 2)
            pos = value;
    }
    i32 pos = 10;
};

// A button named "OK" on a page; rectangle hit test of 40 x 20.
struct Fixture {
    // The page owns the button through AddOwnedChild, so tests use the raw pointer and do not
    // delete it. It is also the button's parent, which is how commands reach the recorded list.
    SpriteButtonPage page;
    Button* button = new Button;

    Fixture() {
        button->SetID(SSystem::SString(u"OK"));
        Button::ButtonStyle style;
        style.flagHitRect = true;
        style.maskStatus = Button::flagAllStatus;
        button->SetButtonSize(40, 20);
        button->SetButtonStyle(style);
        page.AddOwnedChild(button);
    }
    // Counts every command the page received, not just pushes: right clicks and status
    // notifications land in the same list. A test that mixes them must clear the list first, as
    // the description test does.
    size_t Pushes() const { return page.commands.size(); }
};

// Checks how a requested status merges with the button's real flags. The request only supplies
// hovering (1, 3) or pressing (4, 5); checked and disabled come from the button itself. So request
// 3 on an unchecked button gives 1, request 4 on a checked one gives 5, and request 7 on an
// enabled checked one gives 2.
TEST(SpriteButton, StatusFollowsTheFourFlags) {
    struct Case {
        bool enabled, checked, pressed, focused;
        i32 request, expected;
    };
    // focused means the key focus both as the button's flag and the
    // sprite's has-focus flag.
    const Case cases[] = {
        {true, false, false, false, 0, 0},  {true, false, false, false, 1, 1},
        {true, false, false, false, 2, 0},  {true, false, false, false, 3, 1},
        {true, false, false, false, 6, 0},  {true, false, false, false, 7, 0},
        {true, false, false, true, 0, 1},   {true, false, false, true, 2, 1},
        {true, true, false, false, 0, 2},   {true, true, false, false, 1, 3},
        {true, true, false, false, 4, 5},   {true, true, false, false, 7, 2},
        {true, true, false, true, 0, 3},    {true, false, true, false, 0, 4},
        {true, false, true, false, 1, 4},   {true, true, true, false, 0, 5},
        {true, true, true, true, 1, 5},     {true, false, false, false, 5, 4},
        {false, false, false, false, 1, 6}, {false, true, true, true, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << c.checked << c.pressed << c.focused
                                        << " request " << c.request);
        // A new button for each row, because focus, a press and a check would otherwise carry over
        // into the next case.
        Fixture f;
        Button& b = *f.button;
        if (c.focused) {
            static_cast<void>(b.SetKeyFocus());  // the page is the root: 1
            ASSERT_NE(0u, b.GetUIFlags() & ZGLSprite::uiFocused);
        } else {
            b.ModifyUIFlags(0, ZGLSprite::uiFocusable);  // a press takes no focus
        }
        // The press has to come before SetEnable(false) below, since a disabled button refuses it.
        // Without this order the last row could not be both pressed and disabled.
        if (c.pressed) {
            ASSERT_TRUE(b.OnLButtonDown(1, 1, 0, 0));
        }
        if (c.checked)
            b.CheckButton(true);
        // Disabling comes last and outranks everything: the row with checked, pressed and focused
        // all set still yields 7, and the unchecked row yields 6 although hovering was requested.
        b.SetEnable(c.enabled);
        EXPECT_EQ(c.expected, b.ComputeButtonStatus(c.request));
    }
    // Disabled and pressed by a key before it was disabled: still disabled.
    Fixture f;
    f.button->OnKeyDown(32, 0);
    f.button->CheckButton(true);
    f.button->SetEnable(false);
    EXPECT_EQ(7, f.button->GetButtonStatus());
}

// Bit n of the mask says that the style has an appearance for status n. A status whose bit is
// missing is shown as a related one that is present.
TEST(SpriteButton, ShownStatusFallsBackThroughTheMask) {
    struct Case {
        u32 mask;
        i32 status, shown;
    };
    // Mask 71 is 1 + 2 + 4 + 64, so statuses 0, 1, 2 and 6 exist. Status 5 finds neither its own
    // bit nor that of 4 and ends at 2, while 7 ends at 6. With mask 5 only 0 and 2 exist, so 6
    // falls to 0 but its checked counterpart 7 falls to 2.
    const Case cases[] = {
        // normal, focus, pushed, disabled
        {71, 0, 0},
        {71, 1, 1},
        {71, 2, 2},
        {71, 3, 2},
        {71, 4, 2},
        {71, 5, 2},
        {71, 6, 6},
        {71, 7, 6},
        // normal and pushed: hovering shows pushed
        {5, 1, 2},
        {5, 3, 2},
        {5, 4, 2},
        {5, 6, 0},
        {5, 7, 2},
        // normal only
        {1, 1, 0},
        {1, 2, 0},
        {1, 3, 0},
        {1, 4, 0},
        {1, 5, 0},
        {1, 6, 0},
        {1, 7, 0},
        // all
        {255, 0, 0},
        {255, 3, 3},
        {255, 4, 4},
        {255, 5, 5},
        {255, 7, 7},
        // active and pushed-active stand in for each other
        {16 | 1, 5, 4},
        {32 | 1, 4, 5},
        // no style yet, and values outside the table
        {0, 3, 0},
        {0, -1, -1},
        {0, 9, 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shown, Button::ResolveShownStatus(c.mask, c.status))
            << "mask " << c.mask << " status " << c.status;
}

TEST(SpriteButton, HeldButtonWithMask71ShowsPushedAndDisabledWhileChecked) {
    Fixture f;
    Button::ButtonStyle style = f.button->GetButtonStyle();
    style.maskStatus = Button::flagNormal4Buttons;
    f.button->SetButtonStyle(style);
    ASSERT_TRUE(f.button->OnLButtonDown(5, 5, 0, 0));
    EXPECT_EQ(4, f.button->GetButtonStatus());
    // The real status and the shown one differ on purpose: 4 has no bit in this mask, so the
    // pushed appearance 2 stands in while GetButtonStatus keeps reporting the press.
    EXPECT_EQ(2, f.button->GetShownStatus());
    f.button->OnMouseLeave(0, 0);
    f.button->CheckButton(true);
    f.button->SetEnable(false);
    // Checked and disabled make 7, which the mask lacks, so the plain disabled appearance 6 is
    // shown and the check is no longer visible.
    EXPECT_EQ(7, f.button->GetButtonStatus());
    EXPECT_EQ(6, f.button->GetShownStatus());
}

TEST(SpriteButton, PressAndReleasePushesButLeavingOrDraggingCancels) {
    {
        Fixture f;
        ASSERT_TRUE(f.button->OnLButtonDown(5, 5, 0, 0));
        // The press alone sends nothing; the command goes out on release, which leaves time to
        // cancel.
        EXPECT_EQ(0u, f.Pushes());
        ASSERT_TRUE(f.button->OnLButtonUp(5, 5, 0, 0));
        ASSERT_EQ(1u, f.Pushes());
        EXPECT_EQ("OK", f.page.commands[0].text);
        EXPECT_FALSE(f.page.commands[0].overwritable);
        // The pointer is still over the button after the release, so it returns to the hovered
        // status 1 rather than to 0.
        EXPECT_EQ(1, f.button->GetButtonStatus());
    }
    {
        // Press, leave, release outside.
        Fixture f;
        f.button->OnLButtonDown(5, 5, 0, 0);
        // Leaving ends the hold, so the later release at x = 80 neither pushes nor changes the
        // normal status.
        f.button->OnMouseLeave(0, 0);
        f.button->OnLButtonUp(80, 5, 0, 0);
        EXPECT_EQ(0u, f.Pushes());
        EXPECT_EQ(0, f.button->GetButtonStatus());
    }
    {
        // Another pointer's release is swallowed without a push.
        Fixture f;
        // The third argument identifies the pointer. The release by pointer 2 returns true yet
        // leaves the hold of pointer 1 in place, so the release by pointer 1 still pushes.
        f.button->OnLButtonDown(5, 5, 1, 0);
        EXPECT_TRUE(f.button->OnLButtonUp(5, 5, 2, 0));
        EXPECT_EQ(0u, f.Pushes());
        f.button->OnLButtonUp(5, 5, 1, 0);
        EXPECT_EQ(1u, f.Pushes());
    }
    // The two distances straddle the default drag threshold of 8, which is inclusive: moving from
    // 10 to 17.9 is still a click, moving to 18 starts a drag.
    for (const double distance : {7.9, 8.0}) {
        SCOPED_TRACE(distance);
        Fixture f;
        CountingListener listener(false);
        f.button->AttachButtonListener(&listener);
        f.button->EnableDrag(true);
        f.button->OnLButtonDown(10, 10, 0, 0);
        f.button->OnMouseMove(10 + distance, 10, 0, 0);
        f.button->OnLButtonUp(10 + distance, 10, 0, 0);
        const bool dragged = distance >= 8.0;
        EXPECT_EQ(dragged ? 1u : 0u, listener.drags.size());
        if (dragged) {
            // The drag starts where the button was pressed, x = 10, although the move that
            // triggered it was at 18.
            EXPECT_EQ(10.0, listener.drags[0].x);
        }
        // A press ends as either a drag or a push, not both: once the drag has begun the release
        // sends no command.
        EXPECT_EQ(dragged ? 0u : 1u, f.Pushes());
        f.button->AttachButtonListener(nullptr);
    }
    {
        // A disabled button takes no press.
        Fixture f;
        f.button->SetEnable(false);
        EXPECT_FALSE(f.button->OnLButtonDown(5, 5, 0, 0));
        f.button->OnLButtonUp(5, 5, 0, 0);
        EXPECT_EQ(0u, f.Pushes());
    }
}

// The first repeat comes after 500 of held time and later ones every 100. Each OnTimer call adds
// its argument to the elapsed time, and releasing the button still gives one ordinary push however
// many repeats went before.
TEST(SpriteButton, HeldButtonRepeatsButKeysNever) {
    Fixture f;
    CountingListener listener(false);
    f.button->AttachButtonListener(&listener);
    f.button->SetButtonRepeat(true, 500, 100);
    f.button->OnLButtonDown(5, 5, 0, 0);
    // 499 is one short of the delay; the following tick of 1 reaches 500 exactly, so the limit is
    // inclusive. The same is tested for the interval with 99 + 1.
    f.button->OnTimer(499);
    EXPECT_TRUE(listener.pushes.empty());
    f.button->OnTimer(1);
    ASSERT_EQ(1u, listener.pushes.size());
    EXPECT_TRUE(listener.pushes[0]);
    f.button->OnTimer(99);
    EXPECT_EQ(1u, listener.pushes.size());
    f.button->OnTimer(1);
    EXPECT_EQ(2u, listener.pushes.size());
    // A long tick pushes once; the rest carries over to the next.
    f.button->OnTimer(250);
    // Of the 250, one interval is used here and 150 remain. The first tick of 0 uses another 100,
    // and the second finds only 50 left and pushes nothing.
    EXPECT_EQ(3u, listener.pushes.size());
    f.button->OnTimer(0);
    EXPECT_EQ(4u, listener.pushes.size());
    f.button->OnTimer(0);
    EXPECT_EQ(4u, listener.pushes.size());
    EXPECT_EQ(4u, f.button->GetRepeatCount());
    f.button->OnLButtonUp(5, 5, 0, 0);
    ASSERT_EQ(5u, listener.pushes.size());
    // The push from the release carries repeat = false, which lets a listener tell it from the
    // four before it.
    EXPECT_FALSE(listener.pushes[4]);
    // With the button released the timer has nothing to count, so even a tick of 1000 adds no
    // push.
    f.button->OnTimer(1000);
    EXPECT_EQ(5u, listener.pushes.size());

    // Space held for long: one push on release, none while held.
    f.button->OnKeyDown(32, 0);
    // Two ticks of 600 would be well past the delay for a held pointer, but a held key does not
    // repeat.
    f.button->OnTimer(600);
    f.button->OnTimer(600);
    EXPECT_EQ(5u, listener.pushes.size());
    EXPECT_TRUE(f.button->OnKeyUp(32, 0));
    ASSERT_EQ(6u, listener.pushes.size());
    EXPECT_FALSE(listener.pushes[5]);
    // Space with a modifier is not a push key.
    f.button->OnKeyDown(32, 0x100000);
    f.button->OnKeyUp(32, 0x100000);
    EXPECT_EQ(6u, listener.pushes.size());
    f.button->AttachButtonListener(nullptr);
}

// Returning true from OnButtonPushed means the push has been dealt with and the page gets no
// command. Returning false only observes it.
TEST(SpriteButton, ListenerThatHandlesThePushSuppressesTheCommand) {
    for (const bool handles : {false, true}) {
        Fixture f;
        CountingListener listener(handles);
        f.button->AttachButtonListener(&listener);
        f.button->OnLButtonDown(5, 5, 0, 0);
        f.button->OnLButtonUp(5, 5, 0, 0);
        EXPECT_EQ(1u, listener.pushes.size());
        EXPECT_EQ(handles ? 0u : 1u, f.Pushes()) << handles;
        f.button->AttachButtonListener(nullptr);
    }
    // A listener destroyed first leaves the button sending its command.
    Fixture f;
    {
        // The listener goes out of scope while still attached. The push below must therefore find
        // no listener and fall through to the command, even though this one would have handled it.
        CountingListener gone(true);
        f.button->AttachButtonListener(&gone);
    }
    f.button->Push(false);
    EXPECT_EQ(1u, f.Pushes());
}

TEST(SpriteButton, SoundsPlayOnEnteringAndPushing) {
    // Both players are declared before the fixture, so they outlive the button that refers to
    // them.
    media_test::RecordingAudioPlayer focus;
    media_test::RecordingAudioPlayer pushed;
    Fixture f;
    f.button->AttachSoundEffect(&focus, &pushed);
    f.button->OnMouseMove(1, 1, 0, 0);  // from normal: the focus sound
    EXPECT_TRUE(focus.IsPlaying());
    EXPECT_FALSE(pushed.IsPlaying());
    // Finish clears the playing state, so that a later IsPlaying can only be true if the button
    // started the sound again.
    focus.Finish();
    f.button->OnMouseMove(2, 1, 0, 0);  // already hovered: silent
    EXPECT_FALSE(focus.IsPlaying());
    f.button->OnLButtonDown(2, 1, 0, 0);
    // The press is silent; the push sound belongs to the release, the moment when the push takes
    // place.
    EXPECT_FALSE(pushed.IsPlaying());
    f.button->OnLButtonUp(2, 1, 0, 0);
    EXPECT_TRUE(pushed.IsPlaying());
    // Detached sounds are not touched again.
    pushed.Finish();
    f.button->AttachSoundEffect(nullptr, nullptr);
    f.button->Push(false);
    EXPECT_FALSE(pushed.IsPlaying());
}

TEST(SpriteButton, CheckAndRadioGroups) {
    SpriteButtonPage page;
    // Items 0-2 form one group (1 and 2 continue it), 3-4 another.
    const u64 flags[] = {0, Button::uiGroupContinued, Button::uiGroupContinued, 0,
                         Button::uiGroupContinued};
    std::vector<Button*> radios;
    for (int i = 0; i < 5; ++i) {
        auto* b = new Button;
        Button::ButtonStyle style;
        style.typeButton = Button::typeRadio;
        style.maskStatus = Button::flagAllStatus;
        b->SetButtonStyle(style);
        b->ModifyUIFlags(flags[i], 0);
        b->ChangePriority(i);
        page.AddOwnedChild(b);
        radios.push_back(b);
    }
    radios[0]->CheckButton(true);
    radios[3]->CheckButton(true);
    // Pushing 1 unchecks 0 in its own group but must not reach across the boundary to 3, so 1 and
    // 3 remain checked.
    radios[1]->Push(false);
    const bool expected[] = {false, true, false, true, false};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(expected[i], radios[i]->IsButtonChecked()) << i;
    radios[4]->Push(false);
    EXPECT_FALSE(radios[3]->IsButtonChecked());
    EXPECT_TRUE(radios[1]->IsButtonChecked());
    // Status 2 is checked without hovering or pressing: a push made from code leaves no hold
    // behind.
    EXPECT_EQ(2, radios[4]->GetButtonStatus());

    // A check button toggles.
    Fixture f;
    Button::ButtonStyle style = f.button->GetButtonStyle();
    style.typeButton = Button::typeCheck;
    f.button->SetButtonStyle(style);
    f.button->Push(false);
    EXPECT_TRUE(f.button->IsButtonChecked());
    f.button->Push(false);
    EXPECT_FALSE(f.button->IsButtonChecked());
}

TEST(SpriteButton, NotificationsAndDescriptionElements) {
    Fixture f;
    // One string may hold several elements side by side, each applied in turn. The result is 0
    // when they are all accepted; the unknown element further down gives a nonzero one.
    EXPECT_EQ(0, f.button->InvokeCommands(SSystem::SString(
                     u"<right_click parameter='7'/><status_notification parameter='0x10'/>"
                     u"<push_repeat before_repeat='300'/><drag threshold='4'/>")));
    EXPECT_TRUE(f.button->OnRButtonDown(1, 1, 0x10000, 0));
    EXPECT_FALSE(f.button->OnRButtonUp(1, 1, 0x10000, 0));
    // Down and up together make one command. The release returns false all the same, so the count
    // and not the return value shows what happened.
    ASSERT_EQ(1u, f.page.commands.size());
    EXPECT_EQ(7, f.page.commands[0].parameter);
    EXPECT_FALSE(f.page.commands[0].overwritable);
    f.button->OnMouseMove(1, 1, 0, 0);
    ASSERT_EQ(2u, f.page.commands.size());
    // The notification parameter was written as 0x10 and is read as hexadecimal. The code carries
    // the new status, 1 for hovering, and the command is marked overwritable, unlike a push or a
    // right click.
    EXPECT_EQ(16, f.page.commands[1].parameter);
    EXPECT_EQ(1, f.page.commands[1].code);
    EXPECT_TRUE(f.page.commands[1].overwritable);
    // Repeat after 300 (the interval keeps 100); drag from 4 pixels.
    f.button->OnLButtonDown(1, 1, 0, 0);
    // Status notifications are still switched on, so whatever the press sent is dropped here and
    // the count below covers the repeat alone.
    f.page.commands.clear();
    f.button->OnTimer(300);
    EXPECT_EQ(1u, f.Pushes());
    // From 1 to 5 is a distance of 4, which just meets the threshold given in the description and
    // would not meet the default of 8.
    f.button->OnMouseMove(5, 1, 0, 0);
    EXPECT_TRUE(f.button->IsDragging());
    // Unknown elements are the sprite's; a status reflection without a
    // formed page is dropped.
    EXPECT_NE(0, f.button->InvokeCommands(SSystem::SString(u"<unknown/>")));
    // A description that cannot be applied yet still returns 0; it is the missing listener on the
    // next line that shows it was dropped.
    EXPECT_EQ(0, f.button->InvokeCommands(SSystem::SString(u"<status_reflection target='x'/>")));
    EXPECT_EQ(nullptr, f.button->GetButtonListener());
}

TEST(SpriteButton, ScrollListenerMovesItsTarget) {
    Scrolled target;
    Fixture f;
    ZerovaGL::ZGLSpriteScrollButtonListener listener;
    listener.SetScrollTarget(&target, -3, 2);
    // Each push adds -3 to the position in direction 2, so 10 becomes 7. The listener leaves the
    // push unhandled, which is why the command also arrives.
    f.button->AttachButtonListener(&listener);
    f.button->Push(false);
    EXPECT_EQ(7, target.pos);
    EXPECT_EQ(1u, f.Pushes());  // the command still goes out
    f.button->AttachButtonListener(nullptr);
}

TEST(SpriteButton, DescribedListenersNeedAFormedPageAndATarget) {
    Fixture f;
    auto* target = new Scrolled;
    target->SetID(SSystem::SString(u"list"));
    f.page.AddOwnedChild(target);
    ZerovaGL::ZGLSkinManager skin;
    // The query takes a lambda without captures, which cannot see ordinary locals. Static
    // variables need no capture, so they carry the skin and the page into it; they are assigned
    // anew on each run.
    static ZerovaGL::ZGLSkinManager* pageSkin = nullptr;
    static ZGLSprite* formedPage = nullptr;
    pageSkin = &skin;
    formedPage = &f.page;
    // The query is shared state outside this test, so the old one is put back at the end. The
    // steps in between use EXPECT and not ASSERT, because an early return would leave the
    // replacement installed for later tests.
    const ZerovaGL::ZGLFormedPageSkinQuery saved = ZerovaGL::zglFormedPageSkinQuery();
    const SSystem::SString scroll(u"<scroll target='list' offset='5' type='vert'/>");
    // Not a formed page yet: no listener.
    EXPECT_EQ(0, f.button->InvokeCommands(scroll));
    EXPECT_EQ(nullptr, f.button->GetButtonListener());
    ZerovaGL::zglFormedPageSkinQuery() = [](ZGLSprite* page) {
        return page == formedPage ? pageSkin : nullptr;
    };
    // The page now counts as formed but has no child called "none", so again 0 is returned and no
    // listener is attached.
    EXPECT_EQ(0, f.button->InvokeCommands(SSystem::SString(u"<scroll target='none'/>")));
    EXPECT_EQ(nullptr, f.button->GetButtonListener());
    EXPECT_EQ(0, f.button->InvokeCommands(scroll));
    EXPECT_NE(nullptr, f.button->GetButtonListener());
    f.button->Push(false);
    // The described offset of 5 is added to the starting position of 10.
    EXPECT_EQ(15, target->pos);
    // A reflection onto the same target replaces (and frees) the scroller.
    EXPECT_EQ(0, f.button->InvokeCommands(
                     SSystem::SString(u"<status_reflection target='list'><normal image='missing'/>"
                                      u"</status_reflection>")));
    EXPECT_NE(nullptr, SSystem::DynamicCast<ZerovaGL::ZGLSpriteButtonStatusReflectionListener>(
                           f.button->GetButtonListener()));
    f.button->Push(false);
    // The position stays at 15 after another push, which proves that the scroller is gone and not
    // merely hidden behind the new listener.
    EXPECT_EQ(15, target->pos);
    ZerovaGL::zglFormedPageSkinQuery() = saved;
}

TEST(SpriteButton, StatusReflectionShowsTheResolvedClip) {
    ZGLSprite target;
    auto normal = sprite_test::MakeImage(4, 4, 0xFF000001);
    auto pushed = sprite_test::MakeImage(6, 6, 0xFF000002);
    // The array is indexed by status. Only 0 and 2 receive an image, which yields the mask 1 + 4 =
    // 5.
    ZerovaGL::ZGLImageClip clips[Button::statusCount];
    clips[0].Reset(normal.get());
    clips[2].Reset(pushed.get());
    ZerovaGL::ZGLSpriteButtonStatusReflectionListener listener;
    listener.SetReflection(&target, clips);
    EXPECT_EQ(5u, listener.GetStatusMask());
    Fixture f;
    f.button->AttachButtonListener(&listener);
    // The fallback uses the listener's own mask 5 and not the button's, which has every status.
    // Hovering is status 1, resolves to 2, and so the target gets the 6 x 6 image.
    f.button->OnMouseMove(1, 1, 0, 0);  // focus falls back to pushed
    i32 w = 0, h = 0;
    target.GetImageSize(&w, &h);
    EXPECT_EQ(6, w);
    f.button->OnMouseLeave(0, 0);
    target.GetImageSize(&w, &h);
    EXPECT_EQ(4, w);
    f.button->AttachButtonListener(nullptr);
}

TEST(SpriteButton, HitTestUsesRectangleMaskOrImage) {
    Fixture f;
    EXPECT_TRUE(f.button->IsHitSprite(0, 0));
    // The rectangle is half open: 39.5 is still inside a width of 40, while 40 itself and anything
    // below 0 are outside.
    EXPECT_TRUE(f.button->IsHitSprite(39.5, 19.5));
    EXPECT_FALSE(f.button->IsHitSprite(40, 5));
    EXPECT_FALSE(f.button->IsHitSprite(-0.5, 5));
    // Without the rectangle flag an 8-bit grey mask decides by its pixels.
    auto mask = sprite_test::MakeImage(10, 10, 0, formatGray, 8);
    sprite_test::SetPixel(mask.get(), 3, 3, 200, 1);
    Button::ButtonStyle style;
    style.maskStatus = Button::flagAllStatus;
    style.imgMask.Reset(mask.get());
    f.button->SetButtonStyle(style);
    // Coordinates are cut down to a pixel, so 3.5 reads the one set pixel at (3, 3), whereas (4,
    // 4) reads a zero and misses.
    EXPECT_TRUE(f.button->IsHitSprite(3.5, 3.5));
    EXPECT_FALSE(f.button->IsHitSprite(4, 4));
    // No style at all: nothing to hit.
    Button bare;
    EXPECT_FALSE(bare.IsHitSprite(1, 1));
    // Without a style there is no appearance to choose, which is reported as -1; code that indexes
    // by the shown status has to allow for it.
    EXPECT_EQ(-1, bare.GetShownStatus());
}

TEST(SpriteButton, ReadsAStyleDescription) {
    SSystem::SXMLDocument document;
    SSystem::SStringParser parser(
        SSystem::SString(u"<style><arrange type='radio'/><mask rect='true'/>"
                         u"<normal color='0xFF102030'><font size='20'/></normal><active_pushed/>"
                         u"<push_disabled color='5'/></style>"));
    SSystem::STagSortArray<SSystem::SString> entities;
    ASSERT_EQ(0, document.ReadContents(parser, entities, &document));
    Button::ButtonStyle style;
    Button::ReadButtonStyle(nullptr, &style, document.GetChildByTag(u"style"));
    EXPECT_EQ(Button::typeRadio, style.typeButton);
    EXPECT_TRUE(style.flagHitRect);
    // The presence of an element sets its bit even when it is empty: normal is status 0,
    // active_pushed 5 and push_disabled 7, hence 1 + 32 + 128 = 161.
    EXPECT_EQ(1u | 32u | 128u, style.maskStatus);
    EXPECT_EQ(0xFF102030u, style.rgbaBackColor[0]);
    EXPECT_EQ(5u, style.rgbaBackColor[7]);
    EXPECT_EQ(20, style.textStyle[0].font.nSize);
    // The empty active_pushed element keeps the default size of 16; it does not take over the 20
    // given for normal.
    EXPECT_EQ(16, style.textStyle[5].font.nSize);
}

TEST(SpriteButton, DuplicateKeepsSettingsAndDropsTheHold) {
    Fixture f;
    f.button->CheckButton(true);
    f.button->SetButtonRepeat(true, 200, 50);
    f.button->OnLButtonDown(1, 1, 0, 0);
    std::unique_ptr<Button> copy(static_cast<Button*>(f.button->Duplicate()));
    ASSERT_NE(nullptr, copy);
    EXPECT_TRUE(copy->IsButtonChecked());
    EXPECT_FALSE(copy->IsPressed());
    EXPECT_EQ(40, copy->GetButtonWidth());
    EXPECT_EQ(Button::flagAllStatus, copy->GetButtonStyle().maskStatus);
    // The original is pressed and checked, status 5. The copy has the check but not the press, so
    // it reports 2.
    EXPECT_EQ(2, copy->GetButtonStatus());
}

TEST(SpriteButton, PaintsBackgroundImageAndCaptionOfTheShownStatus) {
    ASSERT_TRUE(nbx_test::RegisterLetterTestFont());
    auto normal = sprite_test::MakeImage(10, 10, 0xFF0000FF);
    // Only the normal entry is given; the remaining ones are null, so the focus status has a
    // colour but no image of its own.
    ZerovaGL::ZGLImageObject* images[Button::statusCount] = {normal.get()};
    ZerovaGL::ZGLSpriteText::TextStyle text;
    text.font.strFace = SSystem::SString(nbx_test::kLetterTestFace);
    // The edges are inclusive, so 0 to 39 and 0 to 19 cover the full 40 x 20 button.
    text.context.rectWritable = {0, 0, 39, 19};
    const u32 backs[Button::statusCount] = {0xFF00FF00, 0xFFFF0000};
    Button button;
    ASSERT_EQ(
        0, button.CreateSimpleButton(images, true, nullptr, 40, 20, text, nullptr, backs,
                                     Button::flagNormal | Button::flagFocus, Button::typeNormal));
    button.SetPosition(2, 3);
    auto screen = sprite_test::MakeImage(64, 64);
    // The ASSERT macros return from the enclosing function, here only from the lambda, so a failed
    // paint is reported but the test goes on. The screen is not cleared between calls.
    auto paint = [&] {
        ZerovaGL::ZGLPaintContext context;
        ASSERT_EQ(NBX_SUCCESS, context.AttachTargetImage(screen.get(), nullptr, nullptr));
        button.Paint(&context, nullptr, -1);
        ASSERT_EQ(NBX_SUCCESS, context.Finish());
        ASSERT_EQ(NBX_SUCCESS, context.DetachTargetImage());
    };
    paint();
    // Coordinates are the button's position (2, 3) plus a point within it: (5, 5) lies in the 10 x
    // 10 image, (35, 15) beyond the image but on the background, and x = 40 one pixel past the
    // right edge.
    EXPECT_EQ(0xFF0000FFu, sprite_test::PixelAt(screen.get(), 2 + 5, 3 + 5));    // image
    EXPECT_EQ(0xFF00FF00u, sprite_test::PixelAt(screen.get(), 2 + 35, 3 + 15));  // back
    EXPECT_EQ(0u, sprite_test::PixelAt(screen.get(), 2 + 40, 3 + 15));           // outside
    // Hovered: the focus colour, and the normal image kept (focus has none).
    button.OnMouseMove(1, 1, 0, 0);
    EXPECT_EQ(1, button.GetShownStatus());
    paint();
    EXPECT_EQ(0xFFFF0000u, sprite_test::PixelAt(screen.get(), 2 + 35, 3 + 15));
    // A caption: one rendered picture per status in the mask, hit and
    // counted in the bounds.
    button.SetText(SSystem::SString(u"Ab"));
    ASSERT_NE(nullptr, button.GetTextImage(0));
    ASSERT_NE(nullptr, button.GetTextImage(1));
    // The mask holds only normal and focus, so no caption is rendered for status 2.
    EXPECT_EQ(nullptr, button.GetTextImage(2));
    EXPECT_EQ("Ab", Narrow(button.GetText()));
    ZGLRect bounds;
    ASSERT_TRUE(button.GetRectangle(&bounds));
    EXPECT_EQ(2, bounds.left);
    // The bounds are in the parent's coordinates and the right edge is inclusive, so a width of 40
    // at x = 2 ends at 41.
    EXPECT_EQ(2 + 39, bounds.right);
    button.SetText(SSystem::SString(u""));
    // An empty caption discards the rendered pictures instead of keeping blank ones.
    EXPECT_EQ(nullptr, button.GetTextImage(0));
}

// A style's prohibition list is the caller's: the button keeps its own
// copy, so a caption rendered after the caller's list is gone reads no
// freed memory, and setting the button's own style again keeps the list.
TEST(SpriteButton, StyleKeepsItsOwnProhibitionLists) {
    ASSERT_TRUE(nbx_test::RegisterLetterTestFont());
    Button button;
    {
        // The list is allocated on its own so that it is really freed at the end of this block,
        // before any caption is rendered.
        auto list = std::make_unique<std::u16string>(u"bc");
        Button::ButtonStyle style;
        style.maskStatus = Button::flagNormal | Button::flagFocus;
        for (auto& text : style.textStyle) {
            text.font.strFace = SSystem::SString(nbx_test::kLetterTestFace);
            text.context.rectWritable = {0, 0, 39, 19};
        }
        // Only the first text style gets the caller's list. The others keep the default pointer,
        // and the comparison below expects exactly that address, so the default must not be
        // copied.
        style.textStyle[0].context.strProhibition = list->c_str();
        button.SetButtonStyle(style);
    }
    const auto listOf = [&](int i) {
        const char16_t* list = button.GetButtonStyle().textStyle[i].context.strProhibition;
        // A null list is turned into a readable text, because building a string from a null
        // pointer is undefined.
        return std::u16string(list ? list : u"(none)");
    };
    EXPECT_EQ(listOf(0), u"bc");
    EXPECT_EQ(button.GetButtonStyle().textStyle[1].context.strProhibition,
              ZerovaGL::kLetteringProhibition);
    button.SetText(SSystem::SString(u"abcabc"));
    EXPECT_NE(nullptr, button.GetTextImage(0));
    button.SetButtonStyle(button.GetButtonStyle());
    EXPECT_EQ(listOf(0), u"bc");
    std::unique_ptr<ZerovaGL::ZGLObject> copy(button.Duplicate());
    auto* copied = static_cast<Button*>(copy.get());
    // Replacing the original's style drops its list. The duplicate must still read "bc", so it
    // needs a copy of its own and not a pointer into the original.
    button.SetButtonStyle(Button::ButtonStyle());
    const char16_t* kept = copied->GetButtonStyle().textStyle[0].context.strProhibition;
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(std::u16string(kept), u"bc");
}

}  // namespace
