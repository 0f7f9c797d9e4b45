// The patch program's export table lists every native and factory of the
// script machine's registration list and of the engine bindings' list, so a machine running in the
// program binds each by name (GetProcAddress on the main module). The program is mapped as an image
// without running it; each name must resolve inside it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "natives/native_list.h"
#include "vm/machine/native_list.h"

namespace {

std::wstring PatchExportsBuiltTool() {
    wchar_t path[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring text(path);
    return text.substr(0, text.find_last_of(L"\\/") + 1) + L"Patch.exe";
}

std::vector<std::string> RegisteredNames() {
    std::vector<std::string> names;
#define NBX_NATIVE_NAME(name) names.push_back("ulc_nakedcall_" #name);
#define NBX_FACTORY_NAME(name) names.push_back("ulc_new_object_" #name);
    ULC_EXPORTED_NATIVES(NBX_NATIVE_NAME)
    ULC_EXPORTED_FACTORIES(NBX_FACTORY_NAME)
    ULC_BINDING_NATIVES(NBX_NATIVE_NAME)
    ULC_BINDING_FACTORIES(NBX_FACTORY_NAME)
#undef NBX_NATIVE_NAME
#undef NBX_FACTORY_NAME
    return names;
}

TEST(PatchExports, EveryRegisteredNativeAndFactoryIsExportedByName) {
    HMODULE tool =
        LoadLibraryExW(PatchExportsBuiltTool().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(tool, nullptr) << "cannot map Patch.exe: " << GetLastError();
    MEMORY_BASIC_INFORMATION image = {};
    ASSERT_NE(VirtualQuery(tool, &image, sizeof image), 0u);
    for (const std::string& name : RegisteredNames()) {
        const FARPROC found = GetProcAddress(tool, name.c_str());
        EXPECT_NE(found, nullptr) << name;
        // The entry points into the program's own image, not a forwarder.
        MEMORY_BASIC_INFORMATION at = {};
        if (found && VirtualQuery(reinterpret_cast<const void*>(found), &at, sizeof at)) {
            EXPECT_EQ(at.AllocationBase, image.AllocationBase) << name;
        }
    }
    // A name outside the list is not answered.
    EXPECT_EQ(GetProcAddress(tool, "ulc_nakedcall_SSystem_Thread_NoSuchMethod"), nullptr);
    FreeLibrary(tool);
}

}  // namespace
