// The scene classes' factories by name.
#include "model3d/scene/scene_registration.h"

#include "graphics/object/object_registration.h"
#include "model3d/scene/scene_item.h"
#include "model3d/scene/scene_space.h"

namespace ZerovaGL {

NBXError zglRegisterSceneClasses() {
    static const ZGLObjectClassRecord kClasses[] = {
        {S3DScene::Space::classInfo.className, zglNewObject<S3DScene::Space>},
        {S3DScene::Item::classInfo.className, zglNewObject<S3DScene::Item>},
    };
    return zglRegisterObjectClasses(kClasses, sizeof kClasses / sizeof kClasses[0]);
}

}  // namespace ZerovaGL
