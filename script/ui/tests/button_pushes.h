// Test support of the button classes: the engine button behind a script
// global, and a button under a parent that records its commands, driven
// the way the window thread drives it (with the graphics lock held).
#pragma once

#include <string>
#include <vector>

#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/widgets/sprite_button.h"

namespace button_test {

using ZerovaGL::ZGLSprite;
using ZerovaGL::ZGLSpriteButton;

// The engine button behind a script global (borrowed), or null.
inline ZGLSpriteButton* EngineButton(script_test::ScriptMachine& machine, const char16_t* name) {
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

}  // namespace button_test
