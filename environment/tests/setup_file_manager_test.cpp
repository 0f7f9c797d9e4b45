// The installation log: folders matched by whole path levels ("\" or "/"),
// missing levels created and marked, files matched by name ignoring ASCII
// case, and the saved log's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "environment/core/setup_file_manager.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using SSystem::SString;
using ZerovaGL::ZGLSetupFileManager;

// One run of AddFile on a log. An empty `before` leaves a file that holds the declaration line and
// no element at all.
struct LogCase {
    const char* name;
    const char* before;  // the log's top-level content
    const char16_t* added;
    const char* after;  // the saved log after the declaration line
};

class SetupFileManagerLog : public testing::TestWithParam<LogCase> {
protected:
    // Must stay declared before `folder`, which is bound from it: members are initialised in the
    // order of declaration.
    nbx_test::ScratchFolder scratch{u"nbx_setup_log"};
    const fs::path& folder = scratch.Folder();
};

// Put before both the input and the expected output, so the cases spell out only what follows it.
// Its CRLF is part of the byte comparison.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// Writes the case's log to disk, loads it, adds one file and saves over the same path, then
// compares the raw bytes. Indentation, line ends and attribute order therefore count as much as
// the elements.
TEST_P(SetupFileManagerLog, AddFileThenSaveGivesTheseBytes) {
    const LogCase& c = GetParam();
    const fs::path path = folder / "install.log";
    nbx_test::ScratchFolder::WriteFile(path, std::string(kDeclaration) + c.before);
    ZGLSetupFileManager log;
    ASSERT_EQ(log.Load(path.u16string().c_str()), 0);
    EXPECT_EQ(std::u16string(log.GetPath().GetText()), path.u16string());
    // A non-null element is also expected when the log already holds the file, as in the case
    // where nothing changes.
    ASSERT_NE(log.AddFile(SString(c.added)), nullptr);
    ASSERT_EQ(log.Save(path.u16string().c_str()), 0);
    EXPECT_EQ(nbx_test::ScratchFolder::ReadFile(path), std::string(kDeclaration) + c.after);
}

// Folders are matched level by level. For C:\Game\data\voice.dat the known C:\Game is kept
// unmarked, and only the new level "data" gets created="1", with its path relative to the parent.
// C:\Gam is no match for C:\Game, because a match has to end at a separator. In the last case the
// entry sub\Voice.dat under "data" is found for voice.dat: only the last part of its path counts,
// and case does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupFileManagerLog,
    testing::Values(
        LogCase{"NestedFolderCreatedUnderItsParent",
                "<setup><directory path=\"C:\\Game\"/></setup>", u"C:\\Game\\data\\voice.dat",
                "<setup>\r\n\t<directory path=\"C:\\Game\">\r\n"
                "\t\t<directory created=\"1\" path=\"data\">\r\n"
                "\t\t\t<file path=\"voice.dat\"/>\r\n\t\t</directory>\r\n"
                "\t</directory>\r\n</setup>\r\n"},
        LogCase{"PrefixWithoutSeparatorIsAnotherFolder",
                "<setup><directory path=\"C:\\Gam\"/></setup>", u"C:\\Game\\x.dat",
                "<setup>\r\n\t<directory path=\"C:\\Gam\"/>\r\n"
                "\t<directory created=\"1\" path=\"C:\\Game\">\r\n"
                "\t\t<file path=\"x.dat\"/>\r\n\t</directory>\r\n</setup>\r\n"},
        LogCase{"KnownFileIgnoringCaseChangesNothing",
                "<setup><directory path=\"C:\\Game\"><file path=\"exe.exe\"/></directory></setup>",
                u"c:\\game\\EXE.EXE",
                "<setup>\r\n\t<directory path=\"C:\\Game\">\r\n"
                "\t\t<file path=\"exe.exe\"/>\r\n\t</directory>\r\n</setup>\r\n"},
        LogCase{"EmptyLogGetsEveryElement", "", u"C:\\Game\\a.dat",
                "<setup>\r\n\t<directory created=\"1\" path=\"C:\\Game\">\r\n"
                "\t\t<file path=\"a.dat\"/>\r\n\t</directory>\r\n</setup>\r\n"},
        LogCase{"SlashesFindTheSameElements",
                "<setup><directory path=\"C:\\Game\"><directory path=\"data\">"
                "<file path=\"sub\\Voice.dat\"/></directory></directory></setup>",
                u"C:/Game/data/voice.dat",
                "<setup>\r\n\t<directory path=\"C:\\Game\">\r\n"
                "\t\t<directory path=\"data\">\r\n\t\t\t<file path=\"sub\\Voice.dat\"/>\r\n"
                "\t\t</directory>\r\n\t</directory>\r\n</setup>\r\n"}),
    [](const testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

TEST(SetupFileManager, FolderEqualToADirectoryIsThatDirectory) {
    ZGLSetupFileManager log;
    // Nothing was loaded, so this call has to create the element. The calls below must return the
    // same pointer, which shows that no duplicate was added.
    SSystem::SXMLDocument* game = log.FindOrCreateDirectory(SString(u"C:\\Game"));
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(log.FindOrCreateDirectory(SString(u"c:\\GAME")), game);
    EXPECT_EQ(log.FindOrCreateDirectory(SString(u"C:\\Game\\")), game);  // empty rest
    // With no level to look for, the search ends where it starts, at the setup element.
    EXPECT_EQ(log.FindOrCreateDirectory(SString()), log.GetDocument().GetChildByTag(u"setup"));
}

TEST(SetupFileManager, FailedLoadKeepsNoPath) {
    ZGLSetupFileManager log;
    // The path is kept only for a log that was really read; the test above checks the opposite
    // case, where Load succeeds and GetPath returns its argument.
    EXPECT_NE(log.Load(u"/nonexistent-folder-nbx/install.log"), 0);
    EXPECT_EQ(log.GetPath().GetLength(), 0u);
}

}  // namespace
