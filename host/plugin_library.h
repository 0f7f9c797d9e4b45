// Loading a plug-in library (a DLL on Windows, a shared object elsewhere)
// and finding its exports. Only a fully qualified local path is loaded:
// no url, no network share, no device path, and never a name the system
// would search for; the library's own dependencies are searched beside it
// and in the system folder only (never the current folder).
#pragma once

#include "base/types.h"
#include "runtime/string/string.h"

namespace ULCZerova2 {

// True when the path names a file that may be loaded as a plug-in.
[[nodiscard]] bool IsLoadablePluginPath(const SSystem::SString& path);
// The library's handle, or null when the path is refused or does not load.
void* LoadPluginLibrary(const SSystem::SString& path);
// The export of that (ANSI) name, or null.
void* FindPluginProcedure(void* library, const char* name);
void FreePluginLibrary(void* library);

}  // namespace ULCZerova2
