/*
 * Converts text into new standard strings: two functions work unit by unit, the third uses the
 * library's UTF-8 converter.
 */
#include "base/string/text_cast.h"

#include "base/encoding/encoding.h"

std::u16string nbxWidenBytes(const char* text) {
    // The cast keeps a byte such as 0xE9 from sign-extending to 0xFFE9.
    std::u16string out;
    for (const char* p = text; p && *p; ++p)
        out.push_back(static_cast<unsigned char>(*p));
    return out;
}

std::string nbxNarrowToASCII(const char16_t* text, std::size_t length) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        out.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    return out;
}

std::string nbxToUTF8(const char16_t* text, int length) {
    if (!text)
        return {};
    // The first call has no buffer and only asks for the size.
    const int size = nbxUTF16ToUTF8(text, length, nullptr, 0);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        (void)nbxUTF16ToUTF8(text, length, out.data(), size);
    return out;
}
