/*
 * Loads, searches and frees plug-in libraries through dlopen, dlsym and dlclose. Drive paths,
 * which the shared check accepts, are refused here, and unresolved symbols fail the load at once
 * (RTLD_NOW).
 */
#include <dlfcn.h>

#include "base/string/text_cast.h"
#include "host/plugin_library.h"

namespace ULCZerova2 {

void* LoadPluginLibrary(const SSystem::SString& path) {
    if (!IsLoadablePluginPath(path) || path.GetAt(0) != u'/')
        return nullptr;
    return dlopen(nbxToUTF8(path.GetText(), static_cast<int>(path.GetLength())).c_str(),
                  RTLD_NOW | RTLD_LOCAL);
}

void* FindPluginProcedure(void* library, const char* name) {
    return library && name ? dlsym(library, name) : nullptr;
}

void FreePluginLibrary(void* library) {
    if (library)
        dlclose(library);
}

}  // namespace ULCZerova2
