// The button's status machine, its appearance (style, state images, caption
// images), painting, hit test and copy.
#include "sprite/widgets/sprite_button.h"

#include "graphics/object/image_holder.h"
#include "raster/paint/paint_context_interface.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/widgets/widget_values.h"

// Keeps a button's look in step with its state. ComputeButtonStatus turns a requested status and
// the button's flags into the logical status, ResolveShownStatus finds the closest one the style
// has an appearance for, and ShowStateImage attaches that picture. Captions are rendered ahead of
// time, one image per status in the style's mask, so painting, measuring and hit testing only read
// them. They are looked up by shownStatus, which can be statusInvalid (-1) and is therefore
// checked before it is used as an index.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteButton, ZerovaGL::ZGLSprite);

namespace ZerovaGL {

const char16_t* const ZGLSpriteButton::kStatusElements[statusCount] = {
    u"normal", u"focus",         u"pushed",   u"pushed_focus",
    u"active", u"active_pushed", u"disabled", u"push_disabled",
};

namespace {

bool HasBit(u32 mask, i32 status) {
    // The range is tested before the shift, because shifting by a negative count or by 32 and more
    // is undefined.
    return status >= 0 && status < 32 && (mask >> status) & 1u;
}

bool ValidStatus(i32 status) {
    return status >= 0 && status < ZGLSpriteButton::statusCount;
}

}  // namespace

ZGLSpriteButton::ZGLSpriteButton() {
    uiFlags |= uiFocusable;
}

ZGLSpriteButton::~ZGLSpriteButton() {
    // The parent may be painting this button on another thread: leave it
    // under the lock, however long that takes, before anything is freed.
    SpriteDestructionLock lock;
    if (ZGLSprite* owner = GetParent())
        static_cast<void>(owner->DetachChild(this));
    SetImage(nullptr, nullptr);
    // The reference may point at the owned listener, so it lets go before that object is freed.
    listener.Detach();
    ownedListener.reset();
    for (auto& text : textImages)
        text.reset();
    for (auto& reference : stateImages)
        reference.Detach();
    maskImage.reset();
}

// ---- status ----

i32 ZGLSpriteButton::ComputeButtonStatus(i32 requested) {
    // Being disabled outranks the other flags: press and focus are ignored, and only the check
    // mark chooses between the two disabled looks.
    if (!IsEnabled())
        return checked ? statusPushDisabled : statusDisabled;
    i32 value = requested;
    // The button is enabled here, so a request for a disabled status is read as its enabled
    // counterpart.
    if (value == statusDisabled)
        value = statusNormal;
    else if (value == statusPushDisabled)
        value = statusPushed;
    if (focused && (uiFlags & uiFocused)) {
        if (value == statusNormal)
            value = statusFocus;
        else if (value == statusPushed)
            value = statusPushedFocus;
    }
    // The checked flag, not the request, decides between the plain and pushed variants. On a
    // focused, checked button a request for normal becomes focus and then pushed focus; on an
    // unchecked one a request for pushed falls back to normal.
    if (checked) {
        if (value == statusNormal)
            value = statusPushed;
        else if (value == statusFocus)
            value = statusPushedFocus;
        else if (value == statusActive)
            value = statusPushedActive;
    } else {
        if (value == statusPushed)
            value = statusNormal;
        else if (value == statusPushedFocus)
            value = statusFocus;
        else if (value == statusPushedActive)
            value = statusActive;
    }
    // The press is applied last, over focus: normal and focus become active, pushed and pushed
    // focus become pushed active.
    if (pressed)
        return value == statusPushed || value == statusPushedFocus ? statusPushedActive
                                                                   : statusActive;
    return value;
}

// Walks from the wanted status to one whose bit is set in the mask. Normal is the last resort and
// is returned even when its own bit is missing. With mask 71 (normal, focus, pushed, disabled),
// pushed active finds neither active nor pushed focus and ends at pushed.
i32 ZGLSpriteButton::ResolveShownStatus(u32 mask, i32 value) {
    // Every step moves down the chain 7 -> 2 -> 1 -> 0, 5/4 -> 3 -> 2, or
    // ends; values outside the table end at once.
    while (value != statusNormal && !HasBit(mask, value)) {
        switch (value) {
            case statusPushDisabled:
                if (HasBit(mask, statusDisabled))
                    return statusDisabled;
                value = statusPushed;
                break;
            case statusDisabled:
                return statusNormal;
            case statusPushedActive:
                if (HasBit(mask, statusActive))
                    return statusActive;
                value = statusPushedFocus;
                break;
            case statusActive:
                if (HasBit(mask, statusPushedActive))
                    return statusPushedActive;
                value = statusPushedFocus;
                break;
            case statusPushedFocus:
                value = statusPushed;
                break;
            case statusPushed:
                value = statusFocus;
                break;
            case statusFocus:
                // Focus may borrow the pushed look. When the walk came down from pushed, that bit
                // is already known to be missing, so the result is normal and the walk cannot
                // circle.
                return HasBit(mask, statusPushed) ? statusPushed : statusNormal;
            default:
                return value;
        }
    }
    return value;
}

i32 ZGLSpriteButton::SetButtonStatus(i32 requested) {
    const i32 computed = ComputeButtonStatus(requested);
    if (computed == status)
        return computed;
    // Stored before anything else, because UpdateShownState resolves from this member and a
    // listener asking GetButtonStatus must get the new value.
    status = computed;
    UpdateShownState();
    SpriteLock lock;
    // The listener's answer is ignored here, so the parent's notification does not depend on it.
    if (ZGLSpriteButtonListener* l = listener.Get())
        static_cast<void>(l->OnChangedButtonStatus(this));
    if (statusNotify)
        NotifyParent(statusParam, static_cast<i64>(computed), true);
    return computed;
}

void ZGLSpriteButton::NotifyParent(i64 parameter, i64 code, bool overwritable) {
    ZGLSprite* owner = GetParent();
    // A button without an id sends no command.
    if (owner && id.GetLength() != 0)
        static_cast<void>(owner->OnCommand(id, parameter, code, 0, overwritable));
}

void ZGLSpriteButton::ShowStateImage() {
    if (ValidStatus(shownStatus))
        AttachAnimation(stateImages[shownStatus].Get(), style.imgButton[shownStatus].clip);
    else
        AttachAnimation(nullptr, nullptr);
}

void ZGLSpriteButton::UpdateShownState() {
    SpriteLock lock;
    const i32 shown = ResolveShownStatus(style.maskStatus, status);
    if (shown == shownStatus)
        return;
    shownStatus = shown;
    ShowStateImage();
    InvalidateInParent();
}

// ---- appearance ----

void ZGLSpriteButton::SetButtonStyle(const ButtonStyle& value) {
    SpriteLock lock;
    // The caller's prohibition lists may die with the record: copied first,
    // since the record may point into this button's own copies.
    SSystem::SString kept[statusCount];
    for (i32 i = 0; i < statusCount; ++i) {
        const char16_t* list = value.textStyle[i].context.strProhibition;
        // The built-in list is recognised by its address and stays shared; other lists are copied
        // as text.
        if (list && list != kLetteringProhibition)
            kept[i] = SSystem::SString(list);
    }
    style = value;
    for (i32 i = 0; i < statusCount; ++i) {
        const char16_t*& list = style.textStyle[i].context.strProhibition;
        prohibitions[i] = kept[i];
        // Only the address is tested here, since the old text may be gone by now. The pointer is
        // then moved onto the button's own copy, which lives as long as the style does.
        if (list && list != kLetteringProhibition)
            list = prohibitions[i].GetText();
    }
    maskImage.reset();
    if (ZGLImageObject* mask = style.imgMask.GetImage())
        maskImage.reset(mask->NewReference(style.imgMask.clip, -1, 0));
    for (i32 i = 0; i < statusCount; ++i) {
        // Statuses outside the mask are detached, so no picture of the previous style stays
        // behind.
        if (HasBit(style.maskStatus, i))
            stateImages[i] = style.imgButton[i].GetImage();
        else
            stateImages[i].Detach();
    }
    // Resolving a valid status never gives this value, so RebuildTextImages sees a change and
    // attaches the new style's picture even when the same status is shown as before.
    shownStatus = statusInvalid;
    RebuildTextImages();
}

void ZGLSpriteButton::RebuildTextImages() {
    SpriteLock lock;
    // Done while the old captions still exist, because GetRectangle counts them in the button's
    // area.
    InvalidateInParent();
    for (auto& text : textImages)
        text.reset();
    if (!caption.IsEmpty()) {
        for (i32 i = 0; i < statusCount; ++i) {
            if (!HasBit(style.maskStatus, i))
                continue;
            ZGLLetteringContext::Point origin;
            textImages[i].reset(
                ZGLSpriteText::RenderText(&origin, style.textStyle[i], caption.GetText()));
            // The offset is written only along with an image; readers check the image before they
            // use it. A status whose caption could not be rendered is drawn without one.
            if (textImages[i])
                textOffsets[i] = origin;
        }
    }
    const i32 shown = ResolveShownStatus(style.maskStatus, status);
    if (shown != shownStatus) {
        shownStatus = shown;
        ShowStateImage();
        InvalidateInParent();
    }
}

int ZGLSpriteButton::CreateSimpleButton(ZGLImageObject* const* images, bool flagHitRect,
                                        ZGLImageObject* hitMask, i32 width, i32 height,
                                        const ZGLSpriteText::TextStyle& textStyle,
                                        const u32* textColours, const u32* backColours,
                                        u32 maskStatus, i32 typeButton) {
    ButtonStyle made;
    made.typeButton = typeButton;
    made.flagHitRect = flagHitRect;
    made.maskStatus = maskStatus;
    made.imgMask.Reset(hitMask);
    for (i32 i = 0; i < statusCount; ++i) {
        // The arrays are indexed by status, not packed: with mask 71 entries 0, 1, 2 and 6 are
        // read, so an array given with it must reach index 6.
        if (!HasBit(maskStatus, i))
            continue;
        if (images) {
            made.imgButton[i].Reset(images[i]);
            if (images[i]) {
                const ZGLImageObject::Size size = images[i]->GetImageSize();
                made.imgButton[i].width = size.width;
                made.imgButton[i].height = size.height;
            }
        }
        made.textStyle[i] = textStyle;
        if (textColours)
            made.textStyle[i].decoration.rgbaBody = textColours[i];
        if (backColours)
            made.rgbaBackColor[i] = backColours[i];
    }
    SetButtonSize(width, height);
    SetButtonStyle(made);
    return 0;
}

void ZGLSpriteButton::SetButtonSize(i32 width, i32 height) {
    SpriteLock lock;
    // Invalidated before and after the change, so that both the old and the new area are
    // repainted.
    InvalidateInParent();
    buttonWidth = width;
    buttonHeight = height;
    InvalidateInParent();
}

ZGLImageObject* ZGLSpriteButton::NewButtonImageReference(i32 value) {
    SpriteLock lock;
    const i32 shown = ResolveShownStatus(style.maskStatus, value);
    if (!ValidStatus(shown))
        return nullptr;
    ZGLImageObject* picture = stateImages[shown].Get();
    // The caller owns the returned reference. The state image itself stays with the button.
    return picture ? picture->NewReference(style.imgButton[shown].clip, -1, 0) : nullptr;
}

ZGLImage* ZGLSpriteButton::GetTextImage(i32 value) const {
    return ValidStatus(value) ? textImages[value].get() : nullptr;
}

SSystem::SString ZGLSpriteButton::GetText() {
    SpriteLock lock;
    return caption;
}

void ZGLSpriteButton::SetText(const SSystem::SString& text) {
    SpriteLock lock;
    caption = text;
    RebuildTextImages();
}

void ZGLSpriteButton::SetTextFont(const SSystem::SString& face, i32 size) {
    SpriteLock lock;
    for (ZGLSpriteText::TextStyle& text : style.textStyle) {
        text.font.strFace = face;
        // A size of 0 changes the face and keeps each status's own size.
        if (size != 0)
            text.font.nSize = size;
    }
    RebuildTextImages();
}

// ---- painting and geometry ----

void ZGLSpriteButton::PaintImage(ZGLPaintContextInterface* context, const ZGLPaintParameter* p,
                                 ZGLImageObject* picture) {
    if (!context || !p)
        return;
    SpriteLock lock;
    const bool shown = ValidStatus(shownStatus);
    // Runs a draw at the button's place inside a pushed transformation. With an affine matrix the
    // paint point is added to its translation (a13 of 5 and x of 10 give 15) and the draw starts
    // at 0, 0; without one the draw gets the paint point itself. A failed push skips both the draw
    // and the pop, which keeps the context's stack balanced.
    auto underOwnPlace = [&](auto draw) {
        if (context->PushTransformation() != NBX_SUCCESS)
            return;
        if (p->pAffine) {
            ZGLAffine moved = *p->pAffine;
            moved.a13 += static_cast<float>(p->ptPaint.x);
            moved.a23 += static_cast<float>(p->ptPaint.y);
            NBX_IGNORE_STATUS(
                context->AddTransformation(&moved, static_cast<u32>(p->nTransparency)),
                "a pushed state always takes a transformation");
            draw(0, 0);
        } else {
            draw(p->ptPaint.x, p->ptPaint.y);
        }
        NBX_IGNORE_STATUS(context->PopTransformation(), "the state pushed above is there");
    };
    // The order is background, picture, caption, each over the one before. A background colour of
    // 0 means none, and the fill needs an explicit button size.
    if (shown && buttonWidth != 0 && buttonHeight != 0 && style.rgbaBackColor[shownStatus] != 0) {
        underOwnPlace([&](i32 x, i32 y) {
            NBX_IGNORE_STATUS(context->FillRectangle(x, y, buttonWidth, buttonHeight,
                                                     style.rgbaBackColor[shownStatus], 0.0,
                                                     static_cast<i32>(p->nFlags)),
                              "a rectangle outside the target fills nothing");
        });
    }
    if (picture)
        NBX_IGNORE_STATUS(context->DrawImage(p, picture, nullptr),
                          "a picture the context cannot draw is left out of the frame");
    if (shown && textImages[shownStatus]) {
        underOwnPlace([&](i32 x, i32 y) {
            ZGLPaintParameter text;
            text.nFlags = p->nFlags;
            // With an affine matrix the transparency was already handed over with the
            // transformation, so passing it again would apply it twice.
            text.nTransparency = p->pAffine ? 0 : p->nTransparency;
            text.ptPaint = {x + textOffsets[shownStatus].x, y + textOffsets[shownStatus].y};
            NBX_IGNORE_STATUS(context->DrawImage(&text, textImages[shownStatus].get(), nullptr),
                              "a caption the context cannot draw is left out");
        });
    }
}

bool ZGLSpriteButton::GetRectangle(ZGLRect* out) {
    SpriteLock lock;
    ZGLRect joined;
    bool any = ZGLSprite::GetRectangle(&joined);
    auto add = [&](ZGLRect local) { zglJoinInParent(*this, local, &joined, &any); };
    if (ValidStatus(shownStatus) && textImages[shownStatus]) {
        const ZGLImageObject::Size size = textImages[shownStatus]->GetImageSize();
        const ZGLLetteringContext::Point& o = textOffsets[shownStatus];
        // Right and bottom edges are inclusive: a caption 20 wide at x 5 covers 5 to 24, hence the
        // -1.
        add({o.x, o.y, o.x + size.width - 1, o.y + size.height - 1});
    }
    if (buttonWidth != 0 && buttonHeight != 0)
        add({0, 0, buttonWidth - 1, buttonHeight - 1});
    // The caller's rectangle is left untouched when there is nothing to measure.
    if (any)
        *out = joined;
    return any;
}

bool ZGLSpriteButton::IsHitSprite(double x, double y) {
    SpriteLock lock;
    // The cast turns a negative transparency into a huge value, so only 0 to 255 can be hit.
    if (!visible || static_cast<u32>(param.nTransparency) >= 256)
        return false;
    ZGLImageObject* mask = maskImage.get();
    ZGLImageObject* picture = image.Get();
    if (style.flagHitRect) {
        i32 w = buttonWidth;
        i32 h = buttonHeight;
        // Without a full button size the area is measured from the mask or, failing that, from the
        // picture. With neither it is empty.
        if (w == 0 || h == 0) {
            ZGLImageObject* measured = mask ? mask : picture;
            const ZGLImageObject::Size size =
                measured ? measured->GetImageSize() : ZGLImageObject::Size{0, 0};
            w = size.width;
            h = size.height;
        }
        // A miss here is not final: the caption below may reach outside this area and can still be
        // hit.
        if (w != 0 && h != 0 && 0 <= x && x < w && 0 <= y && y < h)
            return true;
    } else if (mask || picture) {
        if (IsPixelOpaque(mask ? mask : picture, mask != nullptr, x, y))
            return true;
    }
    if (ValidStatus(shownStatus) && textImages[shownStatus]) {
        const ZGLImageObject::Size size = textImages[shownStatus]->GetImageSize();
        const ZGLLetteringContext::Point& o = textOffsets[shownStatus];
        // The caption counts as a whole box, gaps between letters included.
        return o.x <= x && x < o.x + size.width && o.y <= y && y < o.y + size.height;
    }
    return false;
}

// ---- copy ----

ZGLObject* ZGLSpriteButton::Duplicate() {
    auto* copy = new ZGLSpriteButton;
    if (!copy)
        return nullptr;
    SpriteLock lock;
    copy->CopyFrom(*this);
    copy->caption = caption;
    copy->buttonWidth = buttonWidth;
    copy->buttonHeight = buttonHeight;
    copy->checked = checked;
    copy->repeatEnabled = repeatEnabled;
    copy->repeatBefore = repeatBefore;
    copy->repeatInterval = repeatInterval;
    copy->rightClickNotify = rightClickNotify;
    copy->rightClickParam = rightClickParam;
    copy->statusNotify = statusNotify;
    copy->statusParam = statusParam;
    copy->draggable = draggable;
    copy->dragThreshold = dragThreshold;
    ButtonStyle current = style;
    // The state images the resources still hold.
    for (i32 i = 0; i < statusCount; ++i)
        current.imgButton[i].image = stateImages[i].Get();
    // Computed after the checked flag is copied and before the style is set, since setting the
    // style resolves the look from it. Writing the member directly sends no notification.
    copy->status = copy->ComputeButtonStatus(statusNormal);
    // Renders the copy's captions from the text assigned above and gives it its own prohibition
    // lists, so it keeps no pointer into this button's lists.
    copy->SetButtonStyle(current);
    return copy;
}

}  // namespace ZerovaGL
