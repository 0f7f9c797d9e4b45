// Arguments come from the wide command line on Windows.
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "base/platform/wide_cast.h"
#include "tools/plrun/plrun.h"

namespace plrun {

std::vector<std::u16string> CommandLineArguments(int, char**) {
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

}  // namespace plrun
