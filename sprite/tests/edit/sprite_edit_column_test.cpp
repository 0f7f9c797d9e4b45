// The line-number column over an edit sprite, with the bitmap test font
// (digits 8 wide, a 6 x 10 glyph at (1, 3), lines 16 high): the number
// area, which lines get numbers and where, colours, the listener chain,
// copies and the stored form.
#include "sprite/widgets/edit/sprite_edit_column.h"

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
using ZerovaGL::ZGLSprite;
using ZerovaGL::ZGLSpriteEdit;
using ZerovaGL::ZGLSpriteEditColumn;
using ZerovaGL::ZGLSpriteEditListener;

// Counts what an edit reports.
class RecordingListener : public ZGLSpriteEditListener {
public:
    // The counters ignore which edit reports, so one listener can serve several edits in turn, as
    // the listener chain test does.
    void OnTextChanged(ZGLSpriteEdit*) override { ++textChanges; }
    void OnSelectionChanged(ZGLSpriteEdit*) override { ++selectionChanges; }
    void OnScrolled(ZGLSpriteEdit*) override { ++scrolls; }
    // The text is replaced through the reference. A caller that passes a string to the column and
    // gets "filtered" back knows the call went all the way to this listener.
    void OnFilterText(ZGLSpriteEdit*, SString& text) override { text = SString(u"filtered"); }

    // Running totals that nothing resets. Attaching, laying out and setting text may already have
    // raised them, so the test compares with values saved just before the calls it makes.
    int textChanges = 0;
    int selectionChanges = 0;
    int scrolls = 0;
};

// Tells which listener it had when it was deleted.
class WatchedEdit : public ZGLSpriteEdit {
public:
    // The destructor writes through `seen`, so the pointer's target must outlive the edit. The
    // column is a fixture member and lives longer than a test's locals, which is why the test
    // detaches each watched edit before it ends.
    explicit WatchedEdit(const ZGLSpriteEditListener** seen) : seen(seen) {}
    // Runs before the base class destructor, while the edit's listener can still be read.
    ~WatchedEdit() override { *seen = GetEditListener(); }

private:
    const ZGLSpriteEditListener** seen;
};

// Colours the line that starts at 2 green, remembers the lines asked for.
class GreenSecondLine : public ZGLSpriteEditColumn::Listener {
public:
    // Asked by the column while it draws numbers, once for each line that gets one. The two
    // vectors grow together, so entry i of both belongs to the same number.
    u32 GetLineNumberColor(ZGLSpriteEditColumn*, ZGLSpriteEdit*, u32 lineStart,
                           ZerovaGL::ZGLImageObject*, i32 y) override {
        starts.push_back(lineStart);
        ys.push_back(y);
        // With the one-letter lines of Lines(), position 2 is the start of the second line.
        // kRenderedColor leaves the number's pixels as they were drawn.
        return lineStart == 2 ? 0xFF00FF00 : ZGLSpriteEditColumn::kRenderedColor;
    }
    std::vector<u32> starts;
    std::vector<i32> ys;
};

// "1" to "n", one a line.
SString Lines(int n, bool trailingBreak = false) {
    std::u16string text;
    for (int i = 1; i <= n; ++i) {
        text += std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
        // Breaks stand between lines. With `trailingBreak` one also follows the last, which adds
        // an empty line at the end.
        if (i < n || trailingBreak)
            text += u"\n";
    }
    return SString(text.c_str());
}

