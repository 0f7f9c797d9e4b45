// Splitting arbitrary parameter texts: no crash, and quoting the arguments
// found gives a text that splits into the same arguments.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/system/platform_utilities_command_line.h"
#include "testing/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Units from byte pairs; a leftover byte becomes a unit of its own.
    std::u16string text;
    for (std::size_t i = 0; i < size; i += 2) {
        const char16_t low = data[i];
        const char16_t high = i + 1 < size ? static_cast<char16_t>(data[i + 1] << 8) : 0;
        text.push_back(static_cast<char16_t>(low | high));
    }
    const auto arguments = SSystem::SplitCommandLineArguments(text);
    const std::u16string joined = SSystem::JoinCommandLineArguments(arguments);
    nbx_test::Check(SSystem::SplitCommandLineArguments(joined) == arguments);
    return 0;
}
