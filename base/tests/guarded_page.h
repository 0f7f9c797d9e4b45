// Readable memory directly followed by memory that cannot be read, for tests
// of code that must stop where reading fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

class GuardedPage {
public:
    static constexpr std::size_t kPage = 65536;  // a multiple of every page size in use

    GuardedPage() {
#ifdef _WIN32
        // Wine's ReadProcessMemory reads protected and even released pages of
        // the areas it keeps reserved, so the page after ours must lie where
        // nothing is mapped at all: high in the address space, outside those
        // areas. Find room for two pages, give it back and take the first.
        for (std::uintptr_t hint = std::uintptr_t{0x3F00} << 32; hint && !base_;
             hint += std::uintptr_t{1} << 32) {
            void* room =
                VirtualAlloc(reinterpret_cast<void*>(hint), 2 * kPage, MEM_RESERVE, PAGE_NOACCESS);
            if (!room)
                continue;
            VirtualFree(room, 0, MEM_RELEASE);
            base_ = static_cast<unsigned char*>(
                VirtualAlloc(room, kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
            if (base_ && !Ok()) {
                VirtualFree(base_, 0, MEM_RELEASE);
                base_ = nullptr;
            }
            if (hint >= std::uintptr_t{0x3F10} << 32)
                break;
        }
#else
        void* p =
            mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
        if (base_)
            mprotect(base_ + kPage, kPage, PROT_NONE);
#endif
    }
    ~GuardedPage() {
#ifdef _WIN32
        if (base_)
            VirtualFree(base_, 0, MEM_RELEASE);
#else
        if (base_)
            munmap(base_, 2 * kPage);
#endif
    }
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
    unsigned char* End() const {
        return base_ + kPage;
    }

private:
    unsigned char* base_ = nullptr;
};
