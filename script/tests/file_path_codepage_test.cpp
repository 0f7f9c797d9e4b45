// File.getAbsolutePath joins a relative path to the current directory read
// as wide text: a directory named outside the ANSI code page survives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "script/tests/script_run_helpers.h"
#include "testing/scratch_folder.h"

namespace {

TEST(FilePathCodePage, AbsolutePathKeepsNamesOutsideTheCodePage) {
    // Japanese and accented Latin: no single code page holds both.
    nbx_test::ScratchFolder folder(u"\u65E5\u672C\u00E9");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Folder());
    script_test::ScriptMachine machine(0x01);
    const std::string absolute = machine.Eval("new File(\"a.txt\").getAbsolutePath()");
    std::filesystem::current_path(previous);
    const std::u16string current = std::filesystem::path(folder.Folder()).u16string();
    EXPECT_EQ(script_test::Utf16(absolute), current + u"\\a.txt");
    // A path with a drive or a network path is left as it is.
    EXPECT_EQ(machine.Eval("new File(\"C:\\\\x.txt\").getAbsolutePath()"), "C:\\x.txt");
}

}  // namespace