// The edit is made in SetUp but not attached, so a test can give it a listener first. Once SetEdit
// has taken it, the column owns it; a test that never attaches it must delete it.
class EditColumnTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The font must be known before SetNumberFont, as the column measures its digits with it.
        // The classes must be registered before a test loads or creates a column by name.
        ASSERT_TRUE(nbx_test::RegisterLetterTestFont());
        ASSERT_EQ(0, ZerovaGL::zglRegisterGraphicsClasses());
        ASSERT_EQ(0, ZerovaGL::zglRegisterSpriteClasses());
        ZGLSpriteEditColumn::NumberFont font;
        font.nSize = 16;
        font.strFace = SString(nbx_test::kLetterTestFace);
        // The margins add a fixed 6 pixels to the number area: with an area of 8, the edit starts
        // at x 14.
        font.nLeftMargin = 2;
        font.nRightMargin = 4;
        column.SetNumberFont(font);
        edit = NewEdit();
    }

    static ZGLSpriteEdit* NewEdit() {
        auto* made = new ZGLSpriteEdit;
        // Only the font face is changed in a copy of the default style, so default settings such
        // as line wrapping stay in force.
        ZGLSpriteEdit::EditStyle style = made->GetEditStyle();
        style.textStyle.font.strFace = SString(nbx_test::kLetterTestFace);
        made->SetEditStyle(style);
        return made;
    }

    // Lays the column out at 200 x 160 around `edit` with the text.
    void Show(const SString& text) {
        // Attaching comes before the text, so that the column is already listening when SetText
        // reports the change. A failed assertion here leaves only this helper, not the test that
        // called it.
        ASSERT_EQ(0, column.SetEdit(edit));
        column.SetLayoutSize(200, 160);
        edit->SetText(text);
    }

    u32 NumberPixel(i32 x, i32 y) {
        // Draws first, so the pixel reflects the present text, font and listener. Coordinates are
        // those of the number image, which includes the left margin.
        column.DrawNumbers();
        return sprite_test::PixelAt(column.GetNumberImage(), x, y);
    }

    ZGLSpriteEditColumn column;
    ZGLSpriteEdit* edit = nullptr;  // the column's once set
};

TEST_F(EditColumnTest, NumberAreaHoldsTheDigitsOfTheLineCount) {
    // The pitch comes from the number font alone; no edit is attached yet.
    EXPECT_EQ(8, column.GetDigitPitch());
    struct Case {
        int lines;
        i32 minWidth;
        i32 area;
    };
    // The area is the larger of digits * 8 and the minimum width: 10 lines need 2 * 8 = 16, but a
    // minimum of 30 wins. The step from 10 lines back to 1 shows that the area shrinks again.
    const Case cases[] = {{9, 0, 8}, {10, 0, 16}, {10, 30, 30}, {1, 0, 8}, {100, 0, 24}};
    ASSERT_EQ(0, column.SetEdit(edit));
    column.SetLayoutSize(200, 160);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        ZGLSpriteEditColumn::NumberFont font = column.GetNumberFont();
        font.nMinWidth = c.minWidth;
        column.SetNumberFont(font);
        edit->SetText(Lines(c.lines));
        ASSERT_EQ(static_cast<u32>(c.lines), edit->GetLineCount());
        EXPECT_EQ(c.area, column.GetNumberAreaWidth());
        // For 10 lines without a minimum this is 2 + 4 + 16 = 22: the edit starts at x 22 and is
        // 200 - 22 = 178 wide.
        const i32 f = 2 + 4 + c.area;
        EXPECT_EQ(f, edit->GetParameter().vDst.x) << "the edit right of the numbers";
        i32 w = 0, h = 0;
        edit->GetImageSize(&w, &h);
        EXPECT_EQ(200 - f, w);
        EXPECT_EQ(160, h);
        // The writable rectangle's right edge is the last usable pixel, not one past it: 177 for
        // an edit 178 wide.
        EXPECT_EQ(200 - f - 1, edit->GetEditStyle().textStyle.context.rectWritable.right);
        ASSERT_NE(nullptr, column.GetNumberImage());
        // The number image takes in both margins, so image and edit together fill the 200 pixels
        // without a gap.
        EXPECT_EQ(f, column.GetNumberImage()->GetImageWidth());
        EXPECT_EQ(160, column.GetNumberImage()->GetImageHeight());
    }
}

// The column arranges its parts only once it has a size: until then the edit stays at x 0 and
// there is no number image.
TEST_F(EditColumnTest, WithoutALayoutSizeNothingIsLaidOut) {
    ASSERT_EQ(0, column.SetEdit(edit));
    edit->SetText(Lines(3));
    EXPECT_EQ(nullptr, column.GetNumberImage());
    EXPECT_EQ(0, edit->GetParameter().vDst.x);
    EXPECT_EQ(1, column.SetEdit(nullptr));
    EXPECT_EQ(edit, column.GetEdit()) << "a null edit changes nothing";
}

