// The letterer with a bitmap test font whose every advance and glyph is
// known (testing/letter_test_font.h): ASCII 8 wide, kana 16 wide, cells 16
// high.
#include "sprite/text/letterer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/font/font.h"
#include "graphics/object/image_holder.h"
#include "testing/letter_test_font.h"
#include "testing/xorshift_random.h"

namespace {

using ZerovaGL::ZGLFont;
using ZerovaGL::ZGLLetterer;
using ZerovaGL::ZGLLetteringContext;
using ZerovaGL::ZGLLetteringDecoration;

// Lays out short strings with a font of known advances and checks where each letter lands, which
// characters each line holds and which pixels its image has. Each test fills a context, lets
// LayoutText store the letters in a letterer and read or move the context's pen, then looks at the
// letters directly or through Line and Pixel. Decorating and merging come after the layout,
// because they work on the letters it stored. SetUp has to create the shared font first, as every
// layout here measures with it.
class LettererTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The font is found by its face name, so it has to be registered before CreateFont asks
        // for that name. ASSERT stops here, since no later number would mean anything with another
        // font.
        ASSERT_TRUE(nbx_test::RegisterLetterTestFont());
        ZerovaGL::ZGLFontStyle style;
        style.nSize = 16;
        style.strFace = SSystem::SString(nbx_test::kLetterTestFace);
        ASSERT_EQ(font.CreateFont(&style), 0);
    }

    // A context whose pen starts at the rectangle's top-left.
    static ZGLLetteringContext Context(i32 left, i32 top, i32 right, i32 bottom) {
        // The right edge serves two rules the tests rely on. A letter fits when its end is at most
        // right, so two 8-wide letters need right 16 and get a line each with right 15. A
        // justified line is stretched to right + 1.
        ZGLLetteringContext c;
        c.rectWritable = {left, top, right, bottom};
        c.ptCursor = {left, top};
        return c;
    }

    // The characters of the letters whose top is y, in order.
    std::u16string Line(ZGLLetterer& l, i32 y) {
        // Letters of one horizontal line share the same y, whatever their glyph offsets, so y
        // alone selects a line. An empty result means no line starts at that height.
        std::u16string out;
        for (int i = 0; i < l.GetLetterCount(); ++i)
            if (l.GetLetter(i)->y == y)
                out += static_cast<char16_t>(l.GetLetter(i)->code);
        return out;
    }

    // Reads four bytes per pixel, so it suits letters only once they are ARGB, after decorating or
    // merging; a laid out letter starts as formatGray. The copy through memcpy avoids an unaligned
    // or aliased read, and pitchLine steps the rows because a row may be longer than its pixels.
    static u32 Pixel(const ZGLImageBuffer* image, int x, int y) {
        u32 v;
        std::memcpy(&v, image->pixels + y * image->pitchLine + x * 4, 4);
        return v;
    }

    ZGLFont font;
};

TEST_F(LettererTest, DefaultContextHasNoRoom) {
    ZGLLetterer l;
    ZGLLetteringContext c;
    EXPECT_EQ(0, l.LayoutText(&font, &c, u"AB"));
    EXPECT_EQ(0, l.GetLetterCount());
    EXPECT_EQ(0, l.LayoutText(&font, &c, nullptr));
}

TEST_F(LettererTest, ProhibitedLettersPushTheLetterBeforeThemOn) {
    struct Case {
        u32 maxProhibition;
        std::u16string first, second;
    };
    // Four kana end at 64, so the full stop would open the second line. With up to three pushes
    // the bracket, which may not open a line either, and then う go with it. With one push only the
    // bracket goes, and it opens the line all the same.
    const Case cases[] = {{3, u"あい", u"う」。"}, {1, u"あいう", u"」。"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.maxProhibition);
        ZGLLetterer l;
        ZGLLetteringContext c = Context(0, 0, 64, 99);  // four kana a line
        c.maxProhibition = k.maxProhibition;
        EXPECT_EQ(5, l.LayoutText(&font, &c, u"あいう」。"));
        EXPECT_EQ(k.first, Line(l, 0));
        EXPECT_EQ(k.second, Line(l, 16));
        // The broken line is justified: its last letter ends at the edge.
        const ZGLLetterer::Letter* last = l.GetLetter(static_cast<int>(k.first.size()) - 1);
        // 65 is right + 1. With あい on the line, 32 of 65 pixels are used and the one gap takes the
        // other 33, so い starts at 49 and ends at 65.
        EXPECT_EQ(65, last->x + last->advanceX);
        // The last line keeps the start alignment.
        EXPECT_EQ(0, l.GetLetter(static_cast<int>(k.first.size()))->x);
    }
    // Without a list nothing is pushed.
    ZGLLetterer l;
    ZGLLetteringContext c = Context(0, 0, 64, 99);
    c.strProhibition = nullptr;
    l.LayoutText(&font, &c, u"あいう」。");
    EXPECT_EQ(u"あいう」", Line(l, 0));
}

