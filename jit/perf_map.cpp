/*
 * Formats map lines and appends text to a file opened and closed within one call.
 */
#include "jit/perf_map.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace ULCZerova2JIT {

std::string PerfMapLine(const unsigned char* start, u32 size, std::string_view name) {
    // Sixteen and eight hex digits, two spaces and the terminator need 27 bytes; the name is
    // appended separately, so its length is unlimited.
    char head[48];
    std::snprintf(head, sizeof head, "%" PRIxPTR " %" PRIx32 " ",
                  reinterpret_cast<std::uintptr_t>(start), size);
    std::string line = head;
    line.append(name);
    line += '\n';
    return line;
}

bool AppendPerfMap(const std::string& path, const std::string& text) {
    if (path.empty())
        return false;
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closing comes first so that a short write still releases the file.
    return std::fclose(file) == 0 && written;
}

}  // namespace ULCZerova2JIT
