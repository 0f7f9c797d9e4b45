// The edit sprite's layout: line starts, the line records of the lines in
// view, character rectangles and hit tests, word classes, and scrolling.
#include <algorithm>

#include "graphics/font/font.h"
#include "graphics/object/smart_image.h"
#include "pixel/pixel_convert.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/widgets/edit/sprite_edit.h"

namespace ZerovaGL {

namespace {

// Coordinates are added up in 64 bits and brought back here, so a sum past the 32-bit range stops
// at its end instead of wrapping: 2147483647 + 10 stays 2147483647.
i32 Clamp32(i64 value) {
    return static_cast<i32>(std::clamp<i64>(value, INT32_MIN, INT32_MAX));
}

bool IsBreak(char16_t c) {
    return c == u'\n' || c == u'\r';
}

}  // namespace

// ---- line starts ----

void ZGLSpriteEdit::RebuildLineStarts() {
    // Start 0 is pushed before any character is read, so an empty text still has one line.
    // "a\r\nb\n" gives 0, 3 and 5: CR LF is one break, and a break at the very end opens an empty
    // last line.
    lineStarts.clear();
    lineStarts.push_back(0);
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c == u'\r') {
            if (i + 1 < n && text[i + 1] == u'\n')
                ++i;
            lineStarts.push_back(static_cast<u32>(i + 1));
        } else if (c == u'\n') {
            lineStarts.push_back(static_cast<u32>(i + 1));
        }
    }
}

// Must run after the text has changed: position and inserted are places in the new text, while
// removed counts characters of the old one. Inserting "\n" at 1 in "ab\ncd" turns the starts 0, 3
// into 0, 2, 4: the 2 is found by the scan and the 3 moves along by one.
void ZGLSpriteEdit::UpdateLineStarts(u32 position, u32 removed, u32 inserted) {
    // Starts before the change stay; those it may have made or unmade are
    // found again in the changed text; those after it move along.
    const auto firstKept = std::lower_bound(lineStarts.begin(), lineStarts.end(), position);
    // The range from firstKept to after is what gets thrown away: the starts from position to
    // position + removed, both included. A start beyond it belongs to a break that the change did
    // not touch.
    const auto after = std::upper_bound(firstKept, lineStarts.end(), position + removed);
    std::vector<u32> middle;
    const std::size_t n = text.size();
    // The scan begins one character early because a CR just before the change makes a start or not
    // depending on what now follows it. Inserting "\n" after "a\r" turns the starts 0, 2 into 0,
    // 3.
    for (std::size_t i = position > 0 ? position - 1 : 0; i < std::size_t{position} + inserted;
         ++i) {
        const char16_t c = text[i];
        if (c == u'\n' || (c == u'\r' && (i + 1 >= n || text[i + 1] != u'\n')))
            middle.push_back(static_cast<u32>(i + 1));
    }
    // Signed and 64 bits wide, as a change that removes more than it inserts moves the later
    // starts back.
    const i64 delta = i64{inserted} - removed;
    // The later starts are shifted before the erase, because erasing from the vector makes the
    // iterator after invalid.
    for (auto it = after; it != lineStarts.end(); ++it)
        *it = static_cast<u32>(*it + delta);
    const auto at = lineStarts.erase(firstKept, after);
    lineStarts.insert(at, middle.begin(), middle.end());
    // A change at position 0 throws start 0 away with the others, and the scan cannot find it
    // again since i + 1 is at least 1. The table must begin with 0 for the position lookups to
    // work.
    if (lineStarts.empty() || lineStarts.front() != 0)
        lineStarts.insert(lineStarts.begin(), 0);
}

u32 ZGLSpriteEdit::GetLineFromPosition(u32 position) const {
    if (lineStarts.empty())
        return 0;
    const auto after = std::upper_bound(lineStarts.begin(), lineStarts.end(), position);
    return after == lineStarts.begin() ? 0 : static_cast<u32>(after - lineStarts.begin() - 1);
}

// A line past the last one starts at the text's length, so GetLineStart(line + 1) is the end of
// any line, the last included, with no special case in the callers.
u32 ZGLSpriteEdit::GetLineStart(u32 line) const {
    return line < lineStarts.size() ? lineStarts[line] : GetTextLength();
}

// The text returned runs to the next line's start, so it includes the line's break characters. The
// start is summed in 64 bits so that a large offset gives an empty string rather than wrapping
// back into the text.
SSystem::SString ZGLSpriteEdit::GetLineText(u32 line, u32 offset) const {
    const u64 from = u64{GetLineStart(line)} + offset;
    const u32 to = GetLineStart(line + 1);
    if (from >= to)
        return SSystem::SString();
    return SSystem::SString(text.data() + from, static_cast<int>(to - from));
}

// The font size stands in when no line pitch is set. The result can still be zero or less if the
// font size is, so callers that divide by it test it first.
i32 ZGLSpriteEdit::GetLinePitch() const {
    const i32 pitch = style.textStyle.context.pitchLine;
    return pitch > 0 ? pitch : style.textStyle.font.nSize;
}

