// ButtonSprite.Listener: the bridge from the engine's button notifications
// to a script's onButtonPushed, onChangedButtonStatus and onBeginDrag.
#include "runtime/parse/parser_error.h"
#include "runtime/thread/process_locks.h"
#include "script/builtins/class_conventions.h"
#include "script/core/context.h"
#include "script/ui/button_sprite_class.h"
#include "sprite/core/sprite_lock.h"

const NBXClassInfo Pellion::PLButtonSpriteClass::Listener::classInfo = {
    "Pellion::PLButtonSpriteClass::Listener", &PLGenericObject::classInfo, nullptr};
PL_IMPLEMENT_CLASS(PLButtonSpriteClass::ListenerClass, PLClass);

namespace Pellion {

using ZerovaGL::ZGLSpriteButton;
using ZerovaGL::ZGLSpriteButtonListener;

bool PLButtonSpriteClass::Listener::IsKindOf(const NBXClassInfo* record) const {
    return nbxRecordIsKindOf(&classInfo, record) ||
           nbxRecordIsKindOf(&ZGLSpriteButtonListener::classInfo, record);
}

void* PLButtonSpriteClass::Listener::DynamicCast(const NBXClassInfo* record) {
    if (nbxRecordIsKindOf(&classInfo, record))
        return static_cast<PLGenericObject*>(this);
    if (nbxRecordIsKindOf(&ZGLSpriteButtonListener::classInfo, record))
        return static_cast<ZGLSpriteButtonListener*>(this);
    return nullptr;
}

PLButtonSpriteClass::Listener::Listener(PLMachineServices* machine, PLClass* cls)
    : PLGenericObject(cls, kTypeGenericObject), machine_(machine) {}

PLButtonSpriteClass::Listener::~Listener() {
    // The window thread calls the listener part under the graphics lock:
    // once the buttons' references are cleared under it, none is running
    // and none starts.
    ZerovaGL::SpriteDestructionLock lock;
    SSystem::SCriticalSectionLock chains(SSystem::ProcessCriticalSection);
    if (SSystem::SReference* head = static_cast<ZGLSpriteButtonListener*>(this)->GetHeadReference())
        head->DetachAll();
}

PLButtonSpriteClass::Listener* PLButtonSpriteClass::Listener::FromValue(PLObject* value) {
    PLObject* target = value ? value->Dereference() : nullptr;
    return target ? static_cast<Listener*>(
                        static_cast<PLGenericObject*>(target->DynamicCast(&Listener::classInfo)))
                  : nullptr;
}

bool PLButtonSpriteClass::Listener::OnButtonPushed(ZGLSpriteButton* button, bool repeat) {
    PLContext ctx(machine_, nullptr);
    PLObject* arguments[] = {NewBorrowingWrapper(&ctx, u"ButtonSprite", button),
                             ctx.NewBoolean(repeat)};
    return CallBridgeMethod(ctx, this, u"onButtonPushed", arguments, 2);
}

bool PLButtonSpriteClass::Listener::OnChangedButtonStatus(ZGLSpriteButton* button) {
    PLContext ctx(machine_, nullptr);
    PLObject* arguments[] = {NewBorrowingWrapper(&ctx, u"ButtonSprite", button)};
    return CallBridgeMethod(ctx, this, u"onChangedButtonStatus", arguments, 1);
}

void PLButtonSpriteClass::Listener::OnBeginDrag(ZGLSpriteButton* button, double x, double y) {
    PLContext ctx(machine_, nullptr);
    PLObject* arguments[] = {NewBorrowingWrapper(&ctx, u"ButtonSprite", button), ctx.NewNumber(x),
                             ctx.NewNumber(y)};
    static_cast<void>(CallBridgeMethod(ctx, this, u"onBeginDrag", arguments, 3));
}

PLObject* PLButtonSpriteClass::Listener::Clone(PLContext* ctx) {
    auto* copy = new Listener(ctx->GetMachine(), GetOwnClass());
    copy->GetMembers().CloneFrom(ctx, GetMembers());
    return copy;
}

PLObject* PLButtonSpriteClass::Listener::Instantiate(PLContext* ctx) {
    auto* copy = new Listener(ctx->GetMachine(), GetOwnClass());
    copy->GetMembers().InstantiateFrom(ctx, GetMembers());
    return copy;
}

void PLButtonSpriteClass::ListenerClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new Listener(ctx->GetMachine(), this));
    SSystem::SParserErrorTracer tracer;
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
