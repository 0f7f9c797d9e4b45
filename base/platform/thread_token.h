// What a lock needs to know about the calling thread, cheap enough to ask on
// every lock taken.
#pragma once

#include <cstdint>

#ifndef _WIN32
#include <sys/single_threaded.h>
#endif

namespace nbx::platform {

// A number that tells the calling thread apart from every other running
// thread: the address of the thread's own control block (Windows) or of a
// thread-local byte (elsewhere). Never 0.
inline std::uintptr_t CurrentThreadToken() {
#ifdef _WIN32
    // The thread environment block names itself at gs:[0x30].
    std::uintptr_t block;
    asm("movq %%gs:0x30, %0" : "=r"(block));
    return block;
#else
    static thread_local char token;
    return reinterpret_cast<std::uintptr_t>(&token);
#endif
}

// True while the process runs one thread only, so that a lock no other
// thread can contend for needs no atomic operation. It turns false before a
// second thread starts (thread creation orders everything done before it);
// Windows gives no such promise, so there it is always false.
inline bool ProcessIsSingleThreaded() {
#ifdef _WIN32
    return false;
#else
    return __libc_single_threaded != 0;
#endif
}

}  // namespace nbx::platform
