// SString: the engine-wide string. UTF-16 units in one exactly sized buffer
// from the allocator words (allocator_hooks.h); a plain value with no
// virtual operations, used by value, as a member and as the element of
// owning arrays (created with the run-time library's operator new).
//
// A null buffer is the empty string; an empty string may also own a buffer
// holding just the terminator, and copies keep the two forms apart. When a
// buffer exists the unit at the length is 0. Buffers grow to exactly what
// the text needs and never shrink. An operation whose size would pass
// kMaxStringLength, or whose allocation fails, leaves the string as it was
// (operations that return a buffer then return null).
//
// Blanks are units of U+0020 or less; case operations touch ASCII letters
// only; surrogate pairs are not looked at.
#pragma once

#include <cstdarg>

#include "base/types.h"
#include "runtime/memory/array.h"
#include "runtime/string/format_values.h"

namespace SSystem {

inline constexpr u32 kMaxStringLength = kMaxArrayLength - 1;

class SString : public SArray<char16_t> {
public:
    // A {from, to} pair of ReplaceByTable's table.
    struct ReplacePair {
        const char16_t* from;
        const char16_t* to;
    };

    SString() = default;
    SString(const SString& source);
    SString(SString&& source) noexcept;
    // length < 0: up to the terminator. A null text gives a null string.
    SString(const char16_t* text, int length = -1);
    // Narrow text in the ANSI code page, NUL-terminated.
    explicit SString(const char* ansi);
    SString(i64 value, int width, int radix);
    explicit SString(double value);
    ~SString();

    SString& operator=(const SString& source);
    SString& operator=(SString&& source) noexcept;
    SString& operator=(const char16_t* text);

    // A string from count units of text, which may lie in another string.
    static SString ConstructFromPart(const char16_t* text, int count);
    // Destroys a string created with the run-time library's operator new.
    void DeleteThis() { delete this; }

    // ---- buffer access ----
    // The units, or null for a null string.
    const char16_t* GetData() const { return data_; }
    char16_t* GetData() { return data_; }
    // The text, "" for a null string: never null.
    const char16_t* GetText() const { return data_ ? data_ : u""; }
    bool IsNull() const { return data_ == nullptr; }
    // Room for n units and the terminator; the length is unchanged.
    [[nodiscard]] char16_t* GetBuffer(int n);
    // After writing into the buffer: n >= 0 sets the length (clipped to the
    // buffer); n < 0 takes the first 0 unit in the buffer as the end.
    void ReleaseBuffer(int n = -1);
    // Length n; units beyond the old length keep what the buffer held.
    [[nodiscard]] bool SetLength(int n);
    // Capacity at least n units.
    [[nodiscard]] bool Reserve(int n);
    // 0 when the index is out of range.
    char16_t GetAt(int index) const;
    char16_t GetAtFromEnd(int index) const;

    // ---- assignment (each returns the buffer) ----
    // A null source frees the buffer; an empty buffered one gives a buffer.
    [[nodiscard]] char16_t* Assign(const SString& source);
    [[nodiscard]] char16_t* Assign(const char16_t* text, int length = -1);
    // As Assign, but the text may start inside this string's own text: the
    // count is then clipped to the buffer and the units move down.
    [[nodiscard]] char16_t* AssignPart(const char16_t* text, int count);
    // Narrow text in the ANSI code page; count < 0: up to the NUL.
    [[nodiscard]] char16_t* AssignAnsi(const char* text, int count = -1);
    // As Assign; a string without a buffer borrows one from the arena
    // (when given and when it lends one), sized exactly as Assign would.
    [[nodiscard]] char16_t* AssignLent(SBufferArena* arena, const char16_t* text, int length = -1);

    // ---- narrow text ----
    // Converts into `out` (its length is the byte count, a terminator
    // follows) and returns its buffer; a null string empties and frees
    // `out` and returns null.
    [[nodiscard]] char* ToAnsi(SArray<unsigned char>& out) const;
    // As ToAnsi, with the terminator counted in the array's length.
    SArray<unsigned char>& ToAnsiArray(SArray<unsigned char>& out) const;

    // ---- appending ----
    [[nodiscard]] bool Append(const SString& other);  // a string may be appended to itself
    [[nodiscard]] bool Append(const char16_t* text);  // null is ignored
    [[nodiscard]] bool AppendChar(char16_t unit);
    [[nodiscard]] bool AppendBackslash() { return AppendChar(u'\\'); }
    [[nodiscard]] bool AppendAnsi(const char* text);  // null is ignored
    // Null when memory runs out, never a part of the text.
    SString Concat(const SString& other) const;
    SString ConcatWide(const char16_t* text) const;
    SString ConcatAnsi(const char* text) const;
    SString Repeated(int n) const;
    // Without memory the string stays as it was (use Append to know).
    SString& operator+=(const SString& other) {
        NBX_IGNORE_STATUS(Append(other), "an operator has no result");
        return *this;
    }
    SString& operator+=(const char16_t* text) {
        NBX_IGNORE_STATUS(Append(text), "an operator has no result");
        return *this;
    }

