// The message sprite with the bitmap test font (ASCII 8 wide, kana 16,
// cells 16 high): markup, timing and fade-in, links and the stored form.
#include "sprite/message/sprite_message.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "raster/tests/support/recording_painter.h"
#include "sprite/sprite_registration.h"
#include "sprite/tests/support/skin_package.h"
#include "sprite/tests/support/sprite_fixtures.h"
#include "testing/letter_test_font.h"
#include "testing/memory_file.h"

namespace {

using SSystem::SString;
using ZerovaGL::ZGLSpriteMessage;
using ZerovaGL::ZGLSpriteText;

// Each test runs on its own fixture, so the message starts with no letters and its clock at zero.
// SetUp has to register the test font before it sets a style that names it, and the sprite classes
// before a test loads a stored record. Tests that need another width or another message replace
// the style or make their own object.
class SpriteMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nbx_test::RegisterLetterTestFont());
        ASSERT_EQ(0, ZerovaGL::zglRegisterSpriteClasses());
        message.SetTextStyle(Style(199));
    }

    // The right edge decides where lines break: with letters 8 wide, 199 leaves ample room, while
    // 79 holds nine letters (72) and sends the tenth to the next line.
    static ZGLSpriteText::TextStyle Style(i32 right) {
        ZGLSpriteText::TextStyle s;
        s.font.strFace = SString(nbx_test::kLetterTestFace);
        s.context.rectWritable = {0, 0, right, 199};
        return s;
    }

    // Starts from a default ViewActionStyle, so zoom and movement set earlier go back to their
    // defaults along with the new times.
    void Speed(i32 perChar, i32 fade) {
        ZGLSpriteMessage::ViewActionStyle v;
        v.msecPerChar = perChar;
        v.msecFade = fade;
        message.SetViewActionStyle(v);
    }

    int Xml(const std::u16string& text) { return message.AddMessageXML(SString(text.c_str())); }

    // An index without a letter records a failure and yields an empty static letter, so the
    // calling test goes on to its other checks instead of following a null pointer.
    const ZGLSpriteMessage::MessageLetter& Letter(int i) {
        const ZGLSpriteMessage::MessageLetter* l = message.GetMessageLetter(i);
        EXPECT_NE(nullptr, l) << i;
        static const ZGLSpriteMessage::MessageLetter none;
        return l ? *l : none;
    }

    // Reads one four-byte pixel, stepping by the buffer's own line pitch rather than by width
    // times four. Coordinates past the right or bottom edge give 0, which looks the same as an
    // empty pixel; callers must not pass negative ones.
    static u32 Pixel(ZerovaGL::ZGLImageObject* image, int x, int y) {
        ZGLImageBufferInfo info;
        const u8* p = image->LockBuffer(&info, ZerovaGL::ZGLImageObject::lockRead, nullptr);
        u32 v = 0;
        if (p && x < info.width && y < info.height)
            std::memcpy(&v, p + y * info.pitchLine + x * 4, 4);
        (void)image->UnlockBuffer(ZerovaGL::ZGLImageObject::lockRead);
        return v;
    }

    ZGLSpriteMessage message;
};

TEST_F(SpriteMessageTest, NothingRendersWithoutAStyle) {
    ZGLSpriteMessage bare;
    EXPECT_EQ(2, bare.AddMessageText(SString(u"abc"))) << "no room in the default rectangle";
    EXPECT_EQ(0, bare.GetMessageCharacterCount());
    // Trailing white space is cut before the comparison, so the check is about the words kept and
    // not about how the markup ends.
    SString kept = bare.GetText();
    kept.TrimRight();
    EXPECT_EQ(SString(u"abc"), kept) << "the markup is kept";
}