TEST_F(EditColumnTest, OnlyLinesWithTextGetNumbers) {
    GreenSecondLine colors;
    column.SetColorListener(&colors);
    struct Case {
        SString text;
        std::vector<u32> starts;
        std::vector<i32> ys;
    };
    // The edit is 186 wide: 23 letters to a row; lines wrap by default.
    const std::u16string wrapped(30, u'x');
    // A line holding only its break still gets a number: in "a\r\n\r\nb" the second line starts at
    // 3 and "b" at 5. In the wrapped case 30 letters take two rows, so "y", at position 31, has
    // its number at 2 * 16 = 32.
    const Case cases[] = {
        {Lines(3), {0, 2, 4}, {0, 16, 32}},
        {Lines(2, true), {0, 2}, {0, 16}},  // the last, empty line has none
        {SString(u"a\r\n\r\nb"), {0, 3, 5}, {0, 16, 32}},
        {SString(u""), {}, {}},
        {SString((wrapped + u"\ny").c_str()), {0, 31}, {0, 32}},  // one number a line
    };
    Show(Lines(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::u16string(c.text.GetText()).size());
        edit->SetText(c.text);
        // Cleared after SetText, so that only the requests of the DrawNumbers call below are
        // compared.
        colors.starts.clear();
        colors.ys.clear();
        column.DrawNumbers();
        EXPECT_EQ(c.starts, colors.starts);
        EXPECT_EQ(c.ys, colors.ys);
    }
}

TEST_F(EditColumnTest, NumbersAreRightAlignedCentredAndColoured) {
    GreenSecondLine colors;
    column.SetColorListener(&colors);
    Show(Lines(3));
    // Area 8 from x 2: the digit's glyph at x 2 + 1, y (16 - 10) / 2 + 3.
    EXPECT_EQ(0xFFFFFFFFu, NumberPixel(3, 6));
    // The 6 x 10 glyph covers x 3 to 8 and y 6 to 15. These two checks hit opposite corners; the
    // next three look just outside its left, right and top edges.
    EXPECT_EQ(0xFFFFFFFFu, NumberPixel(8, 15));
    EXPECT_EQ(0u, NumberPixel(2, 6));
    EXPECT_EQ(0u, NumberPixel(9, 6));
    EXPECT_EQ(0u, NumberPixel(3, 5));
    // The second number in the listener's colour (white scaled to it).
    // Each channel 255 scaled by 255 / 256.
    EXPECT_EQ(0xFE00FE00u, NumberPixel(3, 16 + 6));
    // The listener returned kRenderedColor for this line, so its pixels are not scaled and keep
    // the full 255.
    EXPECT_EQ(0xFFFFFFFFu, NumberPixel(3, 32 + 6)) << "the third as rendered";

    // A wider area moves the digits to its right end at 2 + 30.
    ZGLSpriteEditColumn::NumberFont font = column.GetNumberFont();
    // The area now spans x 2 to 31: the last digit's cell starts at 24 and the one before it at
    // 16. Each glyph begins one pixel into its cell.
    font.nMinWidth = 30;
    column.SetNumberFont(font);
    edit->SetText(Lines(10));
    column.SetColorListener(nullptr);
    EXPECT_EQ(0xFFFFFFFFu, NumberPixel(24 + 1, 9 * 16 + 6)) << "line 10: '0' at the end";
    EXPECT_EQ(0xFFFFFFFFu, NumberPixel(16 + 1, 9 * 16 + 6)) << "line 10: '1' before it";
    EXPECT_EQ(0u, NumberPixel(15, 9 * 16 + 6));
    EXPECT_EQ(0xFFFFFFFFu, NumberPixel(24 + 1, 8 * 16 + 6)) << "line 9 has one digit";
    EXPECT_EQ(0u, NumberPixel(16 + 1, 8 * 16 + 6));
}

