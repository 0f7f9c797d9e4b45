#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/heap/heap_platform.h"

namespace nbx::heap {

namespace {

// A tracing debugger shows its process id in the process status.
bool DebuggerAttached() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return false;
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            attached = std::strtol(line + 10, nullptr, 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return attached;
}

}  // namespace

void BreakIntoDebugger() {
    if (DebuggerAttached())
        std::raise(SIGTRAP);
}

}  // namespace nbx::heap
