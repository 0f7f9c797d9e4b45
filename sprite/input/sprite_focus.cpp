// The key focus: each sprite on the focus chain records which child holds
// it, key and input-method events travel down that chain, and Tab and the
// arrow keys move the focus among focusable sprites, inside the focus group
// (from a child with uiModalFirst to one with uiModalEnd) that holds it.
#include <cmath>

#include "graphics/window/core/window_listeners.h"
#include "sprite/core/sprite.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/input/sprite_key_listener.h"

namespace ZerovaGL {

namespace {

// Keeps a chain of keyFocus links from the root down to the focused sprite and moves it by
// keyboard. SetKeyFocus and KillKeyFocus climb towards the root and change one link per level,
// while OnKillKeyFocus clears the links below a sprite. Events run the other way: a sprite asks
// its own listener, then its focused child, and for key presses tries to move the focus itself
// when neither took the key. A false result therefore hands the move to the next sprite up.
constexpr u64 kKeyTab = 0x09;
constexpr u64 kKeyLeft = 0x25;
constexpr u64 kKeyUp = 0x26;
constexpr u64 kKeyRight = 0x27;
constexpr u64 kKeyDown = 0x28;
constexpr u64 kShiftFlag = 0x100000;

// Candidates ahead by this much or less are not neighbours; a score of this
// or more is none either.
constexpr double kMinimumAdvance = 1.0;
constexpr double kNoNeighbour = 100000.0;

// Looks the target up afresh on each call; callers treat null as no focused child.
ZGLSprite* FocusChildOf(const SSystem::SSyncReference& reference) {
    return SSystem::DynamicCast<ZGLSprite>(reference.GetTarget());
}

}  // namespace

int ZGLSprite::SetKeyFocus() {
    SpriteLock lock;
    ZGLSprite* owner = GetParent();
    if (!owner)
        return 1;
    // A sprite that holds a focused child is on the chain too, so that key
    // events find their way down from the root through plain groups.
    const bool focusable = (uiFlags & uiFocusable) != 0;
    // On the way up the parent's link to this sprite is already set, so a plain group passes this
    // test through its focused child.
    if (focusable || FocusChildOf(keyFocus)) {
        ZGLSprite* old = FocusChildOf(owner->keyFocus);
        if (old != this) {
            // The old branch is cleared before the link moves, or its sprites would keep uiFocused
            // while off the chain.
            if (old)
                old->OnKillKeyFocus();
            owner->keyFocus.Attach(this);
            // A group that is merely on the chain gets the flag below but no OnSetKeyFocus call.
            if (focusable)
                OnSetKeyFocus();
        }
        uiFlags |= uiFocused;
    }
    return owner->SetKeyFocus();
}

int ZGLSprite::KillKeyFocus() {
    SpriteLock lock;
    ZGLSprite* owner = GetParent();
    if (!owner)
        return 1;
    // Detached before the notification, so OnKillKeyFocus already finds the parent without this
    // link. The climb then goes on, taking the ancestors off the chain as well.
    if (FocusChildOf(owner->keyFocus) == this) {
        owner->keyFocus.Detach();
        OnKillKeyFocus();
    }
    return owner->KillKeyFocus();
}

void ZGLSprite::OnSetKeyFocus() {}

void ZGLSprite::OnKillKeyFocus() {
    SpriteLock lock;
    // Fetched before Detach, which would lose the way down to the rest of the chain.
    ZGLSprite* child = FocusChildOf(keyFocus);
    keyFocus.Detach();
    if (child)
        child->OnKillKeyFocus();
    uiFlags &= ~uiFocused;
}

// The focus walk in one direction. The focus leaves through the end of the
// list only within this sprite: the walk of the parent, when it called this
// one, goes on with the next sibling.
bool ZGLSprite::MoveFocusNext() {
    SpriteLock lock;
    const int current = FindChildEntry(FocusChildOf(keyFocus));
    // Resumes after the focused child: entry 2 focused starts at 3, and no focused child (a
    // negative index) starts at 0.
    for (size_t i = current < 0 ? 0 : static_cast<size_t>(current) + 1; i < children.size(); ++i) {
        ZGLSprite* child = ChildOf(children[i]);
        if (!child)
            continue;
        if (child->uiFlags & uiFocusable) {
            static_cast<void>(child->SetKeyFocus());
            return true;
        }
        // A child that is not focusable but marked uiModalEnd ends the walk as handled: the focus
        // stays where it is, and neither that child's own children nor later siblings are tried.
        if (child->uiFlags & uiModalEnd)
            return true;
        // A child that cannot take the focus itself is searched for one inside it that can;
        // SetKeyFocus there links the levels up to the root.
        if (child->MoveFocusNext())
            return true;
    }
    // Nothing was found here, so the link is dropped and the caller goes on. At the root this
    // leaves no focus, and the next Tab starts again from the first child.
    if (ZGLSprite* child = FocusChildOf(keyFocus)) {
        keyFocus.Detach();
        child->OnKillKeyFocus();
    }
    return false;
}

bool ZGLSprite::MoveFocusPrevious() {
    SpriteLock lock;
    const int current = FindChildEntry(FocusChildOf(keyFocus));
    // Starts before the focused child, or at the last entry without one. The index is signed so
    // that it can pass 0 and end the loop.
    for (i64 i = (current < 0 ? static_cast<i64>(children.size()) : current) - 1; i >= 0; --i) {
        // The size is read again on each pass, so an index past the end of a list that has become
        // shorter is skipped.
        if (static_cast<size_t>(i) >= children.size())
            continue;
        ZGLSprite* child = ChildOf(children[static_cast<size_t>(i)]);
        if (!child)
            continue;
        if (child->uiFlags & uiFocusable) {
            static_cast<void>(child->SetKeyFocus());
            return true;
        }
        // The mirror of uiModalEnd in MoveFocusNext: the walk stops here as handled and the focus
        // does not move.
        if (child->uiFlags & uiModalFirst)
            return true;
        if (child->MoveFocusPrevious())
            return true;
    }
    if (ZGLSprite* child = FocusChildOf(keyFocus)) {
        keyFocus.Detach();
        child->OnKillKeyFocus();
    }
    return false;
}

// The direction is a unit step along one axis with y growing downwards, so Up passes (0, -1). Only
// siblings are considered; when none fits, false lets the parent try among its own siblings.
bool ZGLSprite::MoveFocusToward(double dx, double dy) {
    SpriteLock lock;
    ZGLSprite* owner = GetParent();
    // The root has no siblings. With nothing focused an arrow key picks the first candidate as Tab
    // would; otherwise the key stays unhandled.
    if (!owner)
        return FocusChildOf(keyFocus) ? false : MoveFocusNext();
    Point from = {0, 0};
    static_cast<void>(GetFocusPosition(&from));
    ZGLSprite* next = owner->FindNeighbour(this, from, {dx, dy});
    if (!next)
        return false;
    static_cast<void>(next->SetKeyFocus());
    return true;
}

ZGLSprite* ZGLSprite::FindNeighbour(ZGLSprite* from, const Point& p, const Point& d) {
    SpriteLock lock;
    size_t begin = 0;
    size_t end = children.size();
    const int at = FindChildEntry(from);
    // A sprite that is not in the list leaves the whole list open to the search.
    if (at >= 0) {
        // Searches backwards from the sprite itself, so the nearest uiModalFirst at or before it
        // opens the range.
        for (int i = at; i >= 0; --i) {
            ZGLSprite* child = ChildOf(children[static_cast<size_t>(i)]);
            if (child && (child->uiFlags & uiModalFirst)) {
                begin = static_cast<size_t>(i);
                break;
            }
        }
        for (size_t i = 0; i < children.size(); ++i) {
            ZGLSprite* child = ChildOf(children[i]);
            if (child && (child->uiFlags & uiModalEnd)) {
                end = i + 1;
                break;
            }
        }
    }
    ZGLSprite* best = nullptr;
    double bestScore = kNoNeighbour;
    for (size_t i = begin; i < end && i < children.size(); ++i) {
        ZGLSprite* child = ChildOf(children[i]);
        Point c;
        if (!child || child == from || !(child->uiFlags & uiFocusable) ||
            !child->GetFocusPosition(&c))
            continue;
        const double vx = c.x - p.x;
        const double vy = c.y - p.y;
        // The projection on the direction: positive when the candidate lies that way. For Right it
        // is simply the x difference.
        const double ahead = d.x * vx + d.y * vy;
        if (ahead <= kMinimumAdvance)
            continue;
        // Sideways distance plus distance ahead, lowest wins. Going right from (0, 0), a sprite at
        // (30, 10) scores 40 and beats one at (20, 40) with 60. On a tie the earlier child stays.
        const double score = std::fabs(vx * -d.y + vy * d.x) + ahead;
        if (score < bestScore) {
            bestScore = score;
            best = child;
        }
    }
    return best;
}

// ---- key and input-method events ----

bool ZGLSprite::OnKeyDown(u64 key, u64 flags) {
    // The listener comes before the focused child, so an ancestor's listener can take a key before
    // the focused sprite sees it.
    if (ZGLSpriteKeyListener* listener = GetKeyListener()) {
        if (listener->OnKeyDown(this, key, flags))
            return true;
    }
    // The child runs first, so moving the focus is tried at the deepest sprite and then level by
    // level upwards.
    if (ZGLSprite* child = FocusChildOf(keyFocus)) {
        if (child->OnKeyDown(key, flags))
            return true;
    }
    if (key >> 32)
        return false;
    switch (key) {
        case kKeyTab:
            return (flags & kShiftFlag) ? MoveFocusPrevious() : MoveFocusNext();
        case kKeyLeft:
            return MoveFocusToward(-1, 0);
        case kKeyUp:
            return MoveFocusToward(0, -1);
        case kKeyRight:
            return MoveFocusToward(1, 0);
        case kKeyDown:
            return MoveFocusToward(0, 1);
        default:
            return false;
    }
}

// Takes the same route as OnKeyDown, listener first and then down the chain, but an untaken key
// has no default action.
bool ZGLSprite::OnKeyUp(u64 key, u64 flags) {
    ZGLSpriteKeyListener* listener = GetKeyListener();
    if (listener && listener->OnKeyUp(this, key, flags))
        return true;
    ZGLSprite* child = FocusChildOf(keyFocus);
    return child && child->OnKeyUp(key, flags);
}

bool ZGLSprite::OnChar(u32 character) {
    ZGLSpriteKeyListener* listener = GetKeyListener();
    if (listener && listener->OnChar(this, character))
        return true;
    ZGLSprite* child = FocusChildOf(keyFocus);
    return child && child->OnChar(character);
}

bool ZGLSprite::OnStartComposition(ZGLIMECompositionLayout* form) {
    ZGLSpriteKeyListener* listener = GetKeyListener();
    if (listener && listener->OnStartComposition(this, form))
        return true;
    ZGLSprite* child = FocusChildOf(keyFocus);
    // A form filled in by this sprite's own listener has returned above unmapped; the steps below
    // apply only to one that came from the child.
    if (!child || !child->OnStartComposition(form))
        return false;
    // The focused sprite placed the form in its parent's (this sprite's)
    // coordinates; carried one level up here.
    if (form->flags & ZGLIMECompositionLayout::kPositionSet) {
        Point start = {static_cast<double>(form->positionX), static_cast<double>(form->positionY)};
        // The form is changed only when the mapping succeeds, and the cast drops the fraction, so
        // 12.7 becomes 12.
        if (MapPointToParent(&start)) {
            form->positionX = static_cast<i32>(start.x);
            form->positionY = static_cast<i32>(start.y);
        }
    }
    if (form->flags & ZGLIMECompositionLayout::kAreaSet) {
        // The rectangle has inclusive edges: x 10 with width 5 ends at 14, and 14 - 10 + 1 gives
        // the width back after mapping.
        ZGLRect area = {form->areaX, form->areaY, form->areaX + form->areaWidth - 1,
                        form->areaY + form->areaHeight - 1};
        if (MapRectToParent(&area)) {
            form->areaX = area.left;
            form->areaY = area.top;
            form->areaWidth = area.right - area.left + 1;
            form->areaHeight = area.bottom - area.top + 1;
        }
    }
    return true;
}

// False means that no listener from here down the focus chain took the event.
bool ZGLSprite::OnEndComposition() {
    ZGLSpriteKeyListener* listener = GetKeyListener();
    if (listener && listener->OnEndComposition(this))
        return true;
    ZGLSprite* child = FocusChildOf(keyFocus);
    return child && child->OnEndComposition();
}

bool ZGLSprite::OnCompositionString(const ZGLIMECompositionText* text) {
    ZGLSpriteKeyListener* listener = GetKeyListener();
    if (listener && listener->OnCompositionString(this, text))
        return true;
    ZGLSprite* child = FocusChildOf(keyFocus);
    return child && child->OnCompositionString(text);
}

}  // namespace ZerovaGL
