/*
 * Measures the stack left to the calling thread as the distance from the current frame down to the
 * lowest address that CurrentThreadStackLow gives.
 */
#include "runtime/thread/thread_stack.h"

namespace SSystem {

std::size_t CurrentThreadStackLeft() {
    const std::uintptr_t low = CurrentThreadStackLow();
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // An unknown low end (0), or one not below this frame, gives 0 instead of a wrapped unsigned
    // difference.
    return low && low < here ? here - low : 0;
}

}  // namespace SSystem
