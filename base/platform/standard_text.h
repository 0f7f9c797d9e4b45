// Text for the user on the standard output and error.
#pragma once

#include <string_view>

namespace nbx::platform {

// Writes UTF-8 text to the standard output or error. A Windows console
// shows it through the wide call, whatever its code page; a pipe, a file
// and every Linux stream get the UTF-8 bytes.
enum class StandardStream { Output, Error };
void WriteStandardText(StandardStream stream, std::string_view utf8);

}  // namespace nbx::platform
