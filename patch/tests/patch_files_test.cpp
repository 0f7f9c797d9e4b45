// The patch tool's file steps: plain file names, temporary files, and
// replacing a file (the installation log) by rename, with its failures.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/file/memory_file.h"
#include "base/file/raw_file.h"
#include "base/platform/wide_cast.h"
#include "patch/install_log_file.h"
#include "patch/patch_files.h"
#include "testing/scratch_folder.h"

namespace {

using nbx::platform::AsWide;

// A fresh folder under the temporary folder, whose name code page 1252
// cannot spell; removed with its files at the end.
class Folder {
public:
    // The path ends in a backslash, so the other methods can append a bare name to it, and the
    // tests can cut a file's own name out of a full path at Path().size().
    Folder() : scratch_(u"nbx_patch_files_くもまど") { path_ = scratch_.Text() + u"\\"; }
    const std::u16string& Path() const { return path_; }
    EWideString Wide() const { return EWideString(path_.c_str()); }
    // Nothing is created here: the tests also use it to spell paths that do not exist, such as the
    // folder "missing\\".
    EWideString Of(const std::u16string& name) const { return EWideString((path_ + name).c_str()); }

    // The names in the folder, sorted.
    std::vector<std::u16string> Names() const {
        std::vector<std::u16string> names;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(AsWide(path_ + u"*"), &data);
        // A failed search gives an empty list, which then fails the comparison in the calling
        // test.
        if (find == INVALID_HANDLE_VALUE)
            return names;
        // FindFirstFileW has already filled in the first entry, so the body runs before
        // FindNextFileW is asked for another. The name is copied because the next call overwrites
        // data.
        do {
            const std::u16string name(nbx::platform::AsUnits(data.cFileName));
            if (name != u"." && name != u"..")
                names.push_back(name);
        } while (FindNextFileW(find, &data));
        FindClose(find);
        // The order of a search depends on the file system; sorting lets tests compare with a
        // fixed list. Subfolders are listed as well as files.
        std::sort(names.begin(), names.end());
        return names;
    }