TEST_F(LettererTest, LongWordsAreHyphenatedShortOnesMove) {
    struct Case {
        i32 right;
        const char16_t* text;
        std::u16string first, second;
    };
    // Letters are 8 wide: with right 64 eight of them end exactly at the edge, with right 79 nine
    // end at 72 and leave 7 pixels, and with right 56 seven fit, which cuts "xyz" after two
    // letters.
    const Case cases[] = {
        // Five letters of the word on the line: the hyphen does not fit
        // after 'e', so it replaces it and 'e' moves on.
        {64, u"ab abcdefghij", u"ab abcd-", u"efghij"},
        // Room for the (narrower) hyphen after the last letter that fits.
        {79, u"abcdefghijkl", u"abcdefghi-", u"jkl"},
        // A fragment shorter than minHyphening moves with its blank.
        {56, u"abcd xyz", u"abcd", u" xyz"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.first.begin(), k.first.end()));
        ZGLLetterer l;
        ZGLLetteringContext c = Context(0, 0, k.right, 99);
        l.LayoutText(&font, &c, k.text);
        EXPECT_EQ(k.first, Line(l, 0));
        EXPECT_EQ(k.second, Line(l, 16));
    }
    // minHyphening 0 switches word handling off.
    ZGLLetterer l;
    ZGLLetteringContext c = Context(0, 0, 56, 99);
    c.minHyphening = 0;
    l.LayoutText(&font, &c, u"abcd xyz");
    EXPECT_EQ(u"abcd xy", Line(l, 0));
}

// The characters of the letters without the hyphens inserted at line ends
// (the texts below have none of their own).
std::u16string Laid(ZGLLetterer& l) {
    std::u16string laid;
    for (int i = 0; i < l.GetLetterCount(); ++i) {
        const ZGLLetterer::Letter* letter = l.GetLetter(i);
        // Only a hyphen at the end of a line is dropped. One placed in the middle of a line stays
        // in the result and makes the comparison with the text fail.
        const bool lineEnd = i + 1 == l.GetLetterCount() || l.GetLetter(i + 1)->y != letter->y;
        if (!(letter->code == u'-' && lineEnd))
            laid += static_cast<char16_t>(letter->code);
    }
    return laid;
}

TEST_F(LettererTest, EveryCharacterIsLaidOutOnce) {
    const std::u16string alphabet = u"abcdefghij ABC,.!?あいうえお」。、ーァ";
    // The fixed seed repeats the same 400 texts and widths on each run, so the round named in a
    // failure can be reproduced.
    nbx_test::Random random(59);
    for (int round = 0; round < 400; ++round) {
        std::u16string text;
        const u32 length = random.Below(60);
        const bool tabs = round % 4 == 3;
        // The condition covers the whole choice: in tab rounds about one character in eight
        // becomes a tab, and in the others the first draw is skipped altogether.
        for (u32 i = 0; i < length; ++i)
            text += tabs && random.Below(8) == 0 ? u'\t' : alphabet[random.Below(alphabet.size())];
        const i32 width = static_cast<i32>(random.Below(120));
        ZGLLetterer l;
        // The width runs from 0 to 119, so right can be -1 and no letter fits. The bottom is far
        // below anything 59 characters can reach, which leaves the width as the only reason for a
        // layout to stop early.
        ZGLLetteringContext c = Context(0, 0, width - 1, 1 << 20);
        c.minHyphening = random.Below(7);
        c.maxProhibition = random.Below(5);
        const int kept = l.LayoutText(&font, &c, text.c_str());
        const std::u16string laid = Laid(l);
        SCOPED_TRACE(::testing::Message() << "round " << round << " width " << width);
        EXPECT_EQ(kept, l.GetLetterCount());
        // A prefix when some letter fits on no line; all of it where every
        // line holds two letters.
        EXPECT_EQ(text.substr(0, laid.size()), laid);
        // From width 40 on, two kana (32 pixels) fit on a line, so no letter can be stuck. Tab
        // rounds are left out because a tab may itself be wider than the line; the one in
        // TabsAndClassGaps takes 58 pixels.
        if (width >= 40 && !tabs) {
            EXPECT_EQ(text, laid);
        }
    }
}

