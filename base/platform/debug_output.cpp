/*
 * Sends a debug text to the installed hook alone, or to the system's output when no hook is set; a
 * null text is dropped.
 */
#include <atomic>

#include "base/platform/platform.h"

namespace nbx::platform {

void DebugOutputToSystem(const char* text);  // in the platform file

namespace {
std::atomic<DebugOutputHook> g_hook{nullptr};
}  // namespace

DebugOutputHook SetDebugOutputHook(DebugOutputHook hook) {
    return g_hook.exchange(hook);
}

void DebugOutput(const char* text) {
    if (!text)
        return;
    if (DebugOutputHook hook = g_hook.load()) {
        hook(text);
        return;
    }
    DebugOutputToSystem(text);
}

}  // namespace nbx::platform
