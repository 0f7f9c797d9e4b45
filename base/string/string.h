// The base library's own strings: EString holds narrow text in the ANSI code
// page, EWideString holds UTF-16 text. Both are one template over a growable,
// NUL-terminated buffer on the global library heap.
//
// Lengths and capacities count characters and stay 32-bit. A null buffer is
// the empty string. A borrowed buffer (set with Borrow) has capacity 0: it is
// never freed and is copied into an owned buffer before its size changes.
#pragma once

#include <cstddef>

#include "base/object/object.h"
#include "base/types.h"

class EString;
class EWideString;

template <class T, class S>
class EGenString : public NBXObject {
public:
    using CharType = T;
    using StringType = S;

    // The largest capacity a string can have: (capacity + 1) characters must
    // still be counted in 32 bits.
    static constexpr u32 kMaxCapacity = 0xFFFFFFFEu;

    EGenString() = default;
    // A negative length measures the text up to its terminator; a length of 0
    // (or a null text) leaves the buffer null.
    EGenString(const T* text, i32 length);
    // A null text gives the empty string without buffer; an empty text gets a
    // buffer of capacity 1.
    EGenString(const T* text);  // NOLINT(google-explicit-constructor)
    // The text followed by the string.
    EGenString(const T* text, const S& string);
    EGenString(const EGenString& other);
    EGenString(EGenString&& other) noexcept;
    ~EGenString() override;

    EGenString& operator=(const EGenString& other) {
        Assign(other);
        return *this;
    }
    EGenString& operator=(EGenString&& other) noexcept;

    // ---- buffer management ----
    // The capacity becomes exactly max(n, 1) (also when smaller than before);
    // the length is kept unless the buffer shrinks below it. When the heap has
    // no memory the buffer becomes null and the capacity 0.
    virtual void AllocBuffer(u32 n);
    // Frees an owned buffer; buffer, length and capacity become null and 0.
    virtual void FreeBuffer();
    // Uses text as this string's buffer without owning it. The text must hold
    // a terminator at index length and outlive the string's use of it.
    void Borrow(const T* text, u32 length);

    // ---- access ----
    // The buffer: null for the empty string without buffer.
    [[nodiscard]] T* GetBuffer() { return buffer_; }
    [[nodiscard]] const T* GetBuffer() const { return buffer_; }
    // The text, never null (a static empty text when there is no buffer).
    const T* GetText() const;
    u32 GetLength() const { return length_; }
    u32 GetCapacity() const { return capacity_; }
    bool IsEmpty() const { return length_ == 0; }
    bool IsBorrowed() const { return buffer_ && capacity_ == 0; }

    // ---- assignment and appending ----
    S& Assign(const T* text);
    S& Assign(const T* text, u32 length);
    S& Assign(const EGenString& string);
    S& Append(T character);
    S& Append(const T* text);
    S& Append(const T* text, u32 length);
    S& Append(const EGenString& string);
    S& operator=(const T* text) { return Assign(text); }
    S& operator+=(T character) { return Append(character); }
    S& operator+=(const T* text) { return Append(text); }
    S& operator+=(const EGenString& string) { return Append(string); }

    // A new string: this string followed by the text or string.
    S Concatenate(const T* text) const;
    S Concatenate(const EGenString& string) const;

    // n >= 0: a terminator at n and length n (n must not exceed the capacity,
    // otherwise nothing changes). n < 0: the length becomes the position of
    // the first terminator within the capacity.
    void SetLength(i32 n);

    // ---- comparison (negative, 0 or positive; see the bodies) ----
    int Compare(const T* text) const;
    int Compare(const EGenString& string) const { return Compare(string.buffer_); }
    bool operator==(const T* text) const { return Compare(text) == 0; }
    // Symmetric in the concrete string type, so that C++20's reversed
    // candidates do not make a == b ambiguous.
    friend bool operator==(const S& a, const S& b) { return a.Compare(b.buffer_) == 0; }

    // ---- parts ----
    // count characters from start, -1 meaning to the end, clamped to the
    // string; empty when start is not below the length.
    S Middle(u32 start, i32 count = -1) const;
    // The first n characters (all of them when n is larger).
    S Left(u32 n) const;

protected:
    // Makes room for a new length, growing to L + L/2 + 1 when it reaches the
    // capacity; false (string unchanged) when the length cannot be held.
    [[nodiscard]] bool GrowFor(std::size_t newLength);
    // Replaces the contents with length characters of text (no overlap with
    // an owned buffer), with the capacity L + L/2 + 1.
    void AssignText(const T* text, u32 length);
    // The capacity an assigned or grown text of length L gets, or 0 when L is
    // too long to be held.
    static u32 GrownCapacity(std::size_t length);
    static std::size_t MeasureText(const T* text);

    T* buffer_ = nullptr;
    u32 length_ = 0;
    u32 capacity_ = 0;
};

// ---- the narrow string ----
class EString : public EGenString<char, EString> {
    NBX_DECLARE_CLASS()

public:
    using Base = EGenString<char, EString>;
    using Base::Append;
    using Base::Assign;
    using Base::Compare;
    using Base::operator=;
    using Base::operator+=;
    using Base::operator==;

