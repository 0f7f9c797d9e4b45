// The edit sprite's text model: the text, the selection, the changing
// operations with their undo records, the input filter, searching, copying
// and storing.
#include "sprite/widgets/edit/sprite_edit.h"

#include <algorithm>

#include "graphics/window/menus/window_menu.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/core/sprite_stream.h"
#include "sprite/widgets/edit/edit_line_measures.h"

// Keeps the text as one UTF-16 string, with line starts, line records, selection, caret, bookmarks
// and two undo stacks that have to agree with it. A change runs through an overload taking an
// UndoRecord: it tells the line records, alters the string, then the line starts, and ends in
// SetSelection, which lays the text out. The plain overload around it refuses read-only edits,
// pushes the record and notifies the listener. Undo and redo replay records through the inner
// overloads, while a whole new text goes through ReplaceWhole and drops the history. Methods call
// one another with the lock held, so SpriteLock must allow nesting on one thread.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteEditListener, SSystem::SObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteEdit, ZerovaGL::ZGLSprite);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteEdit::Bookmark, SSystem::SObject);

namespace ZerovaGL {

namespace {

// The longest text an edit holds: positions travel as signed 32-bit values.
constexpr std::size_t kMaxTextLength = 0x7FFFFFFE;

// Copies by length and not up to a terminator, so a zero unit inside the value does not end the
// text early.
std::u16string ToText(const SSystem::SString& value) {
    return std::u16string(value.GetText(), static_cast<std::size_t>(value.GetLength()));
}

// The edit's text is capped at 0x7FFFFFFE units, so its length fits the int.
SSystem::SString ToString(const char16_t* data, std::size_t length) {
    return SSystem::SString(data, static_cast<int>(length));
}

// Units outside A to Z come back unchanged, so a search that ignores case matches 'Q' with 'q' but
// not 'É' with 'é'.
char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

}  // namespace

// ---- listener ----

void ZGLSpriteEditListener::OnTextChanged(ZGLSpriteEdit*) {}
void ZGLSpriteEditListener::OnSelectionChanged(ZGLSpriteEdit*) {}
void ZGLSpriteEditListener::OnScrolled(ZGLSpriteEdit*) {}
void ZGLSpriteEditListener::OnFilterText(ZGLSpriteEdit*, SSystem::SString&) {}

// ---- construction ----

ZGLSpriteEdit::LineRecord::LineRecord() = default;
ZGLSpriteEdit::LineRecord::~LineRecord() = default;

// (The copy keeps no measures: a copied line is laid out whole again.)
ZGLSpriteEdit::LineRecord::LineRecord(const LineRecord& source)
    : x(source.x),
      y(source.y),
      imageOffsetX(source.imageOffsetX),
      imageOffsetY(source.imageOffsetY),
      width(source.width),
      height(source.height),
      needsLayout(source.needsLayout),
      firstPosition(source.firstPosition),
      selectionStart(source.selectionStart),
      selectionEnd(source.selectionEnd),
      boxes(source.boxes),
      clipped(source.clipped),
      pictureLeft(source.pictureLeft),
      pictureRight(source.pictureRight) {
    // A missing or empty picture, or a failed copy, leaves the image null; the places and letter
    // boxes are copied all the same.
    if (source.image && source.image->GetImageWidth() > 0) {
        auto copy = std::make_unique<ZGLImage>();
        if (copy->CopyImage(source.image.get()) == NBX_SUCCESS)
            image = std::move(copy);
    }
}

ZGLSpriteEdit::ZGLSpriteEdit() {
    uiFlags |= uiFocusable;
}

ZGLSpriteEdit::~ZGLSpriteEdit() {
    // Leave the parent under the lock before the records it paints go.
    SpriteDestructionLock lock;
    if (ZGLSprite* owner = GetParent())
        static_cast<void>(owner->DetachChild(this));
    // Members are destroyed after this body, when the local lock is already released, so what the
    // sprite owns is emptied here while the lock is still held.
    contextMenu.reset();
    undoStack.clear();
    redoStack.clear();
    records.clear();
    bookmarks.clear();
    listener = nullptr;
}

// The records were laid out under the old style, so they are dropped before the new layout. Text
// already held is not passed through FilterText again when the flags change.
void ZGLSpriteEdit::SetEditStyle(const EditStyle& value) {
    SpriteLock lock;
    style = value;
    ClearLayout();
    LayoutLines();
    Invalidate(nullptr);
}

void ZGLSpriteEdit::SetEditListener(ZGLSpriteEditListener* value) {
    if (listener.Get() == value)
        return;
    listener = value;
}

void ZGLSpriteEdit::SetItemName(const SSystem::SString& name) {
    SpriteLock lock;
    itemName = name;
}

// A position past the end is clamped to the length. The vector holds pointers, so its growth does
// not move the marks and the returned address stays valid while the edit keeps the mark.
ZGLSpriteEdit::Bookmark* ZGLSpriteEdit::AddBookmark(u32 position) {
    SpriteLock lock;
    auto mark = std::make_unique<Bookmark>();
    mark->position = std::min(position, GetTextLength());
    bookmarks.push_back(std::move(mark));
    return bookmarks.back().get();
}

ZGLSpriteEdit::Bookmark* ZGLSpriteEdit::GetBookmarkAt(u32 index) const {
    return index < bookmarks.size() ? bookmarks[index].get() : nullptr;
}

// ---- notifications ----

void ZGLSpriteEdit::NotifyTextChanged() {
    // The changing operations call this last, under their lock, with the undo record already
    // stored, so a listener that asks CanUndo sees the new state.
    if (ZGLSpriteEditListener* l = listener.Get())
        l->OnTextChanged(this);
}

void ZGLSpriteEdit::NotifyScrolled() {
    if (ZGLSpriteEditListener* l = listener.Get())
        l->OnScrolled(this);
}

// ---- text ----

SSystem::SString ZGLSpriteEdit::GetText() {
    SpriteLock lock;
    return ToString(text.data(), text.size());
}

// Neither locks, lays out nor notifies; SetText and ReadObject do what they need of that around
// it.
void ZGLSpriteEdit::ReplaceWhole(const SSystem::SString& value) {
    text = ToText(value);
    if (text.size() > kMaxTextLength)
        text.resize(kMaxTextLength);
    // Undo records name ranges of the text being replaced, so they cannot be applied to the new
    // one.
    undoStack.clear();
    redoStack.clear();
    ClearLayout();
    RebuildLineStarts();
    // Positions of the old text mean nothing in the new one.
    selectionStart = selectionEnd = caret = std::min(caret, GetTextLength());
    // Marks are kept and pulled back to the new end: a mark at 10 moves to 4 when the new text has
    // 4 units.
    for (auto& mark : bookmarks)
        mark->position = std::min(mark->position, GetTextLength());
}

// Takes the value as given, without the filter or a read-only check; RunTextInput filters before
// it calls. The caret ends behind the last character, and the listener hears of the selection
// before the text.
void ZGLSpriteEdit::SetText(const SSystem::SString& value) {
    SpriteLock lock;
    ReplaceWhole(value);
    LayoutLines();
    SetSelection(-1, -1);
    Invalidate(nullptr);
    NotifyTextChanged();
}

void ZGLSpriteEdit::SetTextFont(const SSystem::SString& face, i32 size) {
    SpriteLock lock;
    style.textStyle.font.strFace = face;
    ZGLSpriteText::ResolveFaceList(style.textStyle.font.strFace);
    // A size of 0 keeps the present size and changes the face alone.
    if (size != 0)
        style.textStyle.font.nSize = size;
    ClearLayout();
    LayoutLines();
    Invalidate(nullptr);
}

// Answers zero past the end, which lets StepRight look one unit ahead without a range check of its
// own.
char16_t ZGLSpriteEdit::CharAt(u32 position) const {
    return position < text.size() ? text[position] : u'\0';
}

// In "a", CR, LF, "b" a step from 1 goes to 3, over the whole break; a step from 2, between the
// two, also goes to 3.
u32 ZGLSpriteEdit::StepRight(u32 position) const {
    if (position >= text.size())
        return GetTextLength();
    if (CharAt(position) == u'\r' && CharAt(position + 1) == u'\n')
        return position + 2;
    return position + 1;
}

u32 ZGLSpriteEdit::StepLeft(u32 position) const {
    if (position == 0)
        return 0;
    // The test for 2 comes first because position - 2 would wrap around in unsigned arithmetic.
    if (position >= 2 && CharAt(position - 2) == u'\r' && CharAt(position - 1) == u'\n')
        return position - 2;
    return position - 1;
}

// ---- selection ----

u32 ZGLSpriteEdit::GetCaretPosition() {
    SpriteLock lock;
    return caret;
}

void ZGLSpriteEdit::GetSelection(u32* start, u32* end) {
    SpriteLock lock;
    if (start)
        *start = selectionStart;
    if (end)
        *end = selectionEnd;
}

// The caret takes the second value, while the stored range is put in order and clamped. With a
// length of 10, (7, 3) selects [3, 7) with the caret at 3, (4, -1) selects [4, 10) with the caret
// at 10, and (12, 15) collapses to 10.
void ZGLSpriteEdit::SetSelection(i32 anchor, i32 caretValue) {
    SpriteLock lock;
    const u32 length = GetTextLength();
    const u32 a = anchor < 0 ? length : static_cast<u32>(anchor);
    const u32 b = caretValue < 0 ? length : static_cast<u32>(caretValue);
    // The old range has to be reported before the fields change, and the new one after, so that
    // lines losing the highlight are updated as well as lines gaining it. The delta is 0 because
    // no text moves.
    UpdateLineRecords(selectionStart, selectionEnd, 0, false);
    caret = std::min(b, length);
    const u32 lo = std::min(a, b), hi = std::max(a, b);
    if (lo < length) {
        selectionStart = lo;
        selectionEnd = std::min(hi, length);
    } else {
        selectionStart = selectionEnd = length;
    }
    blinkPhase = 0;
    UpdateLineRecords(selectionStart, selectionEnd, 0, false);
    LayoutLines();
    EnsureVisible(caret);
    // Called even when the selection stays the same. During ReplaceSelection it also runs between
    // the removal and the insertion, before the undo record is pushed, so a listener can see the
    // text half changed.
    if (ZGLSpriteEditListener* l = listener.Get())
        l->OnSelectionChanged(this);
}

SSystem::SString ZGLSpriteEdit::GetSelectedText() {
    SpriteLock lock;
    return GetTextRange(selectionStart, selectionEnd);
}

SSystem::SString ZGLSpriteEdit::GetTextRange(u32 start, u32 end) {
    SpriteLock lock;
    // With a length of 5, (3, 99) gives two units. A start at or past the clamped end gives an
    // empty string, so the subtraction below cannot wrap.
    end = std::min(end, GetTextLength());
    if (start >= end)
        return SSystem::SString();
    return ToString(text.data() + start, end - start);
}

bool ZGLSpriteEdit::CanDelete() {
    SpriteLock lock;
    return selectionStart < selectionEnd || selectionStart < GetTextLength();
}

bool ZGLSpriteEdit::CanCut() {
    SpriteLock lock;
    return selectionStart < selectionEnd && !Has(styleReadOnly);
}

bool ZGLSpriteEdit::CanUndo() {
    SpriteLock lock;
    return !undoStack.empty() && !Has(styleReadOnly);
}

bool ZGLSpriteEdit::CanRedo() {
    SpriteLock lock;
    return !redoStack.empty() && !Has(styleReadOnly);
}

// ---- changes ----

void ZGLSpriteEdit::Clear() {
    if (Has(styleReadOnly))
        return;
    SpriteLock lock;
    auto record = std::make_unique<UndoRecord>();
    Clear(record.get());
    PushUndo(record.release());
    NotifyTextChanged();
}

// Does the change and fills the record, but leaves the read-only check, the undo stack and the
// text notification to the caller, so that larger operations can build on it. Deleting "cde" from
// "abcdef" gives start 2, end 2 and text "cde": the reverse is to insert it at 2.
void ZGLSpriteEdit::Clear(UndoRecord* record) {
    SpriteLock lock;
    const u32 start = selectionStart, end = selectionEnd;
    record->start = record->end = start;
    // The removed text has to be read before the erase below.
    record->text = GetTextRange(start, end);
    if (start < end) {
        // The line records are told while the string and line starts still describe the old text;
        // the line starts are updated only after the erase.
        UpdateLineRecords(start, end, -static_cast<i32>(end - start), true);
        text.erase(start, end - start);
        UpdateLineStarts(start, end - start, 0);
    }
    SetSelection(static_cast<i32>(start), static_cast<i32>(start));
}

void ZGLSpriteEdit::Cut() {
    if (Has(styleReadOnly))
        return;
    SpriteLock lock;
    auto record = std::make_unique<UndoRecord>();
    Cut(record.get());
    PushUndo(record.release());
    NotifyTextChanged();
}

void ZGLSpriteEdit::Cut(UndoRecord* record) {
    SpriteLock lock;
    // The copy comes first because Clear removes the selected text and collapses the selection.
    CopyToClipboard();
    Clear(record);
}

void ZGLSpriteEdit::Paste() {
    if (Has(styleReadOnly))
        return;
    SpriteLock lock;
    auto record = std::make_unique<UndoRecord>();
    Paste(record.get());
    PushUndo(record.release());
    NotifyTextChanged();
}

void ZGLSpriteEdit::ReplaceSelection(const SSystem::SString& value) {
    if (Has(styleReadOnly))
        return;
    SpriteLock lock;
    auto record = std::make_unique<UndoRecord>();
    ReplaceSelection(value, record.get());
    PushUndo(record.release());
    NotifyTextChanged();
}

// Clear records the removed text, and the end set below adds the range of the inserted one.
// Replacing "cde" in "abcdef" with "XY" gives start 2, end 4 and text "cde", so undoing selects
// "XY" and puts "cde" back.
void ZGLSpriteEdit::ReplaceSelection(const SSystem::SString& value, UndoRecord* record) {
    SpriteLock lock;
    Clear(record);
    // Read after Clear, which has collapsed the selection to the insertion point.
    const u32 s = selectionStart;
    std::size_t n = static_cast<std::size_t>(value.GetLength());
    // A text that would pass the longest text is cut to fit.
    n = std::min(n, kMaxTextLength - text.size());
    if (n > 0) {
        UpdateLineRecords(s, s, static_cast<i32>(n), true);
        text.insert(s, value.GetText(), n);
        UpdateLineStarts(s, 0, static_cast<u32>(n));
    }
    // (SetSelection lays the text out with the new selection.)
    const i32 after = static_cast<i32>(s + n);
    SetSelection(after, after);
    record->end = static_cast<u32>(after);
    rememberedX = -1;
}

// Takes ownership of the record on every path. A record with no text and an empty range, as Clear
// leaves when nothing was selected, is dropped and keeps the redo stack.
void ZGLSpriteEdit::PushUndo(UndoRecord* raw) {
    std::unique_ptr<UndoRecord> record(raw);
    if (record->text.IsEmpty() && record->start == record->end)
        return;
    // The redo records hold positions in a text that this new change has just replaced.
    redoStack.clear();
    if (!undoStack.empty()) {
        UndoRecord& newest = *undoStack.back();
        // Two pure insertions that adjoin become one undo step: typing at 5 gives [5, 6), the next
        // character gives [6, 7), and the stored record grows to [5, 7). A record that also
        // removed text is not merged.
        if (newest.end == record->start && record->start < record->end &&
            newest.start < newest.end && newest.text.IsEmpty() && record->text.IsEmpty()) {
            newest.end = record->end;
            return;
        }
    }
    // Trimming happens before the push: with a limit of 256, a stack of 257 loses its oldest
    // record and is back at 257 afterwards.
    if (undoStack.size() > undoLimit)
        undoStack.erase(undoStack.begin(), undoStack.begin() + static_cast<std::ptrdiff_t>(
                                                                   undoStack.size() - undoLimit));
    undoStack.push_back(std::move(record));
}

// Undoing a record with range [2, 4) and text "cde" over "XY" leaves a reverse with range [2, 5)
// and text "XY" on the other stack. The reverse bypasses PushUndo, which would clear the redo
// stack and might merge records.
void ZGLSpriteEdit::ApplyUndoRecord(std::vector<std::unique_ptr<UndoRecord>>& from,
                                    std::vector<std::unique_ptr<UndoRecord>>& to) {
    SpriteLock lock;
    if (from.empty())
        return;
    auto reverse = std::make_unique<UndoRecord>();
    // The record is held here because ReplaceSelection reads its text by reference while the
    // reverse is being filled.
    std::unique_ptr<UndoRecord> newest = std::move(from.back());
    from.pop_back();
    SetSelection(static_cast<i32>(newest->start), static_cast<i32>(newest->end));
    ReplaceSelection(newest->text, reverse.get());
    to.push_back(std::move(reverse));
    NotifyTextChanged();
}

void ZGLSpriteEdit::Undo() {
    ApplyUndoRecord(undoStack, redoStack);
}

void ZGLSpriteEdit::Redo() {
    ApplyUndoRecord(redoStack, undoStack);
}

// ---- filter and search ----

void ZGLSpriteEdit::FilterText(SSystem::SString& value) {
    // The listener goes first, so whatever it puts in still has to pass the edit's flags. The text
    // pointer is taken only afterwards, since the listener may change the string.
    if (ZGLSpriteEditListener* l = listener.Get())
        l->OnFilterText(this, value);
    const u32 flags = style.nEditFlags;
    std::u16string kept;
    kept.reserve(static_cast<std::size_t>(value.GetLength()));
    const char16_t* p = value.GetText();
    for (u32 i = 0; i < value.GetLength(); ++i) {
        const char16_t c = p[i];
        bool pass;
        // This flag overrides the others: only the ASCII digits pass, and line breaks and tabs are
        // dropped even where they are accepted.
        if (flags & styleNumber) {
            pass = c >= u'0' && c <= u'9';
        } else if (c >= 0x80) {
            // Both halves of a surrogate pair lie above 0x80, so a pair is kept or dropped whole.
            pass = !(flags & styleDenyMBChar);
        } else if (c == u'\n' || c == u'\r') {
            // Line breaks and tabs are decided before styleDeny8BitChar is looked at, so accepted
            // ones pass under that flag too.
            pass = (flags & styleAcceptReturn) != 0;
        } else if (c == u'\t') {
            pass = (flags & styleAcceptTab) != 0;
        } else if (flags & styleDeny8BitChar) {
            pass = false;
        } else if (c >= u'0' && c <= u'9') {
            pass = !(flags & styleDenyNumber);
        } else if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
            pass = !(flags & styleDenyAlphabet);
        } else {
            pass = true;
        }
        if (pass)
            kept.push_back(c);
    }
    // Units are dropped but never altered, so an equal length means the value is unchanged.
    if (kept.size() != static_cast<std::size_t>(value.GetLength()))
        value = ToString(kept.data(), kept.size());
}

