// The start-up checks: the versions file and its package conditions (here
// under simple comparisons; the script language's conditions are tested
// with the script), the update question and the updater's start, and the
// requirement questions.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/system/processor.h"
#include "environment/core/environment.h"
#include "environment/tests/support/comparison_conditions.h"
#include "environment/tests/support/settings_text.h"
#include "environment/tests/support/versions_text.h"
#include "environment/update/start_checks.h"
#include "environment/update/version_condition.h"
#include "environment/update/version_downloader.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/system/platform_utilities.h"
#include "testing/scratch_folder.h"

namespace {

using environment_test::Applying;
using environment_test::OnePackage;
using SSystem::SEnvironment;
using SSystem::SString;
using ZerovaGL::ZGLVersionDownloader;

std::u16string UpdateCheckText(const SString& s) {
    return s.IsNull() ? std::u16string() : std::u16string(s.GetText(), s.GetLength());
}

// The environment's share of the conditions: the installed evaluator
// decides, the file's step budget is shared, and without an evaluator no
// package applies.
TEST(VersionConditions, WithoutAnEvaluatorNothingApplies) {
    // The first check has to run before conditions exists: from its construction on an evaluator
    // is installed, and the same true condition then lists the package.
    EXPECT_TRUE(Applying(OnePackage("true"), 1).empty());
    environment_test::ComparisonConditions conditions;
    EXPECT_EQ(Applying(OnePackage("true"), 1), std::vector<std::u16string>{u"P"});
}

TEST(VersionConditions, OneFileHasOneStepBudget) {
    environment_test::ComparisonConditions conditions;
    std::string many = "<versions><package display_name=\"first\" condition=\"true\"/>";
    // Each spinning condition takes up its own share of steps, and budget divided by share such
    // packages leave nothing over. The package after them is then left out although its condition
    // is true, while first was decided before the steps ran out.
    for (u64 i = 0; i < ZerovaGL::kVersionsFileStepBudget / ZerovaGL::kConditionStepBudget; ++i)
        many += "<package condition=\"spin\"/>";
    many += "<package display_name=\"late\" condition=\"true\"/></versions>";
    EXPECT_EQ(Applying(many, 1), std::vector<std::u16string>{u"first"});
    // A single spinning condition costs one share only, so the packages behind it are still
    // decided: version 1 is below 5, which lists next, and not above 5, which leaves out the last
    // one.
    const std::string fewer =
        "<versions><package condition=\"spin\"/>"
        "<package display_name=\"next\" condition=\"version &lt; 5\"/>"
        "<package display_name=\"not\" condition=\"version &gt; 5\"/>"
        "</versions>";
    EXPECT_EQ(Applying(fewer, 1), std::vector<std::u16string>{u"next"});
}

TEST(VersionConditions, NoVersionsElementListsNothing) {
    environment_test::ComparisonConditions conditions;
    EXPECT_TRUE(Applying("<other><package condition=\"true\"/></other>", 1).empty());
}

TEST(VersionConditions, DirectiveLinesAreFound) {
    // A # counts when only blanks stand before it on its line, here a tab after the line feed; in
    // a line that opens with a quote it does not.
    EXPECT_TRUE(ZerovaGL::HasDirectiveLine(SString(u"1\n\t#if")));
    EXPECT_FALSE(ZerovaGL::HasDirectiveLine(SString(u"\"#\" == \"#\"")));
}

TEST(VersionInfo, CountsFilesAndBytes) {
    // The three file elements all count as files, but the size x adds no bytes, and the other
    // element is ignored: 1024 + 2047 + 0 = 3071 bytes in 3 files.
    const std::string document =
        "<versions><package version=\"12\" display_name=\"Pack\" description=\"d\">"
        "<file size=\"1024\"/><file size=\"2047\"/><file size=\"x\"/><other size=\"5\"/>"
        "</package><package version=\"abc\"/></versions>";
    ZGLVersionDownloader downloader;
    SSystem::SMemoryReferenceFile file;
    std::string bytes = document;
    file.Open(bytes.data(), static_cast<u32>(bytes.size()));
    ASSERT_EQ(downloader.Read(&file), NBX_SUCCESS);
    SSystem::SXMLDocument* versions = downloader.GetDocument().GetChildByTag(u"versions");
    ASSERT_NE(versions, nullptr);
    ZGLVersionDownloader::VersionInfo info;
    EXPECT_EQ(downloader.ReadVersionInfo(info, *versions->GetChildAt(0)), nullptr);
    EXPECT_EQ(info.version, 12u);
    EXPECT_EQ(UpdateCheckText(info.displayName), u"Pack");
    EXPECT_EQ(UpdateCheckText(info.description), u"d");
    EXPECT_EQ(info.fileCount, 3u);
    EXPECT_EQ(info.totalBytes, 3071u);
    // The same info is filled again, so the 12 and the 3 files of the first package have to be
    // overwritten; abc reads as version 0.
    EXPECT_EQ(downloader.ReadVersionInfo(info, *versions->GetChildAt(1)), nullptr);
    EXPECT_EQ(info.version, 0u);
    EXPECT_EQ(info.fileCount, 0u);
}

struct SplitCase {
    const char16_t* line;
    const char16_t* program;
    const char16_t* parameters;  // null: none
};

// Double or single quotes around the program are removed and let it hold blanks; quotes in the
// parameters stay. Blanks and tabs between the two are dropped, so blanks alone at the end give no
// parameters, and an unclosed quote takes the rest of the line as program.
const SplitCase kSplitCases[] = {
    {u"\"C:\\Program Files\\up date.exe\" -a \"b c\"", u"C:\\Program Files\\up date.exe",
     u"-a \"b c\""},
    {u"'my updater'   x", u"my updater", u"x"},
    {u"updater.exe", u"updater.exe", nullptr},
    {u"updater.exe   ", u"updater.exe", nullptr},
    {u"updater.exe \t-v 3", u"updater.exe", u"-v 3"},
    {u"\"unclosed program", u"unclosed program", nullptr},
    {u"", u"", nullptr},
};

TEST(UpdaterCommandLine, SplitsProgramAndParameters) {
    for (const SplitCase& c : kSplitCases) {
        // The case number comes from the element's address, so c has to stay a reference into the
        // array; a copy would give a meaningless difference.
        SCOPED_TRACE(static_cast<int>(&c - kSplitCases));
        const SSystem::UpdaterCommand command = SSystem::SplitUpdaterCommandLine(SString(c.line));
        EXPECT_EQ(UpdateCheckText(command.program), c.program);
        EXPECT_EQ(command.hasParameters, c.parameters != nullptr);
        if (c.parameters) {
            EXPECT_EQ(UpdateCheckText(command.parameters), c.parameters);
        }
    }
}

// A progress interface that records the question and answers as told.
class AnsweringUi : public SSystem::SProgressiveUserInterface {
public:
    NBXError Begin() override { return 0; }
    void End() override {}
    NBXError SetCaption(const char16_t*) override { return 0; }
    NBXError SetMessage(const char16_t*) override { return 0; }
    NBXError SetStatus(u32, u32) override { return 0; }
    bool IsCanceled() override { return false; }
    int Ask(const char16_t* text, const char16_t* caption, u32 kind) override {
        questions.push_back(text);
        captions.push_back(caption);
        kinds.push_back(kind);
        return answer;
    }
    int answer = SSystem::kAnswerOk;
    std::vector<std::u16string> questions;
    std::vector<std::u16string> captions;
    std::vector<u32> kinds;
};

struct Launch {
    std::u16string program;
    bool hasParameters;
    std::u16string parameters;
};

// Records every start of the updater instead of starting it.
class LaunchRecorder {
public:
    // The installed function holds this, so the recorder may not be copied or moved and has to
    // live through the check. The result is what the start reports back: NBX_FAILURE plays an
    // updater that could not be started.
    explicit LaunchRecorder(NBXError result = NBX_SUCCESS) {
        SSystem::SetUpdaterLaunch(
            [this, result](const SString& program, const SString* parameters) {
                launches.push_back({UpdateCheckText(program), parameters != nullptr,
                                    parameters ? UpdateCheckText(*parameters) : std::u16string()});
                return result;
            });
    }
    // Takes the function out again, since it would otherwise write into a destroyed recorder in a
    // later test.
    ~LaunchRecorder() { SSystem::SetUpdaterLaunch(nullptr); }
    std::vector<Launch> launches;
};

// A versions file in a temporary folder, named by its path as the url.
class VersionsFile {
public:
    explicit VersionsFile(const std::string& text) : path_(folder_.Folder() / "versions.xml") {
        nbx_test::ScratchFolder::WriteFile(path_, text);
    }
    std::string Url() const { return path_.string(); }

private:
    // Has to stay declared before path_, which the constructor builds from this folder; members
    // are initialised in the order of their declaration.
    nbx_test::ScratchFolder folder_{u"nbx_versions"};
    std::filesystem::path path_;
};

// Tuned to version 3, which UpdateSettings names: 3 is below 5 and 9, so Pack and Big apply, and
// not below 2, so Late does not.
const char kTwoPackages[] =
    "<versions>"
    "<package display_name=\"Pack\" condition=\"version &lt; 5\">"
    "<file size=\"1024\"/><file size=\"2047\"/></package>"
    "<package display_name=\"Late\" condition=\"version &lt; 2\"><file size=\"1\"/></package>"
    "<package display_name=\"Big\" condition=\"version &lt; 9\"><file size=\"5000000\"/></package>"
    "</versions>";

// The cmd attribute stands in single quotes because the command itself has double ones, so a
// command may not contain a single quote. The url and the command are pasted in unescaped and have
// to be valid attribute text as they are.
std::string UpdateSettings(
    const std::string& url, const std::string& attributes,
    const std::string& command = "\"C:\\up dir\\upd.exe\" %(url) v%(version)") {
    return "<vantrel><display caption=\"Game\"/><update url=\"" + url + "\" version=\"3\" cmd='" +
           command + "' " + attributes + "/></vantrel>";
}

class ApplicationUpdate : public ::testing::Test {
protected:
    environment_test::ComparisonConditions conditions;
    void Load(const std::string& settings) {
        environment.SetPathVariable(u"CURRENT", u".");
        ASSERT_EQ(environment_test::LoadSettings(environment, settings), 0);
    }
    SEnvironment environment;
    AnsweringUi ui;
};

TEST_F(ApplicationUpdate, AsksWithThePackageLinesThenStartsTheUpdater) {
    VersionsFile file(kTwoPackages);
    Load(UpdateSettings(file.Url(), ""));
    LaunchRecorder recorder;
    // 2 means that the updater was started or a required update was refused; 0 lets the program go
    // on.
    EXPECT_EQ(environment.CheckApplicationUpdate(&ui), 2);
    ASSERT_EQ(ui.questions.size(), 1u);
    // Whole kilobytes, rounded down: 3071 / 1024 = 2 and 5000000 / 1024 = 4882. Late is missing
    // because its condition fails for version 3.
    EXPECT_EQ(ui.questions[0],
              u"以下の更新ファイルをダウンロードしますか？\n\nPack (2files, 2KB)\nBig (1files, "
              u"4882KB)\n");
    EXPECT_EQ(ui.captions[0], u"Game");
    EXPECT_EQ(ui.kinds[0], SSystem::kMessageOkCancel);
    ASSERT_EQ(recorder.launches.size(), 1u);
    EXPECT_EQ(recorder.launches[0].program, u"C:\\up dir\\upd.exe");
    ASSERT_TRUE(recorder.launches[0].hasParameters);
    const std::string narrow = file.Url();
    const std::u16string url(narrow.begin(), narrow.end());
    // The placeholders of the command have been filled from the update element, %(version) with 3,
    // and the quotes around the program are gone by the time it is launched.
    EXPECT_EQ(recorder.launches[0].parameters, url + u" v3");
}

TEST_F(ApplicationUpdate, OneWordCommandIsOpenedAlone) {
    VersionsFile file(kTwoPackages);
    Load(UpdateSettings(file.Url(), "no_confirm=\"true\"", "updater.exe"));
    LaunchRecorder recorder;
    // no_confirm goes past Ask straight to the launch; without parameters the launch function gets
    // a null pointer, not an empty text.
    EXPECT_EQ(environment.CheckApplicationUpdate(&ui), 2);
    EXPECT_TRUE(ui.questions.empty());
    ASSERT_EQ(recorder.launches.size(), 1u);
    EXPECT_EQ(recorder.launches[0].program, u"updater.exe");
    EXPECT_FALSE(recorder.launches[0].hasParameters);
}

TEST_F(ApplicationUpdate, TheSettingsTextReplacesTheQuestion) {
    VersionsFile file(kTwoPackages);
    // The settings hold a backslash and an n as two characters; QuestionText turns the pair into a
    // line feed and puts the package lines in place of %(0).
    Load("<vantrel><text ID_CONFIRM_UPDATE_APP=\"Get?\\n%(0)\"/><update url=\"" + file.Url() +
         "\" version=\"3\" cmd=\"u\"/></vantrel>");
    LaunchRecorder recorder;
    (void)environment.CheckApplicationUpdate(&ui);
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0], u"Get?\nPack (2files, 2KB)\nBig (1files, 4882KB)\n");
}

