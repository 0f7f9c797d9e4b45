/*
 * Reads the environment anew on each call; a relative value such as "1" just selects the default
 * name.
 */
#include <unistd.h>

#include <cstdlib>

#include "jit/perf_map.h"

namespace ULCZerova2JIT {

std::string PerfMapPath() {
    const char* value = std::getenv("NBX_JIT_PERF_MAP");
    if (!value || !*value)
        return {};
    if (value[0] == '/')
        return value;
    return "/tmp/perf-" + std::to_string(getpid()) + ".map";
}

}  // namespace ULCZerova2JIT
