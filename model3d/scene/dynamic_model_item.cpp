// The dynamic model item: its list of pose animators, advanced and applied.
#include "model3d/scene/dynamic_model_item.h"

#include "model3d/model/model_buffer.h"
#include "model3d/pose/pose_animator.h"
#include "runtime/object/object_cast.h"
#include "runtime/thread/process_locks.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::S3DDynamicModelItem, ZerovaGL::S3DScene::ModelItem);

namespace ZerovaGL {

S3DDynamicModelItem::S3DDynamicModelItem() {
    flags = kRender | kAdvance;
}

S3DDynamicModelItem::~S3DDynamicModelItem() {
    for (u32 i = 0; i < animators.GetLength(); ++i)
        delete animators[i];
    animators.RemoveAll();
}

void S3DDynamicModelItem::AddAnimator(S3DDynamicModelItem* owner, PoseAnimator* animator) {
    if (!animator)
        return;
    if (!owner) {
        delete animator;
        return;
    }
    SSystem::ProcessLockScope lock;
    if (owner->animators.Add(animator) < 0)
        delete animator;
}

void S3DDynamicModelItem::AdvanceAnimators(u32 elapsed) {
    // Scripts add animators from their own threads: the list changes only
    // under the graphics lock (taken again, recursively, by AddAnimator
    // when an ending animator hands over its follow-up).
    SSystem::ProcessLockScope lock;
    for (u32 i = 0; i < animators.GetLength();) {
        PoseAnimator* animator = animators[i];
        if (animator && !animator->Advance(this, elapsed)) {
            ++i;
            continue;
        }
        animators.RemoveAt(i);
        delete animator;
    }
}

void S3DDynamicModelItem::ApplyAnimators(S3DModelBuffer* buffer) {
    if (!buffer)
        return;
    SSystem::ProcessLockScope lock;
    for (u32 i = 0; i < animators.GetLength(); ++i)
        animators[i]->Apply(buffer);
}

void S3DDynamicModelItem::OnAdvance(S3DScene*, u32 elapsed) {
    AdvanceAnimators(elapsed);
}

void S3DDynamicModelItem::OnRender(S3DScene* scene, S3DRenderContextInterface* rc, u32 passLow,
                                   u32 passHigh) {
    ApplyAnimators(SSystem::DynamicCast<S3DModelBuffer>(model));
    ModelItem::OnRender(scene, rc, passLow, passHigh);
}

}  // namespace ZerovaGL
