// Sprite: the script class over the engine's sprite tree. Its natives serve
// every derived sprite class too (TextSprite, ButtonSprite, WindowSprite
// ...), since their engine objects are sprites and pass CastThis. The
// nested record "Sprite.Parameter" carries a copy of a sprite's parameter
// block between scripts and the engine.
#pragma once

#include <vector>

#include "script/class/class.h"
#include "sprite/core/sprite.h"

namespace Pellion {

class PLSpriteClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;

    // The wrapper's engine sprite (of any sprite class), or null after
    // raising "this が Sprite ではありません".
    static ZerovaGL::ZGLSprite* CastThis(PLContext* ctx, PLObject* self);
    // The engine sprite behind a script value, or null; raises nothing.
    static ZerovaGL::ZGLSprite* GetSprite(PLObject* value);
    // A new wrapper of class "Sprite" that borrows the engine sprite (it
    // empties when the sprite dies); null for a null sprite or when the
    // wrapper cannot be made.
    static PLObject* NewBorrowedSprite(PLContext* ctx, ZerovaGL::ZGLSprite* sprite);

    // "Sprite.Parameter": a plain record of a sprite's parameter block.
    class ParameterClass : public PLClass {
        PL_DECLARE_CLASS()

    public:
        using PLClass::PLClass;
        void DeclareMembers(PLContext* ctx) override;

        // Fills `block` (which keeps its values where the record says
        // nothing about them) from a record; the record's vertices are
        // copied into `vertices`, at which the block then points.
        static void ReadParameter(ZerovaGL::ZGLSprite::Parameter& block, PLContext* ctx,
                                  std::vector<float>& vertices, PLObject* record);
        // Stores a block in a record; a member the record cannot take is
        // skipped.
        static void WriteParameter(PLObject* record, PLContext* ctx,
                                   const ZerovaGL::ZGLSprite::Parameter& block);
    };
};

}  // namespace Pellion
