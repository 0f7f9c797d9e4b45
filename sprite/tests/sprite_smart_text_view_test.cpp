// The smart text view with the bitmap test font (ASCII 8 wide, lines 16
// high): paragraphs, lazy layout and placement, wheel and drag, the scroll
// bar link, the view size, copies and the stored form.
#include "sprite/widgets/sprite_smart_text_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/object/object_registration.h"
#include "sprite/sprite_registration.h"
#include "sprite/tests/support/sprite_fixtures.h"
#include "testing/letter_test_font.h"
#include "testing/memory_file.h"

namespace {

using SSystem::SString;
using SSystem::SXMLDocument;
using ZerovaGL::ZGLSprite;
using ZerovaGL::ZGLSpriteMessage;
using ZerovaGL::ZGLSpriteScrollBar;
using ZerovaGL::ZGLSpriteScrollListener;
using ZerovaGL::ZGLSpriteSmartTextView;

// A paragraph as text: text nodes as they are, elements as "<tag>".
std::u16string Describe(const ZGLSpriteSmartTextView::Paragraph& p) {
    std::u16string out;
    // Only the top level is walked, so text and line feeds inside an element do not appear:
    // <font>a</font>c gives "<font>c". Attributes are left out too.
    for (u32 i = 0; i < p.document.GetChildCount(); ++i) {
        const SXMLDocument* node = p.document.GetChildAt(i);
        if (node->GetKind() == SXMLDocument::typeElement)
            out += u"<" + std::u16string(node->GetTag().GetText()) + u">";
        else
            out += node->GetText().GetText();
    }
    return out;
}

// "p0", line feed, "p1", ... as markup.
SString Lines(int count) {
    std::u16string text;
    for (int i = 0; i < count; ++i) {
        // The line feed goes between lines and not after the last, so Lines(3) is
        // "p0&#10;p1&#10;p2" and gives exactly three paragraphs. One at the end would add an empty
        // paragraph.
        if (i)
            text += u"&#10;";
        // The digit wraps with i % 10 so that it stays a single character; from the eleventh line
        // on the texts repeat.
        text += u"p" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
    }
    return SString(text.c_str());
}

// Every test gets a fresh view that already has the test font's style but no text and no view
// size. The tests set these themselves, and the numbers they expect follow from the line height
// and the view height.
class SmartTextViewTest : public ::testing::Test {
protected:
    // The font and the classes are registered before the view gets a style that names the face. A
    // failed ASSERT here ends SetUp, and gtest then skips the test body.
    void SetUp() override {
        ASSERT_TRUE(nbx_test::RegisterLetterTestFont());
        ASSERT_EQ(0, ZerovaGL::zglRegisterGraphicsClasses());
        ASSERT_EQ(0, ZerovaGL::zglRegisterSpriteClasses());
        view.SetMessageStyle(Style(0));
    }

    // The test face, 200 pixels wide and open below.
    static ZGLSpriteMessage::MessageStyle Style(i32 pitchLine) {
        // With a pitchLine of 0 the lines come out 16 high, as the font has it; another value sets
        // the distance itself, so 24 gives paragraphs of 24. The writable rectangle is inclusive,
        // hence 199 for a width of 200.
        ZGLSpriteMessage::MessageStyle s;
        s.textStyle.font.strFace = SString(nbx_test::kLetterTestFace);
        s.textStyle.context.rectWritable = {0, 0, 199, 32766};
        s.textStyle.context.pitchLine = pitchLine;
        return s;
    }

    std::vector<std::u16string> Paragraphs() {
        std::vector<std::u16string> out;
        for (u32 i = 0; i < view.GetParagraphCount(); ++i)
            out.push_back(Describe(*view.GetParagraph(i)));
        return out;
    }