const ZGLSpriteEdit::LineRecord* ZGLSpriteEdit::GetLineRecordAt(u32 index) const {
    return index < records.size() ? records[index].get() : nullptr;
}

void ZGLSpriteEdit::ClearLayout() {
    records.clear();
}

// ---- layout ----

void ZGLSpriteEdit::LayoutLines() {
    // EnsureVisible and ScrollLines call this with the lock already held, so the lock has to allow
    // being taken again by the same thread.
    SpriteLock lock;
    i32 w = 0, h = 0;
    GetImageSize(&w, &h);
    const bool sized = w != 0 && h != 0;
    const bool wrap = Has(styleLineWrap);
    const ZGLLetteringContext& own = style.textStyle.context;
    ZGLLetteringContext c = own;
    // The writable area reaches one line pitch less a pixel below the view, so a row partly in
    // view still has room. With scrollY 30, a pitch of 20 and a height of 100 the view ends at 130
    // and the area at 149.
    if (sized)
        c.rectWritable.bottom = Clamp32(i64{view.scrollY} + own.pitchLine + h - 1);
    if (!wrap)
        c.rectWritable.right = 0x7FFFFFFF;
    else if (sized)
        c.rectWritable.right = w;
    c.rectWritable.left = 0;
    c.rectWritable.top = 0;
    c.ptCursor = {0, 0};
    c.minHyphening = 0;
    NBX_IGNORE_STATUS(glyphCache.Use(style.textStyle.font),
                      "a font that cannot be made measures nothing; the letters take no room");
    ZGLFontObject& font = glyphCache;
    const i32 pitch = GetLinePitch();
    // The rows in view run from the vertical scroll down through the height.
    const i64 bottom = i64{view.scrollY} + h;
    u32 n = view.firstLine;
    u32 offset = view.firstOffset;
    std::size_t k = 0;
    // Record coordinates count from the top of the first line laid out, not from the top of the
    // text; view.scrollY is the distance scrolled within them. With no height and no scroll the
    // loop does not run, and the erase at the end drops all the records.
    while (c.ptCursor.y < bottom && n < GetLineCount()) {
        const u32 lineStart = GetLineStart(n);
        // The offset is held to the next line's start, so one left too large by a shorter text
        // cannot reach into the following line.
        const u32 s = std::min(lineStart + offset, GetLineStart(n + 1));
        // Records are kept in the order of their first positions. One that starts before s was
        // scrolled out at the top or no longer begins a line, so it goes before the match is
        // tried.
        while (k < records.size() && records[k]->firstPosition < s)
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(k));
        if (k < records.size() && records[k]->firstPosition == s) {
            LineRecord& reused = *records[k];
            if (!reused.needsLayout && PictureCoversView(reused, w)) {
                // A reused record is placed anew, since the lines above it may have changed
                // height. Its boxes and picture need no change because they are measured from the
                // record's own corner.
                reused.x = c.ptCursor.x;
                reused.y = c.ptCursor.y;
                c.ptCursor = {0, Clamp32(i64{c.ptCursor.y} + reused.height)};
                ++k;
                ++n;
                offset = 0;
                continue;
            }
            // On success the loop goes on to the next line without touching the cursor here. On
            // failure the record is dropped below and the line is laid out from the beginning.
            if (RelayoutMeasuredLine(reused, n, lineStart, s, c, w, h)) {
                ++k;
                ++n;
                offset = 0;
                continue;
            }
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(k));
        }
        auto owned = std::make_unique<LineRecord>();
        LineRecord& record = *owned;
        // The record is held by pointer, so the reference to it stays good while the vector moves
        // its elements to make room.
        records.insert(records.begin() + static_cast<std::ptrdiff_t>(k), std::move(owned));
        record.x = c.ptCursor.x;
        record.y = c.ptCursor.y;
        record.width = w;
        record.firstPosition = s;
        SSystem::SString line = GetLineText(n, s - lineStart);
        const u32 length = static_cast<u32>(line.GetLength());
        // The selection is kept as offsets within the line, cut to its length: with s 10, a length
        // of 5 and a selection of 12 to 20 it is 2 to 5. UpdateLineRecords compares these offsets
        // to tell whether the line must be laid out again.
        record.selectionStart = selectionStart < s ? 0 : std::min(selectionStart - s, length);
        record.selectionEnd = selectionEnd < s ? 0 : std::min(selectionEnd - s, length);
        // Only the copy is masked; the sprite's text stays as it is. The line hooks called further
        // down therefore get the masked string.
        ShowLine(line);
        ZGLLetterer letterer;
        const int kept = letterer.LayoutText(&font, &c, line.GetText());
        const u32 count = static_cast<u32>(std::max(kept, 0));
        // When the letterer keeps fewer letters than the line has characters, the record stays
        // marked, so the next layout does not reuse it as it is and can take in letters that have
        // come into view.
        record.needsLayout = count < length;
        record.boxes.resize(count);
        for (u32 i = 0; i < count; ++i) {
            const ZGLLetterer::Letter& l = *letterer.GetLetter(static_cast<int>(i));
            i32 width = l.advanceX;
            if (i + 1 < count) {
                const ZGLLetterer::Letter& next = *letterer.GetLetter(static_cast<int>(i + 1));
                // A box reaches to the next letter in its row, which leaves no gap for a hit test
                // to miss: letters at 10 and 22 give a width of 12 even if the advance is 10. The
                // last letter of a row keeps its advance.
                if (next.y == l.y && next.x > l.x)
                    width = Clamp32(i64{next.x} - l.x);
            }
            record.boxes[i] = {Clamp32(i64{l.x} - record.x), Clamp32(i64{l.y} - record.y), width,
                               pitch};
        }
        record.height = count > 0 ? Clamp32(i64{record.boxes.back().y} + pitch) : 0;

        OnLayoutLine(line, s);
        record.lineBackColor = GetLineBackColor(&record, s, n);
        record.charBackColors.clear();
        // An unwrapped line keeps pictures only of the letters within a
        // view's width either side of the view: the rest could only show
        // after a horizontal scroll, which lays such a line out again.
        if (!wrap && sized) {
            // Both edges are measured from the record. With scrollX 500, a width of 200 and the
            // record at 0 they are 300 and 900, so PictureCoversView accepts the picture for a
            // scrollX from 300 to 700.
            record.pictureLeft = i64{view.scrollX} - record.x - w;
            record.pictureRight = i64{view.scrollX} - record.x + 2 * i64{w};
            for (u32 i = 0; i < count; ++i) {
                ZGLLetterer::Letter& l = *letterer.GetLetter(static_cast<int>(i));
                if (!l.image)
                    continue;
                const i64 left = i64{l.x} - record.x + l.offsetX;
                if (left + l.image->width < record.pictureLeft || left > record.pictureRight) {
                    NBX_IGNORE_STATUS(zglReleaseImageBuffer(l.image),
                                      "a letter's own picture has one holder");
                    l.image = nullptr;
                    // Set only when a letter's picture was really dropped; a line that lost none
                    // can be reused at any horizontal scroll.
                    record.clipped = true;
                }
            }
        }
        PaintLineRecord(record, letterer, count, nullptr, line, s);
        if (!record.needsLayout)
            KeepLineMeasures(record, line, c, w, h);
        // A line that ends in a lone CR ends its row as a line feed does;
        // the letterer moves on only at line feeds.
        if (!record.needsLayout && length > 0 && line.GetText()[length - 1] == u'\r')
            c.ptCursor = {0, Clamp32(i64{record.y} + record.height)};
        ++k;
        ++n;
        offset = 0;
    }
    // What remains behind k lies below the view or belongs to lines that are gone.
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(std::min(k, records.size())),
                  records.end());
}

