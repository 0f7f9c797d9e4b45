// Sleeping on the heap lock's word: WaitOnAddress of Windows 8 and later.
#include <windows.h>

#include "base/heap_lock.h"

namespace nbx::heap {

void WaitWhileEquals(std::atomic<u32>& word, u32 value) {
    WaitOnAddress(reinterpret_cast<volatile void*>(&word), &value, sizeof value, INFINITE);
}

void WakeOne(std::atomic<u32>& word) {
    WakeByAddressSingle(reinterpret_cast<void*>(&word));
}

}  // namespace nbx::heap
