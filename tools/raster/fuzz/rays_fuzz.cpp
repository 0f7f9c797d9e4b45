// The triangle and rays commands on arbitrary text, over an 8 x 8 picture:
// every line is taken or refused with a message, and a rays run reports at
// most one hit per pixel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "testing/fuzz_check.h"
#include "tools/raster/raster_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Only the commands under test: the others may make pictures of any size.
    std::string script = "image pic 8 8 32\n";
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("triangle ", 0) == 0 || line.rfind("rays ", 0) == 0 ||
            line.rfind("pixel ", 0) == 0)
            script += line + "\n";
    std::istringstream in(script);
    std::ostringstream out;
    const int status = raster_tool::RunCommands(in, out, std::filesystem::path("."));
    const std::string text = out.str();
    nbx_test::Check(status == 0 || status == 1);
    nbx_test::Check(status == 0 || text.find("error: ") != std::string::npos);
    for (std::size_t at = text.find("rays: "); at != std::string::npos;
         at = text.find("rays: ", at + 1)) {
        const long hits = std::strtol(text.c_str() + at + 6, nullptr, 10);
        nbx_test::Check(hits >= 0 && hits <= 64);
    }
    return 0;
}
