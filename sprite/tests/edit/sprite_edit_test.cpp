// The edit sprite's text model, editing, keys and mouse, with the bitmap
// test font (8 pixels a letter, rows of 16), so that every position and
// rectangle is known.
#include "sprite/widgets/edit/sprite_edit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/window/core/window_listeners.h"
#include "graphics/window/menus/window_menu.h"
#include "runtime/thread/process_locks.h"
#include "runtime/xml/xml_document.h"
#include "sprite/sprite_registration.h"
#include "sprite/tests/support/sprite_fixtures.h"
#include "testing/letter_test_font.h"
#include "testing/memory_file.h"

namespace {

using SSystem::SString;
using ZerovaGL::ZGLSpriteEdit;
using Edit = ZGLSpriteEdit;

constexpr u64 kShift = ZGLSpriteEdit::keyShift;
constexpr u64 kCtrl = ZGLSpriteEdit::keyCtrl;

// The string is built from pointer and length, so the comparison covers the whole text whatever
// characters it holds, and the copy is made before the local SString goes away.
std::u16string Text(ZGLSpriteEdit& e) {
    const SString s = e.GetText();
    return std::u16string(s.GetText(), s.GetLength());
}

std::u16string Str(const SString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}

// Fields not named here keep the defaults of EditStyle. The size of 16 gives the rows of 16 pixels
// that the mouse and wheel tests count on, and the flags are replaced as a whole, so a caller
// passes the full set it wants.
Edit::EditStyle TestStyle(u32 flags) {
    Edit::EditStyle s;
    s.textStyle.font.strFace = SString(nbx_test::kLetterTestFace);
    s.textStyle.font.nSize = 16;
    s.nEditFlags = flags;
    return s;
}

// An edit of the size (none for 0) with the test font and the flags.
std::unique_ptr<Edit> SpriteEditMakeEdit(i32 w, i32 h, u32 flags, const char16_t* text) {
    // Without a size no buffer is created, which is enough for tests that ask only about text,
    // flags or word bounds. The style goes in before the text, and SetText leaves the caret at the
    // end, so a test that needs another place has to select it itself.
    auto e = std::make_unique<Edit>();
    if (w > 0 && h > 0) {
        EXPECT_EQ(0, e->CreateBuffer(w, h, formatARGB, 32, 0, false, false));
    }
    e->SetEditStyle(TestStyle(flags));
    e->SetText(SString(text));
    return e;
}

// The pair is the ordered range: a selection dragged backwards reads the same as a forward one.
// Tests that care about direction also look at GetCaretPosition.
std::pair<u32, u32> Selection(Edit& e) {
    u32 s = 0, t = 0;
    e.GetSelection(&s, &t);
    return {s, t};
}

// The document of an XML text; its first child is the element.
std::unique_ptr<SSystem::SXMLDocument> ReadXml(const char* text) {
    // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    // Callers keep the returned document in a variable while they use the element, since the
    // element pointer is only borrowed from it.
    auto doc = std::make_unique<SSystem::SXMLDocument>();
    nbx_test::MemoryFile file(std::vector<u8>(text, text + std::strlen(text)));
    EXPECT_EQ(0, doc->Read(&file, doc.get()));
    EXPECT_GT(doc->GetChildCount(), 0u);
    return doc;
}

// Sends one OnChar for each UTF-16 unit, so the text passes the character filter and the merging
// of undo steps just as typed keys do. It stops at the terminating null, so an empty text sends
// nothing.
void Type(Edit& e, const char16_t* text) {
    for (; *text; ++text)
        e.OnChar(*text);
}

class SpriteEditTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no test measures positions with a
    // missing font or works with unregistered sprite classes.
    void SetUp() override {
        ASSERT_TRUE(nbx_test::RegisterLetterTestFont());
        ASSERT_EQ(0, ZerovaGL::zglRegisterSpriteClasses());
    }
};

// Records what the edit reports.
class SpriteEditRecordingListener : public ZerovaGL::ZGLSpriteEditListener {
public:
    void OnTextChanged(ZGLSpriteEdit*) override { ++changed; }
    void OnSelectionChanged(ZGLSpriteEdit*) override { ++selections; }
    void OnScrolled(ZGLSpriteEdit*) override { ++scrolled; }
    // The text is changed in place through the reference. With replaceWith left null the listener
    // lets the text pass as it came, so the same class serves tests that only count calls.
    void OnFilterText(ZGLSpriteEdit*, SString& text) override {
        if (replaceWith)
            text = SString(replaceWith);
    }
    int changed = 0;
    int selections = 0;
    int scrolled = 0;
    const char16_t* replaceWith = nullptr;
};

