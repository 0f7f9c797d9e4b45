// A map of compiled code for profilers that read /tmp/perf-<pid>.map (Linux
// perf): with NBX_JIT_PERF_MAP set, the JIT driver appends one line
// "start size name" for the code of every bytecode instruction it compiled,
// named "zvm <function>+0x<offset> <instruction>", so that a profile shows
// which instructions of a compiled function the time goes to.
#pragma once

#include <string>
#include <string_view>

#include "base/types.h"

namespace ULCZerova2JIT {

// The file to append to: empty when NBX_JIT_PERF_MAP is unset or empty (and
// always on Windows); its value when that is an absolute path; else
// /tmp/perf-<pid>.map.
std::string PerfMapPath();

// One line of the map (hexadecimal address and size, then the name).
std::string PerfMapLine(const unsigned char* start, u32 size, std::string_view name);

// Appends the text to the file; false when it cannot be written.
bool AppendPerfMap(const std::string& path, const std::string& text);

}  // namespace ULCZerova2JIT