struct AnswerCase {
    const char* name;
    const char* attributes;
    int answer;
    int result;
    bool launched;
};

// A refusal gives 0 or, when the update is required, 2 without a launch. As an accepted update
// gives 2 as well, launched is needed to tell these apart.
const AnswerCase kAnswerCases[] = {
    {"cancel", "", SSystem::kAnswerCancel, 0, false},
    {"cancel while required", "must_update=\"true\"", SSystem::kAnswerCancel, 2, false},
    {"ok while required", "must_update=\"true\"", SSystem::kAnswerOk, 2, true},
};

TEST_F(ApplicationUpdate, AnswersDecide) {
    VersionsFile file(kTwoPackages);
    for (const AnswerCase& c : kAnswerCases) {
        SCOPED_TRACE(c.name);
        // Each case has its own environment, so must_update of one cannot carry over into the
        // next, and its own recorder, whose count starts at zero.
        SEnvironment env;
        env.SetPathVariable(u"CURRENT", u".");
        ASSERT_EQ(environment_test::LoadSettings(env, UpdateSettings(file.Url(), c.attributes)), 0);
        AnsweringUi answering;
        answering.answer = c.answer;
        LaunchRecorder recorder;
        EXPECT_EQ(env.CheckApplicationUpdate(&answering), c.result);
        EXPECT_EQ(recorder.launches.size(), c.launched ? 1u : 0u);
    }
}