// Characters below 0x20 are left alone, so line breaks and tabs still act as such in the layout.
// The length does not change, which keeps letter indexes equal to text offsets.
void ZGLSpriteEdit::ShowLine(SSystem::SString& line) const {
    const u32 length = static_cast<u32>(line.GetLength());
    if (!Has(stylePassword) || length == 0)
        return;
    char16_t* p = line.GetData();
    for (u32 i = 0; i < length; ++i)
        if (p[i] >= 0x20)
            p[i] = u'*';
}

// Runs are decorated first, then the letters are merged into one picture, and that picture becomes
// the record's image. charBackColors is only added to here, so LayoutLines clears it before the
// call.
void ZGLSpriteEdit::PaintLineRecord(LineRecord& record, ZGLLetterer& letterer, u32 count,
                                    const std::vector<u32>* letterIndex,
                                    const SSystem::SString& line, u32 s) {
    // The letterer's letters of the characters [from, to) of the line.
    auto letterOf = [&](u32 character) -> u32 {
        // Without an index, letter i is character i. With one, the list holds the character of
        // each letter in rising order: for 4, 5, 9 the characters 5 up to 9 give first 1 and last
        // 2, so letter 1 alone is decorated.
        if (!letterIndex)
            return std::min(character, count);
        return static_cast<u32>(
            std::lower_bound(letterIndex->begin(), letterIndex->end(), character) -
            letterIndex->begin());
    };
    const u32 length = static_cast<u32>(line.GetLength());
    u32 runStart = 0;
    while (runStart < length) {
        ZGLLetteringDecoration decoration = style.textStyle.decoration;
        u32 back = 0;
        u32 runEnd = runStart;
        // runEnd goes in as the start of the run and comes back as its end, so it must equal
        // runStart before the call.
        GetRunStyle(&decoration, &back, &runEnd, line, s);
        // A run that does not move on would never end.
        if (runEnd <= runStart || runEnd > length)
            runEnd = length;
        // The colours cover the whole line, one for each character, even past count where no
        // letter was laid out.
        record.charBackColors.insert(record.charBackColors.end(), runEnd - runStart, back);
        if (runStart < count) {
            const u32 first = letterOf(runStart), last = letterOf(std::min(runEnd, count));
            if (first < last)
                letterer.DecorateLetters(&decoration, static_cast<int>(first),
                                         static_cast<int>(last - first));
        }
        runStart = runEnd;
    }

    record.image.reset();
    ZGLImageObject::Size size = {0, 0};
    ZGLLetteringContext::Point imageOffset = {0, 0};
    ZGLLetterer::Letter* merged = nullptr;
    // Merging leaves the combined picture in letter 0, so the decoration above has to be finished
    // by now. Without a picture the size stays zero, and an image is made only if OnLineMerged
    // asks for one.
    if (count > 0 && letterer.MergeLetters() == 0) {
        merged = letterer.GetLetter(0);
        if (merged && merged->image) {
            imageOffset = {Clamp32(i64{merged->x} + merged->offsetX - record.x),
                           Clamp32(i64{merged->y} + merged->offsetY - record.y)};
            size = {merged->image->width, merged->image->height};
        } else {
            merged = nullptr;
        }
    }
    const ZGLLetteringContext::Point before = imageOffset;
    const ZGLImageObject::Size mergedSize = size;
    OnLineMerged(&size, &imageOffset, &record, line);
    record.imageOffsetX = imageOffset.x;
    record.imageOffsetY = imageOffset.y;
    if (size.width > 0 && size.height > 0) {
        const ZGLImageBuffer* picture = merged ? merged->image : nullptr;
        if (picture && picture->format == formatARGB && picture->depth == 32 &&
            size.width == mergedSize.width && size.height == mergedSize.height &&
            imageOffset.x == before.x && imageOffset.y == before.y) {
            // The merged picture is the line's picture as it is: taken
            // over rather than copied.
            record.image.reset(ZGLSmartImage::NewOver(merged->image));
            // The record's image now holds this buffer; clearing the pointer keeps the letterer
            // from holding it too.
            merged->image = nullptr;
        } else {
            auto image = std::make_unique<ZGLImage>();
            if (image->CreateImage(size.width, size.height, formatARGB, 32, 0, 1, 0) ==
                NBX_SUCCESS) {
                // The merged picture is drawn at the difference of the offsets, so the letters
                // stay in place when OnLineMerged widens the image: moving the offset from 4 to 0
                // puts the picture at 4.
                if (merged) {
                    ZGLLockedImageBuffer target(image.get(), ZGLImageObject::lockWrite);
                    if (ZGLImageBuffer* pixels = target.Get())
                        NBX_IGNORE_STATUS(
                            zglConvertImageBuffer(pixels, merged->image, before.x - imageOffset.x,
                                                  before.y - imageOffset.y, nullptr),
                            "a letter picture the line image cannot take "
                            "leaves it blank");
                }
                record.image = std::move(image);
            }
        }
        // Called even if the image could not be made, so an override has to allow for record.image
        // being null.
        OnLineImage(&record, line);
    }
}

