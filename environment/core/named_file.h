// Opening a file the settings name (a local-storage target, the
// installation log). A full path (rooted, or with a drive or scheme) is a
// file on the local disk: the running environment would send a write to
// its save directory, which keeps everything below itself. Any other path
// goes through the process-wide open dispatch (the environment's folders
// and save directory first), then to the local disk.
#pragma once

#include "base/types.h"
#include "runtime/file/stream.h"
#include "runtime/string/string.h"

namespace SSystem {

bool IsFullPath(const SString& path);

// Null when it does not open, and for an empty path or a name of the
// standard handles.
SFileInterface* OpenNamedFile(const char16_t* path, u32 flags);

}  // namespace SSystem
