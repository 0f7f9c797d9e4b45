// The edit sprite's layout: line records and their reuse, character and
// caret rectangles, hit tests, wrapped scrolling, painting and the caret's
// blinking, with the bitmap test font (8 pixels a letter, rows of 16).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/window/core/window_listeners.h"
#include "raster/paint/paint_context.h"
#include "sprite/sprite_registration.h"
#include "sprite/tests/support/sprite_fixtures.h"
#include "sprite/widgets/edit/edit_glyph_cache.h"
#include "sprite/widgets/edit/sprite_edit.h"
#include "testing/letter_test_font.h"

namespace {

using SSystem::SString;
using Edit = ZerovaGL::ZGLSpriteEdit;

std::unique_ptr<Edit> MakeEdit(i32 w, i32 h, u32 flags, const char16_t* text,
                               Edit::EditStyle style = {}) {
    auto e = std::make_unique<Edit>();
    if (w > 0 && h > 0) {
        EXPECT_EQ(0, e->CreateBuffer(w, h, formatARGB, 32, 0, false, false));
    }
    style.textStyle.font.strFace = SString(nbx_test::kLetterTestFace);
    style.nEditFlags = flags;
    e->SetEditStyle(style);
    e->SetText(SString(text));
    return e;
}

Rect CharRect(Edit& e, u32 p) {
    Rect r = {-1, -1, -1, -1};
    EXPECT_TRUE(e.GetCharRect(&r, p)) << p;
    return r;
}

bool Same(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

class SpriteEditLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nbx_test::RegisterLetterTestFont());
        ASSERT_EQ(0, ZerovaGL::zglRegisterSpriteClasses());
    }
};

TEST_F(SpriteEditLayoutTest, GlyphCacheAnswersAsTheFontDoes) {
    ZerovaGL::ZGLFontStyle style = {0, 16, SString(nbx_test::kLetterTestFace)};
    ZerovaGL::ZGLFont font;
    ASSERT_EQ(NBX_SUCCESS, font.CreateFont(&style));
    ZerovaGL::EditGlyphCache cache;
    ASSERT_EQ(NBX_SUCCESS, cache.Use(style));
    const u32 codes[] = {'a', '-', ' ', '\t', 0x3042, 0x6F22, 'a', 0x3042};
    for (u32 code : codes) {
        for (int pass = 0; pass < 2; ++pass) {
            ZerovaGL::ZGLGlyphMetrics want, got;
            const NBXError measured = font.DrawGlyph(nullptr, 0, &want, code);
            EXPECT_EQ(measured, cache.DrawGlyph(nullptr, 0, &got, code)) << code;
            EXPECT_EQ(0, std::memcmp(&want, &got, sizeof want)) << code;
            std::vector<u8> a(256, 7), b(256, 7);
            EXPECT_EQ(font.DrawGlyph(a.data(), 256, &want, code),
                      cache.DrawGlyph(b.data(), 256, &got, code))
                << code;
            EXPECT_EQ(a, b) << code;
            // Too small a buffer fails as the font's own does.
            EXPECT_EQ(font.DrawGlyph(a.data(), 3, &want, code) == NBX_SUCCESS,
                      cache.DrawGlyph(b.data(), 3, &got, code) == NBX_SUCCESS)
                << code;
            // The kept measures, and whether the coverage renders.
            EXPECT_EQ(measured, font.DrawGlyph(nullptr, 0, &want, code));
            const ZerovaGL::ZGLGlyphMetrics* kept = cache.Measure(code);
            ASSERT_EQ(measured == NBX_SUCCESS, kept != nullptr) << code;
            if (kept) {
                EXPECT_EQ(0, std::memcmp(&want, kept, sizeof want)) << code;
            }
            std::vector<u8> whole(measured == NBX_SUCCESS ? u64(want.width) * want.height : 0);
            EXPECT_EQ(measured == NBX_SUCCESS &&
                          font.DrawGlyph(whole.data(), static_cast<u32>(whole.size()), &want,
                                         code) == NBX_SUCCESS,
                      cache.Renders(code))
                << code;
        }
    }
    // Another size empties the cache: the measures follow the new font.
    style.nSize = 32;
    ASSERT_EQ(NBX_SUCCESS, font.CreateFont(&style));
    ASSERT_EQ(NBX_SUCCESS, cache.Use(style));
    ZerovaGL::ZGLGlyphMetrics want, got;
    EXPECT_EQ(font.DrawGlyph(nullptr, 0, &want, 'a'), cache.DrawGlyph(nullptr, 0, &got, 'a'));
    EXPECT_EQ(want.advance, got.advance);
}

