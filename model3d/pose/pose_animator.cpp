// The pose animators: the finishing-at-once base and the pose player.
#include "model3d/pose/pose_animator.h"

#include "model3d/pose/model_pose.h"

// Animators step a clock in Advance and write a pose into a model in Apply. The base does nothing
// and reports itself finished at once, while the pose player keeps its own time, blends in over a
// fading animator and ends by loop, end time or stop. The player owns its fading and follow-up
// animators but only borrows its pose.
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DDynamicModelItem::PoseAnimator, SSystem::SObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DModelPoseAnimator, ZerovaGL::S3DDynamicModelItem::PoseAnimator);

namespace ZerovaGL {

using PoseAnimator = S3DDynamicModelItem::PoseAnimator;

bool PoseAnimator::Advance(S3DDynamicModelItem*, u32) {
    return true;
}

void PoseAnimator::Apply(S3DModelBuffer*) {}
void PoseAnimator::StopAtEnd(void*) {}
void PoseAnimator::Stop(void*) {}

bool PoseAnimator::IsRemovable() {
    return (flags & kRemovableFlags) != 0;
}

PoseAnimator* PoseAnimator::Duplicate() {
    auto* copy = new (std::nothrow) PoseAnimator;
    if (copy) {
        copy->userWord = userWord;
        copy->flags = flags;
        copy->weight = weight;
    }
    return copy;
}

S3DModelPoseAnimator::~S3DModelPoseAnimator() {
    delete fading;
    delete followUp;
}

void S3DModelPoseAnimator::SetFadingAnimator(PoseAnimator* animator) {
    // Setting the animator already held must not delete it, or the member would point at freed
    // memory.
    if (animator != fading)
        delete fading;
    fading = animator;
}

void S3DModelPoseAnimator::SetFollowUpAnimator(PoseAnimator* animator) {
    if (animator != followUp)
        delete followUp;
    followUp = animator;
}

bool S3DModelPoseAnimator::Advance(S3DDynamicModelItem* owner, u32 elapsed) {
    if (fading) {
        // The fade runs on real time, unaffected by speed: 500 ms at speed 2 adds 0.5 here but 1.0
        // to time.
        fadeElapsed += elapsed * 0.001;
        if (fadeElapsed >= fadeDuration) {
            delete fading;
            fading = nullptr;
        }
    }
    if (playing) {
        time += elapsed * speed * 0.001;
        if (looping) {
            // The overshoot past the loop's end is dropped.
            if (time >= loopEnd)
                time = loopStart;
        } else if (time > endTime) {
            time = endTime;
            playing = false;
            if (followUp) {
                PoseAnimator* next = followUp;
                // Cleared before the hand-over, because the destructor would otherwise delete an
                // animator the owner now holds. This path returns true whatever the flags say.
                followUp = nullptr;
                S3DDynamicModelItem::AddAnimator(owner, next);
                return true;
            }
        }
    }
    if (playing)
        return false;
    return IsRemovable();
}

void S3DModelPoseAnimator::Apply(S3DModelBuffer* model) {
    if (!pose)
        return;
    double applied = weight;
    if (fading) {
        // Applied first, since the pose blends its joints with what the model holds by then. At
        // 0.25 s of a 1 s fade, a weight of 1 becomes 0.25.
        fading->Apply(model);
        if (fadeDuration > 0.0)
            applied = fadeElapsed / fadeDuration * weight;
    }
    pose->Apply(model, time, applied);
}

void S3DModelPoseAnimator::StopAtEnd(void*) {
    if (playing) {
        // Advance skips its end branch once playing is false, so a follow-up is not started from
        // here.
        time = endTime;
        playing = false;
    }
}

void S3DModelPoseAnimator::Stop(void*) {
    playing = false;
}

PoseAnimator* S3DModelPoseAnimator::Duplicate() {
    auto* copy = new (std::nothrow) S3DModelPoseAnimator;
    if (!copy)
        return nullptr;
    copy->userWord = userWord;
    copy->flags = flags;
    copy->weight = weight;
    copy->pose = pose;
    copy->playing = playing;
    copy->looping = looping;
    copy->speed = speed;
    copy->time = time;
    copy->endTime = endTime;
    copy->loopStart = loopStart;
    copy->loopEnd = loopEnd;
    copy->fadeElapsed = fadeElapsed;
    copy->fadeDuration = fadeDuration;
    copy->fading = fading ? fading->Duplicate() : nullptr;
    copy->followUp = followUp ? followUp->Duplicate() : nullptr;
    return copy;
}

}  // namespace ZerovaGL
