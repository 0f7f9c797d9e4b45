// Whether the system has windows of its own, each owned by the thread that
// made it (Windows), or none (elsewhere).
#pragma once

namespace nbx::platform {

#ifdef _WIN32
inline constexpr bool kHasNativeWindows = true;
#else
inline constexpr bool kHasNativeWindows = false;
#endif

}  // namespace nbx::platform
