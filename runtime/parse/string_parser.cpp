// SStringParser: construction, the text it parses, position and mark,
// sub-strings, lines and class information.
#include "runtime/parse/string_parser.h"

#include <climits>
#include <cstring>
#include <string_view>

namespace SSystem {

// Keeps a cursor over UTF-16 text that is either the parser's own copy, held in the SString base,
// or a buffer owned elsewhere. Reading goes through text_ and textLength_, so it works alike for
// both; the Attach methods, UseOwnText and CopyFrom set this pair and reset the mark. Moves of the
// position are clamped to the length, and extracted ranges are cut to the text by AssignRange.
// Line lookups rescan from the start of the text, so their cost grows with the index.
const NBXClassInfo SStringClassInfo = {"SSystem::SString", nullptr, nullptr};
const NBXClassInfo SStringParser::classInfo = {"SSystem::SStringParser", &SStringClassInfo,
                                               nullptr};

namespace {

// Compares addresses as integers, because ordering pointers into unrelated buffers gives no
// specified result.
bool PointsInto(const char16_t* p, const char16_t* begin, u32 count) {
    if (!p || !begin)
        return false;
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    return address >= start && address < start + std::uintptr_t{count} * sizeof(char16_t);
}

}  // namespace

SStringParser::SStringParser() = default;

SStringParser::SStringParser(const SString& text) : SString(text) {
    UseOwnText();
}

SStringParser::SStringParser(const char16_t* text) : SString(text) {
    UseOwnText();
}

SStringParser::~SStringParser() = default;

// Has to follow a change of the SString base, since text_ points into its buffer and an assignment
// may replace that buffer.
void SStringParser::UseOwnText() {
    text_ = GetData();
    textLength_ = GetLength();
    position_ = mark_ = 0;
}

void SStringParser::DropOwnText(const char16_t* keep) {
    // The new text may be (part of) the own copy, e.g. a sub-string of this
    // parser itself: that copy must stay.
    if (!PointsInto(keep, GetData(), GetCapacity()))
        NBX_IGNORE_STATUS(SString::Assign(nullptr), "freeing never fails");
}

void SStringParser::AttachString(const SString& s) {
    // Attaching the parser to its own SString part keeps the copy and only starts again from 0.
    if (&s == static_cast<const SString*>(this)) {
        UseOwnText();
        return;
    }
    DropOwnText(s.GetData());
    text_ = s.GetData();
    textLength_ = s.GetLength();
    position_ = mark_ = 0;
}

void SStringParser::AttachSubString(const SStringParser& other, int start, int end) {
    // Both are read before any member changes, because other may be this parser.
    const char16_t* base = other.text_;
    const u32 length = other.textLength_;
    u32 from = static_cast<u32>(start);  // a negative start is past the end
    // With length 10, start 4 and end -1 give [4, 10); start 7 and end 5 give an empty text at 7;
    // start -1 becomes 4294967295 and gives an empty text at 10.
    u32 to = end < 0 || static_cast<u32>(end) > length ? length : static_cast<u32>(end);
    if (from >= length)
        from = to = length;
    if (to < from)
        to = from;
    DropOwnText(base);
    text_ = base ? base + from : nullptr;
    textLength_ = to - from;
    position_ = mark_ = 0;
    NBX_IGNORE_STATUS(fileName_.Assign(nullptr), "freeing never fails");
}

void SStringParser::AttachText(const char16_t* text, int length) {
    u32 n = 0;
    // A null text has length 0 whatever length says. A length of 0 or more is taken as given, so
    // zero units inside it belong to the text; otherwise the scan stops at the terminator or at
    // kMaxStringLength.
    if (text) {
        if (length >= 0) {
            n = static_cast<u32>(length);
        } else {
            while (text[n] && n < kMaxStringLength)
                ++n;
        }
    }
    DropOwnText(text);
    text_ = text;
    textLength_ = n;
    position_ = mark_ = 0;
}

void SStringParser::CopyFrom(const SStringParser& other) {
    if (&other == this)
        return;
    if (other.text_) {
        // Without memory the copy holds no text, as the length then says.
        NBX_IGNORE_STATUS(SString::Assign(static_cast<const SString&>(other)),
                          "a failed copy is an empty parser");
        text_ = GetData();
        textLength_ = GetLength();
        // After a failed copy textLength_ is 0, so the clamp also brings the position to 0.
        position_ = other.position_ < textLength_ ? other.position_ : textLength_;
        mark_ = 0;
    } else {
        NBX_IGNORE_STATUS(SString::Assign(nullptr), "freeing never fails");
        text_ = nullptr;
        textLength_ = 0;  // no text has no characters, whatever the other claims
        position_ = mark_ = 0;
    }
}

void SStringParser::SetFileName(const char16_t* path) {
    NBX_IGNORE_STATUS(fileName_.Assign(path),
                      "the name only labels messages: without memory they go without it");
}

// Stops at the start of the match without passing it, so a second call finds the same place unless
// the caller moves on. In "abcabc" from position 1, "abc" is found at 3.
bool SStringParser::SeekString(const char16_t* text) {
    if (!text || !text[0] || position_ >= textLength_)
        return false;
    // The view ends at textLength_, so an attached part of a longer buffer is never searched
    // beyond its end.
    const std::u16string_view haystack(text_, textLength_);
    const std::size_t found = haystack.find(std::u16string_view(text), position_);
    if (found == std::u16string_view::npos)
        return false;
    position_ = static_cast<u32>(found);
    return true;
}

u32 SStringParser::SetPosition(u32 index) {
    position_ = index < textLength_ ? index : textLength_;
    return position_;
}

char16_t SStringParser::PeekChar(int offset) const {
    // Signed 64-bit arithmetic keeps a step before the start negative: position 2 with offset -3
    // gives -1 and so 0, where u32 would wrap.
    const i64 index = static_cast<i64>(position_) + offset;
    return index >= 0 && index < static_cast<i64>(textLength_) ? text_[index] : 0;
}

// ---- class information ----

const NBXClassInfo* SStringParser::GetClassInfo() const {
    return &classInfo;
}

const char* SStringParser::GetClassName() const {
    return classInfo.className;
}

bool SStringParser::IsKindOf(const NBXClassInfo* record) const {
    return nbxRecordIsKindOf(&classInfo, record);
}

void* SStringParser::DynamicCast(const NBXClassInfo* record) {
    if (record == &classInfo)
        return this;
    // The SString part may lie at another address than the parser, which carries a virtual table
    // pointer, so it needs the cast.
    if (record && record->className && std::strcmp(record->className, "SSystem::SString") == 0)
        return static_cast<SString*>(this);
    return nullptr;
}

// ---- mark and sub-strings ----

void SStringParser::SetMark() {
    mark_ = position_;
}

void SStringParser::SeekToMark() {
    position_ = mark_ < textLength_ ? mark_ : textLength_;
}

// Leaves nothing between mark and position: GetSubStringFromMark is empty until the position
// advances again.
void SStringParser::ReleaseMark() {
    mark_ = position_;
}

// Cuts end first and then start, so the subtraction below cannot wrap. With length 4, the range
// [5, 9) becomes [4, 4) and out is empty.
void SStringParser::AssignRange(SString& out, u32 start, u32 end) const {
    if (end > textLength_)
        end = textLength_;
    if (start > end)
        start = end;
    if (start == end || !text_) {
        NBX_IGNORE_STATUS(out.Assign(u"", 0), "no result to report in: out stays empty");
        return;
    }
    NBX_IGNORE_STATUS(out.Assign(text_ + start, static_cast<int>(end - start)),
                      "no result to report in: without memory out is empty");
}

SString SStringParser::GetSubString(u32 start, int count) const {
    SString result;
    if (start >= textLength_)
        return result;
    // Comparing count with the rest avoids computing start + count before it is known to fit.
    const u32 rest = textLength_ - start;
    const u32 n = count < 0 || static_cast<u32>(count) > rest ? rest : static_cast<u32>(count);
    AssignRange(result, start, start + n);
    return result;
}

SString SStringParser::GetSubStringFromMark() {
    SString result;
    if (mark_ < position_)
        AssignRange(result, mark_, position_);
    // Moves even when the result is empty, so successive calls return adjoining pieces; after a
    // move back behind the mark, the mark follows the position.
    mark_ = position_;
    return result;
}

SString SStringParser::GetSubStringFrom(u32 start) const {
    SString result;
    if (start < textLength_ && start < position_)
        AssignRange(result, start, position_);
    return result;
}

// ---- lines ----

int SStringParser::GetLinePosition(u32 index, int* lineStart) const {
    const u32 end = index < textLength_ ? index : textLength_;
    int line = 1;
    u32 start = 0;
    for (u32 i = 0; i < end; ++i) {
        const char16_t c = text_[i];
        if (c == u'\r') {
            // A CR LF pair is one line end; it ends where the LF does.
            if (i + 1 < end && text_[i + 1] == u'\n')
                ++i;
            ++line;
            start = i + 1;
        } else if (c == u'\n') {
            ++line;
            start = i + 1;
        }
    }
    if (lineStart)
        *lineStart = static_cast<int>(start);
    return line;
}

int SStringParser::GetLineAndColumn(SString& lineText, int* index) {
    const u32 at = index ? static_cast<u32>(*index) : position_;
    int lineStart = 0;
    const int line = GetLinePosition(at, &lineStart);
    // The line's text through its line end, read without moving the
    // position the caller sees.
    const u32 saved = position_;
    // SkipLine works on position_ and finds the line's end, so the position is lent to it and then
    // restored.
    position_ = static_cast<u32>(lineStart);
    SkipLine();
    AssignRange(lineText, static_cast<u32>(lineStart), position_);
    position_ = saved;
    if (index) {
        // Computed in 64 bits because the + 1 can overflow an int: INT_MAX on a line starting at 0
        // is held at INT_MAX. For index 4 in "a\r\nbc" the line starts at 3 and the column is 2.
        const i64 column = static_cast<i64>(*index) - lineStart + 1;
        *index = static_cast<int>(column < INT_MIN ? INT_MIN : column > INT_MAX ? INT_MAX : column);
    }
    return line;
}

}  // namespace SSystem
