/*
 * Writes the bytes unchanged to stdout or stderr and flushes at once, so the text does not linger
 * in the buffer.
 */
#include <cstdio>

#include "base/platform/standard_text.h"

namespace nbx::platform {

void WriteStandardText(StandardStream stream, std::string_view utf8) {
    std::FILE* file = stream == StandardStream::Output ? stdout : stderr;
    std::fwrite(utf8.data(), 1, utf8.size(), file);
    std::fflush(file);
}

}  // namespace nbx::platform
