// The engine's wide text (char16_t) as the Windows wide calls take it
// (wchar_t) and back. Both are UTF-16 code units of one size there, so the
// cast copies nothing. Only Windows code includes this header.
#pragma once

#include <string>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the wide calls take UTF-16 code units");

namespace nbx::platform {

inline const wchar_t* AsWide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}
inline wchar_t* AsWide(char16_t* text) {
    return reinterpret_cast<wchar_t*>(text);
}
inline const wchar_t* AsWide(const std::u16string& text) {
    return AsWide(text.c_str());
}

inline const char16_t* AsUnits(const wchar_t* text) {
    return reinterpret_cast<const char16_t*>(text);
}
inline char16_t* AsUnits(wchar_t* text) {
    return reinterpret_cast<char16_t*>(text);
}

}  // namespace nbx::platform
