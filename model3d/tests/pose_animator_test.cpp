// Pose animators: the clock (speed, loops, end), fading in over a replaced
// animator, follow-ups handed to the owner, removal, duplication and
// creation by name.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/object/zgl_object.h"
#include "model3d/model/model_buffer.h"
#include "model3d/pose/model_pose.h"
#include "model3d/pose/pose_animator.h"
#include "model3d/scene/dynamic_model_item.h"
#include "model3d/scene/scene_registration.h"
#include "runtime/object/object_cast.h"
#include "testing/memory_file.h"

namespace pose_animator_test {
namespace {

using namespace ZerovaGL;
using PoseAnimator = S3DDynamicModelItem::PoseAnimator;

// Counts its applications and notes its destruction.
class ProbeAnimator : public PoseAnimator {
public:
    // Both pointers are optional and refer to variables of the test, which must outlive the probe,
    // as its destructor still writes through one of them.
    explicit ProbeAnimator(int* applied = nullptr, bool* gone = nullptr)
        : applied(applied), gone(gone) {}
    ~ProbeAnimator() override {
        if (gone)
            *gone = true;
    }
    // Never reports itself finished, so an owner keeps it until something else removes it.
    bool Advance(S3DDynamicModelItem*, u32) override { return false; }
    void Apply(S3DModelBuffer*) override {
        if (applied)
            ++*applied;
    }
    int* applied;
    bool* gone;
};

// A model with one bone "arm" and a pose that moves its joint to x = 10.
struct PosedModel {
    S3DModelBuffer model;
    S3DModelPose pose;
    // Kept as a plain pointer besides the entry in the model's bones, so that tests can read and
    // reset the joint offset directly.
    S3DModelBoneSpace* arm = new S3DModelBoneSpace;

