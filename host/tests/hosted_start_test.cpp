// Starting a program the way the host does: a settings folder, an archive
// holding the settings and the module, and the ways a start fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/tests/zgl_archive_file_fixtures.h"
#include "host/environment_vm.h"
#include "host/hosted_start.h"
#include "testing/scratch_folder.h"
#include "vm/machine/exception_report.h"
#include "vm/tools/assembler.h"
#include "vm/tools/module_writer.h"

namespace {

namespace fs = std::filesystem;

std::vector<u8> ModuleBytes(const std::string& source) {
    ULCZerova2::Tools::Assembly assembly = ULCZerova2::Tools::Assemble(source);
    EXPECT_TRUE(assembly.Ok()) << assembly.ErrorText();
    return ULCZerova2::Tools::ModuleBytes(assembly.image);
}

void WriteBytes(const fs::path& path, const std::vector<u8>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

std::vector<u8> Text(const std::string& text) {
    return std::vector<u8>(text.begin(), text.end());
}

// main answers 40 plus the first unit of its argument's length marker.
const char kHostedStartProgram[] =
    ".main main\n"
    "main: load.64 r1,[sp+8]\n load.int16 acc,[r1]\n ret\n";

const char kSettings[] =
    "<vantrel src=\"prog.zvm\"><vm/><update url=\"\" auto_check=\"true\"/></vantrel>";

class HostedStart : public ::testing::Test {
protected:
    void SetUp() override {
        ULCZerova2::SetReportBoxHook([](const char16_t*) {});
    }
    void TearDown() override { ULCZerova2::SetReportBoxHook(nullptr); }
    // Each test process has a folder of its own (they run side by side).
    nbx_test::ScratchFolder scratch{u"nbx_hosted"};
    const fs::path folder = scratch.Folder();
};

TEST_F(HostedStart, FromASettingsFolder) {
    WriteBytes(folder / "prog.zvm", ModuleBytes(kHostedStartProgram));
    WriteBytes(folder / "vantrel.xml", Text(kSettings));
    const ULCZerova2::HostedRun run =
        ULCZerova2::RunHostedProgram(folder.u16string().c_str(), u"*");
    EXPECT_TRUE(run.errorText.empty());
    EXPECT_TRUE(run.ranMain);
    EXPECT_EQ(run.exitCode, '*');
}

TEST_F(HostedStart, FromAnArchiveHoldingTheSettings) {
    zgl_test::DirTree tree;
    zgl_test::FileItem settings;
    settings.name = u"vantrel.xml";
    settings.data = Text(kSettings);
    zgl_test::FileItem module;
    module.name = u"prog.zvm";
    module.data = ModuleBytes(kHostedStartProgram);
    tree.files = {settings, module};
    WriteBytes(folder / "game.zgl", zgl_test::WriteTree(tree, u""));
    const ULCZerova2::HostedRun run =
        ULCZerova2::RunHostedProgram((folder / "game.zgl").u16string().c_str(), u"A");
    EXPECT_TRUE(run.errorText.empty());
    EXPECT_EQ(run.exitCode, 'A');
}

// The archive start with the JIT on and off and the update check off: main,
// marked for native code, gives the exit code either way.
TEST_F(HostedStart, FromAnArchiveWithAndWithoutTheJit) {
    const char program[] =
        ".main main\n"
        ".function main, 0x20\n"
        "main: load.64 r1,[sp+8]\n load.int16 acc,[r1]\n add acc,#one\n ret\n"
        ".endfunction\n";
    for (const char* vmElement : {"<vm/>", "<vm jit_compiler=\"false\"/>"}) {
        SCOPED_TRACE(vmElement);
        zgl_test::FileItem settings;
        settings.name = u"vantrel.xml";
        settings.data = Text(std::string("<vantrel src=\"prog.zvm\">") + vmElement +
                             "<update auto_check=\"false\"/></vantrel>");
        zgl_test::FileItem module;
        module.name = u"prog.zvm";
        module.data = ModuleBytes(program);
        zgl_test::DirTree tree;
        tree.files = {settings, module};
        WriteBytes(folder / "jit.zgl", zgl_test::WriteTree(tree, u""));
        const ULCZerova2::HostedRun run =
            ULCZerova2::RunHostedProgram((folder / "jit.zgl").u16string().c_str(), u"B");
        EXPECT_TRUE(run.errorText.empty());
        EXPECT_TRUE(run.ranMain);
        EXPECT_EQ(run.exitCode, 'C');
    }
}

TEST_F(HostedStart, FailuresSayWhy) {
    // Nothing there.
    ULCZerova2::HostedRun run =
        ULCZerova2::RunHostedProgram((folder / "none").u16string().c_str(), u"");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errorText, ULCZerova2::EnvironmentVM::kEnvironmentFailed);
    // Settings without the module they name.
    WriteBytes(folder / "vantrel.xml", Text(kSettings));
    run = ULCZerova2::RunHostedProgram(folder.u16string().c_str(), u"");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(run.ranMain);
    EXPECT_EQ(run.errorText, ULCZerova2::EnvironmentVM::kModuleLoadFailed);
    // A main that raises.
    WriteBytes(folder / "prog.zvm", ModuleBytes(".main main\nmain: syscall Nope::Nothing\n ret\n"));
    run = ULCZerova2::RunHostedProgram(folder.u16string().c_str(), u"");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errorText.empty());
}

}  // namespace
