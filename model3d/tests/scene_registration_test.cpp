// The scene and pose classes' rows of creation by name: each name makes an
// object of its own class, found in the class table when the row is marked
// so and in the registry otherwise; the graphics objects among them come
// back from their own object records.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "graphics/object/object_class_table.h"
#include "graphics/object/object_registration.h"
#include "graphics/object/saving_mapper.h"
#include "graphics/object/zgl_object.h"
#include "model3d/scene/scene_registration.h"
#include "runtime/object/object_cast.h"
#include "testing/memory_file.h"

namespace {

using ZerovaGL::ZGLObject;

struct Row {
    const char16_t* name;
    bool inTable;
    bool graphicsObject;
};

constexpr Row kRows[] = {
    {u"ZerovaGL::S3DDynamicModelItem::PoseAnimator", false, false},
    {u"ZerovaGL::S3DModelPoseAnimator", false, false},
    {u"ZerovaGL::S3DScene::AngleBezier", true, true},
    {u"ZerovaGL::S3DScene::Animation", true, true},
    {u"ZerovaGL::S3DScene::BillboardItem", false, true},
    {u"ZerovaGL::S3DScene::Camera", false, true},
    {u"ZerovaGL::S3DScene::ColorBezier", true, true},
    {u"ZerovaGL::S3DScene::Item", false, true},
    {u"ZerovaGL::S3DScene::Light", false, true},
    {u"ZerovaGL::S3DScene::ModelItem", false, true},
    {u"ZerovaGL::S3DScene::MoveBezier", true, true},
    {u"ZerovaGL::S3DScene::RotationBezier", true, true},
    {u"ZerovaGL::S3DScene::Space", false, true},
    {u"ZerovaGL::S3DScene::TransparencyBezier", true, true},
    {u"ZerovaGL::S3DScene::ZoomBezier", false, true},
};

TEST(SceneRegistration, EveryRowMakesItsOwnClass) {
    ASSERT_EQ(0, ZerovaGL::zglRegisterGraphicsClasses());
    ASSERT_EQ(0, ZerovaGL::zglRegisterSceneClasses());
    ASSERT_EQ(0, ZerovaGL::zglRegisterSceneClasses());  // again: no harm
    ZerovaGL::ZGLObjectSavingMapper mapper;             // the items' forms need one
    ZerovaGL::ZGLObjectSavingMapperScope scope(&mapper);
    for (const Row& row : kRows) {
        const std::u16string name(row.name);
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        EXPECT_EQ(row.inTable, ZerovaGL::ZGLObjectClassTable::Find(row.name) >= 0);
        std::unique_ptr<SSystem::SObject> object(ZGLObject::CreateObjectByName(row.name));
        ASSERT_NE(nullptr, object);
        const std::string made(object->GetClassName());
        EXPECT_EQ(name, std::u16string(made.begin(), made.end()));

        auto* graphics = SSystem::DynamicCast<ZGLObject>(object.get());
        ASSERT_EQ(row.graphicsObject, graphics != nullptr);
        if (!graphics)
            continue;
        nbx_test::MemoryFile file;
        ASSERT_EQ(0, ZGLObject::SaveObject(graphics, &file));
        file.SetPosition(0);
        std::unique_ptr<ZGLObject> back(ZGLObject::LoadObject(&file));
        ASSERT_NE(nullptr, back);
        EXPECT_STREQ(made.c_str(), back->GetClassName());
        EXPECT_EQ(file.Bytes().size(), file.Position());
    }
}

}  // namespace
