// SkinManager: the engine's skin manager for scripts. It reads skin
// packages (archives whose "system.inf" declares images, text styles and
// pages by ID) and hands out their images (borrowed), text styles (new
// "TextSprite.TextStyle" objects) and new page sprites (owned).
#pragma once

#include "script/class/class.h"
#include "sprite/skin/skin_manager.h"

namespace Pellion {

class PLSkinManagerClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;

    // The wrapper's engine object, or null after raising
    // "this が SkinManager ではありません".
    static ZerovaGL::ZGLSkinManager* CastThis(PLContext* ctx, PLObject* self);
};

}  // namespace Pellion
