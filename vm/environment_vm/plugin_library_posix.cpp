/*
 * Opens plug-in libraries with the POSIX dl functions, looks up their procedures and closes them.
 * The handle LoadPluginLibrary returns goes to the other two functions, and both accept null, so
 * the result of a failed load may be passed on.
 */
#include <dlfcn.h>

#include <string>

#include "vm/environment_vm/plugin_library.h"

namespace ULCZerova2 {

namespace {

std::string Utf8(const SSystem::SString& text) {
    std::string out;
    for (u32 i = 0; i < text.GetLength(); ++i) {
        const u32 c = static_cast<char16_t>(text.GetAt(static_cast<int>(i)));
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace

void* LoadPluginLibrary(const SSystem::SString& path) {
    // Only absolute paths go on: dlopen would search the system's library directories for a bare
    // name.
    if (!IsLoadablePluginPath(path) || path.GetAt(0) != u'/')
        return nullptr;
    // RTLD_NOW makes an unresolved symbol fail here, not at a later call; RTLD_LOCAL keeps the
    // library's symbols out of other libraries' lookups.
    return dlopen(Utf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindPluginProcedure(void* library, const char* name) {
    return library && name ? dlsym(library, name) : nullptr;
}

void FreePluginLibrary(void* library) {
    if (library)
        dlclose(library);
}

}  // namespace ULCZerova2