TEST_F(SpriteEditLayoutTest, CharAndCaretRectangles) {
    struct Case {
        const char16_t* text;
        u32 position;
        Rect rect;
    };
    const Case cases[] = {
        {u"abc\r\n", 5, {0, 16, 0, 16}},  // after a final break: the next row
        {u"abc\r\n", 1, {8, 0, 8, 16}},
        {u"abc", 3, {24, 0, 0, 16}},  // after 'c': its box + its width
        {u"", 0, {0, 0, 0, 16}},
        {u"ab\ncd", 4, {8, 16, 8, 16}},
        {u"ab\rcd", 3, {0, 16, 8, 16}},  // a lone CR ends its row too
    };
    for (const Case& c : cases) {
        auto e = MakeEdit(200, 64, 0x33, c.text);
        EXPECT_TRUE(Same(c.rect, CharRect(*e, c.position))) << c.position;
    }
    // The caret: a bar of widthCaret, half the font size at the end when
    // the width is 0, an underbar at least half the font wide.
    auto e = MakeEdit(200, 64, 0x33, u"abc");
    Rect r;
    e->SetSelection(1, 1);
    ASSERT_TRUE(e->GetCaretRect(&r));
    EXPECT_TRUE(Same(Rect{8, 0, 2, 16}, r));
    Edit::EditStyle s = e->GetEditStyle();
    s.widthCaret = 0;
    e->SetEditStyle(s);
    ASSERT_TRUE(e->GetCaretRect(&r));
    EXPECT_TRUE(Same(Rect{8, 0, 8, 16}, r));  // a block over the character
    e->SetSelection(3, 3);
    ASSERT_TRUE(e->GetCaretRect(&r));
    EXPECT_TRUE(Same(Rect{24, 0, 8, 16}, r));
    s.widthCaret = 2;
    s.nEditFlags |= Edit::styleUnderbarCaret;
    e->SetEditStyle(s);
    e->SetSelection(1, 1);
    ASSERT_TRUE(e->GetCaretRect(&r));
    EXPECT_TRUE(Same(Rect{8, 14, 8, 2}, r));
    e->SetSelection(3, 3);
    ASSERT_TRUE(e->GetCaretRect(&r));
    EXPECT_TRUE(Same(Rect{24, 14, 8, 2}, r));
}

TEST_F(SpriteEditLayoutTest, CaretPointOfALineOutOfViewIsMeasured) {
    // One row in view: the third line is not laid out. Its point is the
    // width of the whole line, a tab going to the next multiple of four
    // font sizes, at its row counted from the first line.
    auto e = MakeEdit(100, 16, 0x33, u"ab\r\ncd\r\na\tbc");
    e->SetSelection(0, 0);
    ASSERT_EQ(0u, e->GetFirstLine());
    ZerovaGL::ZGLLetteringContext::Point p = {-1, -1};
    e->GetCaretPoint(&p, 9);
    EXPECT_EQ(64 + 16, p.x);
    EXPECT_EQ(32, p.y);
    e->GetCaretPoint(&p, 1);  // laid out: the character's own corner
    EXPECT_EQ(8, p.x);
    EXPECT_EQ(0, p.y);
}

