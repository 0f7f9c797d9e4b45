// Destruction under the graphics lock: a sprite destroyed while another
// thread paints (holding the lock) leaves its parent only once the painter
// lets go, however long that takes; widgets wait before they free their
// own parts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/thread/process_locks.h"
#include "sprite/core/sprite.h"
#include "sprite/widgets/edit/sprite_edit_column.h"
#include "sprite/widgets/sprite_button.h"
#include "sprite/widgets/sprite_frame.h"
#include "sprite/widgets/sprite_progress_bar.h"
#include "sprite/widgets/sprite_scroll_bar.h"
#include "sprite/widgets/sprite_smart_text_view.h"

namespace {

using ZerovaGL::ZGLSprite;

// The plain sprite and every widget that frees its own parts first.
using Factory = ZGLSprite* (*)();
constexpr Factory kSpriteKinds[] = {
    [] { return new ZGLSprite; },
    []() -> ZGLSprite* { return new ZerovaGL::ZGLSpriteButton; },
    []() -> ZGLSprite* { return new ZerovaGL::ZGLSpriteFrame; },
    []() -> ZGLSprite* { return new ZerovaGL::ZGLSpriteProgressBar; },
    []() -> ZGLSprite* { return new ZerovaGL::ZGLSpriteScrollBar; },
    []() -> ZGLSprite* {
        // With paragraphs shown, which it deletes itself.
        auto* view = new ZerovaGL::ZGLSpriteSmartTextView;
        static_cast<void>(view->SetViewSize(50, 50, true));
        view->SetText(SSystem::SString(u"a&#10;b"));
        return view;
    },
    []() -> ZGLSprite* {
        // With an edit it deletes itself.
        auto* column = new ZerovaGL::ZGLSpriteEditColumn;
        static_cast<void>(column->SetEdit(new ZerovaGL::ZGLSpriteEdit));
        column->SetLayoutSize(60, 40);
        return column;
    },
};

TEST(SpriteLock, DestructionWaitsForAPaintingThread) {
    for (const Factory make : kSpriteKinds) {
        ZGLSprite parent;
        ZGLSprite* child = make();
        SCOPED_TRACE(child->GetClassName());
        parent.AddChild(child);
        const ZGLSprite* const childAddress = child;
        std::atomic<bool> locked{false};
        std::atomic<bool> childStayed{false};
        std::thread painter([&] {
            ASSERT_EQ(NBX_SUCCESS, SSystem::WaitProcessLock(SSystem::kInfiniteWait));
            locked = true;
            // Well past the destructor's first 100 ms step.
            std::this_thread::sleep_for(std::chrono::milliseconds(350));
            childStayed = parent.GetChildCount() == 1 && parent.GetChildAt(0) == childAddress;
            ASSERT_TRUE(SSystem::ProcessMutex.Unlock());
        });
        while (!locked)
            std::this_thread::yield();
        delete child;
        painter.join();
        EXPECT_TRUE(childStayed);
        EXPECT_EQ(0u, parent.GetChildCount());
    }
}

TEST(SpriteLock, OperationsNestOnOneThread) {
    SSystem::ProcessLockScope outer;
    ZGLSprite parent;
    auto* child = new ZGLSprite;
    parent.AddOwnedChild(child);
    child->SetPosition(1, 2);
    delete child;
    EXPECT_EQ(0u, parent.GetChildCount());
}

}  // namespace
