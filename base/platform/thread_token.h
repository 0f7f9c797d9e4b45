// A number that tells the calling thread apart from every other running
// thread, cheap enough to read on every lock taken: the address of the
// thread's own control block (Windows) or of a thread-local byte (elsewhere).
// Never 0.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <intrin.h>
#endif

namespace nbx::platform {

inline std::uintptr_t CurrentThreadToken() {
#ifdef _WIN32
    // The thread environment block names itself at gs:[0x30].
    return static_cast<std::uintptr_t>(__readgsqword(0x30));
#else
    static thread_local char token;
    return reinterpret_cast<std::uintptr_t>(&token);
#endif
}

}  // namespace nbx::platform