    PosedModel() {
        EXPECT_LE(0, model.GetNamedBones().SetAs(u"arm", arm));
        auto* joint = new S3DModelPose::Joint;
        // The bone starts at offset 0, so the x found after applying the pose is ten times the
        // weight that was used.
        joint->transform.offset = {10, 0, 0};
        EXPECT_LE(0, pose.GetJoints().SetAs(u"arm", joint));
        pose.GetMetaInfo().duration = 1000;
    }
};

// Elapsed time is given in milliseconds and the clock runs in seconds: 250 ms at speed 2 adds 0.5.
TEST(PoseAnimator, ClockMovesBySpeedLoopsAndStopsAtTheEnd) {
    // With looping, 1.9 + 0.3 = 2.2 passes the loop end and the clock goes to exactly 1.0, not
    // 1.2. Without it, the clock stops only once it is beyond the end: at 3.0 it keeps playing,
    // one millisecond later it is set back to 3.0 and stopped.
    struct Case {
        const char* what;
        bool looping;
        double time, speed, end;
        u32 elapsed;
        double expectedTime;
        bool expectedPlaying;
    } cases[] = {
        {"speed 2", false, 0.0, 2.0, 10.0, 250, 0.5, true},
        {"loop drops the overshoot", true, 1.9, 1.0, 0.0, 300, 1.0, true},
        {"loop not yet at its end", true, 1.5, 1.0, 0.0, 300, 1.8, true},
        {"exactly at the end keeps playing", false, 3.0, 1.0, 3.0, 0, 3.0, true},
        {"past the end stops there", false, 3.0, 1.0, 3.0, 1, 3.0, false},
        {"a long step stops at the end", false, 1.0, 1.0, 3.0, 60000, 3.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        S3DModelPoseAnimator animator;
        animator.playing = true;
        animator.looping = c.looping;
        // Set for every case, though only the looping ones use them. Those have an end time of 0
        // and still play on, so the end time does not stop a loop.
        animator.loopStart = 1.0;
        animator.loopEnd = 2.0;
        animator.time = c.time;
        animator.speed = c.speed;
        animator.endTime = c.end;
        // A stopped animator with flag word 0 stays with its owner.
        EXPECT_FALSE(animator.Advance(nullptr, c.elapsed));
        EXPECT_DOUBLE_EQ(c.expectedTime, animator.time);
        EXPECT_EQ(c.expectedPlaying, animator.playing);
    }
}

// Either of the two lowest flag bits makes a stopped animator removable; other bits, such as 4 and
// 0x10, have no say in it.
TEST(PoseAnimator, StoppedAnimatorsAreRemovableByTheirFlags) {
    for (u32 flags : {0u, 1u, 2u, 3u, 4u, 0x10u}) {
        SCOPED_TRACE(flags);
        S3DModelPoseAnimator animator;
        animator.flags = flags;
        EXPECT_EQ((flags & 3) != 0, animator.Advance(nullptr, 10));
        EXPECT_EQ((flags & 3) != 0, animator.IsRemovable());
        animator.playing = true;
        // The end has to lie ahead of the 10 ms step, or this advance would stop the animator and
        // the flags would decide again.
        animator.endTime = 5;
        EXPECT_FALSE(animator.Advance(nullptr, 10));  // playing: never finished
    }
    PoseAnimator base;
    // The base class reports itself finished at once but not removable, so the two answers are
    // separate and cannot stand in for each other.
    EXPECT_TRUE(base.Advance(nullptr, 0));
    EXPECT_FALSE(base.IsRemovable());

    S3DModelPoseAnimator animator;
    animator.playing = true;
    animator.time = 1;
    animator.endTime = 4;
    // Stopping freezes the clock where it is, while stopping at the end moves it to the end time,
    // but only for an animator that is still playing.
    animator.Stop(nullptr);
    EXPECT_FALSE(animator.playing);
    EXPECT_EQ(1, animator.time);
    animator.StopAtEnd(nullptr);  // stopped already: the time stays
    EXPECT_EQ(1, animator.time);
    animator.playing = true;
    animator.StopAtEnd(nullptr);
    EXPECT_FALSE(animator.playing);
    EXPECT_EQ(4, animator.time);
}

// While a fade runs, the replaced animator is applied first and the new pose is blended over it
// with the weight fadeElapsed / fadeDuration. When the fade is complete the replaced animator is
// deleted.
TEST(PoseAnimator, ReplacementFadesInOverTheAnimatorItReplaces) {
    PosedModel m;
    int underneath = 0;
    bool gone = false;
    S3DModelPoseAnimator animator;
    animator.pose = &m.pose;
    animator.SetFadingAnimator(new ProbeAnimator(&underneath, &gone));
    animator.fadeDuration = 0.5;
    animator.fadeElapsed = 0.2;

    animator.Apply(&m.model);
    EXPECT_EQ(1, underneath);
    // 0.2 / 0.5 = 0.4, and the probe itself moves nothing, so the joint goes from 0 to 4.
    EXPECT_DOUBLE_EQ(4, m.arm->jointOffset[0]);  // 0.4 of the way from 0 to 10

    // 0.2 + 0.299 is still short of 0.5, and the next millisecond completes the fade. The animator
    // was never set playing, so the fade has its own clock, which runs even while the pose stands
    // still.
    EXPECT_FALSE(animator.Advance(nullptr, 299));
    EXPECT_FALSE(gone);
    EXPECT_FALSE(animator.Advance(nullptr, 1));
    EXPECT_TRUE(gone);
    EXPECT_EQ(nullptr, animator.GetFadingAnimator());
    // Back to 0, so that reaching 10 in one application proves full weight.
    m.arm->jointOffset[0] = 0;
    animator.Apply(&m.model);
    EXPECT_DOUBLE_EQ(10, m.arm->jointOffset[0]);
    // The count has not moved, as the replaced animator no longer takes part.
    EXPECT_EQ(1, underneath);

    // Without a pose nothing is applied, not even the fading animator.
    S3DModelPoseAnimator empty;
    empty.SetFadingAnimator(new ProbeAnimator(&underneath));
    empty.Apply(&m.model);
    EXPECT_EQ(1, underneath);
}

// An animator that ends passes its follow-up to the owner's list and is then removed. The owner
// deletes the animators it drops.
TEST(PoseAnimator, EndingHandsTheFollowUpToTheOwner) {
    bool followUpGone = false;  // outlives the owner that deletes it
    PosedModel m;
    S3DDynamicModelItem owner;
    owner.model = &m.model;
    EXPECT_EQ(S3DScene::Item::kRender | S3DScene::Item::kAdvance, owner.flags);

    auto* first = new S3DModelPoseAnimator;
    first->playing = true;
    // 50 ms bring the clock to 0.95, before the end, and the following 100 ms take it to 1.05,
    // past it.
    first->time = 0.9;
    first->endTime = 1.0;
    auto* next = new ProbeAnimator(nullptr, &followUpGone);
    first->SetFollowUpAnimator(next);
    auto* stays = new ProbeAnimator;
    S3DDynamicModelItem::AddAnimator(&owner, first);
    S3DDynamicModelItem::AddAnimator(&owner, stays);
    // A null animator is ignored, hence the count of two.
    S3DDynamicModelItem::AddAnimator(&owner, nullptr);
    ASSERT_EQ(2u, owner.GetAnimatorCount());

    owner.OnAdvance(nullptr, 50);
    // Nothing has ended yet, so the list is unchanged.
    ASSERT_EQ(2u, owner.GetAnimatorCount());
    owner.OnAdvance(nullptr, 100);
    // The first ended and went; its follow-up joined the list behind the
    // others and was advanced in the same pass.
    ASSERT_EQ(2u, owner.GetAnimatorCount());
    EXPECT_EQ(stays, owner.GetAnimator(0));
    EXPECT_EQ(next, owner.GetAnimator(1));
    EXPECT_FALSE(followUpGone);

    // A finished base animator is removed at the next advance.
    S3DDynamicModelItem::AddAnimator(&owner, new PoseAnimator);
    // A step of 0 ms is enough, because a base animator reports itself finished whatever the time.
    owner.AdvanceAnimators(0);
    EXPECT_EQ(2u, owner.GetAnimatorCount());

    // No owner to hand to: the follow-up is not leaked.
    bool orphanGone = false;
    S3DModelPoseAnimator lonely;
    lonely.playing = true;
    lonely.SetFollowUpAnimator(new ProbeAnimator(nullptr, &orphanGone));
    // The flags are untouched here, and the clock test gets false for an ended animator with the
    // same flags but no follow-up. Having a follow-up is what makes the ended animator report
    // itself finished.
    EXPECT_TRUE(lonely.Advance(nullptr, 1));
    EXPECT_TRUE(orphanGone);
}

// Animators are applied in list order, each blending from what the one before it left, so their
// order affects the result.
TEST(PoseAnimator, OwnerAppliesItsAnimatorsInOrder) {
    PosedModel m;
    S3DDynamicModelItem owner;
    owner.model = &m.model;
    auto* half = new S3DModelPoseAnimator;
    half->pose = &m.pose;
    // Each application covers half of the remaining way to 10, which makes the number of
    // applications readable from the result.
    half->weight = 0.5;
    S3DDynamicModelItem::AddAnimator(&owner, half);
    // The owner needs an animator of its own for each entry, so the second one is a copy and not
    // the same pointer.
    S3DDynamicModelItem::AddAnimator(&owner, half->Duplicate());
    owner.ApplyAnimators(&m.model);
    EXPECT_DOUBLE_EQ(7.5, m.arm->jointOffset[0]);  // 0 -> 5 -> 7.5
    // Rendering applies them too, whether or not the model is seen.
    owner.OnRender(nullptr, nullptr, 0, 0);
    // Two more halvings from 7.5: first 8.75, then 9.375.
    EXPECT_DOUBLE_EQ(9.375, m.arm->jointOffset[0]);
}

// Plain values are copied, the pose and the user word are shared as pointers, and the follow-up
// and fading animators are duplicated, because each animator deletes its own.
TEST(PoseAnimator, DuplicateCopiesAllButTheName) {
    S3DModelPose pose;
    S3DModelPoseAnimator animator;
    int marker = 0;
    animator.userWord = &marker;
    animator.flags = 6;
    animator.weight = 0.25;
    animator.name = SSystem::SString(u"walk");
    animator.pose = &pose;
    animator.playing = animator.looping = true;
    animator.speed = 3;
    // From here to fadeDuration the values count up from 1 to 6, matching the positions in the
    // array checked below.
    animator.time = 1;
    animator.endTime = 2;
    animator.loopStart = 3;
    animator.loopEnd = 4;
    animator.fadeElapsed = 5;
    animator.fadeDuration = 6;
    auto* next = new S3DModelPoseAnimator;
    next->speed = 7;
    animator.SetFollowUpAnimator(next);
    animator.SetFadingAnimator(new PoseAnimator);

    std::unique_ptr<PoseAnimator> made(animator.Duplicate());
    // Duplicate returns the base type, so the cast also proves that the copy is a pose animator.
    auto* copy = SSystem::DynamicCast<S3DModelPoseAnimator>(made.get());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(&marker, copy->userWord);
    EXPECT_EQ(6u, copy->flags);
    EXPECT_EQ(0.25, copy->weight);
    EXPECT_TRUE(copy->name.IsEmpty());
    EXPECT_EQ(&pose, copy->pose);
    EXPECT_TRUE(copy->playing && copy->looping);
    // Speed comes first with its value 3, and each of the others equals its index, so two swapped
    // fields would be noticed.
    const double times[] = {copy->speed,   copy->time,        copy->endTime,     copy->loopStart,
                            copy->loopEnd, copy->fadeElapsed, copy->fadeDuration};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(i == 0 ? 3 : i, times[i]);
    auto* nextCopy = SSystem::DynamicCast<S3DModelPoseAnimator>(copy->GetFollowUpAnimator());
    ASSERT_NE(nullptr, nextCopy);
    // A different object with the same speed: the follow-up was duplicated as well, not shared.
    EXPECT_NE(next, nextCopy);
    EXPECT_EQ(7, nextCopy->speed);
    ASSERT_NE(nullptr, copy->GetFadingAnimator());
    EXPECT_NE(animator.GetFadingAnimator(), copy->GetFadingAnimator());

    PoseAnimator base;
    base.flags = 2;
    base.weight = 0.5;
    std::unique_ptr<PoseAnimator> baseCopy(base.Duplicate());
    // Duplicating a base animator gives a base animator again.
    EXPECT_STREQ("ZerovaGL::S3DDynamicModelItem::PoseAnimator", baseCopy->GetClassName());
    EXPECT_EQ(2u, baseCopy->flags);
    EXPECT_EQ(0.5, baseCopy->weight);
}

TEST(PoseAnimator, MadeByNameButNeverLoadedAsGraphicsObjects) {
    // Creation by name depends on this registration, so it has to come first.
    ASSERT_EQ(0, zglRegisterSceneClasses());
    for (const char16_t* name :
         {u"ZerovaGL::S3DDynamicModelItem::PoseAnimator", u"ZerovaGL::S3DModelPoseAnimator"}) {
        std::unique_ptr<SSystem::SObject> object(ZGLObject::CreateObjectByName(name));
        ASSERT_NE(nullptr, object);
        EXPECT_NE(nullptr, SSystem::DynamicCast<PoseAnimator>(object.get()));
        // Animators can be made by name but are not ZGLObjects, which is why loading one as a
        // graphics object fails.
        EXPECT_EQ(nullptr, SSystem::DynamicCast<ZGLObject>(object.get()));
        // The class name is narrow text and the registered name is UTF-16; the characters are
        // ASCII, so widening them one by one is enough to compare.
        const std::string made(object->GetClassName());
        EXPECT_EQ(std::u16string(name), std::u16string(made.begin(), made.end()));
    }
    // An object record naming an animator reads as no object.
    std::vector<u8> record = {30, 0, 0, 0};
    // The record opens with the name's length, 30, in four bytes with the lowest first. Each
    // character then follows as two bytes, low byte first.
    for (char c : std::string("ZerovaGL::S3DModelPoseAnimator"))
        record.insert(record.end(), {static_cast<u8>(c), 0});
    record.insert(record.end(), {0, 0, 0, 0});
    nbx_test::MemoryFile file(record);
    // The name is a registered class, so the null result comes from its type and not from an
    // unknown name.
    EXPECT_EQ(nullptr, ZGLObject::LoadObject(&file));
}

}  // namespace
}  // namespace pose_animator_test
