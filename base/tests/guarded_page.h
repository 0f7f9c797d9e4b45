// Readable memory directly followed by memory that cannot be read, for tests
// of code that must stop where reading fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/platform/platform.h"

class GuardedPage {
public:
    static constexpr std::size_t kPage = 65536;  // a multiple of every page size in use

    // Two pages: the first readable and writable, the one after it not
    // readable at all (guarded_page_win32.cpp, guarded_page_posix.cpp).
    GuardedPage();
    ~GuardedPage();
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    // True when the memory is there and the boundary really is where reading
    // starts to fail.
    bool Ok() const {
        unsigned char byte;
        return base_ && nbx::platform::ReadMemory(End() - 1, &byte, 1) &&
               !nbx::platform::ReadMemory(End(), &byte, 1);
    }
    // First byte that cannot be read; the kPage bytes before it can.
    unsigned char* End() const { return base_ + kPage; }

private:
    unsigned char* base_ = nullptr;
};