TEST_F(ApplicationUpdate, NothingToDo) {
    VersionsFile file("<versions><package condition=\"version &gt; 100\"/></versions>");
    VersionsFile broken("<versions><package");
    LaunchRecorder recorder;
    // Three ways to find no update: a readable file whose condition fails, since 3 is not above
    // 100, a file cut off in the middle of a tag, and a path that does not exist.
    const std::string urls[] = {file.Url(), broken.Url(), file.Url() + ".missing"};
    for (const std::string& url : urls) {
        SEnvironment env;
        env.SetPathVariable(u"CURRENT", u".");
        (void)environment_test::LoadSettings(env, UpdateSettings(url, ""));
        EXPECT_EQ(env.CheckApplicationUpdate(&ui), 0);
    }
    SEnvironment unconfigured;
    EXPECT_EQ(unconfigured.CheckApplicationUpdate(&ui), 0);
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_TRUE(recorder.launches.empty());
}

TEST_F(ApplicationUpdate, FailedLaunchLetsTheProgramStart) {
    VersionsFile file(kTwoPackages);
    Load(UpdateSettings(file.Url(), "no_confirm=\"true\""));
    LaunchRecorder recorder(NBX_FAILURE);
    EXPECT_EQ(environment.CheckApplicationUpdate(&ui), 0);
    EXPECT_EQ(recorder.launches.size(), 1u);
}

