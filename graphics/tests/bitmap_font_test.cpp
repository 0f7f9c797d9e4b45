/*
 * Builds small font files in memory, opens them with the bitmap font loader and checks the
 * metrics, pixels and error codes that come back. A stream passes to the loader, which picks a set
 * by requested size and reads glyph records through a cache of 64 KiB pages. Fonts made from the
 * loader scale those glyphs and depend on it staying alive. The later tests leave the loader's
 * files aside for glyph images drawn from constant coverage and for the face tables of ZGLFont,
 * which are static and so shared by its fonts.
 */
#include "graphics/font/bitmap_font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/font/font.h"
#include "graphics/object/smart_image.h"
#include "graphics/tests/support/bitmap_font_samples.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/bitmap_font_writer.h"

namespace {

namespace fontfile = graphics_test::font;
using fontfile::Bytes;
using fontfile::Square;
using fontfile::TwoSets;
using ZerovaGL::ZGLBitmapFontLoader;
using ZerovaGL::ZGLFont;
using ZerovaGL::ZGLFontObject;
using ZerovaGL::ZGLFontStyle;
using ZerovaGL::ZGLGlyphMetrics;

// A memory file that counts its reads and owns its bytes (the loader owns
// and deletes the stream).
class CountingFile : public SSystem::SMemoryReferenceFile {
public:
    // The stream refers to the bytes of the bytes_ member, so it is opened after the move and the
    // memory lives as long as the object. reads may be null where a test does not count; otherwise
    // the counter must outlive the stream.
    explicit CountingFile(Bytes b, int* reads) : bytes_(std::move(b)), reads_(reads) {
        Open(bytes_.data(), static_cast<u32>(bytes_.size()));
    }
    // Counts calls, not bytes. The cache test relies on this: an unchanged count means that the
    // glyph came from pages already held.
    u32 Read(void* buffer, u32 n) override {
        if (reads_)
            ++*reads_;
        return SMemoryReferenceFile::Read(buffer, n);
    }

private:
    Bytes bytes_;
    int* reads_;
};

// Sets just the size and the face; the other fields keep what ZGLFontStyle gives them by default.
ZGLFontStyle Style(i32 size, const char16_t* face = u"Bitmap") {
    ZGLFontStyle s;
    s.nSize = size;
    s.strFace = SSystem::SString(face);
    return s;
}

TEST(BitmapFont, WriterFollowsTheLayout) {
    fontfile::Set s;
    s.nominalSize = 21;
    s.metrics[4] = 7;
    s.bitsPerPixel = 8;
    s.entries = {{0x3042, 0x10203}};
    const Bytes chunk = fontfile::SetChunk(s);
    // The set's fields begin 16 bytes into the chunk. From there the nominal size is at 0, the
    // metrics start at 8 with four bytes each, the depth is at 52, the entry count at 56 and the
    // first entry, a code and an offset, at 60.
    const u8* b = chunk.data() + 16;
    EXPECT_EQ(nbxLoadLE32(b), 21u);
    EXPECT_EQ(nbxLoadLE32(b + 8 + 16), 7u);  // advance, the fifth metric
    EXPECT_EQ(nbxLoadLE32(b + 52), 8u);
    EXPECT_EQ(nbxLoadLE32(b + 56), 1u);
    EXPECT_EQ(nbxLoadLE32(b + 60), 0x3042u);
    EXPECT_EQ(nbxLoadLE32(b + 64), 0x10203u);
    fontfile::GlyphData g;
    // Places a record at offset 4. Its header is five 32-bit values, 20 bytes, and the bitmap
    // follows: -2 is the second value, the height 2 is the fifth at 4 + 16, and the second pixel,
    // 8, is at 4 + 21.
    g.Place(4, 5, -2, 3, 1, 2, {7, 8});
    EXPECT_EQ(nbxLoadLE32(&g.data[4 + 4]), 0xFFFFFFFEu);
    EXPECT_EQ(nbxLoadLE32(&g.data[4 + 16]), 2u);
    EXPECT_EQ(g.data[4 + 21], 8);
}

TEST(BitmapFont, OpensSetsAndReadsGlyphs) {
    ZGLBitmapFontLoader loader;
    ASSERT_EQ(loader.Open(new CountingFile(TwoSets(), nullptr)), 0);
    ASSERT_EQ(loader.GetSetCount(), 2u);
    // The measure is relative, not a difference in pixels. For 20 the distances are 0.167 to 24
    // and 0.25 to 16; for 19 they are 0.208 and 0.188, so the choice flips to the set of 16.
    EXPECT_EQ(loader.FindClosestSet(20), 1);  // |20/24 - 1| < |20/16 - 1|
    EXPECT_EQ(loader.FindClosestSet(19), 0);
    EXPECT_EQ(loader.FindClosestSet(16), 0);
    ZGLGlyphMetrics m;
    u8 bitmap[64] = {};
    ASSERT_EQ(loader.ReadGlyph(0, bitmap, sizeof bitmap, &m, 'A'), 0);
    EXPECT_EQ(m.ascent, 13);  // the set's defaults
    EXPECT_EQ(m.lineHeight, 16);
    EXPECT_EQ(m.advance, 9);  // the glyph's own
    EXPECT_EQ(m.originX, 1);
    EXPECT_EQ(m.top, 3);
    EXPECT_EQ(m.width, 4);
    EXPECT_EQ(m.height, 4);
    EXPECT_EQ(bitmap[0], 10);
    EXPECT_EQ(bitmap[15], 25);
    // Set 1 holds 'B' and set 0 does not. A code missing from the set, a set index past the last
    // and a code in no set each give the error 1, with no fallback to another set.
    ASSERT_EQ(loader.ReadGlyph(1, bitmap, sizeof bitmap, &m, 'B'), 0);
    EXPECT_EQ(bitmap[0], 10);
    EXPECT_EQ(loader.ReadGlyph(0, bitmap, sizeof bitmap, &m, 'B'), 1);
    EXPECT_EQ(loader.ReadGlyph(2, bitmap, sizeof bitmap, &m, 'A'), 1);
    EXPECT_EQ(loader.ReadGlyph(0, bitmap, sizeof bitmap, &m, 0x7000), 1);
    // The loader draws with its own selected set, unscaled.
    const ZGLFontStyle twenty = Style(20);
    // Size 20 selects the set of 24. The width stays 6; scaled by 20/24 it would be 5.
    ASSERT_EQ(loader.CreateFont(&twenty), 0);
    ASSERT_EQ(loader.DrawGlyph(bitmap, sizeof bitmap, &m, 'A'), 0);
    EXPECT_EQ(m.width, 6);
}

TEST(BitmapFont, ReferenceFontsScale) {
    // Lives on the heap because the test deletes it before the font that was made from it.
    auto* loader = new ZGLBitmapFontLoader();
    ASSERT_EQ(loader->Open(new CountingFile(TwoSets(), nullptr)), 0);
    // 48 picks the set of 24 and doubles its glyphs.
    const ZGLFontStyle doubled = Style(48);
    ZGLFontObject* font = loader->NewFont(&doubled);
    ASSERT_NE(font, nullptr);
    ZGLGlyphMetrics m;
    // A null buffer of size 0 asks for the metrics alone, which is how a caller learns the size of
    // the bitmap to allocate.
    ASSERT_EQ(font->DrawGlyph(nullptr, 0, &m, 'A'), 0);
    // Every metric doubled, rounded as the rules say.
    EXPECT_EQ(m.ascent, 26);
    // The set of 24 has an advance of 12, an origin of -1, a top of 2 and a 6 x 6 bitmap for this
    // glyph; the factor is 48 / 24 = 2.
    EXPECT_EQ(m.advance, 24);
    EXPECT_EQ(m.originX, -2);
    EXPECT_EQ(m.top, 4);
    EXPECT_EQ(m.width, 12);
    EXPECT_EQ(m.height, 12);
    // 12 x 12 pixels of one byte each make 144, so 143 is one byte short and is refused.
    std::vector<u8> big(144);
    EXPECT_EQ(font->DrawGlyph(big.data(), 143, &m, 'A'), 1);  // too small
    ASSERT_EQ(font->DrawGlyph(big.data(), 144, &m, 'A'), 0);
    // Source pixels land on even positions; between them they blend.
    EXPECT_EQ(big[0], 100);
    EXPECT_EQ(big[1], 100);  // (100 + 101) / 2 rounded down
    EXPECT_EQ(big[2], 101);
    // Position (1, 1) lies between four source pixels: (100 + 101 + 106 + 107) / 4 = 103.5,
    // rounded down to 103. Position (2, 2) is the source pixel (1, 1) itself, 107.
    EXPECT_EQ(big[12 + 1], 103);
    EXPECT_EQ(big[2 * 12 + 2], 107);
    // A size of 0 draws at the nominal size.
    const ZGLFontStyle none = Style(0);
    // CreateFont on an existing font replaces its size. The width of 4 is that of the set of 16,
    // unscaled.
    ASSERT_EQ(font->CreateFont(&none), 0);
    ASSERT_EQ(font->DrawGlyph(big.data(), 64, &m, 'A'), 0);
    EXPECT_EQ(m.width, 4);
    // An absurd size is refused, not allocated.
    const ZGLFontStyle huge = Style(0x7FFFFF);
    // CreateFont accepts the size; the refusal comes when a glyph is drawn, even if just its
    // metrics are asked for.
    ASSERT_EQ(font->CreateFont(&huge), 0);
    EXPECT_EQ(font->DrawGlyph(nullptr, 0, &m, 'A'), 1);
    // Once the loader is gone, the reference font draws nothing and makes
    // plain fonts.
    delete loader;
    EXPECT_EQ(font->DrawGlyph(nullptr, 0, &m, 'A'), 1);
    // Without its loader the font still answers NewFont, but with a ZGLFont in place of a
    // reference font. The caller owns the result.
    ZGLFontObject* plain = font->NewFont(&doubled);
    EXPECT_NE(nbxCast<ZGLFont>(plain), nullptr);
    delete plain;
    delete font;
}

TEST(BitmapFont, PageBoundariesAndTheCache) {
    // A record 10 bytes before a 64 KiB boundary cannot be read; one whose
    // bitmap crosses the boundary can.
    fontfile::GlyphData glyphs;
    // The header takes 20 bytes. At 10 bytes before the boundary it is split between two pages; at
    // 21 bytes before, it fits with one byte to spare, so one bitmap byte lies in the first page
    // and three in the next.
    glyphs.Place(65536 - 10, 1, 0, 0, 1, 1, {5});
    glyphs.Place(65536 - 21, 1, 0, 0, 2, 2, {1, 2, 3, 4});
    fontfile::Set set;
    set.entries = {{'x', 65536 - 10}, {'y', 65536 - 21}};
    ZGLBitmapFontLoader loader;
    ASSERT_EQ(loader.Open(new CountingFile(fontfile::Write({set}, glyphs), nullptr)), 0);
    ZGLGlyphMetrics m;
    u8 b[4] = {};
    EXPECT_EQ(loader.ReadGlyph(0, b, 4, &m, 'x'), 1);
    ASSERT_EQ(loader.ReadGlyph(0, b, 4, &m, 'y'), 0);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{1, 2, 3, 4}));
    // A glyph whose bitmap runs past the end of the data reads zeros there.
    fontfile::GlyphData shortData;
    // The glyph claims 4 x 4 = 16 pixels, but the data ends after the header and 8 of them.
    shortData.Place(0, 1, 0, 0, 4, 4, Bytes(8, 9));
    shortData.data.resize(20 + 8);
    fontfile::Set one;
    one.entries = {{'z', 0}};
    ZGLBitmapFontLoader cut;
    ASSERT_EQ(cut.Open(new CountingFile(fontfile::Write({one}, shortData), nullptr)), 0);
    u8 bits[16];
    // A fill that is neither 9 nor 0 shows that the missing pixels are written as zeros and not
    // left as they were.
    std::fill(bits, bits + 16, 0xEE);
    ASSERT_EQ(cut.ReadGlyph(0, bits, 16, &m, 'z'), 0);
    EXPECT_EQ(bits[7], 9);
    EXPECT_EQ(bits[8], 0);
    EXPECT_EQ(bits[15], 0);
}

