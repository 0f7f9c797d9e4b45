/*
 * Checks the parts of ERawFile that rest on Windows rules: share modes, drive letters, the current
 * folder, backslash paths and names outside the code page. Share modes are judged from outside by
 * calling CreateFileW next to a file that ERawFile holds open. Several tests depend on when
 * handles close, because a file opened without sharing blocks the next open until its object is
 * closed or destroyed. Changes to the current folder are undone by a scope object, since that
 * setting belongs to the whole process.
 */
#include <windows.h>

#include "base/file/raw_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "testing/scratch_folder.h"

namespace {

using nbx_test::ScratchFolder;

namespace fs = std::filesystem;

// Moves the position to the end of what it read, so checks of the position have to come first.
std::string ReadAll(NBXFileObject& file) {
    std::string data(file.GetLength(), '\0');
    file.Seek(0, NBX_SEEK_BEGIN);
    data.resize(file.Read(data.data(), static_cast<u32>(data.size())));
    return data;
}

// Opens the file with the Win32 call directly: true when the system allows
// this access next to the files already open.
bool CanOpen(const fs::path& path, DWORD access, DWORD share) {
    // Windows compares share modes both ways: the new open must also allow the access the existing
    // handle has. The callers here pass read and write sharing, so the outcome rests on how the
    // first file was opened. OPEN_EXISTING keeps the probe from creating a file.
    HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(handle);
    return true;
}

// Sets the current folder for the life of the object.
class CurrentFolder {
public:
    // The old folder is saved in the initializer, before the body changes it. If the change
    // throws, the destructor does not run and the old folder is still current.
    explicit CurrentFolder(const fs::path& folder) : saved_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~CurrentFolder() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

class RawFileWin32Test : public ::testing::Test {
protected:
    ScratchFolder scratch_{u"nbx_rawfile_w"};

