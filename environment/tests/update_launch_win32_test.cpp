// The updater really started: a quoted program whose path has blanks gets
// the parameter text, a one-word command is opened alone. The program is a
// recorder that writes its command line next to itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "environment/core/environment.h"
#include "environment/tests/support/comparison_conditions.h"
#include "environment/tests/support/settings_text.h"
#include "testing/build_tree.h"
#include "testing/scratch_folder.h"

extern const char nbx_command_recorder[];  // written by the build (nbx_build_path)

namespace {

namespace fs = std::filesystem;

// The recorder's command line once it wrote it (empty after the time-out).
std::u16string WaitForLog(const fs::path& log) {
    for (int i = 0; i < 200; ++i) {
        const std::string bytes = nbx_test::ScratchFolder::ReadFile(log);
        if (!bytes.empty() && bytes.size() % 2 == 0) {
            std::u16string text(bytes.size() / 2, u'\0');
            std::memcpy(text.data(), bytes.data(), bytes.size());
            return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

class UpdaterLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "with blank");
        fs::create_directories(root / "plain");
        const fs::path recorder = nbx_test::InBuildTree(nbx_command_recorder);
        fs::copy_file(recorder, root / "with blank" / "rec.exe");
        fs::copy_file(recorder, root / "plain" / "rec.exe");
        nbx_test::ScratchFolder::WriteFile(
            root / "versions.xml",
            "<versions><package display_name=\"P\" condition=\"true\"/></versions>");
    }
    int Check(const std::string& command) {
        SSystem::SEnvironment environment;
        environment.SetPathVariable(u"CURRENT", u".");
        EXPECT_EQ(environment_test::LoadSettings(
                      environment, "<vantrel><update url=\"" + (root / "versions.xml").string() +
                                       "\" version=\"1\" no_confirm=\"true\" cmd='" + command +
                                       "'/></vantrel>"),
                  0);
        return environment.CheckApplicationUpdate(nullptr);
    }
    // One folder per test: ctest runs the tests of this fixture side by
    // side, and a recorder of another test may still hold its copy.
    nbx_test::ScratchFolder scratch{u"nbx_update_launch"};
    const fs::path& root = scratch.Folder();
    environment_test::ComparisonConditions conditions;
};

TEST_F(UpdaterLaunch, QuotedProgramWithBlanksGetsItsParameters) {
    const fs::path program = root / "with blank" / "rec.exe";
    ASSERT_EQ(Check("\"" + program.string() + "\" -a \"b c\""), 2);
    const std::u16string line = WaitForLog(program.string() + ".log");
    ASSERT_FALSE(line.empty());
    EXPECT_NE(line.find(u"with blank"), std::u16string::npos);
    EXPECT_EQ(line.substr(line.size() - 8), u"-a \"b c\"");
}

TEST_F(UpdaterLaunch, OneWordIsOpenedAlone) {
    const fs::path program = root / "plain" / "rec.exe";
    ASSERT_EQ(Check(program.string()), 2);
    const std::u16string line = WaitForLog(program.string() + ".log");
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find(u"-a"), std::u16string::npos);
    EXPECT_NE(line.find(u"rec.exe"), std::u16string::npos);
}

TEST_F(UpdaterLaunch, AProgramThatCannotStartLetsTheProgramGoOn) {
    EXPECT_EQ(Check("\"" + (root / "missing dir" / "none.exe").string() + "\" x"), 0);
}

}  // namespace
