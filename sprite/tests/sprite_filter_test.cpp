// Filters: parameters through the filter's affine, the transparency drawer,
// the alpha wipe, tone tables (built, mixed and read from tone files), and
// a buffered sprite whose filters run over its image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "graphics/codec/image_codec.h"
#include "graphics/codec/image_filters.h"
#include "raster/tests/support/recording_painter.h"
#include "runtime/file/chunk_file.h"
#include "sprite/filter/sprite_filter.h"
#include "sprite/imager/sprite_imager.h"
#include "sprite/sprite_registration.h"
#include "sprite/tests/support/sprite_fixtures.h"
#include "testing/scratch_folder.h"

namespace sprite_filter_test {
namespace {

using namespace ZerovaGL;
using sprite_test::MakeImage;
using sprite_test::PixelAt;

// The expected pairs come from two sums: param1 is p and q weighted by the affine plus its shift,
// and param2 likewise. In the swapped row, p = 1 and q = 2 give 2 + 3 = 5 and 1 - 3 = -2. Results
// are rounded to the nearest integer, not cut, and a product beyond the i32 range, as 1e30 times
// 10, stops at 2147483647 instead of wrapping.
TEST(SpriteFilter, ParametersPassThroughTheAffine) {
    struct Case {
        ZGLAffine affine;
        i32 p, q;
        i32 param1, param2;
    } const cases[] = {
        {{1, 0, 0, 1, 0, 0}, 10, 20, 10, 20},
        {{0.5f, 0, 0, 1, 0, 0}, 10, 20, 5, 20},
        {{0.5f, 0, 0, 1, 0, 0}, 5, 0, 2, 0},  // 2.5: ties to even
        {{0.5f, 0, 0, 1, 0, 0}, 7, 0, 4, 0},  // 3.5
        {{0, 1, 1, 0, 3, -3}, 1, 2, 5, -2},   // swapped and shifted
        {{1e30f, 0, 0, 1, 0, 0}, 10, 0, 2147483647, 0},
    };
    for (const Case& c : cases) {
        ZGLSpriteFilter filter;
        filter.parameterAffine = c.affine;
        filter.SetParameters(c.p, c.q);
        EXPECT_EQ(c.param1, filter.param1) << c.p << "," << c.q;
        EXPECT_EQ(c.param2, filter.param2) << c.p << "," << c.q;
    }
}

// Both coverages run from 0, opaque, to 256, invisible. The expected values fit 256 - (256 - a) *
// (256 - b) / 256: for 128 and 128 that is 256 - 64 = 192, and for 255 and 0 it is 255, still
// drawn. A negative param1 counts as 0, so the sprite's own 100 comes through unchanged.
TEST(SpriteFilter, TransparencyDrawerCombinesCoverages) {
    const auto image = MakeImage(2, 2);
    struct Case {
        i32 param1;
        i32 spriteTransparency;
        bool drawn;
        i32 transparency;
    } const cases[] = {
        {128, 128, true, 192}, {256, 0, false, 0},  {0, 100, true, 100},
        {-5, 100, true, 100},  {255, 0, true, 255},
    };
    for (const Case& c : cases) {
        ZGLSpriteFilterTransparencyDrawer filter;
        filter.param1 = c.param1;
        raster_test::RecordingPainter painter;
        ZGLPaintParameter p;
        p.nTransparency = c.spriteTransparency;
        filter.Draw(&painter, &p, image.get());
        // At 256 the filter must not call the painter at all, rather than draw an invisible image.
        // The count is asserted because images[0] is read next and exists only when something was
        // drawn.
        ASSERT_EQ(c.drawn ? 1u : 0u, painter.images.size()) << c.param1;
        if (c.drawn) {
            EXPECT_EQ(c.transparency, painter.images[0].param.nTransparency) << c.param1;
        }
    }
    ZGLSpriteFilterTransparencyDrawer filter;
    // A filter straight from its constructor is meant here: the drawer is active without any
    // parameter set, while the plain base filter is not.
    EXPECT_TRUE(filter.IsActive());
    EXPECT_FALSE(ZGLSpriteFilter().IsActive());
}

// 8-bit grey masks for the tests: "GRY", width, height (one byte each),
// then the pixels, top row first; the extension "gry".
class GrayMaskDecoder : public ZGLImageDecoderInterface {
public:
    bool IsSupportedExtension(const char16_t* extension) override {
        return zglEqualsNoCase(extension, u"gry");
    }
    // No MIME type is claimed, so the decoder can be chosen only through the file extension.
    bool IsSupportedMIMEType(const char16_t*) override { return false; }
    // Returns 0 for a complete picture and 1 for a bad header, a failed image call or missing
    // pixel bytes.
    NBXError DecodeImage(ZGLImageObject* image, SSystem::SFileInterface* stream, u32) override {
        u8 head[5];
        // The order of the tests matters: a short read ends the check before memcmp could look at
        // bytes that were never filled. A width or height of 0 is refused here, before an image is
        // created.
        if (stream->Read(head, 5) != 5 || std::memcmp(head, "GRY", 3) != 0 || !head[3] || !head[4])
            return 1;
        if (image->CreateImage(head[3], head[4], formatGray, 8, 0, 1, 0) != NBX_SUCCESS)
            return 1;
        ZGLImageBufferInfo info;
        u8* pixels = image->LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
        if (!pixels)
            return 1;
        // A short row ends the loop but does not return at once, because the buffer is still
        // locked and has to be unlocked first.
        bool whole = true;
        for (int y = 0; y < head[4] && whole; ++y)
            whole = stream->Read(pixels + y * info.pitchLine, head[3]) == head[3];
        // The unlock stands left of the && so that it runs even when the pixels were cut short.
        // The conditional applies to the whole && expression: 0 needs both a successful unlock and
        // complete rows.
        return image->UnlockBuffer(ZGLImageObject::lockWrite) == NBX_SUCCESS && whole ? 0 : 1;
    }
};

// The file object is destroyed on return, before the caller opens the path for reading. A failed
// ASSERT leaves only this helper, so the calling test goes on and fails at its own load.
void WriteFile(const std::u16string& path, const std::vector<u8>& bytes) {
    std::unique_ptr<SSystem::SFileInterface> file(SSystem::SFileOpener::GlobalOpenFile(
        path.c_str(), SSystem::kOpenCreate | SSystem::kOpenWrite));
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(bytes.size(), file->Write(bytes.data(), static_cast<u32>(bytes.size())));
}

class SpriteFilterFiles : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The static local registers the decoder once per process, even if the suite is set up
        // again in a repeated run.
        static const bool registered = zglRegisterImageDecoder(new GrayMaskDecoder);
        ASSERT_TRUE(registered);
        ASSERT_EQ(0, zglRegisterSpriteClasses());
    }
    // The fixture is built anew for each test, so the folder object lives just as long as one test
    // and its files.
    nbx_test::ScratchFolder scratch{u"nbx_sprite"};
};

