/*
 * Gives C++ tests a way into script state: one function turns a script global into its engine
 * sprite, the other calls a method on a string as this and returns the exception text. Both
 * release the references they took before returning.
 */
#include "script/ui/tests/sprite_bridge_helpers.h"

#include "script/ui/sprite_class.h"

namespace sprite_test {

ZerovaGL::ZGLSprite* SpriteOf(script_test::ScriptMachine& machine, const char16_t* global) {
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* value = machine.Machine().FindMember(ctx, global);
    ZerovaGL::ZGLSprite* sprite = Pellion::PLSpriteClass::GetSprite(value);
    ctx->ReleaseObject(value);
    return sprite;
}

std::string CallOnWrongThis(script_test::ScriptMachine& machine, const char16_t* className,
                            const char16_t* method, u32 nulls) {
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* text = ctx->NewString(u"not a listener");
    Pellion::PLObject* arguments[8] = {};
    Pellion::PLObject* result = ctx->CallClassMethod(text, ctx->FindClass(className), method,
                                                     arguments, nulls, false, nullptr);
    ctx->ReleaseObject(result);
    ctx->ReleaseObject(text);
    SSystem::SString message;
    // The message is read before ClearException drops the exception. A failed conversion gives
    // "?", so it can't pass for the empty text that means no exception.
    Pellion::PLObject* exception = ctx->GetPendingException();
    if (exception && !exception->ToString(message))
        message = u"?";
    ctx->ClearException();
    return script_test::Utf8(message);
}

}  // namespace sprite_test
