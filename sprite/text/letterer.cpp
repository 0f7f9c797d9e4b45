// Letters and lines: measuring and rendering characters, breaking lines
// and placing them.
#include "sprite/text/letterer.h"

#include <algorithm>
#include <cstring>

// Turns a string into a row of letter records, each holding a cell position, an advance and an
// image that the letterer owns. LayoutText appends a letter per character through MakeLetter,
// keeps a trial pen to see where the line overflows, and then cuts letters off the end and resumes
// from an earlier character. PlaceLine gives the finished line its real positions by advancing the
// pen in the caller's context, which carries over from line to line and into the next call.
// Coordinates are computed in 64 bits and saturated to 32, so extreme settings cannot wrap around.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLLetterer, NBXObject);

namespace ZerovaGL {

// InList scans this up to its terminator, so the final zero is part of the data. The header
// declares the same length, which has to change together with this one.
const char16_t kLetteringProhibition[45] =
    u",.!?;:)]，．、。！？；：」】）〕｝〉》』ぁぃぅぇぉっゃゅょァィゥェォッャュョー～";
static_assert(sizeof kLetteringProhibition / sizeof kLetteringProhibition[0] == 45,
              "44 characters and the terminator");

namespace {

bool InList(const char16_t* list, u32 code) {
    for (; *list; ++list)
        if (*list == code)
            return true;
    return false;
}

bool IsAsciiLetter(u32 c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Sorts characters for the spacing between scripts: 2 is wide (0x100 and up), 1 is narrow, 0 is a
// space or control character. Class 0 matches neither spacing rule, so a space between a narrow
// and a wide letter suppresses the extra gap.
int ClassOf(u32 c) {
    if (c >= 0x100)
        return 2;
    return c > 0x20 ? 1 : 0;
}

i32 Clamp32(i64 value) {
    return static_cast<i32>(std::clamp<i64>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

ZGLImageBuffer* zglNewLetterImage(i64 width, i64 height, u32 format) {
    // The sides are checked before the product, which therefore cannot overflow. Both limits
    // matter: 16384 x 1024 is exactly the pixel maximum and passes, while 16384 x 1025 fails
    // although each side is allowed.
    if (width < 0 || height < 0 || width > ZGLLetterer::kMaxImageSide ||
        height > ZGLLetterer::kMaxImageSide || width * height > ZGLLetterer::kMaxImagePixels)
        return nullptr;
    ZGLImageBufferInfo info;
    info.format = format;
    info.depth = format == formatGray ? 8 : 32;
    info.width = static_cast<i32>(width);
    info.height = static_cast<i32>(height);
    info.pitchPixel = static_cast<i32>(info.depth / 8);
    info.pitchLine = info.width * info.pitchPixel;
    return zglCreateImageBuffer(&info, kImageCreateExactPitch);
}

ZGLLetterer::~ZGLLetterer() {
    ClearLetters(0);
}

void ZGLLetterer::Release(Letter& letter) {
    if (letter.image)
        (void)zglReleaseImageBuffer(letter.image);
    // Clearing the pointer makes a second Release of the same letter do nothing.
    letter.image = nullptr;
}

void ZGLLetterer::Reserve(std::size_t count) {
    const std::size_t capacity = letters.capacity();
    if (count <= capacity)
        return;
    // Grows by half and rounds up to a multiple of 8: capacity 16 gives (16 + 8 + 7) rounded down
    // to 24. The larger of this and the rounded request wins.
    const std::size_t grown = (capacity + capacity / 2 + 7) & ~std::size_t{7};
    letters.reserve(std::max(grown, (count + 7) & ~std::size_t{7}));
}

ZGLLetterer::Letter* ZGLLetterer::GetLetter(int index) {
    if (index < 0 || index >= GetLetterCount())
        return nullptr;
    return &letters[static_cast<std::size_t>(index)];
}

void ZGLLetterer::ClearLetters(int first) {
    const std::size_t from = static_cast<std::size_t>(std::max(first, 0));
    if (from >= letters.size())
        return;
    // Letter has no destructor, so the images must be released before resize drops the records. A
    // negative first clears everything.
    for (std::size_t i = from; i < letters.size(); ++i)
        Release(letters[i]);
    letters.resize(from);
}

void ZGLLetterer::AppendLetter(const Letter& letter) {
    Reserve(letters.size() + 1);
    // The record is copied with its image pointer, so from here the caller must not release that
    // image.
    letters.push_back(letter);
}

// Asks the font twice: first without a buffer for the metrics, then with a buffer for the
// coverage. A failure before the metrics leaves zero advances; any later exit leaves a measured
// letter without an image, which still takes up its cell.
void ZGLLetterer::MakeLetter(ZGLFontObject* font, Letter* letter, std::vector<u8>* workBuffer,
                             u32 character) {
    // The letter may be reused, so its old image goes first; the pointer must be null or owned.
    Release(*letter);
    letter->code = character;
    letter->advanceX = letter->advanceY = 0;
    ZGLGlyphMetrics metrics;
    if (!font || font->DrawGlyph(nullptr, 0, &metrics, character) != NBX_SUCCESS)
        return;
    letter->offsetX = metrics.originX;
    letter->offsetY = metrics.top;
    letter->advanceX = metrics.advance;
    letter->advanceY = metrics.lineHeight;
    if (character <= 0x20 || character == 0x3000 || metrics.width <= 0 || metrics.height <= 0)
        return;
    const u64 bytes = u64(u32(metrics.width)) * u32(metrics.height);
    // A glyph of an absurd size (a font size from outside) keeps its
    // advances but gets no picture.
    if (metrics.width > kMaxImageSide || metrics.height > kMaxImageSide || bytes > kMaxGlyphBytes)
        return;
    workBuffer->resize(static_cast<std::size_t>(bytes));
    if (font->DrawGlyph(workBuffer->data(), static_cast<u32>(bytes), &metrics, character) !=
        NBX_SUCCESS)
        return;
    ZGLImageBuffer* image = zglNewLetterImage(metrics.width, metrics.height, formatGray);
    if (!image)
        return;
    // The glyph rows are packed at the glyph width, while the image has its own line pitch, so the
    // copy goes row by row.
    for (i32 row = 0; row < metrics.height; ++row)
        std::memcpy(image->pixels + i64{row} * image->pitchLine,
                    workBuffer->data() + i64{row} * metrics.width,
                    static_cast<std::size_t>(metrics.width));
    letter->image = image;
}

int ZGLLetterer::LayoutText(ZGLFontObject* font, ZGLLetteringContext* context,
                            const char16_t* text) {
    ZGLLetteringContext& c = *context;
    if (!text)
        text = u"";
    std::size_t n = 0;
    while (text[n])
        ++n;
    // Letters of earlier calls stay in front. Indices such as i, lineStart and breakAt count from
    // base.
    const int base = GetLetterCount();
    areaFull = false;
    Reserve(static_cast<std::size_t>(base) + n);

    const bool vertical = (c.flagVertical & ZGLLetteringContext::flagVerticalWriting) != 0;
    auto along = [vertical](Letter& l) -> i32& { return vertical ? l.advanceY : l.advanceX; };
    const i32 origin = vertical ? c.rectWritable.top : c.rectWritable.left;
    const i64 limit = vertical ? c.rectWritable.bottom : c.rectWritable.right;
    // Without an explicit pitch, a tab spans four fixed character steps, so pitchChar 12 with
    // offsetChar 0 gives 48. The second check catches a negative offsetChar, because the pitch is
    // used as a divisor below.
    i64 tabPitch = c.pitchTab;
    if (tabPitch < 1)
        tabPitch = c.pitchChar > 0 ? (i64{c.pitchChar} + c.offsetChar) * 4 : 64;
    if (tabPitch < 1)
        tabPitch = 64;
    const char16_t* prohibition =
        c.strProhibition && c.strProhibition[0] ? c.strProhibition : nullptr;

    // Step used to decide where a line breaks: an advance of 20 at scale 0x18000 gives 30, plus
    // offsetChar. PlaceLine moves by the unscaled advance or pitch instead.
    auto stepOf = [&](Letter& l) -> i64 {
        const i64 a = c.pitchChar != 0 ? c.pitchChar : along(l);
        return ((a * c.scalePitch) >> 16) + c.offsetChar;
    };

    // The character each letter of this call was made from (-1: a hyphen),
    // so that a line break can lay the text out again from any letter.
    std::vector<std::ptrdiff_t> source;
    source.reserve(n);
    std::vector<u8> work;
    i64 pen = vertical ? c.ptCursor.y : c.ptCursor.x;
    i32 maxAdvanceX = 0, maxAdvanceY = 0;
    int previousClass = 0;
    int lineStart = 0;  // S, relative to base
    bool previousPlacedNothing = false;

    // Looks the letter up anew on each use, since appending letters can move the storage and leave
    // a kept reference dangling.
    auto letterAt = [&](int k) -> Letter& { return letters[static_cast<std::size_t>(base + k)]; };
    auto cutTo = [&](int k) {
        ClearLetters(base + k);
        source.resize(static_cast<std::size_t>(k));
    };

    std::size_t ci = 0;
    while (ci < n) {
        const u32 code = text[ci];
        const int i = GetLetterCount() - base;
        letters.emplace_back();
        source.push_back(static_cast<std::ptrdiff_t>(ci));
        MakeLetter(font, &letterAt(i), &work, code);
        const int cls = ClassOf(code);
        // Taken before a line feed's advances are zeroed below, so that an empty line still gets a
        // height from the font.
        maxAdvanceX = std::max(maxAdvanceX, letterAt(i).advanceX);
        maxAdvanceY = std::max(maxAdvanceY, letterAt(i).advanceY);
        bool broken = false;
        int breakAt;         // f
        std::size_t resume;  // the character the next line starts with

        if (code == 10) {
            letterAt(i).advanceX = letterAt(i).advanceY = 0;
            // The line feed stays as the last letter of its line.
            breakAt = i + 1;
            resume = ci + 1;
        } else if (code == 9) {
            // Moves to the next stop strictly after the pen: with origin 10 and pitch 64, a pen at
            // 30 goes to 74, and one already at 74 goes to 138. The limit is not tested here; the
            // next ordinary letter triggers the break.
            const i64 stop = origin + ((pen - origin) / tabPitch + 1) * tabPitch;
            along(letterAt(i)) = Clamp32(stop - pen);
            pen = stop;
            previousClass = 0;
            ++ci;
            continue;
        } else {
            const i64 step = stepOf(letterAt(i));
            // The gap is added to the letter before the change of script, so PlaceLine sees it as
            // part of that letter's advance.
            if (cls == 2 && previousClass == 1 && i > 0) {
                along(letterAt(i - 1)) = Clamp32(i64{along(letterAt(i - 1))} + c.spaceAfterNarrow);
                pen += c.spaceAfterNarrow;
            } else if (cls == 1 && previousClass == 2 && i > 0) {
                along(letterAt(i - 1)) = Clamp32(i64{along(letterAt(i - 1))} + c.spaceAfterWide);
                pen += c.spaceAfterWide;
            }
            previousClass = cls;
            if (pen + step <= limit) {
                pen += step;
                ++ci;
                continue;
            }
            broken = true;
            breakAt = i;
            bool hyphenate = false;
            // At least one letter moves down with the prohibited one, so that it does not begin
            // the line. With maxProhibition 3 and a line ending in あ」 before an overflowing 。 at
            // index 10, j reaches 2 and the break falls at 8, so あ」。 moves together.
            if (prohibition && InList(prohibition, code)) {
                u32 j = 1;
                while (j < c.maxProhibition && i - i64{j} > lineStart + 1 &&
                       InList(prohibition, letterAt(i - static_cast<int>(j)).code))
                    ++j;
                if (i64{i} >= j)
                    breakAt = i - static_cast<int>(j);
            } else if (c.minHyphening != 0 && IsAsciiLetter(code)) {
                // With minHyphening 5, the word is hyphenated when the four letters before this
                // one are ASCII letters and lie clear of the line's first two; otherwise the break
                // moves back by j. The test j < 3 means a minHyphening of 1 or 2 does not
                // hyphenate, and it keeps i - 1 inside the current line.
                u32 j = 1;
                while (j < c.minHyphening && i - i64{j} > lineStart + 1 &&
                       IsAsciiLetter(letterAt(i - static_cast<int>(j)).code))
                    ++j;
                if (j < c.minHyphening || j < 3) {
                    if (i64{i} >= j)
                        breakAt = i - static_cast<int>(j);
                } else {
                    hyphenate = true;
                }
            }
            // A move back never reaches into a line already placed.
            breakAt = std::max(breakAt, lineStart);
            // Read before cutTo shortens the table. Letter and character indices drift apart once
            // a hyphen is inserted: after one hyphen, letter 12 comes from character 11. A
            // hyphen's own -1 is not read here, as it ends a line that breakAt cannot reach back
            // into.
            resume = static_cast<std::size_t>(source[static_cast<std::size_t>(breakAt)]);
            if (hyphenate) {
                Letter hyphen;
                MakeLetter(font, &hyphen, &work, 0x2D);
                maxAdvanceX = std::max(maxAdvanceX, hyphen.advanceX);
                maxAdvanceY = std::max(maxAdvanceY, hyphen.advanceY);
                // In front of this letter when it fits, else in front of
                // the one before.
                const int at = pen + stepOf(hyphen) <= limit ? i : i - 1;
                resume = static_cast<std::size_t>(source[static_cast<std::size_t>(at)]);
                cutTo(at);
                // The hyphen's image now belongs to the vector; the local copy has no destructor
                // that would release it too.
                letters.push_back(hyphen);
                source.push_back(-1);
                breakAt = at + 1;
            } else {
                cutTo(breakAt);
            }
        }

        // Line end.
        if (breakAt > lineStart) {
            // A line ended by an automatic break is justified whatever typeAlignment says; that
            // setting governs lines ended by a line feed and the last one.
            PlaceLine(context, broken ? ZGLLetteringContext::alignAccordance : c.typeAlignment,
                      base + lineStart, breakAt - lineStart);
        }
        const bool placedNothing = breakAt <= lineStart;
        lineStart = std::max(lineStart, breakAt);
        // Next line.
        i64 lineStep;
        bool full;
        if (!vertical) {
            // The maximum covers the whole call so far, not just this line, so one tall letter
            // also spaces the lines after it.
            lineStep = c.pitchLine != 0 ? c.pitchLine : maxAdvanceY;
            c.ptCursor.x = Clamp32(i64{c.rectWritable.left} + (broken ? c.widthIndent : 0));
            c.ptCursor.y = Clamp32(c.ptCursor.y + lineStep);
            pen = c.ptCursor.x;
            // The bottom edge is inclusive: with bottom 99 and a step of 20, a line at y 80 still
            // fits and one at 81 does not.
            full = i64{c.ptCursor.y} + lineStep > i64{c.rectWritable.bottom} + 1;
        } else {
            lineStep = c.pitchLine != 0 ? c.pitchLine : maxAdvanceX;
            c.ptCursor.x = Clamp32(c.ptCursor.x - lineStep);
            c.ptCursor.y = Clamp32(i64{c.rectWritable.top} + (broken ? c.widthIndent : 0));
            pen = c.ptCursor.y;
            full = i64{c.ptCursor.x} + lineStep < c.rectWritable.left;
        }
        // A letter that fits on no line would be tried for ever while the pen
        // cannot move on (or for every line of a huge area): a line start
        // that places nothing where the line before placed nothing either
        // is the same situation again, so the area counts as full.
        if (placedNothing && (lineStep <= 0 || previousPlacedNothing))
            full = true;
        previousPlacedNothing = placedNothing;
        if (full) {
            areaFull = true;
            ClearLetters(base + lineStart);
            return lineStart;
        }
        previousClass = 0;
        // Characters cut from the line are measured and rendered again as part of the next one.
        ci = resume;
    }
    PlaceLine(context, c.typeAlignment, base + lineStart, GetLetterCount() - base - lineStart);
    return GetLetterCount() - base;
}

void ZGLLetterer::PlaceLine(ZGLLetteringContext* context, int alignment, int first, int count) {
    if (count <= 0 || first < 0 || first + count > GetLetterCount())
        return;
    ZGLLetteringContext& c = *context;
    const bool vertical = (c.flagVertical & ZGLLetteringContext::flagVerticalWriting) != 0;
    i64 total = 0;
    i32 across = 0;
    if (c.pitchChar != 0) {
        total = i64{c.pitchChar} * count;
    } else {
        for (int k = 0; k < count; ++k) {
            const Letter& l = letters[static_cast<std::size_t>(first + k)];
            total += vertical ? l.advanceY : l.advanceX;
            across = std::max(across, vertical ? l.advanceX : l.advanceY);
        }
    }
    // Lowers letters in a line pitch taller than they are by about three quarters of the slack:
    // pitch 40 over height 20 gives 20 - 5 = 15. The shift adds to offsetY, so placing the same
    // letters twice would lower them twice.
    if (!vertical && across < c.pitchLine) {
        const i64 d = i64{c.pitchLine} - across;
        for (int k = 0; k < count; ++k) {
            Letter& l = letters[static_cast<std::size_t>(first + k)];
            l.offsetY = Clamp32(l.offsetY + d - (d >> 2));
        }
    }
    // A reference into the context's pen: moving it in the loop below is what changes the position
    // the next letter reads.
    i32& start = vertical ? c.ptCursor.y : c.ptCursor.x;
    const i64 end = vertical ? c.rectWritable.bottom : c.rectWritable.right;
    i64 extra = 0;
    if (alignment == ZGLLetteringContext::alignEnd) {
        start = Clamp32(end - total);
    } else if (alignment == ZGLLetteringContext::alignCenter) {
        start = Clamp32(start + (end - start - total + 1) / 2);
    } else if (alignment == ZGLLetteringContext::alignAccordance && c.pitchChar == 0) {
        extra = (end - start) - total + 1;
    }
    for (int k = 0; k < count; ++k) {
        Letter& l = letters[static_cast<std::size_t>(first + k)];
        l.x = c.ptCursor.x;
        l.y = c.ptCursor.y;
        i64 gap = 0;
        // Spreads the slack over the gaps between letters without losing the remainder: 7 over
        // three gaps gives 2, 2 and 3. The slack may be negative, which pulls letters together. A
        // single letter has no gap, so the division by count - 1 is skipped.
        if (extra != 0 && k < count - 1) {
            const i64 a = i64{k} * extra;
            gap = (a + extra) / (count - 1) - a / (count - 1);
        }
        const i64 move =
            c.pitchChar != 0 ? c.pitchChar : (vertical ? l.advanceY : l.advanceX) + gap;
        start = Clamp32(start + move);
    }
}

Rect ZGLLetterer::GetBounds() const {
    if (letters.empty())
        return {};
    i64 left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (const Letter& l : letters) {
        // Uses the cell size rather than the image size, so letters without a picture count too. A
        // letter at x 10 with offset 2 and advance 20 covers 12 to 32.
        const i64 x = i64{l.x} + l.offsetX, y = i64{l.y} + l.offsetY;
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + l.advanceX);
        bottom = std::max(bottom, y + l.advanceY);
    }
    return {Clamp32(left), Clamp32(top), Clamp32(right - left), Clamp32(bottom - top)};
}

}  // namespace ZerovaGL
