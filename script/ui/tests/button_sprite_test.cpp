// ButtonSprite and its listener through scripts: the builders, status,
// image references and the call-backs the engine's button makes into a
// script listener when it is pushed, repeats, changes status or is dragged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/builtins/exception.h"
#include "script/builtins/native_object.h"
#include "script/class/function_object.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"
#include "script/ui/button_sprite_class.h"
#include "script/ui/ui_classes.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/widgets/sprite_button.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;
using ZerovaGL::ZGLSprite;
using ZerovaGL::ZGLSpriteButton;

// The script groups: system, text, media, graphics and sprites.
constexpr unsigned kFlags = 0x5F;

class ButtonSpriteScripts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Pellion::InstallUIClasses(); }
};

// The engine button behind a script global (borrowed), or null.
ZGLSpriteButton* EngineButton(ScriptMachine& machine, const char16_t* name) {
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* value = machine.Machine().FindMember(ctx, name);
    auto* button = Pellion::PLNativeObject::NativeAs<ZGLSpriteButton>(value);
    ctx->ReleaseObject(value);
    return button;
}

// A parent that records the commands its children send.
class CommandRecorder : public ZGLSprite {
public:
    struct Command {
        std::u16string id;
        i64 parameter;
        i64 code;
    };
    bool OnCommand(const SSystem::SString& command, i64 parameter, i64 code, i32, bool) override {
        commands.push_back(
            {std::u16string(command.GetText(), command.GetLength()), parameter, code});
        return true;
    }
    std::vector<Command> commands;
};

// A button under a recording parent, pushed and dragged the way the window
// thread does it: with the graphics lock held.
class PushedButton {
public:
    explicit PushedButton(ZGLSpriteButton* button) : button_(button) {
        button_->SetID(u"ok");
        parent_.AddChild(button_);
    }
    ~PushedButton() { static_cast<void>(parent_.DetachChild(button_)); }
    PushedButton(const PushedButton&) = delete;
    PushedButton& operator=(const PushedButton&) = delete;

    void Press(double x = 2, double y = 3) {
        ZerovaGL::SpriteLock lock;
        button_->OnLButtonDown(x, y, 0, 0);
    }
    void Release() {
        ZerovaGL::SpriteLock lock;
        button_->OnLButtonUp(2, 3, 0, 0);
    }
    void Move(double x, double y) {
        ZerovaGL::SpriteLock lock;
        button_->OnMouseMove(x, y, 0, 0);
    }
    void Tick(u32 milliseconds) {
        ZerovaGL::SpriteLock lock;
        button_->OnTimer(milliseconds);
    }
    void Click() {
        Press();
        Release();
    }
    // The pushes that reached the parent as the button's command.
    size_t PushCommands() const {
        size_t n = 0;
        for (const auto& c : parent_.commands)
            n += c.id == u"ok" && c.parameter == 0 && c.code == 0;
        return n;
    }
    const std::vector<CommandRecorder::Command>& Commands() const { return parent_.commands; }

private:
    ZGLSpriteButton* button_;
    CommandRecorder parent_;
};

