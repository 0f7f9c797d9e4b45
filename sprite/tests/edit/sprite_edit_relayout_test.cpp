// Laying changed lines out again: an edit sprite that lays out only what
// changed must end every step exactly where one that lays each changed
// line out whole does (a subclass keeps the whole layout): the same line
// records and pictures, caret and character rectangles, hit tests, view,
// painted pixels and listener calls, over random typing, deleting,
// selecting and scrolling of wrapped and unwrapped texts with line breaks
// of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "raster/paint/paint_context.h"
#include "sprite/sprite_registration.h"
#include "sprite/tests/support/sprite_fixtures.h"
#include "sprite/widgets/edit/sprite_edit.h"
#include "testing/bitmap_font_writer.h"
#include "testing/letter_test_font.h"

namespace {

using SSystem::SString;
using Edit = ZerovaGL::ZGLSpriteEdit;

// Lays every changed line out whole: the model the edit is held to.
class WholeLayoutEdit : public Edit {};

// Letters that reach over their neighbours, with coverage that differs
// inside each glyph: a picture put together wrongly where letters meet
// shows. 'a' to 'm' and 'A' to 'Z' are 7 wide with an 11 x 12 glyph from
// x -2; 'n' to 'z', digits and most punctuation 8 wide with a 6 x 10
// block; '`' takes no room (a 3 x 3 mark); kana 16 wide; the blank 8 wide
// without a glyph; tab and line feed measured without a glyph; anything
// else is not in the font.
constexpr char16_t kOverlapFace[] = u"EditOverlapTest";

bool RegisterOverlapFont() {
    nbx_test::font::GlyphData glyphs;
    std::vector<u8> wide(11 * 12);
    for (std::size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<u8>(40 + (i * 37) % 216);
    glyphs.Place(0, 7, -2, 2, 11, 12, wide);
    glyphs.Place(200, 8, 1, 3, 6, 10, std::vector<u8>(60, 255));
    glyphs.Place(300, 0, 0, 4, 3, 3, {90, 180, 250, 10, 20, 30, 200, 100, 50});
    glyphs.Place(400, 16, 1, 1, 14, 14, std::vector<u8>(196, 200));
    glyphs.Place(700, 8, 0, 0, 0, 0, {});
    glyphs.Place(800, 0, 0, 0, 0, 0, {});
    nbx_test::font::Set set;
    set.nominalSize = 16;
    set.entries.push_back({0x09, 800});
    set.entries.push_back({0x0A, 800});
    set.entries.push_back({0x20, 700});
    for (u32 c = 0x21; c <= 0x7E; ++c) {
        u32 at = 200;
        if ((c >= 'a' && c <= 'm') || (c >= 'A' && c <= 'Z'))
            at = 0;
        else if (c == '`')
            at = 300;
        set.entries.push_back({c, at});
    }
    for (u32 c = 0x3040; c <= 0x30FF; ++c)
        set.entries.push_back({c, 400});
    return nbx_test::RegisterTestFont(kOverlapFace, nbx_test::font::Write({set}, glyphs));
}

// The listener's calls in order: 't'ext, 's'election, 'v'iew (scrolled).
class CallLog : public ZerovaGL::ZGLSpriteEditListener {
public:
    void OnTextChanged(Edit*) override { calls += 't'; }
    void OnSelectionChanged(Edit*) override { calls += 's'; }
    void OnScrolled(Edit*) override { calls += 'v'; }
    std::string calls;
};

// A picture's pixels read in place: no image, one that cannot be read,
// or its rows. Pictures are compared where they lie, without copies:
// every step compares whole pictures.
class PixelsOf {
public:
    explicit PixelsOf(ZerovaGL::ZGLImageObject* image) : image_(image) {
        if (image_)
            p_ = image_->LockBuffer(&info_, ZerovaGL::ZGLImageObject::lockRead, nullptr);
    }
    ~PixelsOf() {
        if (p_)
            static_cast<void>(image_->UnlockBuffer(ZerovaGL::ZGLImageObject::lockRead));
    }
    PixelsOf(const PixelsOf&) = delete;
    PixelsOf& operator=(const PixelsOf&) = delete;

    // The same state, and for two readable pictures the same size and
    // the same value at every pixel.
    bool operator==(const PixelsOf& o) const {
        if (!image_ || !o.image_ || !p_ || !o.p_)
            return !image_ == !o.image_ && !p_ == !o.p_;
        if (info_.width != o.info_.width || info_.height != o.info_.height)
            return false;
        const std::size_t rowBytes = std::size_t(std::max(info_.width, 0)) * sizeof(u32);
        for (i32 y = 0; y < info_.height; ++y) {
            if (std::memcmp(p_ + i64{y} * info_.pitchLine, o.p_ + i64{y} * o.info_.pitchLine,
                            rowBytes) != 0)
                return false;
        }
        return true;
    }

private:
    ZerovaGL::ZGLImageObject* image_;
    ZGLImageBufferInfo info_{};
    u8* p_ = nullptr;
};

using Screen = std::unique_ptr<ZerovaGL::ZGLImage>;

Screen Painted(Edit& e, i32 w, i32 h) {
    auto screen = sprite_test::MakeImage(w, h, 0xFF102030);
    ZerovaGL::ZGLPaintContext context;
    EXPECT_EQ(NBX_SUCCESS, context.AttachTargetImage(screen.get(), nullptr, nullptr));
    e.PaintChildren(&context, -1);
    EXPECT_EQ(NBX_SUCCESS, context.Finish());
    EXPECT_EQ(NBX_SUCCESS, context.DetachTargetImage());
    return screen;
}

// Every field of two records, the pictures pixel by pixel; the first
// difference is described.
std::string CompareRecords(const Edit::LineRecord& a, const Edit::LineRecord& b) {
    auto differ = [](const char* what) { return std::string(what); };
    if (a.x != b.x || a.y != b.y)
        return differ("place");
    if (a.imageOffsetX != b.imageOffsetX || a.imageOffsetY != b.imageOffsetY)
        return differ("picture offset");
    if (a.width != b.width || a.height != b.height)
        return differ("size");
    if (a.needsLayout != b.needsLayout || a.firstPosition != b.firstPosition)
        return differ("flag or first position");
    if (a.selectionStart != b.selectionStart || a.selectionEnd != b.selectionEnd)
        return differ("selection");
    if (a.lineBackColor != b.lineBackColor || a.charBackColors != b.charBackColors)
        return differ("back colours");
    if (a.boxes.size() != b.boxes.size())
        return differ("letter count");
    for (std::size_t i = 0; i < a.boxes.size(); ++i) {
        const Edit::LetterBox &p = a.boxes[i], &q = b.boxes[i];
        if (p.x != q.x || p.y != q.y || p.width != q.width || p.height != q.height)
            return "box " + std::to_string(i);
    }
    if (a.clipped != b.clipped || a.pictureLeft != b.pictureLeft ||
        a.pictureRight != b.pictureRight)
        return differ("picture range");
    if (!(PixelsOf(a.image.get()) == PixelsOf(b.image.get())))
        return differ("picture");
    return {};
}

struct Rig {
    std::unique_ptr<Edit> edit;
    CallLog log;
};

void SetUpEdit(Rig& rig, Edit* edit, i32 w, i32 h, const Edit::EditStyle& style,
               const std::u16string& text) {
    rig.edit.reset(edit);
    ASSERT_EQ(0, edit->CreateBuffer(w, h, formatARGB, 32, 0, false, false));
    edit->SetEditStyle(style);
    edit->SetText(SString(text.c_str(), static_cast<int>(text.size())));
    edit->SetSelection(0, 0);
    edit->SetEditListener(&rig.log);
}

// Everything the two edits show, asked of both in the same order.
std::string Compare(Edit& a, Edit& b, i32 w, i32 h, std::mt19937& random) {
    if (a.GetText().CompareWide(b.GetText().GetText()) != 0)
        return "text";
    u32 sa, ea, sb, eb;
    a.GetSelection(&sa, &ea);
    b.GetSelection(&sb, &eb);
    if (sa != sb || ea != eb || a.GetCaretPosition() != b.GetCaretPosition())
        return "selection";
    const Edit::ViewPosition &va = a.GetViewPosition(), &vb = b.GetViewPosition();
    if (va.firstLine != vb.firstLine || va.firstOffset != vb.firstOffset ||
        va.scrollX != vb.scrollX || va.scrollY != vb.scrollY)
        return "view";
    if (a.GetLineRecordCount() != b.GetLineRecordCount())
        return "record count";
    for (u32 i = 0; i < a.GetLineRecordCount(); ++i) {
        const std::string d = CompareRecords(*a.GetLineRecordAt(i), *b.GetLineRecordAt(i));
        if (!d.empty())
            return "record " + std::to_string(i) + ": " + d;
    }
    Rect ra = {}, rb = {};
    const bool ca = a.GetCaretRect(&ra), cb = b.GetCaretRect(&rb);
    if (ca != cb || ra.x != rb.x || ra.y != rb.y || ra.w != rb.w || ra.h != rb.h)
        return "caret";
    const u32 length = a.GetTextLength();
    for (int i = 0; i < 6; ++i) {
        const u32 p = std::uniform_int_distribution<u32>(0, length)(random);
        Rect qa = {}, qb = {};
        const bool fa = a.GetCharRect(&qa, p), fb = b.GetCharRect(&qb, p);
        if (fa != fb || qa.x != qb.x || qa.y != qb.y || qa.w != qb.w || qa.h != qb.h)
            return "character " + std::to_string(p);
        const i32 x = std::uniform_int_distribution<i32>(-8, w + 8)(random);
        const i32 y = std::uniform_int_distribution<i32>(-8, h + 8)(random);
        if (a.HitTestPosition(x, y) != b.HitTestPosition(x, y))
            return "hit test";
    }
    const Screen screenA = Painted(a, w, h), screenB = Painted(b, w, h);
    if (!(PixelsOf(screenA.get()) == PixelsOf(screenB.get())))
        return "painting";
    return {};
}

const std::u16string kAlphabet = u"abcmnxyzAW `-.,\t\t   \x3042\x30AB\x00E9";

std::u16string RandomText(std::mt19937& random) {
    std::u16string out;
    const int kind = std::uniform_int_distribution<int>(0, 19)(random);
    if (kind == 0)
        return u"\r\n";
    if (kind == 1)
        return u"\n";
    if (kind == 2)
        return u"\r";
    const int n = kind < 16 ? 1 : std::uniform_int_distribution<int>(2, 12)(random);
    for (int i = 0; i < n; ++i)
        out +=
            kAlphabet[std::uniform_int_distribution<std::size_t>(0, kAlphabet.size() - 1)(random)];
    return out;
}

// One random step, done to both edits alike.
void Step(Edit& a, Edit& b, std::mt19937& random, std::string* what) {
    const u32 length = a.GetTextLength();
    const int kind = std::uniform_int_distribution<int>(0, 99)(random);
    auto position = [&] {
        return static_cast<i32>(std::uniform_int_distribution<u32>(0, length)(random));
    };
    if (kind < 45) {
        const std::u16string t = RandomText(random);
        *what = "type";
        a.ReplaceSelection(SString(t.c_str(), static_cast<int>(t.size())));
        b.ReplaceSelection(SString(t.c_str(), static_cast<int>(t.size())));
    } else if (kind < 60) {
        static const u64 keys[] = {8, 8, 46, 37, 39, 36, 35, 38, 40, 33, 34};
        const u64 key = keys[std::uniform_int_distribution<std::size_t>(0, 10)(random)];
        const u64 flags =
            std::uniform_int_distribution<int>(0, 3)(random) == 0 ? Edit::keyShift : 0;
        *what = "key " + std::to_string(key);
        a.OnKeyDown(key, flags);
        b.OnKeyDown(key, flags);
    } else if (kind < 72) {
        const i32 anchor = position(), caret = position();
        *what = "select";
        a.SetSelection(anchor, caret);
        b.SetSelection(anchor, caret);
    } else if (kind < 80) {
        const i32 rows = std::uniform_int_distribution<i32>(-4, 4)(random);
        *what = "scroll";
        a.ScrollLines(rows);
        b.ScrollLines(rows);
    } else if (kind < 86) {
        const u32 p = static_cast<u32>(position());
        *what = "show";
        a.EnsureVisible(p);
        b.EnsureVisible(p);
    } else if (kind < 92) {
        *what = "undo";
        a.Undo();
        b.Undo();
    } else if (kind < 95) {
        *what = "redo";
        a.Redo();
        b.Redo();
    } else {
        // A long run of letters: lines far wider than the view.
        std::u16string t(std::uniform_int_distribution<std::size_t>(20, 90)(random), u'a');
        for (char16_t& c : t)
            c = kAlphabet[std::uniform_int_distribution<std::size_t>(0, 13)(random)];
        *what = "long";
        a.ReplaceSelection(SString(t.c_str(), static_cast<int>(t.size())));
        b.ReplaceSelection(SString(t.c_str(), static_cast<int>(t.size())));
    }
}

class SpriteEditRelayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nbx_test::RegisterLetterTestFont());
        ASSERT_TRUE(RegisterOverlapFont());
        ASSERT_EQ(0, ZerovaGL::zglRegisterSpriteClasses());
    }
};