TEST_F(SpriteMessageTest, LettersTakeTimeBlanksDoNot) {
    // With no fade the end is the last start plus one letter's time. The blank advances the pen by
    // 8 but is neither counted nor timed, so "b" is letter 1, at x 16, starting at 100, and the
    // end is 200.
    Speed(100, 0);
    EXPECT_EQ(0, message.AddMessageText(SString(u"a b")));
    ASSERT_EQ(2, message.GetMessageCharacterCount());
    EXPECT_EQ(0u, Letter(0).start);
    EXPECT_EQ(100u, Letter(1).start);
    EXPECT_EQ(16, Letter(1).x);
    EXPECT_EQ(200u, message.GetEndTime());
    // Text nodes are not markup; XML is, and "wait" adds a pause.
    message.ClearMessage();
    EXPECT_EQ(0u, message.GetEndTime());
    // "x" takes 100 ms and the pause 250, so "y" starts at 350. The entity becomes one letter,
    // which makes four with "z", the first on the second line.
    EXPECT_EQ(0, Xml(u"x<wait time=\"250\"/>y<br/>z&amp;"));
    ASSERT_EQ(4, message.GetMessageCharacterCount());
    EXPECT_EQ(350u, Letter(1).start);
    EXPECT_EQ(16, Letter(2).y) << "br moves the pen to the next line";
}

TEST_F(SpriteMessageTest, ClockFadeAndSpeedRatio) {
    // The letters start at 0, 50 and 100 ms. The end is the last start plus that letter's 50 ms
    // plus its 200 ms fade: 350.
    Speed(50, 200);
    message.AddMessageText(SString(u"abc"));
    EXPECT_EQ(350u, message.GetEndTime());
    // A new recorder for each call keeps the images of earlier paints out of the result. Painting
    // does not move the message's clock; the OnTimer calls below add up to the end time by
    // themselves.
    auto draw = [&] {
        raster_test::RecordingPainter painter;
        ZerovaGL::ZGLPaintParameter p;
        message.PaintImage(&painter, &p, nullptr);
        return painter.images;
    };
    EXPECT_TRUE(draw().size() == 1) << "only the first letter has started";
    message.OnTimer(100);
    auto calls = draw();
    ASSERT_EQ(3u, calls.size());
    // Transparency runs from 256, invisible, down to 0. At 100 ms the first letter is 100 of 200
    // ms into its fade, so 128 is left, while the third starts at this very moment and is already
    // painted, fully transparent.
    EXPECT_EQ(256, calls[2].param.nTransparency) << "the third starts at 100 ms";
    EXPECT_EQ(128, calls[0].param.nTransparency) << "halfway through its fade";
    EXPECT_TRUE(calls[0].hasAffine);
    EXPECT_EQ(0x100u, calls[0].param.nFlags);
    message.OnTimer(200);
    calls = draw();
    EXPECT_EQ(0, calls[2].param.nTransparency) << "opaque at 300 ms";
    // A letter whose fade is over is painted at a plain point without a transformation. Its pen
    // position is 16 and its picture lies one pixel to the right of that.
    EXPECT_FALSE(calls[2].hasAffine);
    EXPECT_EQ(17, calls[2].param.ptPaint.x);
    EXPECT_TRUE(message.IsMessagePending());
    // The clock stands at 300, so this step reaches 349, one short of the end; the message counts
    // as pending until the clock equals the end time.
    message.OnTimer(49);
    EXPECT_TRUE(message.IsMessagePending());
    message.OnTimer(1);
    EXPECT_FALSE(message.IsMessagePending());
    message.OnTimer(1000);
    EXPECT_EQ(350u, message.GetCurrentTime()) << "capped at the end";

    struct Case {
        i32 ratio;
        u32 after100;
    };
    // The ratio is a fixed-point factor with 256 as normal speed: 100 ms at 512 count as 200 and
    // at 128 as 50. The two large ratios would give more than 25000 ms and stop at the end, 350.
    // The zero case must stay last, because the flush after the loop relies on a frozen clock.
    const Case cases[] = {{256, 100}, {512, 200}, {128, 50}, {0x10000, 350}, {0xFFFF, 350}, {0, 0}};
    for (const Case& k : cases) {
        message.ClearMessage();
        message.AddMessageText(SString(u"abc"));
        message.SetMessageSpeedRatio(k.ratio);
        message.OnTimer(100);
        EXPECT_EQ(k.after100, message.GetCurrentTime()) << k.ratio;
    }
    message.FlushMessage();
    EXPECT_EQ(350u, message.GetCurrentTime()) << "flushed while frozen";
}