TEST_F(ButtonSpriteScripts, ClassesExistWithTheSpriteGroup) {
    ScriptMachine with(kFlags);
    ScriptMachine without(0x1F);
    Pellion::PLContext* ctx = with.Context();
    for (const char16_t* name : {u"ButtonSprite", u"ButtonSprite.Listener"}) {
        ASSERT_NE(ctx->FindClass(name), nullptr);
        EXPECT_TRUE(ctx->FindClass(name)->GetDeclarationFailure().IsNull());
        EXPECT_EQ(without.Context()->FindClass(name), nullptr);
    }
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
    for (const auto& d : declared) {
        for (const char16_t* method : d.methods) {
            Pellion::PLFunctionObject* function = ctx->FindClass(d.cls)->FindFunction(method);
            EXPECT_NE(function, nullptr)
                << script_test::Utf8(method, std::u16string(method).size());
            ctx->ReleaseObject(function);
        }
    }
}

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
        ScriptMachine machine(kFlags);
        ASSERT_TRUE(machine.Run(kListeners).parsed);
        ASSERT_TRUE(machine.Run(c.attach).exception.empty());
        ZGLSpriteButton* button = EngineButton(machine, u"button");
        ASSERT_NE(button, nullptr);
        PushedButton pushed(button);
        pushed.Click();
        EXPECT_EQ(machine.Global("pushes"), c.pushes);
        EXPECT_EQ(pushed.PushCommands(), c.commands);
        EXPECT_FALSE(machine.Context()->HasPendingException());
    }
}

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
    pushed.Tick(99);
    EXPECT_EQ(machine.Global("repeats"), "0");
    pushed.Tick(1);
    pushed.Tick(40);
    pushed.Tick(39);
    EXPECT_EQ(machine.Global("repeats"), "2");
    pushed.Release();
    EXPECT_EQ(machine.Global("pushes"), "3");
    EXPECT_EQ(machine.Global("sameButton"), "true");
    // Pressed, then focused again after the release.
    EXPECT_EQ(machine.Global("statuses"), "3");
    EXPECT_EQ(pushed.PushCommands(), 0u);
}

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
    EXPECT_EQ(button->GetButtonListener(), nullptr);
    pushed.Click();
    EXPECT_EQ(machine.Global("pushes"), "1");
    EXPECT_EQ(pushed.PushCommands(), 1u);
}

TEST_F(ButtonSpriteScripts, DragStartsAtTheThreshold) {
    struct Case {
        const char* enable;
        double moveTo;
        const char* drag;
    } cases[] = {
        {"button.enableDrag(true);", 7.9, ""},
        {"button.enableDrag(true);", 8.0, "2.:3.;"},
        {"button.enableDrag(true, 3);", 3.0, "2.:3.;"},
        {"button.enableDrag(false);", 50.0, ""},
    };
    for (const Case& c : cases) {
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
        EXPECT_EQ(machine.Global("drag"), c.drag);
    }
}

TEST_F(ButtonSpriteScripts, NotificationsCarryTheirParameters) {
    ScriptMachine machine(kFlags);
    ASSERT_TRUE(machine
                    .Run("var button = new ButtonSprite();\n"
                         "button.setRightClickNotify(true, 0x123456789);\n"
                         "button.setStatusNotification(true, -7);")
                    .exception.empty());
    ZGLSpriteButton* button = EngineButton(machine, u"button");
    ASSERT_NE(button, nullptr);
    PushedButton pushed(button);
    {
        ZerovaGL::SpriteLock lock;
        EXPECT_TRUE(button->OnRButtonDown(1, 1, 0, 0));
    }
    ASSERT_TRUE(
        machine.Run("button.setButtonStatus(ButtonSprite.statusActive);").exception.empty());
    ASSERT_EQ(pushed.Commands().size(), 2u);
    EXPECT_EQ(pushed.Commands()[0].parameter, 0x123456789);
    EXPECT_EQ(pushed.Commands()[1].parameter, -7);
    EXPECT_EQ(pushed.Commands()[1].code, ZGLSpriteButton::statusActive);
    EXPECT_EQ(machine.Eval("button.getButtonStatus()"), "4");
}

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
    const u32 masked[8] = {0x11, 0, 0x33, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(button->GetButtonStyle().rgbaBackColor[i], masked[i]) << i;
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
    for (const char16_t* name : {u"getButtonStatus", u"setButtonSize"}) {
        Pellion::PLFunctionObject* function = cls->FindFunction(name);
        ASSERT_NE(function, nullptr);
        Pellion::PLNativeFunction native = nullptr;
        for (u32 i = 0; i < function->GetPrototypeCount() && !native; ++i)
            native = function->GetPrototype(i)->GetNative();
        ctx->ReleaseObject(function);
        ASSERT_NE(native, nullptr);
        EXPECT_EQ(native(ctx, 0, plain->Dereference(), nullptr, 0), nullptr);
    }
    auto* raised = static_cast<Pellion::PLException*>(
        ctx->GetPendingException()->DynamicCast(&Pellion::PLException::classInfo));
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(script_test::Utf8(raised->GetMessage()), "this が ButtonSprite ではありません");
    ctx->ClearException();
    ctx->ReleaseObject(plain);
}

}  // namespace
