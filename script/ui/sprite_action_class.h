// "SpriteAction": scripts shape an engine sprite action's Bezier curves
// (position, centre, zoom, angle, transparency and the two filters) and
// hand it to a sprite, which plays and then deletes it.
#pragma once

#include "script/class/class.h"
#include "sprite/action/sprite_action.h"

namespace Pellion {

class PLSpriteActionClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
    // The wrapper's engine action, or null after raising
    // "this が SpriteAction ではありません".
    static ZerovaGL::ZGLSpriteAction* CastThis(PLContext* ctx, PLObject* self);
};

}  // namespace Pellion
