/*
 * Maps two adjacent kPage blocks and revokes access to the second; a failed mapping leaves base_
 * null, which the destructor skips.
 */
#include <sys/mman.h>

#include "base/tests/guarded_page.h"

GuardedPage::GuardedPage() {
    void* p = mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
    if (base_)
        mprotect(base_ + kPage, kPage, PROT_NONE);
}

GuardedPage::~GuardedPage() {
    if (base_)
        munmap(base_, 2 * kPage);
}
