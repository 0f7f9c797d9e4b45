// The archiver's few calls that differ between systems.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/file/raw_file.h"
#include "base/types.h"

namespace archiver {

// Opens a path with ERawFile in the system's own spelling (UTF-16 on
// Windows, bytes elsewhere), so that every name is reached.
[[nodiscard]] NBXError OpenRawFile(ERawFile& file, const std::filesystem::path& path, u32 flags);
// Renames a file over `to`, replacing what is there, in one step. False
// (both as they were) on failure.
[[nodiscard]] bool ReplaceByRename(const std::filesystem::path& from,
                                   const std::filesystem::path& to);
// Renames a file to `to` only when nothing has that name; never replaces.
[[nodiscard]] bool RenameToNewName(const std::filesystem::path& from,
                                   const std::filesystem::path& to);
// From now on an interrupt (Ctrl+C, a termination request) asks the running
// command to stop (RequestInterrupt) instead of ending the program, so that
// it can remove what it has only half made.
void CatchInterrupts();

// True when the error stream is a terminal (the progress line is shown).
bool ErrorStreamIsTerminal();
// The file's last write time in local time: second, minute, hour, day of
// week (0 Sunday), day, month (1-12), year as u16 (little-endian). Zeros
// when it cannot be read.
void FileTimeStamp(const std::filesystem::path& path, u8 out[8]);

// The last part of path as an archive entry name; false when the name
// cannot be one (bytes that are not UTF-8, a separator, a reserved name).
[[nodiscard]] bool FileNameOfPath(const std::filesystem::path& path, std::u16string& name);

}  // namespace archiver
