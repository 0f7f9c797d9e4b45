// Test support of the bridge classes: the bridge object behind a script
// global.
#pragma once

#include <string>

#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"
#include "sprite/core/sprite.h"

namespace sprite_test {

// The bridge held by the global (borrowed: the global keeps it), or null.
template <class T>
T* BridgeOf(script_test::ScriptMachine& machine, const char16_t* global) {
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* value = machine.Machine().FindMember(ctx, global);
    T* bridge = T::FromValue(value);
    ctx->ReleaseObject(value);
    return bridge;
}

// The engine sprite held by a script global (the global keeps it), or
// null.
ZerovaGL::ZGLSprite* SpriteOf(script_test::ScriptMachine& machine, const char16_t* global);

// Calls the class's method on a string as `this`, with `nulls` null
// arguments: the message of the exception it raised ("" when none), which
// is then cleared.
std::string CallOnWrongThis(script_test::ScriptMachine& machine, const char16_t* className,
                            const char16_t* method, u32 nulls = 0);

}  // namespace sprite_test
