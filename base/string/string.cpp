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

// Replaces the contents of out with n units of text in the other width,
// through convert(text, n, buffer, room), which answers the units written
// (with a null buffer: the units needed); capacityFor gives the capacity for
// a length, 0 when it cannot be held. out stays as it was when the result
// cannot be held or no memory is found.
template <class String, class Source, class Convert, class Capacity>
void AssignConverted(String& out, const Source* text, std::size_t n, Convert convert,
                     Capacity capacityFor) {
    const auto length = static_cast<std::ptrdiff_t>(n);
    const std::size_t needed = n ? convert(text, length, nullptr, 0) : 0;
    if (needed > kMaxConvertedLength)
        return;
    const u32 capacity = capacityFor(needed);
    if (capacity == 0)
        return;
    out.AllocBuffer(capacity);
    if (!out.GetBuffer())
        return;
    const std::size_t written = needed ? convert(text, length, out.GetBuffer(), needed) : 0;
    out.SetLength(static_cast<i32>(written <= needed ? written : needed));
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
    if (n <= kMaxConvertedLength)
        AssignConverted(*this, text, n, nbx::platform::WideToAnsi, GrownCapacity);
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
    if (n <= kMaxConvertedLength)
        AssignConverted(*this, text, n, nbx::platform::AnsiToWide, GrownCapacity);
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
