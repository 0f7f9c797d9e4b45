#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/platform/standard_text.h"

namespace nbx::platform {

void WriteStandardText(StandardStream stream, std::string_view utf8) {
    std::FILE* file = stream == StandardStream::Output ? stdout : stderr;
    // What the C runtime holds goes first, so that the texts keep their
    // order.
    std::fflush(file);
    HANDLE handle =
        GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) &&
        utf8.size() < 0x7FFFFFFF) {
        const int length = static_cast<int>(utf8.size());
        const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
        if (n > 0)
            MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), n);
        // A console may take fewer characters than asked: go on to the end.
        for (std::size_t done = 0; done < wide.size();) {
            const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
            DWORD written = 0;
            if (!WriteConsoleW(handle, wide.data() + done, asked, &written, nullptr) ||
                written == 0)
                break;
            done += written;
        }
        return;
    }
    std::fwrite(utf8.data(), 1, utf8.size(), file);
    std::fflush(file);
}

}  // namespace nbx::platform