    fs::path Make(const std::u16string& name, const std::string& data) {
        const fs::path path = scratch_.PathOf(name);
        ScratchFolder::WriteFile(path, data);
        return path;
    }
    static std::string Ansi(const fs::path& path) { return ScratchFolder::Ansi(path); }
};

TEST_F(RawFileWin32Test, ShareFlagsDecideWhatOthersMayDo) {
    const fs::path path = Make(u"share.txt", "shared");
    struct Case {
        u32 flags;
        bool othersRead;
        bool othersWrite;
    };
    // 0x02 alone shares nothing; adding 0x10 lets others read and adding 0x20 lets others write. A
    // row's file is destroyed at the end of its pass, which frees the path for the next row.
    const Case cases[] = {
        {0x02, false, false},
        {0x12, true, false},
        {0x22, false, true},
        {0x32, true, true},
    };
    for (const Case& c : cases) {
        ERawFile file;
        ASSERT_EQ(file.Open(Ansi(path).c_str(), c.flags), NBX_SUCCESS) << c.flags;
        EXPECT_EQ(CanOpen(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE), c.othersRead)
            << c.flags;
        EXPECT_EQ(CanOpen(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE), c.othersWrite)
            << c.flags;
    }
    // A file held without sharing cannot be opened by this class either.
    ERawFile holder;
    ASSERT_EQ(holder.Open(Ansi(path).c_str(), 0x02), NBX_SUCCESS);
    ERawFile other;
    EXPECT_EQ(other.Open(Ansi(path).c_str(), 0x12), NBX_FAILURE);
    EXPECT_EQ(other.GetOpenFlags(), 0u);
}

TEST_F(RawFileWin32Test, DriveThatDoesNotExistFailsAtOnce) {
    const DWORD drives = GetLogicalDrives();
    char letter = 0;
    for (char c = 'Z'; c >= 'D'; --c) {
        // Bit 0 of the mask stands for A, so D is bit 3 and Z is bit 25. The search runs down from
        // Z and stops at the first letter whose bit is clear.
        if (!(drives & (1u << (c - 'A')))) {
            letter = c;
            break;
        }
    }
    ASSERT_NE(letter, 0) << "every drive letter is taken";
    const std::string path = std::string(1, letter) + ":\\nbx_missing_drive.txt";
    ERawFile file;
    EXPECT_EQ(file.Open(path.c_str(), 0x02), NBX_FAILURE);
    // With create the open must fail as well, since there is no drive to hold a new file.
    EXPECT_EQ(file.Open(path.c_str(), 0x07), NBX_FAILURE);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetOpenFlags(), 0u);
    // Drive-relative form as well.
    const std::string relative = std::string(1, letter) + ":x.txt";
    EXPECT_EQ(file.Open(relative.c_str(), 0x07), NBX_FAILURE);
}

TEST_F(RawFileWin32Test, DriveTypesAreAskedOncePerScope) {
    EXPECT_EQ(ERawFile::DriveTypeScope::Current(), nullptr);
    const DWORD drives = GetLogicalDrives();
    char missing = 0;
    for (char c = 'Z'; c >= 'D'; --c) {
        if (!(drives & (1u << (c - 'A')))) {
            missing = c;
            break;
        }
    }
    ASSERT_NE(missing, 0) << "every drive letter is taken";
    const fs::path path = Make(u"scoped.txt", "x");
    const std::u16string wide = fs::absolute(path).u16string();
    // The test needs a path that starts with a drive letter; this letter is the key under which
    // the scope remembers the type.
    const char16_t drive = wide[0];
    {
        ERawFile::DriveTypeScope outer;
        EXPECT_EQ(ERawFile::DriveTypeScope::Current(), &outer);
        // A new scope knows nothing: the type is filled in by the open below.
        EXPECT_EQ(outer.Remembered(drive), ERawFile::DriveTypeScope::kUnknownType);
        ERawFile file;
        ASSERT_EQ(file.Open(wide.c_str(), 0x02), NBX_SUCCESS);
        const wchar_t root[4] = {static_cast<wchar_t>(drive), L':', L'\\', 0};
        EXPECT_EQ(outer.Remembered(drive), GetDriveTypeW(root));
        // What the scope remembers decides: a drive remembered as missing
        // fails the open at once, as a missing drive does.
        outer.Remember(drive, DRIVE_NO_ROOT_DIR);
        // The file still exists and opened a moment ago, so this failure shows that the remembered
        // type is used without asking the system again.
        EXPECT_EQ(file.Open(wide.c_str(), 0x02), NBX_FAILURE);
        {
            // An inner scope asks again, and the outer one is back after it.
            ERawFile::DriveTypeScope inner;
            EXPECT_EQ(file.Open(wide.c_str(), 0x02), NBX_SUCCESS);
            const std::string gone = std::string(1, missing) + ":\\nbx.txt";
            EXPECT_EQ(file.Open(gone.c_str(), 0x02), NBX_FAILURE);
            // A failed open leaves its answer behind too, so a missing drive is remembered like a
            // present one.
            EXPECT_EQ(inner.Remembered(static_cast<char16_t>(missing)),
                      static_cast<u32>(DRIVE_NO_ROOT_DIR));
        }
        EXPECT_EQ(ERawFile::DriveTypeScope::Current(), &outer);
        // The outer scope kept its own entry, and the success inside the inner scope did not
        // overwrite it.
        EXPECT_EQ(file.Open(wide.c_str(), 0x02), NBX_FAILURE);
    }
    EXPECT_EQ(ERawFile::DriveTypeScope::Current(), nullptr);
    // The object from the block above is gone, so no unshared handle is left, and with no scope
    // active the planted type no longer counts.
    ERawFile file;
    EXPECT_EQ(file.Open(wide.c_str(), 0x02), NBX_SUCCESS);
}

TEST_F(RawFileWin32Test, RelativePathGetsAFullPathLongerThan255) {
    const fs::path folder = fs::absolute(scratch_.Folder());
    const std::size_t folderLength = Ansi(folder).size() + 1;
    ASSERT_LT(folderLength, 200u);
    const std::string name(258 - folderLength, 'r');
    ScratchFolder::WriteFile(folder / name, "relative");
    // Declared after the file is written and destroyed before scratch_, so the scratch folder is
    // no longer the current folder when scratch_ goes; Windows does not delete a folder that is
    // current.
    CurrentFolder here(folder);
    ERawFile file;
    ASSERT_EQ(file.Open(name.c_str(), 0x02), NBX_SUCCESS);
    EXPECT_EQ(file.GetFullPath().GetLength(), 258u);
    EXPECT_EQ(std::string(file.GetFullPath().GetText()), Ansi(folder / name));
    EXPECT_EQ(ReadAll(file), "relative");
}

TEST_F(RawFileWin32Test, DuplicateOfAnUnsharedReadableFileSharesThePosition) {
    const fs::path path = Make(u"unshared.txt", "abcdef");
    ERawFile file;
    // Without share-read the file cannot be opened again: the handle is
    // duplicated instead.
    ASSERT_EQ(file.Open(Ansi(path).c_str(), 0x02), NBX_SUCCESS);
    char buffer[3];
    ASSERT_EQ(file.Read(buffer, 3), 3u);
    std::unique_ptr<NBXFileObject> copy(file.Duplicate());
    ASSERT_NE(copy, nullptr);
    // A duplicated handle shares one file pointer with the original. The copy begins at 3, reads
    // "de", and both then stand at 5.
    EXPECT_EQ(copy->GetPosition(), 3u);
    ASSERT_EQ(copy->Read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "de");
    EXPECT_EQ(file.GetPosition(), 5u);
}

TEST_F(RawFileWin32Test, OpenFileFollowsTheSeparatorAndDriveRules) {
    fs::create_directories(scratch_.PathOf(u"dir") / "sub");
    const fs::path base = scratch_.PathOf(u"dir") / "a.bin";
    ScratchFolder::WriteFile(base, "A");
    ScratchFolder::WriteFile(scratch_.PathOf(u"dir") / "sub" / "b.txt", "dir sub b");
    ERawFile file;
    ASSERT_EQ(file.Open(Ansi(base).c_str(), 0x02), NBX_SUCCESS);
    const std::string full = file.GetFullPath().GetText();
    ASSERT_GE(full.size(), 3u);
    // The root and drive-relative cases below are built from this letter, so the scratch folder
    // must lie on a lettered drive.
    ASSERT_EQ(full[1], ':');
    const char drive = full[0];

    // sub\b.txt: below the file's folder.
    std::unique_ptr<ERawFile> sub(static_cast<ERawFile*>(file.OpenFile(u"sub\\b.txt", 0x02)));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(ReadAll(*sub), "dir sub b");
    EXPECT_EQ(std::string(sub->GetFullPath().GetText()),
              Ansi(fs::absolute(scratch_.PathOf(u"dir") / "sub" / "b.txt")));

    // \name: at the root of the file's drive.
    const std::string rootName =
        "nbx_rawfile_root_" + std::to_string(GetCurrentProcessId()) + ".txt";
    // This file lies outside the scratch folder, so the process needs write access to the root of
    // the drive and the test removes the file itself. The process id in the name keeps two runs at
    // the same time apart.
    const fs::path rootFile = fs::path(std::string(1, drive) + ":\\") / rootName;
    ScratchFolder::WriteFile(rootFile, "root");
    const std::u16string rooted = u"\\" + fs::path(rootName).u16string();
    std::unique_ptr<ERawFile> atRoot(static_cast<ERawFile*>(file.OpenFile(rooted.c_str(), 0x02)));
    std::error_code ignored;
    ASSERT_NE(atRoot, nullptr);
    EXPECT_EQ(ReadAll(*atRoot), "root");
    // The file was opened without sharing, so it has to be closed before it can be removed.
    atRoot.reset();
    fs::remove(rootFile, ignored);

    // D:b.txt: taken unchanged, relative to that drive's current folder.
    fs::create_directories(scratch_.PathOf(u"other"));
    ScratchFolder::WriteFile(scratch_.PathOf(u"other") / "b.txt", "other b");
    // Puts the drive's current folder at "other", away from the folder of a.bin. Joining the name
    // to the file's own folder would look in "dir", where there is no b.txt.
    CurrentFolder here(scratch_.PathOf(u"other"));
    const std::u16string driveRelative =
        std::u16string(1, static_cast<char16_t>(drive)) + u":b.txt";
    std::unique_ptr<ERawFile> onDrive(
        static_cast<ERawFile*>(file.OpenFile(driveRelative.c_str(), 0x02)));
    ASSERT_NE(onDrive, nullptr);
    EXPECT_EQ(ReadAll(*onDrive), "other b");
}

TEST_F(RawFileWin32Test, WideOpenReachesNamesTheCodePageCannotSpell) {
    const std::u16string name = u"インストール記録.log";
    const fs::path path = scratch_.PathOf(name);
    ScratchFolder::WriteFile(path, "log");
    ERawFile file;
    ASSERT_EQ(file.Open(ScratchFolder::Wide(path).c_str(), 0x12), NBX_SUCCESS);
    EXPECT_EQ(ReadAll(file), "log");
    std::unique_ptr<NBXFileObject> copy(file.Duplicate());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetPosition(), 0u);  // reopened by its exact wide path
    EXPECT_EQ(ReadAll(*copy), "log");
    // Limited to code page 1252, which has no Japanese characters; another code page may be able
    // to spell the name. A "?" cannot be part of a Windows file name, so the narrow open finds
    // nothing.
    if (GetACP() == 1252) {
        // The narrow path turns the Japanese characters into "?".
        EXPECT_EQ(file.Open(Ansi(path).c_str(), 0x02), NBX_FAILURE);
    }
}

}  // namespace
