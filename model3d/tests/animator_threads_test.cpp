// Animators added from another thread while the owner advances its list:
// the list changes only under the graphics lock, so none is lost or
// deleted twice.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "model3d/pose/pose_animator.h"
#include "model3d/scene/dynamic_model_item.h"

namespace {

using ZerovaGL::S3DDynamicModelItem;

// Finishes at its first advance and counts its deletion.
class CountedAnimator : public S3DDynamicModelItem::PoseAnimator {
public:
    explicit CountedAnimator(std::atomic<int>& gone) : gone(gone) {}
    ~CountedAnimator() override { ++gone; }
    std::atomic<int>& gone;
};

TEST(AnimatorThreads, AddingWhileAdvancingLosesNone) {
    constexpr int kAdded = 2000;
    std::atomic<int> gone{0};
    std::atomic<bool> done{false};
    S3DDynamicModelItem owner;
    std::thread script([&] {
        for (int i = 0; i < kAdded; ++i)
            S3DDynamicModelItem::AddAnimator(&owner, new CountedAnimator(gone));
        done = true;
    });
    while (!done)
        owner.AdvanceAnimators(16);
    script.join();
    owner.AdvanceAnimators(16);
    EXPECT_EQ(0u, owner.GetAnimatorCount());
    EXPECT_EQ(kAdded, gone.load());
}

}  // namespace
