// ButtonSprite.Listener: the bridge from the engine's button notifications
// to a script's onButtonPushed, onChangedButtonStatus and onBeginDrag.
#include "runtime/parse/parser_error.h"
#include "script/builtins/class_conventions.h"
#include "script/ui/button_sprite_class.h"

// Every call-back here takes the same path: a PLBridgeCall is set up for the named script method,
// a missing method ends the event with false before a wrapper is made, and otherwise the arguments
// are added, button first, and the script runs. The push and status events hand the script's
// answer back to the engine. DeclareMembers joins the two sides: its template object is a
// Listener, and the default methods it declares carry the names the call-backs look up.
PL_IMPLEMENT_BRIDGE_CLASS(PLButtonSpriteClass::Listener);
PL_IMPLEMENT_CLASS(PLButtonSpriteClass::ListenerClass, PLClass);

namespace Pellion {

using ZerovaGL::ZGLSpriteButton;

namespace {

// The call of one button event: the button goes first, as a "ButtonSprite"
// that borrows it.
void AddButton(PLBridgeCall& call, ZGLSpriteButton* button) {
    call.AddValue(NewBorrowingWrapper(&call.Context(), u"ButtonSprite", button));
}

}  // namespace

bool PLButtonSpriteClass::Listener::OnButtonPushed(ZGLSpriteButton* button, bool repeat) {
    return RunBridgeEvent(false, [&] {
        PLBridgeCall call(GetMachine(), this, u"onButtonPushed");
        if (!call.HasMethod())
            return false;
        AddButton(call, button);
        // Arguments reach the script in the order they are added, so this has to follow the button
        // to match the declared (button, fRepeat).
        call.AddBoolean(repeat);
        return call.Answer();
    });
}

bool PLButtonSpriteClass::Listener::OnChangedButtonStatus(ZGLSpriteButton* button) {
    return RunBridgeEvent(false, [&] {
        PLBridgeCall call(GetMachine(), this, u"onChangedButtonStatus");
        if (!call.HasMethod())
            return false;
        AddButton(call, button);
        return call.Answer();
    });
}

void PLButtonSpriteClass::Listener::OnBeginDrag(ZGLSpriteButton* button, double x, double y) {
    // The returned value is released unread.
    static_cast<void>(RunBridgeEvent(false, [&] {
        PLBridgeCall call(GetMachine(), this, u"onBeginDrag");
        if (!call.HasMethod())
            return false;
        AddButton(call, button);
        call.AddNumber(x);
        call.AddNumber(y);
        static_cast<void>(call.Invoke());
        return false;
    }));
}

void PLButtonSpriteClass::ListenerClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new Listener(ctx->GetMachine(), this));
    SSystem::SParserErrorTracer tracer;
    // Each name and count has to agree with its call-back above: onBeginDrag is declared with 3
    // because its call adds the button, x and y.
    const PLMethodEntry methods[] = {
        {u"onButtonPushed", 2, 0, plDefaultBooleanHandler, u"boolean",
         u"ButtonSprite button, boolean fRepeat"},
        {u"onChangedButtonStatus", 1, 0, plDefaultBooleanHandler, u"boolean",
         u"ButtonSprite button"},
        {u"onBeginDrag", 3, 0, plDefaultVoidHandler, u"boolean",
         u"ButtonSprite button, double xOffset, double yOffset"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