    // An ASSERT in this helper only leaves the helper: the test is marked as failed but runs on.
    void Write(const std::u16string& name, const std::string& bytes) const {
        ERawFile file;
        ASSERT_EQ(file.Open((path_ + name).c_str(), NBX_FILE_CREATE | NBX_FILE_WRITE), NBX_SUCCESS);
        ASSERT_EQ(file.Write(bytes.data(), static_cast<u32>(bytes.size())), bytes.size());
    }
    // ASSERT needs a function returning void, so a file that does not open is reported as the text
    // "(missing)", which shows up in the caller's comparison.
    std::string Read(const std::u16string& name) const {
        ERawFile file;
        if (file.Open((path_ + name).c_str(), NBX_FILE_READ | NBX_FILE_SHARE_READ) != NBX_SUCCESS)
            return "(missing)";
        std::string bytes(file.GetLength(), '\0');
        // A short read is recorded as a failure, and the string keeps its full length with NUL
        // bytes at the end.
        EXPECT_EQ(file.Read(bytes.data(), static_cast<u32>(bytes.size())),
                  static_cast<u32>(bytes.size()));
        return bytes;
    }

private:
    nbx_test::ScratchFolder scratch_;
    // Text of scratch_ with a backslash added; scratch_ has to live as long as the paths made from
    // this are used.
    std::u16string path_;
};

// A log with an empty setup element. It differs from kNewLog, so a test can tell which of the two
// is on disk.
const char* const kOldLog = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<setup>\r\n</setup>\r\n";

// Builds the tree that kNewLog spells out: setup holds one directory, which holds one file. Each
// description is created by its parent and then added to it as content; the two must be kept in
// step with kNewLog.
void FillLog(EInstallLog& log) {
    EDescription* setup = log.CreateDescription();
    setup->SetTag(u"setup");
    log.AddContent(setup);
    EDescription* directory = setup->CreateDescription();
    directory->SetTag(u"directory");
    directory->SetAttrString(u"path", u"C:\\くもまど");
    setup->AddContent(directory);
    log.AddFile(directory, u"game.exe");
}

// The escaped bytes are くもまど in UTF-8 (く is e3 81 8f), so the comparison is of exact bytes, with
// CR LF line ends and tabs, whatever character set the compiler uses.
const char* const kNewLog =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<setup>\r\n"
    "\t<directory path=\"C:\\\xe3\x81\x8f\xe3\x82\x82\xe3\x81\xbe\xe3\x81\xa9\">\r\n"
    "\t\t<file path=\"game.exe\"/>\r\n\t</directory>\r\n</setup>\r\n";

TEST(PatchFiles, PlainFileNames) {
    struct Case {
        const char16_t* name;
        bool plain;
    };
    const Case cases[] = {
        {u"game.exe", true},   {u"くもまど.dat", true}, {u"a b.txt", true},
        {u".hidden", true},    {u"CONFIG.SYS", true},   {u"console", true},
        {u"COM0", false},      {u"LPT10", true},        {u"nul.", false},
        {u"a?b", false},       {u"a*", false},          {u"a<b", false},
        {u"a>b", false},       {u"a|b", false},         {u"a\"b", false},
        {u"name.", false},     {u"name ", false},       {u"CON", false},
        {u"con.txt", false},   {u"Nul", false},         {u"aux.dat.bak", false},
        {u"PRN ", false},      {u"com1", false},        {u"LPT9.log", false},
        {u"COM\u00B9", false}, {u"conin$", false},      {u"CONOUT$.x", false},
        {u"", false},
    };
    for (const Case& c : cases) {
        const std::u16string name(c.name);
        EXPECT_EQ(patch_files::IsPlainFileName(name.data(), static_cast<u32>(name.size())), c.plain)
            << std::string(name.begin(), name.end());
    }
}

TEST(PatchFiles, TemporaryFilesAreNewAndInTheFolder) {
    Folder folder;
    EWideString first;
    EWideString second;
    {
        // Both files are open at once, so the second name has to be found while the first is in
        // use. The scope ends before the folder is read back.
        ERawFile a;
        ERawFile b;
        ASSERT_EQ(patch_files::CreateTemporaryFile(folder.Wide(), NBX_FILE_WRITE, a, first),
                  NBX_SUCCESS);
        ASSERT_EQ(patch_files::CreateTemporaryFile(folder.Wide(), NBX_FILE_WRITE, b, second),
                  NBX_SUCCESS);
        EXPECT_EQ(a.Write("abc", 3), 3u);
    }
    EXPECT_NE(first.Compare(second), 0);
    const std::u16string text(first.GetText(), first.GetLength());
    // rfind from position 0 matches only at the start, so this checks a prefix; the next check
    // finds no further backslash, so the file lies directly in the folder.
    EXPECT_EQ(text.rfind(folder.Path(), 0), 0u);
    EXPECT_EQ(text.find(u'\\', folder.Path().size()), std::u16string::npos);
    EXPECT_EQ(folder.Names().size(), 2u);
    // The bytes written through a are found under the returned path, so the path and the open file
    // belong together.
    EXPECT_EQ(folder.Read(std::u16string(text.substr(folder.Path().size()))), "abc");
    EXPECT_TRUE(patch_files::FileExists(first));
    EXPECT_TRUE(patch_files::FolderExists(folder.Wide()));
    EXPECT_FALSE(patch_files::FolderExists(folder.Of(u"nothing")));
}

TEST(PatchFiles, TakenNamesAreNeverOverwritten) {
    Folder folder;
    // Names the next temporary files may want, already taken by files and
    // a folder: each costs another try and keeps its contents.
    EWideString probe;
    {
        ERawFile file;
        ASSERT_EQ(patch_files::CreateTemporaryFile(folder.Wide(), NBX_FILE_WRITE, file, probe),
                  NBX_SUCCESS);
    }
    // The name without its folder, for example ~patch, then 8 and 8 hex digits, then .tmp. The 14
    // units of the stem are 6 for "~patch" and 8 for the process.
    const std::u16string probeName(probe.GetText() + folder.Path().size(),
                                   probe.GetLength() - folder.Path().size());
    // ~patch + 8 digits of process + 8 digits of counter + .tmp
    const std::u16string stem = probeName.substr(0, 14);
    // Units 14 to 21 are the counter that the probe used, in hexadecimal.
    const unsigned next =
        std::stoul(std::string(probeName.begin() + 14, probeName.begin() + 22), nullptr, 16);
    // Spells a counter as 8 lower-case digits, highest first: 0x1a gives six zeros, then 1 at
    // shift 4 and a at shift 0. It must match the tool's spelling exactly, as the made name is
    // compared as text.
    auto nameOf = [&](unsigned counter) {
        static const char16_t kDigits[] = u"0123456789abcdef";
        std::u16string name = stem;
        for (int shift = 28; shift >= 0; shift -= 4)
            name += kDigits[(counter >> shift) & 0xF];
        return name + u".tmp";
    };
    // The counter moves on by one for each try. If the probe ended in 05, then 06 and 07 are
    // files, 08 is a folder, and the next free name is 09. This holds only if nothing else in the
    // process makes a temporary file in between.
    folder.Write(nameOf(next + 1), "first");
    folder.Write(nameOf(next + 2), "second");
    CreateDirectoryW(AsWide(folder.Path() + nameOf(next + 3)), nullptr);
    EWideString made;
    {
        ERawFile file;
        ASSERT_EQ(patch_files::CreateTemporaryFile(folder.Wide(), NBX_FILE_WRITE, file, made),
                  NBX_SUCCESS);
    }
    EXPECT_EQ(std::u16string(made.GetText() + folder.Path().size()), nameOf(next + 4));
    EXPECT_EQ(folder.Read(nameOf(next + 1)), "first");
    EXPECT_EQ(folder.Read(nameOf(next + 2)), "second");
    RemoveDirectoryW(AsWide(folder.Path() + nameOf(next + 3)));
}

// On failure the caller is left with an empty path and a closed file, so there is nothing to clean
// up.
TEST(PatchFiles, AFolderThatTakesNoFilesGivesNoTemporaryFile) {
    Folder folder;
    ERawFile file;
    EWideString path;
    EXPECT_EQ(patch_files::CreateTemporaryFile(folder.Of(u"missing\\"), NBX_FILE_WRITE, file, path),
              NBX_FAILURE);
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_FALSE(file.IsOpen());
}

TEST(PatchFiles, ReplaceWithRenamesOverTheTarget) {
    Folder folder;
    folder.Write(u"new.tmp", "new bytes");
    // The old contents are longer on purpose: writing over them in place without cutting the file
    // would leave "new bytes, longer".
    folder.Write(u"game.exe", "old bytes, longer");
    ASSERT_EQ(patch_files::ReplaceWith(folder.Of(u"new.tmp"), folder.Of(u"game.exe")), NBX_SUCCESS);
    EXPECT_EQ(folder.Read(u"game.exe"), "new bytes");
    // Only the target is left, so the source was moved and not copied.
    EXPECT_EQ(folder.Names(), std::vector<std::u16string>{u"game.exe"});
    // A target that did not exist yet.
    folder.Write(u"b.tmp", "b");
    ASSERT_EQ(patch_files::ReplaceWith(folder.Of(u"b.tmp"), folder.Of(u"くもまど.dat")),
              NBX_SUCCESS);
    EXPECT_EQ(folder.Read(u"くもまど.dat"), "b");
}

TEST(PatchFiles, ReplaceWithLeavesAFileInUseAlone) {
    Folder folder;
    folder.Write(u"new.tmp", "new");
    folder.Write(u"game.exe", "old");
    // Open elsewhere without leave to delete it: it cannot be replaced.
    HANDLE held =
        CreateFileW(AsWide(folder.Path() + u"game.exe"), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // Without FILE_SHARE_DELETE on this handle, Windows refuses to rename another file over
    // game.exe until the handle is closed.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(patch_files::ReplaceWith(folder.Of(u"new.tmp"), folder.Of(u"game.exe")), NBX_FAILURE);
    CloseHandle(held);
    EXPECT_EQ(folder.Read(u"game.exe"), "old");
    // A failed replacement does not use up the source: both files keep their bytes.
    EXPECT_EQ(folder.Read(u"new.tmp"), "new");
}

TEST(ReplaceInstallLog, PutsTheNewLogInPlace) {
    Folder folder;
    folder.Write(u"uninst.log", kOldLog);
    ERawFile logFile;
    // The caller hands over the log still open, as the tool would hold it. ReplaceInstallLog has
    // to close it before the rename, which the IsOpen check below confirms.
    ASSERT_EQ(logFile.Open(folder.Of(u"uninst.log").GetText(), NBX_FILE_READ | NBX_FILE_WRITE),
              NBX_SUCCESS);
    EInstallLog log;
    FillLog(log);
    ASSERT_EQ(ReplaceInstallLog(log, logFile, folder.Wide(), folder.Of(u"uninst.log")),
              NBX_SUCCESS);
    EXPECT_FALSE(logFile.IsOpen());
    EXPECT_EQ(folder.Read(u"uninst.log"), kNewLog);
    // No temporary file stays behind after success.
    EXPECT_EQ(folder.Names(), std::vector<std::u16string>{u"uninst.log"});
}

TEST(ReplaceInstallLog, AFailedReplacementLeavesTheOldLog) {
    Folder folder;
    folder.Write(u"uninst.log", kOldLog);
    ERawFile logFile;
    // The share flags are needed for the test itself: without NBX_FILE_SHARE_READ the second
    // handle below could not be opened for reading.
    ASSERT_EQ(
        logFile.Open(folder.Of(u"uninst.log").GetText(),
                     NBX_FILE_READ | NBX_FILE_WRITE | NBX_FILE_SHARE_READ | NBX_FILE_SHARE_WRITE),
        NBX_SUCCESS);
    // Someone else reads the log meanwhile and does not let it be replaced.
    HANDLE reader =
        CreateFileW(AsWide(folder.Path() + u"uninst.log"), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EInstallLog log;
    FillLog(log);
    EXPECT_EQ(ReplaceInstallLog(log, logFile, folder.Wide(), folder.Of(u"uninst.log")),
              NBX_FAILURE);
    CloseHandle(reader);
    EXPECT_EQ(folder.Read(u"uninst.log"), kOldLog);
    // The temporary file with the new log is removed again when the rename fails.
    EXPECT_EQ(folder.Names(), std::vector<std::u16string>{u"uninst.log"});
}

TEST(ReplaceInstallLog, AFolderThatCannotTakeTheNewLogLeavesTheOldOne) {
    Folder folder;
    folder.Write(u"uninst.log", kOldLog);
    ERawFile logFile;
    ASSERT_EQ(logFile.Open(folder.Of(u"uninst.log").GetText(), NBX_FILE_READ | NBX_FILE_WRITE),
              NBX_SUCCESS);
    EInstallLog log;
    FillLog(log);
    // The folder for the temporary file does not exist, so the new log cannot be written and the
    // old one is never reached.
    EXPECT_EQ(ReplaceInstallLog(log, logFile, folder.Of(u"missing\\"), folder.Of(u"uninst.log")),
              NBX_FAILURE);
    // logFile was opened without share flags, so it has to be closed before Read can open the same
    // file.
    logFile.Close();
    EXPECT_EQ(folder.Read(u"uninst.log"), kOldLog);
}

}  // namespace
