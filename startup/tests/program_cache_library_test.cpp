/*
 * Checks that a cache file named in the settings fills the shader library that the VM holds and
 * the renderer reports as current. A small file is built by hand, the engine is started, and
 * settings are loaded from memory twice, each time into a new VM. The first asks for the version
 * in the file and the second for another, so the same bytes must give one entry, then none.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/environment_vm.h"
#include "render3d/opengl/shader_binary_library.h"
#include "render3d/shader_binary_cache.h"
#include "runtime/file/memory_reference_file.h"
#include "startup/engine_startup.h"
#include "testing/scratch_folder.h"

namespace ULCZerova2 {
namespace {

int ProgramCacheLibraryLoad(EnvironmentVM& vm, std::string settings) {
    SSystem::SMemoryReferenceFile file;
    file.Open(settings.data(), static_cast<u32>(settings.size()));
    return vm.LoadEnvironment(&file, nullptr);
}

void Word(std::string& out, u32 w) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(w >> (8 * i)));
}

// The renderer's cache file, named by the settings, is read at start-up
// into the library of the OpenGL renderer that the engine's start-up
// registers.
TEST(ProgramCacheLibrary, SettingsFileFillsTheRenderersLibrary) {
    const nbx_test::ScratchFolder scratch(u"nbx_program_cache");
    const std::filesystem::path path = scratch.Folder() / "programs.bin";
    std::string bytes;
    Word(bytes, 9);  // version
    Word(bytes, 0);  // no source entries
    for (u32 w : {2u, 3u, 0u, 0u})
        Word(bytes, w);
    // The record's 2 matches the two UTF-16 units of "vs" and its 3 the bytes "abc". The explicit
    // length 4 keeps the zero bytes, which would end a plain C string.
    bytes += std::string("v\0s\0", 4) + "abc";
    Word(bytes, 1);  // a cut record: ignored
    nbx_test::ScratchFolder::WriteFile(path, bytes);

    ASSERT_TRUE(nbx::StartEngine());
    for (const char* version : {"9", "8"}) {
        EnvironmentVM vm;
        ASSERT_EQ(ProgramCacheLibraryLoad(vm, "<vantrel><opengl program_cache=\"" + path.string() +
                                                  "\" program_ver=\"" + version + "\"/></vantrel>"),
                  0);
        auto* library = dynamic_cast<ZerovaGL::S3DShaderBinaryLibrary*>(vm.GetShaderCache());
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(S3DRenderer::GetCurrentShaderBinaryCache(), library);
        if (std::string(version) == "9") {
            ASSERT_EQ(library->GetBinaries().GetLength(), 1u);
            EXPECT_NE(library->Find(u"vs"), nullptr);
            EXPECT_EQ(library->Find(u"vs")->GetFirstBlock().GetLength(), 3u);
        } else {
            // Asking for 8 against a file of version 9 still gives a library, but an empty one.
            EXPECT_EQ(library->GetBinaries().GetLength(), 0u);
        }
    }
}

}  // namespace
}  // namespace ULCZerova2
