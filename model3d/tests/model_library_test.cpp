// Texture and material libraries: ordering of names, lookups through
// parents, ownership of what they hold, texture usage, and the bump
// picture conversions.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graphics/object/image_holder.h"
#include "model3d/library/bump_texture.h"
#include "model3d/library/model_library.h"
#include "render3d/material.h"

namespace model_library_test {
namespace {

using namespace ZerovaGL;

// A new picture (owned by the caller) of the given 8-bit grey rows.
ZGLImage* GreyImage(const std::vector<std::vector<u8>>& rows) {
    auto* image = new ZGLImage;
    const i32 height = static_cast<i32>(rows.size());
    // The width comes from the first row, so there must be at least one row and all rows must have
    // the same length.
    const i32 width = static_cast<i32>(rows[0].size());
    // EXPECT rather than ASSERT, as ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(NBX_SUCCESS, image->CreateImage(width, height, formatGray, 8, 0, 1, 0));
    ZGLImageBufferInfo info;
    u8* pixels = image->LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
    EXPECT_NE(nullptr, pixels);
    // Pixels are reached through the pitches the lock reported, not through the width, because a
    // stored row may be longer than its pixels.
    for (i32 y = 0; y < height; ++y)
        for (i32 x = 0; x < width; ++x)
            pixels[y * info.pitchLine + x * info.pitchPixel] = rows[y][x];
    EXPECT_EQ(NBX_SUCCESS, image->UnlockBuffer(ZGLImageObject::lockWrite));
    return image;
}

// Every pixel's bytes in memory order, row after row.
std::vector<std::vector<u8>> PixelBytes(ZGLImageObject& image) {
    std::vector<std::vector<u8>> out;
    ZGLImageBufferInfo info;
    const u8* pixels = image.LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    // A picture that cannot be locked gives an empty list, which matches no expected picture that
    // has pixels.
    if (!pixels)
        return out;
    for (i32 y = 0; y < info.height; ++y) {
        for (i32 x = 0; x < info.width; ++x) {
            const u8* p = pixels + y * info.pitchLine + x * info.pitchPixel;
            // One entry per pixel, as long as the pixel pitch: a 2 by 2 picture of 32 bits gives
            // four entries of four bytes.
            out.emplace_back(p, p + info.pitchPixel);
        }
    }
    EXPECT_EQ(NBX_SUCCESS, image.UnlockBuffer(ZGLImageObject::lockRead));
    return out;
}

// Lists the names in stored order, so a comparison checks the sorting and the duplicates together.
std::vector<std::u16string> Names(const S3DLibraryEntries& entries) {
    std::vector<std::u16string> out;
    for (u32 i = 0; i < entries.GetLength(); ++i)
        out.emplace_back(entries[i]->name.GetText());
    return out;
}

// Tells whether an object is still alive: the reference is cleared when
// the object is destroyed.
struct Watch {
    // The reference only observes: attaching it does not keep the object alive.
    explicit Watch(SSystem::SObject* object) { reference.Attach(object); }
    bool Alive() const { return reference.GetTarget() != nullptr; }
    SSystem::SReference reference;
};

// Entries are sorted by name with case taken into account, and a new entry goes in front of older
// ones with the same name. A lookup takes the first match and so returns the newest.
TEST(ModelLibrary, EntriesStaySortedAndTheNewestOfANameIsFound) {
    S3DTextureLibrary library;
    ZGLImage* first = GreyImage({{1}});
    ZGLImage* second = GreyImage({{2}});
    EXPECT_EQ(0, library.Register(u"wood", first));
    EXPECT_EQ(0, library.Register(u"Wood", GreyImage({{3}})));
    EXPECT_EQ(0, library.Register(u"", GreyImage({{4}})));
    EXPECT_EQ(0, library.Register(u"wood", second));
    EXPECT_EQ(0, library.Register(u"woo", GreyImage({{5}})));
    // Upper case sorts before lower case, and a name sorts before longer names that begin with it:
    // the empty name, then Wood, woo and wood.
    EXPECT_EQ((std::vector<std::u16string>{u"", u"Wood", u"woo", u"wood", u"wood"}),
              Names(library.GetEntries()));
    EXPECT_EQ(second, library.Find(u"wood"));
    // The whole name has to match; having wood as its beginning is not enough.
    EXPECT_EQ(nullptr, library.Find(u"wooden"));
    // The picture registered last under wood is at 3, the older one behind it at 4.
    EXPECT_EQ(3u, library.IndexOf(second));
    EXPECT_EQ(4u, library.IndexOf(first));
    EXPECT_NE(nullptr, library.Find(nullptr));  // the empty name
    EXPECT_TRUE(library.IsKindOf(&SSystem::SObject::classInfo));
    EXPECT_FALSE(library.IsKindOf(&S3DMaterialLibrary::classInfo));
    EXPECT_STREQ("ZerovaGL::S3DTextureLibrary", library.GetClassName());
}

TEST(ModelLibrary, LookupsContinueInTheParentButIndexOfDoesNot) {
    S3DTextureLibrary parent;
    S3DTextureLibrary library;
    library.GetParent() = &parent;
    ZGLImage* inParent = GreyImage({{1}});
    ASSERT_EQ(0, parent.Register(u"stone", inParent));
    EXPECT_EQ(inParent, library.Find(u"stone"));
    // The largest 32-bit value means not found. An index is only meaningful within one library, so
    // the parent is not asked.
    EXPECT_EQ(0xFFFFFFFFu, library.IndexOf(inParent));
    EXPECT_EQ(0u, parent.IndexOf(inParent));

    // The first entry of the name is a material: the texture lookup does not
    // look at the image behind it and goes on to the parent.
    ASSERT_EQ(0, library.Register(u"stone", GreyImage({{2}})));
    // Inserted after the picture of the same name, so the material now stands in front of it.
    ASSERT_EQ(0, library.GetEntries().Insert(u"stone", new SSystem::SSmartObject(new S3DMaterial)));
    EXPECT_EQ(inParent, library.Find(u"stone"));
    library.GetParent().Detach();
    // Without a parent the lookup ends in null, even though a picture named stone is still stored
    // behind the material.
    EXPECT_EQ(nullptr, library.Find(u"stone"));

    // Parents that loop end the walk instead of hanging it.
    S3DMaterialLibrary a, b, c;
    // a leads to b, b to c, and c back to b, so the starting library is not part of the loop. A
    // check that only watched for the start coming round again would never end.
    a.GetParent() = &b;
    b.GetParent() = &c;
    c.GetParent() = &b;
    EXPECT_EQ(nullptr, a.Find(u"absent"));
    auto* material = new S3DMaterial;
    ASSERT_EQ(0, c.Register(u"m", material));
    // The entry sits two parents up and is still found, so the guard against loops does not cut
    // the walk short.
    EXPECT_EQ(material, a.Find(u"m"));
}

// A library destroys what it holds when an entry is removed or the library itself goes. A holder
// registered in two libraries keeps its object until the last of them lets go.
TEST(ModelLibrary, EntriesOwnWhatTheyHoldAndSharedHoldersOutliveOneLibrary) {
    auto* image = GreyImage({{1}});
    Watch imageWatch(image);
    {
        S3DTextureLibrary library;
        ASSERT_EQ(0, library.Register(u"a", GreyImage({{1}})));
        ASSERT_EQ(0, library.Register(u"b", image));
        ASSERT_EQ(0, library.Register(u"c", GreyImage({{1}})));
        // Starts at the third and last entry, so only that one goes, although five were asked for.
        library.GetEntries().RemoveAt(2, 5);  // clipped to the end
        library.GetEntries().RemoveAt(7, 1);  // past the end: nothing
        EXPECT_EQ((std::vector<std::u16string>{u"a", u"b"}), Names(library.GetEntries()));
        EXPECT_TRUE(imageWatch.Alive());
    }
    // The picture went with the library at the end of the block.
    EXPECT_FALSE(imageWatch.Alive());

    auto* material = new S3DMaterial;
    Watch materialWatch(material);
    auto* holder = new SSystem::SSmartObject(material);
    // Held by pointer so that the first library can be destroyed while the second one lives on.
    auto first = std::make_unique<S3DMaterialLibrary>();
    S3DMaterialLibrary second;
    ASSERT_EQ(0, first->RegisterShared(u"shared", holder));
    ASSERT_EQ(0, second.RegisterShared(u"shared", holder));
    EXPECT_EQ(material, second.Find(u"shared"));
    first.reset();
    // The second library still has the holder, so the material stays.
    EXPECT_TRUE(materialWatch.Alive());
    // Without a count one entry is removed. It was the last use of the holder, and the material
    // goes with it.
    second.GetEntries().RemoveAt(0);
    EXPECT_FALSE(materialWatch.Alive());
}

// The result is the union of one bit per texture type, taken over the front and back slots that
// show the given image. Types without a bit add nothing, as the last two cases show.
TEST(ModelLibrary, TextureUsageCollectsTheBitsOfEverySlotShowingTheImage) {
    // Both images are declared before the libraries and so outlive the materials that point to
    // them.
    ZGLImage image;
    ZGLImage other;
    struct Case {
        u32 frontType, backType;  // 0xFF: slot left empty
        u64 usage;
    };
    const Case cases[] = {
        {textureBump, textureEnvironment, bump_mapping | environment_mapping},
        {textureMain, 0xFF, texture_mapping},
        {textureLuminous | 0x100, 0xFF, luminous_texture},  // only the low byte counts
        {textureAlpha, textureSub, alpha_texture},
        {textureSub, 6, 0},
    };
    // A fresh library per case, so that the bits of one material never mix with those of another.
    for (const Case& c : cases) {
        S3DMaterialLibrary library;
        auto* material = new S3DMaterial;
        // Slot 0 shows a different image as main texture. If slots were not compared by image,
        // texture_mapping would turn up in every result.
        material->SetTexture(&other, 0, textureMain, 1, 0);
        if (c.frontType != 0xFF)
            material->SetTexture(&image, 3, c.frontType, 1, 0);
        if (c.backType != 0xFF)
            material->SetBackTexture(&image, 1, c.backType, 1, 0);
        ASSERT_EQ(0, library.Register(u"m", material));
        EXPECT_EQ(c.usage, library.GetTextureUsage(&image)) << c.frontType << " " << c.backType;
    }

    // Materials of the parent do not count.
    S3DMaterialLibrary parent, library;
    library.GetParent() = &parent;
    auto* material = new S3DMaterial;
    material->SetTexture(&image, 0, textureBump, 1, 0);
    ASSERT_EQ(0, parent.Register(u"m", material));
    EXPECT_EQ(0u, library.GetTextureUsage(&image));
    EXPECT_EQ(bump_mapping, parent.GetTextureUsage(&image));
}

// Each pixel becomes four bytes: the slope to the left neighbour, the slope to the row before, the
// height itself and 255. A slope d is stored as (d + 255) / 2 with halves rounded up, so flat
// ground gives 127.5 and thus 128.
TEST(BumpTexture, SlopesWrapAroundAndTheHeightComesBack) {
    struct Case {
        std::vector<std::vector<u8>> heights;
        std::vector<std::vector<u8>> pixels;
    };
    // In the last case the first pixel is 10, its left neighbour wraps to 200 and its row
    // neighbour to 50. The differences -190 and -40 give 32.5 and 107.5, stored as 33 and 108.
    // With a single row the pixel is its own row neighbour, hence 128 in the second byte.
    const Case cases[] = {
        // Constant grey: flat slopes.
        {{{77, 77}, {77, 77}},
         {{128, 128, 77, 255}, {128, 128, 77, 255}, {128, 128, 77, 255}, {128, 128, 77, 255}}},
        // One row: the left neighbour of column 0 is the last column.
        {{{10, 200}}, {{33, 128, 10, 255}, {223, 128, 200, 255}}},
        // The full range: -255 gives the byte 0, +255 the byte 255.
        {{{0, 255}}, {{0, 128, 0, 255}, {255, 128, 255, 255}}},
        // Both directions, rows wrapping as well.
        {{{10, 200}, {50, 0}},
         {{33, 108, 10, 255}, {223, 228, 200, 255}, {153, 148, 50, 255}, {103, 28, 0, 255}}},
    };
    for (const Case& c : cases) {
        // The helper hands over ownership, so the picture is kept in a unique_ptr.
        std::unique_ptr<ZGLImage> height(GreyImage(c.heights));
        ZGLImage bump;
        // The function returns its output argument, which lets calls be nested.
        EXPECT_EQ(&bump, &S3DMakeBumpTexture(bump, height.get()));
        ZGLImageBufferInfo info;
        ASSERT_EQ(NBX_SUCCESS, bump.GetImageInfo(&info));
        EXPECT_EQ(formatABGR, info.format);
        EXPECT_EQ(32u, info.depth);
        EXPECT_EQ(c.pixels, PixelBytes(bump));

        ZGLImage back;
        // The height is kept unchanged in byte 2, so extracting it gives back the original grey
        // picture exactly.
        S3DExtractBumpHeight(back, &bump);
        ASSERT_EQ(NBX_SUCCESS, back.GetImageInfo(&info));
        EXPECT_EQ(formatGray, info.format);
        EXPECT_EQ(PixelBytes(*height), PixelBytes(back));
    }
}

TEST(BumpTexture, PicturesWithoutPixelsOrTooNarrowLeaveTheOutputAlone) {
    ZGLImage empty, out;
    ZGLImageBufferInfo info;
    S3DMakeBumpTexture(out, &empty);
    // The output starts without a picture, so a failing query shows that none was created in it.
    EXPECT_NE(NBX_SUCCESS, out.GetImageInfo(&info));
    // A null source is accepted and treated like a picture without pixels.
    S3DMakeBumpTexture(out, nullptr);
    S3DExtractBumpHeight(out, &empty);
    EXPECT_NE(NBX_SUCCESS, out.GetImageInfo(&info));

    std::unique_ptr<ZGLImage> grey(GreyImage({{1, 2}}));
    S3DExtractBumpHeight(out, grey.get());  // one byte per pixel has no byte 2
    EXPECT_NE(NBX_SUCCESS, out.GetImageInfo(&info));
}

}  // namespace
}  // namespace model_library_test
