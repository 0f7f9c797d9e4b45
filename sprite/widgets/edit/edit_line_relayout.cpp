// Laying an unwrapped line of the edit sprite out again after a change, a
// selection change or a horizontal scroll, with the cost of the change and
// of the view rather than of the line: the letters before the change keep
// their places, those after it move by the change's width (tabs take up
// what they can), and only the letters near the view get pictures. The
// result is the one the letterer gives for the whole line: a line of one
// row whose letters follow one another by their advances.
#include <algorithm>
#include <typeinfo>

#include "sprite/widgets/edit/edit_line_measures.h"
#include "sprite/widgets/edit/sprite_edit.h"

namespace ZerovaGL {

namespace {

// Pens and places beyond this are left to the whole layout, whose sums
// stop at the 32-bit limits.
constexpr i64 kMeasuredReach = i64{1} << 30;

i32 ClampRelayout32(i64 value) {
    return static_cast<i32>(std::clamp<i64>(value, INT32_MIN, INT32_MAX));
}

// The letterer's classes for the space between narrow and wide letters.
int LetterClass(u32 c) {
    if (c >= 0x100)
        return 2;
    return c > 0x20 ? 1 : 0;
}

// One character as the letterer makes it.
struct LetterFacts {
    bool measured = false;
    i32 advance = 0;
    i32 originX = 0;
    i32 width = 0;
    i32 height = 0;  // of the row: the line height, 0 for a line feed
    bool pictured = false;
};

LetterFacts FactsOf(EditGlyphCache& font, u32 code) {
    LetterFacts f;
    const ZGLGlyphMetrics* m = font.Measure(code);
    if (!m)
        return f;
    f.measured = true;
    f.advance = m->advance;
    f.originX = m->originX;
    f.width = m->width;
    f.height = code == 10 ? 0 : m->lineHeight;
    const i32 w = m->width, h = m->height;
    if (code <= 0x20 || code == 0x3000 || w <= 0 || h <= 0)
        return f;
    const u64 bytes = u64(u32(w)) * u32(h);
    if (w > ZGLLetterer::kMaxImageSide || h > ZGLLetterer::kMaxImageSide ||
        bytes > ZGLLetterer::kMaxGlyphBytes || i64{w} * h > ZGLLetterer::kMaxImagePixels)
        return f;
    f.pictured = font.Renders(code);
    return f;
}

void Count(EditLineMeasures& m, const LetterFacts& f, bool add) {
    if (add) {
        ++m.heights[f.height];
    } else {
        auto at = m.heights.find(f.height);
        if (at != m.heights.end() && --at->second == 0)
            m.heights.erase(at);
    }
    if (!f.pictured)
        return;
    if (add) {
        ++m.pictured;
        m.reachLeft = std::min<i64>(m.reachLeft, f.originX);
        m.reachRight = std::max<i64>(m.reachRight, i64{f.originX} + f.width);
    } else if (m.pictured > 0) {
        --m.pictured;
    }
}

}  // namespace

bool ZGLSpriteEdit::LinesKeepMeasures(const ZGLLetteringContext& c, i32 w, i32 h) const {
    // A subclass may draw into a line's picture or colour it through the
    // layout hooks by more than the line's text and selection: its lines
    // are laid out whole.
    return typeid(*this) == typeid(ZGLSpriteEdit) && !Has(styleLineWrap) && w != 0 && h != 0 &&
           c.pitchChar == 0 && c.scalePitch == 0x10000 && c.offsetChar == 0 &&
           c.typeAlignment == ZGLLetteringContext::alignStart &&
           (c.flagVertical & ZGLLetteringContext::flagVerticalWriting) == 0 &&
           c.spaceAfterWide >= 0 && c.spaceAfterNarrow >= 0;
}

void ZGLSpriteEdit::KeepLineMeasures(LineRecord& r, const SSystem::SString& shown,
                                     const ZGLLetteringContext& c, i32 w, i32 h) {
    r.measures.reset();
    const u32 length = static_cast<u32>(shown.GetLength());
    if (!LinesKeepMeasures(c, w, h) || r.boxes.size() != length)
        return;
    auto m = std::make_unique<EditLineMeasures>();
    m->shown.assign(shown.GetText(), length);
    i64 x = 0;
    for (u32 i = 0; i < length; ++i) {
        const LetterBox& box = r.boxes[i];
        // One row, each letter where the one before ends.
        if (box.y != 0 || box.x != x || box.width < 0)
            return;
        x += box.width;
        Count(*m, FactsOf(glyphCache, m->shown[i]), true);
    }
    if (i64{r.x} + x > kMeasuredReach)
        return;
    r.measures = std::move(m);
}

bool ZGLSpriteEdit::RelayoutMeasuredLine(LineRecord& r, u32 n, u32 lineStart, u32 s,
                                         ZGLLetteringContext& c, i32 w, i32 h) {
    EditLineMeasures* m = r.measures.get();
    if (!m || !LinesKeepMeasures(c, w, h) || r.boxes.size() != m->shown.size() ||
        r.x != c.ptCursor.x || r.firstPosition != s)
        return false;
    SSystem::SString line = GetLineText(n, s - lineStart);
    ShowLine(line);
    const std::size_t nl = static_cast<std::size_t>(line.GetLength());
    const char16_t* N = line.GetText();
    const std::u16string& O = m->shown;
    const std::size_t ol = O.size();

    // The changed characters: old [p, oldEnd) became new [p, newEnd).
    const std::size_t common = std::min(nl, ol);
    const std::size_t p =
        static_cast<std::size_t>(std::mismatch(N, N + common, O.begin()).first - N);
    std::size_t sfx = 0;
    while (sfx < common - p && N[nl - 1 - sfx] == O[ol - 1 - sfx])
        ++sfx;
    const std::size_t oldEnd = ol - sfx, newEnd = nl - sfx;
    for (std::size_t i = p; i < oldEnd; ++i)
        Count(*m, FactsOf(glyphCache, O[i]), false);
    for (std::size_t i = p; i < newEnd; ++i)
        Count(*m, FactsOf(glyphCache, N[i]), true);

    // Places: the letter before the change may change its advance (the
    // space between narrow and wide letters looks at the next letter).
    std::vector<LetterBox>& boxes = r.boxes;
    const std::size_t a = p > 0 ? p - 1 : 0;
    const i64 oldSuffixX = oldEnd < ol ? boxes[oldEnd].x : 0;
    if (newEnd > oldEnd)
        boxes.insert(boxes.begin() + static_cast<std::ptrdiff_t>(oldEnd), newEnd - oldEnd,
                     LetterBox{});
    else
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(newEnd),
                    boxes.begin() + static_cast<std::ptrdiff_t>(oldEnd));
    const i32 pitch = GetLinePitch();
    const i64 origin = c.rectWritable.left;
    i64 tabPitch = c.pitchTab < 1 ? 64 : c.pitchTab;
    auto tabStop = [&](i64 pen) { return origin + ((pen - origin) / tabPitch + 1) * tabPitch; };
    i64 pen = i64{r.x} + (p > 0 ? boxes[a].x : 0);
    for (std::size_t i = a; i < newEnd; ++i) {
        const u32 code = N[i];
        i64 advance = 0;
        if (code == 9) {
            advance = tabStop(pen) - pen;
        } else if (code != 10) {
            const LetterFacts f = FactsOf(glyphCache, code);
            advance = f.advance;
            const u32 next = i + 1 < nl ? N[i + 1] : 10;
            if (next != 9 && next != 10) {
                const int from = LetterClass(code), to = LetterClass(next);
                if (to == 2 && from == 1)
                    advance += c.spaceAfterNarrow;
                else if (to == 1 && from == 2)
                    advance += c.spaceAfterWide;
            }
        }
        if (advance < 0 || pen + advance > kMeasuredReach)
            return false;
        boxes[i] = {ClampRelayout32(pen - r.x), 0, static_cast<i32>(advance), pitch};
        pen += advance;
    }
    // The letters after the change move by its width; a tab among them
    // takes up what it can, and once nothing moves the rest stays.
    i64 shift = pen - (i64{r.x} + oldSuffixX);
    for (std::size_t j = newEnd; j < nl && shift != 0; ++j) {
        LetterBox& box = boxes[j];
        const i64 oldX = box.x, oldAdvance = box.width;
        const i64 x = oldX + shift;
        i64 advance = oldAdvance;
        if (N[j] == 9)
            advance = tabStop(i64{r.x} + x) - (i64{r.x} + x);
        if (i64{r.x} + x + advance > kMeasuredReach)
            return false;
        box.x = static_cast<i32>(x);
        box.width = static_cast<i32>(advance);
        shift = (x + advance) - (oldX + oldAdvance);
    }
    const i64 end = nl > 0 ? i64{r.x} + boxes.back().x + boxes.back().width : r.x;
    if (end > kMeasuredReach)
        return false;
    m->shown.assign(N, nl);