TEST(BitmapFont, SixtyFivePagesReuseTheLeastRecentlyUsed) {
    fontfile::GlyphData glyphs;
    fontfile::Set set;
    for (u32 page = 0; page < 65; ++page) {
        // Each glyph starts a page of its own, and its code and its single pixel both equal the
        // page number, so the pixel tells which page was read.
        glyphs.Place(page * 65536, page, 0, 0, 1, 1, {static_cast<u8>(page)});
        set.entries.push_back({page, page * 65536});
    }
    // Declared before the loader so that it outlives the stream, which keeps its address.
    int reads = 0;
    ZGLBitmapFontLoader loader;
    ASSERT_EQ(loader.Open(new CountingFile(fontfile::Write({set}, glyphs), &reads)), 0);
    ZGLGlyphMetrics m;
    u8 b = 0;
    // Fills the cache with pages 0 to 63, the most it holds.
    for (u32 page = 0; page < 64; ++page)
        ASSERT_EQ(loader.ReadGlyph(0, &b, 1, &m, page), 0);
    EXPECT_EQ(loader.GetPageCount(), 64u);
    ASSERT_EQ(loader.ReadGlyph(0, &b, 1, &m, 0), 0);  // page 1 is now the oldest
    // Page 64 needs a slot while the cache is full: the page count stays at 64, and the new page
    // takes the place of page 1.
    const int before = reads;
    ASSERT_EQ(loader.ReadGlyph(0, &b, 1, &m, 64), 0);
    EXPECT_EQ(b, 64);
    EXPECT_EQ(loader.GetPageCount(), 64u);
    EXPECT_GT(reads, before);
    // Page 0 is asked for before page 1 on purpose: reading page 1 loads a page and would push out
    // another.
    const int afterNew = reads;
    ASSERT_EQ(loader.ReadGlyph(0, &b, 1, &m, 0), 0);  // page 0 stayed
    EXPECT_EQ(reads, afterNew);
    ASSERT_EQ(loader.ReadGlyph(0, &b, 1, &m, 1), 0);  // page 1 was reused
    EXPECT_GT(reads, afterNew);
    EXPECT_EQ(b, 1);
}

