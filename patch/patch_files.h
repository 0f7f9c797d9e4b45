// File-system steps of the patch tool that the base library's file object
// does not offer: creating a temporary file beside a target, replacing the
// target by a finished file in one rename, and removing a leftover. Paths
// are UTF-16 throughout.
#pragma once

#include "base/file/raw_file.h"
#include "base/string/string.h"
#include "base/types.h"

namespace patch_files {

// True when path names an existing file (not a folder).
bool FileExists(const EWideString& path);
// True when path names an existing folder.
bool FolderExists(const EWideString& path);
// Creates a new file in folder (which ends in "\") under a name no file or
// folder had, opened in file with flags (the create flag implied), for a
// file that is filled first and renamed over its target afterwards. The
// name is made up and the file created in one step, a taken name only
// costing another try. 0 with path set to the file's path; 1 when no file
// could be created.
[[nodiscard]] NBXError CreateTemporaryFile(const EWideString& folder, u32 flags, ERawFile& file,
                                           EWideString& path);
// Renames source over target, replacing it. 0 done, 1 failed (both files
// are then as they were).
[[nodiscard]] NBXError ReplaceWith(const EWideString& source, const EWideString& target);
// Removes a file; quietly does nothing when it is not there.
void Remove(const EWideString& path);

// True when name can be created as a file or folder of its own on Windows
// without meaning something else: none of the characters < > " | ? *
// (a lossy code-page conversion leaves "?"), no trailing dot or blank
// (the system would drop them), and no device name such as CON or COM1,
// with or without an extension. Separators and control characters are the
// archive helper's concern and are refused there.
bool IsPlainFileName(const char16_t* name, u32 length);

}  // namespace patch_files