    // The indices of the paragraphs that have a sprite now.
    std::vector<u32> Shown() {
        std::vector<u32> out;
        for (u32 i = 0; i < view.GetParagraphCount(); ++i) {
            // A paragraph holds a message sprite only while it is in view, so a null pointer here
            // means scrolled out or not yet laid out.
            if (view.GetParagraph(i)->message)
                out.push_back(i);
        }
        return out;
    }

    // Gives the sprite's y inside the view, which is the paragraph's top less the scroll position.
    // For an unknown index or a paragraph without a sprite it gives -1e9, which no test expects,
    // so the comparison fails and no null pointer is followed.
    double TopOf(u32 index) {
        const ZGLSpriteSmartTextView::Paragraph* p = view.GetParagraph(index);
        return p && p->message ? p->message->GetParameter().vDst.y : -1e9;
    }

    // A member of the fixture, so it outlives the local sprites, parents and bars of a test body.
    // A test that links it to a local object has to undo the link before that object goes.
    ZGLSpriteSmartTextView view;
};

// A line feed or a br element ends a paragraph and stays with it as its last node, so there is one
// paragraph more than there are breaks, and a break at the very end leaves an empty one. A line
// feed inside an element does not split: the font case stays a single paragraph.
TEST_F(SmartTextViewTest, ParagraphsEndAtLineFeedsAndBreaks) {
    struct Case {
        const char16_t* markup;
        std::vector<std::u16string> paragraphs;
    };
    const Case cases[] = {
        // The reader joins the lines of markup; a line feed is written as a
        // character reference or inside CDATA.
        {u"a&#10;b", {u"a\n", u"b"}},
        {u"<![CDATA[a\nb]]>", {u"a\n", u"b"}},
        {u"a\nb", {u"ab"}},
        {u"a&#10;", {u"a\n", u""}},
        {u"x<br/>y<br/>", {u"x<br>", u"y<br>", u""}},
        {u"<font size=\"20\">a&#10;b</font>c", {u"<font>c"}},
        {u"", {u""}},
    };
    // The same view takes all the markups in turn, so each case also shows that SetText replaces
    // the paragraphs of the case before.
    for (const Case& c : cases) {
        // Copies each UTF-16 unit into a char for the trace message, which is enough because the
        // markups are plain ASCII.
        SCOPED_TRACE(
            std::string(c.markup, c.markup + std::char_traits<char16_t>::length(c.markup)));
        view.SetText(SString(c.markup));
        EXPECT_EQ(c.paragraphs, Paragraphs());
        // GetText returns the markup as it was set, not text put together from the paragraphs:
        // "a\nb" keeps its line feed here although its paragraph reads "ab".
        EXPECT_EQ(SString(c.markup), view.GetText());
    }
    // Each paragraph is a message sprite of its own, one below the other.
    view.SetViewSize(100, 100, false);
    view.SetText(SString(u"a&#10;b"));
    ASSERT_EQ((std::vector<u32>{0, 1}), Shown());
    EXPECT_EQ(2u, view.GetChildCount());
    EXPECT_EQ(0, view.GetParagraph(0)->top);
    EXPECT_EQ(16, view.GetParagraph(0)->height) << "the line feed moved the pen a line down";
    EXPECT_EQ(16, view.GetParagraph(1)->top);
    EXPECT_EQ(16, view.GetParagraph(1)->height) << "a partial last line counts one line";
    EXPECT_EQ(16.0, TopOf(1));
    EXPECT_EQ(1, view.GetParagraph(1)->message->GetMessageCharacterCount());
    EXPECT_FALSE(view.GetParagraph(1)->message->IsMessagePending()) << "shown at once";
    EXPECT_EQ(32, view.GetContentHeight());
}

// Laying out stops at the first paragraph that starts at or below the bottom of the view. In a
// view of 40 the fourth would start at 48, so it gets neither a sprite nor a measured height.
TEST_F(SmartTextViewTest, OnlyParagraphsInViewAreLaidOut) {
    view.SetViewSize(100, 40, false);
    view.SetText(Lines(10));
    // 0-16, 16-32, 32-48: the third reaches below the view's bottom.
    EXPECT_EQ((std::vector<u32>{0, 1, 2}), Shown());
    // A height of -1 marks a paragraph that has not been measured yet.
    EXPECT_EQ(-1, view.GetParagraph(3)->height);
    EXPECT_EQ(48 + 7 * 16, view.GetContentHeight()) << "one line for each unmeasured one";
    // The view reports the whole content height as its range, 160 here, and not the content less
    // the view. An attached scroll bar is given the shorter range.
    EXPECT_EQ(view.GetContentHeight(), view.GetScrollRange(0));
    EXPECT_EQ(0, view.GetScrollRange(ZGLSprite::scrollHorz));

    // The view now covers 20 to 60. Paragraph 1 (16 to 32) is cut at the top and lands at 16 - 20
    // = -4, paragraph 3 (48 to 64) lands at 48 - 20 = 28, and paragraph 4 would start at 64.
    view.SetScrollPos(20, 0);
    EXPECT_EQ(20, view.GetScrollPos(ZGLSprite::scrollVert));
    EXPECT_EQ((std::vector<u32>{1, 2, 3}), Shown()) << "the first left above the view";
    EXPECT_EQ(-4.0, TopOf(1));
    EXPECT_EQ(28.0, TopOf(3));
    // Still three children: the sprite of the paragraph that left the view was also taken out of
    // the child list.
    EXPECT_EQ(3u, view.GetChildCount());

    // The two directions are kept apart. A horizontal position of 5 moves the paragraphs to x = -5
    // and leaves the vertical position at 20.
    view.SetScrollPos(5, ZGLSprite::scrollHorz);
    EXPECT_EQ(5, view.GetScrollPos(ZGLSprite::scrollHorz));
    EXPECT_EQ(20, view.GetScrollPos(0));
    EXPECT_EQ(-5.0, view.GetParagraph(2)->message->GetParameter().vDst.x);

    // Back at the top the first paragraph gets a new sprite; heights stay.
    view.SetScrollPos(0, 0);
    EXPECT_EQ((std::vector<u32>{0, 1, 2}), Shown());
    // Paragraph 3 has lost its sprite again but keeps the top and height measured while it was
    // shown. So four paragraphs count as measured (64) and six are still estimated at 16 each.
    EXPECT_EQ(48, view.GetParagraph(3)->top);
    EXPECT_EQ(16, view.GetParagraph(3)->height);
    EXPECT_EQ(64 + 6 * 16, view.GetContentHeight());
}

// A wheel delta of 256 scrolls by one line pitch, and smaller deltas by their share of it: 128 *
// 24 / 256 = 12.
TEST_F(SmartTextViewTest, WheelStepsByLinePitchAndHoldsTheRange) {
    view.SetMessageStyle(Style(24));
    view.SetViewSize(100, 30, false);
    view.SetText(Lines(10));
    struct Step {
        i32 delta;
        i32 position;
    };
    // Ten paragraphs of 24 in a view of 30: the range grows to 240 - 30.
    const Step steps[] = {{256, 24}, {128, 36}, {-512, 0}, {-256, 0}, {256 * 100, 210}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.delta);
        // The wheel message counts as handled even when the position is already at its limit and
        // nothing moves.
        EXPECT_TRUE(view.OnMouseWheel(s.delta, 0, 0, 0, 0));
        EXPECT_EQ(s.position, view.GetScrollPos(0));
    }
    EXPECT_EQ(240, view.GetContentHeight()) << "every paragraph measured at the end";

