// Pose animators: S3DDynamicModelItem::PoseAnimator, the interface that a
// dynamic model item advances and applies (by default finished at once),
// and S3DModelPoseAnimator, which plays one pose with a speed, an end time
// or a loop section, fades in over the animator it replaces and hands a
// follow-up animator to its owner when it ends. Times are f64 seconds;
// Advance takes milliseconds. Both are made by class name although they are
// plain runtime objects.
#pragma once

#include "base/types.h"
#include "model3d/scene/dynamic_model_item.h"
#include "runtime/object/object.h"
#include "runtime/string/string.h"

namespace ZerovaGL {

class S3DModelBuffer;
class S3DModelPose;

class S3DDynamicModelItem::PoseAnimator : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    // Flag bits that let a stopped animator be removed.
    static constexpr u32 kRemovableFlags = 0x3;

    PoseAnimator() = default;
    ~PoseAnimator() override = default;

    // True when finished: the owner then removes and deletes it.
    virtual bool Advance(S3DDynamicModelItem* owner, u32 elapsed);
    virtual void Apply(S3DModelBuffer* model);
    virtual void StopAtEnd(void* reserved);
    virtual void Stop(void* reserved);
    virtual bool IsRemovable();
    // A new animator of the same class and settings; null without memory.
    virtual PoseAnimator* Duplicate();

    void* userWord = nullptr;  // the owner's; copied, never used
    u32 flags = 0;
    double weight = 1.0;
};

class S3DModelPoseAnimator : public S3DDynamicModelItem::PoseAnimator {
    NBX_DECLARE_CLASS()

public:
    S3DModelPoseAnimator() = default;
    // Deletes the fading and follow-up animators; the pose is not owned.
    ~S3DModelPoseAnimator() override;

    bool Advance(S3DDynamicModelItem* owner, u32 elapsed) override;
    // The fading animator first, then the pose at the current time with
    // the weight scaled by the fade's progress.
    void Apply(S3DModelBuffer* model) override;
    void StopAtEnd(void* reserved) override;
    void Stop(void* reserved) override;
    // Everything but the name; the fading and follow-up animators are
    // duplicated too.
    PoseAnimator* Duplicate() override;

    // Takes ownership (deleting the animator held before).
    void SetFadingAnimator(PoseAnimator* animator);
    void SetFollowUpAnimator(PoseAnimator* animator);
    PoseAnimator* GetFadingAnimator() const { return fading; }
    PoseAnimator* GetFollowUpAnimator() const { return followUp; }

    SSystem::SString name;
    S3DModelPose* pose = nullptr;  // not owned
    bool playing = false;
    bool looping = false;
    double speed = 1.0;
    double time = 0;
    double endTime = 0;
    double loopStart = 0;
    double loopEnd = 0;
    double fadeElapsed = 0;
    double fadeDuration = 0;

private:
    PoseAnimator* fading = nullptr;
    PoseAnimator* followUp = nullptr;
};

}  // namespace ZerovaGL