TEST(BitmapFont, HostileFiles) {
    fontfile::GlyphData glyphs;
    glyphs.Place(0, 1, 0, 0, 2, 2, Bytes(4, 1));
    // Claims a width of 100000 with no bitmap behind it. Offset 64 keeps it clear of the first
    // glyph, which ends at 20 + 4 = 24.
    glyphs.Place(64, 1, 0, 0, 100000, 1, {});
    fontfile::Set set;
    set.entries = {{'a', 0}, {'b', 64}};
    // A count larger than the chunk holds.
    fontfile::Set lying = set;
    // An entry takes 8 bytes, and 0x20000000 x 8 is 0x100000000, which is 0 in 32 bits: a size
    // check done with a 32-bit product would let this count pass.
    lying.declaredCount = 0x20000000;
    ZGLBitmapFontLoader loader;
    EXPECT_EQ(loader.Open(new CountingFile(fontfile::Write({lying}, glyphs), nullptr)), 1);
    // No glyph chunk; a file that is no container.
    EXPECT_EQ(
        loader.Open(new CountingFile(graphics_test::Container(fontfile::SetChunk(set)), nullptr)),
        1);
    EXPECT_EQ(loader.Open(new CountingFile(Bytes(10, 'Q'), nullptr)), 1);
    EXPECT_EQ(loader.Open(nullptr), 1);
    // A glyph of absurd size; a set of nominal size 0 is never chosen.
    fontfile::Set zero = set;
    zero.nominalSize = 0;
    // The same loader opens a good file after the failed ones, so a failure does not spoil it. The
    // set of size 0 keeps index 0, and the valid one is set 1.
    ASSERT_EQ(loader.Open(new CountingFile(fontfile::Write({zero, set}, glyphs), nullptr)), 0);
    ZGLGlyphMetrics m;
    EXPECT_EQ(loader.ReadGlyph(1, nullptr, 0, &m, 'b'), 1);
    EXPECT_EQ(loader.FindClosestSet(16), 1);
    fontfile::Set onlyZero = zero;
    ASSERT_EQ(loader.Open(new CountingFile(fontfile::Write({onlyZero}, glyphs), nullptr)), 0);
    // With no set of a usable size the answer is -1, and CreateFont then fails instead of
    // selecting anything.
    EXPECT_EQ(loader.FindClosestSet(16), -1);
    const ZGLFontStyle s = Style(16);
    EXPECT_EQ(loader.CreateFont(&s), 1);
}