TEST_F(LettererTest, TabsAndClassGaps) {
    ZGLLetterer l;
    ZGLLetteringContext c = Context(0, 0, 999, 99);
    // The pen starts between two tab stops: from 70 the tab reaches to 128, so its advance is 58
    // and the A begins exactly on the stop.
    c.ptCursor.x = 70;
    l.LayoutText(&font, &c, u"\tA");
    EXPECT_EQ(58, l.GetLetter(0)->advanceX);
    EXPECT_EQ(128, l.GetLetter(1)->x);

    struct Case {
        const char16_t* text;
        i32 secondX;
    };
    // The extra space appears only where the width class changes, and the letter before the gap
    // decides which one: 3 after the narrow A, 5 after the wide あ. Two letters of the same class
    // stay at their plain advance.
    const Case cases[] = {{u"Aあ", 8 + 3}, {u"あA", 16 + 5}, {u"AB", 8}, {u"あい", 16}};
    for (const Case& k : cases) {
        ZGLLetterer g;
        ZGLLetteringContext gc = Context(0, 0, 999, 99);
        gc.spaceAfterNarrow = 3;
        gc.spaceAfterWide = 5;
        g.LayoutText(&font, &gc, k.text);
        EXPECT_EQ(k.secondX, g.GetLetter(1)->x);
    }
}

TEST_F(LettererTest, AlignmentBaselineAndPitches) {
    struct Case {
        u16 alignment;
        i32 firstX;
        i32 penX;
    };
    // AB is 16 wide. Alignment 1 ends it at right, so it starts at 83; 2 centres it at 42 and
    // leaves the pen at 58; 3 justifies it even as the only line, which puts the pen at right + 1,
    // 100.
    const Case cases[] = {{0, 0, 16}, {1, 99 - 16, 99}, {2, (99 - 16 + 1) / 2, 58}, {3, 0, 100}};
    for (const Case& k : cases) {
        ZGLLetterer l;
        ZGLLetteringContext c = Context(0, 0, 99, 99);
        c.typeAlignment = k.alignment;
        l.LayoutText(&font, &c, u"AB");
        EXPECT_EQ(k.firstX, l.GetLetter(0)->x) << k.alignment;
        EXPECT_EQ(k.penX, c.ptCursor.x) << "the pen ends after the line";
    }
    // Smaller letters sink toward the bottom of a taller line.
    ZGLLetterer l;
    ZGLLetteringContext c = Context(0, 0, 99, 99);
    c.pitchLine = 24;
    l.LayoutText(&font, &c, u"A\nB");
    // The glyph's own offset in its cell is 3. The line is 24 high and the cell 16, so 8 pixels
    // are spare, of which the letter sinks 6, giving 9.
    EXPECT_EQ(3 + 8 - 2, l.GetLetter(0)->offsetY);
    // B has index 2 because the line feed is stored as a letter of its own.
    EXPECT_EQ(24, l.GetLetter(2)->y);
    // A fixed pitch places letters; scale and offset only decide breaks.
    ZGLLetterer p;
    ZGLLetteringContext pc = Context(0, 0, 99, 99);
    pc.pitchChar = 20;
    p.LayoutText(&font, &pc, u"ABC");
    EXPECT_EQ(40, p.GetLetter(2)->x);
    ZGLLetterer s;
    ZGLLetteringContext sc = Context(0, 0, 32, 99);
    // 0x10000 stands for a factor of one, so the 8-wide letters count as 16 when the break is
    // chosen and two of them end at 32. Word handling is off below, or ABC would be treated as a
    // word to hyphenate.
    sc.scalePitch = 0x20000;  // steps of 16: two letters a line
    sc.minHyphening = 0;
    s.LayoutText(&font, &sc, u"ABC");
    EXPECT_EQ(u"AB", Line(s, 0));
    // The doubled step is gone once the line is justified: A and B take 8 each of the 33 pixels,
    // and the gap gets the other 17.
    EXPECT_EQ(8 + 17, s.GetLetter(1)->x) << "justified over the letters' own advances";
}

