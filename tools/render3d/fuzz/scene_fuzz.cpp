// The scene reader on arbitrary text: every command either runs or stops
// the scene with an error line; no file is read or written. Scenes of the
// OpenGL renderer are left out.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "testing/fuzz_check.h"
#include "tools/render3d/render3d_tool.h"

namespace {

// Whether the scene asks for the OpenGL renderer, which starts a context
// thread per scene: its own tests cover it, and the reader is the same.
bool NamesOpenGL(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string command, type;
        if (words >> command >> type && command == "context" && type == "3")
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (NamesOpenGL(text))
        return 0;
    std::istringstream in(text);
    std::ostringstream out;
    const int status = render3d_tool::RunScene(in, out, {});
    nbx_test::Check(status == 0 || out.str().find("error: ") != std::string::npos);
    return 0;
}