TEST_F(EditColumnTest, FormerListenerHearsThroughTheColumnAndReturns) {
    RecordingListener former;
    edit->SetEditListener(&former);
    Show(Lines(2));
    // The column has more than one base, so its address is first converted to the listener type
    // that GetEditListener returns.
    const ZGLSpriteEditListener* self = &column;
    EXPECT_EQ(self, edit->GetEditListener());
    EXPECT_EQ(&former, column.GetNextListener());
    EXPECT_EQ(1, former.textChanges) << "SetText reached it through the column";
    const int selections = former.selectionChanges;
    const int scrolls = former.scrolls;
    // The column's callbacks are called directly, as the edit would call them, to show that each
    // is passed on to the former listener.
    column.OnSelectionChanged(edit);
    column.OnScrolled(edit);
    SString typed(u"x");
    column.OnFilterText(edit, typed);
    EXPECT_EQ(selections + 1, former.selectionChanges);
    EXPECT_EQ(scrolls + 1, former.scrolls);
    EXPECT_EQ(SString(u"filtered"), typed);
    EXPECT_TRUE(column.IsNumbersDirty()) << "a scroll redraws the numbers";
    // Redraws the pending numbers, which clears the mark set by the scroll.
    column.UpdateChildrenBuffer(-1);
    EXPECT_FALSE(column.IsNumbersDirty());

    // The owned edit is deleted with its former listener given back.
    const ZGLSpriteEditListener* atDeletion = nullptr;
    auto* watched = new WatchedEdit(&atDeletion);
    watched->SetEditListener(&former);
    // Replaces an edit while one is attached. The fixture's `edit` is no longer the column's from
    // here on and is not used again.
    ASSERT_EQ(0, column.SetEdit(watched));
    EXPECT_EQ(self, watched->GetEditListener());
    EXPECT_EQ(1u, column.GetChildCount()) << "the first edit was let go";
    EXPECT_EQ(0, column.DetachEdit());
    // The pointer was null until the destructor ran, so this shows both that DetachEdit deleted
    // the edit and that the former listener was put back before that.
    EXPECT_EQ(&former, atDeletion);
    EXPECT_EQ(nullptr, column.GetEdit());
    EXPECT_EQ(nullptr, column.GetNextListener());
    EXPECT_EQ(0u, column.GetChildCount());

    // An edit without a listener gets none back.
    auto* bare = new WatchedEdit(&atDeletion);
    ASSERT_EQ(0, column.SetEdit(bare));
    // The column is already this edit's listener. Attaching again without a check would make it
    // record itself as the next listener and pass calls to itself.
    EXPECT_EQ(0, column.SetEdit(bare)) << "the same edit again changes nothing";
    EXPECT_EQ(bare, column.GetEdit());
    column.DetachEdit();
    // The variable still held the former listener from the first edit, so null here was written by
    // this edit's destructor.
    EXPECT_EQ(nullptr, atDeletion);
}

TEST_F(EditColumnTest, StoredFormKeepsFontAndEditButNotTheSize) {
    ZGLSpriteEditColumn::NumberFont font = column.GetNumberFont();
    // Wider than the 8 pixels that four lines need, so after loading the minimum decides the area,
    // and the edit should stand at 2 + 4 + 12 = 18.
    font.nMinWidth = 12;
    font.nStyles = 2;
    column.SetNumberFont(font);
    Show(Lines(4));
    const sprite_test::Bytes first = sprite_test::SaveRecord(&column);
    ASSERT_FALSE(first.empty());
    std::unique_ptr<ZerovaGL::ZGLObject> loaded = sprite_test::LoadRecord(first);
    auto* back = SSystem::DynamicCast<ZGLSpriteEditColumn>(loaded.get());
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(12, back->GetNumberFont().nMinWidth);
    EXPECT_EQ(2u, back->GetNumberFont().nStyles);
    EXPECT_EQ(6, back->GetNumberFont().nRightMargin + back->GetNumberFont().nLeftMargin);
    EXPECT_EQ(SString(nbx_test::kLetterTestFace), back->GetNumberFont().strFace);
    // The layout size is not part of the record, so the loaded column has no number image until
    // SetLayoutSize is called.
    EXPECT_EQ(0, back->GetLayoutWidth());
    EXPECT_EQ(nullptr, back->GetNumberImage());
    ASSERT_NE(nullptr, back->GetEdit());
    EXPECT_EQ(Lines(4), back->GetEdit()->GetText());
    const ZGLSpriteEditListener* backSelf = back;
    EXPECT_EQ(backSelf, back->GetEdit()->GetEditListener()) << "listening to the edit read";
    back->SetLayoutSize(200, 160);
    EXPECT_EQ(18, back->GetEdit()->GetParameter().vDst.x);

    // A child index that names no edit leaves the column without one.
    sprite_test::Bytes wrong = first;
    // The index is the second to last word: make it 5 (no such child).
    wrong[wrong.size() - 8] = 5;
    loaded = sprite_test::LoadRecord(wrong);
    // Assigning to `loaded` deleted the first column, so `back` has to be fetched again. A wrong
    // index does not make loading fail.
    back = SSystem::DynamicCast<ZGLSpriteEditColumn>(loaded.get());
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(nullptr, back->GetEdit());
    // The children are read as part of the sprite, and the index only says which of them is the
    // edit.
    EXPECT_EQ(1u, back->GetChildCount()) << "the edit stays a plain child";
}