TEST_F(LettererTest, JustifiedGapsFillTheLine) {
    ZGLLetterer l;
    // The first line starts at the pen, 5, and holds six kana; later ones start at 5 + 7 = 12 and
    // hold five. There 14 spare pixels are shared by four gaps, an uneven division that still has
    // to end exactly at 106.
    ZGLLetteringContext c = Context(5, 0, 5 + 100, 999);
    c.widthIndent = 7;
    l.LayoutText(&font, &c, u"あいうえおかきくけこさしすせそたちつてと");
    int lines = 0;
    for (int i = 0; i + 1 < l.GetLetterCount(); ++i) {
        const ZGLLetterer::Letter* a = l.GetLetter(i);
        if (l.GetLetter(i + 1)->y == a->y)
            continue;
        EXPECT_EQ(106, a->x + a->advanceX) << "line at " << a->y;
        EXPECT_EQ(12, l.GetLetter(i + 1)->x) << "indented after a break";
        ++lines;
    }
    // Keeps the test from passing without a check: if the text did not break, the loop above would
    // compare nothing.
    EXPECT_GE(lines, 2);
}

TEST_F(LettererTest, VerticalColumnsRunRightToLeft) {
    ZGLLetterer l;
    ZGLLetteringContext c = Context(0, 0, 99, 32);
    c.ptCursor.x = 90;
    c.flagVertical = 1;
    c.minHyphening = 0;
    l.LayoutText(&font, &c, u"ABCDE");
    // In a column the height decides the break: two 16 high letters end at 32, the bottom.
    // Justifying stretches the column to 33, so the second letter starts at 17. Each new column
    // lies 8, one letter's width, further left, and E in the last column is not stretched.
    const i32 xs[] = {90, 90, 82, 82, 74};
    const i32 ys[] = {0, 17, 0, 17, 0};  // broken columns are justified
    ASSERT_EQ(5, l.GetLetterCount());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(xs[i], l.GetLetter(i)->x) << i;
        EXPECT_EQ(ys[i], l.GetLetter(i)->y) << i;
    }
}

TEST_F(LettererTest, LettersThatFitNowhereEndTheLayout) {
    struct Case {
        ZGLLetteringContext context;
        const char16_t* text;
    };
    // In these three contexts the bottom cannot end the layout in reasonable time: lines without
    // height do not come nearer to it, a negative pitch moves away from it, and 0x7FFFFFFF is over
    // a hundred million lines away. The layout has to end because the letter does not fit even on
    // an empty line.
    ZGLLetteringContext noHeight = Context(0, 0, -1, 1000);  // glyphless letters of no height
    ZGLLetteringContext upward = Context(0, 0, 3, 1000);
    upward.pitchLine = -16;
    ZGLLetteringContext huge = Context(0, 0, 3, 0x7FFFFFFF);
    const Case cases[] = {{noHeight, u"\u4E00\u4E01"}, {upward, u"AB"}, {huge, u"AB"}};
    // Each case is copied because LayoutText takes the context by a pointer it writes through, and
    // the cases are const.
    for (Case k : cases) {
        ZGLLetterer l;
        EXPECT_EQ(0, l.LayoutText(&font, &k.context, k.text));
        EXPECT_EQ(0, l.GetLetterCount());
    }
    // What fitted before stays.
    ZGLLetterer l;
    // With right 15 A and B get a line each. The 16-wide あ fits on none, so the layout ends there
    // and C, which would fit, is not laid out either.
    ZGLLetteringContext c = Context(0, 0, 15, 1 << 30);
    c.minHyphening = 0;
    EXPECT_EQ(2, l.LayoutText(&font, &c, u"ABあC"));
    EXPECT_EQ(u"A", Line(l, 0));
    EXPECT_EQ(u"B", Line(l, 16));
}

TEST_F(LettererTest, AreaFullKeepsCompleteLines) {
    ZGLLetterer l;
    // The lines start at 0 and 16; a third would start at 32, past the bottom. E and F are
    // dropped, and the pen stays at 32, where the next line would have begun.
    ZGLLetteringContext c = Context(0, 0, 16, 31);  // two lines of two letters
    c.minHyphening = 0;
    EXPECT_EQ(4, l.LayoutText(&font, &c, u"ABCDEF"));
    EXPECT_EQ(4, l.GetLetterCount());
    EXPECT_EQ(32, c.ptCursor.y);
}

