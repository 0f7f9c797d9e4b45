// The archiver's few calls that differ between systems.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/file/raw_file.h"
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

// Opens the file at path through the system's own spelling of it.
[[nodiscard]] NBXError OpenRawFile(ERawFile& file, const std::filesystem::path& path, u32 flags);
// The last part of path as an archive entry name; false when the name
// cannot be one (bytes that are not UTF-8, a separator, a reserved name).
[[nodiscard]] bool FileNameOfPath(const std::filesystem::path& path, std::u16string& name);

}  // namespace archiver
