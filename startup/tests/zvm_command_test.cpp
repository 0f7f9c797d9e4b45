// The nbx_zvm program itself, run as its own process: what `run` prints
// for main's result, an exception in main or in an initialiser, the
// start-up failure texts of `start`, which reach the user as UTF-8, the
// natives it exports and a hosted program that reaches the engine through
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "natives/native_list.h"
#include "testing/build_tree.h"
#include "testing/platform_facts.h"
#include "testing/program_exports.h"
#include "testing/scratch_folder.h"
#include "vm/machine/native_list.h"
#include "vm/tools/assembler.h"
#include "vm/tools/module_writer.h"

// Written by the build (nbx_build_path).
extern const char nbx_zvm_program[];
extern const char nbx_hosted_programs[];

namespace {

namespace fs = std::filesystem;

struct Printed {
    int status = -1;
    std::string out;
    std::string err;
};

// The program's output without the carriage returns a Windows C runtime
// puts before each line feed.
std::string ReadText(const fs::path& path) {
    std::string text = nbx_test::ScratchFolder::ReadFile(path);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

class ZvmCommand : public ::testing::Test {
protected:
    Printed Zvm(const std::vector<fs::path>& arguments) {
        Printed printed;
        const fs::path out = folder_.Folder() / "out.txt";
        const fs::path err = folder_.Folder() / "err.txt";
        printed.status = nbx_test::RunProgram(nbx_test::InBuildTree(nbx_zvm_program).string(),
                                              arguments, out, err);
        printed.out = ReadText(out);
        printed.err = ReadText(err);
        return printed;
    }
    fs::path Module(const std::string& name, const std::string& source) {
        const ULCZerova2::Tools::Assembly assembly = ULCZerova2::Tools::Assemble(source);
        EXPECT_TRUE(assembly.Ok()) << assembly.ErrorText();
        const std::vector<u8> bytes = ULCZerova2::Tools::ModuleBytes(assembly.image);
        const fs::path path = folder_.Folder() / name;
        EXPECT_TRUE(nbx_test::ScratchFolder::WriteFile(
            path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        return path;
    }
    nbx_test::ScratchFolder folder_{u"nbx_zvm_command"};
};

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(ZvmCommand, RunNamesR0AndTheExitValueApart) {
    struct Case {
        const char* what;
        const char* source;
        int status;
        const char* r0;      // the printed r0, null when none is printed
        const char* errEnd;  // what follows the module's name on the error output
    };
    const Case cases[] = {
        {"main returns", ".main main\nmain: move acc,7\n ret\n", 7, "0000000000000007", nullptr},
        // r0 is where main raised; the exit value is 1.
        {"main raises", ".main main\nmain: move acc,0x1234\n .byte 0xFD\n ret\n", 1,
         "0000000000001234", ": main raised an unhandled exception (exit value 1)\n"},
        {"an initialisation function raises",
         ".initfunc bad\nbad: .byte 0xFD\n ret\n.main main\nmain: move acc,5\n ret\n", 1, nullptr,
         ": an initialisation function raised an exception\n"},
        {"the static initialiser raises",
         ".init init\ninit: .byte 0xFD\n ret\n.main main\nmain: move acc,5\n ret\n", 1, nullptr,
         ": an initialisation function raised an exception\n"},
        {"no main", "f: ret\n", 1, nullptr, " has no main\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path module = Module("m.zvm", c.source);
        const Printed printed = Zvm({"run", module});
        EXPECT_EQ(printed.status, c.status);
        if (c.r0) {
            EXPECT_TRUE(EndsWith(printed.out, "r0=" + std::string(c.r0) + "\n")) << printed.out;
        } else {
            EXPECT_EQ(printed.out.find("r0="), std::string::npos) << printed.out;
        }
        if (c.errEnd) {
            EXPECT_TRUE(EndsWith(printed.err, "nbx_zvm: " + module.string() + c.errEnd))
                << printed.err;
        }
    }
}

TEST_F(ZvmCommand, StartFailuresReachTheUserAsUtf8) {
    const fs::path missing = folder_.Folder() / "no such place";
    const fs::path settings = folder_.Folder() / "settings";
    fs::create_directories(settings);
    ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(
        settings / "vantrel.xml",
        "<vantrel src=\"missing.zvm\"><vm jit_compiler=\"false\"/></vantrel>"));
    struct Case {
        fs::path place;
        const char* reason;
    };
    const Case cases[] = {
        {missing, "仮想マシン環境の読み込みに失敗しました"},
        {settings, "モジュールの読み込みに失敗しました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place.string());
        const Printed printed = Zvm({"start", c.place});
        EXPECT_EQ(printed.status, 1);
        EXPECT_NE(
            printed.err.find("nbx_zvm: " + c.place.string() + " cannot start (" + c.reason + ")\n"),
            std::string::npos)
            << printed.err;
    }
}

// Paths typed beyond ASCII reach the program whole (Windows: through the
// wide command line, not the ANSI argv) and come back in UTF-8.
TEST_F(ZvmCommand, NamesBeyondAsciiReachTheProgramWhole) {
    const fs::path module = folder_.Folder() / fs::path(u"モジュール.zvm");
    fs::copy_file(Module("m.zvm", ".main main\nmain: move acc,7\n ret\n"), module);
    const Printed ran = Zvm({"run", module});
    EXPECT_EQ(ran.status, 7) << ran.err;
    EXPECT_TRUE(EndsWith(ran.out, "r0=0000000000000007\n")) << ran.out;

    // The place is found: what fails is the module its settings name.
    const fs::path place = folder_.Folder() / fs::path(u"設定の場所");
    fs::create_directories(place);
    ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(
        place / "vantrel.xml",
        "<vantrel src=\"missing.zvm\"><vm jit_compiler=\"false\"/></vantrel>"));
    const Printed started = Zvm({"start", place, fs::path(u"引数")});
    EXPECT_EQ(started.status, 1);
    const std::u8string name = place.u8string();
    EXPECT_NE(started.err.find("nbx_zvm: " + std::string(name.begin(), name.end()) +
                               " cannot start (モジュールの読み込みに失敗しました)\n"),
              std::string::npos)
        << started.err;
}

// Every native and factory of the machine's list and of the bindings' list
// is in the program's export table, where a hosted program's machine looks
// for it by name.
TEST_F(ZvmCommand, ExportsEveryNativeAndFactoryByName) {
    std::vector<std::string> names;
#define NBX_NATIVE_NAME(name) names.push_back("ulc_nakedcall_" #name);
#define NBX_FACTORY_NAME(name) names.push_back("ulc_new_object_" #name);
    ULC_EXPORTED_NATIVES(NBX_NATIVE_NAME)
    ULC_EXPORTED_FACTORIES(NBX_FACTORY_NAME)
    ULC_BINDING_NATIVES(NBX_NATIVE_NAME)
    ULC_BINDING_FACTORIES(NBX_FACTORY_NAME)
#undef NBX_NATIVE_NAME
#undef NBX_FACTORY_NAME
    const fs::path program = nbx_test::InBuildTree(nbx_zvm_program);
    const std::vector<std::string> missing = nbx_test::MissingExports(program, names);
    EXPECT_TRUE(missing.empty()) << missing.size() << " of " << names.size()
                                 << " missing, the first " << missing.front();
    // A name outside the lists is not there.
    EXPECT_EQ(nbx_test::MissingExports(program, {"ulc_nakedcall_SSystem_Thread_NoSuchMethod"}),
              std::vector<std::string>{"ulc_nakedcall_SSystem_Thread_NoSuchMethod"});
}

// The engine tour of the host's test programs (host/tests/programs): its
// main calls natives of the settings, files, sync objects, render contexts
// and vertex buffers, and answers 100 only when each did its part, an
// OpenGL (type 3) render context and vertex buffer among them; else the
// number of the step that failed. The program is assembled by nbx_zvm too.
TEST_F(ZvmCommand, AHostedProgramReachesTheEngineThroughItsNatives) {
    const fs::path source = nbx_test::InBuildTree(nbx_hosted_programs) / "engine_tour";
    const fs::path place = folder_.Folder() / "engine_tour";
    fs::create_directories(place);
    fs::copy_file(source / "vantrel.xml", place / "vantrel.xml");
    const Printed assembled = Zvm({"asm", source / "tour.zasm", place / "tour.zvm"});
    ASSERT_EQ(assembled.status, 0) << assembled.err;
    const Printed started = Zvm({"start", place});
    EXPECT_EQ(started.status, 100) << started.err;
    EXPECT_EQ(started.err, "");
}

}  // namespace
