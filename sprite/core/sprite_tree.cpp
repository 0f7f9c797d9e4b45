// The sprite tree: children ordered by priority, adding and removing them
// with and without ownership, priorities, and descendants named by paths of
// IDs separated by backslashes.
#include <algorithm>
#include <string>
#include <utility>

#include "sprite/core/sprite.h"
#include "sprite/core/sprite_lock.h"

namespace ZerovaGL {

namespace {

// Children sit in one array in ascending order of priority, each held by an entry that may or may
// not own its sprite, while the child keeps a link back to its parent. Adding, detaching and
// changing priority must keep the array order, that link and the pointer, focus and capture
// references in step. Path lookups walk down the same arrays by ID, and the methods taking a path
// forward to the sprite found. Many of these methods call one another while holding SpriteLock, so
// the lock has to allow re-entry.
constexpr char16_t kPathSeparator = u'\\';

}  // namespace

ZGLSprite* ZGLSprite::ChildOf(const Entry& entry) {
    return zglSpriteEntryObject<ZGLSprite>(entry);
}

// Counts entries, including any whose sprite is gone, so GetChildAt can return null for an index
// below this count.
u32 ZGLSprite::GetChildCount() {
    SpriteLock lock;
    return static_cast<u32>(children.size());
}

ZGLSprite* ZGLSprite::GetChildAt(u32 index) {
    SpriteLock lock;
    return index < children.size() ? ChildOf(children[index]) : nullptr;
}

ZGLSprite* ZGLSprite::GetParent() {
    return SSystem::DynamicCast<ZGLSprite>(parent.GetTarget());
}

// A linear search by identity. A null sprite never matches, so empty entries are not mistaken for
// it. The index holds only until the list changes.
int ZGLSprite::FindChildEntry(ZGLSprite* sprite) {
    for (size_t i = 0; i < children.size(); ++i) {
        if (sprite && ChildOf(children[i]) == sprite)
            return static_cast<int>(i);
    }
    return -1;
}

bool ZGLSprite::IsOwnedChild(ZGLSprite* child) {
    SpriteLock lock;
    const int index = FindChildEntry(child);
    return index >= 0 && zglSpriteEntryOwns(children[index]);
}

// Binary search for the place that keeps priorities ascending. With priorities 10, 20, 30, the
// value 25 probes 20, then 30, and gives 2; the value 20 gives 1, in front of its equal. Among
// several equal priorities the result is whichever one the search meets first, so insertion order
// is not kept.
u32 ZGLSprite::FindInsertPosition(i32 value) {
    const i64 count = static_cast<i64>(children.size());
    i64 lo = 0;
    i64 hi = count;
    while (lo <= hi) {
        const i64 mid = (lo + hi) / 2;
        // Since hi starts at count, mid can be one past the end, which is handled like a gap.
        ZGLSprite* child = mid < count ? ChildOf(children[mid]) : nullptr;
        if (!child) {
            // A gap in the array: the first fitting child from here on.
            for (i64 i = lo; i <= hi; ++i) {
                if (i < count) {
                    ZGLSprite* candidate = ChildOf(children[i]);
                    if (candidate && candidate->priority >= value)
                        return static_cast<u32>(i);
                }
            }
            // This may exceed the size: for 10, 20, 30 and the value 40, lo and hi both reach 3,
            // the scan finds nothing and the result is 4. InsertChild cuts it back to 3.
            return static_cast<u32>(hi + 1);
        }
        if (child->priority > value)
            hi = mid - 1;
        else if (child->priority == value)
            return static_cast<u32>(mid);
        else
            lo = mid + 1;
    }
    return static_cast<u32>(lo);
}

// Expects a non-null sprite that is not yet in the list and has no other parent; the callers check
// this. If no entry can be made, neither the list nor the parent link changes.
void ZGLSprite::InsertChild(ZGLSprite* sprite, bool owned) {
    const u32 at =
        std::min<u32>(FindInsertPosition(sprite->priority), static_cast<u32>(children.size()));
    Entry entry = zglNewSpriteEntry(sprite, owned);
    if (!entry)
        return;
    children.insert(children.begin() + at, std::move(entry));
    sprite->parent.Attach(this);
}

// Whether `sprite` is this sprite or one of its ancestors: adding it as a
// child would close a cycle.
static bool IsSelfOrAncestor(ZGLSprite* self, ZGLSprite* sprite) {
    for (ZGLSprite* node = self; node; node = node->GetParent()) {
        if (node == sprite)
            return true;
    }
    return false;
}

void ZGLSprite::AddChild(ZGLSprite* sprite) {
    if (!sprite)
        return;
    SpriteLock lock;
    if (FindChildEntry(sprite) >= 0 || IsSelfOrAncestor(this, sprite))
        return;
    // A sprite has one parent at a time, so it leaves the old one first. If the old parent owned
    // it, detaching gives up that ownership without deleting it, and the new entry does not own it
    // either.
    if (ZGLSprite* old = sprite->GetParent())
        static_cast<void>(old->DetachChild(sprite));
    InsertChild(sprite, false);
    Invalidate(nullptr);
}

// On success this sprite deletes the child with its entry. When the sprite is already a child here
// or would close a cycle, nothing is taken and the caller still holds it. If a copy is added, the
// caller's pointer is not the child that ends up in the list.
void ZGLSprite::AddOwnedChild(ZGLSprite* sprite) {
    if (!sprite)
        return;
    SpriteLock lock;
    if (FindChildEntry(sprite) >= 0 || IsSelfOrAncestor(this, sprite))
        return;
    if (sprite->GetParent()) {
        // A sprite that belongs elsewhere stays there; its copy is added.
        sprite = SSystem::DynamicCastOrDelete<ZGLSprite>(sprite->Duplicate());
        if (!sprite)
            return;
    }
    InsertChild(sprite, true);
    Invalidate(nullptr);
}

// Removes one child without deleting it and returns it, or null when it is not a child here. If
// the entry owned the sprite, ownership passes to the caller.
ZGLSprite* ZGLSprite::DetachChild(ZGLSprite* sprite) {
    SpriteLock lock;
    const int index = FindChildEntry(sprite);
    if (index < 0)
        return nullptr;
    // The link is cut before any handler runs, so the handlers already see the sprite without a
    // parent.
    sprite->parent.Detach();
    bool wasUnderPointer = false;
    for (Entry& entry : pointerChildren) {
        if (entry && entry->GetTarget() == sprite) {
            // Entries are only emptied here and the leave handler is called after the loop,
            // because it could change pointerChildren while it is being walked.
            entry->Detach();
            wasUnderPointer = true;
        }
    }
    if (wasUnderPointer)
        static_cast<void>(sprite->OnMouseLeave(0, 0));
    if (keyFocus.GetTarget() == sprite) {
        // The reference is dropped before the callback, so a handler that looks at or moves the
        // focus does not find the departing sprite still holding it. Mouse capture follows the
        // same order.
        keyFocus.Detach();
        sprite->OnKillKeyFocus();
    }
    if (mouseCapture.GetTarget() == sprite) {
        mouseCapture.Detach();
        sprite->OnMouseCaptureReleased();
    }
    ZGLRect rect;
    if (sprite->GetRectangle(&rect))
        Invalidate(&rect);
    // The handlers above may have changed the list: find the entry again.
    const int at = FindChildEntry(sprite);
    // A handler has already removed the entry, so there is nothing left to erase or release.
    if (at < 0)
        return sprite;
    Entry entry = std::move(children[at]);
    children.erase(children.begin() + at);
    // An owning entry would delete its sprite on reset, so the object is taken out of the holder
    // first.
    if (zglSpriteEntryOwns(entry))
        static_cast<void>(static_cast<SSystem::SSmartObject*>(entry->GetTarget())->TakeObject());
    entry.reset();
    return sprite;
}

// Unlike DetachChild, this deletes owned children and calls no leave, focus or capture handlers.
// It takes no lock and invalidates nothing itself.
void ZGLSprite::ClearChildren() {
    // All parent links are cut before anything is deleted, so a child being destroyed cannot reach
    // back to this sprite through its parent.
    for (const Entry& entry : children) {
        if (ZGLSprite* child = ChildOf(entry))
            child->parent.Detach();
    }
    // Moving the entries into a local first means that code run by their destruction finds the
    // member list already empty.
    std::vector<Entry> pointers = std::move(pointerChildren);
    pointerChildren.clear();
    pointers.clear();
    keyFocus.Detach();
    mouseCapture.Detach();
    // Owned children are deleted with their holders, outside the list.
    std::vector<Entry> dropped = std::move(children);
    children.clear();
    dropped.clear();
}

void ZGLSprite::DetachAllChildren() {
    SpriteLock lock;
    ClearChildren();
    Invalidate(nullptr);
}

void ZGLSprite::ChangePriority(i32 value) {
    SpriteLock lock;
    ZGLSprite* owner = GetParent();
    // Without a parent no list is ordered by this value, so it can simply be stored.
    if (!owner) {
        priority = value;
        return;
    }
    // Besides saving work, this avoids the leave, focus and capture callbacks that detaching would
    // trigger.
    if (value == priority)
        return;
    // Ownership must be read before detaching, as the entry that records it is then gone.
    // Detaching also clears the parent link, which is why AddOwnedChild below puts back this very
    // sprite and not a duplicate.
    const bool owned = owner->IsOwnedChild(this);
    static_cast<void>(owner->DetachChild(this));
    priority = value;
    if (owned)
        owner->AddOwnedChild(this);
    else
        owner->AddChild(this);
}

// Resolves one ID per level. For a path of "a", a backslash and "b", the first pass finds child a
// and moves rest behind the separator; the second finds b at the terminator and returns it. A
// missing level gives null.
ZGLSprite* ZGLSprite::FindSprite(const SSystem::SString& path) {
    SpriteLock lock;
    const char16_t* rest = path.GetText();
    ZGLSprite* node = this;
    // An empty rest, the whole path or what a trailing backslash leaves,
    // names the sprite reached.
    while (*rest != 0) {
        const char16_t* end = rest;
        while (*end && *end != kPathSeparator)
            ++end;
        const int length = static_cast<int>(end - rest);
        ZGLSprite* found = nullptr;
        for (const Entry& entry : node->children) {
            ZGLSprite* child = ChildOf(entry);
            if (!child)
                continue;
            const SSystem::SString& childId = child->id;
            // Lengths are compared first, so an ID that merely begins with the path segment does
            // not match. Among children with equal IDs the first in priority order wins, and the
            // search does not go back to try another.
            if (static_cast<int>(childId.GetLength()) == length &&
                std::char_traits<char16_t>::compare(childId.GetText(), rest, length) == 0) {
                found = child;
                break;
            }
        }
        if (!found || *end == 0)
            return found;
        node = found;
        rest = end + 1;
    }
    return node;
}

// ---- operations on a descendant named by an ID path ----

bool ZGLSprite::IsSpriteVisible(const SSystem::SString& path) {
    // Held over both the lookup and the use, so the sprite found cannot be removed in between by
    // other code that takes the lock. The methods below do the same.
    SpriteLock lock;
    ZGLSprite* found = FindSprite(path);
    return found && found->visible;
}

void ZGLSprite::SetSpriteVisible(const SSystem::SString& path, bool show) {
    SpriteLock lock;
    if (ZGLSprite* found = FindSprite(path))
        found->SetVisible(show);
}

i32 ZGLSprite::GetSpritePriority(const SSystem::SString& path) {
    SpriteLock lock;
    ZGLSprite* found = FindSprite(path);
    // A missing sprite also reads as 0, so callers cannot tell it from a real priority of 0. The
    // transparency and scroll getters share this.
    return found ? found->priority : 0;
}

void ZGLSprite::ChangeSpritePriority(const SSystem::SString& path, i32 value) {
    SpriteLock lock;
    if (ZGLSprite* found = FindSprite(path))
        found->ChangePriority(value);
}

i32 ZGLSprite::GetSpriteTransparency(const SSystem::SString& path) {
    SpriteLock lock;
    ZGLSprite* found = FindSprite(path);
    return found ? found->param.nTransparency : 0;
}

void ZGLSprite::SetSpriteTransparency(const SSystem::SString& path, i32 transparency) {
    SpriteLock lock;
    if (ZGLSprite* found = FindSprite(path))
        found->SetTransparency(transparency);
}

bool ZGLSprite::GetSpriteRectangle(const SSystem::SString& path, ZGLRect* out) {
    SpriteLock lock;
    ZGLSprite* found = FindSprite(path);
    // When the path leads nowhere, out is left untouched.
    return found && found->GetRectangle(out);
}

bool ZGLSprite::GetSpriteTextRectangle(const SSystem::SString& path, ZGLRect* out) {
    // Sprites without text of their own report their whole rectangle.
    return GetSpriteRectangle(path, out);
}

SSystem::SString ZGLSprite::GetSpriteText(const SSystem::SString& path) {
    SpriteLock lock;
    ZGLSprite* found = FindSprite(path);
    // The returned string is built before the lock is released.
    return found ? found->GetText() : SSystem::SString();
}

void ZGLSprite::SetSpriteText(const SSystem::SString& path, const SSystem::SString& text) {
    SpriteLock lock;
    if (ZGLSprite* found = FindSprite(path))
        found->SetText(text);
}

void ZGLSprite::SetSpriteTextFont(const SSystem::SString& path, const SSystem::SString& face,
                                  i32 size) {
    SpriteLock lock;
    if (ZGLSprite* found = FindSprite(path))
        found->SetTextFont(face, size);
}

void ZGLSprite::SetSpriteImage(const SSystem::SString&, const SSystem::SString&) {}

bool ZGLSprite::IsSpriteEnabled(const SSystem::SString& path) {
    SpriteLock lock;
    ZGLSprite* found = FindSprite(path);
    return found && found->IsEnabled();
}

void ZGLSprite::SetSpriteEnable(const SSystem::SString& path, bool enable) {
    SpriteLock lock;
    if (ZGLSprite* found = FindSprite(path))
        found->SetEnable(enable);
}

i32 ZGLSprite::GetSpriteScrollPos(const SSystem::SString& path, i32 direction) {
    SpriteLock lock;
    ZGLSprite* found = FindSprite(path);
    return found ? found->GetScrollPos(direction) : 0;
}

void ZGLSprite::SetSpriteScrollPos(const SSystem::SString& path, i32 position, i32 direction) {
    SpriteLock lock;
    if (ZGLSprite* found = FindSprite(path))
        found->SetScrollPos(position, direction);
}

i32 ZGLSprite::GetSpriteScrollRange(const SSystem::SString& path, i32 direction) {
    SpriteLock lock;
    ZGLSprite* found = FindSprite(path);
    return found ? found->GetScrollRange(direction) : 0;
}

void ZGLSprite::SetSpriteScrollRange(const SSystem::SString& path, i32 range, i32 direction) {
    SpriteLock lock;
    if (ZGLSprite* found = FindSprite(path))
        found->SetScrollRange(range, direction);
}

i32 ZGLSprite::GetSpriteScrollPageSize(const SSystem::SString& path, i32 direction) {
    SpriteLock lock;
    ZGLSprite* found = FindSprite(path);
    return found ? found->GetScrollPageSize(direction) : 0;
}

void ZGLSprite::SetSpriteScrollPageSize(const SSystem::SString& path, i32 size, i32 direction) {
    SpriteLock lock;
    if (ZGLSprite* found = FindSprite(path))
        found->SetScrollPageSize(size, direction);
}

bool ZGLSprite::IsSpriteButtonChecked(const SSystem::SString& path) {
    SpriteLock lock;
    ZGLSprite* found = FindSprite(path);
    return found && found->IsButtonChecked();
}

void ZGLSprite::CheckSpriteButton(const SSystem::SString& path, bool check) {
    SpriteLock lock;
    if (ZGLSprite* found = FindSprite(path))
        found->CheckButton(check);
}

}  // namespace ZerovaGL