TEST_F(SpriteFilterFiles, AlphaWipeClearsDarkMaskPixelsFirst) {
    const std::u16string path = scratch / u"wipe.gry";
    // A mask of 3 x 1 pixels with a bright, a middle and a dark value, so one picture row shows
    // all three stages of the wipe.
    WriteFile(path, {'G', 'R', 'Y', 3, 1, 255, 128, 0});
    ZGLSpriteFilterBlendAlpha wipe;
    // A failed load returns 1 and leaves the filter without a mask; the same object can load a
    // good file afterwards.
    EXPECT_EQ(1, wipe.LoadMask((scratch / u"missing.gry").c_str()));
    EXPECT_EQ(nullptr, wipe.GetMaskImage());
    ASSERT_EQ(0, wipe.LoadMask(path.c_str()));
    ASSERT_NE(nullptr, wipe.GetMaskImage());
    // As param1 grows from 0 to 256 the picture goes from untouched to fully clear. At 128 the
    // mask value 255 still keeps its pixel and 0 has lost it. Mask value 128 lies on the soft
    // edge, where all four channels are scaled, alpha too: 0xFF * 129 / 256 gives 0x80 and 0x40 *
    // 129 / 256 gives 0x20.
    struct Case {
        i32 param1;
        u32 pixels[3];  // over mask values 255, 128, 0
    } const cases[] = {
        {0, {0xFF804020, 0xFF804020, 0xFF804020}},
        {128, {0xFF804020, 0x80402010, 0}},  // f = 128: times 129 / 256
        {256, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Apply changes the picture in place, so every case needs a fresh one, while the filter
        // and its mask are reused.
        const auto picture = MakeImage(3, 1, 0xFF804020);
        wipe.param1 = c.param1;
        wipe.Apply(nullptr, picture.get());
        for (i32 x = 0; x < 3; ++x)
            EXPECT_EQ(c.pixels[x], PixelAt(picture.get(), x, 0)) << c.param1 << " at " << x;
    }
    // The stored filter names its mask, which loads again.
    const std::unique_ptr<ZGLObject> read = sprite_test::LoadRecord(sprite_test::SaveRecord(&wipe));
    auto* copy = SSystem::DynamicCast<ZGLSpriteFilterBlendAlpha>(read.get());
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(nullptr, copy->GetMaskImage());
    std::unique_ptr<ZGLObject> duplicate(wipe.Duplicate());
    auto* twin = SSystem::DynamicCast<ZGLSpriteFilterBlendAlpha>(duplicate.get());
    ASSERT_NE(nullptr, twin);
    EXPECT_NE(nullptr, twin->GetMaskImage());
    // The duplicate has to hold a mask image of its own; sharing the pointer would tie the two
    // filters' lifetimes together.
    EXPECT_NE(wipe.GetMaskImage(), twin->GetMaskImage());
    // A filter stored without a mask reads back without one; a name that
    // does not load fails the read.
    ZGLSpriteFilterBlendAlpha plain;
    const std::unique_ptr<ZGLObject> empty =
        sprite_test::LoadRecord(sprite_test::SaveRecord(&plain));
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(nullptr,
              SSystem::DynamicCast<ZGLSpriteFilterBlendAlpha>(empty.get())->GetMaskImage());
    std::filesystem::remove(scratch.PathOf(u"wipe.gry"));
    // The mask is still loaded in wipe, so saving works, but the record carries only the name.
    // Reading it back fails as a whole and LoadRecord gives null.
    EXPECT_EQ(nullptr, sprite_test::LoadRecord(sprite_test::SaveRecord(&wipe)));
}

// Pictures from files become an animator on the sprite; a stored animator
// whose file is gone still reads (its counters), without a picture.
TEST_F(SpriteFilterFiles, LoadImageMakesAnAnimator) {
    const std::u16string path = scratch / u"face.gry";
    WriteFile(path, {'G', 'R', 'Y', 3, 2, 1, 2, 3, 4, 5, 6});
    ZGLSprite sprite;
    // A failed load must leave the sprite as it was, with neither an imager nor an image.
    EXPECT_NE(NBX_SUCCESS, sprite.LoadImage((scratch / u"none.gry").c_str()));
    EXPECT_EQ(nullptr, sprite.GetImager());
    EXPECT_EQ(nullptr, sprite.GetImage());
    ASSERT_EQ(NBX_SUCCESS, sprite.LoadImage(path.c_str()));
    auto* animator = SSystem::DynamicCast<ZGLSpriteAnimator>(sprite.GetImager());
    ASSERT_NE(nullptr, animator);
    EXPECT_EQ(animator->GetImage(), sprite.GetImage());
    EXPECT_EQ(-1, animator->loopCount);
    EXPECT_EQ(0, animator->loopEnd);
    i32 width = 0, height = 0;
    sprite.GetImageSize(&width, &height);
    EXPECT_EQ(3, width);
    EXPECT_EQ(2, height);
    // A value other than the initial one, so that finding 5 in the copies proves the counter went
    // through the record.
    animator->position = 5;
    const std::unique_ptr<ZGLObject> copy =
        sprite_test::LoadRecord(sprite_test::SaveRecord(animator));
    auto* read = SSystem::DynamicCast<ZGLSpriteAnimator>(copy.get());
    ASSERT_NE(nullptr, read);
    EXPECT_NE(nullptr, read->GetImage());
    EXPECT_EQ(5, read->position);
    std::filesystem::remove(scratch.PathOf(u"face.gry"));
    // The animator in memory still has its picture; only the reading side misses the file. Unlike
    // the wipe filter above, the object is still created and just lacks its image.
    const std::unique_ptr<ZGLObject> orphan =
        sprite_test::LoadRecord(sprite_test::SaveRecord(animator));
    auto* lost = SSystem::DynamicCast<ZGLSpriteAnimator>(orphan.get());
    ASSERT_NE(nullptr, lost);
    EXPECT_EQ(nullptr, lost->GetImage());
    EXPECT_EQ(5, lost->position);
}

// A tone file as the chunk container lays it out: the chunks given, in
// order.
std::vector<u8> ToneFile(const std::vector<std::pair<const char*, std::vector<u8>>>& chunks) {
    nbx_test::MemoryFile file;
    unsigned char header[SSystem::SChunkFile::kHeaderSize];
    SSystem::SChunkFile::MakeFileHeader(header, 0x454E4F54, "tone table");
    SSystem::SChunkFile writer;
    // Failures are reported with EXPECT because the ASSERT macros return without a value, which a
    // function returning a vector does not allow.
    EXPECT_EQ(NBX_SUCCESS, writer.Open(&file, false, SSystem::SChunkFile::kModeWrite, header));
    for (const auto& [id, bytes] : chunks) {
        // Each chunk is left again before the next is entered, so the chunks lie side by side and
        // not nested.
        EXPECT_EQ(NBX_SUCCESS, writer.DescendChunk(id));
        EXPECT_EQ(bytes.size(), writer.Write(bytes.data(), static_cast<u32>(bytes.size())));
        EXPECT_EQ(NBX_SUCCESS, writer.AscendChunk());
    }
    writer.Close();
    return file.Bytes();
}

std::vector<u8> Table(u8 (*entry)(int)) {
    // The table has the full 256 entries, one for each 8-bit channel value. The entry function is
    // a plain pointer, so only lambdas without captures fit.
    std::vector<u8> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = entry(i);
    return table;
}

TEST_F(SpriteFilterFiles, ToneFilesFillTheTables) {
    const std::vector<u8> inverted = Table([](int i) { return static_cast<u8>(255 - i); });
    const std::vector<u8> half = Table([](int i) { return static_cast<u8>(i / 2); });
    // The expected bytes are entry 0 of each table after reading. Tables without a chunk go back
    // to the identity, where entry 0 is 0; inverted puts 255 there. The info chunk holds the flags
    // with the low byte first, and without it they are 0.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::vector<u8>>> chunks;
        u8 red0, green0, blue0, alpha0;
        u32 flags;
    } const cases[] = {
        {"info only", {{"info", {0x0A, 0, 0, 0}}}, 0, 0, 0, 0, 0x0A},
        {"tables in any order",
         {{"red", inverted}, {"skip", {1, 2, 3}}, {"blue", half}, {"info", {1, 0, 0, 0}}},
         255,
         0,
         0,
         0,
         1},
        {"a repeated chunk overwrites", {{"alpha", half}, {"alpha", inverted}}, 0, 0, 0, 255, 0},
        {"a short chunk leaves the rest", {{"green", {9, 9}}}, 0, 9, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZGLSpriteFilterTone tone;
        // Tables and flags are filled with other values first. Otherwise a read that forgot to
        // reset them would go unnoticed.
        tone.MakeToneTables(40, 40, 40, 40, toneAdditional, 0xFF);  // all replaced
        nbx_test::MemoryFile file(ToneFile(c.chunks));
        ASSERT_EQ(0, tone.ReadToneFile(&file));
        EXPECT_EQ(c.red0, tone.red[0]);
        EXPECT_EQ(c.green0, tone.green[0]);
        EXPECT_EQ(c.blue0, tone.blue[0]);
        EXPECT_EQ(c.alpha0, tone.alpha[0]);
        EXPECT_EQ(c.flags, tone.toneFlags);
        // Entries 1 and 2 show the identity under the chunks: they are 1 and 2, except where the
        // two-byte green chunk has overwritten entries 0 and 1 with 9.
        EXPECT_EQ(std::string(c.name) == "a short chunk leaves the rest" ? 9 : 1, tone.green[1]);
        EXPECT_EQ(2, tone.green[2]);
    }
    ZGLSpriteFilterTone untouched;
    untouched.toneFlags = 7;
    // Bytes without a valid header are refused before anything is reset, so the flags stay at 7.
    // That differs from a file cut after its header, which does change the filter.
    nbx_test::MemoryFile junk(std::vector<u8>(100, 0x41));
    EXPECT_EQ(1, untouched.ReadToneFile(&junk));
    EXPECT_EQ(7u, untouched.toneFlags);
    EXPECT_EQ(1, untouched.LoadToneFile((scratch / u"none.tone").c_str()));
    const std::u16string path = scratch / u"invert.tone";
    WriteFile(path, ToneFile({{"red", inverted}}));
    ASSERT_EQ(0, untouched.LoadToneFile(path.c_str()));
    EXPECT_EQ(255, untouched.red[0]);

    // Cut anywhere but between two chunks, a file fails and keeps what was
    // read before the cut.
    const std::vector<u8> whole = ToneFile({{"red", inverted}, {"info", {3, 0, 0, 0}}});
    // The file header takes 64 bytes and each chunk 16 more in front of its data. A file may
    // therefore end after the header, after the red chunk at 336, or at its full size.
    const std::size_t boundaries[] = {64, 64 + 16 + 256, whole.size()};
    for (std::size_t size = 64; size <= whole.size(); ++size) {
        ZGLSpriteFilterTone tone;
        nbx_test::MemoryFile file(std::vector<u8>(whole.begin(), whole.begin() + size));
        const bool boundary =
            std::find(std::begin(boundaries), std::end(boundaries), size) != std::end(boundaries);
        EXPECT_EQ(boundary ? 0 : 1, tone.ReadToneFile(&file)) << "cut at " << size;
        // The red table is taken only once all its 256 bytes are there: cut at 335, even entry 0
        // is still 0. Cut at 340, the read fails inside the info chunk but red stays filled.
        EXPECT_EQ(size >= boundaries[1] ? 255 : 0, tone.red[0]) << "cut at " << size;
        EXPECT_EQ(size == whole.size() ? 3u : 0u, tone.toneFlags) << "cut at " << size;
    }
}

TEST(SpriteFilter, ToneTablesBuildMixAndApply) {
    ZGLSpriteFilterTone tone;
    // Factors are in 256ths, so 512 doubles: 10 becomes 20, and 200 would become 400 but stops at
    // 255.
    tone.MakeToneTables(512, 512, 512, 256, toneMultiple, 0);
    EXPECT_EQ(20, tone.red[10]);
    EXPECT_EQ(255, tone.blue[200]);
    // With toneBlackStays, entry 0 is exempt from the added 50, while entry 1 becomes 51.
    tone.MakeToneTables(50, 50, 50, 0, toneAdditional, ZGLSpriteFilterTone::toneBlackStays);
    EXPECT_EQ(0, tone.red[0]);
    EXPECT_EQ(51, tone.red[1]);

    // With useParam set, param1 weighs the tables against the identity, from 0 to 256; without it
    // param1 is ignored. Adding 50 turns 0x10 into 0x42, and halfway between them, (16 + 66) / 2 =
    // 41, is 0x29. Alpha has 0 added and stays 0xFF.
    struct Case {
        u8 useParam;
        i32 param1;
        u32 pixel;
    } const cases[] = {
        {1, 0, 0xFF102030},    // mixed to the identity
        {0, 0, 0xFF425262},    // the tables as they are
        {1, 256, 0xFF425262},  // w = 256: the tables
        {1, 128, 0xFF293949},  // halfway, remainders dropped
    };
    for (const Case& c : cases) {
        ZGLSpriteFilterTone filter;
        filter.MakeToneTables(50, 50, 50, 0, toneAdditional, 0);
        filter.useParam = c.useParam;
        filter.param1 = c.param1;
        const auto picture = MakeImage(1, 1, 0xFF102030);
        filter.Apply(nullptr, picture.get());
        EXPECT_EQ(c.pixel, PixelAt(picture.get(), 0, 0)) << int{c.useParam} << " " << c.param1;
    }
    // Grey first, then the tables; alpha multiplied after.
    ZGLSpriteFilterTone grey;
    // No tables are built for this filter, so the initial identity leaves the grey value as it is.
    grey.useParam = 0;
    grey.toneFlags = ZGLSpriteFilterTone::toneGray | ZGLSpriteFilterTone::toneMultiplyAlpha;
    const auto picture = MakeImage(1, 1, 0x80FF0000);
    grey.Apply(nullptr, picture.get());
    // The weights add up to 256, so white would stay 255. Pure red gives 19125 >> 8 = 74.
    const u32 value = (0 * 32 + 0 * 149 + 255 * 75) >> 8;
    // Alpha 0x80 scales as 0x81 / 256, one more than its value, so that full alpha changes
    // nothing. Here 74 * 129 >> 8 = 37, and the pixel becomes 0x80252525.
    const u32 scaled = value * 0x81 >> 8;
    EXPECT_EQ(0x80000000u | scaled << 16 | scaled << 8 | scaled, PixelAt(picture.get(), 0, 0));
}

}  // namespace
}  // namespace sprite_filter_test
