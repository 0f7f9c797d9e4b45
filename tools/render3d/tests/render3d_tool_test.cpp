// The scene driver: golden scenes draw their golden pictures byte for
// byte, and bad scenes stop with a clear message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/scratch_folder.h"
#include "tools/render3d/render3d_tool.h"

namespace {

std::vector<char> ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
}

TEST(Render3dToolGolden, ScenesDrawTheirGoldenPictures) {
    int scenes = 0;
    const std::filesystem::path golden = NBX_RENDER3D_GOLDEN;
    for (const auto& entry : std::filesystem::directory_iterator(golden)) {
        if (entry.path().extension() != ".scene")
            continue;
        ++scenes;
        SCOPED_TRACE(entry.path().filename().string());
        nbx_test::ScratchFolder folder(u"render3d_tool_golden");
        // Textures are read from the golden folder; the picture goes to the
        // scratch folder as out.pam.
        for (const auto& file : std::filesystem::directory_iterator(golden)) {
            if (file.path().extension() == ".pam" &&
                file.path().stem().string().rfind("texture", 0) == 0)
                std::filesystem::copy_file(file.path(), folder.Folder() / file.path().filename());
        }
        std::ifstream scene(entry.path(), std::ios::binary);
        std::ostringstream out;
        ASSERT_EQ(render3d_tool::RunScene(scene, out, folder.Folder()), 0) << out.str();
        std::filesystem::path expected = entry.path();
        expected.replace_extension(".pam");
        const std::vector<char> want = ReadBytes(expected);
        ASSERT_FALSE(want.empty());
        EXPECT_TRUE(ReadBytes(folder.Folder() / "out.pam") == want);
    }
    EXPECT_GE(scenes, 2);
}

TEST(Render3dTool, BadScenesStopWithAMessage) {
    struct Case {
        const char* scene;
        const char* message;
    } cases[] = {
        {"target 0 5", "error: target wants W H of 1..2048\n"},
        {"target 5000 5", "error: target wants W H of 1..2048\n"},
        {"context 7", "error: unsupported context type 7\n"},
        {"screen 1 2 3", "error: screen needs a context first\n"},
        {"context 2\nlist m 0 1 2", "error: drawing needs a target\n"},
        {"context 2\ntarget 4 4\nlist m 0 1 2", "error: no material m\n"},
        {"context 2\ntarget 4 4\nmaterial m 0 ffffff 0\nlist m 0 1",
         "error: list wants index triples\n"},
        {"vertex 1 2 nan", "error: vertex wants X Y Z [U V [MUL ADD]]\n"},
        {"vertex 1 2 1e300", "error: vertex wants X Y Z [U V [MUL ADD]]\n"},
        {"material m 0 1ffffffff 0", "error: material wants NAME FLAGS MUL ADD [TEXTURE]\n"},
        {"texture t t.pam", "error: no files here\n"},
        {"context 2\ntransparency 300", "error: transparency wants 0..256\n"},
        {"frobnicate", "error: frobnicate needs a context first\n"},
        {"material m 0 0 0\nmaterial m 2 0 0", "error: material m is already made\n"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.scene);
        std::ostringstream out;
        EXPECT_EQ(render3d_tool::RunScene(in, out, {}), 1) << c.scene;
        EXPECT_EQ(out.str(), c.message) << c.scene;
    }
}

TEST(Render3dTool, BadIndicesAreTheRenderersToSkip) {
    // A triangle naming a vertex past the count is skipped, the call still
    // answers 0 and the scene goes on.
    std::istringstream in(
        "context software\ntarget 8 8\nmaterial m 0 0 0\n"
        "vertex 0 0 512\nvertex 4 0 512\nvertex 0 4 512\nlist m 0 1 2 0 1 9\nfinish\n");
    std::ostringstream out;
    EXPECT_EQ(render3d_tool::RunScene(in, out, {}), 0) << out.str();
    EXPECT_EQ(out.str(), "list 0\nfinish 0\n");
}

}  // namespace
