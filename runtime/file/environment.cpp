#include "runtime/file/environment.h"

#include <atomic>

namespace SSystem {

namespace {
// Read by any thread that opens a file while the environment's owner sets or
// clears it.
std::atomic<SEnvironment*> currentEnvironment{nullptr};
}  // namespace

SEnvironment* GetCurrentEnvironment() {
    return currentEnvironment.load(std::memory_order_acquire);
}

void SetCurrentEnvironment(SEnvironment* environment) {
    currentEnvironment.store(environment, std::memory_order_release);
}

}  // namespace SSystem
