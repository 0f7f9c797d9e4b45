// The window interface: the registry of windows, the listener setters and
// the defaults every window inherits.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/window/core/abstract_window.h"
#include "runtime/thread/process_locks.h"

namespace window_registry_test {
namespace {

using namespace ZerovaGL;

// The least a window must provide; everything else keeps its default.
class PlainWindow : public ZGLAbstractWindow {
public:
    NBXError CaptureMouse(i32) override { return NBX_FAILURE; }
    NBXError ReleaseMouse(i32) override { return NBX_FAILURE; }
    ZGLPaintContextInterface* GetRenderContext() override { return nullptr; }
    void ReleaseRenderContext(ZGLPaintContextInterface*) override {}
    i32 GetViewProducerStatus() override { return 0; }
    void* GetWindowHandle() override { return nullptr; }

    NBXError ChangeDisplaySize(i32 w, i32 h, i32 bits, i32 hz) override {
        asked = {w, h, bits, hz};
        return 7;
    }
    std::vector<i32> asked;
};

std::vector<SSystem::SRegisteredWindow*> Registered() {
    std::vector<SSystem::SRegisteredWindow*> out;
    SSystem::SCriticalSectionLock guard(SSystem::ProcessCriticalSection);
    for (auto* w = SSystem::RegisteredWindowList; w; w = w->nextRegisteredWindow)
        out.push_back(w);
    return out;
}

using List = std::vector<SSystem::SRegisteredWindow*>;

TEST(WindowRegistry, KeepsCreationOrderAndLinksAWindowOnce) {
    PlainWindow a, b, c;
    a.RegisterWindow();
    b.RegisterWindow();
    c.RegisterWindow();
    b.RegisterWindow();  // already linked: stays second
    c.RegisterWindow();  // the tail, whose link is null, is found by the walk
    EXPECT_EQ(Registered(), (List{&a, &b, &c}));
    EXPECT_EQ(SSystem::GetFirstRegisteredWindow(), &a);

    b.UnregisterWindow();
    EXPECT_EQ(Registered(), (List{&a, &c}));
    b.UnregisterWindow();  // not in the list: nothing changes
    EXPECT_EQ(Registered(), (List{&a, &c}));
    a.UnregisterWindow();
    EXPECT_EQ(Registered(), (List{&c}));
    b.RegisterWindow();
    EXPECT_EQ(Registered(), (List{&c, &b}));
    // The destructors unregister c and b.
}

TEST(WindowRegistry, DestroyingAWindowUnlinksIt) {
    PlainWindow kept;
    kept.RegisterWindow();
    {
        PlainWindow gone;
        gone.RegisterWindow();
        EXPECT_EQ(Registered(), (List{&kept, &gone}));
    }
    EXPECT_EQ(Registered(), (List{&kept}));
}

struct Paint : ZGLPaintInterface {};
struct Keys : ZGLKeyInterface {};
struct Mouse : ZGLMouseInterface {
    bool OnLButtonDown(ZGLAbstractWindow*, i32, i32, u64, void*) override { return ++left, true; }
    bool OnRButtonUp(ZGLAbstractWindow*, i32, i32, u64, void*) override { return ++right, true; }
    bool OnLButtonDblClk(ZGLAbstractWindow*, i32, i32, u64, void*) override {
        return ++doubleLeft, true;
    }
    int left = 0;
    int right = 0;
    int doubleLeft = 0;
};

TEST(WindowListeners, SettersReturnThePreviousListener) {
    PlainWindow window;
    Paint first, second;
    EXPECT_EQ(window.SetPaintInterface(&first), nullptr);
    EXPECT_EQ(window.SetPaintInterface(&second), &first);
    // Setting the old value back restores it.
    EXPECT_EQ(window.SetPaintInterface(&first), &second);
    EXPECT_EQ(window.GetPaintInterface(), &first);
    // Each setter has its own slot.
    EXPECT_EQ(window.SetDirectPaintInterface(&second), nullptr);
    EXPECT_EQ(window.GetPaintInterface(), &first);
    Keys keys;
    EXPECT_EQ(window.SetKeyInterface(&keys), nullptr);
    EXPECT_EQ(window.SetKeyInterface(nullptr), &keys);
    Mouse mouse;
    EXPECT_EQ(window.SetMouseInterface(&mouse), nullptr);
    EXPECT_EQ(window.SetDirectMouseInterface(nullptr), nullptr);
    EXPECT_EQ(window.GetMouseInterface(), &mouse);
}

TEST(WindowListeners, SettersWaitForTheGraphicsLockAndLeaveItFree) {
    PlainWindow window;
    Paint paint;
    ASSERT_EQ(SSystem::WaitProcessLock(SSystem::kInfiniteWait), NBX_SUCCESS);
    // Recursive: the holder may set listeners itself.
    EXPECT_EQ(window.SetPaintInterface(&paint), nullptr);
    EXPECT_EQ(SSystem::ProcessMutex.GetDepth(), 1u);
    ASSERT_TRUE(SSystem::ProcessMutex.Unlock());
    EXPECT_EQ(SSystem::ProcessMutex.GetDepth(), 0u);
}

TEST(WindowListeners, ButtonEventsSplitByButtonNumber) {
    Mouse mouse;
    EXPECT_TRUE(mouse.OnButtonDown(nullptr, 0, 0, kMouseButtonLeft, nullptr));
    EXPECT_TRUE(mouse.OnButtonUp(nullptr, 0, 0, kMouseButtonRight, nullptr));
    EXPECT_TRUE(mouse.OnButtonDblClk(nullptr, 0, 0, kMouseButtonLeft, nullptr));
    // The middle button reaches no left or right handler.
    EXPECT_FALSE(mouse.OnButtonDown(nullptr, 0, 0, kMouseButtonMiddle, nullptr));
    EXPECT_FALSE(mouse.OnButtonUp(nullptr, 0, 0, kMouseButtonMiddle, nullptr));
    // A touch contact's slot lies below bit 16: its button number is 0.
    EXPECT_TRUE(mouse.OnButtonDown(nullptr, 0, 0, kMouseButtonTouch + 1, nullptr));
    EXPECT_EQ(mouse.left, 2);
    EXPECT_EQ(mouse.right, 1);
    EXPECT_EQ(mouse.doubleLeft, 1);
}

TEST(WindowInterface, ChangeWindowSizeIsChangeDisplaySizeWithoutModeChange) {
    PlainWindow window;
    EXPECT_EQ(window.ChangeWindowSize(640, 480), 7);
    EXPECT_EQ(window.asked, (std::vector<i32>{640, 480, 0, 0}));
    // The defaults of a window that supports nothing.
    EXPECT_EQ(window.CreateDisplay(u"x", 0, 1, 1, 0, 0), NBX_FAILURE);
    EXPECT_EQ(window.PostUIThread(nullptr), NBX_FAILURE);
    EXPECT_FALSE(window.IsWindowActive());
    EXPECT_EQ(window.GetMonitorFrequency(), 0);
    Vector2D v{1.5, 2.5};
    EXPECT_EQ(window.ScreenPositionFromClient(&v), &v);
    EXPECT_EQ(v.x, 1.5);
}

}  // namespace
}  // namespace window_registry_test
