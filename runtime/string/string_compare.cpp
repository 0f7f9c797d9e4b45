// SString: comparison, search and sub-strings.
#include <string_view>

#include "runtime/string/string.h"

namespace SSystem {

namespace {

// Compares strings and searches them. The comparison methods hand their buffers to templates that
// take Same or Folded as a parameter, so one loop serves both the exact and the case-blind form.
// Two strings are ordered by length before their units, while comparisons with a terminated text
// go unit by unit from the start. Null buffers and null texts are settled before a unit is read
// through them. Left and Middle clip their range and copy it into a new string.
int Same(char16_t unit) {
    return unit;
}
// Folding goes to upper case, which decides the order against units between the cases: 'a' sorts
// before '_' (0x5F) here, but after it when compared exactly.
int Folded(char16_t unit) {
    return unit >= u'a' && unit <= u'z' ? unit - 0x20 : unit;
}

// The caller must have found the lengths equal. With length 0 neither pointer is read, so null
// buffers are accepted.
template <int (*Fold)(char16_t)>
int CompareSameLength(const char16_t* a, const char16_t* b, u32 length) {
    for (u32 i = 0; i < length; ++i) {
        const int x = Fold(a[i]), y = Fold(b[i]);
        if (x != y)
            return x - y;
    }
    return 0;
}

// Unit value of one character of the other text: wide units as they are,
// narrow bytes as signed 8-bit values.
int UnitOf(char16_t unit) {
    return unit;
}
// The cast gives the same result whether or not plain char is signed: byte 0xE9 becomes -23.
int UnitOf(char byte) {
    return static_cast<signed char>(byte);
}

// Lexicographic comparison of a string's units with a NUL-terminated text.
template <int (*Fold)(char16_t), class Char>
int CompareWithText(const char16_t* data, u32 length, const Char* text) {
    // A null text ranks as an empty one.
    if (!text)
        return length ? 1 : 0;
    if (!data)
        return text[0] ? -1 : 0;
    for (u32 i = 0; i < length; ++i) {
        const int x = Fold(data[i]);
        const int raw = UnitOf(text[i]);
        // A negative value skips the fold, since the cast would turn -23 into unit 65513. Left
        // negative, it ranks below every unit of the string.
        const int y = raw >= 0 ? Fold(static_cast<char16_t>(raw)) : raw;
        if (x != y)
            return x - y;
        // A 0 unit inside the string met the text's end: the string is the
        // longer one. Reading on would leave the text.
        if (raw == 0)
            return 1;
    }
    // All units matched, so the text reaches at least this index. More text here means the string
    // is only its beginning: "ab" against "abc" gives -1.
    return text[length] ? -1 : 0;
}

template <int (*Fold)(char16_t)>
int CompareWithPrefix(const char16_t* data, const char16_t* text) {
    if (!text)
        return 0;
    // The same result an empty string's terminator would give, and 0 for an empty prefix.
    if (!data)
        return -Fold(text[0]);
    // The terminator at the string's length always differs from a unit of
    // the text that is not yet at its end, so no index passes it.
    for (u32 i = 0; text[i]; ++i) {
        // "ab" tested for the prefix "abc" ends at index 2 with 0 - 99 = -99.
        const int x = Fold(data[i]), y = Fold(text[i]);
        if (x != y)
            return x - y;
    }
    return 0;
}

template <int (*Fold)(char16_t)>
int CompareTexts(const char16_t* a, const char16_t* b) {
    if (!b)
        return a ? 1 : 0;
    if (!a)
        return b[0] ? -1 : 0;
    for (u32 i = 0;; ++i) {
        const int x = Fold(a[i]), y = Fold(b[i]);
        // When x is 0 and equal to y, both texts ended together, and the difference returned is 0.
        if (x != y || x == 0)
            return x - y;
    }
}

}  // namespace

int SString::Compare(const SString& other) const {
    // "b" sorts before "aa" because 1 - 2 is negative. Lengths stay below 2^31, so the difference
    // fits an int.
    if (length_ != other.length_)
        return static_cast<int>(length_) - static_cast<int>(other.length_);
    return CompareSameLength<Same>(data_, other.data_, length_);
}

int SString::CompareNoCase(const SString& other) const {
    if (length_ != other.length_)
        return static_cast<int>(length_) - static_cast<int>(other.length_);
    return CompareSameLength<Folded>(data_, other.data_, length_);
}

bool SString::IsEqual(const SString& other) const {
    // A null string and an empty one with a buffer are equal, as both have length 0.
    return length_ == other.length_ && CompareSameLength<Same>(data_, other.data_, length_) == 0;
}

int SString::CompareWide(const char16_t* text) const {
    return CompareWithText<Same>(data_, length_, text);
}

int SString::CompareWideNoCase(const char16_t* text) const {
    return CompareWithText<Folded>(data_, length_, text);
}

int SString::CompareAscii(const char* text) const {
    return CompareWithText<Same>(data_, length_, text);
}

int SString::ComparePrefix(const char16_t* text) const {
    return CompareWithPrefix<Same>(data_, text);
}

int SString::ComparePrefixNoCase(const char16_t* text) const {
    return CompareWithPrefix<Folded>(data_, text);
}

int SString::CompareStrings(const char16_t* a, const char16_t* b) {
    return CompareTexts<Same>(a, b);
}

int SString::CompareStringsNoCase(const char16_t* a, const char16_t* b) {
    return CompareTexts<Folded>(a, b);
}

int SString::FindChar(char16_t unit, int start) const {
    if (start < 0 || static_cast<u32>(start) >= length_)
        return -1;
    for (u32 i = static_cast<u32>(start); i < length_; ++i) {
        if (data_[i] == unit)
            return static_cast<int>(i);
    }
    return -1;
}

int SString::Find(const char16_t* text, int start) const {
    if (start < 0 || static_cast<u32>(start) >= length_)
        return -1;
    // A null text matches at once, as an empty one does.
    if (!text)
        return start;
    // The view carries the length, so 0 units inside the string do not end the search, while the
    // text sought ends at its first 0.
    const std::u16string_view haystack(data_, length_);
    const std::size_t found = haystack.find(text, static_cast<std::size_t>(start));
    return found == std::u16string_view::npos ? -1 : static_cast<int>(found);
}

SString SString::Left(int n) const {
    if (!data_)
        return SString();
    // A negative n turns into a very large count, which the clipping brings down to the whole
    // length.
    u32 count = static_cast<u32>(n);
    if (count > length_)
        count = length_;
    return SString(data_, static_cast<int>(count));
}

SString SString::Middle(int start, int count) const {
    // A negative start becomes a very large index and so gives a null string.
    const u32 from = static_cast<u32>(start);
    if (from >= length_)
        return SString();
    const u32 rest = length_ - from;
    // For "abcdef", a start of 4 and a count of 5 leave a rest of 2 and give "ef".
    const u32 n = count < 0 || static_cast<u32>(count) > rest ? rest : static_cast<u32>(count);
    return SString(data_ + from, static_cast<int>(n));
}

}  // namespace SSystem
