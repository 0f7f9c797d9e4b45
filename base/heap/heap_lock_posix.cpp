// Sleeping on the heap lock's word: the futex of Linux.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/heap/heap_lock.h"

namespace nbx::heap {

void WaitWhileEquals(std::atomic<u32>& word, u32 value) {
    syscall(SYS_futex, reinterpret_cast<u32*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr,
            0);
}

void WakeOne(std::atomic<u32>& word) {
    syscall(SYS_futex, reinterpret_cast<u32*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace nbx::heap