TEST_F(SpriteMessageTest, FontElementScopesSizeAndColours) {
    // The relative size is added to the style's 16, and a letter advances by half its size: 20
    // gives 10. The closing tag restores the running font, so "B" advances by 8 again.
    EXPECT_EQ(0, Xml(u"<font size=\"+4\">A</font>B"));
    EXPECT_EQ(10, Letter(0).advanceX) << "drawn at 20";
    EXPECT_EQ(8, Letter(1).advanceX) << "back to 16";
    EXPECT_EQ(16, message.GetRunningFont().nSize);
    EXPECT_EQ(0, message.GetRunningContext().pitchLine);

    // border_width is hexadecimal; the border shows only with its flag.
    struct Case {
        u32 flags;
        i32 width;
    };
    // The attribute "10" means 16 pixels and replaces the style's border width of 1. The bare
    // letter picture is 6 wide; with flag 2 the border is added on both sides, 6 + 32 = 38.
    for (const Case& k : {Case{0, 6}, Case{2, 6 + 2 * 16}}) {
        ZGLSpriteText::TextStyle s = Style(199);
        s.decoration.nFlags = k.flags;
        s.decoration.widthBorder = 1;
        s.decoration.rgbaBorder = 0xFF00FF00;
        message.SetTextStyle(s);
        message.ClearMessage();
        Xml(u"<font border_width=\"10\" body_argb=\"FFFF0000\">A</font>");
        ASSERT_EQ(1, message.GetMessageCharacterCount());
        EXPECT_EQ(k.width, Letter(0).image->GetImageWidth()) << k.flags;
    }
}

TEST_F(SpriteMessageTest, PhrasesMoveWholeAndNestingStaysCheap) {
    message.SetTextStyle(Style(79));
    // Seven letters take 56 of the 79 pixels. Two of the phrase's letters would still fit, but all
    // four need 32, and 88 is too wide, so the phrase moves to the next line as a whole.
    EXPECT_EQ(0, Xml(u"aaaaaaa<phrase>bbbb</phrase>"));
    ASSERT_EQ(11, message.GetMessageCharacterCount());
    EXPECT_EQ(0, Letter(0).y);
    for (int i = 7; i < 11; ++i)
        EXPECT_EQ(16, Letter(i).y) << i;
    EXPECT_EQ(0, Letter(7).x);

    // Deeply nested phrases that do not fit: each is laid out a bounded
    // number of times.
    message.ClearMessage();
    std::u16string nested = u"aaaaaaa";
    for (int i = 0; i < 40; ++i)
        nested += u"<phrase>b";
    for (int i = 0; i < 40; ++i)
        nested += u"</phrase>";
    // A layout that tried the content twice at every level would need about 2^40 passes for forty
    // levels, so a generous time limit is enough to tell it from a bounded one. All 7 + 40 letters
    // must still come out.
    const auto start = std::chrono::steady_clock::now();
    Xml(nested);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(47, message.GetMessageCharacterCount());

    // Markup nested past the limit is not processed.
    message.ClearMessage();
    std::u16string deep;
    for (int i = 0; i < 70; ++i)
        deep += u"<left>";
    deep += u"x";
    for (int i = 0; i < 70; ++i)
        deep += u"</left>";
    // The forty phrases above stay within the limit and these seventy levels do not. The call
    // still reports success: "y" is kept and the "x" inside is dropped without an error.
    EXPECT_EQ(0, Xml(u"y" + deep));
    EXPECT_EQ(1, message.GetMessageCharacterCount());
}

// Two letters are 16 wide in a line of 199. Right alignment puts the first at 183 and leaves the
// pen at the edge; centring puts it at 183 / 2, rounded down to 91. The align attribute of the
// font element moves a run just as the right element does.
TEST_F(SpriteMessageTest, AlignmentMovesRunsAndThePen) {
    Xml(u"<right>AB</right>");
    EXPECT_EQ(199 - 16, Letter(0).x);
    EXPECT_EQ(199, message.GetNextMessagePoint().x);
    message.ClearMessage();
    Xml(u"<center>AB</center>");
    EXPECT_EQ((199 - 16) / 2, Letter(0).x);
    message.ClearMessage();
    Xml(u"<font align=\"right\">A</font>");
    EXPECT_EQ(199 - 8, Letter(0).x);
}

