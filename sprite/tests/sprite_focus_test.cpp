// The key focus and what travels along it: Tab and the arrows moving the
// focus inside focus groups, keys down the chain, the composition form
// carried up, commands climbing with their ID paths, and XML commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/window/core/window_listeners.h"
#include "sprite/core/sprite.h"
#include "sprite/input/sprite_key_listener.h"
#include "sprite/tests/support/sprite_fixtures.h"

namespace {

using ZerovaGL::ZGLSprite;
using ZerovaGL::ZGLSpriteKeyListener;
using Log = std::vector<std::string>;

constexpr u64 kTab = 9;
constexpr u64 kRightArrow = 0x27;
constexpr u64 kDownArrow = 0x28;
constexpr u64 kShift = 0x100000;

// A sprite that logs focus changes and the commands that reach its
// DispatchCommand.
class FocusSprite : public ZGLSprite {
public:
    FocusSprite(Log* log, std::string name) : log(log), name(std::move(name)) {}
    void OnSetKeyFocus() override { log->push_back(name + ":set"); }
    void OnKillKeyFocus() override {
        log->push_back(name + ":kill");
        ZGLSprite::OnKillKeyFocus();
    }
    bool DispatchCommand(const SSystem::SString& command, i64 parameter, i64 code) override {
        log->push_back(name + ":dispatch " + Narrow(command) + " " + std::to_string(parameter) +
                       " " + std::to_string(code));
        return ZGLSprite::DispatchCommand(command, parameter, code);
    }
    bool OnChar(u32 character) override {
        log->push_back(name + ":char " + std::to_string(character));
        return ZGLSprite::OnChar(character);
    }
    static std::string Narrow(const SSystem::SString& text) {
        std::string out;
        for (const char16_t* p = text.GetText(); *p; ++p)
            out.push_back(static_cast<char>(*p));
        return out;
    }
    Log* log;
    std::string name;
};

struct Tree {
    Log log;
    std::vector<std::unique_ptr<ZerovaGL::ZGLImage>> pictures;  // outlive the sprites
    FocusSprite root{&log, "root"};

