// The mouse and key listeners: the default consumes nothing, button events
// split by the button number, and the state listener follows pointers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sprite/core/sprite.h"
#include "sprite/input/sprite_key_listener.h"
#include "sprite/input/sprite_mouse_listener.h"

namespace {

using ZerovaGL::ZGLSprite;
using ZerovaGL::ZGLSpriteKeyListener;
using ZerovaGL::ZGLSpriteMouseListener;
using ZerovaGL::ZGLSpriteMouseStateListener;

constexpr u64 Button(u32 button) {
    // The button number sits from bit 16 up, above the pointer index in the low bits. It is
    // widened before the shift, so the result is built in 64 bits.
    return u64{button} << 16;
}

// Names every per-button operation that runs, and consumes the events of
// the named one.
class RecordingListener : public ZGLSpriteMouseListener {
public:
    // Kept in call order, so a test can tell one call from two and notice a wrong one.
    std::vector<std::string> calls;
    std::string consume;

// #Name turns the function's name into text, so the log, `consume` and the test table all use the
// same spelling. `override` makes the build fail if the base class has no such virtual function.
#define RECORD(Name)                                           \
    bool Name(ZGLSprite*, double, double, u64, u64) override { \
        calls.push_back(#Name);                                \
        return consume == #Name;                               \
    }
    // Only the per-button operations are replaced. OnButtonDown, AfterButtonDown and the like stay
    // the base's own, and it is their choice that is tested.
    RECORD(OnLButtonDown)
    RECORD(OnLButtonUp)
    RECORD(OnLButtonDblClk)
    RECORD(OnRButtonDown)
    RECORD(OnRButtonUp)
    RECORD(OnRButtonDblClk)
    RECORD(OnMButtonDown)
    RECORD(OnMButtonUp)
    RECORD(OnMButtonDblClk)
    RECORD(AfterLButtonDown)
    RECORD(AfterLButtonUp)
    RECORD(AfterLButtonDblClk)
    RECORD(AfterRButtonDown)
    RECORD(AfterRButtonUp)
    RECORD(AfterRButtonDblClk)
    RECORD(AfterMButtonDown)
    RECORD(AfterMButtonUp)
    RECORD(AfterMButtonDblClk)
#undef RECORD
};

using Split = bool (ZGLSpriteMouseListener::*)(ZGLSprite*, double, double, u64, u64);

// A pointer to a virtual member still calls the override of the object's class, so the base's
// split reaches the recorder. Buttons 0, 1 and 2 go to the left, right and middle operations; 3
// and 255 reach none.
TEST(SpriteMouseListener, ButtonEventsSplitByTheButtonOfTheFlags) {
    struct Case {
        Split split;
        u32 button;
        const char* reached;  // null: none
    };
    const Case cases[] = {
        {&ZGLSpriteMouseListener::OnButtonDown, 0, "OnLButtonDown"},
        {&ZGLSpriteMouseListener::OnButtonDown, 1, "OnRButtonDown"},
        {&ZGLSpriteMouseListener::OnButtonDown, 2, "OnMButtonDown"},
        {&ZGLSpriteMouseListener::OnButtonDown, 3, nullptr},
        {&ZGLSpriteMouseListener::OnButtonUp, 0, "OnLButtonUp"},
        {&ZGLSpriteMouseListener::OnButtonUp, 1, "OnRButtonUp"},
        {&ZGLSpriteMouseListener::OnButtonUp, 2, "OnMButtonUp"},
        {&ZGLSpriteMouseListener::OnButtonDblClk, 0, "OnLButtonDblClk"},
        {&ZGLSpriteMouseListener::OnButtonDblClk, 1, "OnRButtonDblClk"},
        {&ZGLSpriteMouseListener::OnButtonDblClk, 2, "OnMButtonDblClk"},
        {&ZGLSpriteMouseListener::OnButtonDblClk, 255, nullptr},
        {&ZGLSpriteMouseListener::AfterButtonDown, 0, "AfterLButtonDown"},
        {&ZGLSpriteMouseListener::AfterButtonDown, 1, "AfterRButtonDown"},
        {&ZGLSpriteMouseListener::AfterButtonDown, 2, "AfterMButtonDown"},
        {&ZGLSpriteMouseListener::AfterButtonUp, 0, "AfterLButtonUp"},
        {&ZGLSpriteMouseListener::AfterButtonUp, 1, "AfterRButtonUp"},
        {&ZGLSpriteMouseListener::AfterButtonUp, 2, "AfterMButtonUp"},
        {&ZGLSpriteMouseListener::AfterButtonDblClk, 0, "AfterLButtonDblClk"},
        {&ZGLSpriteMouseListener::AfterButtonDblClk, 1, "AfterRButtonDblClk"},
        {&ZGLSpriteMouseListener::AfterButtonDblClk, 2, "AfterMButtonDblClk"},
        {&ZGLSpriteMouseListener::AfterButtonDblClk, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reached ? c.reached : "none") + " button " +
                     std::to_string(c.button));
        // Every row runs twice, so that the split's result is seen to follow the operation it
        // called. A row that reaches nothing must return false both times.
        for (bool consumed : {false, true}) {
            RecordingListener listener;
            // The condition reads as (consumed && c.reached). It has to test the pointer, since a
            // null must not be assigned to a std::string.
            listener.consume = consumed && c.reached ? c.reached : "";
            // Pointer index and high bits ride along without changing the
            // choice.
            const u64 flags = Button(c.button) | 7 | (u64{0xABCD} << 32);
            // For button 1 the flags are 0x0000ABCD00010007, and the choice must rest on the 1
            // alone. The sprite may be null here because the recorder ignores it.
            const bool result = (listener.*c.split)(nullptr, 1.0, 2.0, flags, 0);
            if (c.reached) {
                // Comparing the whole list also fails if a second operation ran, such as an After
                // one during an On event.
                EXPECT_EQ(std::vector<std::string>{c.reached}, listener.calls);
            } else {
                EXPECT_TRUE(listener.calls.empty());
            }
            EXPECT_EQ(consumed && c.reached != nullptr, result);
        }
    }
}

// Button 3 is tried along with the three known ones, so an event that reaches no operation must
// report false as well.
TEST(SpriteMouseListener, DefaultListenersConsumeNothing) {
    ZGLSpriteMouseListener mouse;
    for (u32 button : {0u, 1u, 2u, 3u}) {
        const u64 flags = Button(button);
        EXPECT_FALSE(mouse.OnMouseMove(nullptr, 0, 0, flags, 0));
        EXPECT_FALSE(mouse.OnMouseWheel(nullptr, 120, 0, 0, flags, 0));
        EXPECT_FALSE(mouse.OnButtonDown(nullptr, 0, 0, flags, 0));
        EXPECT_FALSE(mouse.OnButtonUp(nullptr, 0, 0, flags, 0));
        EXPECT_FALSE(mouse.OnButtonDblClk(nullptr, 0, 0, flags, 0));
        EXPECT_FALSE(mouse.AfterButtonDown(nullptr, 0, 0, flags, 0));
        EXPECT_FALSE(mouse.AfterButtonUp(nullptr, 0, 0, flags, 0));
        EXPECT_FALSE(mouse.AfterButtonDblClk(nullptr, 0, 0, flags, 0));
    }
    // The key listener can be used as it stands too: a subclass overrides just the events it
    // wants, and the others go on unconsumed.
    ZGLSpriteKeyListener key;
    EXPECT_FALSE(key.OnKeyDown(nullptr, 9, 0));
    EXPECT_FALSE(key.OnKeyUp(nullptr, 9, 0));
    EXPECT_FALSE(key.OnChar(nullptr, u'a'));
    EXPECT_FALSE(key.OnStartComposition(nullptr, nullptr));
    EXPECT_FALSE(key.OnEndComposition(nullptr));
    EXPECT_FALSE(key.OnCompositionString(nullptr, nullptr));
    EXPECT_FALSE(key.OnCommand(nullptr, SSystem::SString(u"ID_APP_EXIT"), 0, 0, 5, false));
    // Nothing to copy or store.
    EXPECT_EQ(nullptr, mouse.Duplicate());
    EXPECT_EQ(nullptr, key.Duplicate());
    EXPECT_EQ(0, mouse.Reset());
}

// A state listener that consumes left presses, to show that the state
// changes before the per-button operation decides.
class ConsumingStateListener : public ZGLSpriteMouseStateListener {
public:
    // A true result would show if the state were recorded only for presses that nobody consumed.
    bool OnLButtonDown(ZGLSprite*, double, double, u64, u64) override { return true; }
};

std::vector<ZGLSprite::Point> LeftDownPoints(const ZGLSpriteMouseStateListener& listener) {
    std::vector<ZGLSprite::Point> points;
    // The array starts empty, so the returned count has to equal its size.
    const u32 count = listener.EnumerateLButtonDownPoints(&points);
    EXPECT_EQ(count, points.size());
    return points;
}

// The low bits of the flags name the pointer, so `touch | 1` and `touch | 2` are two fingers, each
// with its own state.
TEST(SpriteMouseStateListener, FollowsTwoTouchPointersUntilTheyLeave) {
    ConsumingStateListener listener;
    const u64 touch = ZerovaGL::kSpriteTouchInput;
    EXPECT_FALSE(listener.OnMouseMove(nullptr, 5, 6, touch | 1, 0));
    EXPECT_TRUE(listener.OnButtonDown(nullptr, 10, 20, touch | 1, 0));
    EXPECT_TRUE(listener.OnButtonDown(nullptr, 30, 40, touch | 2, 0));
    // The move had already created a state for pointer 1, and its press reused it: three events,
    // two states.
    ASSERT_EQ(2u, listener.GetPointerCount());

    // Points come in the order in which the states were created. The first is (10, 20), where
    // pointer 1 was pressed, and no longer (5, 6), where it had moved.
    std::vector<ZGLSprite::Point> points = LeftDownPoints(listener);
    ASSERT_EQ(2u, points.size());
    EXPECT_EQ(10.0, points[0].x);
    EXPECT_EQ(20.0, points[0].y);
    EXPECT_EQ(30.0, points[1].x);
    EXPECT_EQ(40.0, points[1].y);
    // Enumeration appends to what the array holds.
    std::vector<ZGLSprite::Point> more = {{-1, -1}};
    // The result is the size of the whole array, 1 + 2 = 3, not the number of points added.
    EXPECT_EQ(3u, listener.EnumerateLButtonDownPoints(&more));

    // Removing pointer 1 moves pointer 2 from index 1 to index 0. An index is good only until the
    // next leave; afterwards it must be looked up again by the pointer's id.
    listener.OnMouseLeave(nullptr, touch | 1, 0);
    EXPECT_EQ(1u, listener.GetPointerCount());
    EXPECT_EQ(0, listener.FindPointerIndex(2));
    EXPECT_EQ(-1, listener.FindPointerIndex(1));
    double x = 0;
    double y = 0;
    ASSERT_TRUE(listener.GetPointerPosition(0, &x, &y));
    EXPECT_EQ(30.0, x);
    EXPECT_EQ(40.0, y);
    // Index 1 is now past the end. Both queries answer false for it, so a caller can pass a stale
    // index without checking the count first.
    EXPECT_FALSE(listener.GetPointerPosition(1, &x, &y));
    EXPECT_FALSE(listener.IsLButtonDown(1));

    // A leave of a pointer without a state changes nothing.
    listener.OnMouseLeave(nullptr, touch | 9, 0);
    EXPECT_EQ(1u, listener.GetPointerCount());
}

TEST(SpriteMouseStateListener, ButtonsSetAndClearOnlyTheirOwnFlag) {
    ZGLSpriteMouseStateListener listener;
    // A release of a pointer never seen creates its state, all buttons up.
    EXPECT_FALSE(listener.OnButtonUp(nullptr, 1, 2, Button(0) | 4, 0));
    ASSERT_EQ(1u, listener.GetPointerCount());
    // The id is the 4 from the low bits, and the button bits are not part of it.
    EXPECT_EQ(4u, listener.GetPointerState(0)->id);
    EXPECT_FALSE(listener.IsLButtonDown(0));

    EXPECT_FALSE(listener.OnButtonDown(nullptr, 1, 2, Button(0), 0));
    EXPECT_FALSE(listener.OnButtonDown(nullptr, 1, 2, Button(1), 0));
    EXPECT_FALSE(listener.OnButtonDown(nullptr, 1, 2, Button(2), 0));
    // Button 3 belongs to none of the three flags, so this press neither adds nor clears one.
    EXPECT_FALSE(listener.OnButtonDown(nullptr, 1, 2, Button(3), 0));
    // Pointer 0 is at index 1 because the state of pointer 4 was created before it. Ids and
    // indexes must not be mixed up.
    ASSERT_EQ(1, listener.FindPointerIndex(0));
    EXPECT_TRUE(listener.IsLButtonDown(1));
    EXPECT_TRUE(listener.IsRButtonDown(1));
    EXPECT_TRUE(listener.IsMButtonDown(1));

    // Releasing the right button leaves the left and middle ones down: the flags are held
    // separately, and an event touches the one of its own button.
    EXPECT_FALSE(listener.OnButtonUp(nullptr, 8, 9, Button(1), 0));
    EXPECT_TRUE(listener.IsLButtonDown(1));
    EXPECT_FALSE(listener.IsRButtonDown(1));
    EXPECT_TRUE(listener.IsMButtonDown(1));
    // The release moved the pointer; a double click changes no state.
    EXPECT_FALSE(listener.OnButtonDblClk(nullptr, 50, 60, Button(0), 0));
    double x = 0;
    double y = 0;
    // Still (8, 9) from the release, not the (50, 60) of the double click.
    ASSERT_TRUE(listener.GetPointerPosition(1, &x, &y));
    EXPECT_EQ(8.0, x);
    EXPECT_EQ(9.0, y);
    // Two states exist, but pointer 4 has its left button up, so the enumeration leaves it out.
    EXPECT_EQ(1u, LeftDownPoints(listener).size());
}

}  // namespace
