// The span command on arbitrary text, over a 16 x 4 picture and an 8 x 8
// texture: every line is taken or refused with a message, and a span
// changes at most the picture's width of pixels.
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
    std::string script = "image pic 16 4 32\nimage tex 8 8 32 fill 80402010\n";
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("span ", 0) == 0 || line.rfind("pixel ", 0) == 0)
            script += line + "\n";
    std::istringstream in(script);
    std::ostringstream out;
    const int status = raster_tool::RunCommands(in, out, std::filesystem::path("."));
    const std::string text = out.str();
    nbx_test::Check(status == 0 || status == 1);
    nbx_test::Check(status == 0 || text.find("error: ") != std::string::npos);
    for (std::size_t at = text.find("span: "); at != std::string::npos;
         at = text.find("span: ", at + 1)) {
        const long changed = std::strtol(text.c_str() + at + 6, nullptr, 10);
        nbx_test::Check(changed >= 0 && changed <= 16);
    }
    return 0;
}
