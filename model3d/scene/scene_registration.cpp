// The scene classes' factories by name.
#include "model3d/scene/scene_registration.h"

#include "graphics/object/object_registration.h"
#include "model3d/pose/pose_animator.h"
#include "model3d/scene/scene_item.h"
#include "model3d/scene/scene_model_item.h"
#include "model3d/scene/scene_space.h"

namespace ZerovaGL {

NBXError zglRegisterSceneClasses() {
    static const ZGLObjectClassRecord kClasses[] = {
        {S3DDynamicModelItem::PoseAnimator::classInfo.className,
         zglNewObject<S3DDynamicModelItem::PoseAnimator>},
        {S3DModelPoseAnimator::classInfo.className, zglNewObject<S3DModelPoseAnimator>},
        {S3DScene::Space::classInfo.className, zglNewObject<S3DScene::Space>},
        {S3DScene::Item::classInfo.className, zglNewObject<S3DScene::Item>},
        {S3DScene::ModelItem::classInfo.className, zglNewObject<S3DScene::ModelItem>},
    };
    return zglRegisterObjectClasses(kClasses, sizeof kClasses / sizeof kClasses[0]);
}

}  // namespace ZerovaGL