// A provider that draws a glyph of constant coverage.
class Coverage : public ZGLFontObject {
public:
    explicit Coverage(u8 value) : value_(value) {}
    ZGLFontObject* NewFont(const ZGLFontStyle*) override { return new Coverage(value_); }
    NBXError CreateFont(const ZGLFontStyle*) override { return 0; }
    // The metrics are filled in before the buffer is looked at, so a call with a null dst still
    // reports the 3 x 2 size. A buffer under 6 bytes is an error.
    NBXError DrawGlyph(u8* dst, u32 dstSize, ZGLGlyphMetrics* out, u32) override {
        *out = ZGLGlyphMetrics();
        out->width = 3;
        out->height = 2;
        if (dst) {
            if (dstSize < 6)
                return 1;
            std::fill(dst, dst + 6, value_);
        }
        return 0;
    }

private:
    u8 value_;
};

TEST(Font, GlyphImages) {
    Coverage half(127), full(255);
    ZerovaGL::ZGLSmartImage image;
    ZGLGlyphMetrics m;
    // The picture takes the glyph's size and the colour's alpha is scaled by the coverage plus
    // one: 127 gives 0x7F, while 255 gives (255 x 256) >> 8 = 255 and leaves the colour whole.
    ASSERT_EQ(half.DrawGlyphImage(&image, &m, 'x', 0xFF000000), 0);
    EXPECT_EQ(image.GetImageWidth(), 3);
    const ZGLImageBuffer* b = image.GetBuffer();
    u32 pixel;
    // The second line, third pixel: the last of the 3 x 2 picture.
    std::memcpy(&pixel, b->pixels + b->pitchLine + 8, 4);
    EXPECT_EQ(pixel, 0x7F000000u);  // (255 x 128) >> 8
    ASSERT_EQ(full.DrawGlyphImage(&image, &m, 'x', 0xFF204060), 0);
    std::memcpy(&pixel, image.GetBuffer()->pixels, 4);
    EXPECT_EQ(pixel, 0xFF204060u);
}

