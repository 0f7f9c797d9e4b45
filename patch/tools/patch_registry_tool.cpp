// Prepares and reads the game's uninstall entry through the wide registry
// calls, for the demo and for people trying the tool under wine.
//
//   patch_registry_tool set <name> <text>     creates the key when missing
//   patch_registry_tool get <name>            prints the value (exit 1: none)
//   patch_registry_tool delete-value <name>
//   patch_registry_tool delete-key
#include <string>

#include "base/platform/wide_cast.h"
#include "patch/tools/console_text.h"
#include "patch/tools/registry_entry.h"

namespace {

int Usage() {
    patch_tools::PrintLine(
        u"usage: patch_registry_tool set <name> <text> | get <name> | "
        u"delete-value <name> | delete-key",
        stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    patch_tools::UseBinaryOutput();
    if (argc < 2)
        return Usage();
    auto arg = [&](int i) { return std::u16string(nbx::platform::AsUnits(argv[i])); };
    const std::u16string command = arg(1);
    if (command == u"set" && argc == 4)
        return patch_tools::SetGameValue(arg(2), arg(3)) ? 0 : 1;
    if (command == u"get" && argc == 3) {
        const auto value = patch_tools::GetGameValue(arg(2));
        if (!value)
            return 1;
        patch_tools::PrintLine(*value);
        return 0;
    }
    if (command == u"delete-value" && argc == 3)
        return patch_tools::DeleteGameValue(arg(2)) ? 0 : 1;
    if (command == u"delete-key" && argc == 2)
        return patch_tools::DeleteGameKey() ? 0 : 1;
    return Usage();
}
