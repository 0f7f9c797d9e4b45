// S3DDynamicModelItem: a model item that plays pose animators on its model.
// Its advance hook advances each animator by the elapsed milliseconds and
// deletes those that report themselves finished; its render hook applies
// the animators in list order to the model (when the model is a model
// buffer) before drawing it. Animators join the list through AddAnimator,
// also while the list is being advanced (an ending animator hands over its
// follow-up).
#pragma once

#include "base/types.h"
#include "model3d/scene/scene_model_item.h"
#include "runtime/memory/array.h"

namespace ZerovaGL {

class S3DModelBuffer;

class S3DDynamicModelItem : public S3DScene::ModelItem {
    NBX_DECLARE_CLASS()

public:
    class PoseAnimator;

    // Takes part in the render and advance passes.
    S3DDynamicModelItem();
    // Deletes the animators.
    ~S3DDynamicModelItem() override;

    // Appends the animator, which the owner owns from then on, under the
    // graphics lock. Null arguments do nothing; an animator that cannot be
    // stored is deleted.
    static void AddAnimator(S3DDynamicModelItem* owner, PoseAnimator* animator);

    void OnAdvance(S3DScene* scene, u32 elapsed) override;
    void OnRender(S3DScene* scene, S3DRenderContextInterface* rc, u32 passLow,
                  u32 passHigh) override;

    // Advances every animator (those added meanwhile too) and deletes the
    // finished ones, keeping the order of the others.
    void AdvanceAnimators(u32 elapsed);
    // Applies every animator in list order to the model buffer.
    void ApplyAnimators(S3DModelBuffer* buffer);

    u32 GetAnimatorCount() const { return animators.GetLength(); }
    PoseAnimator* GetAnimator(u32 index) const { return animators.GetAt(index); }

private:
    SSystem::SPointerArray<PoseAnimator> animators;
};

}  // namespace ZerovaGL
