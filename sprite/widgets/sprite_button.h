// ZGLSpriteButton: the push button of the sprite tree. It shows one of
// eight appearances (image, background colour, caption style) chosen by a
// status computed from four flags (enabled, checked, pressed, focused),
// reacts to the mouse and the keyboard, acts as a check box or a radio
// button, repeats its push while held, can start a drag, and reports pushes
// to its listener or else as a command to its parent.
//
// Two ready-made listeners: one mirrors the button status as the image of
// another sprite, one moves another sprite's scroll position per push.
#pragma once

#include <memory>

#include "graphics/object/image_holder.h"
#include "media/audio_player_interface.h"
#include "runtime/object/reference.h"
#include "sprite/core/sprite.h"
#include "sprite/skin/image_clip.h"
#include "sprite/text/sprite_text.h"

namespace SSystem {
class SXMLDocument;
}

namespace ZerovaGL {

class ZGLImage;
class ZGLSkinManager;
class ZGLSpriteButton;

class ZGLSpriteButtonListener : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    // True when handled: the button then sends no command.
    virtual bool OnButtonPushed(ZGLSpriteButton* button, bool repeat);
    virtual bool OnChangedButtonStatus(ZGLSpriteButton* button);
    virtual void OnBeginDrag(ZGLSpriteButton* button, double x, double y);
};

class ZGLSpriteButton : public ZGLSprite {
    NBX_DECLARE_CLASS()

public:
    // Button types.
    static constexpr i32 typeNormal = 0;
    static constexpr i32 typeCheck = 1;
    static constexpr i32 typeRadio = 2;

    enum ButtonStatus : i32 {
        statusInvalid = -1,
        statusNormal = 0,
        statusFocus = 1,
        statusPushed = 2,
        statusPushedFocus = 3,
        statusActive = 4,
        statusPushedActive = 5,
        statusDisabled = 6,
        statusPushDisabled = 7,
        statusCount = 8,
    };

    // Status masks: bit (1 << status).
    static constexpr u32 flagNormal = 1;
    static constexpr u32 flagFocus = 2;
    static constexpr u32 flagPushed = 4;
    static constexpr u32 flagPushedFocus = 8;
    static constexpr u32 flagActive = 16;
    static constexpr u32 flagPushedActive = 32;
    static constexpr u32 flagDisabled = 64;
    static constexpr u32 flagPushDisabled = 128;
    static constexpr u32 flagNormal4Buttons = 71;
    static constexpr u32 flagAllStatus = 255;

    // The sprite UI flag of an item that continues the radio group of the
    // item before it.
    static constexpr u64 uiGroupContinued = 0x100;

    // The description element of each status.
    static const char16_t* const kStatusElements[statusCount];

    // The appearance record. Each text style keeps its own face text; its
    // prohibition list is the caller's (the button keeps a copy of what it
    // is given).
    struct ButtonStyle {
        i32 typeButton = typeNormal;
        bool flagHitRect = false;
        u32 maskStatus = 0;
        ZGLImageClip imgMask;
        ZGLImageClip imgButton[statusCount];
        ZGLSpriteText::TextStyle textStyle[statusCount];
        u32 rgbaBackColor[statusCount] = {};
    };

    ZGLSpriteButton();
    ~ZGLSpriteButton() override;

