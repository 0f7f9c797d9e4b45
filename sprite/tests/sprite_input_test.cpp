// Hit tests and pointer events down the sprite tree: which sprite is under
// a point, the order in which listener, sprite, child and after-handler see
// a button, leave events per pointer, capture and the wheel.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "sprite/core/sprite.h"
#include "sprite/input/sprite_mouse_listener.h"
#include "sprite/tests/support/sprite_fixtures.h"

namespace {

using ZerovaGL::ZGLSprite;
using ZerovaGL::ZGLSpriteMouseListener;
using Log = std::vector<std::string>;

constexpr u64 kRight = u64{1} << 16;

// A sprite that writes every event it receives into a shared log as
// "name:event x,y", and consumes the events named in `consume`.
class LoggingSprite : public ZGLSprite {
public:
    LoggingSprite(Log* log, std::string name) : log(log), name(std::move(name)) {}

    std::string consume;
    Log* log;
    std::string name;
    int leaves = 0;

    bool Note(const std::string& event, double x, double y) {
        // Positions pass through f32 transformations: rounded for the log.
        log->push_back(name + ":" + event + " " + std::to_string(std::lround(x)) + "," +
                       std::to_string(std::lround(y)));
        return consume.find(event) != std::string::npos;
    }
    bool OnMouseMove(double x, double y, u64 flags, u64 extra) override {
        const bool mine = Note("move", x, y);
        return ZGLSprite::OnMouseMove(x, y, flags, extra) || mine;
    }
    bool OnMouseLeave(u64 flags, u64 extra) override {
        ++leaves;
        log->push_back(name + ":leave" + std::to_string(flags & 0xFF));
        return ZGLSprite::OnMouseLeave(flags, extra);
    }
    bool OnMouseWheel(i32 delta, double x, double y, u64 flags, u64 extra) override {
        return Note("wheel", x, y) || ZGLSprite::OnMouseWheel(delta, x, y, flags, extra);
    }
    bool OnLButtonDown(double x, double y, u64 flags, u64 extra) override {
        return Note("ldown", x, y) || ZGLSprite::OnLButtonDown(x, y, flags, extra);
    }
    bool OnRButtonDown(double x, double y, u64, u64) override { return Note("rdown", x, y); }
    bool OnLButtonUp(double x, double y, u64, u64) override { return Note("lup", x, y); }
    void OnMouseCaptureReleased() override { log->push_back(name + ":released"); }
};

// A listener that writes into the same log and consumes what it is told.
class LoggingListener : public ZGLSpriteMouseListener {
public:
    explicit LoggingListener(Log* log) : log(log) {}
    Log* log;
    std::string consume;

    bool Note(const std::string& event) {
        log->push_back("listener:" + event);
        return consume.find(event) != std::string::npos;
    }
    bool OnMouseMove(ZGLSprite*, double, double, u64, u64) override { return Note("move"); }
    void OnMouseLeave(ZGLSprite*, u64, u64) override { Note("leave"); }
    bool OnMouseWheel(ZGLSprite*, i32, double, double, u64, u64) override { return Note("wheel"); }
    bool OnLButtonDown(ZGLSprite*, double, double, u64, u64) override { return Note("down"); }
    bool AfterLButtonDown(ZGLSprite*, double, double, u64, u64) override { return Note("after"); }
};

// A parent with children side by side: "a" at (0, 0) and "b" at (100, 0),
// each clickable over 50 x 50.
struct Row {
    Log log;
    ZGLSprite root;
    LoggingSprite* a = nullptr;
    LoggingSprite* b = nullptr;

