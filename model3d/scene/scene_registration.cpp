// The scene classes' factories by name.
#include "model3d/scene/scene_registration.h"

#include "graphics/object/object_registration.h"
#include "model3d/pose/pose_animator.h"
#include "model3d/scene/scene_animation.h"
#include "model3d/scene/scene_bezier.h"
#include "model3d/scene/scene_billboard.h"
#include "model3d/scene/scene_item.h"
#include "model3d/scene/scene_light.h"
#include "model3d/scene/scene_model_item.h"
#include "model3d/scene/scene_space.h"

namespace ZerovaGL {

// Builds a table that pairs each scene class's registered name with the function that creates an
// object of that class, then hands the whole table to the object registry in one call. The
// registry's result goes straight back to the caller.
NBXError zglRegisterSceneClasses() {
    // The table is filled on the first call rather than at program load, and later calls reuse it.
    // Both halves of a row must name the same class, otherwise a lookup by one class's name would
    // create another.
    static const ZGLObjectClassRecord kClasses[] = {
        {S3DDynamicModelItem::PoseAnimator::classInfo.className,
         zglNewObject<S3DDynamicModelItem::PoseAnimator>},
        {S3DModelPoseAnimator::classInfo.className, zglNewObject<S3DModelPoseAnimator>},
        {S3DScene::Space::classInfo.className, zglNewObject<S3DScene::Space>},
        {S3DScene::Animation::classInfo.className, zglNewObject<S3DScene::Animation>},
        {S3DScene::RotationBezier::classInfo.className, zglNewObject<S3DScene::RotationBezier>},
        {S3DScene::AngleBezier::classInfo.className, zglNewObject<S3DScene::AngleBezier>},
        {S3DScene::ZoomBezier::classInfo.className, zglNewObject<S3DScene::ZoomBezier>},
        {S3DScene::MoveBezier::classInfo.className, zglNewObject<S3DScene::MoveBezier>},
        {S3DScene::TransparencyBezier::classInfo.className,
         zglNewObject<S3DScene::TransparencyBezier>},
        {S3DScene::ColorBezier::classInfo.className, zglNewObject<S3DScene::ColorBezier>},
        {S3DScene::Item::classInfo.className, zglNewObject<S3DScene::Item>},
        {S3DScene::ModelItem::classInfo.className, zglNewObject<S3DScene::ModelItem>},
        {S3DScene::BillboardItem::classInfo.className, zglNewObject<S3DScene::BillboardItem>},
        {S3DScene::Light::classInfo.className, zglNewObject<S3DScene::Light>},
        {S3DScene::Camera::classInfo.className, zglNewObject<S3DScene::Camera>},
    };
    // The count comes from the array itself, 15 rows here, so a new row needs no second edit.
    return zglRegisterObjectClasses(kClasses, sizeof kClasses / sizeof kClasses[0]);
}

}  // namespace ZerovaGL
