// The button listener's defaults and the two ready-made listeners: status
// reflection onto another sprite, and scrolling another sprite per push.
#include <algorithm>
#include <cstdint>

#include "runtime/xml/xml_document.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/skin/skin_manager.h"
#include "sprite/widgets/sprite_button.h"
#include "sprite/widgets/sprite_formed.h"

// Gives the button listener neutral defaults and adds two listeners that act on a second sprite.
// Each is set up either from an XML element, which needs a page with a skin manager and a target
// found on it, or directly through a setter. The button's callbacks then drive them: a status
// change picks the clip the target shows, a push moves the target's scroll position. The target is
// fetched anew at each callback, and nothing happens when it is null.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteButtonListener, SSystem::SObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteButtonStatusReflectionListener,
                    ZerovaGL::ZGLSpriteButtonListener);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteScrollButtonListener, ZerovaGL::ZGLSpriteButtonListener);

namespace ZerovaGL {

using SSystem::SString;
using SSystem::SXMLDocument;

namespace {

ZGLSkinManager* FormedPageSkin(ZGLSprite* page) {
    auto* formed = SSystem::DynamicCast<ZGLSpriteFormed>(page);
    return formed ? formed->GetSkinManager() : nullptr;
}

}  // namespace

ZGLFormedPageSkinQuery& zglFormedPageSkinQuery() {
    // The local static is set up on the first call. Handing it out by reference lets a caller swap
    // the query, even for null, which zglFormedPageSkinOf treats as having no skin.
    static ZGLFormedPageSkinQuery query = FormedPageSkin;
    return query;
}

ZGLSkinManager* zglFormedPageSkinOf(ZGLSprite* page) {
    ZGLFormedPageSkinQuery query = zglFormedPageSkinQuery();
    return page && query ? query(page) : nullptr;
}

bool ZGLSpriteButtonListener::OnButtonPushed(ZGLSpriteButton*, bool) {
    return false;
}

bool ZGLSpriteButtonListener::OnChangedButtonStatus(ZGLSpriteButton*) {
    return false;
}

void ZGLSpriteButtonListener::OnBeginDrag(ZGLSpriteButton*, double, double) {}

namespace {

// The sprite the "target" path names on the button's page, or null.
ZGLSprite* FindTarget(ZGLSprite* page, const SXMLDocument* element) {
    const SString* path = element ? element->GetAttribute(u"target") : nullptr;
    return page && path ? page->FindSprite(*path) : nullptr;
}

}  // namespace

// ---- status reflection ----

int ZGLSpriteButtonStatusReflectionListener::Configure(ZGLSpriteButton* button,
                                                       const SXMLDocument* element) {
    ZGLSprite* page = button ? button->GetParent() : nullptr;
    ZGLSkinManager* skin = zglFormedPageSkinOf(page);
    if (!skin)
        return 1;
    ZGLSprite* found = FindTarget(page, element);
    if (!found)
        return 1;
    // Stored only after the page, the skin and the target have been found, so a failed Configure
    // leaves the listener as it was.
    target = found;
    for (i32 i = 0; i < ZGLSpriteButton::statusCount; ++i) {
        const SXMLDocument* state = element->GetChildByTag(ZGLSpriteButton::kStatusElements[i]);
        // A status without an element of its own keeps the clip and mask bit it had.
        if (!state)
            continue;
        const SString* text = state->GetAttribute(u"image");
        static_cast<void>(skin->ParseImageClip(&clips[i], text ? text->GetText() : u""));
        images[i] = clips[i].GetImage();
        // Bit i says that status i has an image: images for statuses 0 and 2 give a mask of 5. The
        // result of the parse is not used; the image decides.
        if (clips[i].GetImage())
            maskStatus |= 1u << i;
    }
    return 0;
}

void ZGLSpriteButtonStatusReflectionListener::SetReflection(
    ZGLSprite* sprite, const ZGLImageClip (&given)[ZGLSpriteButton::statusCount]) {
    target = sprite;
    // Cleared first because all statuses are given here, whereas Configure only adds bits.
    maskStatus = 0;
    for (i32 i = 0; i < ZGLSpriteButton::statusCount; ++i) {
        clips[i] = given[i];
        images[i] = given[i].GetImage();
        if (given[i].GetImage())
            maskStatus |= 1u << i;
    }
}

bool ZGLSpriteButtonStatusReflectionListener::OnChangedButtonStatus(ZGLSpriteButton* button) {
    ZGLSprite* sprite = target.Get();
    if (!sprite || !button)
        return false;
    // The mask lets the choice depend on which statuses have images. A result outside the arrays
    // leaves the target showing what it did.
    const i32 shown = ZGLSpriteButton::ResolveShownStatus(maskStatus, button->GetButtonStatus());
    if (shown >= 0 && shown < ZGLSpriteButton::statusCount)
        sprite->AttachAnimation(images[shown].Get(), clips[shown].clip);
    return false;
}

// ---- scrolling ----

int ZGLSpriteScrollButtonListener::Configure(ZGLSpriteButton* button, const SXMLDocument* element) {
    ZGLSprite* page = button ? button->GetParent() : nullptr;
    if (!zglFormedPageSkinOf(page))
        return 1;
    ZGLSprite* found = FindTarget(page, element);
    if (!found)
        return 1;
    target = found;
    // Without the attribute a push scrolls by 1.
    offset = static_cast<i32>(element->GetAttributeNumber(u"offset", 1));
    // Any other type text, or none, leaves the axis unchanged.
    if (const SString* type = element->GetAttribute(u"type")) {
        if (type->CompareWide(u"vert") == 0)
            axis = axisVertical;
        else if (type->CompareWide(u"horz") == 0)
            axis = axisHorizontal;
    }
    return 0;
}

void ZGLSpriteScrollButtonListener::SetScrollTarget(ZGLSprite* sprite, i32 by, i32 direction) {
    target = sprite;
    offset = by;
    axis = direction;
}

bool ZGLSpriteScrollButtonListener::OnButtonPushed(ZGLSpriteButton*, bool) {
    if (ZGLSprite* sprite = target.Get()) {
        // Held over both the read and the write of the position, so that a change made under the
        // same lock cannot fall between them and be lost.
        SpriteLock lock;
        // Added in 64 bits and then clamped: position 2147483640 with offset 10 stops at
        // 2147483647 instead of overflowing.
        const i64 moved = std::clamp<i64>(static_cast<i64>(sprite->GetScrollPos(axis)) + offset,
                                          INT32_MIN, INT32_MAX);
        sprite->SetScrollPos(static_cast<i32>(moved), axis);
    }
    return false;
}

}  // namespace ZerovaGL
