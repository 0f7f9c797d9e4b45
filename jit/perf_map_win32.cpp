#include "jit/perf_map.h"

namespace ULCZerova2JIT {

// No profiler reads such a map on Windows.
std::string PerfMapPath() {
    return {};
}

}  // namespace ULCZerova2JIT