// Records the requirement questions and answers as told.
class QuestionRecorder {
public:
    // The installed function holds this, so the recorder has to stay in place until its destructor
    // takes the function out.
    explicit QuestionRecorder(bool ok) {
        SSystem::SetStartQuestion([this, ok](const SString& text, const SString& caption) {
            questions.push_back(UpdateCheckText(text));
            captions.push_back(UpdateCheckText(caption));
            return ok;
        });
    }
    ~QuestionRecorder() { SSystem::SetStartQuestion(nullptr); }
    std::vector<std::u16string> questions;
    std::vector<std::u16string> captions;
};

// Runs with the processor word limited to `features`, restored afterwards.
class ProcessorWord {
public:
    explicit ProcessorWord(u32 disabled) { vksDisableProcessorType(disabled); }
    ~ProcessorWord() { nbxSetProcessorType(0); }
};

struct RequirementCase {
    const char* name;
    const char* words;
    u32 disabled;
    bool asks;
};

// The cases with nothing switched off count on a processor with SSE2. Without it float is still
// met, but one unmet word is enough for the question, as in float saturation.
const RequirementCase kRequirementCases[] = {
    {"float with SSE2", "float", 0, false},
    {"simd with SSE2", "simd64 simd128 saturation", 0, false},
    {"float without SSE2", "float", NBX_CPU_SSE2 | NBX_CPU_SSE3, false},
    {"simd64 without SSE2", "simd64", NBX_CPU_SSE2 | NBX_CPU_SSE3, true},
    {"saturation without SSE2", "float saturation", NBX_CPU_SSE2 | NBX_CPU_SSE3, true},
};

