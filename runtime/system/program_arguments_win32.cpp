// The program's arguments from the wide command line.
#include <windows.h>
// After windows.h, which it needs:
#include <shellapi.h>

#include "base/platform/wide_cast.h"
#include "runtime/system/platform_utilities_command_line.h"

namespace SSystem {

std::vector<std::u16string> ProgramArguments(int, char**) {
    std::vector<std::u16string> arguments;
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!list)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.emplace_back(nbx::platform::AsUnits(list[i]));
    LocalFree(list);
    return arguments;
}

}  // namespace SSystem
