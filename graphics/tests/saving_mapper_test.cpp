// The saving mapper: lookups, references in streams, and the thread's
// mapper.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/object/saving_mapper.h"
#include "graphics/object/zgl_object.h"
#include "runtime/thread/thread_object_table.h"
#include "testing/memory_file.h"

namespace {

using SavingMapperBytes = std::vector<unsigned char>;
using nbx_test::MemoryFile;
using ZerovaGL::ZGLObject;
using ZerovaGL::ZGLObjectSavingMapper;
using ZerovaGL::ZGLObjectSavingMapperScope;

// Builds the expected stream form of a name: a 32-bit count of UTF-16 units, low byte first, then
// each unit, low byte first. The name font takes 4 + 4 * 2 = 12 bytes, and an empty name is four
// zero bytes.
SavingMapperBytes NameBytes(const std::u16string& name) {
    SavingMapperBytes out;
    const u32 n = static_cast<u32>(name.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(n >> (8 * i)));
    for (char16_t unit : name) {
        out.push_back(static_cast<unsigned char>(unit));
        out.push_back(static_cast<unsigned char>(unit >> 8));
    }
    return out;
}

TEST(SavingMapper, FindsTheFirstEntryByObjectAndByName) {
    ZGLObject font, image, other;
    SSystem::SObject plain;
    ZGLObjectSavingMapper mapper;
    ASSERT_TRUE(mapper.AddObject(u"font", &font));
    ASSERT_TRUE(mapper.AddObject(u"image", &image));
    ASSERT_TRUE(mapper.AddObject(u"font", &other));   // a repeated name
    ASSERT_TRUE(mapper.AddObject(u"alias", &image));  // a repeated object
    // The mapper also takes objects that are not ZGLObjects; the difference shows only when a
    // reference is read back.
    ASSERT_TRUE(mapper.AddObject(u"plain", &plain));
    EXPECT_EQ(5u, mapper.GetCount());

    ASSERT_NE(nullptr, mapper.FindName(&image));
    // The same object was added again as alias, but the earlier entry wins.
    EXPECT_EQ(0, mapper.FindName(&image)->CompareWide(u"image"));
    EXPECT_EQ(nullptr, mapper.FindName(nullptr));
    EXPECT_EQ(&font, mapper.FindObject(u"font"));
    EXPECT_EQ(nullptr, mapper.FindObject(u"Font"));  // case-sensitive
    EXPECT_EQ(nullptr, mapper.FindObject(u"missing"));
}

TEST(SavingMapper, ReferencesAreNamesInTheStream) {
    ZGLObject font, stranger;
    SSystem::SObject plain;
    ZGLObjectSavingMapper mapper;
    ASSERT_TRUE(mapper.AddObject(u"font", &font));
    ASSERT_TRUE(mapper.AddObject(u"plain", &plain));

    MemoryFile file;
    EXPECT_EQ(0, mapper.WriteReference(&file, nullptr));
    EXPECT_EQ(1, mapper.WriteReference(&file, &stranger));  // still writes the empty name
    EXPECT_EQ(0, mapper.WriteReference(&file, &font));
    EXPECT_EQ(0, mapper.WriteReference(&file, &plain));
    // Four zero bytes for the null reference and four for the unregistered object; in the stream
    // the two look the same, and only the return value tells them apart.
    SavingMapperBytes expected = {0, 0, 0, 0, 0, 0, 0, 0};
    for (const auto& name : {u"font", u"plain"}) {
        const SavingMapperBytes part = NameBytes(name);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(expected, file.Bytes());

    file.SetPosition(0);
    EXPECT_EQ(nullptr, mapper.ReadReference(&file));
    EXPECT_EQ(nullptr, mapper.ReadReference(&file));
    EXPECT_EQ(&font, mapper.ReadReference(&file));
    // The name is consumed even though the result is null, so the next read starts at the right
    // place.
    EXPECT_EQ(nullptr, mapper.ReadReference(&file));  // named, but not a ZGLObject
    EXPECT_EQ(nullptr, mapper.ReadReference(&file));  // end of data

    MemoryFile full;
    full.SetWriteBudget(2);
    // A write that fails is reported with 1, the same value as for an unregistered object.
    EXPECT_EQ(1, mapper.WriteReference(&full, &font));
}

TEST(SavingMapper, ThreadMapperIsFoundOnlyInsideItsScope) {
    ZGLObject font;
    ZGLObjectSavingMapper mapper;
    ASSERT_TRUE(mapper.AddObject(u"font", &font));

    EXPECT_EQ(nullptr, ZGLObjectSavingMapper::GetThreadMapper());
    MemoryFile withoutMapper;
    // With no mapper on the thread the object is written as an empty name and the call reports
    // success, whereas a mapper that lacks the object returns 1.
    EXPECT_EQ(0, ZGLObjectSavingMapper::WriteThreadReference(&withoutMapper, &font));
    EXPECT_EQ((SavingMapperBytes{0, 0, 0, 0}), withoutMapper.Bytes());

    MemoryFile file;
    {
        ZGLObjectSavingMapperScope scope(&mapper);
        ASSERT_TRUE(scope.IsRegistered());
        EXPECT_EQ(&mapper, ZGLObjectSavingMapper::GetThreadMapper());
        // The runtime's own accessor must hand back the same pointer as the class's lookup.
        EXPECT_EQ(&mapper, SSystem::GetThreadObjectSavingMapper());
        EXPECT_EQ(0, ZGLObjectSavingMapper::WriteThreadReference(&file, &font));
        EXPECT_EQ(NameBytes(u"font"), file.Bytes());
        file.SetPosition(0);
        EXPECT_EQ(&font, ZGLObjectSavingMapper::ReadThreadReference(&file));

        // A nested scope hides the outer mapper and gives it back.
        ZGLObjectSavingMapper inner;
        {
            ZGLObjectSavingMapperScope innerScope(&inner);
            EXPECT_EQ(&inner, ZGLObjectSavingMapper::GetThreadMapper());
            file.SetPosition(0);
            // The inner mapper is empty, and the lookup does not fall back to the outer one that
            // knows the name.
            EXPECT_EQ(nullptr, ZGLObjectSavingMapper::ReadThreadReference(&file));
        }
        // Leaving the inner block has ended its scope, which puts the outer mapper back.
        EXPECT_EQ(&mapper, ZGLObjectSavingMapper::GetThreadMapper());
    }
    EXPECT_EQ(nullptr, ZGLObjectSavingMapper::GetThreadMapper());
    file.SetPosition(0);
    EXPECT_EQ(nullptr, ZGLObjectSavingMapper::ReadThreadReference(&file));
    // Ending at the last byte keeps whatever follows a reference readable, whether or not the name
    // could be resolved.
    EXPECT_EQ(file.Bytes().size(), file.Position());  // the name is read even without a mapper
    SSystem::FreeThreadObjectTable();
}

}  // namespace
