// The scene driver: golden scenes draw their golden pictures byte for
// byte, and bad scenes stop with a clear message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/build_tree.h"
#include "testing/scratch_folder.h"
#include "tools/raster/pam_image.h"
#include "tools/render3d/render3d_tool.h"

extern const char nbx_render3d_golden[];  // written by the build (nbx_build_path)

namespace {

std::vector<char> ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
}

TEST(Render3dToolGolden, ScenesDrawTheirGoldenPictures) {
    int scenes = 0;
    const std::filesystem::path golden = nbx_test::InBuildTree(nbx_render3d_golden);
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

// What a picture of the OpenGL renderer differs by from the software
// renderer's: pixels apart in coverage outside the one-pixel band around
// the golden picture's edges, and the largest channel difference of the
// pixels covered by both away from that band.
struct Difference {
    int coverage = 0;
    int largest = 0;
};

Difference Compare(const raster_tool::PamPicture& got, const raster_tool::PamPicture& want,
                   u32 background, bool withAlpha = true) {
    Difference d;
    const u32 mask = withAlpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
    background &= mask;
    const auto channel = [](u32 p, int c) { return static_cast<int>((p >> (8 * c)) & 0xFF); };
    const auto apart = [&](u32 a, u32 b) {
        int most = 0;
        for (int c = 0; c < (withAlpha ? 4 : 3); ++c)
            most = std::max(most, std::abs(channel(a, c) - channel(b, c)));
        return most;
    };
    for (i32 y = 0; y < want.height; ++y) {
        for (i32 x = 0; x < want.width; ++x) {
            const u32 w = want.pixels[static_cast<size_t>(y * want.width + x)] & mask;
            const u32 g = got.pixels[static_cast<size_t>(y * want.width + x)] & mask;
            // The band: a neighbour of another colour in the golden picture.
            bool edge = false;
            for (i32 dy = -1; dy <= 1; ++dy)
                for (i32 dx = -1; dx <= 1; ++dx) {
                    const i32 nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < want.width && ny < want.height &&
                        apart(want.pixels[static_cast<size_t>(ny * want.width + nx)] & mask, w) > 4)
                        edge = true;
                }
            if (edge)
                continue;
            if ((w == background) != (g == background))
                ++d.coverage;
            else if (w != background)
                d.largest = std::max(d.largest, apart(w, g));
        }
    }
    return d;
}

// The picture a scene saves as out.pam, drawn with the golden folder's
// textures at hand.
bool DrawScene(const std::string& text, raster_tool::PamPicture& picture) {
    const std::filesystem::path golden = nbx_test::InBuildTree(nbx_render3d_golden);
    nbx_test::ScratchFolder folder(u"render3d_tool_opengl");
    for (const auto& file : std::filesystem::directory_iterator(golden)) {
        if (file.path().extension() == ".pam" &&
            file.path().stem().string().rfind("texture", 0) == 0)
            std::filesystem::copy_file(file.path(), folder.Folder() / file.path().filename());
    }
    std::istringstream scene(text);
    std::ostringstream out;
    EXPECT_EQ(render3d_tool::RunScene(scene, out, folder.Folder()), 0) << out.str();
    const std::vector<char> bytes = ReadBytes(folder.Folder() / "out.pam");
    std::string error;
    const bool read =
        raster_tool::ReadPam(std::vector<u8>(bytes.begin(), bytes.end()), picture, error);
    EXPECT_TRUE(read) << error;
    return read;
}

