/*
 * Maps the program as an image, looks up each name and unmaps it again, gathering the names that
 * do not resolve inside it.
 */
#include <windows.h>

#include "testing/program_exports.h"

namespace nbx_test {

std::vector<std::string> MissingExports(const std::filesystem::path& program,
                                        const std::vector<std::string>& names) {
    // With this flag the program's imports are not loaded and its entry point is not called.
    HMODULE image = LoadLibraryExW(program.wstring().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!image)
        return names;
    MEMORY_BASIC_INFORMATION whole = {};
    const bool known = VirtualQuery(image, &whole, sizeof whole) != 0;
    std::vector<std::string> missing;
    for (const std::string& name : names) {
        const FARPROC found = GetProcAddress(image, name.c_str());
        MEMORY_BASIC_INFORMATION at = {};
        // A forwarded export resolves to an address in another module, whose allocation base
        // differs from this image's.
        const bool inside = found && known &&
                            VirtualQuery(reinterpret_cast<const void*>(found), &at, sizeof at) &&
                            at.AllocationBase == whole.AllocationBase;
        if (!inside)
            missing.push_back(name);
    }
    FreeLibrary(image);
    return missing;
}

}  // namespace nbx_test