// Decides whether a record can be reused after a horizontal scroll. An unclipped picture holds the
// whole line and fits any view; a clipped one must hold the view's full width.
bool ZGLSpriteEdit::PictureCoversView(const LineRecord& r, i32 width) const {
    if (!r.clipped)
        return true;
    const i64 left = i64{view.scrollX} - r.x;
    return left >= r.pictureLeft && left + width <= r.pictureRight;
}

void ZGLSpriteEdit::OnLayoutLine(const SSystem::SString&, u32) {}

u32 ZGLSpriteEdit::GetLineBackColor(LineRecord*, u32, u32) {
    return 0;
}

// runEnd comes in as an offset in the line and leaves as the end of the run that begins there.
// With s 10, a length of 8 and a selection of 12 to 15, successive calls give plain 0 to 2,
// selected 2 to 5 and plain 5 to 8. The branch tests ensure that the subtractions of s cannot go
// below zero.
void ZGLSpriteEdit::GetRunStyle(ZGLLetteringDecoration* decoration, u32* backColor, u32* runEnd,
                                const SSystem::SString& line, u32 s) {
    const u64 length = static_cast<u64>(line.GetLength());
    const u64 at = u64{s} + *runEnd;
    if (at < selectionStart) {
        *runEnd = static_cast<u32>(std::min<u64>(selectionStart - s, length));
        *decoration = style.textStyle.decoration;
        *backColor = 0;
    } else if (at < selectionEnd) {
        *runEnd = static_cast<u32>(std::min<u64>(selectionEnd - s, length));
        *decoration = style.decoSelText;
        *backColor = style.rgbaSelBack;
    } else {
        *runEnd = static_cast<u32>(length);
        *decoration = style.textStyle.decoration;
        *backColor = 0;
    }
}

