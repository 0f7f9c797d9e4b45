// UTF-8 output of UTF-16 text for the tools' consoles, whatever the code
// page: the scripts that run the tools read UTF-8.
#pragma once

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include "base/platform/wide_cast.h"

namespace patch_tools {

inline std::string Utf8(const std::u16string& text) {
    if (text.empty())
        return {};
    const wchar_t* wide = nbx::platform::AsWide(text.c_str());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

// Raw bytes on the tools' output streams: no CR before each LF.
inline void UseBinaryOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

inline void PrintLine(const std::u16string& text, std::FILE* stream = stdout) {
    const std::string bytes = Utf8(text) + "\n";
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

}  // namespace patch_tools
