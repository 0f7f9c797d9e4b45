// SString: construction, buffer management, assignment, narrow text,
// appending and in-place edits.
#include "runtime/string/string.h"

#include <cstring>
#include <utility>

#include "base/platform/platform.h"

namespace SSystem {

namespace {

// Keeps a string's text in one buffer and changes it in a fixed order: make room, move the units,
// then write the length and the terminator. Growing operations ask NeedText for room, which calls
// GrowExact, and give up before the text is touched when that fails. Constructors and assignment
// operators go through the Assign methods or the number setters and drop the result, while the
// value forms edit a copy. A source that may lie in the string's own buffer is remembered as an
// offset, because growing can move that buffer.
bool IsBlank(char16_t unit) {
    return unit <= 0x20;
}

// Length of a NUL-terminated text, or kMaxStringLength + 1 when it is longer
// than any string may be (the caller then fails).
u64 MeasureText(const char16_t* text) {
    u64 n = 0;
    while (text[n]) {
        // Counting before testing lets a text of exactly kMaxStringLength units pass and stops the
        // read at the first unit beyond it.
        if (++n > kMaxStringLength)
            break;
    }
    return n;
}

// True when `p` points into [begin, begin + count).
bool PointsInto(const char16_t* p, const char16_t* begin, u32 count) {
    if (!begin || !p)
        return false;
    // Compared as integers, because the language gives no dependable order to pointers into
    // unrelated arrays.
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    return address >= start && address < start + std::uintptr_t{count} * sizeof(char16_t);
}

}  // namespace

// ---- construction ----
// Constructors and operators have no result: a string that finds no memory
// for its text is null (or, for +=, stays as it was).

SString::SString(const SString& source) : SArray<char16_t>() {
    NBX_IGNORE_STATUS(Assign(source), "null without memory");
}

// The base constructor takes only the array part of the source, so narrow_ is still there to be
// moved after it.
SString::SString(SString&& source) noexcept
    : SArray<char16_t>(std::move(source)), narrow_(std::move(source.narrow_)) {}

SString::SString(const char16_t* text, int length) {
    NBX_IGNORE_STATUS(Assign(text, length), "null without memory");
}

SString::SString(const char* ansi) {
    NBX_IGNORE_STATUS(AssignAnsi(ansi, -1), "null without memory");
}

SString::SString(i64 value, int width, int radix) {
    NBX_IGNORE_STATUS(SetInteger(value, width, radix), "null without memory or for a bad radix");
}

SString::SString(double value) {
    NBX_IGNORE_STATUS(SetReal(value, 0), "null without memory");
}

SString::~SString() {
    narrow_.RemoveAll();
    RemoveAll();
}

SString& SString::operator=(const SString& source) {
    NBX_IGNORE_STATUS(Assign(source), "null without memory");
    return *this;
}

SString& SString::operator=(SString&& source) noexcept {
    // A string moved onto itself keeps its buffers as they are.
    if (this != &source) {
        SArray<char16_t>::operator=(std::move(source));
        narrow_ = std::move(source.narrow_);
    }
    return *this;
}

SString& SString::operator=(const char16_t* text) {
    NBX_IGNORE_STATUS(Assign(text, -1), "null without memory");
    return *this;
}

SString SString::ConstructFromPart(const char16_t* text, int count) {
    SString result;
    NBX_IGNORE_STATUS(result.AssignPart(text, count), "null without memory");
    return result;
}

// ---- buffer access ----

bool SString::GrowExact(u64 units) {
    // Units here include the terminator: NeedText(5) asks for 6. A buffer that is already large
    // enough stays where it is.
    if (units <= Capacity())
        return true;
    // Tested in 64 bits, before the cast below could cut a huge request down to a small one.
    if (units > kMaxArrayLength)
        return false;
    const bool hadBuffer = data_ != nullptr;
    if (!Resize(static_cast<u32>(units)))
        return false;
    if (!hadBuffer)
        Terminate();  // a new buffer holds the empty text
    return true;
}

char16_t* SString::GetBuffer(int n) {
    // A negative n counts as 0, which still asks for one unit, so a null string gets a buffer
    // holding the empty text.
    if (!NeedText(n < 0 ? 0 : static_cast<u64>(n)))
        return nullptr;
    return data_;
}

void SString::ReleaseBuffer(int n) {
    if (!data_)
        return;
    // The last unit is kept for the terminator: with a capacity of 8, an n of 20 gives length 7.
    const u32 limit = Capacity() - 1;
    if (n >= 0) {
        length_ = static_cast<u32>(n) < limit ? static_cast<u32>(n) : limit;
    } else {
        u32 end = 0;
        // The limit ends the search when the writer filled the buffer without leaving a 0 unit.
        while (end < limit && data_[end])
            ++end;
        length_ = end;
    }
    Terminate();
}

bool SString::SetLength(int n) {
    if (n < 0 || !NeedText(static_cast<u64>(n)))
        return false;
    length_ = static_cast<u32>(n);
    Terminate();
    return true;
}

bool SString::Reserve(int n) {
    // Here n counts buffer units with the terminator, unlike GetBuffer: Reserve(10) promises room
    // for a text of 9.
    return n <= 0 || GrowExact(static_cast<u64>(n));
}

char16_t SString::GetAt(int index) const {
    // The length test also covers a null string, whose length is 0, so data_ is not read then.
    return index >= 0 && static_cast<u32>(index) < length_ ? data_[index] : 0;
}

char16_t SString::GetAtFromEnd(int index) const {
    // Index 0 is the last unit: for "abc", 0 gives 'c' and 2 gives 'a'.
    return index >= 0 && static_cast<u32>(index) < length_ ? data_[length_ - 1 - index] : 0;
}

// ---- assignment ----

char16_t* SString::Assign(const SString& source) {
    if (this == &source)
        return data_;
    // The buffer is tested, not the length: an empty source that owns a buffer goes on and gives
    // this string one too.
    if (!source.data_) {
        RemoveAll();
        return nullptr;
    }
    if (!NeedText(source.length_))
        return nullptr;
    CopyElements(data_, source.data_, source.length_);
    length_ = source.length_;
    Terminate();
    return data_;
}

char16_t* SString::Assign(const char16_t* text, int length) {
    if (!text) {
        RemoveAll();
        return nullptr;
    }
    const u64 count = length < 0 ? MeasureText(text) : static_cast<u64>(length);
    // The text may lie in this string's buffer, which may move when it grows.
    const bool inside = PointsInto(text, data_, Capacity());
    // Must be taken before NeedText. A text that starts at unit 3 of the old buffer is then read
    // from unit 3 of the new one.
    const std::size_t offset = inside ? static_cast<std::size_t>(text - data_) : 0;
    // A text that MeasureText found too long also fails here, with the old text intact.
    if (!NeedText(count))
        return nullptr;
    MoveElements(data_, inside ? data_ + offset : text, static_cast<u32>(count));
    length_ = static_cast<u32>(count);
    Terminate();
    return data_;
}

char16_t* SString::AssignPart(const char16_t* text, int count) {
    if (!text) {
        RemoveAll();
        return nullptr;
    }
    // Only a start before the current length counts as inside; a pointer to the terminator goes
    // through Assign.
    if (!PointsInto(text, data_, length_))
        return Assign(text, count);
    // Inside the current text: no reallocation; the count may not reach past
    // the buffer (one unit is kept for the terminator).
    const u32 offset = static_cast<u32>(text - data_);
    // At least 1, since the offset is below the length. With a capacity of 10 and an offset of 4
    // the room is 5, so a count of 8 is clipped to 5.
    const u32 room = Capacity() - offset - 1;
    u32 n = 0;
    if (count < 0) {
        while (n < room && text[n])
            ++n;
    } else {
        n = static_cast<u32>(count) < room ? static_cast<u32>(count) : room;
    }
    // Source and target may overlap, so this has to be a move; the terminator is written only
    // afterwards, as it may land on a source unit.
    MoveElements(data_, text, n);
    length_ = n;
    Terminate();
    return data_;
}

char16_t* SString::AssignLent(SBufferArena* arena, const char16_t* text, int length) {
    // Only a string without a buffer borrows; one that has a buffer keeps it and grows in the
    // usual way.
    if (arena && text && !data_) {
        const u64 count = length < 0 ? MeasureText(text) : static_cast<u64>(length);
        // The extra unit is for the terminator, so the NeedText in Assign finds enough room. When
        // nothing is lent, Assign allocates for itself.
        if (count <= kMaxStringLength && BorrowBuffer(*arena, static_cast<u32>(count) + 1))
            Terminate();  // the empty text, until Assign fills the buffer
    }
    return Assign(text, length);
}

char16_t* SString::AssignAnsi(const char* text, int count) {
    if (!text) {
        RemoveAll();
        return nullptr;
    }
    const std::ptrdiff_t bytes = count < 0 ? static_cast<std::ptrdiff_t>(std::strlen(text)) : count;
    // The first call has no target and only measures; the second converts into the room made from
    // that count.
    const std::size_t units = nbx::platform::AnsiToWide(text, bytes, nullptr, 0);
    if (!NeedText(units))
        return nullptr;
    length_ = static_cast<u32>(nbx::platform::AnsiToWide(text, bytes, data_, units));
    Terminate();
    return data_;
}

// ---- narrow text ----

char* SString::ToAnsi(SArray<unsigned char>& out) const {
    if (!data_) {
        out.RemoveAll();
        return nullptr;
    }
    const std::size_t bytes = nbx::platform::WideToAnsi(data_, length_, nullptr, 0);
    // The length leaves the terminator out, so its byte is reserved separately: three bytes of
    // text need room for 4. The limit test keeps bytes + 1 within an array's size.
    if (bytes >= kMaxArrayLength || !out.SetLength(static_cast<u32>(bytes)) ||
        !out.Reserve(static_cast<u32>(bytes) + 1))
        return nullptr;
    char* text = reinterpret_cast<char*>(out.GetData());
    const std::size_t written = nbx::platform::WideToAnsi(data_, length_, text, bytes);
    NBX_IGNORE_STATUS(out.SetLength(static_cast<u32>(written)), "shortening never fails");
    text[written] = 0;
    return text;
}

SArray<unsigned char>& SString::ToAnsiArray(SArray<unsigned char>& out) const {
    NBX_IGNORE_STATUS(out.SetLength(0), "the text or array is empty either way");
    // Add counts the terminator that ToAnsi wrote past the length. An empty text with a buffer
    // thus gives one 0 byte, a null string none.
    if (data_ && ToAnsi(out))
        NBX_IGNORE_STATUS(out.Add(0), "within the room ToAnsi reserved");
    return out;
}

// ---- appending ----

bool SString::AppendUnits(const char16_t* units, u32 count) {
    // Nothing to append succeeds without asking for room, so a null string stays null.
    if (count == 0)
        return true;
    const bool inside = PointsInto(units, data_, Capacity());
    const std::size_t offset = inside ? static_cast<std::size_t>(units - data_) : 0;
    // The sum is formed in 64 bits, so two long texts cannot wrap to a small size.
    if (!NeedText(u64{length_} + count))
        return false;
    // Appending "abc" to itself copies units 0 to 2 to 3 to 5. The first one overwrites the old
    // terminator, which does no harm because the count was fixed beforehand.
    MoveElements(data_ + length_, inside ? data_ + offset : units, count);
    length_ += count;
    Terminate();
    return true;
}

bool SString::Append(const SString& other) {
    return AppendUnits(other.data_, other.length_);
}

bool SString::Append(const char16_t* text) {
    if (!text)
        return true;
    const u64 count = MeasureText(text);
    // The limit is tested before the cast to 32 bits.
    return count <= kMaxStringLength && AppendUnits(text, static_cast<u32>(count));
}

bool SString::AppendChar(char16_t unit) {
    return AppendUnits(&unit, 1);
}

bool SString::AppendAnsi(const char* text) {
    if (!text)
        return true;
    SString converted(text);
    return Append(converted);
}

// The value forms give a null string rather than part of the text when
// memory runs out.
SString SString::Concat(const SString& other) const {
    SString result(*this);
    return result.Append(other) ? result : SString();
}

SString SString::ConcatWide(const char16_t* text) const {
    SString result(*this);
    return result.Append(text) ? result : SString();
}

SString SString::ConcatAnsi(const char* text) const {
    SString result(*this);
    return result.AppendAnsi(text) ? result : SString();
}

SString SString::Repeated(int n) const {
    SString result(*this);
    return result.Repeat(n) ? result : SString();
}

// ---- in-place edits ----

void SString::MakeUpper() {
    for (u32 i = 0; i < length_; ++i) {
        // ASCII cases lie 0x20 apart: 'a' is 0x61 and 'A' is 0x41.
        if (data_[i] >= u'a' && data_[i] <= u'z')
            data_[i] = static_cast<char16_t>(data_[i] - 0x20);
    }
}

void SString::MakeLower() {
    for (u32 i = 0; i < length_; ++i) {
        if (data_[i] >= u'A' && data_[i] <= u'Z')
            data_[i] = static_cast<char16_t>(data_[i] + 0x20);
    }
}

void SString::TrimRight() {
    // Each dropped blank becomes the new terminator, so the text is well formed after every step.
    while (length_ > 0 && IsBlank(data_[length_ - 1]))
        data_[--length_] = 0;
}

void SString::TrimLeft() {
    u32 blanks = 0;
    while (blanks < length_ && IsBlank(data_[blanks]))
        ++blanks;
    // This also keeps a null string away from Terminate, which writes through data_.
    if (blanks == 0)
        return;
    MoveElements(data_, data_ + blanks, length_ - blanks);
    length_ -= blanks;
    Terminate();
}

void SString::Reverse() {
    // The middle unit of an odd length stays in place: "abc" swaps only units 0 and 2.
    for (u32 i = 0; i < length_ / 2; ++i)
        std::swap(data_[i], data_[length_ - 1 - i]);
}

bool SString::Repeat(int n) {
    // Widened before negating, so the lowest int, -2147483648, gives 2147483648 without overflow.
    const u64 times = n < 0 ? u64{0} - static_cast<u64>(static_cast<i64>(n)) : static_cast<u64>(n);
    if (times == 0) {
        RemoveAll();
        return true;
    }
    const u64 total = times * length_;  // times < 2^32 and length_ < 2^31
    if (total > kMaxStringLength)
        return false;
    if (!NeedText(total))
        return false;
    // Reversed only once the room is certain, so a failed call leaves the text in its old order.
    if (n < 0)
        Reverse();
    // length_ must stay the length of one copy until the loop ends: "ab" three times writes at
    // units 2 and 4, and the length then becomes 6.
    for (u64 i = 1; i < times; ++i)
        CopyElements(data_ + i * length_, data_, length_);
    length_ = static_cast<u32>(total);
    Terminate();
    return true;
}

}  // namespace SSystem