TEST_F(SpriteEditTest, LineStartsAndLines) {
    struct Case {
        const char16_t* text;
        std::vector<u32> starts;
    };
    // A text that ends in a break has one more, empty line: "abc\r\n" starts lines at 0 and 5. In
    // "\r\r\n\n" the first CR stands alone and ends at 1, the CR LF pair ends at 3 and the last LF
    // at 4, which gives 0, 1, 3, 4.
    const Case cases[] = {
        {u"", {0}},           {u"abc", {0}},
        {u"abc\r\n", {0, 5}}, {u"a\rb\nc\r\nd", {0, 2, 4, 7}},
        {u"\n\n", {0, 1, 2}}, {u"\r\r\n\n", {0, 1, 3, 4}},
    };
    for (const Case& c : cases) {
        auto e = SpriteEditMakeEdit(0, 0, 0x33, c.text);
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        ASSERT_EQ(c.starts.size(), e->GetLineCount());
        for (u32 i = 0; i < c.starts.size(); ++i) {
            EXPECT_EQ(c.starts[i], e->GetLineStart(i));
            // A position that is both the end of one line and the start of the next belongs to the
            // next one.
            EXPECT_EQ(i, e->GetLineFromPosition(c.starts[i]));
        }
        // One index past the last line is allowed and gives the text length, so the end of line i
        // can be read as the start of line i + 1 even for the last line.
        EXPECT_EQ(e->GetTextLength(), e->GetLineStart(e->GetLineCount()));
    }
    auto e = SpriteEditMakeEdit(0, 0, 0x33, u"ab\r\ncd");
    // The second argument is an offset into the line, and the text returned runs from there
    // through the line break. Offset 2 in "ab\r\n" therefore leaves just the break, and a line
    // number past the end gives an empty string.
    EXPECT_EQ(u"ab\r\n", Str(e->GetLineText(0, 0)));
    EXPECT_EQ(u"\r\n", Str(e->GetLineText(0, 2)));
    EXPECT_EQ(u"cd", Str(e->GetLineText(1, 0)));
    EXPECT_EQ(u"", Str(e->GetLineText(5, 0)));
}

// The line starts of a whole text, counted afresh: a line ends at CR LF,
// a lone CR or a lone LF.
std::vector<u32> CountLineStarts(const std::u16string& text) {
    std::vector<u32> starts{0};
    for (size_t i = 0; i < text.size(); ++i) {
        // Stepping onto the LF makes the pair count once, with the next line starting after both.
        // For "a\r\nb" the index moves from 1 to 2 and the start is 3; without the step, 2 would
        // be recorded as well.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        if (text[i] == u'\r' || text[i] == u'\n')
            starts.push_back(static_cast<u32>(i + 1));
    }
    return starts;
}

