// Test programs find the paths the build gives them (test data, programs
// they start) from their own place in the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/build_tree.h"
#include "testing/platform_facts.h"
#include "testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

struct BuildFolderCase {
    const char* what;
    std::vector<const char*> cache_files;    // CMakeCache.txt files written, by folder
    std::vector<const char*> cache_folders;  // folders named CMakeCache.txt
    const char* program;                     // below the scratch folder
    const char* expected;                    // below the scratch folder; nullptr: none
};

TEST(BuildTree, TheNearestFolderWithACacheAboveTheProgramIsTheBuildFolder) {
    const BuildFolderCase cases[] = {
        {"the program's own folder", {"b"}, {}, "b/prog", "b"},
        {"three floors up", {"b"}, {}, "b/x/y/z/prog", "b"},
        {"the nearest of two", {"b", "b/x"}, {}, "b/x/y/prog", "b/x"},
        {"a folder below the program's is not above it", {"b/x/y"}, {}, "b/x/prog", nullptr},
        {"a folder of that name is no cache", {"b"}, {"b/x"}, "b/x/prog", "b"},
        {"none at all", {}, {"b"}, "b/prog", nullptr},
    };
    for (const BuildFolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        nbx_test::ScratchFolder scratch;
        const fs::path root = scratch.Folder();
        for (const char* folder : c.cache_files) {
            fs::create_directories(root / folder);
            ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(root / folder / "CMakeCache.txt", "x"));
        }
        for (const char* folder : c.cache_folders)
            fs::create_directories(root / folder / "CMakeCache.txt");
        const fs::path found = nbx_test::BuildFolderOf(root / c.program);
        if (c.expected)
            EXPECT_EQ(found, root / c.expected);
        else
            EXPECT_EQ(found, fs::path()) << found.string();
    }
}

TEST(BuildTree, AProgramGivenByARelativePathHasNoBuildFolder) {
    EXPECT_EQ(nbx_test::BuildFolderOf("prog"), fs::path());
    EXPECT_EQ(nbx_test::BuildFolderOf(""), fs::path());
}

TEST(BuildTree, PathsAreMadeWholeAgainstTheRunningProgramsBuildFolder) {
    const fs::path program = nbx_test::RunningProgramPath();
    ASSERT_TRUE(fs::is_regular_file(program)) << program.string();
    const fs::path folder = nbx_test::BuildFolderOf(program);
    ASSERT_FALSE(folder.empty()) << program.string();
    EXPECT_TRUE(fs::is_regular_file(nbx_test::InBuildTree("CMakeCache.txt")));
    EXPECT_EQ(nbx_test::InBuildTree("a/./b/../c"), (folder / "a" / "c").lexically_normal());
    // The source tree's paths go up from the build folder.
    EXPECT_EQ(nbx_test::InBuildTree("../x"), (folder.parent_path() / "x").lexically_normal());
    // This program itself, by its path relative to the build folder.
    EXPECT_TRUE(fs::equivalent(
        nbx_test::InBuildTree(program.lexically_relative(folder).string().c_str()), program));
}

}  // namespace
