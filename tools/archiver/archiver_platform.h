// The archiver's few calls that differ between systems.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/types.h"

namespace archiver {

// True when the error stream is a terminal (the progress line is shown).
bool ErrorStreamIsTerminal();
// The program's arguments after its name, as UTF-16 (Windows: the wide
// command line; elsewhere the UTF-8 arguments).
std::vector<std::u16string> CommandLineArguments(int argc, char** argv);
// The file's last write time in local time: second, minute, hour, day of
// week (0 Sunday), day, month (1-12), year as u16 (little-endian). Zeros
// when it cannot be read.
void FileTimeStamp(const std::filesystem::path& path, u8 out[8]);

}  // namespace archiver