TEST(Requirements, ProcessorFeatures) {
    for (const RequirementCase& c : kRequirementCases) {
        SCOPED_TRACE(c.name);
        for (bool ok : {true, false}) {
            SEnvironment environment;
            environment.SetPathVariable(u"CURRENT", u".");
            ASSERT_EQ(
                environment_test::LoadSettings(
                    environment, std::string("<vantrel><display caption=\"Cap\"/><requirement "
                                             "cpu_features=\"") +
                                     c.words + "\"/></vantrel>"),
                0);
            ProcessorWord word(c.disabled);
            QuestionRecorder recorder(ok);
            // 1 comes only from a question answered with no; where nothing is asked, both answers
            // have to give 0.
            EXPECT_EQ(environment.CheckRequirements(), c.asks && !ok ? 1 : 0);
            ASSERT_EQ(recorder.questions.size(), c.asks ? 1u : 0u);
            if (c.asks) {
                EXPECT_EQ(recorder.questions[0], std::u16string(SSystem::kConfirmFeaturesText));
                EXPECT_EQ(recorder.captions[0], u"Cap");
            }
        }
    }
}

TEST(Requirements, MemoryBeyondWhatIsFreeAsks) {
    SSystem::SMemoryStatus status{};
    SSystem::GetMemoryStatus(&status);
    // CheckRequirements passes over the memory check when both numbers are 0, so no question could
    // come.
    if (!status.availableVirtual && !status.availablePhysical)
        GTEST_SKIP() << "the system tells no free memory";
    for (bool ok : {true, false}) {
        SEnvironment environment;
        environment.SetPathVariable(u"CURRENT", u".");
        // The largest 32-bit number of megabytes, nearly 4 PiB. It has to show in the question as
        // 4294967295, not as -1; widening the amount to 64 bits before it is printed keeps it
        // positive.
        ASSERT_EQ(environment_test::LoadSettings(
                      environment, "<vantrel><requirement memory=\"4294967295\"/></vantrel>"),
                  0);
        QuestionRecorder recorder(ok);
        EXPECT_EQ(environment.CheckRequirements(), ok ? 0 : 1);
        ASSERT_EQ(recorder.questions.size(), 1u);
        EXPECT_EQ(recorder.questions[0],
                  u"メモリの空き容量が不足しています。\n（推奨空きメモリサイズ：4294967295 "
                  u"MB）\n起動しますか？");
    }
    SEnvironment small;
    small.SetPathVariable(u"CURRENT", u".");
    ASSERT_EQ(
        environment_test::LoadSettings(small, "<vantrel><requirement memory=\"1\"/></vantrel>"), 0);
    // Answers no on purpose: had the 1 MB requirement led to a question, the result would be 1
    // instead of 0.
    QuestionRecorder recorder(false);
    EXPECT_EQ(small.CheckRequirements(), 0);
    EXPECT_TRUE(recorder.questions.empty());
}

}  // namespace
