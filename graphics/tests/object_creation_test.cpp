// Creation by class name: the constant class table, the registry filled by
// the start-up calls, and the class records of ZGLObject.
#include <gtest/gtest.h>

#include <string>

#include "graphics/object/object_class_table.h"
#include "graphics/object/object_registration.h"
#include "graphics/object/zgl_object.h"
#include "runtime/object/reference.h"

namespace {

using ZerovaGL::ZGLObject;
using ZerovaGL::ZGLObjectClassTable;

// Every class known to creation by name; the table holds those marked.
struct KnownClass {
    // Must have at least 8 units, because the failure message below copies that many.
    const char16_t* name;
    // False means that Find must miss the name; the class can then be created through the registry
    // alone.
    bool inTable;
};
// Of the 63 entries 46 are marked. Adding a class to the table means marking it here too, or the
// size check below fails.
constexpr KnownClass kKnownClasses[] = {
    {u"ZerovaGL::S3DDynamicModelItem::PoseAnimator", false},
    {u"ZerovaGL::S3DModelPoseAnimator", false},
    {u"ZerovaGL::S3DScene::AngleBezier", true},
    {u"ZerovaGL::S3DScene::Animation", true},
    {u"ZerovaGL::S3DScene::BillboardItem", false},
    {u"ZerovaGL::S3DScene::Camera", false},
    {u"ZerovaGL::S3DScene::ColorBezier", true},
    {u"ZerovaGL::S3DScene::Item", false},
    {u"ZerovaGL::S3DScene::Light", false},
    {u"ZerovaGL::S3DScene::ModelItem", false},
    {u"ZerovaGL::S3DScene::MoveBezier", true},
    {u"ZerovaGL::S3DScene::RotationBezier", true},
    {u"ZerovaGL::S3DScene::Space", false},
    {u"ZerovaGL::S3DScene::TransparencyBezier", true},
    {u"ZerovaGL::S3DScene::ZoomBezier", false},
    {u"ZerovaGL::UI::ZGLJoyStick", true},
    {u"ZerovaGL::UI::ZGLPostureSensor", false},
    {u"ZerovaGL::UI::ZGLVibrator", false},
    {u"ZerovaGL::ZGLObject", true},
    {u"ZerovaGL::ZGLResourceManager", true},
    {u"ZerovaGL::ZGLSkinManager", true},
    {u"ZerovaGL::ZGLSprite", true},
    {u"ZerovaGL::ZGLSprite::Action", true},
    {u"ZerovaGL::ZGLSprite::Buffer", true},
    {u"ZerovaGL::ZGLSprite::Imager", true},
    {u"ZerovaGL::ZGLSpriteAction", true},
    {u"ZerovaGL::ZGLSpriteAnimator", true},
    {u"ZerovaGL::ZGLSpriteButton", true},
    {u"ZerovaGL::ZGLSpriteDrawer", true},
    {u"ZerovaGL::ZGLSpriteEdit", true},
    {u"ZerovaGL::ZGLSpriteEditColumn", false},
    {u"ZerovaGL::ZGLSpriteFilter", true},
    {u"ZerovaGL::ZGLSpriteFilterBlendAlpha", true},
    {u"ZerovaGL::ZGLSpriteFilterMeshWarp", true},
    {u"ZerovaGL::ZGLSpriteFilterMeshWarp::Effector", true},
    {u"ZerovaGL::ZGLSpriteFilterShadingOff", false},
    {u"ZerovaGL::ZGLSpriteFilterTone", true},
    {u"ZerovaGL::ZGLSpriteFilterTransparencyDrawer", true},
    {u"ZerovaGL::ZGLSpriteFormed", true},
    {u"ZerovaGL::ZGLSpriteFrame", true},
    {u"ZerovaGL::ZGLSpriteKeyListener", true},
    {u"ZerovaGL::ZGLSpriteMeshHighlight", false},
    {u"ZerovaGL::ZGLSpriteMessage", true},
    {u"ZerovaGL::ZGLSpriteMouseListener", true},
    {u"ZerovaGL::ZGLSpriteMouseScroller", true},
    {u"ZerovaGL::ZGLSpriteMouseScrollerListener", true},
    {u"ZerovaGL::ZGLSpriteMouseStateListener", true},
    {u"ZerovaGL::ZGLSpriteMovie", true},
    {u"ZerovaGL::ZGLSpriteProgressBar", true},
    {u"ZerovaGL::ZGLSpriteRectangle", true},
    {u"ZerovaGL::ZGLSpriteRectangle::ZGLRectDrawer", true},
    {u"ZerovaGL::ZGLSpriteScrollBar", true},
    {u"ZerovaGL::ZGLSpriteText", true},
    {u"ZerovaGL::ZGLSpriteTimer", true},
    {u"ZerovaGL::ZGLSpriteWaveHighlight", false},
    {u"ZerovaGL::ZGLSpriteWaveHighlight::Effector", false},
    {u"ZerovaGL::ZGLSpriteWaveHighlight::WaveEffector", false},
    {u"ZerovaGL::ZGLSpriteWindowKeyInterface", true},
    {u"ZerovaGL::ZGLSpriteWindowMouseInterface", true},
    {u"ZerovaGL::ZGLSpriteWindowPaintInterface", true},
    {u"ZerovaGL::ZGLVirtualInput", true},
    {u"ZerovaGL::ZGLVirtualInput::PollingTimer", true},
    {u"ZerovaGL::ZGLWindowSprite", true},
};

// This class and CreationSecond differ in nothing but their class name, so GetClassName tells
// which factory made an object.
class CreationFirst : public ZGLObject {
    NBX_DECLARE_CLASS()
};
NBX_IMPLEMENT_CLASS(CreationFirst, ZerovaGL::ZGLObject);

class CreationSecond : public ZGLObject {
    NBX_DECLARE_CLASS()
};
NBX_IMPLEMENT_CLASS(CreationSecond, ZerovaGL::ZGLObject);

class ObjectCreation : public testing::Test {
protected:
    // Runs once before the first test of the suite. The registry is shared by the tests, so
    // entries added by one of them are still there for the next.
    static void SetUpTestSuite() { ASSERT_EQ(0, ZerovaGL::zglRegisterGraphicsClasses()); }
};

TEST_F(ObjectCreation, TableHoldsTheMarkedClassesInOrdinalOrder) {
    u32 marked = 0;
    for (const KnownClass& known : kKnownClasses) {
        // Looks up both marked and unmarked names, so a class missing from the table fails as
        // surely as one that should not be there.
        const int index = ZGLObjectClassTable::Find(known.name);
        EXPECT_EQ(known.inTable, index >= 0) << std::string(known.name, known.name + 8);
        if (index >= 0) {
            // Going back from index to name proves that different names have different indexes.
            // The count of marked names can therefore stand for the count of table entries.
            EXPECT_EQ(
                0, ZerovaGL::zglCompareClassNames(ZGLObjectClassTable::GetName(index), known.name));
            ++marked;
        }
    }
    EXPECT_EQ(63u, sizeof kKnownClasses / sizeof kKnownClasses[0]);
    // Every marked name was found at an index of its own, so an equal count leaves no room for a
    // table entry that the list above lacks.
    EXPECT_EQ(ZGLObjectClassTable::kSize, marked);
    // One past the last index is answered with null and not with a read beyond the table.
    EXPECT_EQ(nullptr, ZGLObjectClassTable::GetName(ZGLObjectClassTable::kSize));

    // Prefixes, extensions and case differences are other names.
    for (const char16_t* other :
         {u"ZerovaGL::ZGLSprite:", u"ZerovaGL::ZGLSpriteX", u"zerovagl::ZGLObject", u"", u"Z"})
        EXPECT_EQ(-1, ZGLObjectClassTable::Find(other));
    EXPECT_EQ(-1, ZGLObjectClassTable::Find(nullptr));
    // Units compare unsigned: a unit above 0x7FFF orders after ASCII.
    EXPECT_LT(ZerovaGL::zglCompareClassNames(u"ZerovaGL::Z", u"ZerovaGL::\xFF21"), 0);
    // A name that is a prefix of another orders before it. The comparison must treat the end of
    // the shorter name as smaller than any unit.
    EXPECT_LT(ZerovaGL::zglCompareClassNames(u"ZerovaGL::ZGLSprite", u"ZerovaGL::ZGLSprite::A"), 0);
}

TEST_F(ObjectCreation, EveryKnownNameThatIsRegisteredCreatesItsOwnClass) {
    // Classes come with the libraries that define them; whichever exist
    // here must create an object of exactly the requested class.
    u32 created = 0;
    for (const KnownClass& known : kKnownClasses) {
        // The lookup tries the table and then the registry. Null means that neither can create the
        // class in this program, which is no failure here.
        SSystem::SObject* object = ZGLObject::CreateObjectByName(known.name);
        if (!object)
            continue;
        ++created;
        const std::string name(object->GetClassName());
        // GetClassName gives narrow characters while the lookup takes UTF-16. Widening one
        // character at a time is enough because the names are plain ASCII.
        EXPECT_EQ(std::u16string(known.name), std::u16string(name.begin(), name.end()));
        delete object;
    }
    // Guards the loop above, which would pass without checking anything if every creation returned
    // null.
    EXPECT_GE(created, 1u);
    SSystem::SObject* base = ZGLObject::CreateObjectByName(u"ZerovaGL::ZGLObject");
    ASSERT_NE(nullptr, base);
    delete base;
    EXPECT_EQ(nullptr, ZGLObject::CreateObjectByName(u"ZerovaGL::NoSuchClass"));
    EXPECT_EQ(nullptr, ZGLObject::CreateObjectByName(nullptr));
}

TEST_F(ObjectCreation, RegisteringAgainReplacesTheFactory) {
    // Registration takes a narrow name and creation a UTF-16 one, and both must reach the same
    // entry. The result is the index of that entry, or -1 when there is no name.
    const int first = ZGLObject::RegisterObjectClass("Creation::Replaceable",
                                                     ZerovaGL::zglNewObject<CreationFirst>);
    ASSERT_GE(first, 0);
    SSystem::SObject* a = ZGLObject::CreateObjectByName(u"Creation::Replaceable");
    ASSERT_NE(nullptr, a);
    EXPECT_STREQ("CreationFirst", a->GetClassName());
    delete a;

    // The same index shows that the entry was overwritten and no second one added, so the lookup
    // cannot find the older factory.
    EXPECT_EQ(first, ZGLObject::RegisterObjectClass("Creation::Replaceable",
                                                    ZerovaGL::zglNewObject<CreationSecond>));
    SSystem::SObject* b = ZGLObject::CreateObjectByName(u"Creation::Replaceable");
    ASSERT_NE(nullptr, b);
    EXPECT_STREQ("CreationSecond", b->GetClassName());
    delete b;

    // A null factory registers the name but creates nothing.
    EXPECT_EQ(first, ZGLObject::RegisterObjectClass("Creation::Replaceable", nullptr));
    // The entry still exists but has no factory, so creation has to test for null before calling
    // it.
    EXPECT_EQ(nullptr, ZGLObject::CreateObjectByName(u"Creation::Replaceable"));
    // A valid factory does not make up for a missing name.
    EXPECT_EQ(-1, ZGLObject::RegisterObjectClass(nullptr, ZerovaGL::zglNewObject<ZGLObject>));
}

TEST_F(ObjectCreation, TheTableIsSearchedBeforeTheRegistry) {
    // A table class registered again with another factory still comes from
    // the table.
    ASSERT_GE(ZGLObject::RegisterObjectClass("ZerovaGL::ZGLObject",
                                             ZerovaGL::zglNewObject<CreationFirst>),
              0);
    SSystem::SObject* object = ZGLObject::CreateObjectByName(u"ZerovaGL::ZGLObject");
    ASSERT_NE(nullptr, object);
    // With the search order reversed, the registry would answer first and the name would be
    // CreationFirst.
    EXPECT_STREQ("ZerovaGL::ZGLObject", object->GetClassName());
    delete object;
    // Registering a name again replaces its factory, so this call gives the start-up classes their
    // own factories back before other tests run.
    ASSERT_EQ(0, ZerovaGL::zglRegisterGraphicsClasses());
}

TEST_F(ObjectCreation, BaseObjectOperationsAndClassRecords) {
    ZGLObject object;
    // The base class has no copy to offer and returns null, so a caller must be ready for that
    // from a class that does not override Duplicate.
    EXPECT_EQ(nullptr, object.Duplicate());
    EXPECT_EQ(0, object.Reset());
    // The base object has no data of its own, so writing and reading succeed without touching the
    // stream, even a null one.
    EXPECT_EQ(0, object.WriteObject(nullptr));
    EXPECT_EQ(0, object.ReadObject(nullptr));
    // The check follows the class records up the chain of bases: the class itself, then SObject,
    // then NBXObject. SReference is not on that chain and is refused.
    EXPECT_TRUE(object.IsKindOf(&ZGLObject::classInfo));
    EXPECT_TRUE(object.IsKindOf(&SSystem::SObject::classInfo));
    EXPECT_TRUE(object.IsKindOf(&NBXObject::classInfo));
    EXPECT_FALSE(object.IsKindOf(&SSystem::SReference::classInfo));
    // A cast to a base returns the same address. A cast to CreationFirst gives null, since the
    // object is a plain ZGLObject and not the derived class.
    EXPECT_EQ(&object, object.DynamicCast(&SSystem::SObject::classInfo));
    EXPECT_EQ(nullptr, object.DynamicCast(&CreationFirst::classInfo));

    // The last reference going does not delete the object.
    auto* heapObject = new ZGLObject;
    {
        // The reference links itself to the object and unlinks when the scope ends.
        SSystem::SSmartReference<ZGLObject> reference(heapObject);
        EXPECT_EQ(heapObject, reference.Get());
    }
    // Reading the object here is valid because it outlives its references. The list of references
    // is empty again, and the delete below remains the job of the test.
    EXPECT_EQ(nullptr, heapObject->GetHeadReference());
    delete heapObject;
}

}  // namespace
