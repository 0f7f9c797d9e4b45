#include <windows.h>

#include "base/tests/guarded_page.h"

GuardedPage::GuardedPage() {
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
}

GuardedPage::~GuardedPage() {
    if (base_)
        VirtualFree(base_, 0, MEM_RELEASE);
}