// Moves the selection only on a match. An empty pattern finds nothing, and the search does not
// wrap around at the ends of the text.
bool ZGLSpriteEdit::Find(u32 start, const SSystem::SString& pattern, u32 flags) {
    SpriteLock lock;
    const std::size_t n = static_cast<std::size_t>(pattern.GetLength());
    if (n == 0)
        return false;
    const char16_t* needle = pattern.GetText();
    const bool backward = (flags & findBackward) != 0;
    const bool fold = (flags & findIgnoreCase) != 0;
    const bool whole = (flags & findWholeWord) != 0;
    const u32 length = GetTextLength();
    auto matchesAt = [&](u32 p) {
        if (p + n > length)
            return false;
        for (std::size_t i = 0; i < n; ++i) {
            const char16_t a = text[p + i], b = needle[i];
            if (a != b && !(fold && FoldAscii(a) == FoldAscii(b)))
                return false;
        }
        if (!whole)
            return true;
        u32 s, e;
        GetWordBounds(&s, &e, p);
        // A whole-word match must fill exactly the range that GetWordBounds reports, so a match
        // that is just the front of a longer word fails.
        return s == p && e == p + n;
    };
    auto select = [&](u32 p) {
        const i32 a = static_cast<i32>(p), b = static_cast<i32>(p + n);
        // A backward match puts the caret at its front and a forward one at its end.
        if (backward)
            SetSelection(b, a);
        else
            SetSelection(a, b);
        return true;
    };
    if (!backward) {
        // The 64-bit counter keeps start + 1 from wrapping to 0 when start is the largest 32-bit
        // value.
        for (u64 p = u64{start} + 1; p < length; ++p) {
            u32 at = static_cast<u32>(p);
            // Inside a word no whole-word match can begin, so the search jumps to the word's end
            // and tries there.
            if (whole) {
                u32 s, e;
                GetWordBounds(&s, &e, at);
                if (s != at) {
                    at = e;
                    p = e;
                    if (at >= length)
                        break;
                }
            }
            if (matchesAt(at))
                return select(at);
        }
    } else {
        // The signed counter can fall below 0 to end the loop; a start of 0 or an empty text gives
        // -1 and tests nothing. A start beyond the text is clamped to the last unit.
        for (i64 p = std::min<i64>(i64{start} - 1, i64{length} - 1); p >= 0; --p) {
            u32 at = static_cast<u32>(p);
            if (whole) {
                u32 s, e;
                // Going back, the word's own start is the one candidate, and the loop then steps
                // to the unit before it.
                GetWordBounds(&s, &e, at);
                at = s;
                p = s;
            }
            if (matchesAt(at))
                return select(at);
        }
    }
    return false;
}

