// "SpriteMouseListener": a script class whose instances are engine mouse
// state listeners. The engine part keeps every pointer's position and
// buttons; each event then runs the script method of the same name
// ("onMouseMove", "onLButtonDown", "afterRButtonUp" ...), whose defaults
// answer false. Natives read the pointer state.
#pragma once

#include "script/class/class.h"
#include "script/ui/sprite_bridge.h"
#include "sprite/input/sprite_mouse_listener.h"

namespace Pellion {

class PLSpriteMouseListener
    : public PLSpriteBridge<PLSpriteMouseListener, ZerovaGL::ZGLSpriteMouseStateListener> {
    PL_DECLARE_BRIDGE_CLASS()

public:
    using Sprite = ZerovaGL::ZGLSprite;

    PLSpriteMouseListener(PLMachineServices* machine, PLClass* cls)
        : PLSpriteBridge(machine, cls) {}

    bool OnMouseMove(Sprite* sprite, double x, double y, u64 flags, u64 extra) override;
    void OnMouseLeave(Sprite* sprite, u64 flags, u64 extra) override;
    bool OnMouseWheel(Sprite* sprite, i32 delta, double x, double y, u64 flags, u64 extra) override;
    bool OnLButtonDown(Sprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool OnLButtonUp(Sprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool OnLButtonDblClk(Sprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool OnRButtonDown(Sprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool OnRButtonUp(Sprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool OnRButtonDblClk(Sprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool OnMButtonDown(Sprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool OnMButtonUp(Sprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool OnMButtonDblClk(Sprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool AfterLButtonDown(Sprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool AfterLButtonUp(Sprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool AfterLButtonDblClk(Sprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool AfterRButtonDown(Sprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool AfterRButtonUp(Sprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool AfterRButtonDblClk(Sprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool AfterMButtonDown(Sprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool AfterMButtonUp(Sprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool AfterMButtonDblClk(Sprite* sprite, double x, double y, u64 flags, u64 extra) override;

private:
    // The script method of a pointer event: (sprite, x, y, flags).
    bool Forward(const char16_t* method, Sprite* sprite, double x, double y, u64 flags);
};

class PLSpriteMouseListenerClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
    // The listener part of `this`, or null after raising
    // "this が SpriteMouseStateListener ではありません".
    static ZerovaGL::ZGLSpriteMouseStateListener* CastThis(PLContext* ctx, PLObject* self);
};

}  // namespace Pellion
