// Raw files on POSIX systems, where a backslash is a character of a name.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/file/raw_file.h"
#include "testing/scratch_folder.h"

namespace {

using nbx_test::ScratchFolder;
namespace fs = std::filesystem;

TEST(RawFilePosix, BackslashIsPartOfTheName) {
    ScratchFolder scratch{u"nbx_rawfile_posix"};
    const fs::path base = scratch.PathOf(u"a.bin");
    ScratchFolder::WriteFile(base, "A");
    ERawFile file;
    ASSERT_EQ(file.Open(ScratchFolder::Ansi(base).c_str(), 0x02), NBX_SUCCESS);
    std::unique_ptr<NBXFileObject> made(file.OpenFile(u"sub\\b.txt", 0x07));
    ASSERT_NE(made, nullptr);
    made.reset();
    EXPECT_TRUE(fs::exists(scratch.PathOf(u"sub\\b.txt")));
    EXPECT_FALSE(fs::exists(scratch.PathOf(u"sub")));
}

}  // namespace