bool ZGLSpriteEdit::FindNext(const SSystem::SString& pattern, u32 flags) {
    SpriteLock lock;
    // After a backward match selectionStart is the front of that match, so a repeated call goes on
    // before it.
    return Find((flags & findBackward) ? selectionStart : selectionEnd, pattern, flags);
}

// ---- copying and storing ----

ZGLObject* ZGLSpriteEdit::Duplicate() {
    SpriteLock lock;
    auto* copy = new ZGLSpriteEdit;
    if (!copy)
        return nullptr;
    copy->CopyFrom(*this);
    copy->style = style;
    copy->text = text;
    copy->lineStarts = lineStarts;
    // Each record is copied deeply, since the two edits lay out and free their lines separately.
    // Undo records, bookmarks and the listener are not carried over here.
    for (const auto& record : records)
        copy->records.push_back(std::make_unique<LineRecord>(*record));
    copy->view = view;
    copy->selectionStart = selectionStart;
    copy->selectionEnd = selectionEnd;
    copy->caret = caret;
    copy->style.fsImeFont.strFace = SSystem::SString();
    return copy;
}

int ZGLSpriteEdit::WriteObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    const int own = ZGLSprite::WriteObject(stream);
    if (own != 0)
        return own;
    sprite_stream::Writer w(stream);
    u8 block[EditStyle::kStoredSize];
    style.Store(block);
    w.Bytes(block, sizeof block);
    // The stored block holds 0 in place of the faces, so they follow as strings. ReadObject
    // depends on this order: block, two faces, item name, text.
    w.String(style.textStyle.font.strFace);
    w.String(style.fsImeFont.strFace);
    w.String(itemName);
    w.String(ToString(text.data(), text.size()));
    return w.Result();
}

int ZGLSpriteEdit::ReadObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    const int own = ZGLSprite::ReadObject(stream);
    if (own != 0)
        return own;
    sprite_stream::Reader r(stream);
    u8 block[EditStyle::kStoredSize];
    r.Bytes(block, sizeof block);
    SSystem::SString face, imeFace, name, readText;
    r.String(face);
    r.String(imeFace);
    r.String(name);
    r.String(readText);
    // Everything is read into locals first, so a failed read leaves this edit's style, name and
    // text alone, although the base part has already been read.
    if (!r.Ok())
        return 1;
    style.Load(block);
    // Load fills in the numbers only, so the prohibition list and both faces are set separately.
    style.textStyle.context.strProhibition = kLetteringProhibition;
    style.textStyle.font.strFace = face;
    style.fsImeFont.strFace = imeFace;
    itemName = name;
    // Runs after the style is in place, so that the layout that follows uses the style just read.
    ReplaceWhole(readText);
    LayoutLines();
    Invalidate(nullptr);
    return 0;
}

}  // namespace ZerovaGL