    // Content shorter than the view does not move.
    view.SetText(Lines(1));
    // Sets the start position explicitly, so the check below does not depend on what SetText does
    // with the old position of 210.
    view.SetScrollPos(0, 0);
    EXPECT_TRUE(view.OnMouseWheel(256, 0, 0, 0, 0));
    EXPECT_EQ(0, view.GetScrollPos(0));
}

// The press point and the scroll position at that moment are the base of a drag. Each move scrolls
// by the distance from them, and the result is held between 0 and the content height less the view
// height.
TEST_F(SmartTextViewTest, DragMovesTheContentWithThePointer) {
    ZGLSprite parent;
    // The view needs a parent here because the mouse capture is asked of the parent.
    parent.AddChild(&view);
    view.SetViewSize(100, 40, false);
    view.SetText(Lines(10));
    EXPECT_TRUE(view.OnLButtonDown(10, 50, 0, 0));
    EXPECT_EQ(&view, parent.GetMouseCapture());
    view.OnMouseMove(10, 50.3, 0, 0);
    EXPECT_EQ(0, view.GetScrollPos(0)) << "less than half a pixel";
    view.OnMouseMove(10, 40, 0, 0);
    EXPECT_EQ(10, view.GetScrollPos(0)) << "10 pixels up scrolls the content up by 10";
    view.OnMouseMove(10, 60, 0, 0);
    EXPECT_EQ(0, view.GetScrollPos(0)) << "held at the top";
    // Distances far beyond the range of i32 have to be limited while they are still floating
    // point, since converting such a double to an integer is undefined in C++. The first move goes
    // to the top, the second to the end at 160 - 40 = 120.
    view.OnMouseMove(10, 1e300, 0, 0);
    view.OnMouseMove(10, -1e300, 0, 0);
    EXPECT_EQ(view.GetContentHeight() - 40, view.GetScrollPos(0)) << "held at the end";
    const i32 end = view.GetScrollPos(0);
    EXPECT_TRUE(view.OnLButtonUp(10, 0, 0, 0));
    EXPECT_EQ(nullptr, parent.GetMouseCapture());
    view.OnMouseMove(10, 500, 0, 0);
    EXPECT_EQ(end, view.GetScrollPos(0)) << "no drag after the release";

    // Leaving ends a drag too, and so does losing the capture.
    view.OnLButtonDown(0, 0, 0, 0);
    view.OnMouseLeave(0, 0);
    // Would scroll from 120 to 20 if the drag were still alive, so an unchanged position shows
    // that it ended.
    view.OnMouseMove(0, 100, 0, 0);
    EXPECT_EQ(end, view.GetScrollPos(0));
    view.OnLButtonDown(0, 0, 0, 0);
    ZGLSprite other;
    // The second sprite must sit under the same parent, because taking the capture there is what
    // takes it away from the view.
    parent.AddChild(&other);
    other.SetMouseCapture();
    view.OnMouseMove(0, 100, 0, 0);
    EXPECT_EQ(end, view.GetScrollPos(0));
    // Neither the view nor the other sprite may stay linked to the parent, as these objects are
    // destroyed at different times: the locals when the body ends, the view with the fixture.
    parent.DetachAllChildren();
}

