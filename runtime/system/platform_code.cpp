// The process-wide platform code.
#include <atomic>

#include "runtime/system/platform_utilities.h"

namespace SSystem {

namespace {
// Holds one code for the whole process; the setter's release store pairs with the getter's acquire
// load.
std::atomic<u32> platformCode{0};
}

u32 GetPlatformCode() {
    return platformCode.load(std::memory_order_acquire);
}

void SetPlatformCode(u32 code) {
    platformCode.store(code, std::memory_order_release);
}

}  // namespace SSystem
