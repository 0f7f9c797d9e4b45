// ButtonSprite: the script side of the engine's push, check and radio
// button, a Sprite with eight appearances. Its nested classes are the
// appearance record "ButtonSprite.ButtonStyle" and "ButtonSprite.Listener",
// whose instances are the bridges through which a button reports pushes,
// status changes and drags to a script.
#pragma once

#include "runtime/memory/array.h"
#include "script/class/class.h"
#include "script/core/generic_object.h"
#include "sprite/widgets/sprite_button.h"

namespace Pellion {

class PLMachineServices;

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

    // Fills `record` (holding its defaults) from a "ButtonSprite.ButtonStyle"
    // object; members that are missing or do not convert keep the
    // record's values, and array elements past an array's end count as
    // none. Answers `record`.
    static ZerovaGL::ZGLSpriteButton::ButtonStyle* ReadButtonStyle(
        ZerovaGL::ZGLSpriteButton::ButtonStyle* record, PLContext* ctx, PLObject* object);
    // Stores the record in the object's members; members the object lacks
    // are skipped and what the stores raise is cleared.
    static void WriteButtonStyle(PLObject* object, PLContext* ctx,
                                 const ZerovaGL::ZGLSpriteButton::ButtonStyle& record);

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
    class Listener : public PLGenericObject, public ZerovaGL::ZGLSpriteButtonListener {
    public:
        static const NBXClassInfo classInfo;
        const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
        const char* GetClassName() const override { return classInfo.className; }
        // The script records answer with the script object, the listener's
        // with the listener part.
        bool IsKindOf(const NBXClassInfo* record) const override;
        void* DynamicCast(const NBXClassInfo* record) override;
        // Both bases bring the engine heap's operators: one of them serves.
        using PLGenericObject::operator new;
        using PLGenericObject::operator delete;

        Listener(PLMachineServices* machine, PLClass* cls);
        // Leaves every button under the graphics lock, so that no call-back
        // is running on the window thread while the object goes away.
        ~Listener() override;

        // The listener part of a script value (a reference followed), or
        // null when it is no listener.
        static Listener* FromValue(PLObject* value);

        bool OnButtonPushed(ZerovaGL::ZGLSpriteButton* button, bool repeat) override;
        bool OnChangedButtonStatus(ZerovaGL::ZGLSpriteButton* button) override;
        void OnBeginDrag(ZerovaGL::ZGLSpriteButton* button, double x, double y) override;

        PLObject* Clone(PLContext* ctx) override;
        PLObject* Instantiate(PLContext* ctx) override;

    private:
        PLMachineServices* machine_;
    };
};

}  // namespace Pellion
