// The program's arguments from argv, in UTF-8.
#include <cstring>
#include <utility>

#include "base/encoding/encoding.h"
#include "runtime/system/platform_utilities_command_line.h"

namespace SSystem {

std::vector<std::u16string> ProgramArguments(int argc, char** argv) {
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        const std::size_t bytes = std::strlen(argv[i]);
        if (bytes > 0x3FFFFFFF) {  // beyond any command line; kept out of int
            arguments.emplace_back();
            continue;
        }
        const int length = static_cast<int>(bytes);
        // Each byte gives at most one unit (a 4-byte sequence gives two).
        std::u16string wide(bytes, u'\0');
        const int n = nbxUTF8ToUTF16(argv[i], length, wide.data(), length);
        wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        arguments.push_back(std::move(wide));
    }
    return arguments;
}

}  // namespace SSystem
