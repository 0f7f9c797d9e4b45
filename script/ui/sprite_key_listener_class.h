// "SpriteKeyListener": a script class whose instances are engine key
// listeners. Key, character, input-method and command events run the
// script method of the same name ("onKeyDown", "onStartComposition" ...),
// whose defaults answer false. Two nested data classes carry the
// composition: "StartComposition", which the script fills to place the
// input method's window, and "CompositionString", the text being composed.
#pragma once

#include "runtime/string/string.h"
#include "script/class/class.h"
#include "script/ui/sprite_bridge.h"
#include "sprite/input/sprite_key_listener.h"

namespace Pellion {

class PLSpriteKeyListener
    : public PLSpriteBridge<PLSpriteKeyListener, ZerovaGL::ZGLSpriteKeyListener> {
    PL_DECLARE_BRIDGE_CLASS()

public:
    using Sprite = ZerovaGL::ZGLSprite;

    PLSpriteKeyListener(PLMachineServices* machine, PLClass* cls) : PLSpriteBridge(machine, cls) {}

    bool OnKeyDown(Sprite* sprite, u64 key, u64 flags) override;
    bool OnKeyUp(Sprite* sprite, u64 key, u64 flags) override;
    bool OnChar(Sprite* sprite, u32 character) override;
    // When the script method returned a value, the form is read back from
    // the StartComposition object it was handed (the face text stays in
    // this listener); the window applies it only on true.
    bool OnStartComposition(Sprite* sprite, StartComposition* form) override;
    bool OnEndComposition(Sprite* sprite) override;
    bool OnCompositionString(Sprite* sprite, const CompositionString* text) override;
    bool OnCommand(Sprite* sprite, const SSystem::SString& command, i64 parameter, i64 code,
                   i32 priority, bool overwritable) override;

private:
    // Fills the engine form from a StartComposition object.
    void ReadStartComposition(PLContext* ctx, PLObject* object, StartComposition* form);

    // The font face of the last form read back.
    SSystem::SString faceText_;
};

class PLSpriteKeyListenerClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;

    // "SpriteKeyListener.StartComposition": nFlags, ptStart, rctArea,
    // fsFontStyle.
    class StartCompositionClass : public PLClass {
        PL_DECLARE_CLASS()

    public:
        using PLClass::PLClass;
        void DeclareMembers(PLContext* ctx) override;
    };

    // "SpriteKeyListener.CompositionString": nFlags, strComposition,
    // nStart, nCount.
    class CompositionStringClass : public PLClass {
        PL_DECLARE_CLASS()

    public:
        using PLClass::PLClass;
        void DeclareMembers(PLContext* ctx) override;
    };
};

}  // namespace Pellion