    // A child at a priority (its place in the list), with a 10 x 10 picture
    // area at (x, y) that gives its focus position.
    FocusSprite* Add(ZGLSprite* parent, const char* name, i32 priority, u64 flags, double x = 0,
                     double y = 0) {
        auto* child = new FocusSprite(&log, name);
        child->ChangePriority(priority);
        child->ModifyUIFlags(flags, 0);
        child->SetPosition(x, y);
        pictures.push_back(sprite_test::MakeImage(10, 10, 0xFF000000));
        child->SetImage(pictures.back().get(), nullptr);
        parent->AddOwnedChild(child);
        return child;
    }
};

constexpr u64 kFocusable = ZGLSprite::uiFocusable;

TEST(SpriteFocus, SetKeyFocusRecordsTheChainAndKillsTheOldFocus) {
    Tree t;
    FocusSprite* group = t.Add(&t.root, "group", 0, 0);  // a plain group
    FocusSprite* a = t.Add(group, "a", 0, kFocusable);
    FocusSprite* b = t.Add(&t.root, "b", 1, kFocusable);
    FocusSprite* plain = t.Add(&t.root, "plain", 2, 0);

    EXPECT_EQ(1, a->SetKeyFocus());  // 1 at the root without a window
    EXPECT_EQ((Log{"a:set"}), t.log);
    EXPECT_TRUE(a->GetUIFlags() & ZGLSprite::uiFocused);
    EXPECT_TRUE(group->GetUIFlags() & ZGLSprite::uiFocused);  // on the chain
    // Keys travel the chain from the root.
    t.log.clear();
    EXPECT_FALSE(t.root.OnChar('x'));
    EXPECT_EQ((Log{"root:char 120", "group:char 120", "a:char 120"}), t.log);

    t.log.clear();
    b->SetKeyFocus();
    EXPECT_EQ((Log{"group:kill", "a:kill", "b:set"}), t.log);
    EXPECT_FALSE(a->GetUIFlags() & ZGLSprite::uiFocused);
    t.log.clear();
    b->SetKeyFocus();  // again: no change
    EXPECT_TRUE(t.log.empty());
    plain->SetKeyFocus();  // not focusable: nothing
    EXPECT_TRUE(t.log.empty());

    EXPECT_EQ(1, b->KillKeyFocus());
    EXPECT_EQ((Log{"b:kill"}), t.log);
    t.log.clear();
    b->KillKeyFocus();  // once only
    EXPECT_TRUE(t.log.empty());
}

TEST(SpriteFocus, TabWalksTheChildrenAndLeavesAtTheEnd) {
    Tree t;
    FocusSprite* a = t.Add(&t.root, "a", 0, kFocusable);
    FocusSprite* group = t.Add(&t.root, "group", 1, 0);
    FocusSprite* g1 = t.Add(group, "g1", 0, kFocusable);
    FocusSprite* g2 = t.Add(group, "g2", 1, kFocusable);
    FocusSprite* c = t.Add(&t.root, "c", 2, kFocusable);

    std::vector<ZGLSprite*> order;
    auto focused = [&] {
        for (ZGLSprite* s : std::vector<ZGLSprite*>{a, g1, g2, c}) {
            if (s->GetUIFlags() & ZGLSprite::uiFocused)
                return s;
        }
        return static_cast<ZGLSprite*>(nullptr);
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(t.root.OnKeyDown(kTab, 0));
        order.push_back(focused());
    }
    EXPECT_EQ((std::vector<ZGLSprite*>{a, g1, g2, c}), order);
    // Tab from the last focusable child: it loses the focus, none is left.
    t.log.clear();
    EXPECT_FALSE(t.root.OnKeyDown(kTab, 0));
    EXPECT_EQ((Log{"c:kill"}), t.log);
    EXPECT_EQ(nullptr, focused());

    // Shift+Tab walks back, out of the group from its first child.
    g2->SetKeyFocus();
    EXPECT_TRUE(t.root.OnKeyDown(kTab, kShift));
    EXPECT_EQ(g1, focused());
    EXPECT_TRUE(t.root.OnKeyDown(kTab, kShift));
    EXPECT_EQ(a, focused());
    EXPECT_FALSE(t.root.OnKeyDown(kTab, kShift));
    EXPECT_EQ(nullptr, focused());
    // A key with upper bits is no Tab.
    EXPECT_FALSE(t.root.OnKeyDown(kTab | (u64{1} << 32), 0));
    EXPECT_EQ(nullptr, focused());
}

TEST(SpriteFocus, AGroupEndKeepsTheFocusInside) {
    Tree t;
    FocusSprite* a = t.Add(&t.root, "a", 0, kFocusable | ZGLSprite::uiModalFirst);
    FocusSprite* b = t.Add(&t.root, "b", 1, kFocusable);
    t.Add(&t.root, "end", 2, ZGLSprite::uiModalEnd);
    FocusSprite* outside = t.Add(&t.root, "outside", 3, kFocusable);
    b->SetKeyFocus();
    t.log.clear();
    EXPECT_TRUE(t.root.OnKeyDown(kTab, 0));
    EXPECT_TRUE(t.log.empty());  // the focus stays with b
    EXPECT_TRUE(b->GetUIFlags() & ZGLSprite::uiFocused);
    EXPECT_FALSE(outside->GetUIFlags() & ZGLSprite::uiFocused);
    a->SetKeyFocus();
    t.log.clear();
    // Backward, a child marked first without focus ends the walk as well.
    FocusSprite* first = t.Add(&t.root, "first", -1, ZGLSprite::uiModalFirst);
    static_cast<void>(first);
    EXPECT_TRUE(t.root.OnKeyDown(kTab, kShift));
    EXPECT_TRUE(a->GetUIFlags() & ZGLSprite::uiFocused);
}

TEST(SpriteFocus, ArrowsPickTheNearestFocusableSiblingAhead) {
    Tree t;
    FocusSprite* from = t.Add(&t.root, "from", 0, kFocusable, 0, 0);
    // Focus positions are rectangle centres: the child at (x, y) has its
    // centre at (x + 4.5, y + 4.5).
    FocusSprite* near = t.Add(&t.root, "near", 1, kFocusable, 30, 20);  // 30 ahead, 20 aside
    FocusSprite* far = t.Add(&t.root, "far", 2, kFocusable, 45, 0);     // 45 ahead
    FocusSprite* behind = t.Add(&t.root, "behind", 3, kFocusable, -30, 0);
    FocusSprite* oneAhead = t.Add(&t.root, "one", 4, kFocusable, 1, 0);  // exactly 1.0
    FocusSprite* down = t.Add(&t.root, "down", 5, kFocusable, 0, 40);
    static_cast<void>(behind);

    const ZGLSprite::Point p = {4.5, 4.5};
    EXPECT_EQ(far, t.root.FindNeighbour(from, p, {1, 0}));  // 45 < 20 + 30
    EXPECT_EQ(nullptr, t.root.FindNeighbour(from, {200, 4.5}, {1, 0}));
    // Without the one ahead by 1.0 excluded it would win with score 1.
    EXPECT_NE(oneAhead, t.root.FindNeighbour(from, p, {1, 0}));
    EXPECT_EQ(oneAhead, t.root.FindNeighbour(from, {3.0, 4.5}, {1, 0}));  // 2.5 ahead

    from->SetKeyFocus();
    EXPECT_TRUE(t.root.OnKeyDown(kDownArrow, 0));
    EXPECT_TRUE(down->GetUIFlags() & ZGLSprite::uiFocused);
    EXPECT_FALSE(t.root.OnKeyDown(kDownArrow, 0));  // nothing further down
    near->SetKeyFocus();
    EXPECT_TRUE(t.root.OnKeyDown(kRightArrow, 0));  // far lies 15 ahead, 20 aside
    EXPECT_TRUE(far->GetUIFlags() & ZGLSprite::uiFocused);
    // A group bounds the candidates: behind the end nothing counts.
    Tree g;
    FocusSprite* left = g.Add(&g.root, "left", 0, kFocusable | ZGLSprite::uiModalEnd, 0, 0);
    g.Add(&g.root, "right", 1, kFocusable, 40, 0);
    EXPECT_EQ(nullptr, g.root.FindNeighbour(left, {4.5, 4.5}, {1, 0}));
    // A sprite that is not a child sees all children.
    ZGLSprite stranger;
    EXPECT_NE(nullptr, g.root.FindNeighbour(&stranger, {4.5, 4.5}, {1, 0}));
}

// A key listener that logs commands and consumes those it is told.
class CommandListener : public ZGLSpriteKeyListener {
public:
    Log* log = nullptr;
    std::string consume;
    std::string name;
    bool OnCommand(ZGLSprite*, const SSystem::SString& command, i64, i64, i32 priority,
                   bool) override {
        const std::string text = FocusSprite::Narrow(command);
        log->push_back(name + ":command " + text + " " + std::to_string(priority));
        return text == consume;
    }
    bool OnKeyDown(ZGLSprite*, u64 key, u64) override { return key == 'K'; }
};

TEST(SpriteCommands, ACommandClimbsWithTheIDsOfNamedParents) {
    Tree t;
    FocusSprite* a = t.Add(&t.root, "a", 0, 0);
    a->SetID(u"a");
    FocusSprite* unnamed = t.Add(a, "unnamed", 0, 0);
    FocusSprite* b = t.Add(unnamed, "b", 0, kFocusable);
    b->SetID(u"b");
    b->SetKeyFocus();
    t.log.clear();
    EXPECT_FALSE(b->PostCommand(SSystem::SString(u"cmd"), 7, 3, 0, false));
    // At the root the command goes down the focus chain.
    EXPECT_EQ((Log{"root:dispatch a\\b\\cmd 7 3", "a:dispatch a\\b\\cmd 7 3",
                   "unnamed:dispatch a\\b\\cmd 7 3", "b:dispatch a\\b\\cmd 7 3"}),
              t.log);

    // A key listener on the way that takes it stops the climb.
    CommandListener listener;
    listener.log = &t.log;
    listener.name = "a-listener";
    listener.consume = "b\\cmd";
    a->AttachKeyListener(&listener);
    t.log.clear();
    EXPECT_TRUE(b->PostCommand(SSystem::SString(u"cmd"), 0, 0, 5, false));
    EXPECT_EQ((Log{"a-listener:command b\\cmd 5"}), t.log);
    listener.consume.clear();
    t.log.clear();
    EXPECT_FALSE(b->PostCommand(SSystem::SString(u"cmd"), 0, 0, 0, false));
    ASSERT_EQ(5u, t.log.size());
    EXPECT_EQ("root:dispatch a\\b\\cmd 0 0", t.log[1]);
    // A key listener sees keys before the focus chain.
    EXPECT_TRUE(a->OnKeyDown('K', 0));
}

TEST(SpriteCommands, CompositionFormIsCarriedUpToTheRoot) {
    // The focused sprite places the form in its parent's coordinates.
    class Placing : public ZGLSprite {
    public:
        bool OnStartComposition(ZerovaGL::ZGLIMECompositionLayout* form) override {
            form->flags = ZerovaGL::ZGLIMECompositionLayout::kPositionSet |
                          ZerovaGL::ZGLIMECompositionLayout::kAreaSet;
            form->positionX = 5;
            form->positionY = 6;
            form->areaX = 1;
            form->areaY = 2;
            form->areaWidth = 10;
            form->areaHeight = 20;
            return true;
        }
    };
    ZGLSprite root;
    auto* group = new ZGLSprite;
    group->SetPosition(100, 200);
    auto* edit = new Placing;
    edit->ModifyUIFlags(kFocusable, 0);
    group->AddOwnedChild(edit);
    root.AddOwnedChild(group);
    edit->SetKeyFocus();
    ZerovaGL::ZGLIMECompositionLayout form = {};
    ASSERT_TRUE(root.OnStartComposition(&form));
    EXPECT_EQ(105, form.positionX);
    EXPECT_EQ(206, form.positionY);
    EXPECT_EQ(101, form.areaX);
    EXPECT_EQ(202, form.areaY);
    EXPECT_EQ(10, form.areaWidth);
    EXPECT_EQ(20, form.areaHeight);
    // Nobody to place it: not handled.
    ZGLSprite alone;
    EXPECT_FALSE(alone.OnStartComposition(&form));
}

TEST(SpriteCommands, XmlCommandsSetTheInputFlags) {
    struct Case {
        const char16_t* text;
        int result;
        u64 flagsBefore;
        u64 flagsAfter;
    };
    const u64 noKey = ZGLSprite::uiNoKeyInput;
    const u64 noWheel = ZGLSprite::uiNoWheel;
    const u64 glass = ZGLSprite::uiHitTransparency;
    const u64 first = ZGLSprite::uiModalFirst;
    const u64 end = ZGLSprite::uiModalEnd;
    const Case cases[] = {
        {u"<input key=\"false\"/>", 0, 0, noKey},
        {u"<input key=\"true\"/>", 0, noKey, 0},
        {u"<input key=\"yes\" wheel=\"0\"/>", 0, 0, noKey | noWheel},
        {u"<input wheel=\"true\"/>", 0, noKey | noWheel, noKey},
        {u"<input/>", 0, noKey, noKey},
        {u"<basic_flag hit_transparency=\"true\" modal_first=\"true\"/>", 0, 0, glass | first},
        {u"<basic_flag modal_end=\"TRUE\" hit_transparency=\"false\"/>", 0, glass | end, 0},
        {u"<basic_flag modal_end=\"true\"/><input key=\"false\"/>", 0, 0, end | noKey},
        // An unknown element fails the whole, the others still run; a text
        // that does not parse runs nothing.
        {u"<input key=\"false\"/><colour value=\"1\"/>", 1, 0, noKey},
        {u"<!-- a note --><input wheel=\"false\"/>", 0, 0, noWheel},
        {u"<input key=\"false\"", 1, 0, 0},
        {u"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FocusSprite::Narrow(SSystem::SString(c.text)));
        ZGLSprite sprite;
        sprite.ModifyUIFlags(c.flagsBefore, 0);
        EXPECT_EQ(c.result, sprite.InvokeCommands(SSystem::SString(c.text)));
        EXPECT_EQ(c.flagsAfter, sprite.GetUIFlags());
    }
}

}  // namespace
