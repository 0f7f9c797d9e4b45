// The command driver on its golden scripts: every tests/golden/NAME.cmd run
// in a scratch folder prints exactly NAME.out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/build_tree.h"
#include "testing/scratch_folder.h"
#include "tools/raster/raster_tool.h"

extern const char nbx_raster_golden[];  // written by the build (nbx_build_path)

namespace {

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::string s = text.str();
    // Drops carriage returns, so a golden file with Windows line ends still equals the output,
    // which is compared as it is.
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

TEST(RasterToolGolden, ScriptsPrintTheirGoldenOutput) {
    int scripts = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(nbx_test::InBuildTree(nbx_raster_golden))) {
        if (entry.path().extension() != ".cmd")
            continue;
        ++scripts;
        // Puts the script's name into a failure message, as a failed EXPECT does not stop the
        // loop.
        SCOPED_TRACE(entry.path().filename().string());
        nbx_test::ScratchFolder folder(u"raster_tool_golden");
        std::ifstream commands(entry.path(), std::ios::binary);
        std::ostringstream out;
        const int status = raster_tool::RunCommands(commands, out, folder.Folder());
        std::filesystem::path expected = entry.path();
        expected.replace_extension(".out");
        EXPECT_EQ(out.str(), ReadText(expected));
        // With start 0, rfind matches only at the front: a script such as error_x.cmd must return
        // 1, and one named otherwise 0.
        EXPECT_EQ(status, entry.path().stem().string().rfind("error", 0) == 0 ? 1 : 0);
    }
    // Without this, a folder holding no scripts would pass with nothing checked.
    EXPECT_GE(scripts, 2);
}

}  // namespace
