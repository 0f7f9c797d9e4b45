// SpriteTimer: the bridge of an engine timer to the script method "onTimer".
#include "script/ui/sprite_timer_class.h"

#include "runtime/parse/parser_error.h"

PL_IMPLEMENT_BRIDGE_CLASS(PLSpriteTimer);
PL_IMPLEMENT_CLASS(PLSpriteTimerClass, PLClass);

namespace Pellion {

bool PLSpriteTimer::OnTimer(ZerovaGL::ZGLSprite* sprite, u32 elapsed) {
    return RunBridgeEvent(false, [&] {
        PLBridgeCall call(GetMachine(), this, u"onTimer");
        if (!call.HasMethod())
            return false;
        call.AddSprite(sprite);
        call.AddInteger(elapsed);
        return call.Answer();
    });
}

void PLSpriteTimerClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLSpriteTimer(ctx->GetMachine(), this));
    SSystem::SParserErrorTracer tracer;
    // Abstract: a script subclass gives the body.
    const PLMethodEntry methods[] = {
        {u"onTimer", 2, 0, nullptr, u"boolean", u"Sprite sprite, int msecPast"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