TEST_F(SpriteMessageTest, RubyReadingSpreadsOverItsBase) {
    ZerovaGL::ZGLFontStyle ruby;
    ruby.nSize = 16;
    ruby.strFace = SString(nbx_test::kLetterTestFace);
    message.SetRubyFontStyle(ruby);
    Speed(10, 0);
    Xml(u"<ruby reading=\"ABCD\">ああああああ-</ruby>");
    // The seven base letters come first and the four of the reading follow them, at indexes 7 to
    // 10.
    ASSERT_EQ(11, message.GetMessageCharacterCount());
    // The reading's letters are centred 25 pixels apart. The 3 added below is half of a 6-pixel
    // letter picture, which turns a left edge into a centre.
    const i32 centres[] = {12, 37, 62, 87};
    for (int k = 0; k < 4; ++k) {
        const auto& r = Letter(7 + k);
        EXPECT_EQ(centres[k], r.x + 3 - Letter(0).x) << k;
        EXPECT_EQ(0, r.y);
        // Dividing a centre by the 16-pixel kana width finds the base letter beneath it: 12, 37,
        // 62 and 87 give letters 0, 2, 3 and 5. The reading thus appears along with its base and
        // adds no time of its own.
        EXPECT_EQ(Letter((centres[k]) / 16).start, r.start) << "its base letter's time";
    }
}

// Records the click and copies the address out of the link. The base class's handler is not
// called, so a click here has no further effect.
class ClickCounting : public ZGLSpriteMessage {
public:
    void OnLinkClicked(MessageLink* link) override {
        ++clicks;
        href = link->href;
    }
    int clicks = 0;
    SString href;
};

TEST_F(SpriteMessageTest, LinksSpanLinesAndClick) {
    ClickCounting m;
    ZGLSpriteText::TextStyle s = Style(79);
    s.context.minHyphening = 0;
    m.SetTextStyle(s);
    EXPECT_EQ(0, m.AddMessageXML(SString(u"<a href=\"http://x\">abcdefghijkl</a>")));
    // The whole link counts as one letter, however many characters and lines it has; its link
    // object carries one rectangle per line. Nine of the twelve letters fit in 79 pixels, and the
    // other three take 24, so the second rectangle ends at 23, its right edge being included.
    ASSERT_EQ(1, m.GetMessageCharacterCount());
    const ZGLSpriteMessage::MessageLetter* letter = m.GetMessageLetter(0);
    ASSERT_NE(nullptr, letter->link);
    const auto& rects = letter->link->rectangles;
    ASSERT_EQ(2u, rects.size());
    EXPECT_EQ(0, rects[0].left);
    EXPECT_EQ(0, rects[0].top);
    EXPECT_EQ(79, rects[0].right) << "the justified line";
    EXPECT_EQ(15, rects[0].bottom);
    EXPECT_EQ(0, rects[1].left);
    EXPECT_EQ(16, rects[1].top);
    EXPECT_EQ(23, rects[1].right);
    // Pictures are indexed by link state, normal first and focus second. The link keeps ownership,
    // so these pointers serve only while the message and its layout stay as they are.
    ZerovaGL::ZGLImageObject* normal = letter->link->images[0].get();
    ZerovaGL::ZGLImageObject* focus = letter->link->images[1].get();
    ASSERT_NE(nullptr, normal);
    ASSERT_NE(nullptr, focus);
    // The underline, one above each rectangle's bottom, in the state's colour.
    EXPECT_EQ(0xFF0000FFu, Pixel(normal, 0, 14 - 3));
    // The rectangles end at rows 15 and 31, which puts the underlines at rows 14 and 30 of the
    // message. The picture itself begins at row 3, hence the subtraction.
    EXPECT_EQ(0xFF0000FFu, Pixel(normal, 79, 14 - 3));
    EXPECT_EQ(0u, Pixel(normal, 79, 13 - 3));
    EXPECT_EQ(0xFFFF0000u, Pixel(focus, 0, 30 - 3));
    EXPECT_EQ(0, letter->x);

    // Hover, press, release: one click, back to focus.
    EXPECT_TRUE(m.IsHitSprite(20, 20));
    // This point lies inside the box around both lines but to the right of the second line's text,
    // so hits are decided by the single rectangles.
    EXPECT_FALSE(m.IsHitSprite(60, 20));
    m.OnMouseMove(20, 20, 0, 0);
    EXPECT_EQ(ZGLSpriteMessage::linkFocus, letter->link->state);
    EXPECT_TRUE(m.OnLButtonDown(20, 20, 0, 0));
    EXPECT_EQ(ZGLSpriteMessage::linkPushing, letter->link->state);
    EXPECT_TRUE(m.OnLButtonUp(20, 20, 0, 0));
    EXPECT_EQ(1, m.clicks);
    EXPECT_EQ(SString(u"http://x"), m.href);
    EXPECT_EQ(ZGLSpriteMessage::linkFocus, letter->link->state);
    // Press, move off, release: no click.
    EXPECT_TRUE(m.OnLButtonDown(5, 5, 0, 0));
    // Leaving the link while the button is down cancels the press. The release at (5, 5) is back
    // over the link and still must not count as a click.
    m.OnMouseMove(150, 150, 0, 0);
    EXPECT_EQ(ZGLSpriteMessage::linkNormal, letter->link->state);
    EXPECT_FALSE(m.OnLButtonUp(150, 150, 0, 0));
    EXPECT_FALSE(m.OnLButtonUp(5, 5, 0, 0));
    EXPECT_EQ(1, m.clicks);
    m.OnMouseMove(5, 5, 0, 0);
    m.OnMouseLeave(0, 0);
    EXPECT_EQ(ZGLSpriteMessage::linkNormal, letter->link->state);
    EXPECT_EQ(nullptr, m.GetHoveredLink());

    // Drawn with the current state's image.
    m.FlushMessage();
    raster_test::RecordingPainter painter;
    ZerovaGL::ZGLPaintParameter p;
    m.PaintImage(&painter, &p, nullptr);
    ASSERT_EQ(1u, painter.images.size());
    // The pointer has left, so the normal picture is used, and one image covers both lines.
    EXPECT_EQ(normal, painter.images[0].source);
}

