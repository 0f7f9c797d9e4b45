// Sprite natives on a script thread while another thread works on the same
// tree as an engine window does: under the graphics lock it searches ID
// paths, reads flags, placement and rectangles and runs the update pass.
// Every native that changes what that thread reads takes the lock, so the
// thread sanitizer sees no race and both sides end with consistent values.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "script/tests/script_run_helpers.h"
#include "script/ui/tests/sprite_bridge_helpers.h"
#include "script/ui/ui_classes.h"
#include "sprite/core/sprite_lock.h"
#include "testing/eventually.h"

namespace {

using script_test::ScriptMachine;
using ZerovaGL::ZGLSprite;

TEST(SpriteThreads, NativesAndTheWindowThreadShareTheTree) {
    Pellion::InstallUIClasses();
    ScriptMachine machine(0x5F);
    ASSERT_EQ(machine
                  .Run("var root = new Sprite(); var child = new Sprite(); child.setID(\"c0\");"
                       "root.addChild(child); child.createBuffer(4, 4);")
                  .exception,
              "");
    ZGLSprite* root = sprite_test::SpriteOf(machine, u"root");
    ASSERT_NE(root, nullptr);
    std::atomic<bool> done{false};
    std::atomic<u32> passes{0};
    std::thread window([&] {
        while (!done.load()) {
            ZerovaGL::SpriteLock lock;
            ZGLSprite* found = root->FindSprite(u"c1");
            ZGLSprite* any = found ? found : root->GetChildAt(0);
            if (any) {
                static_cast<void>(any->GetUIFlags());
                static_cast<void>(any->GetParameter().vDst.x);
                ZGLRect rect;
                static_cast<void>(any->GetRectangle(&rect));
            }
            root->OnTimer(5);
            passes.fetch_add(1);
        }
    });
    const std::string loop =
        "for (int i = 0; i < 200; i++) {"
        "  child.setID(i % 2 == 0 ? \"c1\" : \"c0\");"
        "  child.modifyUIFlag(i % 3, (i + 1) % 3);"
        "  child.setPosition(i, -i); child.getPosition();"
        "  child.setActionLinearTo(10, i % 256, new Vector2D(i, i), null);"
        "  child.setParameter(child.getParameter());"
        "  child.setVisible(i % 2 == 0); child.setTransparency(i % 7);"
        "}"
        "child.flushAction(); child.setPosition(7, 8); child.setID(\"end\");";
    // The window thread is under way before the script starts and makes a
    // whole pass after it ends: a script that ran before the thread was
    // scheduled would otherwise share nothing with it.
    const bool started = nbx_test::Eventually([&] { return passes.load() > 0; });
    const script_test::ScriptOutcome outcome = machine.Run(loop);
    const u32 atTheEnd = passes.load();
    const bool passedAfter = nbx_test::Eventually([&] { return passes.load() > atTheEnd + 1; });
    done.store(true);
    window.join();
    EXPECT_TRUE(started);
    EXPECT_TRUE(passedAfter);
    EXPECT_EQ(outcome.exception, "");
    EXPECT_EQ(machine.Eval("child.getID() + child.getPosition().x + child.getPosition().y"),
              "end7.8.");
    EXPECT_EQ(machine.Eval("root.getItemAs(\"end\") != null"), "true");
}

}  // namespace
