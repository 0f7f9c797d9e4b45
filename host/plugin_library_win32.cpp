#include <windows.h>

#include <string>

#include "host/plugin_library.h"

namespace ULCZerova2 {

void* LoadPluginLibrary(const SSystem::SString& path) {
    if (!IsLoadablePluginPath(path) || path.GetAt(0) == u'/')
        return nullptr;
    std::wstring wide(path.GetText(), path.GetText() + path.GetLength());
    // Dependencies beside the plug-in and in the system folder, never the
    // current folder or the PATH.
    constexpr DWORD kSearch = 0x00000100 /* LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR */ |
                              0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */;
    return LoadLibraryExW(wide.c_str(), nullptr, kSearch);
}

void* FindPluginProcedure(void* library, const char* name) {
    if (!library || !name)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreePluginLibrary(void* library) {
    if (library)
        FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace ULCZerova2