TEST_F(SpriteEditLayoutTest, HitTests) {
    struct Case {
        u32 flags;
        i32 w;
        const char16_t* text;
        i32 x, y;
        i32 expected;
    };
    const Case cases[] = {
        {0x33, 200, u"ab\r\ncd", 3, 8, 0},
        {0x33, 200, u"ab\r\ncd", 9, 8, 1},
        {0x33, 200, u"ab\r\ncd", 100, 8, 2},   // right of a line: before its break
        {0x33, 200, u"ab\r\ncd", 100, 24, 5},  // right of the last line: its last letter
        {0x33, 200, u"ab\r\ncd", 3, 24, 4},
        {0x33, 200, u"ab\r\ncd", 3, 40, -1},  // below the text
        {0x33, 200, u"ab\r\ncd", -3, 8, -1},
        {0x33, 200, u"", 5, 5, 0},
        // A wrapped line of two rows: right of its first row hits nothing.
        {0x33 | Edit::styleLineWrap, 40, u"abcdefghij", 60, 8, -1},
        {0x33 | Edit::styleLineWrap, 40, u"abcdefghij", 60, 24, 9},
        {0x33 | Edit::styleLineWrap, 40, u"abcdefghij", 1, 24, 5},
    };
    for (const Case& c : cases) {
        auto e = MakeEdit(c.w, 64, c.flags, c.text);
        EXPECT_EQ(c.expected, e->HitTestPosition(c.x, c.y)) << c.x << "," << c.y;
    }
    // A press below the text tries the last row.
    auto e = MakeEdit(200, 64, 0x33, u"ab\r\ncd");
    EXPECT_TRUE(e->OnLButtonDown(100, 60, 0, 0));
    EXPECT_EQ(5u, e->GetCaretPosition());
}

TEST_F(SpriteEditLayoutTest, RecordsAreReusedAndOnlyTheChangedLineIsLaidOutAgain) {
    auto e = MakeEdit(200, 48, 0x33, u"one\r\ntwo\r\nthree\r\nfour");
    // The caret at 6 before the change, so that no record changes its
    // selection with it.
    e->SetSelection(0, 0);
    e->SetSelection(6, 6);
    // Three rows in view: the fourth line is not laid out.
    ASSERT_EQ(3u, e->GetLineRecordCount());
    const Edit::LineRecord* first = e->GetLineRecordAt(0);
    const Edit::LineRecord* third = e->GetLineRecordAt(2);
    EXPECT_EQ(10u, third->firstPosition);
    EXPECT_EQ(7u, third->GetLetterCount());
    EXPECT_EQ(32, third->y);
    Edit::UndoRecord record;
    e->ReplaceSelection(SString(u"X"), &record);
    // The first line kept its record; the second was made again; the third
    // moved along by one position and kept its record too.
    EXPECT_EQ(first, e->GetLineRecordAt(0));
    EXPECT_EQ(third, e->GetLineRecordAt(2));
    EXPECT_EQ(11u, third->firstPosition);
    EXPECT_EQ(6u, e->GetLineRecordAt(1)->GetLetterCount());
    EXPECT_EQ(6u, record.start);
    EXPECT_EQ(7u, record.end);
    // Bookmarks move with the text and go when their text goes.
    Edit::Bookmark* later = e->AddBookmark(12);
    e->AddBookmark(8);
    e->SetSelection(7, 9);
    e->ReplaceSelection(SString(u""));
    ASSERT_EQ(1u, e->GetBookmarkCount());
    EXPECT_EQ(later, e->GetBookmarkAt(0));
    EXPECT_EQ(10u, later->position);
}

// Remembers the line texts the layout hands to its hook.
class HookedEdit : public Edit {
public:
    void OnLayoutLine(const SString& line, u32 position) override {
        lines.emplace_back(line.GetText(), line.GetLength());
        positions.push_back(position);
    }
    std::vector<std::u16string> lines;
    std::vector<u32> positions;
};

