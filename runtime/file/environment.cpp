#include "runtime/file/environment.h"

#include <atomic>

namespace SSystem {

namespace {
// Read by any thread that opens a file while the environment's owner sets or
// clears it.
std::atomic<SEnvironmentInterface*> currentEnvironment{nullptr};
}  // namespace

SEnvironmentInterface* GetCurrentEnvironment() {
    return currentEnvironment.load(std::memory_order_acquire);
}

bool SEnvironmentInterface::GetSetting(SString&, const char16_t*) {
    return false;
}

void SetCurrentEnvironment(SEnvironmentInterface* environment) {
    currentEnvironment.store(environment, std::memory_order_release);
}

}  // namespace SSystem
