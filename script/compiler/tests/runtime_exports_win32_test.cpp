// The script runner exports every native of compiled script code by name,
// so a machine running in it binds them through the export table. The
// program is mapped as an image without running it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "script/compiler/runtime/runtime_natives.h"
#include "testing/build_tree.h"

extern const char nbx_plrun_program[];  // written by the build (nbx_build_path)

namespace {

// The name resolves inside the program's own image, not to a forwarder.
void ExpectExported(HMODULE program, const MEMORY_BASIC_INFORMATION& image, const char* name) {
    const FARPROC found = GetProcAddress(program, name);
    EXPECT_NE(found, nullptr) << name;
    MEMORY_BASIC_INFORMATION at = {};
    if (found && VirtualQuery(reinterpret_cast<const void*>(found), &at, sizeof at)) {
        EXPECT_EQ(at.AllocationBase, image.AllocationBase) << name;
    }
}

TEST(RuntimeExports, TheRunnerExportsEveryNativeOfCompiledCode) {
    const std::filesystem::path program = nbx_test::InBuildTree(nbx_plrun_program);
    HMODULE runner = LoadLibraryExW(program.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(runner, nullptr) << "cannot map " << program.string() << ": " << GetLastError();
    MEMORY_BASIC_INFORMATION image = {};
    ASSERT_NE(VirtualQuery(runner, &image, sizeof image), 0u);
#define NPL_EXPECT_EXPORTED(name) ExpectExported(runner, image, "ulc_nakedcall_" #name);
    NPL_RUNTIME_NATIVES(NPL_EXPECT_EXPORTED)
#undef NPL_EXPECT_EXPORTED
    EXPECT_NE(GetProcAddress(runner, "ulc_nakedcall___npl_operator_move_shift_left_arithmetic"),
              nullptr);
    EXPECT_EQ(GetProcAddress(runner, "ulc_nakedcall___npl_set_current_position"), nullptr);
    FreeLibrary(runner);
}

}  // namespace
