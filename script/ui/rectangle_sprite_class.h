// "RectangleSprite": a sprite that fills a rectangle with one colour,
// derived from "Sprite". Its nested structure "RectangleSprite.RectStyle"
// is the engine's 12-byte rectangle style {size w, h; color}.
#pragma once

#include "script/builtins/memory/structure_class.h"
#include "script/class/class.h"
#include "sprite/drawer/sprite_drawer.h"

namespace Pellion {

class PLRectangleSpriteClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void Initialize(PLContext* ctx) override;
    void DeclareMembers(PLContext* ctx) override;

    // The wrapper's rectangle sprite, or null after raising
    // "this が RectangleSprite ではありません".
    static ZerovaGL::ZGLSpriteRectangle* CastThis(PLContext* ctx, PLObject* self);

    // "RectangleSprite.RectStyle": "size" (a "Size") and the 32-bit
    // "color".
    class RectStyleClass : public PLStructuredPointerClass {
        PL_DECLARE_CLASS()

    public:
        using PLStructuredPointerClass::PLStructuredPointerClass;
        void DeclareMembers(PLContext* ctx) override;
    };
};

}  // namespace Pellion
