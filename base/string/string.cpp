// Class records of the two strings and their conversions between the widths
// through the ANSI code page.
#include "base/string/string.h"

#include "base/platform/platform.h"

NBX_IMPLEMENT_CLASS(EString, NBXObject);
NBX_IMPLEMENT_CLASS(EWideString, NBXObject);

namespace {

// The code-page converters count in int on Windows; longer texts are refused.
constexpr std::size_t kMaxConvertedLength = 0x7FFFFFFF;

template <class T>
std::size_t MeasureSource(const T* text, i32 length) {
    if (!text)
        return 0;
    if (length >= 0)
        return static_cast<std::size_t>(length);
    std::size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

}  // namespace

// ---- narrow from UTF-16 ----

EString::EString(const char16_t* text, i32 length) {
    if (!text)
        return;
    const std::size_t n = MeasureSource(text, length);
    if (n == 0)
        return;
    Assign(text, static_cast<i32>(n > kMaxConvertedLength ? 0 : n));
}

EString& EString::Assign(const char16_t* text, i32 length) {
    const std::size_t n = MeasureSource(text, length);
    if (n > kMaxConvertedLength)
        return *this;
    const std::size_t needed =
        n ? nbx::platform::WideToAnsi(text, static_cast<std::ptrdiff_t>(n), nullptr, 0) : 0;
    const u32 capacity = GrownCapacity(needed);
    if (capacity == 0)
        return *this;
    AllocBuffer(capacity);
    if (!buffer_)
        return *this;
    std::size_t written = 0;
    if (needed)
        written = nbx::platform::WideToAnsi(text, static_cast<std::ptrdiff_t>(n), buffer_, needed);
    length_ = static_cast<u32>(written <= needed ? written : needed);
    buffer_[length_] = 0;
    return *this;
}

// ---- wide from narrow ----

EWideString::EWideString(const char* text, i32 length) {
    if (!text)
        return;
    const std::size_t n = MeasureSource(text, length);
    if (n == 0)
        return;
    Assign(text, static_cast<i32>(n > kMaxConvertedLength ? 0 : n));
}

EWideString& EWideString::Assign(const char* text, i32 length) {
    const std::size_t n = MeasureSource(text, length);
    if (n > kMaxConvertedLength)
        return *this;
    const std::size_t needed =
        n ? nbx::platform::AnsiToWide(text, static_cast<std::ptrdiff_t>(n), nullptr, 0) : 0;
    const u32 capacity = GrownCapacity(needed);
    if (capacity == 0)
        return *this;
    AllocBuffer(capacity);
    if (!buffer_)
        return *this;
    std::size_t written = 0;
    if (needed)
        written = nbx::platform::AnsiToWide(text, static_cast<std::ptrdiff_t>(n), buffer_, needed);
    length_ = static_cast<u32>(written <= needed ? written : needed);
    buffer_[length_] = 0;
    return *this;
}

// ---- wide from a character or a number ----

EWideString::EWideString(char16_t character) {
    Assign(character);
}

EWideString& EWideString::Assign(char16_t character) {
    AllocBuffer(15);
    if (!buffer_)
        return *this;
    buffer_[0] = character;
    buffer_[1] = 0;
    length_ = 1;
    return *this;
}

EWideString::EWideString(i32 value) {
    SetNumber(value);
}

EWideString::EWideString(u32 value, HexadecimalTag) {
    EString digits;
    digits.SetHexNumber(value);
    Assign(digits.GetText(), static_cast<i32>(digits.GetLength()));
}

EWideString::EWideString(double value) {
    EString text;
    text.SetRealNumber(value);
    Assign(text.GetText(), static_cast<i32>(text.GetLength()));
}
