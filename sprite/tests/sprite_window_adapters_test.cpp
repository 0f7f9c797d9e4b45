// The window adapters without a window: elapsed time for the tree, pointer
// identifiers into indices, coordinates into the tree and unhandled events
// to the post listeners, command priorities, and frames painted.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "raster/tests/support/recording_painter.h"
#include "sprite/core/sprite.h"
#include "sprite/tests/support/sprite_fixtures.h"
#include "sprite/window/sprite_window_adapters.h"
#include "sprite/window/window_sprite.h"

namespace sprite_window_adapters_test {
namespace {

using namespace ZerovaGL;
using Log = std::vector<std::string>;

// Global because the adapter takes its clock as a plain function, which has no other way to reach
// the test's time.
u64 fakeNow = 0;
u64 FakeClock() {
    return fakeNow;
}

// A sprite that records the elapsed times and the events that reach it,
// and consumes nothing.
class TimedSprite : public ZGLSprite {
public:
    std::vector<u32> ticks;
    Log events;
    // Passes the time on to the base class so that the sprite still behaves as a normal one.
    void OnTimer(u32 elapsed) override {
        ticks.push_back(elapsed);
        ZGLSprite::OnTimer(elapsed);
    }
    // The position is rounded to print as whole numbers. The low 16 bits of the flags carry the
    // pointer index, printed behind the "#".
    bool OnLButtonDown(double x, double y, u64 flags, u64) override {
        events.push_back("down " + std::to_string(std::lround(x)) + "," +
                         std::to_string(std::lround(y)) + " #" + std::to_string(flags & 0xFFFF));
        return false;
    }
    // Records the priority the adapter chose, then leaves the answer to the base class.
    bool OnCommand(const SSystem::SString& command, i64 parameter, i64 code, i32 priority,
                   bool overwritable) override {
        events.push_back("command " + std::to_string(priority));
        return ZGLSprite::OnCommand(command, parameter, code, priority, overwritable);
    }
};

TEST(SpriteWindowPaint, TicksAreGatedAndLimited) {
    struct Step {
        u64 now;
        std::vector<u32> ticksAfter;
    };
    // The time starts at 1000. A tick needs at least 6 ms since the last one and reports at most
    // 1000. The clock going back to 5000 gives no tick and leaves the last one at 6006, so 6010 is
    // 4 ms later and too soon, while 6012 is 6 ms later and ticks. Each row lists all ticks so
    // far.
    const Step steps[] = {
        {1003, {}},            // 3 ms after the start: too soon
        {1005, {}},            // 5 ms: still too soon
        {1006, {6}},           // 6 ms
        {6006, {6, 1000}},     // 5 s count as 1000
        {5000, {6, 1000}},     // the clock went back
        {6010, {6, 1000}},     // not yet past the last tick by 6
        {6012, {6, 1000, 6}},  // past it again
    };
    TimedSprite sprite;
    ZGLSpriteWindowPaintInterface adapter;
    fakeNow = 1000;
    adapter.SetClock(FakeClock);
    adapter.OnTimer(nullptr, 0, 0);  // without a sprite: nothing, no crash
    // The time must be 1000 before the clock and the sprite are set, since the first tick of 6 is
    // 1006 - 1000.
    fakeNow = 1000;
    adapter.SetClock(FakeClock);
    adapter.SetSprite(&sprite);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        fakeNow = step.now;
        adapter.OnTimer(nullptr, 1, 0);
        EXPECT_EQ(step.ticksAfter, sprite.ticks);
    }
    adapter.SetClock(nullptr);
}

TEST(SpriteWindowMouse, IdentifiersTakeIndicesAndLeaveThem) {
    ZGLSpriteWindowMouseInterface adapter;
    using Table = std::vector<u32>;
    // Index 0 is reserved for identifier 0. Other identifiers start at index 1, and a 0 at a later
    // index marks a free entry.
    EXPECT_EQ(0u, adapter.FindPointerIndex(0));
    EXPECT_EQ(1u, adapter.FindPointerIndex(7));
    EXPECT_EQ(2u, adapter.FindPointerIndex(9));
    EXPECT_EQ(1u, adapter.FindPointerIndex(7));  // known
    adapter.ReleasePointer(7);
    // The entry is emptied and not removed, because 9 must keep its index 2 while that pointer is
    // down.
    EXPECT_EQ((Table{0, 0, 9}), adapter.GetPointerTable());
    // A new identifier takes the first free entry before the table grows.
    EXPECT_EQ(1u, adapter.FindPointerIndex(12));
    adapter.ReleasePointer(9);
    // Releasing the last entry shortens the table.
    EXPECT_EQ((Table{0, 12}), adapter.GetPointerTable());
    adapter.ReleasePointer(12);
    EXPECT_EQ((Table{0}), adapter.GetPointerTable());
    adapter.ReleasePointer(44);  // unknown: nothing
    EXPECT_EQ((Table{0}), adapter.GetPointerTable());

    ZGLSpriteWindowMouseInterface second;
    for (u32 id : {0u, 7u, 9u})
        second.FindPointerIndex(id);
    second.ReleasePointer(7);
    second.ReleasePointer(9);
    // Releasing 9 drops its own entry, but the free one in front of it stays, so the table ends as
    // {0, 0} and not {0}.
    EXPECT_EQ((Table{0, 0}), second.GetPointerTable());
    // Identifier 0 has its own entry even in a table that starts with others.
    ZGLSpriteWindowMouseInterface third;
    EXPECT_EQ(1u, third.FindPointerIndex(5));
    EXPECT_EQ(0u, third.FindPointerIndex(0));
    EXPECT_EQ(2u, third.FindPointerIndex(6));

    // 256 identifiers fill indices 0 to 255; the 257th starts the table
    // again and takes index 1.
    ZGLSpriteWindowMouseInterface full;
    // Identifiers 1001 to 1255 take indices 1 to 255. The offset keeps identifiers and indices
    // apart, so that one cannot pass for the other.
    for (u32 id = 0; id < 256; ++id)
        ASSERT_EQ(id, full.FindPointerIndex(id == 0 ? 0 : 1000 + id));
    EXPECT_EQ(1u, full.FindPointerIndex(5000));
    // The restarted table holds the reserved entry and 5000.
    EXPECT_EQ(2u, full.GetPointerTable().size());
    EXPECT_EQ(2u, full.FindPointerIndex(1001));  // a pointer still down gets a new index
}

class PostMouse : public ZGLSpriteMouseListener {
public:
    Log log;
    // Returning true marks the click as handled, and the adapter passes that answer on.
    bool OnLButtonDown(ZGLSprite*, double x, double y, u64 flags, u64) override {
        log.push_back("down " + std::to_string(std::lround(x)) + "," +
                      std::to_string(std::lround(y)) + " #" + std::to_string(flags & 0xFFFF));
        return true;
    }
    void OnMouseLeave(ZGLSprite*, u64 flags, u64) override {
        log.push_back("leave #" + std::to_string(flags & 0xFFFF));
    }
};

TEST(SpriteWindowMouse, UnhandledClicksReachThePostListenerUnmapped) {
    TimedSprite root;
    // The offset makes the two coordinate systems differ: the window point 50,60 is 40,40 in the
    // root.
    root.SetPosition(10, 20);
    ZGLSpriteWindowMouseInterface adapter;
    EXPECT_FALSE(adapter.OnButtonDown(nullptr, 50, 60, 0, nullptr));  // no sprite yet
    adapter.SetSprite(&root);
    EXPECT_FALSE(adapter.OnButtonDown(nullptr, 50, 60, 0, nullptr));  // no listener
    PostMouse post;
    adapter.AttachListener(&post);
    adapter.AttachListener(&post);  // the same again: nothing changes
    // Identifier 0x2A is new and gets index 1, which replaces it in the flags for the tree and the
    // listener alike. The listener sees the window's own coordinates.
    EXPECT_TRUE(adapter.OnButtonDown(nullptr, 50, 60, 0x2A, nullptr));
    EXPECT_EQ((Log{"down 40,40 #0", "down 40,40 #1"}), root.events);
    // One entry, so attaching the same listener twice does not make it hear an event twice.
    EXPECT_EQ((Log{"down 50,60 #1"}), post.log);
    // Leaving also releases the pointer. The listener still gets index 1, so the index is looked
    // up before the entry goes.
    adapter.OnMouseLeave(nullptr, 0x2A, nullptr);
    EXPECT_EQ("leave #1", post.log.back());
    EXPECT_EQ((std::vector<u32>{0}), adapter.GetPointerTable());
    // Null detaches the listener, and an unhandled click is again reported as not handled.
    adapter.AttachListener(nullptr);
    EXPECT_FALSE(adapter.OnButtonDown(nullptr, 50, 60, 0, nullptr));
}

class PostKeys : public ZGLSpriteKeyListener {
public:
    Log log;
    bool OnCommand(ZGLSprite*, const SSystem::SString& command, i64 parameter, i64 code,
                   i32 priority, bool) override {
        std::string text;
        // Narrowing each unit to a char is enough here because the commands in these tests are
        // plain ASCII.
        for (const char16_t* p = command.GetText(); *p; ++p)
            text.push_back(static_cast<char>(*p));
        log.push_back(text + " " + std::to_string(parameter) + " " + std::to_string(code) + " " +
                      std::to_string(priority));
        return true;
    }
    bool OnKeyDown(ZGLSprite*, u64 key, u64) override {
        log.push_back("key " + std::to_string(key));
        return true;
    }
};

TEST(SpriteWindowKey, ApplicationCommandsCarryPriorityFive) {
    struct Case {
        const char16_t* command;
        i32 priority;
    };
    // The name must match exactly: one letter more, one letter less or lower case all give
    // priority 0.
    const Case cases[] = {{u"ID_APP_EXIT", 5},  {u"ID_APP_BACK", 5}, {u"ID_APP_SUSPEND", 5},
                          {u"ID_APP_BACKX", 0}, {u"ID_APP_BAC", 0},  {u"id_app_back", 0},
                          {u"page\\ok", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        TimedSprite root;
        ZGLSpriteWindowKeyInterface adapter;
        adapter.SetSprite(&root);
        PostKeys post;
        adapter.AttachListener(&post);
        // The tree leaves the command unhandled, so the true comes from the listener.
        EXPECT_TRUE(adapter.OnCommand(nullptr, c.command, 3, 4, 0, 0));
        EXPECT_EQ((Log{"command " + std::to_string(c.priority)}), root.events);
        ASSERT_EQ(1u, post.log.size());  // offered to the listener once
        // Compares from the first space on, which leaves out the command name; none of the names
        // contains a space.
        EXPECT_EQ(" 3 4 " + std::to_string(c.priority), post.log[0].substr(post.log[0].find(' ')));
    }
    ZGLSpriteWindowKeyInterface bare;
    // With neither a sprite nor a listener there is nobody to handle even an application command.
    EXPECT_FALSE(bare.OnCommand(nullptr, u"ID_APP_EXIT", 0, 0, 0, 0));
}

TEST(SpriteWindowKey, KeysTheTreeLeavesGoToThePostListener) {
    ZGLSprite root;
    ZGLSpriteWindowKeyInterface adapter;
    adapter.SetSprite(&root);
    // The tree does not use this key and no listener is attached, so the window is told it was not
    // handled.
    EXPECT_FALSE(adapter.OnKeyDown(nullptr, 'A', 0, 0));
    PostKeys post;
    adapter.AttachListener(&post);
    EXPECT_TRUE(adapter.OnKeyDown(nullptr, 'A', 0, 0));
    EXPECT_EQ((Log{"key 65"}), post.log);
    // Tab with a focusable child is the tree's: the listener is not asked.
    auto* child = new ZGLSprite;
    child->ModifyUIFlags(ZGLSprite::uiFocusable, 0);
    root.AddOwnedChild(child);
    // Key 9 is Tab. It moves the focus to the child and counts as handled, so the listener's log
    // stays at one entry.
    EXPECT_TRUE(adapter.OnKeyDown(nullptr, 9, 0, 0));
    EXPECT_EQ(1u, post.log.size());
    EXPECT_TRUE(child->GetUIFlags() & ZGLSprite::uiFocused);
    // The window losing the focus takes it from the tree.
    adapter.OnKillFocus(nullptr);
    EXPECT_FALSE(child->GetUIFlags() & ZGLSprite::uiFocused);
}

// Counts the clears of the target.
class ClearCounter : public raster_test::RecordingPainter {
public:
    std::vector<u32> clears;
    // Keeps the clears in their own list and does not pass them to the recording base, so the
    // image records hold just what was drawn.
    [[nodiscard]] NBXError FillClearTarget(u32 argb, u64) override {
        clears.push_back(argb);
        return NBX_SUCCESS;
    }
};

// A root that asks for a fill colour or not.
class FillingSprite : public ZGLSprite {
public:
    bool fill = false;
    // The colour is written even when the answer is false, so an adapter that went by the colour
    // and ignored the answer would fail the test.
    bool GetFillBackColor(u32* argb) override {
        *argb = 0xFF123456;
        return fill;
    }
};

TEST(SpriteWindowPaint, FramesAreClearedOnlyWhenTheTreeAsks) {
    // Declared before the root, so it is destroyed after the tree that points to it.
    auto picture = sprite_test::MakeImage(4, 4, 0xFFFFFFFF);
    FillingSprite root;
    auto* child = new ZGLSprite;
    child->SetImage(picture.get(), nullptr);
    root.AddOwnedChild(child);
    ZGLSpriteWindowPaintInterface adapter;
    adapter.SetSprite(&root);
    for (bool fill : {false, true}) {
        SCOPED_TRACE(fill);
        root.fill = fill;
        // A new painter for each pass, so the records of the first frame do not count in the
        // second.
        ClearCounter painter;
        adapter.OnPaint(nullptr, &painter);
        EXPECT_EQ(fill ? std::vector<u32>{0xFF123456} : std::vector<u32>{}, painter.clears);
        ASSERT_EQ(1u, painter.images.size());  // the child, as one image
        EXPECT_EQ(picture.get(), painter.images[0].source);
    }
}

TEST(SpriteWindowAdapters, CastsGiveTheWindowInterfaces) {
    ZGLSpriteWindowPaintInterface paint;
    ZGLSpriteWindowMouseInterface mouse;
    ZGLSpriteWindowKeyInterface key;
    // The adapters are seen through their common base, so each cast has to find the interface at
    // run time and give the same address as the static cast. An interface the object does not have
    // gives null.
    ZGLObject* objects[] = {&paint, &mouse, &key};
    EXPECT_EQ(static_cast<ZGLPaintInterface*>(&paint),
              nbxCast<ZGLPaintInterface>(static_cast<NBXObject*>(objects[0])));
    // The paint adapter also serves the timer, and the key adapter serves character input and
    // commands, so one object answers to several interfaces.
    EXPECT_EQ(static_cast<ZGLTimerInterface*>(&paint), nbxCast<ZGLTimerInterface>(objects[0]));
    EXPECT_EQ(static_cast<ZGLMouseInterface*>(&mouse), nbxCast<ZGLMouseInterface>(objects[1]));
    EXPECT_EQ(static_cast<ZGLKeyInterface*>(&key), nbxCast<ZGLKeyInterface>(objects[2]));
    EXPECT_EQ(static_cast<ZGLCharInputInterface*>(&key),
              nbxCast<ZGLCharInputInterface>(objects[2]));
    EXPECT_EQ(static_cast<ZGLCommandInterface*>(&key), nbxCast<ZGLCommandInterface>(objects[2]));
    EXPECT_EQ(nullptr, nbxCast<ZGLMouseInterface>(objects[0]));
    EXPECT_EQ(nullptr, nbxCast<ZGLPaintInterface>(objects[2]));
    EXPECT_EQ(&key, SSystem::DynamicCast<ZGLSpriteWindowKeyInterface>(objects[2]));
    EXPECT_TRUE(objects[1]->IsKindOf(&ZGLObject::classInfo));
    EXPECT_FALSE(objects[1]->IsKindOf(&ZGLSprite::classInfo));
}

TEST(SpriteWindowSprite, FindWindowSpriteFindsNoneInAPlainTree) {
    ZGLSprite root;
    auto* child = new ZGLSprite;
    root.AddOwnedChild(child);
    ZGLSprite::Point point = {1, 2};
    // No sprite on the way up from the child is a window sprite, so the search ends at the root
    // with null.
    EXPECT_EQ(nullptr, ZGLWindowSprite::FindWindowSprite(child, &point));
    // A null sprite is accepted and finds nothing, even with no point given.
    EXPECT_EQ(nullptr, ZGLWindowSprite::FindWindowSprite(nullptr, nullptr));
}

}  // namespace
}  // namespace sprite_window_adapters_test