TEST_F(SpriteEditTest, LineStartsFollowEveryChange) {
    // Random replacements of texts made of letters, CR and LF, checked
    // against the starts counted afresh in the whole text.
    const char16_t alphabet[] = u"ab\r\n\r\n";
    u32 seed = 12345;
    // A linear congruential generator whose state wraps at 32 bits. The low 8 bits are dropped
    // because they repeat after short periods. The result lies in 0 to bound - 1, so bound must
    // not be 0; the fixed seed makes every run take the same steps.
    auto next = [&seed](u32 bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    auto e = SpriteEditMakeEdit(0, 0, 0x33, u"a\r\nb");
    // Under the graphics lock, as the edit's script and window callers are.
    const SSystem::ProcessLockScope lock;
    for (int step = 0; step < 2000; ++step) {
        const u32 length = e->GetTextLength();
        // The bound of length + 1 lets both ends reach the position after the last letter. Either
        // one may be the larger, so backward selections are replaced as well.
        const i32 a = static_cast<i32>(next(length + 1)), b = static_cast<i32>(next(length + 1));
        e->SetSelection(a, b);
        std::u16string piece;
        // The initialiser runs once, so a piece has 0 to 3 letters, and an empty one makes the
        // step a plain deletion. Four of the six letters are CR or LF, which makes breaks that
        // split and join frequent.
        for (u32 k = next(4); k > 0; --k)
            piece.push_back(alphabet[next(6)]);
        Edit::UndoRecord record;
        e->ReplaceSelection(SString(piece.c_str(), static_cast<int>(piece.size())), &record);
        // The hard cases are changes at a CR LF pair. In "a\r\nb" the starts are 0 and 3; putting
        // "b" at position 2 parts the pair into two breaks and gives 0, 2, 4, and deleting that
        // letter must join them again.
        const std::vector<u32> fresh = CountLineStarts(Text(*e));
        // The count is asserted first because the loop asks the edit for every index of the fresh
        // list.
        ASSERT_EQ(fresh.size(), e->GetLineCount()) << step;
        for (u32 i = 0; i < fresh.size(); ++i) {
            ASSERT_EQ(fresh[i], e->GetLineStart(i)) << step << " line " << i;
        }
    }
}

TEST_F(SpriteEditTest, SelectionStaysInsideTheText) {
    auto e = SpriteEditMakeEdit(200, 64, 0x33, u"hello");
    EXPECT_EQ((std::pair<u32, u32>{5, 5}), Selection(*e));  // SetText: caret at the end
    struct Case {
        i32 anchor, caret;
        u32 start, end, at;
    };
    // A negative position means the end of the text, and one past the end is pulled back to it:
    // anchor -1 with caret 0 selects 0 to 5, while 9 and 7 both become 5. The last column is the
    // caret, which stays where the second argument put it, as in {3, 1} with the caret at 1.
    const Case cases[] = {
        {1, 3, 1, 3, 3}, {3, 1, 1, 3, 1},  {2, 99, 2, 5, 5}, {-1, 0, 0, 5, 0},
        {9, 7, 5, 5, 5}, {0, -1, 0, 5, 5}, {4, 4, 4, 4, 4},
    };
    for (const Case& c : cases) {
        e->SetSelection(c.anchor, c.caret);
        EXPECT_EQ((std::pair<u32, u32>{c.start, c.end}), Selection(*e))
            << c.anchor << " " << c.caret;
        EXPECT_EQ(c.at, e->GetCaretPosition());
    }
    e->SetSelection(1, 4);
    EXPECT_EQ(u"ell", Str(e->GetSelectedText()));
    // An empty range and a reversed one both give an empty string; the ends are not swapped as
    // they are for a selection.
    EXPECT_EQ(u"", Str(e->GetTextRange(3, 3)));
    EXPECT_EQ(u"", Str(e->GetTextRange(4, 2)));
}

TEST_F(SpriteEditTest, TypingUndoesAsOneStepAndMovingSplitsIt) {
    auto e = SpriteEditMakeEdit(200, 64, 0x33, u"");
    SpriteEditRecordingListener listener;
    e->SetEditListener(&listener);
    Type(*e, u"abc");
    EXPECT_EQ(u"abc", Text(*e));
    EXPECT_EQ(1u, e->GetUndoCount());
    // Merging concerns only the undo stack: the three letters share one undo step, yet the
    // listener hears of each of them.
    EXPECT_EQ(3, listener.changed);
    e->Undo();
    EXPECT_EQ(u"", Text(*e));
    EXPECT_EQ(1u, e->GetRedoCount());
    e->Redo();
    EXPECT_EQ(u"abc", Text(*e));

    // Type, move, type: two steps.
    e->SetText(SString(u""));
    EXPECT_EQ(0u, e->GetUndoCount());
    Type(*e, u"ab");
    // Moving the caret closes the current undo step. X lands between a and b, and the first undo
    // takes away X alone.
    EXPECT_TRUE(e->OnKeyDown(37, 0));  // Left
    Type(*e, u"X");
    EXPECT_EQ(u"aXb", Text(*e));
    EXPECT_EQ(2u, e->GetUndoCount());
    e->Undo();
    EXPECT_EQ(u"ab", Text(*e));
    e->Undo();
    EXPECT_EQ(u"", Text(*e));

    // Enter inserts CR LF as one step.
    Type(*e, u"x");
    EXPECT_TRUE(e->OnKeyDown(13, 0));
    EXPECT_EQ(u"x\r\n", Text(*e));
    // The caret stands after both characters of the break: 1 for the x and 2 for CR LF.
    EXPECT_EQ(3u, e->GetCaretPosition());

    // A new change empties the redo stack.
    e->Undo();
    // The two undos above had left two steps to redo. Typing x dropped them, so the only one here
    // is the undone Enter.
    EXPECT_EQ(1u, e->GetRedoCount());
    Type(*e, u"y");
    EXPECT_EQ(0u, e->GetRedoCount());
    // The listener is declared after the edit and so is destroyed before it; the edit has to let
    // go of the pointer first.
    e->SetEditListener(nullptr);
}

TEST_F(SpriteEditTest, UndoRestoresADeletedSelectionAndRedoDeletesIt) {
    auto e = SpriteEditMakeEdit(200, 64, 0x33, u"one two");
    e->SetSelection(3, 7);
    EXPECT_TRUE(e->OnKeyDown(46, 0));  // Delete
    EXPECT_EQ(u"one", Text(*e));
    e->Undo();
    EXPECT_EQ(u"one two", Text(*e));
    // Undo puts the caret after the text it brings back: 3 plus the four letters of " two".
    EXPECT_EQ(7u, e->GetCaretPosition());
    e->Redo();
    EXPECT_EQ(u"one", Text(*e));
    e->Undo();
    e->Undo();  // nothing left: no change
    EXPECT_EQ(u"one two", Text(*e));
}

TEST_F(SpriteEditTest, UndoStackKeepsTheLimitPlusTheNewest) {
    // One letter at the start of each of 300 lines, the last line first, so
    // that no two changes merge.
    std::u16string lines(300, u'\n');
    auto e = SpriteEditMakeEdit(200, 64, 0x33, lines.c_str());
    // Every line is a single LF, so line number and position agree. Working from the last line up
    // keeps it that way, because a letter put in at one line moves only the lines after it.
    for (i32 line = 299; line >= 0; --line) {
        e->SetSelection(line, line);
        Type(*e, u"a");
    }
    EXPECT_EQ(ZGLSpriteEdit::kUndoLimit + 1, e->GetUndoCount());
    // More undos than there are steps; the surplus ones find an empty stack and change nothing.
    for (int i = 0; i < 400; ++i)
        e->Undo();
    // Of the 300 changes the newest 257 can be undone, which leaves the 300 line feeds and the 43
    // letters typed first.
    EXPECT_EQ(300u + (300u - 257u), e->GetTextLength());
    // The oldest changes are the ones that went: the lines at the end.
    EXPECT_EQ(u"a\n", Str(e->GetLineText(299, 0)));
    EXPECT_EQ(u"\n", Str(e->GetLineText(256, 0)));
}

TEST_F(SpriteEditTest, FilterTable) {
    struct Case {
        u32 flags;
        const char16_t* in;
        const char16_t* out;
    };
    // The rules combine. Digits only wins over accepting returns, so the break goes in the second
    // case, while an accepted tab survives the denial of 8-bit characters that removes the letters
    // around it. With no flags at all, CR, LF and tab are still taken out.
    const Case cases[] = {
        {Edit::styleNumber, u"a1b2", u"12"},
        {Edit::styleNumber | Edit::styleAcceptReturn, u"1\r\n2\t", u"12"},
        {Edit::styleDeny8BitChar, u"a", u""},
        {Edit::styleDeny8BitChar, u"あ", u"あ"},
        {Edit::styleDeny8BitChar | Edit::styleAcceptTab, u"a\tb", u"\t"},
        {Edit::styleDenyMBChar, u"aあb", u"ab"},
        {Edit::styleDenyAlphabet, u"aZ1.", u"1."},
        {Edit::styleDenyNumber, u"a1b2", u"ab"},
        {0, u"a\r\nb\tc", u"abc"},
        {Edit::styleAcceptReturn | Edit::styleAcceptTab, u"a\r\nb\tc", u"a\r\nb\tc"},
        {0, u"\x01\x1f", u"\x01\x1f"},  // other controls are not this step's
    };
    for (const Case& c : cases) {
        auto e = SpriteEditMakeEdit(0, 0, c.flags, u"");
        SString s(c.in);
        e->FilterText(s);
        EXPECT_EQ(std::u16string(c.out), Str(s)) << c.flags;
    }
    // The listener sees the text first and may change it.
    auto e = SpriteEditMakeEdit(0, 0, Edit::styleNumber, u"");
    SpriteEditRecordingListener listener;
    listener.replaceWith = u"x9y";
    e->SetEditListener(&listener);
    SString s(u"abc");
    // The result shows the order: the listener turns "abc" into "x9y", and the digit rule then
    // leaves "9". With the steps the other way round, x and y would remain.
    e->FilterText(s);
    EXPECT_EQ(u"9", Str(s));
    e->SetEditListener(nullptr);
}

TEST_F(SpriteEditTest, CharactersAndCompositionGoThroughTheFilter) {
    auto e = SpriteEditMakeEdit(200, 64, Edit::styleDeny8BitChar, u"");
    // The key counts as handled even though the filter drops the letter, so the return value says
    // nothing about whether the text changed.
    EXPECT_TRUE(e->OnChar('a'));
    EXPECT_TRUE(e->OnChar(0x3042));
    EXPECT_TRUE(e->OnChar(8));  // a control code is consumed without effect
    EXPECT_EQ(u"あ", Text(*e));
    const char16_t composed[] = u"かなa";
    ZerovaGL::ZGLIMECompositionText result = {1, composed, 3};
    EXPECT_TRUE(e->OnCompositionString(&result));
    // The composition with 1 in its first field is finished and goes through the filter, which
    // drops its final "a". The one with 0 is still pending: the call is handled, but the text does
    // not grow.
    ZerovaGL::ZGLIMECompositionText pending = {0, composed, 3};
    EXPECT_TRUE(e->OnCompositionString(&pending));
    EXPECT_EQ(u"あかな", Text(*e));
}

TEST_F(SpriteEditTest, KeysStepOverLineBreaks) {
    struct Case {
        const char16_t* text;
        i32 anchor, caret;
        u64 key, flags;
        const char16_t* after;
        u32 start, end;
    };
    // Shift moves only the caret and keeps the anchor. End stops before the line break, at 2 in
    // "ab\r\ncd", not after it. Ctrl+Left goes to the start of a run, from 7 to 4 in "abc def",
    // but Ctrl+Right stops at the end of one, from 0 to 3, before the blank.
    const Case cases[] = {
        // Left and Right take CR LF as one step.
        {u"ab\r\ncd", 4, 4, 37, 0, u"ab\r\ncd", 2, 2},
        {u"ab\r\ncd", 2, 2, 39, 0, u"ab\r\ncd", 4, 4},
        {u"ab\r\ncd", 0, 0, 37, 0, u"ab\r\ncd", 0, 0},
        {u"ab\r\ncd", 2, 2, 39, kShift, u"ab\r\ncd", 2, 4},
        // Backspace right after CR LF removes both.
        {u"ab\r\ncd", 4, 4, 8, 0, u"abcd", 2, 2},
        {u"ab\ncd", 3, 3, 8, 0, u"abcd", 2, 2},
        {u"ab", 0, 0, 8, 0, u"ab", 0, 0},
        // Delete before CR LF removes both; at the end nothing.
        {u"ab\r\ncd", 2, 2, 46, 0, u"abcd", 2, 2},
        {u"ab", 2, 2, 46, 0, u"ab", 2, 2},
        // Home and End.
        {u"abc", 1, 1, 35, 0, u"abc", 3, 3},
        {u"ab\r\ncd", 0, 0, 35, 0, u"ab\r\ncd", 2, 2},
        {u"ab\rcd", 1, 1, 35, 0, u"ab\rcd", 2, 2},
        {u"ab\r\ncd", 5, 5, 36, 0, u"ab\r\ncd", 4, 4},
        {u"ab\r\ncd", 5, 5, 36, kShift, u"ab\r\ncd", 4, 5},
        // Ctrl+Left and Ctrl+Right by character runs.
        {u"abc def", 7, 7, 37, kCtrl, u"abc def", 4, 4},
        {u"abc def", 0, 0, 39, kCtrl, u"abc def", 3, 3},
        {u"abc.def", 5, 5, 37, kCtrl, u"abc.def", 4, 4},
    };
    for (const Case& c : cases) {
        auto e = SpriteEditMakeEdit(200, 64, 0x33, c.text);
        e->SetSelection(c.anchor, c.caret);
        // Every key in the table is reported as handled, including Left and Backspace at position
        // 0, where nothing changes.
        EXPECT_TRUE(e->OnKeyDown(c.key, c.flags));
        SCOPED_TRACE(testing::Message() << "key " << c.key << " at " << c.caret);
        EXPECT_EQ(std::u16string(c.after), Text(*e));
        EXPECT_EQ((std::pair<u32, u32>{c.start, c.end}), Selection(*e));
    }
}

TEST_F(SpriteEditTest, SelectAllThenDeleteEmptiesTheText) {
    auto e = SpriteEditMakeEdit(200, 64, 0x33, u"ab\r\ncd");
    EXPECT_TRUE(e->OnKeyDown('A', kCtrl));
    EXPECT_EQ((std::pair<u32, u32>{0, 6}), Selection(*e));
    EXPECT_TRUE(e->OnKeyDown(46, 0));
    EXPECT_EQ(u"", Text(*e));
    // Named commands work on the same undo stack as the keys, so this one brings back what the
    // Delete key removed. A name the edit does not know gives false.
    EXPECT_TRUE(e->DispatchCommand(SString(u"ID_EDIT_UNDO"), 0, 0));
    EXPECT_EQ(u"ab\r\ncd", Text(*e));
    EXPECT_TRUE(e->DispatchCommand(SString(u"ID_EDIT_SELECT_ALL"), 0, 0));
    EXPECT_TRUE(e->DispatchCommand(SString(u"ID_EDIT_CLEAR"), 0, 0));
    EXPECT_EQ(u"", Text(*e));
    EXPECT_FALSE(e->DispatchCommand(SString(u"ID_EDIT_NOTHING"), 0, 0));
}

TEST_F(SpriteEditTest, EnterAndTabFollowTheirFlags) {
    auto plain = SpriteEditMakeEdit(200, 64, 0, u"a");
    // Without the accept flags the edit answers false and leaves the text alone, so its caller can
    // tell that Enter and Tab were not used.
    EXPECT_FALSE(plain->OnKeyDown(13, 0));
    EXPECT_FALSE(plain->OnKeyDown(9, 0));
    EXPECT_EQ(u"a", Text(*plain));

    // The new line repeats the blanks and tabs that lead the line above, here one blank and one
    // tab. The Tab key then adds its own tab after them.
    auto indent = SpriteEditMakeEdit(200, 64, 0x33 | Edit::styleAutoIndent, u" \tab");
    EXPECT_TRUE(indent->OnKeyDown(13, 0));
    EXPECT_EQ(u" \tab\r\n \t", Text(*indent));
    EXPECT_TRUE(indent->OnKeyDown(9, 0));
    EXPECT_EQ(u" \tab\r\n \t\t", Text(*indent));
}

TEST_F(SpriteEditTest, TabIndentsAndUnindentsSelectedLines) {
    const u32 flags = 0x33 | Edit::styleMultiLineTab;
    // The text has lines starting at 0, 3, 7 and 10. A selection from 1 to 10 touches the first
    // three, since its end only just reaches the start of the fourth.
    auto e = SpriteEditMakeEdit(400, 128, flags, u"a\r\n\tb\r\nc\r\nd");
    // Lines 0 to 2; the selection ends at the start of line 3, which is
    // left out.
    e->SetSelection(1, 10);
    EXPECT_TRUE(e->OnKeyDown(9, 0));
    EXPECT_EQ(u"\ta\r\n\t\tb\r\n\tc\r\nd", Text(*e));
    // The selection is widened to whole lines: its start moves from 1 to 0, and its end moves by
    // the three tabs put in, from 10 to 13. Repeating the key therefore works on the same lines.
    EXPECT_EQ((std::pair<u32, u32>{0, 13}), Selection(*e));
    EXPECT_TRUE(e->OnKeyDown(9, kShift));
    EXPECT_EQ(u"a\r\n\tb\r\nc\r\nd", Text(*e));
    EXPECT_EQ((std::pair<u32, u32>{0, 10}), Selection(*e));
    // Unindenting takes at most one tab from each line and passes over lines without one, so only
    // the second line changes this time.
    EXPECT_TRUE(e->OnKeyDown(9, kShift));
    EXPECT_EQ(u"a\r\nb\r\nc\r\nd", Text(*e));
    // Within one line: a tab replaces the selection.
    e->SetSelection(0, 1);
    EXPECT_TRUE(e->OnKeyDown(9, 0));
    EXPECT_EQ(u"\t\r\nb\r\nc\r\nd", Text(*e));
}

TEST_F(SpriteEditTest, ReadOnlyIgnoresChangesButMovesAndUndoes) {
    auto e = SpriteEditMakeEdit(200, 64, 0x33, u"abc");
    // Typed before the flag is set, so that there is a step for Undo to take back at the end.
    Type(*e, u"d");
    Edit::EditStyle s = e->GetEditStyle();
    s.nEditFlags |= Edit::styleReadOnly;
    e->SetEditStyle(s);
    Type(*e, u"x");
    // Backspace and Enter are consumed although they change nothing, unlike Enter in an edit that
    // does not accept returns, which gives false.
    EXPECT_TRUE(e->OnKeyDown(8, 0));
    EXPECT_TRUE(e->OnKeyDown(13, 0));
    e->ReplaceSelection(SString(u"y"));
    e->Clear();
    EXPECT_EQ(u"abcd", Text(*e));
    EXPECT_TRUE(e->OnKeyDown(36, 0));
    EXPECT_EQ(0u, e->GetCaretPosition());
    EXPECT_FALSE(e->CanUndo());
    e->Undo();  // undo itself does not test the flag
    EXPECT_EQ(u"abc", Text(*e));
}

TEST_F(SpriteEditTest, ContextMenuGreysWhatCannotRun) {
    using ZerovaGL::ZGLWindowMenu;
    // Returns the flags of the root items in menu order. They are copied out because the menu, and
    // the items it holds, live only until the lambda returns.
    auto flagsOf = [](Edit& e) {
        ZGLWindowMenu menu;
        e.FillContextMenu(&menu);
        std::vector<u64> flags;
        for (const ZGLWindowMenu::Item* item : menu.GetRootItems())
            flags.push_back(item->flags);
        return flags;
    };
    constexpr u64 g = ZGLWindowMenu::itemDisabled, sep = ZGLWindowMenu::itemSeparator;
    auto e = SpriteEditMakeEdit(200, 64, 0x33, u"abc");
    Type(*e, u"d");
    e->SetSelection(1, 2);
    {
        ZGLWindowMenu menu;
        e->FillContextMenu(&menu);
        const auto& items = menu.GetRootItems();
        // The count is asserted first because the checks below index up to item 7.
        ASSERT_EQ(8u, items.size());
        EXPECT_EQ(u"切り取り\tCtrl+X", Str(items[0]->caption));
        EXPECT_EQ(u"ID_EDIT_CUT", Str(items[0]->commandName));
        EXPECT_EQ(u"全て選択\tCtrl+A", Str(items[4]->caption));
        EXPECT_EQ(u"やり直し\tCtrl+Y", Str(items[7]->caption));
        EXPECT_EQ(u"ID_EDIT_REDO", Str(items[7]->commandName));
    }
    // Paste follows the system's clipboard (none outside Windows).
    const u64 paste = e->CanPaste() ? 0 : g;
    // The typed letter can be undone and nothing has been undone yet, so only the last entry,
    // redo, is grey besides paste.
    EXPECT_EQ((std::vector<u64>{0, 0, paste, 0, 0, sep, 0, g}), flagsOf(*e));
    Edit::EditStyle s = e->GetEditStyle();
    s.nEditFlags |= Edit::styleReadOnly;
    e->SetEditStyle(s);
    EXPECT_EQ((std::vector<u64>{g, 0, g, g, 0, sep, g, g}), flagsOf(*e));
    e->SetSelection(-1, -1);  // empty, at the end: nothing to copy
    EXPECT_EQ((std::vector<u64>{g, g, g, g, 0, sep, g, g}), flagsOf(*e));
    e->SetSelection(0, 0);  // empty, before text: the line is copied
    EXPECT_EQ((std::vector<u64>{g, 0, g, g, 0, sep, g, g}), flagsOf(*e));
}

TEST_F(SpriteEditTest, FindTable) {
    struct Case {
        const char16_t* text;
        u32 start;
        const char16_t* pattern;
        u32 flags;
        bool found;
        u32 selStart, selEnd, caret;
    };
    constexpr u32 back = Edit::findBackward, fold = Edit::findIgnoreCase,
                  word = Edit::findWholeWord;
    // A forward search begins one position after start, so in "abcabc" from 0 the match at 0 is
    // passed over and the one at 3 is found. A backward search takes a match that begins before
    // start. The caret goes to the end of the match when searching forward and to its beginning
    // when searching backward; a failed search leaves the selection at 0.
    const Case cases[] = {
        {u"xabcabc", 0, u"abc", 0, true, 1, 4, 4},
        {u"abcabc", 0, u"abc", 0, true, 3, 6, 6},  // from start + 1
        {u"abcabc", 6, u"abc", back, true, 3, 6, 3},
        {u"abcabc", 3, u"abc", back, true, 0, 3, 0},
        {u"xABC", 0, u"abc", 0, false, 0, 0, 0},
        {u"xABC", 0, u"abc", fold, true, 1, 4, 4},
        {u"xabcd abc", 0, u"abc", word, true, 6, 9, 9},
        {u"abc abcd", 8, u"abc", word | back, true, 0, 3, 0},
        {u"abc", 0, u"", 0, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto e = SpriteEditMakeEdit(200, 64, 0x33, c.text);
        e->SetSelection(0, 0);
        SCOPED_TRACE(testing::Message() << "start " << c.start << " flags " << c.flags);
        EXPECT_EQ(c.found, e->Find(c.start, SString(c.pattern), c.flags));
        EXPECT_EQ((std::pair<u32, u32>{c.selStart, c.selEnd}), Selection(*e));
        EXPECT_EQ(c.caret, e->GetCaretPosition());
    }
    // FindNext walks on from the selection.
    auto e = SpriteEditMakeEdit(200, 64, 0x33, u"-ab-ab-ab");
    e->SetSelection(0, 0);
    EXPECT_TRUE(e->FindNext(SString(u"ab"), 0));
    // The caret stands at the end of the match, so taking off the pattern's two letters gives
    // where it begins, 1.
    EXPECT_EQ(1u, e->GetCaretPosition() - 2);
    EXPECT_TRUE(e->FindNext(SString(u"ab"), 0));
    EXPECT_EQ((std::pair<u32, u32>{4, 6}), Selection(*e));
    // Going back from the selected match at 4 skips that match itself and lands on the one at 1;
    // otherwise repeated searches would stay in place.
    EXPECT_TRUE(e->FindNext(SString(u"ab"), back));
    EXPECT_EQ((std::pair<u32, u32>{1, 3}), Selection(*e));
}

TEST_F(SpriteEditTest, OptionCommandChangesFlags) {
    struct Case {
        const char* xml;
        u32 before;
        u32 after;
        i32 tab;
    };
    constexpr u32 ret = Edit::styleAcceptReturn, tab = Edit::styleAcceptTab;
    // Each case starts from the flags in the second column, so the bits a command leaves alone
    // show too. Denying return and tab clears 0x30 from 0x33. A value that is no number leaves its
    // flag as it was, "0" clears it and any other number, such as 5, sets it. Unknown words and
    // repeated blanks in a list are passed over, and numbers may be hexadecimal.
    const Case cases[] = {
        {R"(<option deny="return tab"/>)", 0x33, 0x03, 0},
        {R"(<option deny="alphabet number 8bit_char mbchar other"/>)", 0, 0xF000, 0},
        {R"(<option accept="tab  return"/>)", 0, ret | tab, 0},
        {R"(<option wordwrap="x"/>)", 0x2, 0x2, 0},
        {R"(<option wordwrap="0" auto_indent="1" line_tab_indent="5"/>)", 0x2, 0xC0, 0},
        {R"(<option tab="0x20"/>)", 0, 0, 32},
    };
    for (const Case& c : cases) {
        auto e = SpriteEditMakeEdit(0, 0, c.before, u"");
        auto doc = ReadXml(c.xml);
        SSystem::SXMLDocument* element = doc->GetChildAt(0);
        static_cast<void>(e->InvokeCommand(element));
        EXPECT_EQ(c.after, e->GetEditStyle().nEditFlags) << c.xml;
        EXPECT_EQ(c.tab, e->GetEditStyle().textStyle.context.pitchTab) << c.xml;
    }
}

TEST_F(SpriteEditTest, StoredFormRoundTripsAndShortFormsFail) {
    auto e = SpriteEditMakeEdit(120, 48, 0x33 | Edit::stylePassword, u"line one\r\ntwo");
    Edit::EditStyle s = e->GetEditStyle();
    s.rgbaCaret = 0x80402010;
    s.decoSelText.rgbaShadow = 0x11223344;
    s.fsImeFont.nSize = 21;
    s.fsImeFont.strFace = SString(u"ImeFace");
    e->SetEditStyle(s);
    e->SetItemName(SString(u"Name"));
    const sprite_test::Bytes record = sprite_test::SaveRecord(e.get());
    ASSERT_FALSE(record.empty());
    auto loaded = sprite_test::LoadRecord(record);
    auto* copy = SSystem::DynamicCast<Edit>(loaded.get());
    // The cast only borrows the object, which stays owned by loaded. It has to be asserted because
    // every check below reads through the pointer.
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(u"line one\r\ntwo", Text(*copy));
    EXPECT_EQ(2u, copy->GetLineCount());
    EXPECT_EQ(u"Name", Str(copy->GetItemName()));
    const Edit::EditStyle& t = copy->GetEditStyle();
    EXPECT_EQ(s.nEditFlags, t.nEditFlags);
    EXPECT_EQ(0x80402010u, t.rgbaCaret);
    EXPECT_EQ(0x11223344u, t.decoSelText.rgbaShadow);
    EXPECT_EQ(21, t.fsImeFont.nSize);
    EXPECT_EQ(u"ImeFace", Str(t.fsImeFont.strFace));
    EXPECT_EQ(Str(s.textStyle.font.strFace), Str(t.textStyle.font.strFace));

    // The style's 176 bytes at their offsets.
    u8 block[Edit::EditStyle::kStoredSize];
    s.Store(block);
    EXPECT_EQ(0x80402010u, nbxLoadLE32(block + 128));
    EXPECT_EQ(0x11223344u, nbxLoadLE32(block + 152));
    EXPECT_EQ(21u, nbxLoadLE32(block + 168));
    EXPECT_EQ(0u, nbxLoadLE32(block + 172));

    // Every cut after the sprite's own part is an error, and the edit read
    // into keeps what it had.
    const std::size_t whole = record.size();
    // Cuts of different lengths end the data in different parts of the record. The largest takes
    // off 300 bytes, so the record must be longer than that for the subtraction to hold.
    for (std::size_t cut : {whole - 1, whole - 30, whole - 100, whole - 300}) {
        nbx_test::MemoryFile file(sprite_test::Bytes(record.begin(), record.begin() + cut));
        EXPECT_EQ(nullptr, ZerovaGL::ZGLObject::LoadObject(&file)) << cut;
    }
}

TEST_F(SpriteEditTest, DuplicateCopiesTextStyleAndSelection) {
    auto e = SpriteEditMakeEdit(120, 48, 0x33, u"abc\r\ndef");
    e->SetSelection(1, 6);
    Type(*e, u"");
    // Duplicate hands over a new object that the caller has to delete, hence the unique_ptr; copy
    // is only a view of it.
    std::unique_ptr<ZerovaGL::ZGLObject> dup(e->Duplicate());
    auto* copy = SSystem::DynamicCast<Edit>(dup.get());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(u"abc\r\ndef", Text(*copy));
    EXPECT_EQ((std::pair<u32, u32>{1, 6}), Selection(*copy));
    EXPECT_EQ(e->GetLineRecordCount(), copy->GetLineRecordCount());
    EXPECT_EQ(0u, copy->GetUndoCount());
    EXPECT_TRUE(copy->GetUIFlags() & ZerovaGL::ZGLSprite::uiFocusable);
}

TEST_F(SpriteEditTest, DescriptionReaders) {
    const char* text2 = R"(<style type="edit_text2">
        <font face="LetterTest" size="20"/>
        <sel_text color="0x102030" transparency="0"/>
        <edit flags="multi_line line_wrap read_only bogus underbar_caret" caret_width="x"
              caret_color="0x80FF0000"/>
        <ime_font face="Ime" size="24"/>
    </style>)";
    auto doc = ReadXml(text2);
    Edit::EditStyle s;
    Edit::ReadEditText2Style(&s, doc->GetChildAt(0));
    EXPECT_EQ(20, s.textStyle.font.nSize);
    // A colour written without alpha gets it from the transparency: 0 makes it opaque, so 0x102030
    // becomes 0xFF102030. The caret colour below is written with its own alpha, 0x80, and keeps
    // it.
    EXPECT_EQ(0xFF102030u, s.decoSelText.rgbaBody);
    // Each known word sets its bit and the unknown one is skipped without spoiling the rest. The
    // IME font bit is not in the list: it comes from the ime_font element being there.
    EXPECT_EQ(0x1u | 0x2 | 0x100 | 0x100000 | Edit::styleImeFont, s.nEditFlags);
    EXPECT_EQ(1, s.widthCaret);  // not a number
    // The description gives neither an interval nor a selection background, so these are the
    // defaults.
    EXPECT_EQ(1000u, s.nCaretInterval);
    EXPECT_EQ(0x80FF0000u, s.rgbaCaret);
    EXPECT_EQ(0xFFFFFFFFu, s.rgbaSelBack);
    EXPECT_EQ(24, s.fsImeFont.nSize);
    EXPECT_EQ(u"Ime", Str(s.fsImeFont.strFace));

    const char* text1 = R"(<style type="edit_text">
        <arrange type="single"/>
        <caret width="0" interval="500" color="0x00FF00"/>
        <edit bottom="19" color="0x000010"/>
    </style>)";
    auto doc1 = ReadXml(text1);
    Edit::EditStyle t;
    Edit::ReadEditTextStyle(&t, doc1->GetChildAt(0));
    // A single-line arrangement leaves out the multi-line and wrap bits, 0x1 and 0x2, but still
    // accepts return and tab.
    EXPECT_EQ(0x30u, t.nEditFlags);
    EXPECT_EQ(2, t.widthCaret);  // 0 is ignored
    EXPECT_EQ(500u, t.nCaretInterval);
    EXPECT_EQ(0xFF00FF00u, t.rgbaCaret);
    // This form has one colour for both: the caret's colour is also the selection's background.
    EXPECT_EQ(0xFF00FF00u, t.rgbaSelBack);
    // The bottom is the last row inside the line, so the line pitch is one more: 19 gives 20.
    EXPECT_EQ(20, t.textStyle.context.pitchLine);
    EXPECT_EQ(0xFF000010u, t.textStyle.decoration.rgbaBody);
    EXPECT_EQ(0xFF000000u, t.decoSelText.rgbaBody);
    EXPECT_EQ(0x7FFF, t.textStyle.context.rectWritable.right);
}

