// Paths a script hands to the file natives that work inside the save
// directory: only a relative path that stays below it may be joined to it.
#pragma once

namespace ULCZerova2 {

// False for an empty path, a root ('\' or '/' first), a drive letter or a
// scheme (any ':') and any ".." part.
bool IsSaveDirectoryPath(const char16_t* path);

}  // namespace ULCZerova2
