// Known-answer scripts through the runner. Each script names its expected
// report in comments: "//= NAME" prints a global, "//> TEXT" is a line of
// the report, "//! TEXT" a line of the errors, "//? N" the exit status,
// "//< TEXT" a line of the console's input (ended by CR LF), "//+ WORDS"
// options of the runner (such as "--flags 0x7F"). Every script
// runs three ways: interpreted, with its functions compiled to bytecode
// (--compile) and compiled to native code (--jit); the reports are the same.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "startup/engine_startup.h"
#include "testing/build_tree.h"
#include "tools/plrun/plrun.h"

extern const char nbx_plrun_scripts[];  // written by the build (nbx_build_path)

namespace {

struct Expectation {
    std::vector<std::u16string> options;
    std::vector<std::u16string> arguments;
    std::string out;
    std::string err;
    std::string input;
    int status = 0;
};

std::u16string Widen(const std::string& text) {
    std::u16string wide;
    for (unsigned char c : text)
        wide.push_back(c);
    return wide;
}

Expectation ReadExpectation(const std::string& path) {
    Expectation e;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("//= ", 0) == 0) {
            e.arguments.push_back(u"--print");
            e.arguments.push_back(Widen(line.substr(4)));
        } else if (line.rfind("//> ", 0) == 0) {
            e.out += line.substr(4) + "\n";
        } else if (line.rfind("//! ", 0) == 0) {
            e.err += line.substr(4) + "\n";
        } else if (line.rfind("//< ", 0) == 0) {
            e.input += line.substr(4) + "\r\n";
        } else if (line.rfind("//? ", 0) == 0) {
            e.status = std::stoi(line.substr(4));
        } else if (line.rfind("//+ ", 0) == 0) {
            std::istringstream words(line.substr(4));
            for (std::string word; words >> word;)
                e.options.push_back(Widen(word));
        }
    }
    return e;
}

class KnownAnswerTest : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {};

TEST_P(KnownAnswerTest, ReportMatches) {
    ASSERT_TRUE(nbx::StartEngine());
    const std::string path =
        (nbx_test::InBuildTree(nbx_plrun_scripts) / (std::string(std::get<0>(GetParam())) + ".pl"))
            .string();
    Expectation e = ReadExpectation(path);
    ASSERT_FALSE(e.out.empty() && e.err.empty()) << "no expectation in " << path;
    const std::string mode = std::get<1>(GetParam());
    e.arguments.insert(e.arguments.begin(), e.options.begin(), e.options.end());
    if (!mode.empty())
        e.arguments.insert(e.arguments.begin(), Widen(mode));
    e.arguments.push_back(Widen(path));
    std::string out;
    std::string err;
    const int status = plrun::RunTool(e.arguments, out, err, &e.input);
    EXPECT_EQ(out, e.out) << path;
    // Error lines name the script by its path: compare what follows it.
    std::string errWithoutPath = err;
    for (size_t at = 0; (at = errWithoutPath.find(path, at)) != std::string::npos;)
        errWithoutPath.replace(at, path.size(), "FILE");
    EXPECT_EQ(errWithoutPath, e.err) << path;
    EXPECT_EQ(status, e.status) << path;
}

std::string ModeName(const ::testing::TestParamInfo<KnownAnswerTest::ParamType>& info) {
    const std::string mode = std::get<1>(info.param);
    return std::string(std::get<0>(info.param)) +
           (mode.empty() ? "_interpreted" : "_" + mode.substr(2));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, KnownAnswerTest,
    ::testing::Combine(::testing::Values("arithmetic", "control", "functions", "classes",
                                         "exceptions", "collections", "strings", "faults",
                                         "parse_error", "recursion", "console", "conversions",
                                         "sprite_paths", "stream_arguments"),
                       ::testing::Values("", "--compile", "--jit")),
    ModeName);

TEST(PlrunCommandLine, RefusesMissingScript) {
    std::string out;
    std::string err;
    EXPECT_EQ(plrun::RunTool({}, out, err), 3);
    EXPECT_NE(err.find("usage"), std::string::npos);
}

}  // namespace
