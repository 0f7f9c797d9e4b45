// "WindowSprite": the root sprite of a tree that the engine shows in a
// window or display of its own. It derives from "Sprite" and implements
// "Window"; its natives work on the window part of the engine window
// sprite. Its nested structure "WindowSprite.UpdateParameter" is the
// window's 32-byte frame-pacing record, and "WindowSprite.Stereo3D" names
// the stereo display methods. The static lock, unlock and testLocked give
// scripts the graphics lock itself.
//
// Engine windows exist on Windows only: elsewhere the class and its
// constants are there, but a new instance has no engine object and its
// window methods raise "this が WindowSprite ではありません".
#pragma once

#include "script/builtins/memory/structure_class.h"
#include "script/class/class.h"
#include "sprite/window/window_sprite.h"

namespace Pellion {

class PLWindowSpriteClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    // "Window" joins as an interface before the members are declared;
    // "Sprite" is the super class.
    void Initialize(PLContext* ctx) override;
    void DeclareMembers(PLContext* ctx) override;

    // The wrapper's window sprite, or null after raising
    // "this が WindowSprite ではありません".
    static ZerovaGL::ZGLWindowSprite* CastThis(PLContext* ctx, PLObject* self);

    // "WindowSprite.UpdateParameter": flagsUpdate (long), framesPerSec,
    // framesPast (int), msecLastUpdate (long), msecRendering,
    // msecFrameError (int), laid out as the window's pacing record.
    class UpdateParameterClass : public PLStructuredPointerClass {
        PL_DECLARE_CLASS()

    public:
        using PLStructuredPointerClass::PLStructuredPointerClass;
        void DeclareMembers(PLContext* ctx) override;
    };

    // "WindowSprite.Stereo3D": text constants naming the stereo display
    // methods (MonoView is the empty name).
    class Stereo3DClass : public PLClass {
        PL_DECLARE_CLASS()

    public:
        using PLClass::PLClass;
        void DeclareMembers(PLContext* ctx) override;
    };
};

}  // namespace Pellion
