// A window sprite with a real window: messages posted to it are delivered
// by its own loop and reach the sprites and the post listeners, and the
// frames it shows are the tree painted off-screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "graphics/window/core/window_win32.h"
#include "graphics/window/input/frame_pacing.h"
#include "render3d/polygon/standard_render_context.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/drawer/sprite_drawer.h"
#include "sprite/tests/support/sprite_fixtures.h"
#include "sprite/tests/support/window_state_commands.h"
#include "sprite/window/window_sprite.h"
#include "testing/eventually.h"
#include "testing/ui_driver.h"

namespace {

using namespace ZerovaGL;
using Log = std::vector<std::string>;

// What the UI thread writes and the test thread reads.
class SharedLog {
public:
    void Add(const std::string& entry) {
        std::lock_guard<std::mutex> hold(lock);
        entries.push_back(entry);
    }
    Log Read() {
        std::lock_guard<std::mutex> hold(lock);
        return entries;
    }
    bool Has(const std::string& entry) {
        const Log now = Read();
        for (const std::string& e : now) {
            if (e == entry)
                return true;
        }
        return false;
    }

private:
    std::mutex lock;
    Log entries;
};

std::string Narrow(const SSystem::SString& text) {
    std::string out;
    for (const char16_t* p = text.GetText(); *p; ++p)
        out.push_back(static_cast<char>(*p));
    return out;
}

// A push button in miniature: pressed by the left button, it reports its
// ID to its parent when the button comes up over it.
class PushSprite : public ZGLSpriteRectangle {
public:
    explicit PushSprite(SharedLog* log) : log(log) {}
    bool OnLButtonDown(double x, double y, u64, u64) override {
        pressed = true;
        // Positions pass through f32 transformations: rounded.
        log->Add("press " + std::to_string(std::lround(x)) + "," + std::to_string(std::lround(y)));
        return true;
    }
    bool OnLButtonUp(double, double, u64, u64) override {
        if (!pressed)
            return false;
        pressed = false;
        ZGLSprite* owner = GetParent();
        return owner && owner->OnCommand(GetID(), 0, 0, 0, false);
    }
    bool OnMouseMove(double, double, u64, u64) override {
        log->Add("hover " + Narrow(GetID()));
        return false;
    }
    void OnSetKeyFocus() override { log->Add("focus " + Narrow(GetID())); }
    bool OnMouseWheel(i32 delta, double, double, u64, u64) override {
        log->Add("wheel " + std::to_string(delta));
        return true;
    }
    SharedLog* log;
    bool pressed = false;
};

class PostKeys : public ZGLSpriteKeyListener {
public:
    SharedLog log;
    // The window's activation and size commands follow other programs'
    // windows on the display, so they are not logged.
    bool OnCommand(ZGLSprite*, const SSystem::SString& command, i64, i64, i32 priority,
                   bool) override {
        if (sprite_test::IsWindowStateCommand(command))
            return true;
        log.Add("command " + Narrow(command) + " " + std::to_string(priority));
        return true;
    }
    bool OnKeyDown(ZGLSprite*, u64 key, u64) override {
        log.Add("key " + std::to_string(key));
        return true;
    }
    bool OnChar(ZGLSprite*, u32 character) override {
        log.Add("char " + std::to_string(character));
        return true;
    }
};

class PostMouse : public ZGLSpriteMouseListener {
public:
    SharedLog log;
    bool OnLButtonDown(ZGLSprite*, double x, double y, u64, u64) override {
        log.Add("down " + std::to_string(static_cast<int>(x)) + "," +
                std::to_string(static_cast<int>(y)));
        return true;
    }
};

constexpr i32 kWidth = 320;
constexpr i32 kHeight = 240;

class WindowSprite : public ::testing::Test {
protected:
    void SetUp() override {
        // The tree: a named page at (40, 30) holding the "ok" button (60 x
        // 40, red), and a blue panel that nothing handles.
        page->SetID(u"page");
        page->SetPosition(40, 30);
        ok->SetID(u"ok");
        ok->SetRectStyle({60, 40, 0xFFFF0000});
        page->AddOwnedChild(ok);
        panel->SetRectStyle({50, 50, 0xFF0000FF});
        panel->SetPosition(200, 150);
        window.AddOwnedChild(page);
        window.AddOwnedChild(panel);
        ASSERT_EQ(0, window.SetFillBackColor(0xFF20A040, true));
        window.GetKeyAdapter().AttachListener(&postKeys);
        window.GetMouseAdapter().AttachListener(&postMouse);
        ASSERT_EQ(window.CreateDisplay(u"sprites", 0, kWidth, kHeight, 0, 0), NBX_SUCCESS);
        hwnd = static_cast<HWND>(window.GetWindowHandle());
        ASSERT_NE(nullptr, hwnd);
    }
    void TearDown() override {
        NBX_IGNORE_STATUS(window.CloseDisplay(), "the destructor closes it otherwise");
    }
    // Waits until what was posted before has been delivered.
    void Settle() {
        static_cast<void>(window.CallMethodOnUIThread(
            [](ZGLGenericWindow*, void*) -> i32 { return 0; }, nullptr));
    }