    EString() = default;
    EString(const char* text, i32 length) : Base(text, length) {}
    EString(const char* text) : Base(text) {}  // NOLINT(google-explicit-constructor)
    EString(const char* text, const EString& string) : Base(text, string) {}
    // Converts UTF-16 text with the ANSI code page; a negative length means up
    // to the terminator (which is not counted).
    explicit EString(const char16_t* text, i32 length = -1);
    EString(const EString& other) = default;
    EString(EString&& other) noexcept = default;
    EString& operator=(const EString& other) {
        Assign(other);
        return *this;
    }
    EString& operator=(EString&& other) noexcept = default;

    // Converts UTF-16 text with the ANSI code page; null gives the empty
    // string with a buffer of capacity 1.
    EString& Assign(const char16_t* text, i32 length = -1);

    // Compares ignoring the case of the ASCII letters only.
    int CompareNoCase(const char* text) const;
    // Index of the first occurrence of text, or -1 (also for an empty string).
    i32 Find(const char* text) const;
    // The byte at index, or 0 past the end or without buffer.
    char GetAt(u32 index) const;
    // Up to and including the last "\" or "/", skipping double-byte
    // characters of the ANSI code page whole; empty without separator.
    EString GetDirectoryPart() const;

    // The low 32 bits of value as 8 upper-case hexadecimal digits.
    EString& SetHexNumber(u64 value);
    // value with up to 9 fraction digits, trailing zeros dropped ("1.").
    EString& SetRealNumber(double value);

    // The encoding code (0 Shift_JIS, 1 UTF-8, 2 ISO-2022-JP, 3 EUC-JP) that
    // the bytes fit, or -1.
    int DetectEncoding() const;
};

// ---- the wide string ----
class EWideString : public EGenString<char16_t, EWideString> {
    NBX_DECLARE_CLASS()

public:
    using Base = EGenString<char16_t, EWideString>;
    using Base::Append;
    using Base::Assign;
    using Base::Compare;
    using Base::operator=;
    using Base::operator+=;
    using Base::operator==;

    struct HexadecimalTag {};
    static constexpr HexadecimalTag Hexadecimal{};

    EWideString() = default;
    EWideString(const char16_t* text, i32 length) : Base(text, length) {}
    EWideString(const char16_t* text) : Base(text) {}  // NOLINT(google-explicit-constructor)
    EWideString(const char16_t* text, const EWideString& string) : Base(text, string) {}
    // Converts narrow text from the ANSI code page; a negative length means up
    // to the terminator; a null text gives the empty string.
    explicit EWideString(const char* text, i32 length = -1);
    // The string of one character (capacity 15).
    explicit EWideString(char16_t character);
    // The decimal text of value.
    explicit EWideString(i32 value);
    // The value as 8 upper-case hexadecimal digits.
    EWideString(u32 value, HexadecimalTag);
    // The text EString::SetRealNumber writes for value.
    explicit EWideString(double value);
    EWideString(const EWideString& other) = default;
    EWideString(EWideString&& other) noexcept = default;
    EWideString& operator=(const EWideString& other) {
        Assign(other);
        return *this;
    }
    EWideString& operator=(EWideString&& other) noexcept = default;

    // Converts narrow text from the ANSI code page; null gives the empty
    // string with a buffer of capacity 1.
    EWideString& Assign(const char* text, i32 length = -1);
    // The string of one character (capacity 15).
    EWideString& Assign(char16_t character);

    // Index of the first character equal to character at or after start, or
    // -1 (also when start is not below the length).
    i32 Find(char16_t character, u32 start = 0) const;

    // The string becomes value in decimal, "-" for negative values.
    EWideString& SetNumber(i64 value);
    // Scans an integer in radix; error is set for a bad digit, no digit or an
    // empty string (the result is then 0x80000000, negated after "-").
    i32 ToInteger(int radix, bool signAllowed, bool* error) const;
    // 16 for a trailing "H"/"h", 8 for "O"/"o", 10 for other numbers, -1
    // when no digit comes first.
    int DetectRadix(bool pointAllowed) const;
    // Scans a real number in radix; error is set for a bad digit or none.
    double ToReal(int radix, bool* error) const;
    // Removes every leading character at or below 0x20.
    EWideString& TrimLeft();

    // Joins this base path with a relative path: a relative path with a drive
    // replaces the base, a rooted one keeps only the base's drive.
    EWideString CombinePath(const char16_t* relative) const;
    // The leading part up to and including the first ":" when it comes before
    // any "\" or "/"; else empty.
    EWideString GetDrivePart() const;

    // In-place escapes and entities (result codes of the base library).
    [[nodiscard]] NBXError DecodeCEscapes();
    [[nodiscard]] NBXError EncodeCEscapes();
    [[nodiscard]] NBXError DecodeXMLEntities();
};

// Compares two UTF-16 texts ignoring the case of the ASCII letters only; a
// null text equals an empty one.
int nbxCompareWideNoCase(const char16_t* a, const char16_t* b);

extern template class EGenString<char, EString>;
extern template class EGenString<char16_t, EWideString>;
