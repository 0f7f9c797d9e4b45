// ButtonSprite: the script side of the engine's push, check and radio
// button, a Sprite with eight appearances. Its nested classes are the
// appearance record "ButtonSprite.ButtonStyle" and "ButtonSprite.Listener",
// whose instances are the bridges through which a button reports pushes,
// status changes and drags to a script.
#pragma once

#include "script/class/class.h"
#include "script/ui/sprite_bridge.h"
#include "sprite/widgets/sprite_button.h"

namespace Pellion {

class PLButtonSpriteClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    // Derives from "Sprite".
    void Initialize(PLContext* ctx) override;
    void DeclareMembers(PLContext* ctx) override;
    // The wrapper's engine button, or null after raising
    // "this が ButtonSprite ではありません".
    static ZerovaGL::ZGLSpriteButton* CastThis(PLContext* ctx, PLObject* self);

    static constexpr int kStates = ZerovaGL::ZGLSpriteButton::statusCount;

    // The texts a record read from a script points into, per state: keep
    // them until the engine has taken the record.
    struct StyleTexts {
        SSystem::SString faces[kStates];
        SSystem::SString prohibitions[kStates];
    };
    // Fills `record` (holding its defaults) from a "ButtonSprite.ButtonStyle"
    // object; members that are missing or do not convert keep the
    // record's values, and array elements past an array's end count as
    // none. Answers `record`.
    static ZerovaGL::ZGLSpriteButton::ButtonStyle* ReadButtonStyle(
        ZerovaGL::ZGLSpriteButton::ButtonStyle* record, StyleTexts& texts, PLContext* ctx,
        PLObject* object);
    // Stores the record in the object's members; members the object lacks
    // are skipped and what the stores raise is cleared.
    static void WriteButtonStyle(PLObject* object, PLContext* ctx,
                                 const ZerovaGL::ZGLSpriteButton::ButtonStyle& record);

    // One entry per state from an array value: the engine image of each
    // element (null for none), or its 32-bit integer (0 when it does not
    // convert). Elements past the array's end are none and are never read
    // (reading them would grow the array).
    static void ReadStateImages(PLContext* ctx, PLObject* array,
                                ZerovaGL::ZGLImageObject* (&out)[kStates]);
    static void ReadStateIntegers(PLContext* ctx, PLObject* array, u32 (&out)[kStates]);

    // "ButtonSprite.ButtonStyle": typeButton, flagHitRect, maskStatus,
    // imgMask and the arrays of eight imgButton, textStyle and
    // rgbaBackColor.
    class ButtonStyleClass : public PLClass {
        PL_DECLARE_CLASS()

    public:
        using PLClass::PLClass;
        void DeclareMembers(PLContext* ctx) override;
    };

    // "ButtonSprite.Listener": its instances are the bridges below.
    class ListenerClass : public PLClass {
        PL_DECLARE_CLASS()

    public:
        using PLClass::PLClass;
        void DeclareMembers(PLContext* ctx) override;
    };

    // A script object that is also the button's listener: each engine
    // call-back runs the script method of the same name in a fresh
    // context. The button refers to the listener part through a
    // self-clearing reference, so once the script lets go of the object
    // the button calls nothing.
    class Listener : public PLSpriteBridge<Listener, ZerovaGL::ZGLSpriteButtonListener> {
        PL_DECLARE_BRIDGE_CLASS()

    public:
        Listener(PLMachineServices* machine, PLClass* cls) : PLSpriteBridge(machine, cls) {}

        bool OnButtonPushed(ZerovaGL::ZGLSpriteButton* button, bool repeat) override;
        bool OnChangedButtonStatus(ZerovaGL::ZGLSpriteButton* button) override;
        void OnBeginDrag(ZerovaGL::ZGLSpriteButton* button, double x, double y) override;
    };
};

}  // namespace Pellion
