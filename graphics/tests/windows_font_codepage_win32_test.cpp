// GDI glyphs from the system's fonts, run under code pages 1252 and 932:
// face names and characters go through the wide calls, so the Japanese
// face and kana draw the same under both.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "graphics/font/font.h"
#include "graphics/font/windows_font.h"
#include "graphics/object/smart_image.h"
#include "testing/platform_facts.h"

namespace {

using ZerovaGL::ZGLFont;
using ZerovaGL::ZGLFontStyle;
using ZerovaGL::ZGLGlyphMetrics;

ZGLFontStyle Style(const char16_t* face, i32 size, u32 styles = 0) {
    ZGLFontStyle s;
    s.nStyles = styles;
    s.nSize = size;
    s.strFace = SSystem::SString(face);
    return s;
}

struct Glyph {
    ZGLGlyphMetrics metrics;
    std::vector<u8> coverage;
};

Glyph Draw(ZGLFont& font, u32 code) {
    Glyph g;
    EXPECT_EQ(font.DrawGlyph(nullptr, 0, &g.metrics, code), 0);
    g.coverage.resize(static_cast<std::size_t>(g.metrics.width * g.metrics.height));
    EXPECT_EQ(
        font.DrawGlyph(g.coverage.data(), static_cast<u32>(g.coverage.size()), &g.metrics, code),
        0);
    return g;
}

int Inked(const Glyph& g) {
    int n = 0;
    for (u8 c : g.coverage)
        n += c > 0;
    return n;
}

class WindowsFontCodePage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GetACP(), nbx_test::ExpectedCodePage());
        ZGLFont::SetFontSubstitute(ZerovaGL::kStandardFont, u"VL PGothic");
        ZGLFont::SetFontSubstitute(ZerovaGL::kFixedPitchFont, u"VL Gothic");
    }
};

TEST_F(WindowsFontCodePage, DefaultDrawsLatinAndKanaFromTheJapaneseFace) {
    ZGLFont byName, direct, other;
    const ZGLFontStyle def = Style(u"Default", 24);
    const ZGLFontStyle vl = Style(u"VL PGothic", 24);
    const ZGLFontStyle dejavu = Style(u"DejaVu Serif", 24);
    ASSERT_EQ(byName.CreateFont(&def), 0);
    ASSERT_EQ(direct.CreateFont(&vl), 0);
    ASSERT_EQ(other.CreateFont(&dejavu), 0);
    EXPECT_NE(nbxCast<ZerovaGL::ZGLWindowsFont>(&byName), nullptr);
    for (u32 code : {u32{'A'}, u32{0x3042}}) {  // 'A' and 'あ'
        const Glyph g = Draw(byName, code);
        EXPECT_GT(g.metrics.ascent, 0);
        EXPECT_GT(g.metrics.lineHeight, 0);
        EXPECT_GT(g.metrics.advance, 0);
        EXPECT_GT(g.metrics.width, 4);
        EXPECT_GT(g.metrics.height, 4);
        EXPECT_GT(Inked(g), 10) << code;
        // "Default" is the substituted face itself.
        const Glyph same = Draw(direct, code);
        EXPECT_EQ(g.coverage, same.coverage) << code;
        EXPECT_EQ(g.metrics.advance, same.metrics.advance);
    }
    // Another face draws 'A' differently, and kana is no replacement
    // character (so the comparisons above mean something).
    EXPECT_NE(Draw(other, 'A').coverage, Draw(byName, 'A').coverage);
    EXPECT_NE(Draw(byName, 0x3042).coverage, Draw(byName, '?').coverage);
    // A face named in Japanese reaches GDI intact under any code page.
    ZGLFont japanese;
    ZGLFont::SetFontSubstitute(u"Japanese", u"VL Pゴシック");
    const ZGLFontStyle named = Style(u"Japanese", 24);
    ASSERT_EQ(japanese.CreateFont(&named), 0);
    EXPECT_EQ(Draw(japanese, 'A').coverage, Draw(direct, 'A').coverage);
    // The fixed-pitch default has equal cells.
    ZGLFont fixed;
    const ZGLFontStyle fixedStyle = Style(u"FixedDefault", 20);
    ASSERT_EQ(fixed.CreateFont(&fixedStyle), 0);
    EXPECT_EQ(Draw(fixed, 'i').metrics.advance, Draw(fixed, 'W').metrics.advance);
}

TEST_F(WindowsFontCodePage, CoverageStylesAndSizes) {
    ZGLFont smooth, sharp;
    const ZGLFontStyle a = Style(u"Default", 32);
    const ZGLFontStyle b = Style(u"Default", 32, ZerovaGL::styleNoSmooth);
    ASSERT_EQ(smooth.CreateFont(&a), 0);
    ASSERT_EQ(sharp.CreateFont(&b), 0);
    const Glyph s = Draw(smooth, 0x3042);
    bool partial = false;
    for (u8 c : s.coverage)
        partial = partial || (c > 0 && c < 255);
    EXPECT_TRUE(partial);
    for (u8 c : Draw(sharp, 0x3042).coverage)
        ASSERT_TRUE(c == 0 || c == 255);
    // A buffer too small for the bitmap is refused, not overrun.
    ZGLGlyphMetrics m;
    std::vector<u8> tiny(s.coverage.size() + 16, 0xCD);
    EXPECT_EQ(smooth.DrawGlyph(tiny.data(), static_cast<u32>(s.coverage.size() - 1), &m, 0x3042),
              1);
    EXPECT_EQ(tiny.back(), 0xCD);
    // A space has an advance and no ink.
    const Glyph space = Draw(smooth, ' ');
    EXPECT_GT(space.metrics.advance, 0);
    EXPECT_EQ(Inked(space), 0);
    // The glyph as a picture.
    ZerovaGL::ZGLSmartImage image;
    ASSERT_EQ(smooth.DrawGlyphImage(&image, &m, 'A', 0xFFFFFFFF), 0);
    EXPECT_EQ(image.GetImageWidth(), m.width);
}

TEST_F(WindowsFontCodePage, EnumerateListsSystemFacesAndSubstitutes) {
    SSystem::SObjectArray<SSystem::SString> names;
    ZGLFont::EnumerateFonts(names);
    bool vl = false, def = false;
    for (u32 i = 0; i < names.GetLength(); ++i) {
        // The family's name as the system's language gives it.
        vl = vl || names[i]->IsEqual(SSystem::SString(u"VL PGothic")) ||
             names[i]->IsEqual(SSystem::SString(u"VL Pゴシック"));
        def = def || names[i]->IsEqual(SSystem::SString(u"Default"));
    }
    EXPECT_TRUE(vl);
    EXPECT_TRUE(def);
}

}  // namespace
