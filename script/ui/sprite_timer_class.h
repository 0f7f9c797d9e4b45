// "SpriteTimer": a script class whose instances are engine sprite timers.
// A script subclass overrides "onTimer"; each update pass of a sprite the
// timer is attached to runs it, and an answer of true detaches the timer
// from that sprite.
#pragma once

#include "script/class/class.h"
#include "script/ui/sprite_bridge.h"
#include "sprite/action/sprite_action.h"

namespace Pellion {

class PLSpriteTimer : public PLSpriteBridge<PLSpriteTimer, ZerovaGL::ZGLSpriteTimer> {
    PL_DECLARE_BRIDGE_CLASS()

public:
    PLSpriteTimer(PLMachineServices* machine, PLClass* cls) : PLSpriteBridge(machine, cls) {}

    // "onTimer"(sprite, elapsed milliseconds); false when the script has
    // no matching method or it answered nothing.
    bool OnTimer(ZerovaGL::ZGLSprite* sprite, u32 elapsed) override;
};

class PLSpriteTimerClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

}  // namespace Pellion