    Row() {
        a = Add("a", 0, 0);
        b = Add("b", 100, 0);
    }
    LoggingSprite* Add(const char* name, double x, double y) {
        auto* child = new LoggingSprite(&log, name);
        child->SetPosition(x, y);
        child->SetClickableRect(0, 0, 50, 50);
        root.AddOwnedChild(child);
        return child;
    }
};

TEST(SpriteHitTest, ImagesHitWherePixelsShow) {
    auto alpha = sprite_test::MakeImage(4, 4, 0xFF000000);
    sprite_test::SetPixel(alpha.get(), 1, 0, 0x07FFFFFF);
    sprite_test::SetPixel(alpha.get(), 2, 0, 0x08FFFFFF);
    auto keyed = sprite_test::MakeImage(4, 4, 3, formatGray | formatFlagClipping, 8);
    ASSERT_NE(nullptr, keyed);
    ZGLImageBufferInfo info;
    ASSERT_EQ(NBX_SUCCESS, keyed->GetImageInfo(&info));
    sprite_test::SetPixel(keyed.get(), 1, 0, info.colorClip, 1);
    sprite_test::SetPixel(keyed.get(), 2, 0, info.colorClip + 1, 1);
    auto grey = sprite_test::MakeImage(4, 4, 127, formatGray, 8);
    sprite_test::SetPixel(grey.get(), 2, 0, 128, 1);
    auto plain = sprite_test::MakeImage(4, 4, 0, formatRGB, 24);

    struct Case {
        ZerovaGL::ZGLImageObject* image;
        bool grey;
        double x;
        double y;
        bool hit;
    };
    const Case cases[] = {
        {alpha.get(), false, 1.5, 0.9, false},  // alpha 7
        {alpha.get(), false, 2.9, 0.0, true},   // alpha 8
        {alpha.get(), false, -0.5, 0, true},    // truncated toward zero
        {alpha.get(), false, -1, 0, false},
        {alpha.get(), false, 4, 0, false},
        {alpha.get(), false, 0, 4, false},
        {keyed.get(), false, 1, 0, false},  // the colour key
        {keyed.get(), false, 2, 0, true},
        {grey.get(), true, 1, 0, false},
        {grey.get(), true, 2, 0, true},
        {grey.get(), false, 1, 0, true},  // grey not asked for
        {plain.get(), false, 3, 3, true},
        {nullptr, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(c.hit, ZGLSprite::IsPixelOpaque(c.image, c.grey, c.x, c.y));
    }
}

TEST(SpriteHitTest, ChildrenAreHitFrontFirstWithTheirOwnRules) {
    Row row;
    ZGLSprite::Point point = {110, 20};
    EXPECT_EQ(row.b, row.root.GetHitSpriteAt(&point));
    EXPECT_NEAR(10.0, point.x, 1e-4);  // in the child's coordinates
    EXPECT_NEAR(20.0, point.y, 1e-4);

    // A sprite in front that passes hits through, then one that is hit.
    LoggingSprite* glass = row.Add("glass", 100, 0);
    glass->ChangePriority(-1);
    glass->ModifyUIFlags(ZGLSprite::uiHitTransparency, 0);
    point = {110, 20};
    EXPECT_EQ(row.b, row.root.GetHitSpriteAt(&point));
    EXPECT_FALSE(glass->IsHitSprite(10, 20));
    glass->ModifyUIFlags(0, ZGLSprite::uiHitTransparency);
    point = {110, 20};
    EXPECT_EQ(glass, row.root.GetHitSpriteAt(&point));

    // Invisible and fully transparent children are passed over.
    glass->SetTransparency(256);
    point = {110, 20};
    EXPECT_EQ(row.b, row.root.GetHitSpriteAt(&point));
    glass->SetTransparency(0);
    glass->SetVisible(false);
    point = {110, 20};
    EXPECT_EQ(row.b, row.root.GetHitSpriteAt(&point));

    // The end of a focus group hides what lies behind it, when it is not
    // hit ("b" went in front of "a", its equal in priority).
    ASSERT_EQ(row.b, row.root.GetChildAt(1));
    row.b->ModifyUIFlags(ZGLSprite::uiModalEnd, 0);
    point = {10, 20};
    EXPECT_EQ(nullptr, row.root.GetHitSpriteAt(&point));
    point = {110, 20};
    EXPECT_EQ(row.b, row.root.GetHitSpriteAt(&point));
}

TEST(SpriteHitTest, AnImagedSpriteHidesChildrenBeyondItsPicture) {
    Log log;
    auto picture = sprite_test::MakeImage(20, 20, 0x00000000);  // transparent everywhere
    ZGLSprite parent;
    parent.SetImage(picture.get(), nullptr);
    auto* inside = new LoggingSprite(&log, "inside");
    inside->SetClickableRect(5, 5, 10, 10);
    auto* beyond = new LoggingSprite(&log, "beyond");
    beyond->SetClickableRect(30, 30, 10, 10);
    parent.AddOwnedChild(inside);
    parent.AddOwnedChild(beyond);
    EXPECT_TRUE(parent.IsHitSprite(8, 8));     // through the child inside
    EXPECT_FALSE(parent.IsHitSprite(2, 2));    // a transparent pixel, no child
    EXPECT_FALSE(parent.IsHitSprite(35, 35));  // the child lies beyond the picture
    ZGLSprite bare;
    bare.AddChild(beyond);
    EXPECT_TRUE(bare.IsHitSprite(35, 35));  // without a picture the child counts
}

TEST(SpriteMouse, ButtonOrderListenerOwnTargetAfter) {
    struct Case {
        const char* listenerConsumes;
        const char* rootConsumes;
        const char* childConsumes;
        u64 flags;
        bool result;
        Log expected;
    };
    const Case cases[] = {
        {"",
         "",
         "",
         0,
         false,
         {"listener:down", "root:ldown 60,20", "b:ldown 10,20", "listener:after"}},
        {"after",
         "",
         "",
         0,
         true,
         {"listener:down", "root:ldown 60,20", "b:ldown 10,20", "listener:after"}},
        {"down", "", "", 0, true, {"listener:down"}},
        {"", "ldown", "", 0, true, {"listener:down", "root:ldown 60,20"}},
        {"", "", "ldown", 0, true, {"listener:down", "root:ldown 60,20", "b:ldown 10,20"}},
        // Listeners have seen it: none is called, down the tree either.
        {"down",
         "",
         "",
         ZerovaGL::kSpriteNoListeners,
         false,
         {"root:ldown 60,20", "b:ldown 10,20"}},
        // The right button goes to the right handlers only.
        {"", "", "rdown", kRight, true, {"root:rdown 60,20", "b:rdown 10,20"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.expected));
        Log log;
        LoggingSprite root(&log, "root");
        auto* b = new LoggingSprite(&log, "b");
        b->SetPosition(50, 0);
        b->SetClickableRect(0, 0, 50, 50);
        b->consume = c.childConsumes;
        root.AddOwnedChild(b);
        root.consume = c.rootConsumes;
        LoggingListener listener(&log);
        listener.consume = c.listenerConsumes;
        root.AttachMouseListener(&listener);
        log.clear();
        EXPECT_EQ(c.result, root.OnButtonDown(60, 20, c.flags, 0));
        EXPECT_EQ(c.expected, log);
    }
}

TEST(SpriteMouse, LeaveGoesOncePerPointerAndChild) {
    Row row;
    EXPECT_FALSE(row.root.OnMouseMove(10, 10, 0, 0));   // pointer 0 over a
    EXPECT_FALSE(row.root.OnMouseMove(110, 10, 1, 0));  // pointer 1 over b
    EXPECT_FALSE(row.root.OnMouseMove(12, 10, 0, 0));   // still over a: no leave
    EXPECT_EQ(0, row.a->leaves);
    row.log.clear();
    EXPECT_FALSE(row.root.OnMouseMove(120, 10, 0, 0));  // pointer 0 moves to b
    EXPECT_EQ((Log{"a:leave0", "b:move 20,10"}), row.log);
    row.root.OnMouseMove(300, 300, 1, 0);  // pointer 1 leaves b for nothing
    EXPECT_EQ(1, row.b->leaves);
    // The tree's leave passes to the pointer's child once.
    EXPECT_FALSE(row.root.OnMouseLeave(0, 0));
    EXPECT_FALSE(row.root.OnMouseLeave(0, 0));
    EXPECT_EQ(2, row.b->leaves);
    // Back over a: b is not told a second time.
    row.root.OnMouseMove(10, 10, 0, 0);
    EXPECT_EQ(2, row.b->leaves);
    EXPECT_EQ(1, row.a->leaves);
}

TEST(SpriteMouse, ADisabledChildIsTrackedButGetsNoEvents) {
    Row row;
    row.b->ModifyUIFlags(ZGLSprite::uiDisabled, 0);
    row.root.OnMouseMove(10, 10, 0, 0);
    row.log.clear();
    EXPECT_FALSE(row.root.OnButtonDown(110, 10, 0, 0));
    EXPECT_EQ((Log{"a:leave0"}), row.log);  // and nothing for b
    // Moving back to a sends the disabled child its leave: it was tracked.
    row.log.clear();
    row.root.OnMouseMove(10, 10, 0, 0);
    EXPECT_EQ((Log{"b:leave0", "a:move 10,10"}), row.log);
}

TEST(SpriteMouse, TheCapturingChildGetsEventsWhereverThePointerIs) {
    Row row;
    LoggingSprite* inner = new LoggingSprite(&row.log, "inner");
    row.a->AddOwnedChild(inner);
    EXPECT_EQ(1, inner->SetMouseCapture());  // the root has no window: 1
    EXPECT_EQ(row.a, row.root.GetMouseCapture());
    EXPECT_EQ(inner, row.a->GetMouseCapture());
    row.log.clear();
    row.b->consume = "ldown";
    EXPECT_FALSE(row.root.OnButtonDown(110, 10, 0, 0));
    EXPECT_EQ((Log{"a:ldown 110,10", "inner:ldown 110,10"}), row.log);

    // Another child taking the capture releases the old one.
    row.log.clear();
    EXPECT_EQ(1, row.b->SetMouseCapture());
    EXPECT_EQ((Log{"a:released"}), row.log);
    EXPECT_EQ(row.b, row.root.GetMouseCapture());
    row.log.clear();
    EXPECT_EQ(1, row.b->ReleaseMouseCapture());
    EXPECT_EQ((Log{"b:released"}), row.log);
    EXPECT_EQ(nullptr, row.root.GetMouseCapture());
    EXPECT_TRUE(row.root.OnButtonDown(110, 10, 0, 0));  // by position again
    EXPECT_EQ(1, row.root.SetMouseCapture());
}

TEST(SpriteMouse, WheelStopsAtTheListenerAndSkipsNoWheelChildren) {
    Row row;
    row.a->consume = "wheel";
    LoggingListener listener(&row.log);
    row.root.AttachMouseListener(&listener);
    EXPECT_TRUE(row.root.OnMouseWheel(120, 10, 10, 0, 0));
    EXPECT_EQ((Log{"listener:wheel", "a:wheel 10,10"}), row.log);
    row.log.clear();
    row.a->ModifyUIFlags(ZGLSprite::uiNoWheel, 0);
    EXPECT_FALSE(row.root.OnMouseWheel(120, 10, 10, 0, 0));
    EXPECT_EQ((Log{"listener:wheel"}), row.log);
    listener.consume = "wheel";
    row.log.clear();
    row.a->ModifyUIFlags(0, ZGLSprite::uiNoWheel);
    EXPECT_TRUE(row.root.OnMouseWheel(120, 10, 10, 0, 0));
    EXPECT_EQ((Log{"listener:wheel"}), row.log);
    // A detached listener hears nothing more.
    row.root.AttachMouseListener(nullptr);
    row.log.clear();
    EXPECT_TRUE(row.root.OnMouseWheel(120, 10, 10, 0, 0));
    EXPECT_EQ((Log{"a:wheel 10,10"}), row.log);
}

TEST(SpriteMouse, MoveReportsTheListenerOrTheTarget) {
    Row row;
    LoggingListener listener(&row.log);
    row.root.AttachMouseListener(&listener);
    EXPECT_FALSE(row.root.OnMouseMove(10, 10, 0, 0));
    listener.consume = "move";
    EXPECT_TRUE(row.root.OnMouseMove(10, 10, 0, 0));
    EXPECT_EQ("a:move 10,10", row.log.back());  // the child still sees it
    listener.consume.clear();
    row.a->consume = "move";
    EXPECT_TRUE(row.root.OnMouseMove(10, 10, 0, 0));
    // A destroyed listener is dropped by its reference.
    {
        LoggingListener brief(&row.log);
        row.root.AttachMouseListener(&brief);
        EXPECT_EQ(&brief, row.root.GetMouseListener());
    }
    EXPECT_EQ(nullptr, row.root.GetMouseListener());
}

}  // namespace