TEST_F(SpriteMessageTest, RepaintAreaGrowsWithTheFadeIn) {
    ZGLSpriteText::TextStyle s = Style(199);
    s.font.nSize = 20;
    message.SetTextStyle(s);
    message.AddMessageText(SString(u"AB"));
    ZGLRect plain;
    ASSERT_TRUE(message.GetRectangle(&plain));
    ZGLSpriteMessage::ViewActionStyle v;
    v.vZoom = {1.5f, 1.5f};
    v.vMove = {-3.0f, 4.0f};
    message.SetViewActionStyle(v);
    ZGLRect grown;
    ASSERT_TRUE(message.GetRectangle(&grown));
    // At size 20 a zoom of 1.5 adds 20 * 0.5 = 10 pixels on every side. The movement widens just
    // the side it points to: -3 goes to the left edge and 4 to the bottom, while the right and top
    // edges get the zoom's share alone.
    EXPECT_EQ(plain.left - 10 - 3, grown.left);
    EXPECT_EQ(plain.top - 10, grown.top);
    EXPECT_EQ(plain.right + 10, grown.right);
    EXPECT_EQ(plain.bottom + 10 + 4, grown.bottom);
    ZGLRect bounds;
    ASSERT_TRUE(message.GetCircumscribedRect(&bounds));
    EXPECT_EQ(1, bounds.left);

    // Without letters the area is empty at the writable corner, even at
    // the edge of the 32-bit range.
    s.context.rectWritable = {INT32_MIN, INT32_MIN, 0, 0};
    // An empty area has its right and bottom below its left and top. Taking one from INT32_MIN
    // would overflow, so this corner shows that the empty form is built without that step.
    message.SetTextStyle(s);
    message.ClearMessage();
    ASSERT_TRUE(message.GetRectangle(&bounds));
    EXPECT_LT(bounds.right, bounds.left);
    EXPECT_LT(bounds.bottom, bounds.top);
}

