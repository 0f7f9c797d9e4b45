// The nbx_plrun program itself, run as its own process: its exit status
// and where its report and errors go, as its usage and the manual say.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/build_tree.h"
#include "testing/platform_facts.h"
#include "testing/scratch_folder.h"

extern const char nbx_plrun_program[];  // written by the build (nbx_build_path)

namespace plrun_command_test {
namespace {

namespace fs = std::filesystem;

// The program's output without the carriage returns a Windows C runtime
// puts before each line feed.
std::string ReadText(const fs::path& path) {
    std::string text = nbx_test::ScratchFolder::ReadFile(path);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

TEST(PlrunCommand, ExitStatusAndReport) {
    struct Case {
        const char* what;
        std::vector<std::u16string> arguments;
        int status;
        const char* out;       // the whole report
        const char* errStart;  // how the error output starts
    };
    const Case cases[] = {
        {"a script that runs",
         {u"--print", u"a", u"--eval", u"var a = \"開始\" + 1;"},
         0,
         "a = 開始1\n",
         ""},
        {"an uncaught exception",
         {u"--eval", u"throw new IOException(\"disk\");"},
         1,
         "",
         "<eval>:1: IOException: disk\n"},
        {"a script that does not parse", {u"--eval", u"var t = \"open;"}, 2, "", "<eval>:1:"},
        {"no script", {}, 3, "", "usage: nbx_plrun "},
        {"two scripts", {u"--eval", u"1;", u"file.pl"}, 3, "", "usage: nbx_plrun "},
        {"help with a script", {u"--help", u"--eval", u"1;"}, 3, "", "usage: nbx_plrun "},
    };
    nbx_test::ScratchFolder folder(u"nbx_plrun_command");
    const fs::path out = folder.Folder() / "out.txt";
    const fs::path err = folder.Folder() / "err.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<fs::path> arguments(c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(nbx_test::RunProgram(nbx_test::InBuildTree(nbx_plrun_program).string(), arguments,
                                       out, err),
                  c.status);
        EXPECT_EQ(ReadText(out), c.out);
        const std::string errors = ReadText(err);
        EXPECT_TRUE(StartsWith(errors, c.errStart)) << errors;
        EXPECT_EQ(errors.empty(), *c.errStart == 0) << errors;
    }
}

// --help alone: the usage, the options and the exit statuses, on the
// standard output, and success.
TEST(PlrunCommand, HelpNamesTheExitStatuses) {
    nbx_test::ScratchFolder folder(u"nbx_plrun_help");
    const fs::path out = folder.Folder() / "out.txt";
    const fs::path err = folder.Folder() / "err.txt";
    ASSERT_EQ(nbx_test::RunProgram(nbx_test::InBuildTree(nbx_plrun_program).string(),
                                   {fs::path(u"--help")}, out, err),
              0);
    const std::string help = ReadText(out);
    EXPECT_TRUE(StartsWith(help, "usage: nbx_plrun ")) << help;
    for (const char* line :
         {"--flags N", "--program PLACE", "--compile", "--jit", "--print NAME", "--eval TEXT",
          "Exit status: 0 success; 1 an uncaught exception", "2 the script does not parse",
          "3 a bad command line", "4 the program of --program does not start"})
        EXPECT_NE(help.find(line), std::string::npos) << line << "\n" << help;
    EXPECT_EQ(ReadText(err), "");
}

}  // namespace
}  // namespace plrun_command_test