    // ---- sprite operations ----
    ZGLObject* Duplicate() override;
    void OnTimer(u32 elapsed) override;
    void PaintImage(ZGLPaintContextInterface* context, const ZGLPaintParameter* param,
                    ZGLImageObject* image) override;
    bool GetRectangle(ZGLRect* out) override;
    bool IsHitSprite(double x, double y) override;
    SSystem::SString GetText() override;
    void SetText(const SSystem::SString& text) override;
    void SetTextFont(const SSystem::SString& face, i32 size) override;
    void SetEnable(bool enable) override;
    bool IsButtonChecked() override;
    void CheckButton(bool check) override;
    int InvokeCommand(SSystem::SXMLDocument* command) override;
    void OnSetKeyFocus() override;
    void OnKillKeyFocus() override;
    bool OnMouseMove(double x, double y, u64 flags, u64 extra) override;
    bool OnMouseLeave(u64 flags, u64 extra) override;
    bool OnLButtonDown(double x, double y, u64 flags, u64 extra) override;
    bool OnLButtonUp(double x, double y, u64 flags, u64 extra) override;
    bool OnRButtonDown(double x, double y, u64 flags, u64 extra) override;
    bool OnRButtonUp(double x, double y, u64 flags, u64 extra) override;
    bool OnKeyDown(u64 key, u64 flags) override;
    bool OnKeyUp(u64 key, u64 flags) override;

    // ---- the button's own virtual operations ----
    virtual bool IsPressed();
    virtual void Push(bool repeat);

    // ---- status ----
    // The status the four flags give for a requested one.
    i32 ComputeButtonStatus(i32 requested);
    // The status whose appearance stands in for `status` under `mask`.
    static i32 ResolveShownStatus(u32 mask, i32 status);
    i32 GetButtonStatus() const { return status; }
    i32 GetShownStatus() const { return shownStatus; }
    // The computed status; the listener and (when enabled) the parent hear
    // of a change.
    i32 SetButtonStatus(i32 requested);

    // ---- appearance ----
    void SetButtonStyle(const ButtonStyle& style);
    const ButtonStyle& GetButtonStyle() const { return style; }
    void RebuildTextImages();
    // Null arrays leave those parts out. 0.
    int CreateSimpleButton(ZGLImageObject* const* images, bool flagHitRect, ZGLImageObject* hitMask,
                           i32 width, i32 height, const ZGLSpriteText::TextStyle& textStyle,
                           const u32* textColours, const u32* backColours, u32 maskStatus,
                           i32 typeButton);
    void SetButtonSize(i32 width, i32 height);
    i32 GetButtonWidth() const { return buttonWidth; }
    i32 GetButtonHeight() const { return buttonHeight; }
    // A new reference onto the state image shown for `status`, or null.
    ZGLImageObject* NewButtonImageReference(i32 status);
    // The rendered caption of a status, or null.
    ZGLImage* GetTextImage(i32 status) const;

    // ---- listener, sounds and settings ----
    void AttachButtonListener(ZGLSpriteButtonListener* listener);
    ZGLSpriteButtonListener* GetButtonListener() const { return listener.Get(); }
    void AttachSoundEffect(ZGLAudioPlayerInterface* focusSound,
                           ZGLAudioPlayerInterface* pushedSound);
    ZGLAudioPlayerInterface* GetFocusSound() const { return focusSound.Get(); }
    ZGLAudioPlayerInterface* GetPushedSound() const { return pushedSound.Get(); }
    void SetButtonRepeat(bool enable, u32 msecBefore, u32 msecInterval);
    void SetRightClickNotify(bool enable, i64 parameter);
    void SetStatusNotification(bool enable, i64 parameter);
    void EnableDrag(bool draggable, i32 threshold = 8);
    bool IsDragging() const { return dragging; }
    u32 GetRepeatCount() const { return repeatCount; }

    // Fills a style from a description: "arrange", "mask" and one element
    // per status.
    static void ReadButtonStyle(ZGLSkinManager* skin, ButtonStyle* style,
                                const SSystem::SXMLDocument* element);

private:
    // Shows the state image of the resolved status when it changed.
    void UpdateShownState();
    void ShowStateImage();
    // Makes `made` the button's owned listener when it configures from
    // `element`; 0.
    template <class Listener>
    int AdoptConfigured(std::unique_ptr<Listener> made, const SSystem::SXMLDocument* element);
    void PlaySound(const SSystem::SSmartReference<ZGLAudioPlayerInterface>& sound);
    void NotifyParent(i64 parameter, i64 code, bool overwritable);

