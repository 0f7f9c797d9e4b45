// Which of a list of names a built program answers by name from its own
// export table, read without running the program: on Windows the program is
// mapped as an image and asked with GetProcAddress (an entry must point into
// the image itself, not forward elsewhere); elsewhere its ELF file's
// dynamic symbol table is read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nbx_test {

// The names of the list that the program does not export, in list order;
// every name when the program cannot be read.
std::vector<std::string> MissingExports(const std::filesystem::path& program,
                                        const std::vector<std::string>& names);

}  // namespace nbx_test
