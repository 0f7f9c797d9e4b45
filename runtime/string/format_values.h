// The values of SString::Format. Each value is captured with the type it was
// passed as, and the formatter takes exactly as many as were passed: a
// format that asks for more (from a translation, a file or a script) reads
// 0 or an empty text for the missing ones instead of reading past the
// arguments, and a value of another type is converted (a real for %d is
// rounded, an integer for %s is written in decimal). string.h includes
// this file and holds the body of SString::Format.
#pragma once

#include <cstddef>
#include <type_traits>

#include "base/types.h"

namespace SSystem {

class SString;

struct SStringFormatValue {
    enum Kind : int { kindInteger, kindReal, kindString };
    Kind kind;
    i64 integer;
    double real;
    const char16_t* text;
};

// Formats into out, as SString::Format does (null format: out unchanged and
// null returned).
[[nodiscard]] char16_t* FormatStringValues(SString& out, const char16_t* format,
                                           const SStringFormatValue* values, u32 count);

namespace format_detail {

template <class T>
inline constexpr bool kAlwaysFalse = false;

template <class T>
SStringFormatValue MakeValue(const T& value) {
    using V = std::remove_cv_t<std::decay_t<T>>;
    if constexpr (std::is_same_v<V, std::nullptr_t>) {
        return {SStringFormatValue::kindString, 0, 0, nullptr};
    } else if constexpr (std::is_same_v<V, const char16_t*> || std::is_same_v<V, char16_t*>) {
        return {SStringFormatValue::kindString, 0, 0, value};
    } else if constexpr (std::is_same_v<V, const wchar_t*> || std::is_same_v<V, wchar_t*>) {
        static_assert(sizeof(wchar_t) == sizeof(char16_t) || kAlwaysFalse<V>,
                      "wide texts are UTF-16 only on Windows");
        return {SStringFormatValue::kindString, 0, 0, reinterpret_cast<const char16_t*>(value)};
    } else if constexpr (std::is_base_of_v<SString, V>) {
        return {SStringFormatValue::kindString, 0, 0, value.GetText()};
    } else if constexpr (std::is_floating_point_v<V>) {
        return {SStringFormatValue::kindReal, 0, static_cast<double>(value), nullptr};
    } else if constexpr (std::is_enum_v<V>) {
        return {SStringFormatValue::kindInteger,
                static_cast<i64>(static_cast<std::underlying_type_t<V>>(value)), 0, nullptr};
    } else if constexpr (std::is_integral_v<V>) {
        // Characters are unsigned and so zero-extended, as %c wants.
        return {SStringFormatValue::kindInteger, static_cast<i64>(value), 0, nullptr};
    } else {
        static_assert(kAlwaysFalse<V>, "SString::Format takes numbers, characters and wide texts");
    }
}

}  // namespace format_detail

}  // namespace SSystem
