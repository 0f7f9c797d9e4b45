// ButtonSprite and its listener through scripts: the builders, status,
// image references and the call-backs the engine's button makes into a
// script listener when it is pushed, repeats, changes status or is dragged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/tests/recording_audio_player.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/exception.h"
#include "script/builtins/native_object.h"
#include "script/class/function_object.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"
#include "script/ui/button_sprite_class.h"
#include "script/ui/tests/button_pushes.h"
#include "script/ui/ui_classes.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/widgets/sprite_button.h"

namespace {

using button_test::EngineButton;
using button_test::PushedButton;
using script_test::ScriptCase;
using script_test::ScriptMachine;
using ZerovaGL::ZGLSprite;
using ZerovaGL::ZGLSpriteButton;

// The script groups: system, text, media, graphics and sprites.
constexpr unsigned kFlags = 0x5F;

// Fixture shared by the tests below. A typical test makes its own ScriptMachine, runs script that
// creates a ButtonSprite global, borrows the engine button behind that global with EngineButton,
// and puts it in a PushedButton that plays the window thread's input. It then compares two sides:
// what the script's own globals counted, and which commands reached the recording parent.
class ButtonSpriteScripts : public ::testing::Test {
protected:
    // The UI classes are installed once for the suite, before the first ScriptMachine is built;
    // the machines then differ only by the group flags they are given.
    static void SetUpTestSuite() { Pellion::InstallUIClasses(); }
};

// 0x1F is kFlags (0x5F) without bit 0x40. The machine that lacks this bit must find neither class,
// which ties both of them to the sprite group.
TEST_F(ButtonSpriteScripts, ClassesExistWithTheSpriteGroup) {
    ScriptMachine with(kFlags);
    ScriptMachine without(0x1F);
    Pellion::PLContext* ctx = with.Context();
    for (const char16_t* name : {u"ButtonSprite", u"ButtonSprite.Listener"}) {
        ASSERT_NE(ctx->FindClass(name), nullptr);
        EXPECT_TRUE(ctx->FindClass(name)->GetDeclarationFailure().IsNull());
        EXPECT_EQ(without.Context()->FindClass(name), nullptr);
    }
    // The classes are compared by address, so the superclass must be the very Sprite class that
    // this context finds by name, not an equal one from elsewhere.
    EXPECT_EQ(ctx->FindClass(u"ButtonSprite")->GetSuperClass(), ctx->FindClass(u"Sprite"));
    // Every prototype parsed: each method is there.
    const struct {
        const char16_t* cls;
        std::vector<const char16_t*> methods;
    } declared[] = {
        {u"ButtonSprite",
         {u"attachButtonListener", u"attachSoundEffect", u"createSimpleImageButton",
          u"createSimpleRectButton", u"setButtonSize", u"getButtonStatus", u"setButtonStatus",
          u"newButtonImageReference", u"setButtonRepeat", u"setRightClickNotify",
          u"setStatusNotification", u"enableDrag", u"setPosition"}},
        {u"ButtonSprite.Listener", {u"onButtonPushed", u"onChangedButtonStatus", u"onBeginDrag"}},
    };
    // A method is looked up in the class that declares it, by name alone; parameter lists are not
    // compared here.
    for (const auto& d : declared) {
        for (const char16_t* method : d.methods) {
            Pellion::PLFunctionObject* function = ctx->FindClass(d.cls)->FindFunction(method);
            // EXPECT rather than ASSERT, so one missing method does not hide the names after it.
            // FindFunction hands out a reference, which is given back at the end of each round.
            EXPECT_NE(function, nullptr)
                << script_test::Utf8(method, std::u16string(method).size());
            ctx->ReleaseObject(function);
        }
    }
}

// Script shared by several tests. It declares the counters, four listener classes and the global
// "button", but attaches nothing; each test attaches the listener it needs. The listeners add
// different amounts to "pushes" (Handling 1, OneParameter 100, Raising 1000), so the total tells
// which override ran and how often. Handling refers to "button" although it is declared last,
// because the name is looked up when the call-back runs.
constexpr const char* kListeners =
    "var pushes = 0; var repeats = 0; var statuses = 0; var sameButton = false;\n"
    "var drag = \"\";\n"
    "class Handling extends ButtonSprite.Listener {\n"
    "  function onButtonPushed(ButtonSprite b, boolean fRepeat) {\n"
    "    pushes++; if (fRepeat) repeats++; sameButton = b == button; return true; }\n"
    "  function onChangedButtonStatus(ButtonSprite b) { statuses++; return true; } }\n"
    "class OneParameter extends ButtonSprite.Listener {\n"
    "  function onButtonPushed(ButtonSprite b) { pushes += 100; return true; } }\n"
    "class Raising extends ButtonSprite.Listener {\n"
    "  function onButtonPushed(ButtonSprite b, boolean fRepeat) {\n"
    "    pushes += 1000; throw new Exception(\"inside\"); return true; } }\n"
    "class Dragging extends ButtonSprite.Listener {\n"
    "  function onBeginDrag(ButtonSprite b, double x, double y) { drag += x + \":\" + y + \";\"; } "
    "}\n"
    "var button = new ButtonSprite();\n";

// A push goes to the listener first. If onButtonPushed answers true, the push is taken and the
// parent gets no command; if it answers false, raises, matches no override or there is no
// listener, the parent gets the usual command. Handling therefore gives 1 push and 0 commands,
// while Raising gives 1000 and still 1 command.
TEST_F(ButtonSpriteScripts, ListenerAnswerDecidesTheCommand) {
    struct Case {
        const char* attach;  // script run before the click
        const char* pushes;  // the script's count after it
        size_t commands;     // pushes that reached the parent
    } cases[] = {
        {"", "0", 1},
        {"var l = new Handling(); button.attachButtonListener(l);", "1", 0},
        // An override that takes one parameter matches no call.
        {"var l = new OneParameter(); button.attachButtonListener(l);", "0", 1},
        // What the script raises stays in the call-back.
        {"var l = new Raising(); button.attachButtonListener(l);", "1000", 1},
        // The default onButtonPushed answers false.
        {"var l = new Dragging(); button.attachButtonListener(l);", "0", 1},
        {"var l = new Handling(); button.attachButtonListener(l);"
         "button.attachButtonListener(null);",
         "0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attach);
        // A new machine per case starts "pushes" at 0 again and keeps the listener of one case out
        // of the next.
        ScriptMachine machine(kFlags);
        ASSERT_TRUE(machine.Run(kListeners).parsed);
        ASSERT_TRUE(machine.Run(c.attach).exception.empty());
        ZGLSpriteButton* button = EngineButton(machine, u"button");
        ASSERT_NE(button, nullptr);
        // Declared after the machine, so it is destroyed first: its destructor detaches the
        // borrowed button from the recording parent while the machine that owns the script side
        // still exists.
        PushedButton pushed(button);
        pushed.Click();
        EXPECT_EQ(machine.Global("pushes"), c.pushes);
        EXPECT_EQ(pushed.PushCommands(), c.commands);
        // The exception thrown by Raising must not show up in the machine's main context either,
        // where it would disturb the next script run.
        EXPECT_FALSE(machine.Context()->HasPendingException());
    }
}

// Call-backs of one machine run in contexts it keeps between them: what
// one call raised or left behind never reaches the next.
TEST_F(ButtonSpriteScripts, NextCallBackStartsClean) {
    ScriptMachine machine(kFlags);
    ASSERT_TRUE(machine.Run(kListeners).parsed);
    ASSERT_TRUE(
        machine.Run("var l = new Raising(); button.attachButtonListener(l);").exception.empty());
    ZGLSpriteButton* button = EngineButton(machine, u"button");
    ASSERT_NE(button, nullptr);
    PushedButton pushed(button);
    // Two clicks in a row with a listener that raises: the second call-back must run in full
    // although the first ended in an exception, giving 2 x 1000 pushes. Neither push was answered
    // true, so both reach the parent.
    pushed.Click();
    pushed.Click();
    EXPECT_EQ(machine.Global("pushes"), "2000");
    EXPECT_EQ(pushed.PushCommands(), 2u);
    // Attaching replaces the earlier listener. The three clicks that follow add 1 each, 2000 + 3 =
    // 2003; had Raising still been called, the total would have grown by thousands.
    ASSERT_TRUE(
        machine.Run("l = new Handling(); button.attachButtonListener(l);").exception.empty());
    for (int i = 0; i < 3; ++i)
        pushed.Click();
    EXPECT_EQ(machine.Global("pushes"), "2003");
    EXPECT_EQ(machine.Global("sameButton"), "true");
    // Still the two commands from the raising listener: Handling answered true to all three later
    // clicks.
    EXPECT_EQ(pushed.PushCommands(), 2u);
    EXPECT_FALSE(machine.Context()->HasPendingException());
}

// Follows one held press through its repeats. setButtonRepeat(true, 100, 40) asks for the first
// repeat after 100 ms and further ones 40 ms apart.
TEST_F(ButtonSpriteScripts, ListenerSeesTheButtonRepeatsAndStatus) {
    ScriptMachine machine(kFlags);
    ASSERT_TRUE(machine.Run(kListeners).parsed);
    ASSERT_TRUE(machine
                    .Run("var l = new Handling(); button.attachButtonListener(l);\n"
                         "button.setButtonRepeat(true, 100, 40);")
                    .exception.empty());
    ZGLSpriteButton* button = EngineButton(machine, u"button");
    ASSERT_NE(button, nullptr);
    PushedButton pushed(button);
    pushed.Press();
    // 99 ms is one short of the first delay, so no repeat yet. The next tick of 1 completes the
    // 100 and gives repeat one, 40 more give repeat two, and the last 39 stay one short of a
    // third.
    pushed.Tick(99);
    EXPECT_EQ(machine.Global("repeats"), "0");
    pushed.Tick(1);
    pushed.Tick(40);
    pushed.Tick(39);
    EXPECT_EQ(machine.Global("repeats"), "2");
    pushed.Release();
    // Two repeats plus the one push reported with fRepeat false make 3.
    EXPECT_EQ(machine.Global("pushes"), "3");
    EXPECT_EQ(machine.Global("sameButton"), "true");
    // Pressed, then focused again after the release.
    EXPECT_EQ(machine.Global("statuses"), "3");
    // Handling answers true to repeats as well, so none of the three pushes became a command.
    EXPECT_EQ(pushed.PushCommands(), 0u);
}

// The attached listener lives only as long as a script reference to it. Once that is gone the
// button must behave as if none was attached, rather than call into a freed object.
TEST_F(ButtonSpriteScripts, ReleasingTheListenerStopsCallBacks) {
    ScriptMachine machine(kFlags);
    ASSERT_TRUE(machine.Run(kListeners).parsed);
    ASSERT_TRUE(
        machine.Run("var l = new Handling(); button.attachButtonListener(l);").exception.empty());
    ZGLSpriteButton* button = EngineButton(machine, u"button");
    ASSERT_NE(button, nullptr);
    PushedButton pushed(button);
    pushed.Click();
    EXPECT_NE(button->GetButtonListener(), nullptr);
    // The button holds no script reference: the last one goes with "l".
    ASSERT_TRUE(machine.Run("l = null;").exception.empty());
    // The engine's pointer reads null as soon as the script object is gone, before any further
    // input arrives.
    EXPECT_EQ(button->GetButtonListener(), nullptr);
    pushed.Click();
    // The second click is not counted by the script and goes to the parent instead: one push on
    // each side.
    EXPECT_EQ(machine.Global("pushes"), "1");
    EXPECT_EQ(pushed.PushCommands(), 1u);
}

// The threshold is inclusive: without a second argument a move of 8.0 starts the drag and 7.9 does
// not, and enableDrag(true, 3) lowers it so that 3.0 is enough. The listener receives the position
// of the press, (2, 3), not the point the pointer has reached, hence "2.:3.;" in both cases that
// drag.
TEST_F(ButtonSpriteScripts, DragStartsAtTheThreshold) {
    struct Case {
        const char* enable;
        // The offset from the press, not a coordinate: 8.0 moves the pointer to x = 10.
        double moveTo;
        const char* drag;
    } cases[] = {
        {"button.enableDrag(true);", 7.9, ""},
        {"button.enableDrag(true);", 8.0, "2.:3.;"},
        {"button.enableDrag(true, 3);", 3.0, "2.:3.;"},
        {"button.enableDrag(false);", 50.0, ""},
    };
    for (const Case& c : cases) {
        // The offset is part of the trace because two cases share the same enable script.
        SCOPED_TRACE(std::string(c.enable) + " " + std::to_string(c.moveTo));
        ScriptMachine machine(kFlags);
        ASSERT_TRUE(machine.Run(kListeners).parsed);
        ASSERT_TRUE(machine
                        .Run(std::string("var l = new Dragging();"
                                         "button.attachButtonListener(l);") +
                             c.enable)
                        .exception.empty());
        ZGLSpriteButton* button = EngineButton(machine, u"button");
        ASSERT_NE(button, nullptr);
        PushedButton pushed(button);
        pushed.Press(2, 3);
        // Straight to the right of the press: the distance is the offset.
        pushed.Move(2 + c.moveTo, 3);
        // Once per press.
        pushed.Move(2 + c.moveTo, 3);
        // "drag" is appended to, so a second onBeginDrag for the same press would show as
        // "2.:3.;2.:3.;".
        EXPECT_EQ(machine.Global("drag"), c.drag);
    }
}

// The parameter given with each notification must come back unchanged in the command. 0x123456789
// does not fit in 32 bits and -7 is negative, so a cut or a lost sign on the way from script to
// parent would show.
TEST_F(ButtonSpriteScripts, NotificationsCarryTheirParameters) {
    ScriptMachine machine(kFlags);
    ASSERT_TRUE(machine
                    .Run("var button = new ButtonSprite();\n"
                         "button.setRightClickNotify(true, 0x123456789);\n"
                         "button.setStatusNotification(true, -7);")
                    .exception.empty());
    ZGLSpriteButton* button = EngineButton(machine, u"button");
    ASSERT_NE(button, nullptr);
    // The button gets its recording parent before either notification is triggered; a command sent
    // earlier would not be recorded.
    PushedButton pushed(button);
    {
        // PushedButton has no helper for the right button, so the lock is taken here. The inner
        // scope gives it back before the next script runs.
        ZerovaGL::SpriteLock lock;
        EXPECT_TRUE(button->OnRButtonDown(1, 1, 0, 0));
    }
    ASSERT_TRUE(
        machine.Run("button.setButtonStatus(ButtonSprite.statusActive);").exception.empty());
    ASSERT_EQ(pushed.Commands().size(), 2u);
    EXPECT_EQ(pushed.Commands()[0].parameter, 0x123456789);
    EXPECT_EQ(pushed.Commands()[1].parameter, -7);
    // For a status notification the command's code is the new status, here statusActive, which the
    // script reads as 4 below.
    EXPECT_EQ(pushed.Commands()[1].code, ZGLSpriteButton::statusActive);
    EXPECT_EQ(machine.Eval("button.getButtonStatus()"), "4");
}

// The focus sound plays when the pointer comes onto the button, the push
// sound on the push; null detaches them.
TEST_F(ButtonSpriteScripts, SoundEffectsPlayOnFocusAndPush) {
    ScriptMachine machine(kFlags);
    Pellion::PLContext* ctx = machine.Context();
    // The players are handed to owning wrappers, so the test does not delete them. The globals
    // "fs" and "ps" keep the wrappers alive, which is why both raw pointers can still be read
    // after the button has let go of the sounds.
    auto* focus = new media_test::RecordingAudioPlayer;
    auto* push = new media_test::RecordingAudioPlayer;
    for (auto [name, player] : {std::pair{u"fs", focus}, std::pair{u"ps", push}}) {
        Pellion::PLObject* wrapper = Pellion::NewOwningWrapper(ctx, u"AudioPlayer", player);
        ASSERT_NE(wrapper, nullptr);
        ctx->ReleaseObject(machine.Machine().DefineMember(ctx, name, wrapper));
    }
    ASSERT_TRUE(
        machine.Run("var b = new ButtonSprite(); b.attachSoundEffect(fs, ps);").exception.empty());
    ZGLSpriteButton* button = EngineButton(machine, u"b");
    ASSERT_NE(button, nullptr);
    PushedButton pushed(button);
    // The pointer arriving starts the focus sound alone; the push sound has to wait for the click.
    pushed.Move(1, 1);
    EXPECT_TRUE(focus->IsPlaying());
    EXPECT_FALSE(push->IsPlaying());
    pushed.Click();
    EXPECT_TRUE(push->IsPlaying());
    // Both players are ended by hand first. Otherwise IsPlaying would still be true from the
    // earlier input, and the checks at the end could not tell whether a sound was started again.
    focus->Finish();
    push->Finish();
    ASSERT_TRUE(machine.Run("b.attachSoundEffect(null, null);").exception.empty());
    pushed.Move(30, 30);
    pushed.Click();
    EXPECT_FALSE(focus->IsPlaying());
    EXPECT_FALSE(push->IsPlaying());
}

// The rows share one machine and run in order: "b" and "c" from an earlier row are used by the
// later ones, so rows cannot be moved freely. The sums check two constants at once: 383 is
// flagPushDisabled 128 + flagAllStatus 255, and 9 is typeRadio 2 + statusPushDisabled 7.
TEST_F(ButtonSpriteScripts, ConstantsAndSimpleBuilders) {
    ScriptMachine machine(kFlags);
    const ScriptCase cases[] = {
        {"", "ButtonSprite.flagNormal4Buttons", "71"},
        {"",
         "ButtonSprite.flagNormal | ButtonSprite.flagFocus | ButtonSprite.flagPushed | "
         "ButtonSprite.flagDisabled",
         "71"},
        {"", "ButtonSprite.statusInvalid + \",\" + ButtonSprite.statusCount", "-1,8"},
        {"", "ButtonSprite.flagPushDisabled + ButtonSprite.flagAllStatus", "383"},
        {"", "ButtonSprite.typeRadio + ButtonSprite.statusPushDisabled", "9"},
        {"var b = new ButtonSprite(); var c = new int[3]; c[0] = 0x11; c[1] = 0x22;"
         "c[2] = 0x33;",
         "b.createSimpleRectButton(new Size(30, 20), c, 0xFF)", "0"},
        // A short array is read only as far as it goes.
        {"", "c.length()", "3"},
        {"", "b.getButtonStatus()", "0"},
        // No images: no reference for any status.
        {"", "b.newButtonImageReference(ButtonSprite.statusNormal) == null", "true"},
        {"", "b.createSimpleRectButton(null, c)", "!sizeRect 引数が null です"},
        {"", "b.createSimpleRectButton(new Size(3, 4), c)", "0"},
    };
    script_test::ExpectScriptCases(machine, cases);
    ZGLSpriteButton* button = EngineButton(machine, u"b");
    ASSERT_NE(button, nullptr);
    // The last builder with an absent mask: nothing is selected.
    EXPECT_EQ(button->GetButtonStyle().maskStatus, 0u);
    // Built again with all eight states in the mask. The array has three colours, so states 0 to 2
    // take them and states 3 to 7 get 0.
    ASSERT_TRUE(machine.Run("b.createSimpleRectButton(new Size(30, 20), c, 0xFF);").parsed);
    const ZGLSpriteButton::ButtonStyle& style = button->GetButtonStyle();
    EXPECT_EQ(button->GetButtonWidth(), 30);
    EXPECT_EQ(button->GetButtonHeight(), 20);
    EXPECT_TRUE(style.flagHitRect);
    const u32 expected[8] = {0x11, 0x22, 0x33, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(style.rgbaBackColor[i], expected[i]) << i;
    // Only the masked states take their colours.
    ASSERT_TRUE(machine.Run("b.createSimpleRectButton(new Size(30, 20), c, 5);").parsed);
    // Mask 5 is binary 101 and selects states 0 and 2. State 1 held 0x22 from the build before and
    // must now be 0: a builder starts from a new style and does not add to the old one.
    const u32 masked[8] = {0x11, 0, 0x33, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(button->GetButtonStyle().rgbaBackColor[i], masked[i]) << i;
}

// Script records and the engine's style are separate copies, joined only by getButtonStyle and
// setButtonStyle. The 24 is three arrays of 8 states. The colour 0xFF00FF00 reads as -16711936 in
// script because the element is a signed 32-bit int, while the engine side below sees it unsigned.
// State 0 was given no text style and reads back with the default size 16.
TEST_F(ButtonSpriteScripts, ButtonStyleRecord) {
    ScriptMachine machine(kFlags);
    const ScriptCase cases[] = {
        {"var s = new ButtonSprite.ButtonStyle(); var t = new ButtonSprite.ButtonStyle();",
         "\"\" + s.typeButton + s.flagHitRect + s.maskStatus + (s.imgMask == null)", "0false0true"},
        {"", "s.imgButton.length() + s.textStyle.length() + s.rgbaBackColor.length()", "24"},
        // Each record has arrays of its own.
        {"s.rgbaBackColor[0] = 5;", "t.rgbaBackColor[0]", "0"},
        // A button's style written back: a fresh record per call.
        {"var b = new ButtonSprite(); var u = b.getButtonStyle();",
         "\"\" + u.maskStatus + u.flagHitRect + (u.imgMask == null) + (u.imgButton[0] == null)",
         "0falsetruetrue"},
        {"", "u.textStyle[3].font.nSize + \",\" + u.textStyle[3].font.strFace", "16,Default"},
        {"s.typeButton = ButtonSprite.typeCheck; s.flagHitRect = true; s.maskStatus = 5;"
         "s.rgbaBackColor[2] = 0xFF00FF00; s.textStyle[2] = new TextSprite.TextStyle();"
         "s.textStyle[2].font.nSize = 30;"
         "s.textStyle[2].context.strProhibition = \"xy\"; b.setButtonStyle(s);"
         "var v = b.getButtonStyle();",
         "\"\" + v.typeButton + v.flagHitRect + v.maskStatus + \",\" + v.rgbaBackColor[2]",
         "1true5,-16711936"},
        {"", "v.textStyle[2].font.nSize + \",\" + v.textStyle[0].font.nSize", "30,16"},
        {"", "v.textStyle[2].context.strProhibition", "xy"},
        // Without a style nothing changes.
        {"b.setButtonStyle(null);", "b.getButtonStyle().maskStatus", "5"},
    };
    script_test::ExpectScriptCases(machine, cases);
    ZGLSpriteButton* button = EngineButton(machine, u"b");
    ASSERT_NE(button, nullptr);
    const ZGLSpriteButton::ButtonStyle& style = button->GetButtonStyle();
    EXPECT_EQ(style.typeButton, ZGLSpriteButton::typeCheck);
    EXPECT_TRUE(style.flagHitRect);
    EXPECT_EQ(style.rgbaBackColor[2], 0xFF00FF00u);
    EXPECT_EQ(style.textStyle[2].font.nSize, 30u);
    // Asserted before use, since building a std::u16string from a null pointer is undefined.
    ASSERT_NE(style.textStyle[2].context.strProhibition, nullptr);
    EXPECT_EQ(std::u16string(style.textStyle[2].context.strProhibition), u"xy");
}

// Images, text styles and colours per state, through the builders and the
// style; arrays shorter than the mask's highest state give none for the
// states past their end and are not grown.
TEST_F(ButtonSpriteScripts, BuildersFillTheMaskedStates) {
    ScriptMachine machine(kFlags);
    // Later rows depend on earlier ones. The 4-wide image belongs to state 0 and the 6-wide one to
    // state 2, so a width tells which image was chosen. Focus, state 1, gives null while it is in
    // the mask without an image, but gives the 4-wide one once the mask holds normal only.
    // 0xFF000022 reads as 4278190114 through rgbaBody, whereas the back colour 0xFF0000AA reads as
    // the negative -16777046.
    const ScriptCase cases[] = {
        {"var i0 = new Image(); i0.createImage(4, 3); var i2 = new Image();"
         "i2.createImage(6, 5); var images = new Image[3]; images[0] = i0; images[2] = i2;"
         "var ts = new TextSprite.TextStyle(); ts.font.nSize = 24;"
         "var tc = new int[2]; tc[0] = 0xFF000011; tc[1] = 0xFF000022;"
         "var bc = new int[1]; bc[0] = 0xFF0000AA; var b = new ButtonSprite();",
         "b.createSimpleButton(images, false, null, new Size(40, 20), ts, tc, bc,"
         "ButtonSprite.flagAllStatus, ButtonSprite.typeRadio)",
         "0"},
        {"", "\"\" + images.length() + tc.length() + bc.length()", "321"},
        {"var s = b.getButtonStyle();", "s.typeButton + \",\" + s.maskStatus", "2,255"},
        {"", "s.imgButton[0].getImageSize().w + \",\" + s.imgButton[2].getImageSize().h", "4,5"},
        {"", "\"\" + (s.imgButton[1] == null) + (s.imgButton[7] == null)", "truetrue"},
        {"", "s.textStyle[0].font.nSize + s.textStyle[7].font.nSize", "48"},
        {"", "s.textStyle[1].decoration.rgbaBody + \",\" + s.textStyle[2].decoration.rgbaBody",
         "4278190114,0"},
        {"", "s.rgbaBackColor[0] + \",\" + s.rgbaBackColor[1]", "-16777046,0"},
        // Image references: the state's own image, the fallback's, or none.
        {"", "b.newButtonImageReference(ButtonSprite.statusNormal).getImageSize().w", "4"},
        {"", "b.newButtonImageReference(ButtonSprite.statusPushed).getImageSize().w", "6"},
        {"", "b.newButtonImageReference(ButtonSprite.statusFocus) == null", "true"},
        {"", "b.newButtonImageReference(8) == null", "true"},
        {"", "b.newButtonImageReference(-1) == null", "true"},
        {"", "b.newButtonImageReference(1 << 20) == null", "true"},
        // Under a mask of normal only, the focus resolves to normal's image.
        {"", "b.createSimpleImageButton(images, true, i2, ButtonSprite.flagNormal)", "0"},
        {"", "b.newButtonImageReference(ButtonSprite.statusFocus).getImageSize().w", "4"},
        {"", "b.getButtonStyle().flagHitRect", "true"},
        {"", "b.createSimpleTextButton(ts, new Size(50, 10), tc, bc, 3)", "0"},
        {"var w = b.getButtonStyle();",
         "\"\" + w.flagHitRect + (w.imgButton[0] == null) + w.textStyle[1].font.nSize",
         "truetrue24"},
    };
    script_test::ExpectScriptCases(machine, cases);
    ZGLSpriteButton* button = EngineButton(machine, u"b");
    ASSERT_NE(button, nullptr);
    // Size and colour come from the last builder, createSimpleTextButton: 50 x 10, with mask 3
    // covering states 0 and 1, so state 1 has the second text colour.
    EXPECT_EQ(button->GetButtonWidth(), 50);
    EXPECT_EQ(button->GetButtonHeight(), 10);
    EXPECT_EQ(button->GetButtonStyle().textStyle[1].decoration.rgbaBody, 0xFF000022u);
}

// A refused call raises NullPointerException naming the parameter and leaves the button untouched.
// Where two arguments are null, the message shows which is checked first. Null images are not
// refused: those rows pass null for them and are stopped by the size or the text style.
TEST_F(ButtonSpriteScripts, BuildersRefuseMissingSizeOrTextStyle) {
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"b.createSimpleTextButton(null, new Size(1, 1), c, c)", "textStyle 引数が null です"},
        // The text style is checked first here, the size first below.
        {"b.createSimpleTextButton(null, null, c, c)", "textStyle 引数が null です"},
        {"b.createSimpleTextButton(ts, null, c, c)", "sizeTextExt 引数が null です"},
        {"b.createSimpleButton(null, false, null, null, null, c, c)",
         "sizeButton 引数が null です"},
        {"b.createSimpleButton(null, false, null, new Size(1, 1), null, c, c)",
         "textStyle 引数が null です"},
        {"b.createSimpleRectButton(null, c)", "sizeRect 引数が null です"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        ScriptMachine machine(kFlags);
        // A valid 7 x 7 button with mask 3 is built first, so that a call which changed anything
        // before refusing would show in the width or the mask.
        ASSERT_TRUE(machine
                        .Run("var b = new ButtonSprite(); var c = new int[8];"
                             "var ts = new TextSprite.TextStyle();"
                             "b.createSimpleRectButton(new Size(7, 7), c, 3);")
                        .exception.empty());
        const script_test::ScriptOutcome outcome = machine.Run(std::string(c.call) + ";");
        EXPECT_EQ(outcome.exception, c.message);
        EXPECT_EQ(outcome.exceptionClass, "NullPointerException");
        // The button is left as it was.
        ZGLSpriteButton* button = EngineButton(machine, u"b");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetButtonWidth(), 7);
        EXPECT_EQ(button->GetButtonStyle().maskStatus, 3u);
    }
}

// The natives refuse a `this` that holds no button, once: a second
// refusal keeps the first exception.
TEST_F(ButtonSpriteScripts, ThisMustHoldAButton) {
    ScriptMachine machine(kFlags);
    ASSERT_TRUE(machine.Run("var o = new Object();").parsed);
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLClass* cls = ctx->FindClass(u"ButtonSprite");
    ASSERT_NE(cls, nullptr);
    Pellion::PLObject* plain = machine.Machine().FindMember(ctx, u"o");
    ASSERT_NE(plain, nullptr);
    // The natives are called directly, past the script's own method lookup, because a script call
    // on a plain Object would not reach them.
    for (const char16_t* name : {u"getButtonStatus", u"setButtonSize"}) {
        Pellion::PLFunctionObject* function = cls->FindFunction(name);
        ASSERT_NE(function, nullptr);
        Pellion::PLNativeFunction native = nullptr;
        // Takes the first prototype that has a native and stops there. Only the function pointer
        // is kept, so the function object can be released before the call.
        for (u32 i = 0; i < function->GetPrototypeCount() && !native; ++i)
            native = function->GetPrototype(i)->GetNative();
        ctx->ReleaseObject(function);
        ASSERT_NE(native, nullptr);
        EXPECT_EQ(native(ctx, 0, plain->Dereference(), nullptr, 0), nullptr);
    }
    // The exception is still pending after both calls, as nothing has cleared it, and it must be a
    // PLException for its message to be read.
    auto* raised = static_cast<Pellion::PLException*>(
        ctx->GetPendingException()->DynamicCast(&Pellion::PLException::classInfo));
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(script_test::Utf8(raised->GetMessage()), "this が ButtonSprite ではありません");
    // Cleared once the message has been checked, so that the context is left without a pending
    // exception before the object is released.
    ctx->ClearException();
    ctx->ReleaseObject(plain);
}

}  // namespace