TEST_F(SpriteMessageTest, StoredFormRoundTripsAndReportsShortStreams) {
    Speed(40, 80);
    Xml(u"ab<font size=\"+4\">c</font><a href=\"h\">link</a>");
    message.OnTimer(30);
    const sprite_test::Bytes record = sprite_test::SaveRecord(&message);
    ASSERT_FALSE(record.empty());
    auto loaded = sprite_test::LoadRecord(record);
    auto* back = SSystem::DynamicCast<ZGLSpriteMessage>(loaded.get());
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(message.GetText(), back->GetText());
    EXPECT_EQ(message.GetMessageCharacterCount(), back->GetMessageCharacterCount());
    EXPECT_EQ(30u, back->GetCurrentTime());
    EXPECT_EQ(message.GetEndTime(), back->GetEndTime());
    EXPECT_EQ(message.GetNextMessagePoint().x, back->GetNextMessagePoint().x);
    EXPECT_EQ(ZerovaGL::kLetteringProhibition[0], back->GetTextStyle().context.strProhibition[0]);
    // Saving the loaded message again must give the same bytes, which also covers the fields that
    // are not compared one by one above.
    EXPECT_EQ(record, sprite_test::SaveRecord(back));

    nbx_test::MemoryFile own;
    // The qualified call writes just the base sprite's part, to learn its length. Cuts then start
    // behind that part, so each failure comes from the message's own fields. The reader is given
    // the bytes after the 60-byte record header, as ReadObject reads the object's data alone.
    ASSERT_EQ(0, message.ZGLSprite::WriteObject(&own));
    const std::size_t header = 4 + 2 * 26 + 4;
    for (std::size_t cut = header + own.Bytes().size(); cut < record.size(); cut += 13) {
        nbx_test::MemoryFile file(
            sprite_test::Bytes(record.begin() + header, record.begin() + cut));
        ZGLSpriteMessage reader;
        EXPECT_EQ(1, reader.ReadObject(&file)) << cut;
    }
    nbx_test::MemoryFile full;
    // The budget covers the sprite's part and 100 bytes more, so the write fails inside the
    // message's own data and the error has to be passed on.
    full.SetWriteBudget(own.Bytes().size() + 100);
    EXPECT_EQ(1, message.WriteObject(&full));

    // The copy is taken before the font changes, so its letter count can serve below as the count
    // from the earlier layout.
    std::unique_ptr<ZerovaGL::ZGLObject> copy(message.Duplicate());
    auto* twin = SSystem::DynamicCast<ZGLSpriteMessage>(copy.get());
    ASSERT_NE(nullptr, twin);
    EXPECT_EQ(message.GetMessageCharacterCount(), twin->GetMessageCharacterCount());
    EXPECT_EQ(message.GetText(), twin->GetText());

    // A new font lays everything out again, shown at once.
    message.SetTextFont(SString(u"Nope;LetterTest"), 0);
    EXPECT_EQ(message.GetEndTime(), message.GetCurrentTime());
    EXPECT_EQ(twin->GetMessageCharacterCount(), message.GetMessageCharacterCount());
}

TEST_F(SpriteMessageTest, MessageStyleReaderAndStoredForm) {
    SSystem::SXMLDocument doc;
    const std::string text = R"(<m><font face="LetterTest" size="20"/><ruby size="9" bold="true"/>
        <link><focus><text color="0xFF00" transparency="0"/></focus></link></m>)";
    nbx_test::MemoryFile file(std::vector<u8>(text.begin(), text.end()));
    ASSERT_EQ(0, doc.Read(&file, &doc));
    ZGLSpriteMessage::MessageStyle style;
    // The ruby element names no face and takes the one from the font element, but keeps its own
    // size. Colour 0xFF00 with transparency 0 becomes opaque green, 0xFF00FF00, for the focus
    // state; the normal state is not mentioned and keeps its default blue.
    ZGLSpriteMessage::ReadMessageStyle(&style, doc.GetChildAt(0));
    EXPECT_EQ(20, style.textStyle.font.nSize);
    EXPECT_EQ(9, style.rubyFont.nSize);
    EXPECT_EQ(2u, style.rubyFont.nStyles);
    EXPECT_EQ(SString(u"LetterTest"), style.rubyFont.strFace);
    EXPECT_EQ(0xFF00FF00u, style.linkDecorations[1].rgbaBody);
    EXPECT_EQ(0xFF0000FFu, style.linkDecorations[0].rgbaBody);
    u8 block[ZGLSpriteMessage::MessageStyle::kStoredSize];
    style.Store(block);
    EXPECT_EQ(9u, nbxLoadLE32(block + 120));
    // The link decorations start at byte 128 and take 28 bytes each, with the body colour 4 bytes
    // in; this is the second one's, the focus state.
    EXPECT_EQ(0xFF00FF00u, nbxLoadLE32(block + 128 + 28 + 4));
    ZGLSpriteMessage::MessageStyle back;
    back.Load(block);
    u8 again[sizeof block];
    // Storing, loading and storing again compares the complete block without naming every field.
    back.Store(again);
    EXPECT_EQ(0, std::memcmp(block, again, sizeof block));
    EXPECT_EQ(1.0f, nbxLoadLEF32(block + 228)) << "vZoom.x";
}

