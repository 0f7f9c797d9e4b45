// The scene reader on arbitrary text: every command either runs or stops
// the scene with an error line; no file is read or written.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "testing/fuzz_check.h"
#include "tools/render3d/render3d_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream out;
    const int status = render3d_tool::RunScene(in, out, {});
    nbx_test::Check(status == 0 || out.str().find("error: ") != std::string::npos);
    return 0;
}
