#include <windows.h>

#include "runtime/thread/thread_stack.h"

namespace SSystem {

std::uintptr_t CurrentThreadStackLow() {
    // A thread's stack is one reservation: its base is the lowest address.
    MEMORY_BASIC_INFORMATION region{};
    const auto here = reinterpret_cast<std::uintptr_t>(&region);
    if (!VirtualQuery(&region, &region, sizeof region))
        return 0;
    const auto low = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
    return low < here ? low : 0;
}

}  // namespace SSystem
