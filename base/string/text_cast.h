// Plain casts between narrow and wide text for the places that talk to
// byte-oriented interfaces: a command line taken byte for byte, a console or
// debugger line that only shows ASCII, a POSIX path or a report in UTF-8.
#pragma once

#include <cstddef>
#include <string>

// Each byte becomes the unit of the same value (ASCII and Latin-1 text).
std::u16string nbxWidenBytes(const char* text);
// Each unit below 0x80 becomes its byte, any other '?'.
std::string nbxNarrowToASCII(const char16_t* text, std::size_t length);
inline std::string nbxNarrowToASCII(const std::u16string& text) {
    return nbxNarrowToASCII(text.data(), text.size());
}
// UTF-8 of `length` units (a negative length: up to the NUL), by the base
// library's converter; a null text is empty.
std::string nbxToUTF8(const char16_t* text, int length = -1);
