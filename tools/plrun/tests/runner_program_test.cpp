// The runner as its own process, with the stack the system gives a
// program: a script's recursion reaches the script machine's call bound and
// one call more raises the nesting message, interpreted, compiled to
// bytecode and compiled to native code alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "script/core/nesting_guard.h"
#include "testing/build_tree.h"
#include "testing/platform_facts.h"
#include "testing/scratch_folder.h"

extern const char nbx_plrun_program[];  // written by the build (nbx_build_path)

namespace runner_program_test {
namespace {

namespace fs = std::filesystem;

// The program's output without the carriage returns a Windows C runtime
// puts before each line feed.
std::string ReadText(const fs::path& path) {
    std::string text = nbx_test::ScratchFolder::ReadFile(path);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

TEST(RunnerProgram, RecursionReachesTheCallBoundInEveryMode) {
    nbx_test::ScratchFolder folder(u"nbx_plrun_program");
    const fs::path out = folder.Folder() / "out.txt";
    const fs::path err = folder.Folder() / "err.txt";
    // f(n) makes n + 1 calls.
    const int bound = static_cast<int>(Pellion::PLNestingGuard::kMaxCallDepth);
    for (const char* mode : {"", "--compile", "--jit"}) {
        for (const bool past : {false, true}) {
            const std::string n = std::to_string(past ? bound : bound - 1);
            std::vector<fs::path> arguments;
            if (*mode)
                arguments.emplace_back(mode);
            for (const char* word : {"--print", "r", "--eval"})
                arguments.emplace_back(word);
            arguments.emplace_back(
                "int f(int n) { if (n == 0) return 0; return 1 + f(n - 1); } "
                "var r = f(" +
                n + ");");
            const std::string where = std::string(*mode ? mode : "interpreted") + ", f(" + n + ")";
            const int status = nbx_test::RunProgram(
                nbx_test::InBuildTree(nbx_plrun_program).string(), arguments, out, err);
            const std::string errors = ReadText(err);
            if (past) {
                EXPECT_EQ(status, 1) << where;
                EXPECT_EQ(errors.substr(0, errors.find('\n')),
                          "<eval>:1: Exception: 入れ子が深すぎます")
                    << where;
            } else {
                EXPECT_EQ(status, 0) << where << ": " << errors;
                EXPECT_EQ(ReadText(out), "r = " + n + "\n") << where;
                EXPECT_EQ(errors, "") << where;
            }
        }
    }
}

}  // namespace
}  // namespace runner_program_test