TEST_F(EditColumnTest, ShortStoredFormsFail) {
    Show(Lines(2));
    EXPECT_EQ(-1, sprite_test::FirstCutNotFailing(column));
    nbx_test::MemoryFile again;
    ASSERT_EQ(0, column.WriteObject(&again));
    // Writing leaves the position at the end, so it goes back to the start for reading. The
    // complete form must load, or the failures of the shortened ones would prove nothing.
    again.SetPosition(0);
    ZGLSpriteEditColumn target;
    EXPECT_EQ(0, target.ReadObject(&again));
    EXPECT_NE(nullptr, target.GetEdit());
}

TEST_F(EditColumnTest, DuplicateOwnsACopyOfTheEdit) {
    Show(Lines(3));
    std::unique_ptr<ZerovaGL::ZGLObject> made(column.Duplicate());
    auto* copy = SSystem::DynamicCast<ZGLSpriteEditColumn>(made.get());
    ASSERT_NE(nullptr, copy);
    ASSERT_NE(nullptr, copy->GetEdit());
    // The copy has an edit of its own with the same text, so either column can be deleted without
    // touching the other.
    EXPECT_NE(edit, copy->GetEdit());
    EXPECT_EQ(Lines(3), copy->GetEdit()->GetText());
    // The focusable flag set on the original does not carry over: a duplicate takes the font and
    // the edit, not the sprite's flags.
    EXPECT_EQ(0u, copy->GetUIFlags() & ZGLSprite::uiFocusable) << "default sprite settings";
    EXPECT_NE(0u, column.GetUIFlags() & ZGLSprite::uiFocusable);
    EXPECT_EQ(2, copy->GetNumberFont().nLeftMargin);
    EXPECT_EQ(column.GetNumberAreaWidth(), copy->GetNumberAreaWidth());
}

TEST_F(EditColumnTest, CreatedByNameAndCastToEitherPart) {
    // Goes through the class table's own factory for the column, whose result is the SObject of
    // its sprite part. Both casts below must find their part from that one pointer.
    std::unique_ptr<SSystem::SObject> made(
        ZerovaGL::ZGLObject::CreateObjectByName(u"ZerovaGL::ZGLSpriteEditColumn"));
    ASSERT_NE(nullptr, made);
    auto* asColumn = SSystem::DynamicCast<ZGLSpriteEditColumn>(made.get());
    ASSERT_NE(nullptr, asColumn);
    EXPECT_EQ(static_cast<ZGLSprite*>(asColumn), SSystem::DynamicCast<ZGLSprite>(made.get()));
    EXPECT_EQ(static_cast<ZGLSpriteEditListener*>(asColumn),
              SSystem::DynamicCast<ZGLSpriteEditListener>(made.get()));
    EXPECT_EQ(nullptr, SSystem::DynamicCast<ZGLSpriteEdit>(made.get()));
    delete edit;  // never handed to a column here
}

}  // namespace
