// The unit of a path in the system's own form: UTF-16 on Windows, bytes
// (UTF-8) elsewhere.
#pragma once

namespace nbx::platform {

#ifdef _WIN32
using PathChar = char16_t;
#else
using PathChar = char;
#endif

}  // namespace nbx::platform