TEST(Font, ProvidersSubstitutesAndCycles) {
    // The two entries form a chain, and resolving follows it to the end: Sans, Gothic, Mincho. A
    // face without an entry resolves to itself.
    ZGLFont::SetFontSubstitute(u"Sans", u"Gothic");
    ZGLFont::SetFontSubstitute(u"Gothic", u"Mincho");
    EXPECT_EQ(ZGLFont::ResolveFontSubstitute(u"Sans"), SSystem::SString(u"Mincho"));
    EXPECT_EQ(ZGLFont::ResolveFontSubstitute(u"Other"), SSystem::SString(u"Other"));
    ZGLFont::SetFontSubstitute(u"Loop1", u"Loop2");
    ZGLFont::SetFontSubstitute(u"Loop2", u"Loop3");
    ZGLFont::SetFontSubstitute(u"Loop3", u"Loop1");
    // The walk stops at the last name before it would return to its start: Loop1, Loop2, Loop3.
    EXPECT_EQ(ZGLFont::ResolveFontSubstitute(u"Loop1"), SSystem::SString(u"Loop3"));
    ZGLFont::SetFontSubstitute(u"Self", u"Self");
    EXPECT_EQ(ZGLFont::ResolveFontSubstitute(u"Self"), SSystem::SString(u"Self"));

    // A face with both a provider and a substitute uses the provider.
    auto* loader = new ZGLBitmapFontLoader();
    ASSERT_EQ(loader->Open(new CountingFile(TwoSets(), nullptr)), 0);
    // The table takes ownership of the loader, so the test does not delete it.
    ZGLFont::RegisterFont(u"Sans", loader);
    ZGLFont font;
    const ZGLFontStyle sans = Style(24, u"Sans");
    ASSERT_EQ(font.CreateFont(&sans), 0);
    // The variable is a ZGLFont, yet it answers as the kind of font the provider made. That tells
    // the provider from the substitute Mincho set above.
    EXPECT_NE(nbxCast<ZGLBitmapFontLoader::ZGLReferenceFont>(&font), nullptr);
    EXPECT_TRUE(font.IsKindOf(&ZGLBitmapFontLoader::ZGLReferenceFont::classInfo));
    ZGLGlyphMetrics m;
    ASSERT_EQ(font.DrawGlyph(nullptr, 0, &m, 'A'), 0);
    EXPECT_EQ(m.width, 6);
    SSystem::SObjectArray<SSystem::SString> names;
    ZGLFont::EnumerateFonts(names);
    int sansCount = 0;
    bool loop = false;
    for (u32 i = 0; i < names.GetLength(); ++i) {
        sansCount += names[i]->IsEqual(SSystem::SString(u"Sans"));
        // Loop2 was entered just as a substitute, so finding it shows that those names are listed
        // too.
        loop = loop || names[i]->IsEqual(SSystem::SString(u"Loop2"));
    }
    EXPECT_EQ(sansCount, 2);  // as a substitute and as a provider
    EXPECT_TRUE(loop);
    // Replacing the provider deletes the old one; the font made from it
    // then draws nothing.
    auto* other = new ZGLBitmapFontLoader();
    ASSERT_EQ(other->Open(new CountingFile(TwoSets(), nullptr)), 0);
    ZGLFont::RegisterFont(u"Sans", other);
    EXPECT_EQ(font.DrawGlyph(nullptr, 0, &m, 'A'), 1);
    ZGLFont empty;
    EXPECT_EQ(empty.DrawGlyph(nullptr, 0, &m, 'A'), 1);
}

}  // namespace
