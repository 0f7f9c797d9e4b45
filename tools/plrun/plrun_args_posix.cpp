// Arguments are UTF-8 on Linux.
#include <cstring>

#include "base/encoding/encoding.h"
#include "tools/plrun/plrun.h"

namespace plrun {

std::vector<std::u16string> CommandLineArguments(int argc, char** argv) {
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) {
        const int length = static_cast<int>(std::strlen(argv[i]));
        // UTF-8 never has fewer bytes than the text has UTF-16 units, so this size suffices: "é"
        // is 2 bytes and ends as 1 unit. A count of 0 or less gives an empty argument.
        std::u16string wide(static_cast<size_t>(length) + 1, u'\0');
        const int n = nbxUTF8ToUTF16(argv[i], length, wide.data(), static_cast<int>(wide.size()));
        wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
        arguments.push_back(wide);
    }
    return arguments;
}

}  // namespace plrun
