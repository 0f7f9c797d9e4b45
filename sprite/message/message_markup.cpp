// Markup of the message sprite: how text nodes and elements become
// letters.
#include <algorithm>
#include <cstring>

#include "sprite/core/sprite_lock.h"
#include "sprite/message/sprite_message.h"
#include "sprite/text/letterer.h"

namespace ZerovaGL {

using SSystem::SString;
using SSystem::SXMLDocument;

namespace {

// A markup tree is walked depth first and turned into positioned, timed letters. Process picks the
// handler for a node, and handlers of containers come back through ProcessChildren. The shared
// `context` carries the pen from one piece of text to the next, and nextStartTime carries the
// time. Elements that change the font or style save the running state and restore it afterwards,
// while the pen moves on. Those that rework their letters note letters.size() before their
// children and treat what lies from there on as their own. A non-zero result, such as 2 for a full
// area, ends the walk.
bool IsVertical(const ZGLLetteringContext& c) {
    return (c.flagVertical & ZGLLetteringContext::flagVerticalWriting) != 0;
}

bool Tag(const SXMLDocument* e, const char16_t* name) {
    return e->GetTag().CompareWide(name) == 0;
}

// A copy of a letter's picture as a new image, or null.
std::unique_ptr<ZGLImageObject> ImageOf(const ZGLImageBuffer* buffer) {
    if (!buffer)
        return nullptr;
    // The letter gets pixels of its own, so its picture doesn't depend on the letterer's buffer.
    auto image = std::make_unique<ZGLImage>();
    if (image->CreateImage(buffer->width, buffer->height, buffer->format, buffer->depth, 0, 1, 0) !=
            NBX_SUCCESS ||
        image->CopyImageBuffer(buffer) != NBX_SUCCESS)
        return nullptr;
    return image;
}

// Right and bottom are inclusive: x 10 with width 5 ends at 14, and a width of 0 ends at 9, one
// before the start. The sums are made in 64 bits and clamped.
ZGLRect CellRect(i64 x, i64 y, i64 w, i64 h) {
    auto clamp = [](i64 v) { return static_cast<i32>(std::clamp<i64>(v, INT32_MIN, INT32_MAX)); };
    return {clamp(x), clamp(y), clamp(x + w - 1), clamp(y + h - 1)};
}

// A signed decimal value: '+' or '-' first makes it relative.
struct SizeValue {
    bool relative = false;
    i64 value = 0;
    // Stays false for a missing, empty or unreadable attribute, and callers then leave their
    // setting as it is.
    bool valid = false;
};

SizeValue ReadSize(const SXMLDocument* e, const char16_t* name) {
    SizeValue v;
    const SString* text = e->GetAttribute(name);
    if (!text || text->IsEmpty())
        return v;
    const char16_t first = text->GetText()[0];
    v.relative = first == u'+' || first == u'-';
    bool error = false;
    // A plus sign is cut off before parsing, while a minus stays part of the number: "+4" is
    // relative 4, "-4" is relative -4 and "20" is absolute 20.
    const SString digits = first == u'+' ? text->Middle(1) : *text;
    v.value = digits.ParseInteger(10, true, &error);
    v.valid = !error;
    return v;
}

i32 Wrap(i64 v) {
    // Keeps the low 32 bits, so sums made in 64 bits wrap round on overflow and don't run into
    // undefined signed arithmetic.
    return static_cast<i32>(static_cast<u32>(v));
}

}  // namespace

int ZGLSpriteMessage::ProcessChildren(const SXMLDocument* node, int depth) {
    for (u32 i = 0; i < node->GetChildCount(); ++i) {
        // The first non-zero result skips the remaining siblings and is handed up through each
        // enclosing element.
        const int result = Process(node->GetChildAt(i), depth + 1);
        if (result != 0)
            return result;
    }
    return 0;
}

int ZGLSpriteMessage::Process(const SXMLDocument* node, int depth) {
    // Nodes nested deeper than the limit are dropped without an error; the rest of the message
    // goes on.
    if (!node || depth > kMaxMarkupDepth)
        return 0;
    switch (node->GetKind()) {
        case SXMLDocument::typeDocument:
            // A document node is no markup level of its own: the minus one cancels the plus one in
            // ProcessChildren.
            return ProcessChildren(node, depth - 1);
        case SXMLDocument::typeText:
            return ProcessText(node->GetText().GetText());
        case SXMLDocument::typeElement:
            break;
        default:
            return 0;
    }
    if (Tag(node, u"font"))
        return ProcessFont(node, depth);
    if (Tag(node, u"style"))
        return ProcessStyle(node, depth);
    if (Tag(node, u"center") || Tag(node, u"right") || Tag(node, u"left")) {
        // Marks where the children's letters begin, so text before the element keeps its place.
        const std::size_t first = letters.size();
        const int result = ProcessChildren(node, depth);
        AlignLetters(Tag(node, u"center") ? 2 : Tag(node, u"right") ? 1 : 0, first);
        return result;
    }
    if (Tag(node, u"phrase"))
        return ProcessPhrase(node, depth);
    if (Tag(node, u"br")) {
        LineBreak();
        return 0;
    }
    if (Tag(node, u"ruby"))
        return ProcessRuby(node, depth);
    if (Tag(node, u"a"))
        return ProcessLink(node);
    if (Tag(node, u"xfont"))
        return ProcessImage(node);
    if (Tag(node, u"speed"))
        return ProcessSpeed(node, depth);
    if (Tag(node, u"wait")) {
        // Only the start of what follows is delayed. endTime takes in the delay when LetterAdded
        // next runs.
        nextStartTime += static_cast<u32>(node->GetAttributeInteger(u"time", 0));
        return 0;
    }
    // Unknown elements have no effect of their own, but their contents are still shown.
    return ProcessChildren(node, depth);
}

void ZGLSpriteMessage::LetterAdded() {
    // Runs after the letters are appended, when nextStartTime is already one step past the last
    // start. Three letters from time 0 at 50 each start at 0, 50 and 100; with a fade of 200 the
    // end is 150 + 200 = 350.
    endTime = nextStartTime + static_cast<u32>(style.viewAction.msecFade);
}

void ZGLSpriteMessage::AppendLetter(std::unique_ptr<MessageLetter> letter) {
    // The caller sets the letter's start beforehand, because the time moves on here for the next
    // letter.
    letters.push_back(std::move(letter));
    nextStartTime += static_cast<u32>(style.viewAction.msecPerChar);
}

void ZGLSpriteMessage::GrowExtent(const ZGLRect& rect) {
    // The first rectangle replaces the extent; without the flag, the default rectangle would be
    // joined into it.
    if (!extentFlag) {
        extent = rect;
        extentFlag = true;
    } else {
        extent.Union(rect);
    }
}

int ZGLSpriteMessage::ProcessText(const char16_t* text) {
    ZGLLetterer letterer;
    // The layout starts at the pen in `context` and leaves it behind the text, which is how the
    // next node continues the line.
    letterer.LayoutText(Font(), &context, text);
    letterer.DecorateLetters(&decoration, 0, -1);
    if (letterer.GetLetterCount() > 0) {
        const Rect b = letterer.GetBounds();
        GrowExtent(CellRect(b.x, b.y, b.w, b.h));
    }
    {
        SpriteLock lock;
        for (int i = 0; i < letterer.GetLetterCount(); ++i) {
            const ZGLLetterer::Letter* l = letterer.GetLetter(i);
            // Cells without a picture make no letter and take no time step.
            if (!l->image)
                continue;
            auto letter = std::make_unique<MessageLetter>();
            letter->image = ImageOf(l->image);
            if (!letter->image)
                continue;
            letter->x = l->x;
            letter->y = l->y;
            letter->offsetX = l->offsetX;
            letter->offsetY = l->offsetY;
            letter->advanceX = l->advanceX;
            letter->advanceY = l->advanceY;
            letter->start = nextStartTime;
            AppendLetter(std::move(letter));
        }
        // Runs even if no letter was added, so a wait before such text still counts towards
        // endTime.
        LetterAdded();
    }
    InvalidateInParent();
    return letterer.WasAreaFull() ? 2 : 0;
}

void ZGLSpriteMessage::LineBreak() {
    ZGLLetterer letterer;
    // A lone newline is laid out just to move the pen; the letterer's letters are dropped.
    letterer.LayoutText(Font(), &context, u"\n");
}

int ZGLSpriteMessage::ProcessFont(const SXMLDocument* e, int depth) {
    // The order matters: size, face and flags change runningFont, then the font is made from it,
    // then the line height is settled. The children are laid out with the result before everything
    // but the pen is restored.
    const SavedState saved = SaveState();
    const std::size_t first = letters.size();
    ZGLLetteringContext& c = context;
    const SizeValue size = ReadSize(e, u"size");
    if (size.valid) {
        // A line pitch of zero is made explicit from the font size before either changes. With
        // size 20 and pitch 0, "+4" gives 24 for both.
        if (c.pitchLine == 0)
            c.pitchLine = runningFont.nSize;
        if (size.relative) {
            runningFont.nSize = Wrap(i64{runningFont.nSize} + size.value);
            c.pitchLine = Wrap(i64{c.pitchLine} + size.value);
        } else {
            runningFont.nSize = Wrap(size.value);
            // An absolute size can raise the line pitch but never lowers it: size 16 in a line of
            // 24 keeps 24.
            c.pitchLine = std::max(c.pitchLine, runningFont.nSize);
        }
    }
    if (const SString* face = e->GetAttribute(u"face"))
        runningFont.strFace = *face;
    auto flag = [&](const char16_t* name, u32 bit) {
        if (const SString* value = e->GetAttribute(name)) {
            // An attribute that is present first clears the bit, and only "true" sets it again. A
            // missing attribute keeps the inherited flag.
            runningFont.nStyles &= ~bit;
            if (value->CompareWide(u"true") == 0)
                runningFont.nStyles |= bit;
        }
    };
    flag(u"italic", styleItalic);
    flag(u"bold", styleBold);
    RecreateFont();
    // Read after the size, so an explicit line height has the last word over the pitch derived
    // above.
    const SizeValue lineHeight = ReadSize(e, u"line_height");
    if (lineHeight.valid) {
        if (c.pitchLine == 0)
            c.pitchLine = runningFont.nSize;
        c.pitchLine = lineHeight.relative ? Wrap(i64{c.pitchLine} + lineHeight.value)
                                          : Wrap(lineHeight.value);
    }
    // Each attribute falls back to the running value, so a nested element changes only what it
    // names.
    decoration.rgbaBody = static_cast<u32>(e->GetAttributeHex(u"body_argb", decoration.rgbaBody));
    decoration.rgbaBorder =
        static_cast<u32>(e->GetAttributeHex(u"border_argb", decoration.rgbaBorder));
    decoration.widthBorder =
        static_cast<i32>(e->GetAttributeHex(u"border_width", decoration.widthBorder));
    decoration.rgbaShadow =
        static_cast<u32>(e->GetAttributeHex(u"shadow_argb", decoration.rgbaShadow));
    const int result = ProcessChildren(e, depth);
    // Alignment needs the finished letters, so it comes after the children. An unknown value
    // leaves them where they are.
    if (const SString* align = e->GetAttribute(u"align")) {
        if (align->CompareWide(u"center") == 0)
            AlignLetters(2, first);
        else if (align->CompareWide(u"right") == 0)
            AlignLetters(1, first);
        else if (align->CompareWide(u"left") == 0)
            AlignLetters(0, first);
    }
    RestoreState(saved);
    return result;
}

int ZGLSpriteMessage::ProcessStyle(const SXMLDocument* e, int depth) {
    const SavedState saved = SaveState();
    ZGLSkinManager* attached = skin.Get();
    const SString* id = e->GetAttribute(u"id");
    // Without a skin, an id or a matching style the children are shown in the current style.
    if (attached && id) {
        if (const SXMLDocument* element = attached->GetStyle(id->GetText())) {
            ZGLSpriteText::TextStyle read;
            ZGLSpriteText::ReadTextStyle(&read, element);
            // SetTextStyle replaces the whole context, pen included. The pen is put back so the
            // text goes on where it was.
            const ZGLLetteringContext::Point pen = context.ptCursor;
            SetTextStyle(read);
            context.ptCursor = pen;
        }
    }
    const int result = ProcessChildren(e, depth);
    RestoreState(saved);
    return result;
}

int ZGLSpriteMessage::ProcessPhrase(const SXMLDocument* e, int depth) {
    // Inside another phrase this is plain content, since the outer one decides on the line break
    // for all of it.
    if (insidePhrase)
        return ProcessChildren(e, depth);
    const SavedState saved = SaveState();
    const std::size_t first = letters.size();
    insidePhrase = true;
    // First try: lay the phrase out at the pen. If it spreads over more than one line, its letters
    // are thrown away and it is laid out again after a line break. The second try isn't checked,
    // so a phrase longer than a line still wraps.
    int result = ProcessChildren(e, depth);
    insidePhrase = false;
    const bool vertical = IsVertical(context);
    bool split = false;
    // Neighbours on one line share y, or x in vertical writing; one difference is enough to call
    // the phrase split.
    for (std::size_t i = first + 1; i < letters.size() && !split; ++i)
        split = vertical ? letters[i]->x != letters[i - 1]->x : letters[i]->y != letters[i - 1]->y;
    if (!split)
        return result;
    {
        SpriteLock lock;
        // `hovered` points into a letter's link. It must be let go before the letters are
        // destroyed, or it would dangle.
        if (hovered)
            for (std::size_t i = first; i < letters.size(); ++i)
                if (letters[i]->link.get() == hovered)
                    hovered = nullptr;
        letters.resize(first);
    }
    RestoreState(saved);
    // RestoreState leaves the pen alone, so it is set back here. Otherwise the line break would
    // start from the end of the discarded try.
    context.ptCursor = saved.context.ptCursor;
    LineBreak();
    insidePhrase = true;
    result = ProcessChildren(e, depth);
    insidePhrase = false;
    return result;
}

int ZGLSpriteMessage::ProcessSpeed(const SXMLDocument* e, int depth) {
    ViewActionStyle& v = style.viewAction;
    // Missing attributes keep the current values, and both are put back after the children, so the
    // change ends with the element.
    const i32 perChar = v.msecPerChar, fade = v.msecFade;
    v.msecPerChar = static_cast<i32>(e->GetAttributeInteger(u"ms_per_char", perChar));
    v.msecFade = static_cast<i32>(e->GetAttributeInteger(u"fade", fade));
    const int result = ProcessChildren(e, depth);
    v.msecPerChar = perChar;
    v.msecFade = fade;
    return result;
}

void ZGLSpriteMessage::AlignLetters(int type, std::size_t first) {
    // Type 1 aligns to the end of the line and 2 to the centre; 0 leaves the letters as laid out.
    if (type == 0 || first >= letters.size())
        return;
    const bool vertical = IsVertical(context);
    const i64 end = vertical ? context.rectWritable.bottom : context.rectWritable.right;
    SpriteLock lock;
    std::size_t run = first;
    while (run < letters.size()) {
        std::size_t last = run;
        auto across = [vertical](const MessageLetter& l) { return vertical ? l.x : l.y; };
        // A run is a stretch of consecutive letters on the same line. Each run is moved by its own
        // distance, so every line is aligned separately.
        while (last + 1 < letters.size() && across(*letters[last + 1]) == across(*letters[run]))
            ++last;
        const MessageLetter& a = *letters[run];
        const MessageLetter& b = *letters[last];
        const i64 x0 = vertical ? a.y : a.x;
        const i64 xe = vertical ? i64{b.y} + b.advanceY : i64{b.x} + b.advanceX;
        const i64 c = xe - x0;
        // For a line end of 99 and letters from 0 to 60, type 1 moves the run by 39 and type 2 by
        // 19.
        const i64 move = type == 1 ? end - x0 - c : (end - x0 - c) / 2;
        for (std::size_t i = run; i <= last; ++i) {
            MessageLetter& l = *letters[i];
            (vertical ? l.y : l.x) = Wrap((vertical ? l.y : l.x) + move);
            // The clickable rectangles must move with the letter, or the link would answer where
            // it no longer shows.
            if (l.link)
                for (ZGLRect& r : l.link->rectangles) {
                    (vertical ? r.top : r.left) = Wrap((vertical ? r.top : r.left) + move);
                    (vertical ? r.bottom : r.right) = Wrap((vertical ? r.bottom : r.right) + move);
                }
        }
        // The pen stands behind the last run, so it moves along and later text continues there.
        if (last + 1 == letters.size()) {
            i32& pen = vertical ? context.ptCursor.y : context.ptCursor.x;
            pen = Wrap(pen + move);
        }
        run = last + 1;
    }
}

int ZGLSpriteMessage::ProcessRuby(const SXMLDocument* e, int depth) {
    const std::size_t first = letters.size();
    // The base text is laid out first as ordinary letters. The reading is then laid out on its own
    // and spread evenly along the base's total advance.
    const int result = ProcessChildren(e, depth);
    const bool vertical = IsVertical(context);
    i64 total = 0;
    for (std::size_t i = first; i < letters.size(); ++i)
        total += vertical ? letters[i]->advanceY : letters[i]->advanceX;
    const SString* reading = e->GetAttribute(u"reading");
    if (!reading || reading->IsEmpty() || first >= letters.size())
        return result;

    ZGLFont rubyFont;
    const bool haveFont = rubyFont.CreateFont(&style.rubyFont) == NBX_SUCCESS;
    ZGLLetteringContext rc;
    // The reading gets its own context with a practically unbounded area, so the message's edges
    // don't break it into lines and the main pen stays put.
    rc.rectWritable = {0, 0, 0x7FFFFFFF, 0x7FFFFFFF};
    rc.flagVertical = context.flagVertical;
    rc.pitchLine = style.rubyFont.nSize;
    // The ruby pitch is what the line leaves above the font size, but at least the ruby size:
    // pitch 30, font 20 and ruby 8 give 10.
    if (context.pitchLine != 0)
        rc.pitchLine =
            std::max(style.rubyFont.nSize, Wrap(i64{context.pitchLine} - runningFont.nSize));
    ZGLLetterer letterer;
    letterer.LayoutText(haveFont ? &rubyFont : nullptr, &rc, reading->GetText());
    letterer.DecorateLetters(&decoration, 0, -1);
    const int n = letterer.GetLetterCount();
    if (n == 0)
        return result;
    // Each ruby letter gets an equal share and sits at its middle. A total of 40 for 3 letters
    // gives a share of 13 and positions 6, 19 and 32. The check for n above keeps this from
    // dividing by zero.
    const i64 share = (total + 1) / n;
    i64 position = share / 2;
    {
        SpriteLock lock;
        // Fixed before the loop, because ruby letters go into the same list and must not be taken
        // for base letters.
        const std::size_t baseEnd = letters.size();
        std::size_t base = first;
        for (int k = 0; k < n; ++k, position += share) {
            // The base letter the position falls in (the last one past the
            // end).
            while (base + 1 < baseEnd) {
                const MessageLetter& b = *letters[base];
                const i64 advance = vertical ? b.advanceY : b.advanceX;
                if (position < advance)
                    break;
                // The position is kept relative to the current base letter. With two base letters
                // of 20, position 32 becomes 12 in the second; later shares are added to that.
                position -= advance;
                ++base;
            }
            const ZGLLetterer::Letter* r = letterer.GetLetter(k);
            const MessageLetter& b = *letters[base];
            if (!r->image)
                continue;
            auto letter = std::make_unique<MessageLetter>();
            letter->image = ImageOf(r->image);
            if (!letter->image)
                continue;
            if (vertical) {
                letter->x = b.x;
                letter->y = Wrap(b.y + position - r->image->height / 2);
            } else {
                // Half the width is taken off so that the picture is centred on the position.
                letter->x = Wrap(b.x + position - r->image->width / 2);
                letter->y = b.y;
            }
            letter->offsetX = r->offsetX;
            letter->offsetY = r->offsetY;
            letter->advanceX = r->advanceX;
            letter->advanceY = r->advanceY;
            // A ruby letter appears together with its base letter. It is added to the list
            // directly and not through AppendLetter, so it takes no time step.
            letter->start = b.start;
            GrowExtent(CellRect(i64{letter->x} + letter->offsetX, i64{letter->y} + letter->offsetY,
                                r->image->width, r->image->height));
            letters.push_back(std::move(letter));
        }
    }
    InvalidateInParent();
    return result;
}

int ZGLSpriteMessage::ProcessLink(const SXMLDocument* e) {
    const SString* text = e->GetContents();
    if (!text || text->IsEmpty())
        return 0;
    // The whole link becomes one letter with a single start time. It joins the list first, and its
    // rectangles, pictures and place are filled in afterwards.
    auto owned = std::make_unique<MessageLetter>();
    owned->link = std::make_unique<MessageLink>();
    if (const SString* href = e->GetAttribute(u"href"))
        owned->link->href = *href;
    // These pointers stay valid after the move and when the list grows, since the list holds
    // owning pointers and not the letters themselves.
    MessageLetter* linkLetter = owned.get();
    MessageLink* link = linkLetter->link.get();
    {
        SpriteLock lock;
        linkLetter->start = nextStartTime;
        AppendLetter(std::move(owned));
        LetterAdded();
    }

    ZGLLetterer letterer;
    letterer.LayoutText(Font(), &context, text->GetText());
    const bool vertical = IsVertical(context);
    bool open = false;
    ZGLRect current;
    for (int i = 0; i < letterer.GetLetterCount(); ++i) {
        const ZGLLetterer::Letter* l = letterer.GetLetter(i);
        // In horizontal writing a cell is at least as high as the line pitch, so the clickable
        // area spans the line.
        const i32 h =
            !vertical && context.pitchLine > l->advanceY ? context.pitchLine : l->advanceY;
        const ZGLRect cell = CellRect(l->x, l->y, l->advanceX, h);
        GrowExtent(cell);
        // Cells with the same top and bottom are joined. A link that wraps thus gets one rectangle
        // per line.
        if (open && cell.top == current.top && cell.bottom == current.bottom) {
            current.Union(cell);
            continue;
        }
        if (open)
            link->rectangles.push_back(current);
        current = cell;
        open = true;
    }
    if (open)
        link->rectangles.push_back(current);

    // If there is nothing to merge, the link keeps its rectangles but has no pictures, and
    // painting passes it over.
    if (letterer.MergeLetters() != 0)
        return 0;
    ZGLLetterer::Letter* merged = letterer.GetLetter(0);
    // Underlines: one row of white one above each rectangle's bottom,
    // the picture enlarged first where a rectangle reaches past it.
    for (const ZGLRect& r : link->rectangles) {
        ZGLImageBuffer* image = merged->image;
        const i64 mx = i64{merged->x} + merged->offsetX, my = i64{merged->y} + merged->offsetY;
        // From here on row and left count from the merged picture's corner: a bottom of 19 with
        // the picture at 2 gives row 16.
        const i64 row = i64{r.bottom} - 1 - my;
        i64 left = i64{r.left} - mx;
        const i64 width = i64{r.right} - r.left + 1;
        // A rectangle starting 3 before the picture gives a growLeft of 3. The old pixels are
        // copied 3 to the right and offsetX drops by 3, so they stay in place in the message, and
        // left becomes 0.
        const i64 growLeft = left < 0 ? -left : 0;
        const i64 newWidth = std::max<i64>(image->width + growLeft, left + growLeft + width);
        const i64 newHeight = std::max<i64>(image->height, row + 1);
        // The picture grows to the sides and downwards only, so an underline above its top is left
        // out.
        if (row < 0 || width <= 0)
            continue;
        if (growLeft > 0 || newWidth > image->width || newHeight > image->height) {
            ZGLImageBuffer* larger = zglNewLetterImage(newWidth, newHeight, formatARGB);
            // Without memory for the larger picture only this underline is lost.
            if (!larger)
                continue;
            (void)zglCopyImageBuffer(larger, image, static_cast<int>(growLeft), 0, nullptr);
            (void)zglReleaseImageBuffer(image);
            // Both pointers have to be switched, because the old buffer has just been released and
            // the code below draws through `image`.
            merged->image = image = larger;
            merged->offsetX = Wrap(merged->offsetX - growLeft);
            left += growLeft;
        }
        const u32 white = 0xFFFFFFFF;
        const Rect line = {0, 0, static_cast<i32>(width), 1};
        ZGLImageBuffer view;
        const Rect at = {static_cast<i32>(left), static_cast<i32>(row), line.w, 1};
        // The view covers just the underline's cells, so filling all of it leaves the rest of the
        // picture alone.
        if (zglInitImageBufferView(&view, image, &at))
            (void)zglFillImageBuffer(&view, &white, nullptr);
    }
    ZGLLetterer::Letter copies[3];
    // The copies are made after the underlines are drawn, so all three state pictures carry them.
    for (int s = 0; s < 3; ++s) {
        if (letterer.CopyFirstLetter(&copies[s], &style.linkDecorations[s]) == 0) {
            link->images[s] = ImageOf(copies[s].image);
            if (copies[s].image)
                (void)zglReleaseImageBuffer(copies[s].image);
        }
    }
    {
        SpriteLock lock;
        // The letter takes its place from the normal picture. It has one offset only, so what the
        // other two differ by is kept in their images as the origin, which PaintImage takes off
        // again.
        linkLetter->x = copies[0].x;
        linkLetter->y = copies[0].y;
        linkLetter->offsetX = copies[0].offsetX;
        linkLetter->offsetY = copies[0].offsetY;
        linkLetter->advanceX = copies[0].advanceX;
        linkLetter->advanceY = copies[0].advanceY;
        for (int s = 1; s < 3; ++s)
            if (link->images[s])
                link->images[s]->SetImageOrigin(copies[0].offsetX - copies[s].offsetX,
                                                copies[0].offsetY - copies[s].offsetY);
    }
    InvalidateInParent();
    return 0;
}

int ZGLSpriteMessage::ProcessImage(const SXMLDocument* e) {
    ZGLSkinManager* attached = skin.Get();
    const SString* id = e->GetAttribute(u"id");
    ZGLImageObject* source = attached && id ? attached->GetImage(id->GetText()) : nullptr;
    if (!source)
        return 0;
    // The letter owns this reference object; `source` stays with the skin.
    std::unique_ptr<ZGLImageObject> view(source->NewReference(nullptr, -1, 0));
    if (!view)
        return 0;
    const bool vertical = IsVertical(context);
    const i64 pitch = e->GetAttributeInteger(u"pitch", 0);
    auto letter = std::make_unique<MessageLetter>();
    letter->offsetX = static_cast<i32>(e->GetAttributeInteger(u"offset_x", 0));
    letter->offsetY = static_cast<i32>(e->GetAttributeInteger(u"offset_y", 0));
    // A non-zero pitch replaces both advances; otherwise the picture's own size moves the pen.
    letter->advanceX = pitch != 0 ? Wrap(pitch) : source->GetImageWidth();
    letter->advanceY = pitch != 0 ? Wrap(pitch) : source->GetImageHeight();
    letter->image = std::move(view);
    {
        SpriteLock lock;
        ZGLLetteringContext& c = context;
        // Uses `letter` by reference, so it must not be called once the letter has been moved into
        // the list below.
        auto advance = [&] {
            if (vertical)
                c.ptCursor.y = Wrap(i64{c.ptCursor.y} + letter->advanceY);
            else
                c.ptCursor.x = Wrap(i64{c.ptCursor.x} + letter->advanceX);
        };
        letter->x = c.ptCursor.x;
        letter->y = c.ptCursor.y;
        advance();
        const bool beyond =
            vertical ? c.ptCursor.y > c.rectWritable.bottom : c.ptCursor.x > c.rectWritable.right;
        // The picture no longer fits, so it starts the next line at the indent: with a right edge
        // of 99, a pen at 90 and an advance of 20 reach 110. Vertical lines follow each other
        // leftwards, hence the minus. This is done once, so a picture wider than the line sticks
        // out.
        if (beyond) {
            if (vertical) {
                c.ptCursor.y = Wrap(i64{c.rectWritable.top} + c.widthIndent);
                c.ptCursor.x = Wrap(i64{c.ptCursor.x} - c.pitchLine);
            } else {
                c.ptCursor.x = Wrap(i64{c.rectWritable.left} + c.widthIndent);
                c.ptCursor.y = Wrap(i64{c.ptCursor.y} + c.pitchLine);
            }
            letter->x = c.ptCursor.x;
            letter->y = c.ptCursor.y;
            advance();
        }
        letter->start = nextStartTime;
        GrowExtent(CellRect(letter->x, letter->y, letter->advanceX, letter->advanceY));
        AppendLetter(std::move(letter));
        LetterAdded();
    }
    InvalidateInParent();
    return 0;
}

}  // namespace ZerovaGL