void ZGLSpriteEdit::OnLineMerged(ZGLImageObject::Size*, ZGLLetteringContext::Point*, LineRecord*,
                                 const SSystem::SString&) {}

void ZGLSpriteEdit::OnLineImage(LineRecord*, const SSystem::SString&) {}

// With textChanged, marks the records that the range a to b touches; without it, a and b are the
// new selection, and only records whose share of it changes are marked. The shift by d happens in
// both cases, so a change of selection alone has to pass 0 for d. Nothing is laid out here.
void ZGLSpriteEdit::UpdateLineRecords(u32 a, u32 b, i32 d, bool textChanged) {
    for (auto& owned : records) {
        LineRecord& r = *owned;
        // A start inside removed text would move to before the change, so it is held at a: with a
        // 5 and d -10, a record at 12 goes to 5, not 2.
        if (a < r.firstPosition)
            r.firstPosition = static_cast<u32>(std::max<i64>(i64{r.firstPosition} + d, a));
        const u32 first = r.firstPosition, end = r.GetEndPosition();
        if (textChanged) {
            // The ends count as touching, so a record that merely ends at a, as when text is added
            // right behind its last letter, is marked as well.
            if ((first >= a && first <= b) || (end >= a && end <= b) || (a >= first && a <= end) ||
                (b >= first && b <= end))
                r.needsLayout = true;
        } else {
            auto offsetIn = [&](u32 p) {
                if (p < first)
                    return 0u;
                if (p >= end)
                    return r.GetLetterCount();
                return p - first;
            };
            if (offsetIn(a) != r.selectionStart || offsetIn(b) != r.selectionEnd)
                r.needsLayout = true;
        }
    }
    for (std::size_t i = 0; i < bookmarks.size();) {
        Bookmark& mark = *bookmarks[i];
        if (mark.position >= a) {
            const i64 moved = i64{mark.position} + d;
            // A bookmark that would land before a stood in removed text and goes with it. With a 5
            // and d -3, a mark at 6 is dropped and one at 9 moves to 6. The index stays put after
            // an erase, as the next mark has slid into its place.
            if (moved < a) {
                bookmarks.erase(bookmarks.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            mark.position = static_cast<u32>(moved);
        }
        ++i;
    }
    Invalidate(nullptr);
}

// ---- positions and points ----

bool ZGLSpriteEdit::GetCharRect(Rect* out, u32 p) {
    // Gives the rectangle in view coordinates, but only from the records laid out. False means the
    // position is outside them, and callers then lay out more lines or estimate.
    SpriteLock lock;
    const u32 length = GetTextLength();
    const i32 pitch = GetLinePitch();
    const ZGLLetteringContext& c = style.textStyle.context;
    for (const auto& owned : records) {
        const LineRecord& r = *owned;
        const i64 baseX = i64{r.x} - view.scrollX, baseY = i64{r.y} - view.scrollY;
        if (p >= r.firstPosition && p < r.GetEndPosition()) {
            const LetterBox& box = r.boxes[p - r.firstPosition];
            *out = {Clamp32(baseX + box.x), Clamp32(baseY + box.y), box.width, box.height};
            return true;
        }
        // The place behind the last character has no box of its own, so it is worked out from the
        // last one, with a width of 0. After a closing break it is the start of the next row;
        // otherwise it is one step to the right of the last letter.
        if (p >= length && r.GetEndPosition() >= length) {
            i64 x = 0, y = 0;
            if (!r.boxes.empty()) {
                const LetterBox& last = r.boxes.back();
                if (length > 0 && IsBreak(text[length - 1])) {
                    y = i64{last.y} + pitch;
                } else {
                    // scalePitch is a fixed-point factor with 16 fraction bits, so 65536 leaves a
                    // pitch as it is: a pitch of 12 with a scale of 32768 gives a step of 6.
                    const i64 step = c.pitchChar != 0 ? (i64{c.pitchChar} * c.scalePitch) >> 16
                                                      : (i64{last.width} * c.scalePitch) >> 16;
                    x = i64{last.x} + c.offsetChar + step;
                    y = last.y;
                }
            }
            *out = {Clamp32(baseX + x), Clamp32(baseY + y), 0, pitch};
            return true;
        }
    }
    // An empty text may have no record at all, yet the caret still needs a place, so it gets the
    // view's corner.
    if (length == 0) {
        *out = {0, 0, 0, pitch};
        return true;
    }
    return false;
}

bool ZGLSpriteEdit::GetCaretRect(Rect* out) {
    SpriteLock lock;
    Rect r;
    if (!GetCharRect(&r, caret))
        return false;
    const i32 half = style.textStyle.font.nSize / 2;
    if (Has(styleUnderbarCaret)) {
        // The underbar lies along the bottom of the row: a box at y 40 with height 20 and a caret
        // width of 2 gives y 58 and height 2.
        r.y = Clamp32(i64{r.y} + r.h - style.widthCaret);
        r.h = style.widthCaret;
        r.w = std::max(r.w, half);
        if (r.h == 0)
            r.h = GetLinePitch();
    } else if (style.widthCaret != 0) {
        r.w = style.widthCaret;
    } else if (r.w == 0) {
        // With no caret width set, the caret covers the character's box. At the end of the text
        // that box has no width, so half the font size is used to keep the caret visible.
        r.w = half;
    }
    *out = r;
    return true;
}

// Adds up the advances as if the line did not wrap and without needing a record for it. A glyph
// that cannot be measured adds only offsetChar.
i64 ZGLSpriteEdit::MeasureLine(u32 line) {
    const ZGLLetteringContext& c = style.textStyle.context;
    const i64 tab = c.pitchTab >= 1 ? c.pitchTab : i64{style.textStyle.font.nSize} * 4;
    const bool measurable = glyphCache.Use(style.textStyle.font) == NBX_SUCCESS;
    ZGLFontObject& font = glyphCache;
    i64 x = 0;
    const u32 from = GetLineStart(line), to = GetLineStart(line + 1);
    for (u32 i = from; i < to; ++i) {
        const char16_t ch = text[i];
        if (ch == u'\t') {
            if (tab > 0)
                x = (x / tab + 1) * tab;
            continue;
        }
        if (c.pitchChar >= 1) {
            x += (i64{c.pitchChar} * c.scalePitch) >> 16;
        } else if (measurable) {
            ZGLGlyphMetrics m;
            if (font.DrawGlyph(nullptr, 0, &m, ch) == NBX_SUCCESS)
                x += (i64{m.advance} * c.scalePitch) >> 16;
        }
        x += c.offsetChar;
    }
    return x;
}

void ZGLSpriteEdit::GetCaretPoint(ZGLLetteringContext::Point* out, u32 position) {
    SpriteLock lock;
    Rect r;
    if (GetCharRect(&r, position)) {
        *out = {r.x, r.y};
        return;
    }
    const u32 n = GetLineFromPosition(position);
    const i64 x = MeasureLine(n);
    const i64 y = i64{GetLinePitch()} * (i64{n} - view.firstLine) - view.scrollY;
    *out = {Clamp32(x - view.scrollX), Clamp32(y)};
}

i32 ZGLSpriteEdit::HitTestPosition(i32 x, i32 y) {
    SpriteLock lock;
    const i64 p = GetLinePitch();
    if (p <= 0)
        return -1;
    // The point is turned into a row number of the layout: y 30 with scrollY 15 and a pitch of 20
    // is row 2. Letters are then matched by row, so the whole row height counts as a hit.
    const i64 row = (i64{y} + view.scrollY) / p;
    const i64 X = i64{x} + view.scrollX;
    const u32 length = GetTextLength();
    for (const auto& owned : records) {
        const LineRecord& r = *owned;
        const u32 count = r.GetLetterCount();
        for (u32 j = 0; j < count; ++j) {
            const LetterBox& box = r.boxes[j];
            const i64 left = i64{r.x} + box.x;
            if ((i64{r.y} + box.y) / p != row || X < left)
                continue;
            // A press to the right of a line's end lands on its break, or on the record's last
            // letter if it has no break. To the right of a wrapped row that ends in neither, no
            // letter is hit.
            if (X < left + box.width || IsBreak(CharAt(r.firstPosition + j)) || j + 1 == count)
                return static_cast<i32>(r.firstPosition + j);
        }
        // A row number against a pixel value: below the text, mostly
        // nothing is hit and the press tries the last row.
        if (r.GetEndPosition() >= length && row >= i64{r.y} + r.height)
            return static_cast<i32>(length);
    }
    return -1;
}

// Reads the row of the last box, so a last box at y 40 with a pitch of 20 means 3 rows. The result
// is 0 if the line is not laid out, and if the view starts inside the line only the rows from
// there are counted.
u32 ZGLSpriteEdit::GetLineRowCount(u32 line) {
    SpriteLock lock;
    const i32 pitch = GetLinePitch();
    if (pitch <= 0)
        return 0;
    const u32 from = GetLineStart(line), to = GetLineStart(line + 1);
    for (const auto& owned : records) {
        const LineRecord& r = *owned;
        if (r.firstPosition >= from && r.firstPosition < to && !r.boxes.empty())
            return static_cast<u32>(r.boxes.back().y / pitch + 1);
    }
    return 0;
}

// ---- words ----

u32 ZGLSpriteEdit::GetCharClass(u32 c) {
    // GetWordBounds only compares these numbers for equality, so their order means nothing there.
    // The kana and full-width ranges are tested before the prohibition list, so a listed character
    // within them keeps its range's class.
    if (c <= 0x20)
        return 0;
    if (c < 0x7F) {
        switch (c) {
            case 0x22:
            case 0x27:
            case 0x28:
            case 0x29:
            case 0x2C:
            case 0x3B:
            case 0x3C:
            case 0x3E:
            case 0x5B:
            case 0x5D:
            case 0x7B:
            case 0x7D:
                return 3;
            case 0x21:
            case 0x23:
            case 0x24:
            case 0x25:
            case 0x26:
            case 0x2A:
            case 0x2B:
            case 0x2D:
            case 0x2E:
            case 0x2F:
            case 0x3A:
            case 0x3D:
            case 0x5C:
            case 0x5E:
            case 0x60:
            case 0x7C:
            case 0x7E:
                return 2;
            default:
                // Letters and digits end up here, and so does the underscore: "foo_bar" is one
                // word, while the hyphen in "foo-bar" is class 2 and splits it.
                return 1;
        }
    }
    if (c == 0x7F)
        return 2;
    if (c == 0x3000)
        return 4;
    if (c >= 0x3041 && c <= 0x3093)
        return 6;
    if (c >= 0x30A1 && c <= 0x30F6)
        return 7;
    if (c >= 0xFF11 && c <= 0xFF5A)
        return 5;
    if (IsProhibitedChar(c))
        return 8;
    return 9;
}

bool ZGLSpriteEdit::IsProhibitedChar(u32 c) {
    const char16_t* list = style.textStyle.context.strProhibition;
    if (!list)
        return false;
    for (; *list; ++list)
        if (*list == c)
            return true;
    return false;
}

// The word is the run of characters around p that share its class, so a press on the gap in "ab
// cd" selects the two spaces, 2 to 4. Break characters are in class 0 with the space, so such a
// run can cross lines. At the end of the text the range is empty.
void ZGLSpriteEdit::GetWordBounds(u32* start, u32* end, u32 p) {
    SpriteLock lock;
    const u32 length = GetTextLength();
    if (p >= length) {
        *start = *end = length;
        return;
    }
    const u32 k = GetCharClass(text[p]);
    u32 s = p;
    while (s > 0 && GetCharClass(text[s - 1]) == k)
        --s;
    u32 e = p + 1;
    while (e < length && GetCharClass(text[e]) == k)
        ++e;
    *start = s;
    *end = e;
}

// ---- scrolling ----

void ZGLSpriteEdit::EnsureVisible(u32 p) {
    SpriteLock lock;
    i32 w = 0, h = 0;
    GetImageSize(&w, &h);
    const i32 q = GetLinePitch();
    const i64 v = q > 0 ? h / q : 0;
    bool moved = false;
    Rect r;
    bool placed = GetCharRect(&r, p);
    if (!placed) {
        const u32 n = GetLineFromPosition(p);
        if (view.firstLine < n && v > 2)
            view.firstLine = static_cast<u32>(std::max<i64>(i64{n} - v + 3, 0));
        else
            view.firstLine = n;
        view.firstOffset = 0;
        view.scrollX = view.scrollY = 0;
        moved = true;
        // Every pass shows one line or one row more; a position that can
        // never be laid out (no height, no pitch) ends the walk at once.
        const u64 rows = u64{GetLineStart(n + 1)} - GetLineStart(n) + 1;
        // A line cannot need more rows than it has characters plus one, so with the top at 43, n
        // at 50 and a line of 30 characters the walk is held to 39 further passes.
        u64 passes = (n - std::min(n, view.firstLine)) + rows + 1;
        while (true) {
            LayoutLines();
            placed = GetCharRect(&r, p);
            if (placed || q <= 0 || h <= 0 || passes-- == 0)
                break;
            if (view.firstLine < n)
                ++view.firstLine;
            else
                view.scrollY = Clamp32(i64{view.scrollY} + q);
        }
    }
    if (placed) {
        bool down = false;
        if (r.y < 0) {
            view.scrollY = Clamp32(i64{view.scrollY} + r.y);
            moved = true;
        } else if (v > 0 && r.y >= q * v) {
            // The row becomes the last whole one in view: with a pitch of 20 and a height of 110
            // there are 5 whole rows, so a row at 100 scrolls by 20 and ends up at 80.
            view.scrollY = Clamp32(i64{view.scrollY} + r.y - q * (v - 1));
            moved = down = true;
        } else if (v == 0 && r.y > 0) {
            // A view lower than one row shows the caret's row at its top.
            view.scrollY = Clamp32(i64{view.scrollY} + r.y);
            moved = down = true;
        }
        // Rows that came into view below get their lines; the records in
        // view keep their places.
        if (down)
            LayoutLines();
        if (Has(styleLineWrap)) {
            view.scrollX = 0;
            moved = true;
        } else if (w > 0) {
            const i32 size = style.textStyle.font.nSize;
            if (r.x < 0) {
                view.scrollX = Clamp32(i64{view.scrollX} + r.x);
                moved = true;
            } else if (i64{r.x} + size > w) {
                // Leaves two font sizes free to the right of the position, so typing on does not
                // scroll at each letter: with a width of 200, a size of 16 and x 190 the view
                // moves by 22 and the position lands at 168.
                view.scrollX = Clamp32(i64{view.scrollX} + 2 * i64{size} + r.x - w);
                moved = true;
            }
            // Lines whose pictures hold only the letters near the old view
            // are made again for the new one; the others stay as they are.
            if (moved)
                LayoutLines();
        }
    }
    Invalidate(nullptr);
    if (moved)
        NotifyScrolled();
}

void ZGLSpriteEdit::ScrollLines(i32 rows) {
    SpriteLock lock;
    const i64 q = GetLinePitch();
    if (q <= 0 || rows == 0)
        return;
    i32 w = 0, h = 0;
    GetImageSize(&w, &h);
    auto finish = [this]() {
        Invalidate(nullptr);
        NotifyScrolled();
    };
    if (rows < 0) {
        // Negated in 64 bits, as the lowest 32-bit value has no positive counterpart.
        i64 r = -i64{rows};
        const i64 above = view.scrollY / q;
        // Rows hidden above the view but still within the first lines laid out need only a smaller
        // scrollY: at 60 with a pitch of 20, going up 2 rows gives 20.
        if (r <= above) {
            view.scrollY = Clamp32(view.scrollY - r * q);
            finish();
            return;
        }
        r -= std::max<i64>(above, 0);
        view.scrollY = 0;
        // Without wrapping a line is one row, so the rest of the way is simply a number of lines.
        if (!Has(styleLineWrap)) {
            view.firstLine = static_cast<u32>(std::max<i64>(i64{view.firstLine} - r, 0));
            LayoutLines();
            finish();
            return;
        }
        bool laidOut = false;
        while (true) {
            // With wrapping, the rows of the lines above are unknown until they are laid out. The
            // top therefore steps back, to its line's start or to the line before, and the rows
            // gained are counted up to this old top.
            const u32 top = GetLineStart(view.firstLine) + view.firstOffset;
            if (view.firstOffset > 0) {
                view.firstOffset = 0;
            } else if (view.firstLine == 0) {
                if (laidOut)
                    finish();
                return;
            } else {
                --view.firstLine;
            }
            LayoutLines();
            laidOut = true;
            // A long line may have only its first letters laid out. The top then moves on through
            // it by what was laid out, at most eight times, until the first record reaches the old
            // top.
            for (int i = 0; i < 8 && !records.empty() && records[0]->GetEndPosition() < top; ++i) {
                view.firstOffset += records[0]->GetLetterCount();
                LayoutLines();
                Invalidate(nullptr);
            }
            if (records.empty() || records[0]->GetEndPosition() < top) {
                finish();
                return;
            }
            // The rows of the first record above the old top: all of them
            // when it ends there, else those before the row that holds it.
            const LineRecord& first = *records[0];
            i64 k = first.height / q;
            if (top < first.GetEndPosition() && top >= first.firstPosition)
                k = first.boxes[top - first.firstPosition].y / q;
            // Enough rows were gained, and the surplus stays hidden above the view: 5 gained for 2
            // wanted with a pitch of 20 gives a scrollY of 60. Otherwise the rows gained are taken
            // off and the top steps back again.
            if (k >= r) {
                view.scrollY = Clamp32((k - r) * q);
                finish();
                return;
            }
            r -= k;
        }
    }
    i64 r = rows;
    const u32 length = GetTextLength();
    // Each pass moves the top on or ends; the bound guards records that
    // take no room.
    u64 passes = u64{length} + GetLineCount() + 2;
    while (passes-- > 0) {
        u32 top = GetLineStart(view.firstLine) + view.firstOffset;
        for (const auto& owned : records) {
            const LineRecord& rec = *owned;
            // The target row lies inside this record, so its start stays the top and scrollY
            // covers the rest: 2 rows from a scrollY of 20 in a record 100 high give 60. Landing
            // exactly on its height goes on to the next record, with scrollY 0.
            if (r * q + view.scrollY < rec.height) {
                view.scrollY = Clamp32(r * q + view.scrollY);
                r = 0;
                break;
            }
            // The record that ends the text is not scrolled past while its first row fits in the
            // view, so the end of the text stays in sight.
            if (rec.GetEndPosition() >= length && (rec.y < 1 || i64{rec.y} + q <= h)) {
                r = 0;
                break;
            }
            // Takes off the rows of this record that were still below the top: 100 high with
            // scrollY 20 and a pitch of 20 uses up 4.
            r -= (i64{rec.height} - view.scrollY) / q;
            view.scrollY = 0;
            top = rec.GetEndPosition();
        }
        // The new top can fall inside a line when its record held only part of it, so it is kept
        // as a line and an offset, from which the next layout goes on.
        view.firstLine = GetLineFromPosition(top);
        view.firstOffset = top - GetLineStart(view.firstLine);
        LayoutLines();
        if (records.empty() || r < 1)
            break;
    }
    finish();
}

}  // namespace ZerovaGL