TEST_F(LettererTest, DecorationColoursGrowAndMerge) {
    ZGLLetterer l;
    ZGLLetteringContext c = Context(0, 0, 99, 99);
    l.LayoutText(&font, &c, u"Aあ");
    ZGLLetteringDecoration plain;
    // Start 0 with count -1 covers all the letters.
    l.DecorateLetters(&plain, 0, -1);
    EXPECT_EQ(static_cast<u32>(formatARGB), l.GetLetter(0)->image->format);
    EXPECT_EQ(0xFFFFFFFFu, Pixel(l.GetLetter(0)->image, 0, 0));
    // The kana's mask is 0xC8, not full. The colour channels are scaled by it together with alpha,
    // so white becomes 0xC8C8C8C8 and the green body below 0xC800C800: pixels are premultiplied.
    EXPECT_EQ(0xC8C8C8C8u, Pixel(l.GetLetter(1)->image, 0, 0));

    ZGLLetteringDecoration body;
    body.rgbaBody = 0xFF00FF00;
    ZGLLetterer tinted;
    ZGLLetteringContext tc = Context(0, 0, 99, 99);
    tinted.LayoutText(&font, &tc, u"Aあ");
    tinted.DecorateLetters(&body, 0, -1);
    EXPECT_EQ(0xFF00FF00u, Pixel(tinted.GetLetter(0)->image, 3, 3));
    EXPECT_EQ(0xC800C800u, Pixel(tinted.GetLetter(1)->image, 3, 3));

    struct Case {
        u32 flags;
        i32 border;
        i32 shadowX, shadowY;
        i32 width, height;
    };
    // The bare glyph is 6 by 10. A border grows it on both sides, a shadow only toward its offset,
    // whichever sign that has. In the last case the border reaches from -1 to 7 and the shadow
    // from 5 to 11, so the union is 12 wide: the shadow is that of the glyph without its border.
    const Case cases[] = {{2, 2, 0, 0, 6 + 4, 10 + 4},
                          {1, 0, 2, 3, 6 + 2, 10 + 3},
                          {1, 0, -4, 0, 6 + 4, 10},
                          {3, 1, 5, 5, 6 + 1 + 5, 10 + 1 + 5}};
    for (const Case& k : cases) {
        ZGLLetterer d;
        ZGLLetteringContext dc = Context(0, 0, 99, 99);
        d.LayoutText(&font, &dc, u"A");
        ZGLLetteringDecoration deco;
        deco.nFlags = k.flags;
        deco.rgbaBody = 0xFFFF0000;
        deco.widthBorder = k.border;
        deco.rgbaBorder = 0xFF0000FF;
        deco.rgbaShadow = 0x80000000;
        deco.ptShadow = {k.shadowX, k.shadowY};
        d.DecorateLetters(&deco, 0, -1);
        const ZGLLetterer::Letter* a = d.GetLetter(0);
        EXPECT_EQ(k.width, a->image->width) << k.flags;
        EXPECT_EQ(k.height, a->image->height) << k.flags;
        EXPECT_EQ(1, a->offsetX) << "offsets stay";
        if (k.flags == 2) {
            EXPECT_EQ(0xFF0000FFu, Pixel(a->image, 1, 5)) << "border beside the glyph";
            EXPECT_EQ(0xFFFF0000u, Pixel(a->image, 2, 2)) << "body over the border";
            EXPECT_EQ(0u, Pixel(a->image, 0, 0)) << "corner outside the grown mask";
        }
    }

    // Merging: the image union at the glyphs, the cell union as advance.
    ZGLLetterer m;
    ZGLLetteringContext mc = Context(10, 20, 99, 99);
    m.LayoutText(&font, &mc, u"A B");
    // The sizes follow from taking each letter as its advance placed at its offset position. A
    // starts at 11 and B at 27, so the right end is 27 + 8 = 35 and the width 24. The blank has no
    // offset and starts at 20, while the glyphs start at 23 and end at 39, so the height is 19.
    const Rect bounds = m.GetBounds();
    EXPECT_EQ(11, bounds.x);
    EXPECT_EQ(20, bounds.y);  // the blank's cell
    EXPECT_EQ(24, bounds.w);
    EXPECT_EQ(19, bounds.h);
    ASSERT_EQ(0, m.MergeLetters());
    ASSERT_EQ(1, m.GetLetterCount());
    const ZGLLetterer::Letter* merged = m.GetLetter(0);
    EXPECT_EQ(10, merged->x);
    EXPECT_EQ(20, merged->y);
    EXPECT_EQ(1, merged->offsetX);
    EXPECT_EQ(3, merged->offsetY);
    // The three cells run from 10 to 34, hence 24. The image covers only the glyphs, from 11 to
    // 33, hence 22, and B begins at its column 16.
    EXPECT_EQ(24, merged->advanceX);
    EXPECT_EQ(16, merged->advanceY);
    EXPECT_EQ(22, merged->image->width);
    EXPECT_EQ(10, merged->image->height);
    EXPECT_EQ(0xFFFFFFFFu, Pixel(merged->image, 0, 0));
    EXPECT_EQ(0u, Pixel(merged->image, 7, 0)) << "the blank between";
    EXPECT_EQ(0xFFFFFFFFu, Pixel(merged->image, 16, 9));

    // Letters too far apart for one picture stay as they are.
    ZGLLetterer apart;
    ZGLLetteringContext ac = Context(0, 0, 1 << 20, 99);
    // B would start at 20000, so one image for both letters would be over 20000 pixels wide,
    // nearly all of it empty.
    ac.pitchChar = 20000;
    apart.LayoutText(&font, &ac, u"AB");
    EXPECT_EQ(1, apart.MergeLetters());
    EXPECT_EQ(2, apart.GetLetterCount());

    ZGLLetterer blanks;
    ZGLLetteringContext bc = Context(0, 0, 99, 99);
    blanks.LayoutText(&font, &bc, u"  ");
    // The status is the same 1 as for letters too far apart, but here the letters are gone
    // afterwards. A caller has to look at the letter count to tell the two apart.
    EXPECT_EQ(1, blanks.MergeLetters());
    EXPECT_EQ(0, blanks.GetLetterCount());
}

