// Creation by class name over the whole list of graphics classes: the rows
// whose classes are built create objects that report that very name; the
// others are switched on as their classes arrive.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "graphics/object/object_registration.h"
#include "graphics/object/zgl_object.h"
#include "sprite/core/sprite.h"
#include "sprite/sprite_registration.h"
#include "sprite/window/window_sprite.h"

namespace {

using ZerovaGL::ZGLObject;

// One class name and whether this test should be able to create it. Rows with built set to false
// are skipped by the creation loop, but they still count in the size and order checks.
struct SpriteRegistrationRow {
    const char* name;
    bool built;
};

// Every class known to creation by name, in the table's order.
constexpr SpriteRegistrationRow kClasses[] = {
    {"ZerovaGL::S3DDynamicModelItem::PoseAnimator", false},
    {"ZerovaGL::S3DModelPoseAnimator", false},
    {"ZerovaGL::S3DScene::AngleBezier", false},
    {"ZerovaGL::S3DScene::Animation", false},
    {"ZerovaGL::S3DScene::BillboardItem", false},
    {"ZerovaGL::S3DScene::Camera", false},
    {"ZerovaGL::S3DScene::ColorBezier", false},
    {"ZerovaGL::S3DScene::Item", false},
    {"ZerovaGL::S3DScene::Light", false},
    {"ZerovaGL::S3DScene::ModelItem", false},
    {"ZerovaGL::S3DScene::MoveBezier", false},
    {"ZerovaGL::S3DScene::RotationBezier", false},
    {"ZerovaGL::S3DScene::Space", false},
    {"ZerovaGL::S3DScene::TransparencyBezier", false},
    {"ZerovaGL::S3DScene::ZoomBezier", false},
    {"ZerovaGL::UI::ZGLJoyStick", true},
    {"ZerovaGL::UI::ZGLPostureSensor", true},
    {"ZerovaGL::UI::ZGLVibrator", true},
    {"ZerovaGL::ZGLObject", true},
    {"ZerovaGL::ZGLResourceManager", true},
    {"ZerovaGL::ZGLSkinManager", true},
    {"ZerovaGL::ZGLSprite", true},
    {"ZerovaGL::ZGLSprite::Action", true},
    {"ZerovaGL::ZGLSprite::Buffer", true},
    {"ZerovaGL::ZGLSprite::Imager", true},
    {"ZerovaGL::ZGLSpriteAction", true},
    {"ZerovaGL::ZGLSpriteAnimator", true},
    {"ZerovaGL::ZGLSpriteButton", true},
    {"ZerovaGL::ZGLSpriteDrawer", true},
    {"ZerovaGL::ZGLSpriteEdit", true},
    {"ZerovaGL::ZGLSpriteEditColumn", true},
    {"ZerovaGL::ZGLSpriteFilter", true},
    {"ZerovaGL::ZGLSpriteFilterBlendAlpha", true},
    {"ZerovaGL::ZGLSpriteFilterMeshWarp", true},
    {"ZerovaGL::ZGLSpriteFilterMeshWarp::Effector", true},
    {"ZerovaGL::ZGLSpriteFilterShadingOff", true},
    {"ZerovaGL::ZGLSpriteFilterTone", true},
    {"ZerovaGL::ZGLSpriteFilterTransparencyDrawer", true},
    {"ZerovaGL::ZGLSpriteFormed", true},
    {"ZerovaGL::ZGLSpriteFrame", true},
    {"ZerovaGL::ZGLSpriteKeyListener", true},
    {"ZerovaGL::ZGLSpriteMeshHighlight", true},
    {"ZerovaGL::ZGLSpriteMessage", true},
    {"ZerovaGL::ZGLSpriteMouseListener", true},
    {"ZerovaGL::ZGLSpriteMouseScroller", true},
    {"ZerovaGL::ZGLSpriteMouseScrollerListener", true},
    {"ZerovaGL::ZGLSpriteMouseStateListener", true},
    {"ZerovaGL::ZGLSpriteMovie", true},
    {"ZerovaGL::ZGLSpriteProgressBar", true},
    {"ZerovaGL::ZGLSpriteRectangle", true},
    {"ZerovaGL::ZGLSpriteRectangle::ZGLRectDrawer", true},
    {"ZerovaGL::ZGLSpriteScrollBar", true},
    {"ZerovaGL::ZGLSpriteText", true},
    {"ZerovaGL::ZGLSpriteTimer", true},
    {"ZerovaGL::ZGLSpriteWaveHighlight", true},
    {"ZerovaGL::ZGLSpriteWaveHighlight::Effector", true},
    {"ZerovaGL::ZGLSpriteWaveHighlight::WaveEffector", true},
    {"ZerovaGL::ZGLSpriteWindowKeyInterface", true},
    {"ZerovaGL::ZGLSpriteWindowMouseInterface", true},
    {"ZerovaGL::ZGLSpriteWindowPaintInterface", true},
    {"ZerovaGL::ZGLVirtualInput", true},
    {"ZerovaGL::ZGLVirtualInput::PollingTimer", true},
    {"ZerovaGL::ZGLWindowSprite", true},
};
// Checked at compile time, so a row cannot be added or dropped without changing this number. A new
// row must also keep the ordinal order tested below: ':' (0x3A) sorts before 'A' (0x41), which is
// why ZGLSprite::Action stands before ZGLSpriteAction.
static_assert(sizeof kClasses / sizeof kClasses[0] == 63, "the whole list of graphics classes");

// Each char becomes one UTF-16 unit with no decoding. That is right for ASCII text only, which the
// class names are; other characters would come out wrong.
std::u16string Wide(const char* text) {
    return std::u16string(text, text + std::strlen(text));
}

TEST(SpriteRegistration, BuiltRowsCreateTheirOwnClass) {
    ASSERT_EQ(0, ZerovaGL::zglRegisterGraphicsClasses());
    // Both registrations are needed, since the table mixes general graphics classes with sprite
    // classes.
    ASSERT_EQ(0, ZerovaGL::zglRegisterSpriteClasses());
    ASSERT_EQ(0, ZerovaGL::zglRegisterSpriteClasses());  // again: no harm
    for (const SpriteRegistrationRow& row : kClasses) {
        if (!row.built)
            continue;
        SCOPED_TRACE(row.name);
        // The created object belongs to the caller, and the unique_ptr deletes it at the end of
        // each round. The widened name is a temporary that lives until the end of this full
        // expression, so its pointer stays valid during the call.
        std::unique_ptr<SSystem::SObject> object(
            ZGLObject::CreateObjectByName(Wide(row.name).c_str()));
        // The window sprite is made only where engine windows exist.
        if (std::strcmp(row.name, "ZerovaGL::ZGLWindowSprite") == 0 &&
            !ZerovaGL::zglWindowSpriteFactory()) {
            // Without a window sprite factory the name is expected to give null, not an object of
            // some other class. The row is then done, as there is nothing to ask for its name.
            EXPECT_EQ(nullptr, object);
            continue;
        }
        ASSERT_NE(nullptr, object);
        // The exact name is compared because an object of a base class would also be non-null.
        // This catches a row that creates the wrong class.
        EXPECT_STREQ(row.name, object->GetClassName());
    }
    // The classes are in ordinal order, as the registry keeps them.
    for (size_t i = 1; i < sizeof kClasses / sizeof kClasses[0]; ++i)
        EXPECT_LT(Wide(kClasses[i - 1].name), Wide(kClasses[i].name));
}

TEST(SpriteRegistration, SpriteClassesKnowTheirAncestors) {
    // The test registers the classes itself, so it also works when run alone. If the other test
    // ran first this is a repeated registration, which succeeds as well.
    ASSERT_EQ(0, ZerovaGL::zglRegisterSpriteClasses());
    std::unique_ptr<SSystem::SObject> rectangle(
        ZGLObject::CreateObjectByName(u"ZerovaGL::ZGLSpriteRectangle"));
    ASSERT_NE(nullptr, rectangle);
    // The object is held as a plain SObject, so the cast must find ZGLSprite among the ancestors
    // of the created class.
    EXPECT_NE(nullptr, SSystem::DynamicCast<ZerovaGL::ZGLSprite>(rectangle.get()));
    // The same question asked of the root: the kind test must hold for a distant ancestor, not
    // just for the class itself.
    EXPECT_TRUE(rectangle->IsKindOf(&SSystem::SObject::classInfo));
    std::unique_ptr<SSystem::SObject> tone(
        ZGLObject::CreateObjectByName(u"ZerovaGL::ZGLSpriteFilterTone"));
    ASSERT_NE(nullptr, tone);
    // The opposite case: a filter can be created by name too but is no sprite, so the cast must
    // give null. Without it, a cast that accepts everything would pass this test.
    EXPECT_EQ(nullptr, SSystem::DynamicCast<ZerovaGL::ZGLSprite>(tone.get()));
}

}  // namespace