TEST_F(SmartTextViewTest, ScrollBarFollowsAndDrivesTheView) {
    ZGLSpriteScrollBar bar;
    view.SetViewSize(100, 40, false);
    view.SetText(Lines(10));
    view.AttachScrollBar(&bar, ZGLSprite::scrollHorz);
    EXPECT_EQ(nullptr, view.GetAttachedScrollBar()) << "only a vertical bar";
    view.AttachScrollBar(&bar, 0);
    ASSERT_EQ(&bar, view.GetAttachedScrollBar());
    // The link has two halves. AttachScrollBar lets the view update the bar, and the listener set
    // here lets the bar report its moves to the view; with only one of them the other direction
    // stays silent.
    bar.AttachScrollListener(static_cast<ZGLSpriteScrollListener*>(&view));
    EXPECT_EQ(view.GetContentHeight() - 40, bar.GetScrollRange(0));

    // Two wheel steps of 256 at a line height of 16 give 32, and the bar takes over both position
    // and range.
    EXPECT_TRUE(view.OnMouseWheel(512, 0, 0, 0, 0));
    EXPECT_EQ(32, bar.GetScrollPos(0)) << "the bar follows the wheel";
    EXPECT_EQ(view.GetContentHeight() - 40, bar.GetScrollRange(0));

    bar.SetScrollPos(50, 0);
    // The listener is told by this call. The view then covers 50 to 90, which is paragraphs 3 (48
    // to 64), 4 (64 to 80) and 5 (80 to 96).
    bar.NotifyScroll(ZGLSpriteScrollListener::reasonDrag);
    EXPECT_EQ(50, view.GetScrollPos(0)) << "the view follows the bar";
    EXPECT_EQ((std::vector<u32>{3, 4, 5}), Shown());
    EXPECT_FALSE(view.OnScroll(&bar, ZGLSpriteScrollListener::reasonDrag));

    ZGLSpriteScrollBar another;
    view.DetachScrollBar(&another, 0);
    EXPECT_EQ(&bar, view.GetAttachedScrollBar()) << "another bar is not detached";
    view.DetachScrollBar(&bar, ZGLSprite::scrollVert);
    EXPECT_EQ(nullptr, view.GetAttachedScrollBar());
}