    SharedLog log;
    PostKeys postKeys;
    PostMouse postMouse;
    ZGLWindowSprite window;
    ZGLSprite* page = new ZGLSprite;
    PushSprite* ok = new PushSprite(&log);
    ZGLSpriteRectangle* panel = new ZGLSpriteRectangle;
    HWND hwnd = nullptr;
};

TEST_F(WindowSprite, AClickOnANamedButtonReachesThePostListenerAsAPath) {
    ASSERT_TRUE(nbx_test::PostClick(hwnd, 50, 45));
    ASSERT_TRUE(nbx_test::Eventually([&] { return postKeys.log.Has("command page\\ok 0"); }));
    Log pressed;
    for (const std::string& entry : log.Read()) {
        if (entry.rfind("press", 0) == 0)
            pressed.push_back(entry);
    }
    EXPECT_EQ((Log{"press 10,15"}), pressed);  // in the button's coordinates
    // A click that no sprite takes reaches the post mouse listener with
    // window pixels.
    ASSERT_TRUE(nbx_test::PostClick(hwnd, 150, 20));
    EXPECT_TRUE(nbx_test::Eventually([&] { return postMouse.log.Has("down 150,20"); }));
    EXPECT_EQ((Log{"command page\\ok 0"}), postKeys.log.Read());
}

TEST_F(WindowSprite, KeysCharactersWheelAndCommandsTravelToTheirEnds) {
    // The wheel goes to the sprite under the pointer.
    ASSERT_TRUE(nbx_test::PostMouse(hwnd, WM_MOUSEWHEEL, 60, 40, MAKEWPARAM(0, WHEEL_DELTA)));
    ASSERT_TRUE(nbx_test::Eventually([&] { return log.Has("wheel 256"); }));
    // Keys and characters the tree leaves go to the post key listener.
    ASSERT_TRUE(nbx_test::PressKey(hwnd, 'Q'));
    ASSERT_TRUE(nbx_test::TypeText(hwnd, u"z"));
    ASSERT_TRUE(nbx_test::Eventually([&] { return postKeys.log.Has("char 122"); }));
    EXPECT_TRUE(postKeys.log.Has("key 81"));
    // Tab gives the focus to the focusable button and stays in the tree.
    {
        SpriteLock lock;
        ok->ModifyUIFlags(ZGLSprite::uiFocusable, 0);
    }
    ASSERT_TRUE(nbx_test::PressKey(hwnd, VK_TAB));
    // (Noted when it happens: the window system may take the focus away
    // again at any time.)
    ASSERT_TRUE(nbx_test::Eventually([&] { return log.Has("focus ok"); }));
    EXPECT_FALSE(postKeys.log.Has("key 9"));
    // A menu command of the window reaches the listener once, with the
    // priority of the application commands.
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(nbx_test::Eventually([&] { return postKeys.log.Has("command ID_APP_EXIT 5"); }));
    Settle();
    const Log seen = postKeys.log.Read();
    EXPECT_EQ(1, std::count(seen.begin(), seen.end(), "command ID_APP_EXIT 5"));
}

TEST_F(WindowSprite, TheWindowShowsTheTreeAsPaintedOffScreen) {
    // The same tree painted through the standard render context.
    auto expected = sprite_test::MakeImage(kWidth, kHeight, 0);
    {
        SpriteLock lock;
        ZGLStandardRenderContext context;
        ASSERT_EQ(NBX_SUCCESS, context.AttachTargetImage(expected.get(), nullptr, nullptr));
        ZGLSpriteWindowPaintInterface painter;
        painter.SetSprite(&window);
        painter.OnPaint(nullptr, &context);
        ASSERT_EQ(NBX_SUCCESS, context.Finish());
        NBX_IGNORE_STATUS(context.DetachTargetImage(), "the image outlives the context");
    }
    ASSERT_EQ(0xFFFF0000u, sprite_test::PixelAt(expected.get(), 50, 45) | 0xFF000000u);

    UpdateParameter frame{};
    ASSERT_EQ(NBX_SUCCESS, window.UpdateWindow(&frame));
    Settle();
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> shown;
    ASSERT_TRUE(nbx_test::CaptureClient(hwnd, width, height, shown));
    ASSERT_EQ(kWidth, width);
    ASSERT_EQ(kHeight, height);
    int differing = 0;
    for (i32 y = 0; y < kHeight; ++y) {
        for (i32 x = 0; x < kWidth; ++x) {
            const u32 want = sprite_test::PixelAt(expected.get(), x, y) & 0xFFFFFF;
            const std::uint8_t* p = &shown[(static_cast<size_t>(y) * kWidth + x) * 4];
            const u32 got = (u32{p[0]} << 16) | (u32{p[1]} << 8) | p[2];
            if (want != got && differing++ < 5)
                ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << got << " for "
                              << want;
        }
    }
    EXPECT_EQ(0, differing);
}

TEST_F(WindowSprite, TheDirectSpriteIsPaintedOverTheTreeAndHitFirst) {
    // A button of the direct sprite over the tree's "ok" button.
    auto* top = new PushSprite(&log);
    top->SetID(u"top");
    top->SetRectStyle({30, 30, 0xFF00FF00});
    top->SetPosition(35, 25);
    {
        SpriteLock lock;
        window.GetDirectSprite()->AddOwnedChild(top);
    }
    ASSERT_TRUE(nbx_test::PostClick(hwnd, 45, 35));
    ASSERT_TRUE(nbx_test::Eventually([&] { return postKeys.log.Has("command top 0"); }));
    EXPECT_FALSE(log.Has("press 5,5"));  // the tree's button saw nothing
    EXPECT_TRUE(log.Has("press 10,10"));

    UpdateParameter frame{};
    ASSERT_EQ(NBX_SUCCESS, window.UpdateWindow(&frame));
    Settle();
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> shown;
    ASSERT_TRUE(nbx_test::CaptureClient(hwnd, width, height, shown));
    auto rgb = [&](int x, int y) {
        const std::uint8_t* p = &shown[(static_cast<size_t>(y) * width + x) * 4];
        return (u32{p[0]} << 16) | (u32{p[1]} << 8) | p[2];
    };
    EXPECT_EQ(0x00FF00u, rgb(50, 40));  // the direct sprite's green over the red
    EXPECT_EQ(0xFF0000u, rgb(90, 60));  // the red button beside it
}

TEST_F(WindowSprite, RefreshingThePointerPositionHoversWhatMovedUnderIt) {
    // The pointer rests over an empty place; then the page moves under it.
    POINT at = {150, 120};
    ASSERT_TRUE(ClientToScreen(hwnd, &at));
    ASSERT_TRUE(SetCursorPos(at.x, at.y));
    Settle();
    Sleep(100);
    Settle();
    ASSERT_FALSE(log.Has("hover ok"));
    {
        SpriteLock lock;
        page->SetPosition(130, 100);
        // On this thread, at once: no message of the window system moved it.
        window.RefreshMousePosition();
    }
    EXPECT_TRUE(log.Has("hover ok"));
}

TEST_F(WindowSprite, FindWindowSpriteCarriesThePointUpAndCastsToBothParts) {
    ZGLSprite::Point point = {5, 6};
    ZGLWindowSprite* found = nullptr;
    {
        SpriteLock lock;
        found = ZGLWindowSprite::FindWindowSprite(ok, &point);
    }
    EXPECT_EQ(&window, found);
    EXPECT_NEAR(45.0, point.x, 1e-4);
    EXPECT_NEAR(36.0, point.y, 1e-4);
    ZGLSprite* asSprite = &window;
    EXPECT_EQ(static_cast<ZGLAbstractWindow*>(&window),
              SSystem::DynamicCast<ZGLAbstractWindow>(asSprite));
    EXPECT_EQ(&window, SSystem::DynamicCast<ZGLWindowSprite>(asSprite));
    EXPECT_TRUE(asSprite->IsKindOf(&ZGLWindow::classInfo));
    EXPECT_STREQ("ZerovaGL::ZGLWindowSprite", asSprite->GetClassName());
    // Its own direct interfaces.
    EXPECT_EQ(window.GetDirectPaintAdapter(), nbxCast<ZGLPaintInterface>(asSprite));
    EXPECT_EQ(window.GetDirectMouseAdapter(), nbxCast<ZGLMouseInterface>(asSprite));
    EXPECT_EQ(nullptr, nbxCast<ZGLKeyInterface>(asSprite));
    // A copy is a plain sprite.
    std::unique_ptr<ZGLObject> copy(window.Duplicate());
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ("ZerovaGL::ZGLSprite", copy->GetClassName());
}

}  // namespace
