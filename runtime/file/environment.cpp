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

bool SEnvironmentInterface::GetMachineSizes(MachineSizes&) {
    return false;
}

void SEnvironmentInterface::MakeBasePath(SString& out, const char16_t* relative) {
    out = relative;
}

NBXError SEnvironmentInterface::GetFileInfo(const char16_t*, SFileState&) {
    return NBX_FAILURE;
}

void SetCurrentEnvironment(SEnvironmentInterface* environment) {
    currentEnvironment.store(environment, std::memory_order_release);
}

}  // namespace SSystem
