// The sprite tree: priority order and its tie-break, moving and copying
// children, ownership through priority changes, detaching with focus,
// paths of IDs, copies of subtrees, and additions that would close a cycle.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sprite/core/sprite.h"
#include "sprite/tests/support/sprite_fixtures.h"

namespace {

using ZerovaGL::ZGLSprite;

// The sprite is on the heap and has no parent yet, so AddOwnedChild can take it over and delete it
// later. It has to be handed to a parent, or it leaks.
ZGLSprite* NewSprite(const char16_t* id, i32 priority = 0) {
    auto* sprite = new ZGLSprite;
    sprite->SetID(id);
    sprite->ChangePriority(priority);
    return sprite;
}

// A snapshot of the child order, from the lowest priority to the highest. It holds plain pointers
// and does not follow later changes.
std::vector<ZGLSprite*> Children(ZGLSprite& parent) {
    std::vector<ZGLSprite*> out;
    for (u32 i = 0; i < parent.GetChildCount(); ++i)
        out.push_back(parent.GetChildAt(i));
    return out;
}

// Counts the focus and capture notifications a child receives.
class NotifiedSprite : public ZGLSprite {
public:
    // The counting overrides do not call the base class, so a count shows just what the parent
    // sent.
    void OnKillKeyFocus() override { ++killFocus; }
    void OnMouseCaptureReleased() override { ++captureReleased; }
    bool OnMouseLeave(u64, u64) override {
        ++left;
        return false;
    }
    int killFocus = 0;
    int captureReleased = 0;
    int left = 0;
};

// Makes a child the parent's key-focus child (the focus operations build
// on this reference).
class FocusParent : public ZGLSprite {
public:
    void FocusOn(ZGLSprite* child) { keyFocus.Attach(child); }
    void CaptureFor(ZGLSprite* child) { mouseCapture.Attach(child); }
    // Null once the reference has been cleared, which is how the tests see that the focus is gone.
    ZGLSprite* Focused() { return SSystem::DynamicCast<ZGLSprite>(keyFocus.GetTarget()); }
};

TEST(SpriteTree, EqualPrioritiesGoInFrontOfTheFirstMet) {
    ZGLSprite parent;
    ZGLSprite* first5 = NewSprite(u"a", 5);
    ZGLSprite* zero = NewSprite(u"b", 0);
    ZGLSprite* second5 = NewSprite(u"c", 5);
    parent.AddOwnedChild(first5);
    parent.AddOwnedChild(zero);
    parent.AddOwnedChild(second5);
    // When the second 5 arrives the list is {0, 5}. The search starts in the middle, at index 1,
    // meets the equal priority there and inserts in front of it, so the newer sprite precedes the
    // older.
    EXPECT_EQ((std::vector<ZGLSprite*>{zero, second5, first5}), Children(parent));
    // Above every other priority: appended.
    ZGLSprite* last = NewSprite(u"d", 9);
    parent.AddOwnedChild(last);
    EXPECT_EQ(last, parent.GetChildAt(3));
    EXPECT_EQ(0u, parent.FindInsertPosition(-1));
    // The priorities are now {0, 5, 5, 9}. The middle of four is index 2, which already matches,
    // so the answer is 2 although index 1 holds a 5 as well. Equal priorities therefore have no
    // fixed order of arrival.
    EXPECT_EQ(2u, parent.FindInsertPosition(5));  // the first equal one the halving meets
}

TEST(SpriteTree, AddChildMovesAndAddOwnedChildCopies) {
    ZGLSprite from;
    ZGLSprite to;
    ZGLSprite moved;
    from.AddChild(&moved);
    // A child has one parent at a time, so adding it elsewhere takes it out of the first parent's
    // list.
    to.AddChild(&moved);
    EXPECT_EQ(&to, moved.GetParent());
    EXPECT_EQ(0u, from.GetChildCount());
    EXPECT_FALSE(to.IsOwnedChild(&moved));

    ZGLSprite stays;
    stays.SetID(u"kept");
    from.AddChild(&stays);
    // The sprite already has a parent, so it is not taken over: the new parent gets and owns a
    // copy, and the first one stays where it was.
    to.AddOwnedChild(&stays);
    EXPECT_EQ(&from, stays.GetParent());
    // The moved sprite and the copy.
    ASSERT_EQ(2u, to.GetChildCount());
    ZGLSprite* copy = to.FindSprite(u"kept");
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(&stays, copy);
    EXPECT_TRUE(to.IsOwnedChild(copy));
    to.DetachChild(&moved);
}

TEST(SpriteTree, PriorityChangeKeepsOwnership) {
    ZGLSprite parent;
    ZGLSprite borrowed;
    ZGLSprite* owned = NewSprite(u"owned", 1);
    parent.AddChild(&borrowed);
    parent.AddOwnedChild(owned);
    // The order starts as borrowed (0), owned (1), and the two changes reverse it. Each child must
    // keep its ownership while it moves in the list, or the parent would delete a sprite on the
    // stack or leak one on the heap.
    owned->ChangePriority(-1);
    borrowed.ChangePriority(7);
    EXPECT_EQ((std::vector<ZGLSprite*>{owned, &borrowed}), Children(parent));
    EXPECT_TRUE(parent.IsOwnedChild(owned));
    EXPECT_FALSE(parent.IsOwnedChild(&borrowed));
    EXPECT_EQ(7, borrowed.GetPriority());
    parent.DetachChild(&borrowed);
}

TEST(SpriteTree, DetachChildNotifiesFocusCaptureOnce) {
    FocusParent parent;
    NotifiedSprite child;
    parent.AddChild(&child);
    parent.FocusOn(&child);
    parent.CaptureFor(&child);
    // Detaching returns the child to the caller and clears both references, with one notification
    // for each.
    EXPECT_EQ(&child, parent.DetachChild(&child));
    EXPECT_EQ(1, child.killFocus);
    EXPECT_EQ(1, child.captureReleased);
    EXPECT_EQ(nullptr, parent.Focused());
    EXPECT_EQ(nullptr, parent.GetMouseCapture());
    EXPECT_EQ(nullptr, child.GetParent());
    // It is no longer a child, so the second call gives null.
    EXPECT_EQ(nullptr, parent.DetachChild(&child));
}

TEST(SpriteTree, DetachAllDeletesOwnedAndFreesBorrowed) {
    ZGLSprite parent;
    ZGLSprite borrowed;
    parent.AddChild(&borrowed);
    auto* owned = new ZGLSprite;
    // The reference turns null when its target is deleted, so the deletion can be seen without
    // touching the freed sprite.
    SSystem::SSyncReference watch(owned);
    parent.AddOwnedChild(owned);
    parent.DetachAllChildren();
    EXPECT_EQ(nullptr, watch.GetTarget());  // deleted
    // A borrowed child is just released; it lives on the stack here and must not be deleted.
    EXPECT_EQ(nullptr, borrowed.GetParent());
    EXPECT_EQ(0u, parent.GetChildCount());
    EXPECT_EQ(ZGLSprite::kDirtyAll, parent.GetDirtyState());
}

TEST(SpriteTree, DestroyedChildLeavesItsParent) {
    ZGLSprite parent;
    {
        // The child ends with this block, before its parent, and has to take itself out of the
        // parent's list so that no dangling pointer stays there.
        ZGLSprite child;
        parent.AddChild(&child);
        ASSERT_EQ(1u, parent.GetChildCount());
    }
    EXPECT_EQ(0u, parent.GetChildCount());
    auto* owned = new ZGLSprite;
    parent.AddOwnedChild(owned);
    // The parent must drop its claim during this delete, or its own destructor would delete the
    // sprite a second time.
    delete owned;  // the parent's holder gives it up first
    EXPECT_EQ(0u, parent.GetChildCount());
}

TEST(SpriteTree, FindSpriteFollowsIdPaths) {
    ZGLSprite root;
    ZGLSprite* a = NewSprite(u"A");
    ZGLSprite* b = NewSprite(u"B");
    ZGLSprite* unnamed = NewSprite(u"");
    ZGLSprite* twinLow = NewSprite(u"T", 0);
    ZGLSprite* twinHigh = NewSprite(u"T", 1);
    root.AddOwnedChild(a);
    a->AddOwnedChild(b);
    a->AddOwnedChild(unnamed);
    // Added first but with the higher priority, so it ends up behind its twin. A search for "T"
    // takes the first match in child order, which is the one with priority 0.
    root.AddOwnedChild(twinHigh);
    root.AddOwnedChild(twinLow);
    // Each part of a path is matched, with regard to case, against the direct children of the
    // sprite reached so far. That is why "B" alone is not found from the root, and the empty path
    // gives the root itself.
    struct Case {
        const char16_t* path;
        ZGLSprite* found;
    } const cases[] = {
        {u"", &root},
        {u"A", a},
        {u"A\\B", b},
        {u"B", nullptr},
        {u"A\\B\\C", nullptr},
        {u"T", twinLow},
        {u"a", nullptr},
        // A trailing backslash ends at the sprite reached; an empty ID
        // before another backslash names a child without ID.
        {u"A\\", a},
        {u"A\\B\\", b},
        {u"A\\\\", unnamed},
        {u"\\", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.found, root.FindSprite(c.path)) << std::u16string(c.path).size();
    EXPECT_EQ(&root, root.FindSprite(SSystem::SString()));
}

TEST(SpriteTree, PathOperationsActOnTheFoundSprite) {
    ZGLSprite root;
    ZGLSprite* a = NewSprite(u"A", 3);
    ZGLSprite* b = NewSprite(u"B");
    root.AddOwnedChild(a);
    a->AddOwnedChild(b);
    // Each operation looks up the path first and then acts on the sprite found, here a grandchild
    // of the root.
    root.SetSpriteTransparency(u"A\\B", 40);
    root.SetSpriteVisible(u"A\\B", false);
    root.SetSpriteEnable(u"A\\B", false);
    EXPECT_EQ(40, root.GetSpriteTransparency(u"A\\B"));
    EXPECT_FALSE(root.IsSpriteVisible(u"A\\B"));
    EXPECT_FALSE(root.IsSpriteEnabled(u"A\\B"));
    EXPECT_EQ(3, root.GetSpritePriority(u"A"));
    root.ChangeSpritePriority(u"A", 8);
    EXPECT_EQ(8, a->GetPriority());
    // Neutral answers without a match.
    EXPECT_EQ(0, root.GetSpritePriority(u"none"));
    EXPECT_EQ(0, root.GetSpriteTransparency(u"none"));
    EXPECT_FALSE(root.IsSpriteVisible(u"none"));
    EXPECT_FALSE(root.IsSpriteEnabled(u"none"));
    ZGLRect rect;
    EXPECT_FALSE(root.GetSpriteRectangle(u"none", &rect));
    EXPECT_EQ(0u, root.GetSpriteText(u"none").GetLength());
}

TEST(SpriteTree, DuplicateCopiesChildrenInOrder) {
    ZGLSprite root;
    root.SetID(u"root");
    ZGLSprite* first = NewSprite(u"first", 1);
    ZGLSprite* second = NewSprite(u"second", 2);
    // Added in reverse, so the order checked below comes from the priorities.
    root.AddOwnedChild(second);
    root.AddOwnedChild(first);
    root.SetPosition(3, 4);
    // The caller owns the copy.
    std::unique_ptr<ZerovaGL::ZGLObject> object(root.Duplicate());
    auto* copy = SSystem::DynamicCast<ZGLSprite>(object.get());
    ASSERT_NE(nullptr, copy);
    ASSERT_EQ(2u, copy->GetChildCount());
    EXPECT_NE(first, copy->GetChildAt(0));
    EXPECT_TRUE(copy->GetChildAt(0)->GetID() == SSystem::SString(u"first"));
    EXPECT_TRUE(copy->GetChildAt(1)->GetID() == SSystem::SString(u"second"));
    // The copied children belong to the copy, so deleting it frees the whole subtree.
    EXPECT_TRUE(copy->IsOwnedChild(copy->GetChildAt(1)));
    EXPECT_EQ(copy, copy->GetChildAt(1)->GetParent());
    EXPECT_EQ(3.0, copy->GetParameter().vDst.x);
    EXPECT_EQ(ZGLSprite::kDirtyAll, copy->GetDirtyState());
    EXPECT_EQ(nullptr, copy->GetParent());
}

// Adding a sprite to itself or below itself would make painting and
// copying recurse without end: nothing happens.
TEST(SpriteTree, CyclesAreRefused) {
    ZGLSprite root;
    ZGLSprite* child = NewSprite(u"c");
    ZGLSprite* grandchild = NewSprite(u"g");
    root.AddOwnedChild(child);
    child->AddOwnedChild(grandchild);
    // The calls try the sprite itself, then its grandparent, then its parent, each as a borrowed
    // and as an owned child.
    root.AddChild(&root);
    root.AddOwnedChild(&root);
    grandchild->AddChild(&root);
    grandchild->AddOwnedChild(&root);
    grandchild->AddChild(child);
    // This sprite has a parent, so AddOwnedChild would normally insert a copy. The check has to
    // come before that, as the count of 0 below shows.
    grandchild->AddOwnedChild(child);
    EXPECT_EQ(0u, grandchild->GetChildCount());
    EXPECT_EQ(child, grandchild->GetParent());
    EXPECT_EQ(1u, root.GetChildCount());
    EXPECT_EQ(nullptr, root.GetParent());
}

}  // namespace