std::string ReadText(const std::filesystem::path& path) {
    const std::vector<char> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Type 3 (OpenGL) against type 2 (software) on the same scenes. The
// Gouraud program lights, fades and fogs vertices as the software renderer
// does and its colours run linearly across the screen as the software
// spans do; what is left apart is rounding (the software's colour
// arithmetic truncates in 1/256 steps) and where the two sample a pixel
// (OpenGL at its centre, the software at its corner), which only the edge
// band shows.
TEST(Render3dToolGolden, TheOpenGLRendererDrawsWhatTheSoftwareRendererDraws) {
    const std::filesystem::path golden = nbx_test::InBuildTree(nbx_render3d_golden);
    const std::string flat =
        "context 2\ntarget 32 24 ff000000\nzbuffer\nscreen 16 12 64\n"
        "material flat 0 0 ff8040\nmaterial back 0 0 2060a0\nbegin\n"
        "vertex -10 -8 128\nvertex 20 -8 128\nvertex -10 16 128\nvertex 20 16 128\n"
        "list back 0 1 2 2 1 3\n"
        "vertex -6 -4 64\nvertex 6 -4 64\nvertex -6 4 64\nvertex 6 4 64\n"
        "list flat 0 1 2 2 1 3\nend\nfinish\nsave out.pam\n";
    const struct {
        const char* name;
        std::string scene;
        u32 background;
        int bound;
    } cases[] = {
        // Lit by an ambient and a directional light, vertex colours, a
        // checker texture, a triangle cut by the near plane.
        {"lit", ReadText(golden / "lit.scene"), 0xFF101010, 3},
        // Linear fog, a transparent surface, two parallax views.
        {"stereo_fog", ReadText(golden / "stereo_fog.scene"), 0xFF000000, 3},
        // The software spans carry colours in 7-bit fixed point and come
        // out one below the material's in places.
        {"flat", flat, 0xFF000000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        raster_tool::PamPicture software, openGL;
        ASSERT_TRUE(DrawScene(c.scene, software));
        std::string text = c.scene;
        const std::size_t at = text.find("context 2\n");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 10, "programs gouraud\ncontext 3\nshading 402\n");
        ASSERT_TRUE(DrawScene(text, openGL));
        ASSERT_EQ(openGL.width, software.width);
        ASSERT_EQ(openGL.height, software.height);
        const Difference d = Compare(openGL, software, c.background);
        EXPECT_EQ(d.coverage, 0);
        EXPECT_LE(d.largest, c.bound);
    }
    // Without the Gouraud program the plain one draws every surface unlit:
    // the lit scene is covered the same, but its lit floor is not the
    // software's.
    std::string plain = ReadText(golden / "lit.scene");
    plain.replace(plain.find("context 2\n"), 10, "context 3\nshading 402\n");
    raster_tool::PamPicture unlit, lit;
    ASSERT_TRUE(DrawScene(plain, unlit));
    ASSERT_TRUE(DrawScene(ReadText(golden / "lit.scene"), lit));
    const Difference u = Compare(unlit, lit, 0xFF101010);
    EXPECT_EQ(u.coverage, 0);
    EXPECT_GT(u.largest, 0);

    // The standard polygon-device context draws the flat scene's colours
    // exactly (it keeps its own alpha: colours only).
    std::string standard = flat;
    standard.replace(standard.find("context 2\n"), 10, "context standard\n");
    std::string openGL = flat;
    openGL.replace(openGL.find("context 2\n"), 10, "context 3\n");
    raster_tool::PamPicture fromStandard, fromOpenGL;
    ASSERT_TRUE(DrawScene(standard, fromStandard));
    ASSERT_TRUE(DrawScene(openGL, fromOpenGL));
    const Difference d = Compare(fromOpenGL, fromStandard, 0xFF000000, false);
    EXPECT_EQ(d.coverage, 0);
    EXPECT_EQ(d.largest, 0);
}

TEST(Render3dTool, BadScenesStopWithAMessage) {
    struct Case {
        const char* scene;
        const char* message;
    } cases[] = {
        {"target 0 5", "error: target wants W H of 1..2048\n"},
        {"target 5000 5", "error: target wants W H of 1..2048\n"},
        {"context 7", "error: unsupported context type 7\n"},
        {"context 2\nprograms gouraud", "error: programs come before the context\n"},
        {"programs phong toon", "error: programs wants gouraud and phong\n"},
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
