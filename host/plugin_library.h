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

// Marks the functions that call a plug-in's entry point or call-backs. The
// plug-in is outside code, built against C declarations of its own: only the
// platform's C convention binds the two sides, so clang's check that a
// function is called through a pointer of its own C++ type cannot apply.
#if defined(__clang__)
#define NBX_CALLS_PLUGIN_CODE __attribute__((no_sanitize("function")))
#else
#define NBX_CALLS_PLUGIN_CODE
#endif

}  // namespace ULCZerova2
