// Platform utilities on POSIX systems: starting programs through /bin/sh,
// and no desktop for the game window or message boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/system/platform_utilities.h"
#include "runtime/system/platform_utilities_command_line.h"

namespace {

using namespace SSystem;
using Arguments = std::vector<std::u16string>;

// ---- starting programs ----

TEST(ExecuteProgramPosix, ArgumentsReachTheProgramIntactAndTheExitCodeComesBack) {
    // The -1 values make a slot that the call leaves unwritten visible. The first slot receives
    // the state flags, the second the exit code.
    int result[2] = {-1, -1};
    // With -c, sh takes the first word after the script as $0, so the three awkward arguments
    // become $1 to $3. The script exits with 7 only if all three arrive unchanged; $HOME staying
    // literal shows that no further shell expands them.
    const Arguments arguments = {
        u"-c",
        u"[ \"$#\" = 3 ] && [ \"$1\" = 'a b\"c' ] && [ \"$2\" = 'x;y $HOME' ] && "
        u"[ \"$3\" = '\\\"q' ] && exit 7; exit 1",
        u"sh",
        u"a b\"c",
        u"x;y $HOME",
        u"\\\"q"};
    EXPECT_EQ(ExecuteProgram(JoinCommandLineArguments(arguments).c_str(), u"/bin/sh", nullptr,
                             kExecuteWaitExit, result),
              NBX_SUCCESS);
    EXPECT_EQ(result[0], kExecuteStarted | kExecuteExitCodeValid);
    EXPECT_EQ(result[1], 7);
}

TEST(ExecuteProgramPosix, RunsInTheGivenDirectory) {
    int result[2] = {-1, -1};
    EXPECT_EQ(ExecuteProgram(u"-c \"[ \\\"$(pwd)\\\" = / ] && exit 5; exit 1\"", u"/bin/sh", u"/",
                             kExecuteWaitExit, result),
              NBX_SUCCESS);
    EXPECT_EQ(result[0], kExecuteStarted | kExecuteExitCodeValid);
    EXPECT_EQ(result[1], 5);
}

TEST(ExecuteProgramPosix, WithoutWaitingReportsOnlyTheStart) {
    int result[2] = {-1, -1};
    EXPECT_EQ(ExecuteProgram(u"-c \"exit 0\"", u"/bin/sh", nullptr, 0, result), NBX_SUCCESS);
    // The flag kExecuteExitCodeValid is missing, so the 0 in the second slot is a filler and not
    // the program's exit code.
    EXPECT_EQ(result[0], kExecuteStarted);
    EXPECT_EQ(result[1], 0);
}

TEST(ExecuteProgramPosix, AMissingProgramFails) {
    int result[2] = {-1, -1};
    EXPECT_EQ(
        ExecuteProgram(u"x", u"/no such folder/no such program", nullptr, kExecuteWaitExit, result),
        NBX_FAILURE);
    // A failed start still writes both slots, replacing the -1 values with 0.
    EXPECT_EQ(result[0], 0);
    EXPECT_EQ(result[1], 0);
}

// ---- windows and message boxes ----

TEST(GameWindowPosix, NoDesktopNoWindow) {
    EXPECT_EQ(ActivateGameWindow(u"title", nullptr), NBX_FAILURE);
    // The answer to a yes/no question is then neither yes nor no, so callers must expect kAnswerOk
    // as well.
    EXPECT_EQ(ShowMessageOnHandle(u"text", u"caption", kMessageYesNo, nullptr), kAnswerOk);
}

}  // namespace