    std::unique_ptr<ZGLImageObject> maskImage;
    SSystem::SSmartReference<ZGLImageObject> stateImages[statusCount];
    SSystem::SSmartReference<ZGLSpriteButtonListener> listener;
    std::unique_ptr<ZGLSpriteButtonListener> ownedListener;
    SSystem::SSmartReference<ZGLAudioPlayerInterface> focusSound;
    SSystem::SSmartReference<ZGLAudioPlayerInterface> pushedSound;
    i32 status = statusNormal;
    i32 shownStatus = statusInvalid;
    ButtonStyle style;
    // The prohibition lists of the style's text styles that are not the
    // built-in one: the style's pointers point here.
    SSystem::SString prohibitions[statusCount];
    i32 buttonWidth = 0;
    i32 buttonHeight = 0;
    SSystem::SString caption;
    bool checked = false;
    bool pressed = false;
    bool focused = false;
    u16 pointerId = 0;
    std::unique_ptr<ZGLImage> textImages[statusCount];
    ZGLLetteringContext::Point textOffsets[statusCount];
    bool repeatEnabled = false;
    u32 repeatBefore = 500;
    u32 repeatInterval = 100;
    u32 repeatCount = 0;
    u32 repeatElapsed = 0;  // kKeyHeld while held by a key
    bool rightClickNotify = false;
    bool statusNotify = false;
    i64 rightClickParam = 0;
    i64 statusParam = 0;
    bool draggable = false;
    bool dragging = false;
    i32 dragThreshold = 8;
    double pressX = 0;
    double pressY = 0;

    static constexpr u32 kKeyHeld = 0xFFFFFFFFu;
};

// Shows the button's status as the image of another sprite.
class ZGLSpriteButtonStatusReflectionListener : public ZGLSpriteButtonListener {
    NBX_DECLARE_CLASS()

public:
    // 0 when the button sits on a formed page with a skin and "target"
    // names a sprite of it; else 1.
    int Configure(ZGLSpriteButton* button, const SSystem::SXMLDocument* element);
    // Configures without a page: the target and the clip of each status.
    void SetReflection(ZGLSprite* target,
                       const ZGLImageClip (&clips)[ZGLSpriteButton::statusCount]);
    bool OnChangedButtonStatus(ZGLSpriteButton* button) override;
    u32 GetStatusMask() const { return maskStatus; }

private:
    SSystem::SSmartReference<ZGLSprite> target;
    SSystem::SSmartReference<ZGLImageObject> images[ZGLSpriteButton::statusCount];
    u32 maskStatus = 0;
    ZGLImageClip clips[ZGLSpriteButton::statusCount];
};

// Moves another sprite's scroll position by an offset per push.
class ZGLSpriteScrollButtonListener : public ZGLSpriteButtonListener {
    NBX_DECLARE_CLASS()

public:
    static constexpr i32 axisNone = 0;
    static constexpr i32 axisHorizontal = 1;
    static constexpr i32 axisVertical = 2;

    // 0 when the button sits on a formed page and "target" names a sprite
    // of it; else 1.
    int Configure(ZGLSpriteButton* button, const SSystem::SXMLDocument* element);
    void SetScrollTarget(ZGLSprite* sprite, i32 offset, i32 axis);
    // Moves the target; false, so the command still goes out.
    bool OnButtonPushed(ZGLSpriteButton* button, bool repeat) override;

private:
    SSystem::SSmartReference<ZGLSprite> target;
    i32 offset = 1;
    i32 axis = axisNone;
};

// How the listeners' descriptions find the skin of the formed page a
// button sits on. The query answers a formed page's skin manager; a host
// may put another in its place (null: no sprite has a skin). It answers
// null for a sprite that is not a page with a skin.
using ZGLFormedPageSkinQuery = ZGLSkinManager* (*)(ZGLSprite* page);
ZGLFormedPageSkinQuery& zglFormedPageSkinQuery();
ZGLSkinManager* zglFormedPageSkinOf(ZGLSprite* page);

}  // namespace ZerovaGL