TEST_F(SpriteEditLayoutTest, PasswordLinesShowStars) {
    HookedEdit e;
    ASSERT_EQ(0, e.CreateBuffer(200, 64, formatARGB, 32, 0, false, false));
    Edit::EditStyle s;
    s.textStyle.font.strFace = SString(nbx_test::kLetterTestFace);
    s.nEditFlags = 0x33 | Edit::stylePassword;
    e.SetEditStyle(s);
    e.lines.clear();
    e.SetText(SString(u"ab\tc\r\nd"));
    ASSERT_FALSE(e.lines.empty());
    EXPECT_EQ(u"**\t*\r\n", e.lines[0]);
    EXPECT_EQ(u"*", e.lines.back());
}

TEST_F(SpriteEditLayoutTest, WrappedScrollingMovesByRows) {
    const u32 wrap = 0x33 | Edit::styleLineWrap;
    // A line three rows high in a view of two rows.
    auto e = MakeEdit(40, 32, wrap, u"aaaaabbbbbccccc\nq");
    e->SetSelection(0, 0);
    e->ScrollLines(2);
    EXPECT_EQ(0u, e->GetViewPosition().firstLine);
    EXPECT_EQ(10u, e->GetViewPosition().firstOffset);  // its last row on top
    EXPECT_EQ(0, e->GetViewPosition().scrollY);
    e->ScrollLines(-1);
    EXPECT_EQ(0u, e->GetViewPosition().firstOffset);
    EXPECT_EQ(16, e->GetViewPosition().scrollY);  // the middle row on top
    e->ScrollLines(-1);
    EXPECT_EQ(0, e->GetViewPosition().scrollY);
    e->ScrollLines(2);
    e->ScrollLines(-2);
    EXPECT_EQ(0u, e->GetViewPosition().firstOffset);
    EXPECT_EQ(0, e->GetViewPosition().scrollY);

    // The view at the start of a line whose previous line is three rows.
    auto f = MakeEdit(40, 32, wrap, u"xxxxxyyyyyzzzzz\naaaaabbbbbccccc\nq");
    f->SetSelection(0, 0);
    f->ScrollLines(6);
    ASSERT_EQ(2u, f->GetViewPosition().firstLine);
    ASSERT_EQ(0u, f->GetViewPosition().firstOffset);
    f->ScrollLines(-2);
    EXPECT_EQ(1u, f->GetViewPosition().firstLine);
    EXPECT_EQ(0u, f->GetViewPosition().firstOffset);
    EXPECT_EQ(16, f->GetViewPosition().scrollY);  // from its middle row
    f->ScrollLines(6);
    f->ScrollLines(-4);
    EXPECT_EQ(0u, f->GetViewPosition().firstLine);
    EXPECT_EQ(10u, f->GetViewPosition().firstOffset);  // its last row
    EXPECT_EQ(0, f->GetViewPosition().scrollY);
}

TEST_F(SpriteEditLayoutTest, ScrollingStopsAtBothEnds) {
    auto e = MakeEdit(100, 32, 0x33, u"0\n1\n2\n3\n4");
    e->SetSelection(0, 0);
    e->ScrollLines(100);
    EXPECT_EQ(4u, e->GetFirstLine());  // the text end's row in view
    e->ScrollLines(100);
    EXPECT_EQ(4u, e->GetFirstLine());
    e->ScrollLines(-100);
    EXPECT_EQ(0u, e->GetFirstLine());
    // The caret is kept in view: down to the last line and back.
    e->SetSelection(-1, -1);
    EXPECT_EQ(4u, e->GetFirstLine());
    Rect r;
    ASSERT_TRUE(e->GetCaretRect(&r));
    EXPECT_EQ(0, r.y);
    e->SetSelection(0, 0);
    EXPECT_EQ(0u, e->GetFirstLine());
    // Up and Down keep the caret's column.
    auto k = MakeEdit(200, 64, 0x33, u"abcdef\r\nab\r\nabcdef");
    k->SetSelection(5, 5);
    EXPECT_TRUE(k->OnKeyDown(40, 0));
    EXPECT_EQ(10u, k->GetCaretPosition());  // before the short line's break
    EXPECT_TRUE(k->OnKeyDown(40, 0));
    EXPECT_EQ(17u, k->GetCaretPosition());
    EXPECT_TRUE(k->OnKeyDown(38, Edit::keyShift));
    EXPECT_EQ(10u, k->GetCaretPosition());
}

