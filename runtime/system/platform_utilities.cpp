// The portable parts of the platform utilities.
#include "runtime/system/platform_utilities.h"

#include <cpuid.h>

#include <cstdarg>
#include <cstdio>

#include "base/platform/platform.h"
#include "runtime/thread/sync_platform.h"
#include "runtime/thread/sync_window_list.h"

namespace SSystem {

// Formats debug lines, reads processor features, and hands the processor count and message boxes
// on to platform code. The functions share no state and can be called in any order.
void DebugPrint(const char* format, ...) {
    char line[4096];
    va_list values;
    va_start(values, format);
    const int written = std::vsnprintf(line, sizeof line, format, values);
    va_end(values);
    // Only a negative result is a failure; a cut line reports its full length and is still
    // printed.
    if (written < 0)
        return;
    nbx::platform::DebugOutput(line);
}

u32 GetProcessorFeatures() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 0 returns the highest basic leaf in eax, so leaf 1 is read only where it exists.
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx) || eax < 1)
        return 0;
    __cpuid(1, eax, ebx, ecx, edx);
    u32 features = 0;
    if (edx & (1u << 23))
        features |= 0x2;
    if (edx & (1u << 25)) {
        features |= 0x8;
        if (edx & (1u << 26)) {
            features |= 0x10;
            if (ecx & 1u)
                features |= 0x20;
        }
    }
    return features;
}

u32 GetProcessorCount() {
    return sync_platform::AffinityProcessorCount();
}

int ShowMessage(const char16_t* text, const char16_t* caption, u32 kind,
                SRegisteredWindow* window) {
    void* owner = window ? window->GetWindowHandle() : GetFirstRegisteredWindowHandle();
    return ShowMessageOnHandle(text, caption, kind, owner);
}

}  // namespace SSystem