TEST_F(SpriteEditTest, MouseSelectsPositionsAndWords) {
    auto e = SpriteEditMakeEdit(200, 64, 0x33, u"abc.def");
    // A double click on the fifth character selects the letters after the
    // full stop.
    EXPECT_TRUE(e->OnLButtonDblClk(4 * 8 + 3, 8, 0, 0));
    EXPECT_EQ((std::pair<u32, u32>{4, 7}), Selection(*e));
    // A double click starts no drag, so the release that follows has nothing to end.
    EXPECT_FALSE(e->OnLButtonUp(0, 0, 0, 0));
    // A press, a drag and a release.
    EXPECT_TRUE(e->OnLButtonDown(8 + 2, 8, 0, 0));
    EXPECT_EQ((std::pair<u32, u32>{1, 1}), Selection(*e));
    EXPECT_TRUE(e->OnMouseMove(5 * 8 + 1, 8, 0, 0));
    EXPECT_EQ((std::pair<u32, u32>{1, 5}), Selection(*e));
    // The release gives false even when it ends a drag, so the return value does not tell the two
    // releases apart.
    EXPECT_FALSE(e->OnLButtonUp(0, 0, 0, 0));
    EXPECT_FALSE(e->OnLButtonUp(0, 0, 0, 0));  // not dragging any more
    // Word classes.
    struct Case {
        const char16_t* text;
        u32 at, start, end;
    };
    // A word is a run of one character class: hiragana and kanji part at 4, and the full-width
    // blank stands alone. Punctuation does not join the letters beside it, so the bracket in "a,
    // (b)" is a word of its own. At the end of the text there is no character, and the range is
    // empty.
    const Case words[] = {
        {u"abc.def", 4, 4, 7},      {u"abc.def", 3, 3, 4},  {u"ひらがな漢字", 1, 0, 4},
        {u"ひらがな漢字", 5, 4, 6}, {u"カナ　ab", 2, 2, 3}, {u"a, (b)", 3, 3, 4},
        {u"abc", 3, 3, 3},
    };
    for (const Case& c : words) {
        auto w = SpriteEditMakeEdit(0, 0, 0x33, c.text);
        u32 s = 0, t = 0;
        w->GetWordBounds(&s, &t, c.at);
        EXPECT_EQ((std::pair<u32, u32>{c.start, c.end}), (std::pair<u32, u32>{s, t})) << c.at;
    }
}

TEST_F(SpriteEditTest, WheelAndCursor) {
    auto e = SpriteEditMakeEdit(100, 32, 0x33, u"0\n1\n2\n3\n4\n5\n6\n7");
    e->SetSelection(0, 0);
    // A row is 64 wheel units, and negative values scroll down: -256 moves four rows. The part of
    // a row left over is cut off towards zero, so 100 moves back only one.
    EXPECT_TRUE(e->OnMouseWheel(-256, 0, 0, 0, 0));
    EXPECT_EQ(4u, e->GetFirstLine());
    EXPECT_TRUE(e->OnMouseWheel(100, 0, 0, 0, 0));  // -1.56 rows: one
    EXPECT_EQ(3u, e->GetFirstLine());
    EXPECT_EQ(std::u16string(u"IDC_IBEAM"), std::u16string(e->GetMouseCursor(0, 0, 0, 0)));
}

}  // namespace