TEST_F(SpriteEditRelayoutTest, ChangedLinesEndAsWholeLayoutsDo) {
    struct Case {
        const char* name;
        const char16_t* face;
        u32 flags;
        i32 pitchLine;
        i32 pitchTab;
        i32 spaceNarrow;
        i32 spaceWide;
        bool decoratedSelection;
        i32 w, h;
    };
    const Case cases[] = {
        {"unwrapped", nbx_test::kLetterTestFace, 0x31, 0, 0, 0, 0, false, 120, 64},
        {"overlapping letters", kOverlapFace, 0x31, 0, 0, 0, 0, false, 120, 64},
        {"spaced, tabs of 20, lines of 21", kOverlapFace, 0x31, 21, 20, 3, 5, true, 96, 80},
        {"password", kOverlapFace, 0x31 | Edit::stylePassword, 0, 0, 2, 0, false, 100, 48},
        {"wrapped", kOverlapFace, 0x33, 0, 0, 1, 2, true, 90, 64},
        {"fixed pitch", nbx_test::kLetterTestFace, 0x31, 0, 0, 0, 0, false, 120, 64},
        // Places beyond what a kept layout takes: laid out whole again.
        {"spaced past 2^30", kOverlapFace, 0x31, 0, 0, 1 << 29, 1 << 28, false, 120, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Edit::EditStyle style;
        style.textStyle.font.strFace = SString(c.face);
        style.nEditFlags = c.flags;
        style.textStyle.context.pitchLine = c.pitchLine;
        style.textStyle.context.pitchTab = c.pitchTab;
        style.textStyle.context.spaceAfterNarrow = c.spaceNarrow;
        style.textStyle.context.spaceAfterWide = c.spaceWide;
        if (std::string(c.name) == "fixed pitch")
            style.textStyle.context.pitchChar = 9;
        style.rgbaSelBack = 0xFF2040C0;
        if (c.decoratedSelection) {
            style.decoSelText.nFlags = ZerovaGL::ZGLLetteringDecoration::flagShadow |
                                       ZerovaGL::ZGLLetteringDecoration::flagBorder;
            style.decoSelText.widthBorder = 1;
            style.decoSelText.rgbaBorder = 0xFF800000;
            style.decoSelText.rgbaShadow = 0x80000000;
            style.decoSelText.ptShadow = {2, 1};
        }
        const std::u16string text =
            u"first line\r\n\tan indented line with a tab\tinside it and more\r\n"
            u"lone feed\nlone return\rthe longest line of them all, far wider than "
            u"any view it is shown in, with \x3042\x30AB kana\r\nlast a\x3042"
            u"b";
        Rig fast, whole;
        SetUpEdit(fast, new Edit, c.w, c.h, style, text);
        SetUpEdit(whole, new WholeLayoutEdit, c.w, c.h, style, text);
        std::mt19937 random(20261216);
        std::mt19937 probes(7);
        for (int i = 0; i < 200; ++i) {
            std::string what;
            Step(*fast.edit, *whole.edit, random, &what);
            const std::string d = Compare(*fast.edit, *whole.edit, c.w, c.h, probes);
            ASSERT_EQ("", d) << "after step " << i << " (" << what << ")";
            ASSERT_EQ(whole.log.calls, fast.log.calls) << "after step " << i << " (" << what << ")";
        }
    }
}

TEST_F(SpriteEditRelayoutTest, TypingKeepsTheRecordOfALongLine) {
    // A change lays a long unwrapped line out again in its own record,
    // which keeps what that needs; the whole layout keeps nothing and makes
    // a new record. Both show the same.
    const std::u16string text = std::u16string(400, u'n') + u"\r\nnext";
    Edit::EditStyle style;
    style.textStyle.font.strFace = SString(kOverlapFace);
    style.nEditFlags = 0x31;  // no wrapping
    Rig fast, whole;
    SetUpEdit(fast, new Edit, 120, 48, style, text);
    SetUpEdit(whole, new WholeLayoutEdit, 120, 48, style, text);
    fast.edit->SetSelection(200, 200);
    whole.edit->SetSelection(200, 200);
    const Edit::LineRecord* record = fast.edit->GetLineRecordAt(0);
    ASSERT_NE(nullptr, record);
    std::mt19937 probes(1);
    for (char16_t c : std::u16string(u"ab\tc`W")) {
        fast.edit->ReplaceSelection(SString(&c, 1));
        whole.edit->ReplaceSelection(SString(&c, 1));
        ASSERT_EQ(record, fast.edit->GetLineRecordAt(0));
        EXPECT_NE(nullptr, record->measures);
        EXPECT_EQ(nullptr, whole.edit->GetLineRecordAt(0)->measures);
        EXPECT_EQ("", Compare(*fast.edit, *whole.edit, 120, 48, probes));
    }
    EXPECT_EQ(408u, record->GetLetterCount());  // the line break included
    EXPECT_TRUE(record->clipped);
}

}  // namespace