TEST_F(SmartTextViewTest, ViewSizeBufferAndRectangle) {
    ZGLRect rect;
    EXPECT_FALSE(view.GetRectangle(&rect)) << "nothing shown and no size";
    ASSERT_EQ(0, view.SetViewSize(120, 40, true));
    EXPECT_TRUE(view.IsBuffered());
    view.SetPosition(10, 20);
    // The rectangle is inclusive: a width of 120 at x = 10 ends at 10 + 120 - 1 = 129, a height of
    // 40 at y = 20 ends at 59.
    ASSERT_TRUE(view.GetRectangle(&rect));
    EXPECT_EQ(10, rect.left);
    EXPECT_EQ(20, rect.top);
    EXPECT_EQ(129, rect.right);
    EXPECT_EQ(59, rect.bottom);
    ASSERT_EQ(0, view.SetViewSize(50, 30, false));
    EXPECT_FALSE(view.IsBuffered());
    // The size of 50 x 30 set before is not kept when the buffer cannot be made; width goes to 0,
    // so callers must set a size again.
    EXPECT_NE(0, view.SetViewSize(-5, 30, true));
    EXPECT_EQ(0, view.GetViewWidth()) << "a failed buffer leaves no size";
    view.SetViewSize(50, 30, false);
    view.ClearViewSize();
    EXPECT_EQ(0, view.GetViewHeight());
    EXPECT_FALSE(view.GetRectangle(&rect));
}

TEST_F(SmartTextViewTest, StyleAndFontReachTheParagraphs) {
    ZGLSpriteMessage::MessageStyle s = Style(0);
    s.textStyle.font.nSize = 20;
    // A ruby font with no size and no face is filled in from the text font: the same face and 20 *
    // 2 / 5 = 8.
    s.rubyFont = {0, 0, SString()};
    s.linkDecorations[1].rgbaBody = 0xFF123456;
    view.SetMessageStyle(s);
    EXPECT_EQ(SString(nbx_test::kLetterTestFace), view.GetMessageStyle().rubyFont.strFace);
    EXPECT_EQ(8, view.GetMessageStyle().rubyFont.nSize) << "2/5 of the text size";
    view.SetViewSize(100, 40, false);
    view.SetText(SString(u"a"));
    const ZGLSpriteMessage* m = view.GetParagraph(0)->message.get();
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(0xFF123456u, m->GetMessageStyle().linkDecorations[1].rgbaBody);
    EXPECT_EQ(8, m->GetMessageStyle().rubyFont.nSize);
    // Compares the pointers, not the text. With separate lists, neither style depends on how long
    // the other one lives.
    EXPECT_NE(m->GetMessageStyle().textStyle.context.strProhibition,
              view.GetMessageStyle().textStyle.context.strProhibition)
        << "the message keeps a list of its own";

    EXPECT_EQ(1, m->GetMessageCharacterCount());

    // A single face that is not known is taken as it stands. In a list split by semicolons the
    // known face is picked, so the second call stores LetterTest without the rest of the list.
    view.SetTextFont(SString(u"NoSuchFace"), 99);
    EXPECT_EQ(SString(u"NoSuchFace"), view.GetMessageStyle().textStyle.font.strFace);
    view.SetTextFont(SString(u"NoSuchFace;LetterTest"), 99);
    EXPECT_EQ(SString(u"LetterTest"), view.GetMessageStyle().textStyle.font.strFace);
    EXPECT_EQ(SString(u"LetterTest"), view.GetMessageStyle().rubyFont.strFace);
    EXPECT_EQ(20, view.GetMessageStyle().textStyle.font.nSize) << "the size is ignored";
    // The pointer must be fetched again, because a new font lays the paragraphs out anew and the
    // message sprite from before may be gone.
    m = view.GetParagraph(0)->message.get();
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(SString(u"LetterTest"), m->GetMessageStyle().textStyle.font.strFace)
        << "laid out again";
}