TEST_F(SpriteMessageTest, SkinStylesAndInlinePictures) {
    ZerovaGL::ZGLSkinManager skin;
    const char description[] = R"(<skin><resource><image id="p" src="p.tvq"/></resource>
        <declare_style><style id="big"><font face="LetterTest" size="24"/>
        <arrange left="0" top="0" width="200" height="200"/></style></declare_style></skin>)";
    nbx_test::MemoryFile file(
        sprite_test::SkinPackage({{u"system.inf", sprite_test::Utf8Bytes(description)},
                                  {u"p.tvq", sprite_test::SolidPicture(10, 6, 0xFF00FF00)}}));
    ASSERT_EQ(0, skin.ReadSkinFile(&file, false));
    // Without a skin both do nothing.
    EXPECT_EQ(0, Xml(u"<xfont id=\"p\"/><style id=\"big\">A</style>"));
    ASSERT_EQ(1, message.GetMessageCharacterCount());
    EXPECT_EQ(8, Letter(0).advanceX);

    message.ClearMessage();
    message.AttachSkin(&skin);
    EXPECT_EQ(&skin, message.GetAttachedSkin());
    // The first picture advances by its width, 10, the second by its pitch, 20, so "A" stands at
    // 30 and advances by half of 24. "B" is back at size 16. The unknown picture adds nothing and
    // is no error, which leaves four letters.
    EXPECT_EQ(0, Xml(u"<xfont id=\"p\" offset_y=\"3\"/><xfont id=\"p\" pitch=\"20\"/>"
                     u"<style id=\"big\">A</style>B<xfont id=\"missing\"/>"));
    ASSERT_EQ(4, message.GetMessageCharacterCount());
    EXPECT_EQ(10, Letter(0).advanceX) << "the picture's own width";
    EXPECT_EQ(3, Letter(0).offsetY);
    EXPECT_EQ(10, Letter(1).x);
    EXPECT_EQ(20, Letter(1).advanceX);
    EXPECT_EQ(0xFF00FF00u, Pixel(Letter(1).image.get(), 9, 5));
    EXPECT_EQ(30, Letter(2).x) << "the pen keeps its place";
    EXPECT_EQ(12, Letter(2).advanceX) << "the style's size";
    EXPECT_EQ(8, Letter(3).advanceX) << "running state back after the element";
    EXPECT_EQ(24, message.GetTextStyle().font.nSize) << "the message style stays changed";

    // A picture that passes the right edge starts the next line.
    message.SetTextStyle(Style(15));
    message.ClearMessage();
    ZGLSpriteText::TextStyle s = Style(15);
    // The pictures are only 6 high, so a fixed line pitch gives the second line a known place, 16.
    // Two pictures need 20 pixels where 15 are free, and the pen ends 10 into the new line.
    s.context.pitchLine = 16;
    message.SetTextStyle(s);
    Xml(u"<xfont id=\"p\"/><xfont id=\"p\"/>");
    ASSERT_EQ(2, message.GetMessageCharacterCount());
    EXPECT_EQ(0, Letter(1).x);
    EXPECT_EQ(16, Letter(1).y);
    EXPECT_EQ(10, message.GetNextMessagePoint().x);
}

}  // namespace
