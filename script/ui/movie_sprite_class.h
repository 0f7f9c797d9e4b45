// "MovieSprite": a sprite that plays a movie file through a media player,
// derived from "Sprite". The frames are drawn by the sprite when the tree
// is painted, or, with playDrawDirect, by the player straight into the
// window. Its methods open and close the movie and drive the player.
#pragma once

#include "script/class/class.h"
#include "sprite/movie/sprite_movie.h"

namespace Pellion {

class PLMovieSpriteClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void Initialize(PLContext* ctx) override;
    void DeclareMembers(PLContext* ctx) override;

    // The playMovie flag that makes the player draw into the window.
    static constexpr i64 playDrawDirect = 1;

    // The wrapper's movie sprite, or null after raising
    // "this が MovieSprite ではありません".
    static ZerovaGL::ZGLSpriteMovie* CastThis(PLContext* ctx, PLObject* self);
};

}  // namespace Pellion