// The view is both a sprite and a scroll listener, two bases at different addresses within one
// object. The casts must return the address of the part asked for, from either part, and null for
// a class the object is not.
TEST_F(SmartTextViewTest, CreatedByNameAndCastToEitherPart) {
    std::unique_ptr<SSystem::SObject> made(
        ZerovaGL::ZGLObject::CreateObjectByName(u"ZerovaGL::ZGLSpriteSmartTextView"));
    ASSERT_NE(nullptr, made);
    EXPECT_STREQ("ZerovaGL::ZGLSpriteSmartTextView", made->GetClassName());
    auto* asView = SSystem::DynamicCast<ZGLSpriteSmartTextView>(made.get());
    ASSERT_NE(nullptr, asView);
    EXPECT_EQ(static_cast<ZGLSprite*>(asView), SSystem::DynamicCast<ZGLSprite>(made.get()));
    EXPECT_EQ(static_cast<ZGLSpriteScrollListener*>(asView),
              SSystem::DynamicCast<ZGLSpriteScrollListener>(made.get()));
    EXPECT_EQ(static_cast<ZGLSprite*>(asView), SSystem::DynamicCast<ZerovaGL::ZGLObject>(
                                                   static_cast<ZGLSpriteScrollListener*>(asView)));
    EXPECT_EQ(nullptr, SSystem::DynamicCast<ZGLSpriteScrollBar>(made.get()));
}

TEST_F(SmartTextViewTest, DuplicateShowsTheSameTextWithItsOwnParagraphs) {
    view.SetViewSize(100, 40, true);
    view.SetText(Lines(5));
    view.SetID(SString(u"log"));
    std::unique_ptr<ZerovaGL::ZGLObject> made(view.Duplicate());
    auto* copy = SSystem::DynamicCast<ZGLSpriteSmartTextView>(made.get());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(view.GetText(), copy->GetText());
    EXPECT_EQ(SString(u"log"), copy->GetID());
    EXPECT_TRUE(copy->IsBuffered());
    EXPECT_EQ(40, copy->GetViewHeight());
    // Three paragraphs are in a view of 40, so six children would mean that the original's
    // paragraph sprites were copied on top of the copy's own.
    EXPECT_EQ(3u, copy->GetChildCount()) << "its own paragraphs only";
    for (u32 i = 0; i < copy->GetChildCount(); ++i) {
        EXPECT_EQ(copy, copy->GetChildAt(i)->GetParent());
    }
}