TEST_F(SpriteEditLayoutTest, NoPitchOrNoHeightEnds) {
    // Positions that can never be laid out: the walks into view end, and
    // nothing divides by the pitch.
    Edit::EditStyle flat;
    flat.textStyle.font.nSize = 0;  // a line pitch of 0
    struct Case {
        i32 w, h;
        Edit::EditStyle style;
        bool pitched;
    };
    const Case cases[] = {{100, 1, flat, false}, {0, 0, {}, true}, {100, 1, {}, true}};
    for (const Case& c : cases) {
        auto e = MakeEdit(c.w, c.h, 0x33 | Edit::styleLineWrap, u"abc\r\ndef\r\nghi", c.style);
        e->SetSelection(9, 9);
        e->EnsureVisible(12);
        e->ScrollLines(3);
        e->ScrollLines(-3);
        EXPECT_TRUE(e->OnKeyDown(34, 0));
        EXPECT_TRUE(e->OnKeyDown(38, 0));
        if (!c.pitched) {
            EXPECT_EQ(-1, e->HitTestPosition(5, 5));
            EXPECT_EQ(0u, e->GetLineRowCount(0));
        }
    }
}

TEST_F(SpriteEditLayoutTest, CaretFadesWithItsPhase) {
    auto e = MakeEdit(64, 32, 0x33, u"");
    e->ModifyUIFlags(ZerovaGL::ZGLSprite::uiFocused, 0);
    Edit::EditStyle s = e->GetEditStyle();
    s.rgbaCaret = 0xFFFFFFFF;
    e->SetEditStyle(s);
    struct Case {
        u32 elapsed;  // since the caret was shown fresh
        u32 pixel;
    };
    const Case cases[] = {{0, 0xFFFFFFFF},
                          {250, 0xFF7F7F7F},
                          {500, 0xFF000000},
                          {999, 0xFFFEFEFE},
                          {1000, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        e->SetSelection(0, 0);  // phase 0
        e->OnTimer(c.elapsed);
        auto screen = sprite_test::MakeImage(64, 32, 0xFF000000);
        ZerovaGL::ZGLPaintContext context;
        ASSERT_EQ(NBX_SUCCESS, context.AttachTargetImage(screen.get(), nullptr, nullptr));
        e->PaintChildren(&context, -1);
        ASSERT_EQ(NBX_SUCCESS, context.Finish());
        EXPECT_EQ(c.pixel, sprite_test::PixelAt(screen.get(), 0, 5)) << c.elapsed;
        EXPECT_EQ(0xFF000000u, sprite_test::PixelAt(screen.get(), 3, 5));
        ASSERT_EQ(NBX_SUCCESS, context.DetachTargetImage());
    }
    // Without blinking the phase stays.
    s.nCaretInterval = 0;
    e->SetEditStyle(s);
    e->OnTimer(300);
    EXPECT_EQ(0u, e->GetBlinkPhase());
}

TEST_F(SpriteEditLayoutTest, SelectionIsPaintedBehindSelectedLetters) {
    auto e = MakeEdit(64, 32, 0x33, u"abc");
    Edit::EditStyle s = e->GetEditStyle();
    s.rgbaSelBack = 0xFF0000FF;
    e->SetEditStyle(s);
    e->SetSelection(1, 2);
    auto screen = sprite_test::MakeImage(64, 32, 0xFF000000);
    ZerovaGL::ZGLPaintContext context;
    ASSERT_EQ(NBX_SUCCESS, context.AttachTargetImage(screen.get(), nullptr, nullptr));
    e->PaintChildren(&context, -1);
    ASSERT_EQ(NBX_SUCCESS, context.Finish());
    // 'b' (8 to 15) on blue, its glyph (a 6 x 10 block at (1, 3)) in the
    // selected text's black; 'a' in white on the black screen.
    EXPECT_EQ(0xFF0000FFu, sprite_test::PixelAt(screen.get(), 8, 1));
    EXPECT_EQ(0xFF000000u, sprite_test::PixelAt(screen.get(), 10, 6));
    EXPECT_EQ(0xFFFFFFFFu, sprite_test::PixelAt(screen.get(), 2, 6));
    EXPECT_EQ(0xFF000000u, sprite_test::PixelAt(screen.get(), 17, 1));
    ASSERT_EQ(NBX_SUCCESS, context.DetachTargetImage());
}

TEST_F(SpriteEditLayoutTest, LongUnwrappedLinesShowWhereverTheViewIs) {
    // 300 letters (2400 pixels) in a view 100 wide: the line's picture
    // holds the letters near the view, and follows it when it scrolls.
    const std::u16string line(300, u'a');
    auto e = MakeEdit(100, 16, 0x31, line.c_str());  // no wrapping
    EXPECT_EQ(2332, e->GetViewPosition().scrollX);   // the caret at the end in view
    auto paint = [&](i32 x) {
        auto screen = sprite_test::MakeImage(100, 16, 0xFF000000);
        ZerovaGL::ZGLPaintContext context;
        EXPECT_EQ(NBX_SUCCESS, context.AttachTargetImage(screen.get(), nullptr, nullptr));
        e->PaintChildren(&context, -1);
        EXPECT_EQ(NBX_SUCCESS, context.Finish());
        const u32 pixel = sprite_test::PixelAt(screen.get(), x, 6);
        EXPECT_EQ(NBX_SUCCESS, context.DetachTargetImage());
        return pixel;
    };
    // The last letter stands at 2392 - 2332 = 60, its glyph from 61 to 66.
    EXPECT_EQ(0xFFFFFFFFu, paint(62));
    EXPECT_EQ(0xFF000000u, paint(59));
    const Edit::LineRecord* record = e->GetLineRecordAt(0);
    ASSERT_NE(nullptr, record);
    ASSERT_NE(nullptr, record->image);
    EXPECT_LE(record->image->GetImageWidth(), 3 * 100 + 16);
    EXPECT_EQ(300u, record->GetLetterCount());
    // Back at the start the first letters show.
    e->SetSelection(0, 0);
    EXPECT_EQ(0, e->GetViewPosition().scrollX);
    EXPECT_EQ(0xFFFFFFFFu, paint(2));
    EXPECT_EQ(0xFFFFFFFFu, paint(98));  // letter 12's glyph (97 to 102)
    // Positions far outside the picture still answer.
    Rect r;
    ASSERT_TRUE(e->GetCharRect(&r, 250));
    EXPECT_EQ(2000, r.x);
    EXPECT_EQ(250, e->HitTestPosition(2003 - e->GetViewPosition().scrollX, 4));
}

TEST_F(SpriteEditLayoutTest, CompositionStartsAtTheCaret) {
    auto e = MakeEdit(100, 40, 0x33, u"ab\r\ncd");
    e->SetPosition(10, 20);
    e->SetSelection(5, 5);
    ZerovaGL::ZGLIMECompositionLayout form = {};
    EXPECT_TRUE(e->OnStartComposition(&form));
    EXPECT_EQ(7u, form.flags);
    EXPECT_EQ(10 + 8, form.positionX);
    EXPECT_EQ(20 + 16, form.positionY);
    EXPECT_EQ(10, form.areaX);
    EXPECT_EQ(20, form.areaY);
    EXPECT_EQ(100, form.areaWidth);
    EXPECT_EQ(40, form.areaHeight);
    EXPECT_EQ(16, form.fontHeight);
    EXPECT_EQ(std::u16string(nbx_test::kLetterTestFace), std::u16string(form.fontFace));
    EXPECT_TRUE(e->OnEndComposition());
}

}  // namespace