    // ---- comparison: 0 equal; else a difference of units (unsigned) ----
    // Shorter strings first, then unit by unit.
    int Compare(const SString& other) const;
    int CompareNoCase(const SString& other) const;
    bool IsEqual(const SString& other) const;
    bool NotEquals(const SString& other) const { return !IsEqual(other); }
    bool operator==(const SString& other) const { return IsEqual(other); }
    // Lexicographic against a NUL-terminated text (null texts accepted).
    int CompareWide(const char16_t* text) const;
    int CompareWideNoCase(const char16_t* text) const;
    // Each byte is one character, read as a signed 8-bit value.
    int CompareAscii(const char* text) const;
    // 0 when this string begins with the text (always for a null text).
    int ComparePrefix(const char16_t* text) const;
    int ComparePrefixNoCase(const char16_t* text) const;
    static int CompareStrings(const char16_t* a, const char16_t* b);
    static int CompareStringsNoCase(const char16_t* a, const char16_t* b);

    // ---- search and sub-strings ----
    // Index at or after start, or -1 (also when start >= the length).
    int FindChar(char16_t unit, int start = 0) const;
    int Find(const char16_t* text, int start = 0) const;
    // n is taken as unsigned and clipped: a negative n gives everything.
    SString Left(int n) const;
    // count < 0 (or past the end): up to the end. A start at or past the
    // length gives a null string.
    SString Middle(int start, int count = -1) const;

    // ---- in-place edits ----
    void MakeUpper();
    void MakeLower();
    void TrimRight();
    void TrimLeft();
    void Reverse();
    // n < 0 reverses first and repeats -n times; 0 frees the buffer.
    [[nodiscard]] bool Repeat(int n);

    // ---- paths: U+005C, U+002F and `extra` separate ----
    // A path made here is null when memory runs out, never a part of one.
    int FindFileNameIndex(char16_t extra) const;
    int FindFileExtensionIndex(char16_t extra) const;
    SString GetFileDirectory(char16_t extra) const;
    SString GetFileTitle(char16_t extra) const;
    SString GetPathDrive(char16_t extra) const;
    SString CombinePath(const char16_t* relative, char16_t extra) const;
    SString GetWildcardPath() const;

    // ---- numbers ----
    // width > 0 counts the sign and keeps only the lowest digits of a
    // longer value; radix 2 to 36. False (unchanged) for another radix.
    [[nodiscard]] bool SetInteger(i64 value, int width, int radix);
    // digits < 1: as many as the value needs.
    [[nodiscard]] bool SetHex(u64 value, int digits);
    // fractionDigits < 1: up to 9, trailing zeros dropped; the '.' is
    // always written.
    [[nodiscard]] bool SetReal(double value, int fractionDigits);
    // Digits up to the first bad unit; blanks are skipped anywhere. The
    // error flag is set for an empty text, no digit or a bad unit.
    i64 ParseInteger(int radix, bool allowSign, bool* error) const;
    double ParseReal() const;

    // ---- formatting (format_values.h, string_format.cpp) ----
    // printf-style: the result replaces the text and its buffer is
    // returned; a null format returns null and changes nothing. The values
    // are taken as passed, so a format asking for more reads 0 or empty.
    template <class... Values>
    [[nodiscard]] char16_t* Format(const char16_t* format, const Values&... values);
    // From a C argument list read by the format's conversions: the format
    // must match the values (use Format for formats from outside).
    [[nodiscard]] char16_t* FormatV(const char16_t* format, va_list args);

    // ---- replacement ----
    // Sorts ascending by `from` (CompareStrings; null first).
    static void SortReplaceTable(ReplacePair* pairs, int count);
    // Replaces each occurrence of a `from` of the sorted table by its `to`.
    SString ReplaceByTable(const ReplacePair* pairs, int count) const;

private:
    // Element operations of the array base would leave the terminator out.
    using SArray<char16_t>::Add;
    using SArray<char16_t>::InsertAt;
    using SArray<char16_t>::AppendPlain;
    using SArray<char16_t>::RemoveAt;
    using SArray<char16_t>::BorrowBuffer;  // AssignLent keeps the terminator

    // Capacity at least `units` (exact growth).
    [[nodiscard]] bool GrowExact(u64 units);
    // Room for a text of n units and its terminator.
    [[nodiscard]] bool NeedText(u64 n) { return n <= kMaxStringLength && GrowExact(n + 1); }
    [[nodiscard]] bool AppendUnits(const char16_t* units, u32 count);
    void Terminate() { data_[length_] = 0; }

    // Never filled by the string's own operations; freed with it.
    SArray<unsigned char> narrow_;
};

template <class... Values>
char16_t* SString::Format(const char16_t* format, const Values&... values) {
    if constexpr (sizeof...(Values) == 0) {
        return FormatStringValues(*this, format, nullptr, 0);
    } else {
        const SStringFormatValue list[] = {format_detail::MakeValue(values)...};
        return FormatStringValues(*this, format, list, sizeof...(Values));
    }
}

}  // namespace SSystem