TEST_F(SmartTextViewTest, StoredFormRoundTripsWithoutParagraphSprites) {
    view.SetMessageStyle(Style(24));
    view.SetViewSize(100, 40, true);
    view.SetText(Lines(6));
    // With a pitch of 24 the view covers 30 to 70, so paragraphs 1 (24 to 48) and 2 (48 to 72)
    // have sprites.
    view.SetScrollPos(30, 0);
    // An ordinary child, owned by the view, which has to be stored while the paragraph sprites
    // next to it in the child list must not be.
    view.AddOwnedChild(new ZGLSprite);
    const sprite_test::Bytes first = sprite_test::SaveRecord(&view);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(3u, view.GetChildCount()) << "the paragraphs are children again";

    std::unique_ptr<ZerovaGL::ZGLObject> loaded = sprite_test::LoadRecord(first);
    auto* back = SSystem::DynamicCast<ZGLSpriteSmartTextView>(loaded.get());
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(view.GetText(), back->GetText());
    EXPECT_EQ(30, back->GetScrollPos(0));
    EXPECT_EQ(100, back->GetViewWidth());
    EXPECT_TRUE(back->IsBuffered());
    EXPECT_EQ(24, back->GetMessageStyle().textStyle.context.pitchLine);
    EXPECT_EQ(SString(nbx_test::kLetterTestFace), back->GetMessageStyle().rubyFont.strFace);
    EXPECT_NE(nullptr, back->GetMessageStyle().textStyle.context.strProhibition);
    EXPECT_EQ(3u, back->GetChildCount()) << "one stored child and two paragraphs";
    // Equal bytes show that the paragraph sprites rebuilt on reading do not find their way into
    // the next record.
    EXPECT_EQ(first, sprite_test::SaveRecord(back));

    // No prohibition list, no faces: stored as absent, read back absent.
    ZGLSpriteMessage::MessageStyle bare = Style(0);
    bare.textStyle.font.strFace = SString();
    bare.textStyle.context.strProhibition = nullptr;
    view.SetMessageStyle(bare);
    const sprite_test::Bytes second = sprite_test::SaveRecord(&view);
    // The assignment deletes the object that back points into, so back has to be set again before
    // it is used.
    loaded = sprite_test::LoadRecord(second);
    back = SSystem::DynamicCast<ZGLSpriteSmartTextView>(loaded.get());
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(nullptr, back->GetMessageStyle().textStyle.context.strProhibition);
    EXPECT_TRUE(back->GetMessageStyle().textStyle.font.strFace.IsNull());
    EXPECT_EQ(second, sprite_test::SaveRecord(back));
}

TEST_F(SmartTextViewTest, ShortStoredFormsFail) {
    view.SetViewSize(100, 40, false);
    view.SetText(Lines(3));
    // Every cut after the sprite's part fails, on reading and on writing.
    EXPECT_EQ(-1, sprite_test::FirstCutNotFailing(view));
    nbx_test::MemoryFile again;
    ASSERT_EQ(0, view.WriteObject(&again));
    // Writing leaves the position at the end, so the file is rewound first. The full stream must
    // load, which shows that the failures above come from the cuts.
    again.SetPosition(0);
    ZGLSpriteSmartTextView target;
    EXPECT_EQ(0, target.ReadObject(&again));
    EXPECT_EQ(3u, target.GetParagraphCount());
}

TEST_F(SmartTextViewTest, StoredBufferSizeBeyondTheLimitFails) {
    view.SetViewSize(100, 40, true);
    nbx_test::MemoryFile file;
    ASSERT_EQ(0, view.WriteObject(&file));
    std::vector<u8> bytes = file.Bytes();
    // Width and height follow the buffer flag near the end: flag, w, h, x,
    // y, then the empty text's count.
    const std::size_t at = bytes.size() - 4 - 16;
    // Makes sure the offset still hits the width before it is changed; a new field at the end of
    // the stored form would move it.
    ASSERT_EQ(100, bytes[at]);
    // Sets the second byte of a little-endian word: 0x8064 = 32768 + 100.
    bytes[at + 1] = 0x80;  // 32868 wide
    nbx_test::MemoryFile hostile(bytes);
    ZGLSpriteSmartTextView target;
    EXPECT_EQ(1, target.ReadObject(&hostile));
    EXPECT_EQ(0, target.GetViewWidth()) << "no buffer of that size was made";
}

}  // namespace
