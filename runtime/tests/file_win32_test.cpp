// SFile behaviour that only Windows shows: share modes, drive letters and
// the well-known folders.
#include <windows.h>
#undef GetClassInfo  // the engine's, not the Win32 macros
#undef GetClassName

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/platform/wide_cast.h"
#include "runtime/file/file.h"
#include "testing/scratch_folder.h"

namespace {

using nbx_test::ScratchFolder;

namespace fs = std::filesystem;
using SSystem::SFile;
using SSystem::SFileInterface;
using SSystem::SString;

// A drive letter with no drive behind it, or 0 when all are taken.
char16_t MissingDrive() {
    // Bit 0 of the mask stands for A:, bit 1 for B: and so on; a clear bit means the letter is
    // free.
    const DWORD drives = GetLogicalDrives();
    // The search runs from Z: (25) down to D: (3), so A:, B: and C: are never offered. With Z:
    // free, bit 25 is clear and u'Z' comes back.
    for (int letter = 25; letter >= 3; --letter) {
        if (!(drives & (1u << letter)))
            return static_cast<char16_t>(u'A' + letter);
    }
    return 0;
}

TEST(FileWin32, DuplicateWithoutSharingSharesThePosition) {
    ScratchFolder folder;
    ScratchFolder::WriteFile(folder.Folder() / "locked.bin", "abcdefgh");
    const std::u16string path = folder / u"locked.bin";
    SFile file;
    ASSERT_EQ(file.Open(path.c_str(), 0x02), NBX_SUCCESS);
    EXPECT_EQ(file.Seek(5, 0), 5u);
    SFileInterface* copy = file.Duplicate();
    ASSERT_NE(copy, nullptr);
    // Reopening failed for want of sharing: the handle was duplicated.
    EXPECT_EQ(static_cast<SFile*>(copy)->GetFlags(), 0x02u);
    // A duplicated Win32 handle refers to the same open file as the original, so the position set
    // by the Seek above shows through the copy.
    EXPECT_EQ(copy->GetPosition(), 5u);
    char out[2] = {};
    // Reading the byte at offset 5, 'f', through the copy moves the original to 6 as well.
    EXPECT_EQ(copy->Read(out, 1), 1u);
    EXPECT_EQ(out[0], 'f');
    EXPECT_EQ(file.GetPosition(), 6u);
    // The caller owns what Duplicate returns and deletes it through the interface pointer.
    delete copy;
}

TEST(FileWin32, DuplicateOfASharedWriterReopens) {
    ScratchFolder folder;
    const std::u16string path = folder / u"shared.bin";
    SFile file;
    // The flags add up to 0x37. The copy below reports 0x36, so 0x01 is the bit that a reopen
    // drops.
    ASSERT_EQ(file.Open(path.c_str(), 0x07 | 0x30), NBX_SUCCESS);
    EXPECT_EQ(file.Write("0123", 4), 4);
    SFileInterface* copy = file.Duplicate();
    ASSERT_NE(copy, nullptr);
    // Create is dropped; sharing follows the access.
    EXPECT_EQ(static_cast<SFile*>(copy)->GetFlags(), 0x36u);
    // A reopened file has its own position: the copy starts at 0 while the original stands at 4
    // after its write.
    EXPECT_EQ(copy->GetPosition(), 0u);
    EXPECT_EQ(copy->GetLength(), 4u);
    delete copy;
}

TEST(FileWin32, ShareFlagsReachTheSystem) {
    ScratchFolder folder;
    ScratchFolder::WriteFile(folder.Folder() / "s.bin", "s");
    const std::u16string path = folder / u"s.bin";
    SFile reader;
    // Windows enforces a share mode while the handle is open, so this reader has to stay open
    // during the opens that follow.
    ASSERT_EQ(reader.Open(path.c_str(), 0x12), NBX_SUCCESS);
    SFile second;
    EXPECT_EQ(second.Open(path.c_str(), 0x12), NBX_SUCCESS);  // others may read
    SFile writer;
    EXPECT_EQ(writer.Open(path.c_str(), 0x04), NBX_FAILURE);  // but not write
}

TEST(FileWin32, MissingDriveFailsBeforeAnythingIsMade) {
    const char16_t drive = MissingDrive();
    if (!drive)
        GTEST_SKIP() << "every drive letter is in use";
    std::u16string path = u"?:\\dir\\file.bin";
    path[0] = drive;
    SFile file;
    EXPECT_EQ(file.Open(path.c_str(), 0x02), NBX_FAILURE);
    // These flags build missing directories in BackslashPathsAndDirectories below, but no
    // directory can be made on an absent drive.
    EXPECT_EQ(file.Open(path.c_str(), 0x85), NBX_FAILURE);
    // A bare drive needs no directory, missing or not.
    std::u16string root = u"?:";
    root[0] = drive;
    EXPECT_EQ(SSystem::CreateDirectoryTree(root.c_str()), NBX_SUCCESS);
    EXPECT_EQ(SSystem::CreateDirectoryTree(u"C:\\"), NBX_SUCCESS);
    EXPECT_EQ(SSystem::CreateDirectoryTree(u"C:"), NBX_SUCCESS);
}

TEST(FileWin32, BackslashPathsAndDirectories) {
    ScratchFolder folder;
    std::u16string base = folder.Folder().u16string();
    const std::u16string deep = base + u"\\one\\two\\f.txt";
    SFile file;
    // Nothing here creates "one" or "two" beforehand, so success means that Open made both.
    ASSERT_EQ(file.Open(deep.c_str(), 0x85), NBX_SUCCESS);
    file.Close();
    EXPECT_TRUE(fs::is_regular_file(folder.Folder() / "one" / "two" / "f.txt"));
    const std::u16string directory = base + u"\\one";
    // A directory that exists still cannot be opened as a file.
    EXPECT_EQ(file.Open(directory.c_str(), 0x02), NBX_FAILURE);
}

TEST(FileWin32, SpecialFolders) {
    wchar_t expected[MAX_PATH + 1];
    SString out;
    // A false result means success here, the reverse of the usual reading; the missing key further
    // down gives true.
    ASSERT_FALSE(SSystem::GetSpecialFolderPath(out, u"Windows", nullptr));
    GetWindowsDirectoryW(expected, MAX_PATH + 1);
    // On Windows wchar_t is 16 bits wide but a type distinct from char16_t, hence the cast before
    // comparing.
    EXPECT_EQ(out.CompareWide(nbx::platform::AsUnits(expected)), 0);
    ASSERT_FALSE(SSystem::GetSpecialFolderPath(out, u"WindowsSystem", nullptr));
    GetSystemDirectoryW(expected, MAX_PATH + 1);
    EXPECT_EQ(out.CompareWide(nbx::platform::AsUnits(expected)), 0);
    ASSERT_FALSE(SSystem::GetSpecialFolderPath(out, u"Current", nullptr));
    // This call takes the size first and the buffer second, unlike the two system calls above.
    GetCurrentDirectoryW(MAX_PATH + 1, expected);
    EXPECT_EQ(out.CompareWide(nbx::platform::AsUnits(expected)), 0);

    // A key that does not exist leaves `out` alone.
    SString kept(u"kept");
    EXPECT_TRUE(SSystem::GetSpecialFolderPath(kept, u"AppInstalled", u"NoSuchApplication{6B0E}"));
    EXPECT_EQ(kept.CompareWide(u"kept"), 0);
    // The program-files value is readable without write rights to the key.
    SString programs;
    EXPECT_FALSE(SSystem::GetSpecialFolderPath(programs, u"WindowsProgramFiles", nullptr));
    EXPECT_GT(programs.GetLength(), 0u);
}

}  // namespace
