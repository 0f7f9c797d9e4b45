// The button's behaviour: mouse and key input, pushing and repeating,
// check and radio groups, settings, description elements and the style
// reader.
#include <cmath>

#include "runtime/xml/xml_document.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/input/sprite_mouse_listener.h"
#include "sprite/skin/skin_manager.h"
#include "sprite/widgets/sprite_button.h"

namespace ZerovaGL {

using SSystem::SString;
using SSystem::SXMLDocument;

namespace {

// Turns pointer and key input into pushes, and reads the settings and style that shape them. A
// press only records state; the release clears it and then calls Push, which the repeat timer also
// uses. Push updates a check or radio button first, then offers the event to the listener and
// falls back to notifying the parent. A drag or a leaving pointer clears the pressed state, so the
// release that follows pushes nothing. InvokeCommand passes description elements on to the setters
// or installs a configured listener, and ReadButtonStyle overlays a style element on an existing
// style.
constexpr u64 kKeySpace = 32;
constexpr u64 kKeyReturn = 13;

bool IsPushKey(u64 key, u64 flags) {
    // Only a bare key counts: with any flag bit set, the key goes on to the base class instead.
    return (key == kKeySpace || key == kKeyReturn) && flags == 0;
}

u16 PointerIdOf(u64 flags) {
    return static_cast<u16>(flags & kSpritePointerIndexMask);
}

}  // namespace

// ---- settings ----

void ZGLSpriteButton::AttachButtonListener(ZGLSpriteButtonListener* value) {
    SpriteLock lock;
    listener = value;
    // The owned listener goes only when another one replaces it. Without the comparison, attaching
    // the owned listener again would destroy the object just stored in the reference.
    if (ownedListener && ownedListener.get() != value)
        ownedListener.reset();
}

template <class Listener>
int ZGLSpriteButton::AdoptConfigured(std::unique_ptr<Listener> made, const SXMLDocument* element) {
    // Configure runs before anything is replaced, so a failure leaves the current listener
    // attached and working.
    if (made->Configure(this, element) != 0)
        return 0;  // the element is handled; the listener is dropped
    SpriteLock lock;
    // The reference is moved to the new listener before the assignment below destroys the
    // previously owned one. The address stays valid because moving the unique_ptr does not move
    // the object.
    listener = made.get();
    ownedListener = std::move(made);
    return 0;
}

void ZGLSpriteButton::AttachSoundEffect(ZGLAudioPlayerInterface* focus,
                                        ZGLAudioPlayerInterface* pushed) {
    focusSound = focus;
    pushedSound = pushed;
}

void ZGLSpriteButton::SetButtonRepeat(bool enable, u32 msecBefore, u32 msecInterval) {
    SpriteLock lock;
    repeatEnabled = enable;
    repeatBefore = msecBefore;
    repeatInterval = msecInterval;
}

void ZGLSpriteButton::SetRightClickNotify(bool enable, i64 parameter) {
    SpriteLock lock;
    rightClickNotify = enable;
    rightClickParam = parameter;
}

void ZGLSpriteButton::SetStatusNotification(bool enable, i64 parameter) {
    SpriteLock lock;
    statusNotify = enable;
    statusParam = parameter;
}

void ZGLSpriteButton::EnableDrag(bool enable, i32 threshold) {
    SpriteLock lock;
    draggable = enable;
    dragThreshold = threshold;
}

void ZGLSpriteButton::PlaySound(const SSystem::SSmartReference<ZGLAudioPlayerInterface>& sound) {
    if (ZGLAudioPlayerInterface* player = sound.Get())
        NBX_IGNORE_STATUS(player->Play(0), "a sound that cannot play leaves the button silent");
}

// ---- pushing ----

bool ZGLSpriteButton::IsPressed() {
    return pressed;
}

// The checked state changes before the listener is called, so the listener already sees the new
// value. A check button toggles on each push, while a radio button can only be switched on this
// way. The parent is notified only when there is no listener or the listener returns false.
void ZGLSpriteButton::Push(bool repeat) {
    SpriteLock lock;
    PlaySound(pushedSound);
    if (style.typeButton == typeCheck)
        CheckButton(!checked);
    else if (style.typeButton == typeRadio)
        CheckButton(true);
    ZGLSpriteButtonListener* l = listener.Get();
    if (!l || !l->OnButtonPushed(this, repeat))
        NotifyParent(0, 0, false);
}

void ZGLSpriteButton::OnTimer(u32 elapsed) {
    ZGLSprite::OnTimer(elapsed);
    SpriteLock lock;
    // A press made by key stores kKeyHeld in repeatElapsed, which keeps the timer from repeating
    // it.
    if (!pressed || !repeatEnabled || repeatElapsed == kKeyHeld)
        return;
    repeatElapsed += elapsed;
    // The first repeat waits for repeatBefore, later ones for repeatInterval. With 500 and 100 and
    // a timer step of 60, the ninth call reaches 540 and pushes, 40 is carried over, and the tenth
    // call reaches 100 and pushes again.
    const u32 threshold = repeatCount == 0 ? repeatBefore : repeatInterval;
    if (repeatElapsed >= threshold) {
        // Subtracting the threshold instead of zeroing keeps the surplus, so the average rate
        // holds. One call pushes at most once, however long the step was.
        repeatElapsed -= threshold;
        ++repeatCount;
        Push(true);
    }
}

// ---- checking ----

bool ZGLSpriteButton::IsButtonChecked() {
    return checked;
}

void ZGLSpriteButton::CheckButton(bool check) {
    SpriteLock lock;
    // The status is applied again after the flag changes, so that SetButtonStatus runs with the
    // new checked value while the focus or normal state stays as it was.
    const i32 remembered = status;
    checked = check;
    SetButtonStatus(remembered);
    // Unchecking ends here. This also stops the recursion, since the loop below calls
    // CheckButton(false) on the other radio buttons of the group.
    if (!check || style.typeButton != typeRadio)
        return;
    ZGLSprite* owner = GetParent();
    if (!owner)
        return;
    const u32 count = owner->GetChildCount();
    u32 j = 0;
    while (j < count && owner->GetChildAt(j) != this)
        ++j;
    if (j == count)
        return;
    // A group is a run of neighbouring children: its first member lacks uiGroupContinued and the
    // following ones carry it. If children 1 and 2 of four carry the flag, checking child 2 walks
    // back to 0 and forward to 3, so children 0 and 1 are unchecked.
    auto continues = [&](u32 index) {
        ZGLSprite* sibling = owner->GetChildAt(index);
        return sibling && (sibling->GetUIFlags() & uiGroupContinued);
    };
    u32 start = j;
    while (start > 0 && continues(start))
        --start;
    u32 end = j + 1;
    while (end < count && continues(end))
        ++end;
    for (u32 k = start; k < end; ++k) {
        ZGLSprite* sibling = owner->GetChildAt(k);
        if (sibling && sibling != this)
            sibling->CheckButton(false);
    }
}

void ZGLSpriteButton::SetEnable(bool enable) {
    ZGLSprite::SetEnable(enable);
    // Applies the unchanged status again now that the base class has stored the new enabled state.
    SetButtonStatus(status);
}

// ---- focus and input ----

void ZGLSpriteButton::OnSetKeyFocus() {
    ZGLSprite::OnSetKeyFocus();
    focused = true;
    SetButtonStatus(statusFocus);
}

void ZGLSpriteButton::OnKillKeyFocus() {
    ZGLSprite::OnKillKeyFocus();
    focused = false;
    // A button still held down keeps its status, and the release or the leaving pointer sets the
    // next one.
    if (!IsPressed())
        SetButtonStatus(statusNormal);
}

bool ZGLSpriteButton::OnLButtonDown(double x, double y, u64 flags, u64) {
    if (uiFlags & uiFocusable)
        static_cast<void>(SetKeyFocus());
    if (!IsEnabled())
        return false;
    pressed = true;
    // The pointer is remembered so that the release or leave of another pointer does not end this
    // press.
    pointerId = PointerIdOf(flags);
    repeatCount = 0;
    repeatElapsed = 0;
    SetButtonStatus(statusFocus);
    pressX = x;
    pressY = y;
    return true;
}

bool ZGLSpriteButton::OnMouseMove(double x, double y, u64 flags, u64 extra) {
    if (IsEnabled()) {
        // Tested before SetButtonStatus below, because the sound depends on the status the button
        // had before this move.
        if (status == statusNormal || status == statusPushed)
            PlaySound(focusSound);
        // The distance is measured in a straight line from the press point. With a press at (10,
        // 10) and a threshold of 5, moving to (13, 14) gives exactly 5 and starts the drag.
        if (draggable && pressed && !dragging &&
            std::hypot(x - pressX, y - pressY) >= static_cast<double>(dragThreshold)) {
            dragging = true;
            // Clearing pressed turns the press into a drag: the release no longer pushes, and the
            // timer stops repeating. The listener receives the press point, not the current
            // position.
            pressed = false;
            if (ZGLSpriteButtonListener* l = listener.Get())
                l->OnBeginDrag(this, pressX, pressY);
        }
        pointerId = PointerIdOf(flags);
        SetButtonStatus(statusFocus);
    }
    return ZGLSprite::OnMouseMove(x, y, flags, extra);
}

bool ZGLSpriteButton::OnMouseLeave(u64 flags, u64 extra) {
    if (PointerIdOf(flags) == pointerId) {
        pressed = false;
        focused = false;
        dragging = false;
        SetButtonStatus(statusNormal);
    }
    return ZGLSprite::OnMouseLeave(flags, extra);
}

bool ZGLSpriteButton::OnLButtonUp(double, double, u64 flags, u64) {
    // The release of a pointer other than the remembered one is consumed without changing
    // anything.
    if (PointerIdOf(flags) != pointerId)
        return true;
    dragging = false;
    if (pressed) {
        // Cleared before Push, so a listener that asks IsPressed during the call gets false.
        pressed = false;
        Push(false);
        SetButtonStatus(statusFocus);
    }
    return true;
}

bool ZGLSpriteButton::OnRButtonDown(double, double, u64, u64) {
    // A button with an empty id does not report right clicks even when the notification is on.
    if (!rightClickNotify || id.GetLength() == 0)
        return false;
    NotifyParent(rightClickParam, 0, false);
    return true;
}

bool ZGLSpriteButton::OnRButtonUp(double, double, u64, u64) {
    return false;
}

bool ZGLSpriteButton::OnKeyDown(u64 key, u64 flags) {
    if (!IsPushKey(key, flags))
        return ZGLSprite::OnKeyDown(key, flags);
    pressed = true;
    focused = true;
    repeatCount = 0;
    // Marks the press as made by key, so OnTimer leaves it alone; the push comes from OnKeyUp.
    repeatElapsed = kKeyHeld;
    SetButtonStatus(statusFocus);
    return true;
}

bool ZGLSpriteButton::OnKeyUp(u64 key, u64 flags) {
    if (!IsPushKey(key, flags))
        return ZGLSprite::OnKeyUp(key, flags);
    if (pressed) {
        pressed = false;
        Push(false);
        SetButtonStatus(statusFocus);
    }
    return true;
}

// ---- description elements ----

int ZGLSpriteButton::InvokeCommand(SXMLDocument* command) {
    if (!command || command->GetKind() != SXMLDocument::typeElement)
        return 1;
    const SString& tag = command->GetTag();
    if (tag.CompareWide(u"right_click") == 0) {
        // The current value serves as the default here and in the elements below, so an omitted
        // attribute keeps the earlier setting.
        SetRightClickNotify(true, command->GetAttributeNumber(u"parameter", rightClickParam));
        return 0;
    }
    if (tag.CompareWide(u"push_repeat") == 0) {
        SetButtonRepeat(
            true, static_cast<u32>(command->GetAttributeNumber(u"before_repeat", repeatBefore)),
            static_cast<u32>(command->GetAttributeNumber(u"interval", repeatInterval)));
        return 0;
    }
    if (tag.CompareWide(u"status_notification") == 0) {
        SetStatusNotification(true, command->GetAttributeNumber(u"parameter", statusParam));
        return 0;
    }
    if (tag.CompareWide(u"status_reflection") == 0)
        return AdoptConfigured(std::make_unique<ZGLSpriteButtonStatusReflectionListener>(),
                               command);
    if (tag.CompareWide(u"scroll") == 0)
        return AdoptConfigured(std::make_unique<ZGLSpriteScrollButtonListener>(), command);
    if (tag.CompareWide(u"drag") == 0) {
        SString enable;
        command->GetAttributeString(enable, u"enable", u"true");
        // Leaving out the attribute enables dragging; any text other than exactly "true" disables
        // it.
        EnableDrag(enable.CompareWide(u"true") == 0,
                   static_cast<i32>(command->GetAttributeNumber(u"threshold", dragThreshold)));
        return 0;
    }
    return ZGLSprite::InvokeCommand(command);
}

void ZGLSpriteButton::ReadButtonStyle(ZGLSkinManager* skin, ButtonStyle* out,
                                      const SXMLDocument* element) {
    if (!out || !element)
        return;
    if (const SXMLDocument* arrange = element->GetChildByTag(u"arrange")) {
        if (const SString* type = arrange->GetAttribute(u"type")) {
            if (type->CompareWide(u"button") == 0)
                out->typeButton = typeNormal;
            else if (type->CompareWide(u"check") == 0)
                out->typeButton = typeCheck;
            else if (type->CompareWide(u"radio") == 0)
                out->typeButton = typeRadio;
        }
    }
    // A missing or empty image attribute leaves the clip as it was, so a style can override single
    // images. An image named without a skin to resolve it resets the clip.
    auto parseClip = [skin](ZGLImageClip* clip, const SXMLDocument* e) {
        const SString* text = e->GetAttribute(u"image");
        if (text && !text->IsEmpty()) {
            if (skin)
                static_cast<void>(skin->ParseImageClip(clip, text->GetText()));
            else
                clip->Reset(nullptr);
        }
    };
    if (const SXMLDocument* mask = element->GetChildByTag(u"mask")) {
        parseClip(&out->imgMask, mask);
        if (const SString* rect = mask->GetAttribute(u"rect"))
            out->flagHitRect = rect->CompareWide(u"true") == 0;
    }
    for (i32 i = 0; i < statusCount; ++i) {
        const SXMLDocument* state = element->GetChildByTag(kStatusElements[i]);
        if (!state)
            continue;
        parseClip(&out->imgButton[i], state);
        out->rgbaBackColor[i] =
            static_cast<u32>(state->GetAttributeNumber(u"color", out->rgbaBackColor[i]));
        // Records which states the element described: index 0 sets bit 1, index 2 sets bit 4. Bits
        // set by an earlier read stay set.
        out->maskStatus |= 1u << i;
        ZGLSpriteText::ReadTextStyle(&out->textStyle[i], state);
    }
}

}  // namespace ZerovaGL