TEST_F(LettererTest, CopiesAndSingleLetters) {
    ZGLLetterer l;
    ZGLLetteringDecoration body;
    body.rgbaBody = 0xFF0000FF;
    ZGLLetterer::Letter copy;
    // Without a layout there is no first letter, and the call answers 1.
    EXPECT_EQ(1, l.CopyFirstLetter(&copy, &body));
    ZGLLetteringContext c = Context(0, 0, 99, 99);
    l.LayoutText(&font, &c, u"A");
    ASSERT_EQ(0, l.CopyFirstLetter(&copy, &body));
    ASSERT_NE(nullptr, copy.image);
    // The copy has an image of its own, which the caller releases, as done below. The decoration
    // goes into that image only, so the letterer can go on using its gray one.
    EXPECT_NE(copy.image, l.GetLetter(0)->image);
    EXPECT_EQ(0xFF0000FFu, Pixel(copy.image, 0, 0));
    EXPECT_EQ(static_cast<u32>(formatGray), l.GetLetter(0)->image->format) << "original untouched";
    (void)zglReleaseImageBuffer(copy.image);

    ZerovaGL::ZGLImage image;
    ZGLLetteringContext::Point offset;
    i32 advance = 0;
    ASSERT_EQ(0, l.DrawLetter(&image, &offset, &advance, &font, &body, u'あ'));
    EXPECT_EQ(14, image.GetImageWidth());
    EXPECT_EQ(1, offset.x);
    EXPECT_EQ(16, advance);
    // A blank yields no image and so the status 1, yet its advance is still set. Callers that step
    // through a text can use the advance in both cases.
    EXPECT_EQ(1, l.DrawLetter(&image, &offset, &advance, &font, &body, u' '));
    EXPECT_EQ(8, advance);
}

}  // namespace

// Letters laid out at the edge of the 32-bit range (a script may choose
// any writable rectangle; this one's bottom wrapped round) merge without
// overflowing their positions.
TEST_F(LettererTest, LettersAtTheEndOfTheCoordinateRangeMerge) {
    ZGLLetterer l;
    // The bottom is computed in 64 bits, so the test itself does not overflow; the result,
    // -2080374785, fits in 32 bits and lies numerically above the top. The top is the largest i32,
    // so the line after the line feed would already be beyond the range.
    ZGLLetteringContext c =
        Context(0, INT32_MAX, 99, static_cast<i32>(i64{INT32_MAX} + (1 << 26) - (i64{1} << 32)));
    c.pitchChar = 2;
    // 519 of 0x10000 shrinks each step to less than a pixel when breaks are chosen, so the line
    // feed, not the width, splits the text.
    c.scalePitch = 519;
    l.LayoutText(&font, &c, u"AB C-D\nE.F");
    ZGLLetteringDecoration plain;
    l.DecorateLetters(&plain, 0, -1);
    ASSERT_GT(l.GetLetterCount(), 0);
    EXPECT_EQ(l.MergeLetters(), 0);
    ASSERT_EQ(l.GetLetterCount(), 1);
    EXPECT_NE(l.GetLetter(0)->image, nullptr);
}