    // The record as a whole layout leaves it.
    const i32 across = std::max(0, m->heights.empty() ? 0 : m->heights.rbegin()->first);
    const u32 length = static_cast<u32>(nl);
    r.x = c.ptCursor.x;
    r.y = c.ptCursor.y;
    r.width = w;
    r.needsLayout = false;
    r.selectionStart = selectionStart < s ? 0 : std::min(selectionStart - s, length);
    r.selectionEnd = selectionEnd < s ? 0 : std::min(selectionEnd - s, length);
    r.height = nl > 0 ? pitch : 0;
    OnLayoutLine(line, s);
    r.lineBackColor = GetLineBackColor(&r, s, n);
    r.charBackColors.clear();

    // Pictures of the letters within a view's width either side of the
    // view; x only grows along the line, so those lie in one run of it.
    r.pictureLeft = i64{view.scrollX} - r.x - w;
    r.pictureRight = i64{view.scrollX} - r.x + 2 * i64{w};
    ZGLLetterer letterer;
    std::vector<u32> letterIndex;
    if (m->pictured > 0) {
        const i64 lowX = r.pictureLeft - m->reachRight, highX = r.pictureRight - m->reachLeft;
        auto from = std::lower_bound(boxes.begin(), boxes.end(), lowX,
                                     [](const LetterBox& b, i64 x) { return b.x < x; });
        auto to = std::upper_bound(from, boxes.end(), highX,
                                   [](i64 x, const LetterBox& b) { return x < b.x; });
        i64 lift = 0;
        if (across < c.pitchLine) {
            const i64 d = i64{c.pitchLine} - across;
            lift = d - (d >> 2);
        }
        std::vector<u8> work;
        for (auto it = from; it != to; ++it) {
            const u32 i = static_cast<u32>(it - boxes.begin());
            const LetterFacts f = FactsOf(glyphCache, N[i]);
            if (!f.pictured)
                continue;
            const i64 left = i64{it->x} + f.originX;
            if (left + f.width < r.pictureLeft || left > r.pictureRight)
                continue;
            ZGLLetterer::Letter letter;
            letterer.MakeLetter(&glyphCache, &letter, &work, N[i]);
            if (!letter.image)
                continue;
            letter.x = ClampRelayout32(i64{r.x} + it->x);
            letter.y = r.y;
            letter.advanceX = it->width;
            letter.offsetY = ClampRelayout32(letter.offsetY + lift);
            letterer.AppendLetter(letter);
            letterIndex.push_back(i);
        }
    }
    r.clipped = letterIndex.size() < m->pictured;
    PaintLineRecord(r, letterer, length, &letterIndex, line, s);

    // The pen: a line feed starts the next row, a lone CR too; a last line
    // leaves it after its letters.
    if (nl > 0 && N[nl - 1] == u'\n') {
        i64 step = c.pitchLine;
        if (step == 0) {
            const ZGLGlyphMetrics* feed = glyphCache.Measure(10);
            step = std::max<i64>(across, feed ? feed->lineHeight : 0);
        }
        c.ptCursor = {ClampRelayout32(origin), ClampRelayout32(i64{c.ptCursor.y} + step)};
    } else if (nl > 0 && N[nl - 1] == u'\r') {
        c.ptCursor = {0, ClampRelayout32(i64{r.y} + r.height)};
    } else if (nl > 0) {
        c.ptCursor.x = ClampRelayout32(end);
    }
    return true;
}

}  // namespace ZerovaGL
