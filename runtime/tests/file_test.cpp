// SFile, the local file-system functions and the process-wide open dispatch.
#include "runtime/file/file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/file/environment.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/scratch_folder.h"

namespace {

using nbx_test::ScratchFolder;

namespace fs = std::filesystem;
using SSystem::SFile;
using SSystem::SFileInterface;
using SSystem::SFileOpener;
using SSystem::SFileState;
using SSystem::SObjectArray;
using SSystem::SString;

constexpr u32 kRead = 0x02;
constexpr u32 kFileReadShared = 0x12;
// The creating value 0x05 used below, with 0x80 added for the parent folders.
constexpr u32 kFileCreateWriteParents = 0x85;
// The 0x05 that creates, together with the read bit of kRead, since the position test reads back
// what it wrote.
constexpr u32 kCreateReadWrite = 0x07;

// Searches the whole list, because a directory listing has no order that a test could rely on.
bool Contains(const SObjectArray<SString>& names, const char16_t* name) {
    for (u32 i = 0; i < names.GetLength(); ++i) {
        if (names[i]->CompareWide(name) == 0)
            return true;
    }
    return false;
}

// ---- opening, data and positions ----

TEST(File, OpenMissingFileFailsAndCreateMakesParents) {
    ScratchFolder folder;
    SFile file;
    const std::u16string missing = folder / u"missing.bin";
    EXPECT_EQ(file.Open(missing.c_str(), kRead), NBX_FAILURE);
    // A file that is not open answers false, so the tests use this call to see whether a handle is
    // held.
    EXPECT_FALSE(file.IsSeekable());

    const std::u16string deep = folder / u"a/b/c/new.bin";
    EXPECT_EQ(file.Open(deep.c_str(), kFileCreateWriteParents), NBX_SUCCESS);
    EXPECT_TRUE(file.IsSeekable());
    // The flags are kept as passed, with the 0x80 bit still set after it has done its work.
    EXPECT_EQ(file.GetFlags(), 0x85u);
    EXPECT_EQ(file.GetPath().CompareWide(deep.c_str()), 0);
    EXPECT_EQ(file.Write("hello", 5), 5u);
    // Closed before the contents are read back through a second handle.
    file.Close();
    EXPECT_TRUE(fs::is_directory(folder.Folder() / "a" / "b" / "c"));
    EXPECT_EQ(ScratchFolder::ReadFile(folder.Folder() / "a" / "b" / "c" / "new.bin"), "hello");

    // Without 0x80 the parents are not made.
    const std::u16string other = folder / u"x/y.bin";
    // 0x05 is 0x85 without the 0x80 bit, so the difference in result comes from that bit alone.
    EXPECT_EQ(file.Open(other.c_str(), 0x05), NBX_FAILURE);
    // The failed open must not leave a half-made tree behind.
    EXPECT_FALSE(fs::exists(folder.Folder() / "x"));
}

TEST(File, CreateReplacesAnExistingFile) {
    ScratchFolder folder;
    ScratchFolder::WriteFile(folder.Folder() / "old.bin", "old contents");
    const std::u16string path = folder / u"old.bin";
    SFile file;
    ASSERT_EQ(file.Open(path.c_str(), kCreateReadWrite), NBX_SUCCESS);
    // The old twelve bytes are gone as soon as the file is open, before anything is written.
    EXPECT_EQ(file.GetLength(), 0u);
}

TEST(File, DataLengthAndPositions) {
    ScratchFolder folder;
    const std::u16string path = folder / u"data.bin";
    SFile file;
    ASSERT_EQ(file.Open(path.c_str(), kCreateReadWrite), NBX_SUCCESS);
    EXPECT_EQ(file.Write("0123456789", 10), 10u);
    EXPECT_EQ(file.GetLength(), 10u);
    EXPECT_EQ(file.GetPosition(), 10u);
    // Origin 2 counts from the end: 10 - 4 = 6.
    EXPECT_EQ(file.Seek(-4, 2), 6u);
    char out[8] = {};
    // Eight bytes are asked for but four remain after position 6. The short count is the normal
    // answer at the end of the file.
    EXPECT_EQ(file.Read(out, 8), 4u);
    // The array was zeroed, so the four bytes are followed by a terminator.
    EXPECT_STREQ(out, "6789");
    // Origin 1 counts from the current position, which the read moved to 10: 10 - 3 = 7.
    EXPECT_EQ(file.Seek(-3, 1), 7u);
    EXPECT_EQ(file.Seek(2, 9), 2u);   // unknown origins count from the start
    EXPECT_EQ(file.Seek(-1, 0), 0u);  // before the start: failure
    // Zero is a valid position as well as the failure answer of Seek, so the unmoved position is
    // what shows that the seek was refused.
    EXPECT_EQ(file.GetPosition(), 2u);
    // Cuts the file at the current position, which is still 2.
    EXPECT_EQ(file.SetEndOfFile(), NBX_SUCCESS);
    EXPECT_EQ(file.GetLength(), 2u);
    // Beyond 4 GiB positions are 64-bit.
    EXPECT_EQ(file.Seek(0x100000005LL, 0), 0x100000005ull);
    EXPECT_EQ(file.GetPosition(), 0x100000005ull);
}

TEST(File, ClosedFileOperationsReportNothing) {
    // No Open at all: each operation has to cope with having no handle. Counts and positions come
    // back as 0, the others as a failure or null.
    SFile file;
    char byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    EXPECT_EQ(file.Write(&byte, 1), 0u);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.Seek(5, 0), 0u);
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_EQ(file.SetEndOfFile(), NBX_FAILURE);
    SSystem::SDateTime time{};
    EXPECT_EQ(file.GetFileTime(time), NBX_FAILURE);
    EXPECT_EQ(file.SetFileTime(time), NBX_FAILURE);
    EXPECT_EQ(file.Duplicate(), nullptr);
    EXPECT_FALSE(file.IsSeekable());
}

TEST(File, CloseKeepsFlagsAndPath) {
    ScratchFolder folder;
    const std::u16string path = folder / u"keep.bin";
    SFile file;
    ASSERT_EQ(file.Open(path.c_str(), kCreateReadWrite), NBX_SUCCESS);
    file.Close();
    EXPECT_FALSE(file.IsSeekable());
    // Close gives up the handle but not the description of the file, so callers can still ask what
    // it was.
    EXPECT_EQ(file.GetFlags(), kCreateReadWrite);
    EXPECT_EQ(file.GetPath().CompareWide(path.c_str()), 0);
    // A failed open leaves the object closed.
    const std::u16string missing = folder / u"none.bin";
    ASSERT_EQ(file.Open(path.c_str(), kRead), NBX_SUCCESS);
    // The object held an open file at this point. The failed Open has closed that one too, and
    // does not fall back to it.
    EXPECT_EQ(file.Open(missing.c_str(), kRead), NBX_FAILURE);
    EXPECT_FALSE(file.IsSeekable());
}

TEST(File, DuplicateOfASharedFileHasItsOwnPosition) {
    ScratchFolder folder;
    ScratchFolder::WriteFile(folder.Folder() / "dup.bin", "abcdefgh");
    const std::u16string path = folder / u"dup.bin";
    SFile file;
    ASSERT_EQ(file.Open(path.c_str(), kFileReadShared), NBX_SUCCESS);
    // Moves the original away from 0, so that a shared position would show in the copy.
    EXPECT_EQ(file.Seek(5, 0), 5u);
    SFileInterface* copy = file.Duplicate();
    ASSERT_NE(copy, nullptr);
    // The copy starts at the beginning and not at the original's 5.
    EXPECT_EQ(copy->GetPosition(), 0u);
    // The interface does not tell the concrete class, so the cast goes through the class record
    // and gives null for anything that is not an SFile.
    auto* twin = static_cast<SFile*>(copy->AsObject()->DynamicCast(&SFile::classInfo));
    ASSERT_EQ(twin, copy);
    EXPECT_EQ(twin->GetFlags(), kFileReadShared);
    char out[4] = {};
    EXPECT_EQ(copy->Read(out, 3), 3u);
    EXPECT_STREQ(out, "abc");
    // Reading three bytes through the copy has not moved the original.
    EXPECT_EQ(file.GetPosition(), 5u);
    delete copy;
}

TEST(File, WriteTimeRoundTripsInLocalTime) {
    ScratchFolder folder;
    const std::u16string path = folder / u"time.bin";
    SFile file;
    ASSERT_EQ(file.Open(path.c_str(), kCreateReadWrite), NBX_SUCCESS);
    // The fourth value is the day of the week. It is given as 0 and comes back as 4, so it is
    // worked out from the date and not stored.
    SSystem::SDateTime set{2004, 7, 15, 0, 13, 45, 30, 250};
    ASSERT_EQ(file.SetFileTime(set), NBX_SUCCESS);
    SSystem::SDateTime got{};
    ASSERT_EQ(file.GetFileTime(got), NBX_SUCCESS);
    EXPECT_EQ(got.year, 2004);
    EXPECT_EQ(got.month, 7);
    EXPECT_EQ(got.day, 15);
    EXPECT_EQ(got.dayOfWeek, 4);  // a Thursday
    EXPECT_EQ(got.hour, 13);
    EXPECT_EQ(got.minute, 45);
    EXPECT_EQ(got.second, 30);
    // The milliseconds survive, so the time is not rounded to whole seconds on the way.
    EXPECT_EQ(got.milliseconds, 250);
}

TEST(File, NonAsciiNamesReachTheSystemIntact) {
    ScratchFolder folder;
    // The last character before the dot lies above U+FFFF and takes two UTF-16 units. A conversion
    // that handled units one at a time would break it.
    const std::u16string name = u"\u30c7\u30fc\u30bf\U0001F600.bin";
    const std::u16string path = folder / name;
    SFile file;
    ASSERT_EQ(file.Open(path.c_str(), kCreateReadWrite), NBX_SUCCESS);
    EXPECT_EQ(file.Write("x", 1), 1);
    file.Close();
    // Asks the standard library for the name, so a conversion wrong in the same way in both
    // directions cannot pass unnoticed.
    EXPECT_TRUE(fs::exists(folder.Folder() / fs::path(name)));
    SObjectArray<SString> names;
    SSystem::ListLocalEntries(names, folder.Text().c_str(), false);
    ASSERT_EQ(names.GetLength(), 1u);
    // Covers the way back, from the system's name to the text in the listing.
    EXPECT_EQ(names[0]->CompareWide(name.c_str()), 0);
}

// ---- standard handles ----

TEST(File, StandardOutputAndInput) {
    // The empty path names the standard output as well, when opened for writing.
    for (const char16_t* name : {u"<stdout>", u""}) {
        SFile out;
        ASSERT_EQ(out.Open(name, 0x04), NBX_SUCCESS);
        EXPECT_TRUE(out.IsSeekable());
        // The path is kept as given; the empty one is not replaced by "<stdout>".
        EXPECT_EQ(out.GetPath().CompareWide(name), 0);
        out.Close();
    }
    SFile nullPath;
    // A null path is treated like the empty one.
    EXPECT_EQ(nullPath.Open(nullptr, 0x04), NBX_SUCCESS);
    nullPath.Close();
    // Closing the duplicates left the process's own output open.
    SFile again;
    // This works only if the earlier Close calls closed duplicates and not the process's own
    // handle.
    ASSERT_EQ(again.Open(u"<stdout>", 0x04), NBX_SUCCESS);
    EXPECT_EQ(again.Write("\n", 1), 1u);
    // "<stdout>" gives the output even when only reading is asked.
    SFile readOut;
    EXPECT_EQ(readOut.Open(u"<stdout>", 0), NBX_SUCCESS);

    SFile in;
    EXPECT_EQ(in.Open(u"<stdin>", kRead), NBX_SUCCESS);
    EXPECT_TRUE(in.IsSeekable());
    // Names are compared exactly: these are ordinary (missing) files.
    SFile other;
    // With the case changed it is an ordinary name, and no such file exists.
    EXPECT_EQ(other.Open(u"<STDOUT>", kRead), NBX_FAILURE);
}

TEST(File, DuplicateOfStandardOutputSharesTheHandle) {
    SFile out;
    ASSERT_EQ(out.Open(u"<stdout>", 0x04), NBX_SUCCESS);
    // There is no path to open a second time here, so the copy has to work from the handle that
    // the original holds.
    SFileInterface* copy = out.Duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(static_cast<SFile*>(copy)->GetFlags(), 0x04u);
    EXPECT_EQ(copy->Write("\n", 1), 1u);
    // The copy is deleted while the original is still open, and the original closes afterwards by
    // itself.
    delete copy;
}

// ---- file-system operations relative to a file ----

TEST(File, OperationsRelativeToTheFilesDirectory) {
    ScratchFolder folder;
    fs::create_directories(folder.Folder() / "sub");
    ScratchFolder::WriteFile(folder.Folder() / "sub" / "b.txt", "bee");
    ScratchFolder::WriteFile(folder.Folder() / "a.bin", "a");
    const std::u16string path = folder / u"a.bin";
    SFile file;
    // The file is opened for its path: the folder it lies in is the base for the relative paths
    // below.
    ASSERT_EQ(file.Open(path.c_str(), kFileReadShared), NBX_SUCCESS);

    SString full;
    EXPECT_EQ(file.GetFullPath(full, u"sub\\b.txt"), NBX_SUCCESS);
    // Only the start is compared, because the separators in the rest may differ between systems.
    EXPECT_TRUE(full.ComparePrefix(folder.Text().c_str()) == 0);

    // The backslash in a relative path has to work on each system the test runs on.
    SFileInterface* opened = file.OpenFile(u"sub\\b.txt", kRead);
    ASSERT_NE(opened, nullptr);
    char out[4] = {};
    EXPECT_EQ(opened->Read(out, 3), 3u);
    EXPECT_STREQ(out, "bee");
    delete opened;
    EXPECT_EQ(file.OpenFile(u"sub\\none.txt", kRead), nullptr);

    EXPECT_TRUE(file.IsExistingFile(u"sub\\b.txt"));
    EXPECT_FALSE(file.IsExistingFile(u"sub"));  // a directory reads as absent
    EXPECT_FALSE(file.IsExistingFile(u"nothing"));

    SObjectArray<SString> names;
    file.ListFiles(names, u"sub");
    ASSERT_EQ(names.GetLength(), 1u);
    EXPECT_EQ(names[0]->CompareWide(u"b.txt"), 0);
    // The empty path stands for the file's own folder. The names from the listing before are
    // replaced.
    file.ListDirectories(names, u"");
    EXPECT_TRUE(Contains(names, u"."));
    EXPECT_TRUE(Contains(names, u".."));
    EXPECT_TRUE(Contains(names, u"sub"));
    EXPECT_FALSE(Contains(names, u"a.bin"));

    EXPECT_EQ(file.CreateDirectory(u"made", 0xFFFFFFFFu), NBX_SUCCESS);
    EXPECT_TRUE(fs::is_directory(folder.Folder() / "made"));
    // The folder exists by now, and creating it again counts as a failure.
    EXPECT_EQ(file.CreateDirectory(u"made", 0), NBX_FAILURE);
    EXPECT_EQ(file.RenameFile(u"sub\\b.txt", u"made\\c.txt"), NBX_SUCCESS);
    EXPECT_EQ(ScratchFolder::ReadFile(folder.Folder() / "made" / "c.txt"), "bee");
    // The source was moved away by the rename before, so there is nothing left to move.
    EXPECT_EQ(file.RenameFile(u"sub\\b.txt", u"made\\d.txt"), NBX_FAILURE);
    EXPECT_EQ(file.RemoveFile(u"made\\c.txt"), NBX_SUCCESS);
    EXPECT_EQ(file.RemoveFile(u"made\\c.txt"), NBX_FAILURE);
    // The folder is empty again at this point, which removing it requires.
    EXPECT_EQ(file.RemoveDirectory(u"made"), NBX_SUCCESS);
    EXPECT_FALSE(fs::exists(folder.Folder() / "made"));
    SFileState state{};
    // This one operation is not redirected to the folder: it fails although "sub" exists.
    EXPECT_EQ(file.QueryFileState(u"sub", state), NBX_FAILURE);  // kept default
}

TEST(File, MakeFullPathKeepsDrivesAndSchemes) {
    // Built from a path without opening anything, as the result depends on the text alone.
    SFile file(SString(u"C:\\dir\\a.bin"), SFile::kInvalidHandle, 0);
    SString out;
    // The last part of the file's path is replaced by the relative path.
    EXPECT_EQ(file.MakeFullPath(out, u"sub\\b.txt").CompareWide(u"C:\\dir\\sub\\b.txt"), 0);
    // A leading separator keeps the drive and drops the folders.
    EXPECT_EQ(file.MakeFullPath(out, u"\\b.txt").CompareWide(u"C:\\b.txt"), 0);
    // A path with its own drive is complete and stays as it is, just like one with a scheme.
    EXPECT_EQ(file.MakeFullPath(out, u"D:b.txt").CompareWide(u"D:b.txt"), 0);
    EXPECT_EQ(file.MakeFullPath(out, u"http://x/y").CompareWide(u"http://x/y"), 0);
    SFile bare(SString(u"a.bin"), SFile::kInvalidHandle, 0);
    // The file's path has no folder part, so nothing is put in front.
    EXPECT_EQ(bare.MakeFullPath(out, u"b.txt").CompareWide(u"b.txt"), 0);
}

// ---- local file-system functions ----

TEST(LocalFileSystem, QueryFileState) {
    ScratchFolder folder;
    ScratchFolder::WriteFile(folder.Folder() / "one.dat", "12345");
    ScratchFolder::WriteFile(folder.Folder() / "two.dat", "1");
    SFileState state{};
    EXPECT_EQ(SSystem::QueryLocalFileState((folder / u"one.dat").c_str(), state), NBX_SUCCESS);
    // `valid` tells which fields were filled in, so it is looked at before the fields themselves.
    EXPECT_EQ(state.valid & 0x03u, 0x03u);
    EXPECT_EQ(state.valid & 0x20u, 0x20u);
    EXPECT_EQ(state.attributes, 0x1C0u);
    EXPECT_EQ(state.size, 5u);

    EXPECT_EQ(SSystem::QueryLocalFileState(folder.Text().c_str(), state), NBX_SUCCESS);
    // The same low bits as for the file, with the top bit added for a directory.
    EXPECT_EQ(state.attributes, 0x800001C0u);

    // Two matches: the first one's state, and 1.
    state = SFileState{};
    EXPECT_EQ(SSystem::QueryLocalFileState((folder / u"*.dat").c_str(), state), NBX_FAILURE);
    EXPECT_EQ(state.valid & 0x03u, 0x03u);
    // Either file may be found first, as the order is up to the system: 5 bytes for one.dat, 1 for
    // two.dat.
    EXPECT_TRUE(state.size == 5u || state.size == 1u);

    // This pattern matches two.dat alone, so it succeeds like an exact name.
    EXPECT_EQ(SSystem::QueryLocalFileState((folder / u"t*.dat").c_str(), state), NBX_SUCCESS);
    EXPECT_EQ(state.size, 1u);
    EXPECT_EQ(SSystem::QueryLocalFileState((folder / u"none").c_str(), state), NBX_FAILURE);
    EXPECT_EQ(SSystem::QueryLocalFileState(nullptr, state), NBX_FAILURE);
}

TEST(LocalFileSystem, ListLocalEntriesEmptiesTheListFirst) {
    ScratchFolder folder;
    ScratchFolder::WriteFile(folder.Folder() / "f1", "");
    ScratchFolder::WriteFile(folder.Folder() / "f2.txt", "");
    fs::create_directories(folder.Folder() / "d1");
    SObjectArray<SString> names;
    EXPECT_GE(names.Add(new SString(u"stale")), 0);
    // The last argument chooses the kind: false lists files, and true lists directories, with "."
    // and ".." among them.
    SSystem::ListLocalEntries(names, folder.Text().c_str(), false);
    EXPECT_EQ(names.GetLength(), 2u);
    EXPECT_TRUE(Contains(names, u"f1"));
    EXPECT_TRUE(Contains(names, u"f2.txt"));
    EXPECT_FALSE(Contains(names, u"stale"));
    SSystem::ListLocalEntries(names, folder.Text().c_str(), true);
    // Three directories and no files: the two names from the call before are gone, since each call
    // starts with an empty list.
    EXPECT_EQ(names.GetLength(), 3u);
    EXPECT_TRUE(Contains(names, u"d1"));
    EXPECT_TRUE(Contains(names, u"."));
    EXPECT_TRUE(Contains(names, u".."));
    // A directory that cannot be listed leaves the list empty.
    SSystem::ListLocalEntries(names, (folder / u"missing").c_str(), true);
    EXPECT_EQ(names.GetLength(), 0u);
}

TEST(LocalFileSystem, CreateDirectoryTree) {
    ScratchFolder folder;
    // The closing slash must not count as a further level with an empty name.
    const std::u16string deep = folder / u"p/q/r/";
    EXPECT_EQ(SSystem::CreateDirectoryTree(deep.c_str()), NBX_SUCCESS);
    EXPECT_TRUE(fs::is_directory(folder.Folder() / "p" / "q" / "r"));
    // An existing directory fails at its own level; the tree is there anyway.
    EXPECT_EQ(SSystem::CreateDirectoryTree((folder / u"p/q").c_str()), NBX_FAILURE);
    // An existing file, an empty path and a bare drive: nothing to do.
    ScratchFolder::WriteFile(folder.Folder() / "plain", "x");
    EXPECT_EQ(SSystem::CreateDirectoryTree((folder / u"plain").c_str()), NBX_SUCCESS);
    EXPECT_EQ(SSystem::CreateDirectoryTree(u""), NBX_SUCCESS);
    // Nothing but separators names no level to create, so this succeeds like the empty path.
    EXPECT_EQ(SSystem::CreateDirectoryTree(u"\\\\//"), NBX_SUCCESS);
    EXPECT_EQ(SSystem::CreateDirectoryTree(nullptr), NBX_SUCCESS);
    EXPECT_EQ(SSystem::CreateDirectoryTree(u"Q:"), NBX_SUCCESS);
    // The drive itself is never created, so this succeeds whether or not the drive exists.
    EXPECT_EQ(SSystem::CreateDirectoryTree(u"Q:\\"), NBX_SUCCESS);
    // Below a file nothing can be made.
    EXPECT_EQ(SSystem::CreateDirectoryTree((folder / u"plain/sub").c_str()), NBX_FAILURE);
}

TEST(LocalFileSystem, DeleteMoveAndDirectories) {
    ScratchFolder folder;
    ScratchFolder::WriteFile(folder.Folder() / "m.txt", "m");
    EXPECT_EQ(SSystem::MoveLocalFile((folder / u"m.txt").c_str(), (folder / u"n.txt").c_str()),
              NBX_SUCCESS);
    // The contents are checked under the new name, so the move has carried the data along.
    EXPECT_EQ(ScratchFolder::ReadFile(folder.Folder() / "n.txt"), "m");
    ScratchFolder::WriteFile(folder.Folder() / "o.txt", "o");
    // An existing target is not replaced.
    EXPECT_EQ(SSystem::MoveLocalFile((folder / u"o.txt").c_str(), (folder / u"n.txt").c_str()),
              NBX_FAILURE);
    EXPECT_EQ(SSystem::DeleteLocalFile((folder / u"n.txt").c_str()), NBX_SUCCESS);
    EXPECT_FALSE(fs::exists(folder.Folder() / "n.txt"));
    EXPECT_EQ(SSystem::CreateLocalDirectory((folder / u"dd").c_str()), NBX_SUCCESS);
    EXPECT_EQ(SSystem::DeleteLocalFile((folder / u"dd").c_str()), NBX_FAILURE);  // not a file
    EXPECT_EQ(SSystem::RemoveLocalDirectory((folder / u"dd").c_str()), NBX_SUCCESS);
    // The folder was removed by the line before, and a second removal is a failure.
    EXPECT_EQ(SSystem::RemoveLocalDirectory((folder / u"dd").c_str()), NBX_FAILURE);
}

TEST(LocalFileSystem, SpecialFolders) {
    SString out(u"unchanged");
    // True means failure here: the name is unknown and `out` keeps its text. False is the answer
    // for a folder that was found.
    EXPECT_TRUE(SSystem::GetSpecialFolderPath(out, u"NoSuchFolder", nullptr));
    EXPECT_TRUE(SSystem::GetSpecialFolderPath(out, u"current", nullptr));  // names are exact
    EXPECT_EQ(out.CompareWide(u"unchanged"), 0);
    EXPECT_FALSE(SSystem::GetSpecialFolderPath(out, u"Current", nullptr));
    // Compared as paths rather than as raw text, since the standard library gives its own path
    // type.
    EXPECT_EQ(fs::path(std::u16string(out.GetText())), fs::current_path());
}

// ---- the process-wide dispatch ----

// A file system that answers from a fixed set of paths.
class FixedOpener : public SFileInterface {
public:
    FixedOpener(const char16_t* existing, const char16_t* prefix)
        : existing(existing), prefix(prefix) {}
    // The data operations are here to complete the interface. The dispatch tests use this class
    // for its path operations.
    u32 Read(void*, u32) override { return 0; }
    u32 Write(const void*, u32) override { return 0; }
    SFileInterface* Duplicate() override { return nullptr; }
    bool IsSeekable() override { return false; }
    u64 GetLength() override { return 0; }
    u64 Seek(i64, u32) override { return 0; }
    u64 GetPosition() override { return 0; }
    [[nodiscard]] NBXError SetEndOfFile() override { return NBX_FAILURE; }

    bool IsExistingFile(const char16_t* path) override {
        // Counts the questions, so that a test can show that a search stopped before it got here.
        ++asked;
        return existing.CompareWide(path) == 0;
    }
    [[nodiscard]] NBXError RemoveFile(const char16_t* path) override {
        // Remembers the path and deletes nothing. A null string therefore means that no removal
        // was asked for.
        removed = path;
        return NBX_SUCCESS;
    }
    [[nodiscard]] NBXError GetFullPath(SString& out, const char16_t* path) override {
        // The prefix names the opener that answered, which tells two openers with the same file
        // apart.
        out = prefix;
        EXPECT_TRUE(out.Append(path));
        return NBX_SUCCESS;
    }
    SString existing;
    SString prefix;
    SString removed;
    int asked = 0;
};

class TestEnvironment : public SSystem::SEnvironmentInterface {
public:
    SFileInterface* OpenFile(const char16_t* path, u32 flags) override {
        // Noted before the answer is chosen, so the path is known even when the open is refused.
        opened = path;
        openFlags = flags;
        if (!answer)
            return nullptr;
        auto* file = new SSystem::SMemoryReferenceFile;
        file->Open(const_cast<char*>("env"), 3);
        return file;
    }
    SFileOpener* GetSaveDirectoryOpener() override { return saves; }
    u32 GetArchiveCount() override { return 3; }
    // Null both for an index out of range and for an empty entry, so a search has to step over
    // nulls and not stop at one.
    SFileOpener* GetArchive(u32 index) override { return index < 3 ? archives[index] : nullptr; }

    bool answer = true;
    SString opened;
    u32 openFlags = 0;
    SFileOpener* saves = nullptr;
    SFileOpener* archives[3] = {};
};

// Installs an environment for one test and removes it again.
class CurrentEnvironment {
public:
    explicit CurrentEnvironment(SSystem::SEnvironmentInterface* environment) {
        SSystem::SetCurrentEnvironment(environment);
    }
    // Runs on an early return from a failed ASSERT too. The tests declare the guard after the
    // environment, so the pointer is cleared before the object it points to is destroyed.
    ~CurrentEnvironment() { SSystem::SetCurrentEnvironment(nullptr); }
};

TEST(GlobalDispatch, WithoutEnvironmentTheLocalFileSystemServes) {
    // A leftover environment from another test would answer in place of the local file system and
    // make the rest meaningless.
    ASSERT_EQ(SSystem::GetCurrentEnvironment(), nullptr);
    ScratchFolder folder;
    const std::u16string missing = folder / u"g/h/file.bin";
    // Opening for reading creates nothing, neither the file nor its folders.
    EXPECT_EQ(SFileOpener::GlobalOpenFile(missing.c_str(), kFileReadShared), nullptr);
    SFileInterface* made = SFileOpener::GlobalOpenFile(missing.c_str(), kFileCreateWriteParents);
    ASSERT_NE(made, nullptr);
    // The result is a real SFile and not some other kind of file behind the interface.
    EXPECT_NE(made->AsObject()->DynamicCast(&SFile::classInfo), nullptr);
    EXPECT_EQ(made->Write("data", 4), 4u);
    // Deleting the object closes the file, so the contents can be read back.
    delete made;
    EXPECT_EQ(ScratchFolder::ReadFile(folder.Folder() / "g" / "h" / "file.bin"), "data");

    SString full(u"x");
    EXPECT_EQ(SFileOpener::GlobalGetFullPath(full, missing.c_str()), NBX_SUCCESS);
    EXPECT_EQ(full.CompareWide(missing.c_str()), 0);
    // The file exists, but on the local file system, which is not an opener that could be
    // returned. Null therefore does not mean that the file is absent.
    EXPECT_EQ(SFileOpener::FindFileOwner(missing.c_str(), false), nullptr);
    EXPECT_EQ(SFileOpener::GlobalDeleteFile(missing.c_str()), NBX_SUCCESS);
    EXPECT_FALSE(fs::exists(folder.Folder() / "g" / "h" / "file.bin"));
    EXPECT_EQ(SFileOpener::GlobalDeleteFile(missing.c_str()), NBX_FAILURE);
}

TEST(GlobalDispatch, TheEnvironmentOpensEverything) {
    ScratchFolder folder;
    ScratchFolder::WriteFile(folder.Folder() / "local.bin", "local");
    const std::u16string local = folder / u"local.bin";
    TestEnvironment environment;
    CurrentEnvironment current(&environment);

    SFileInterface* file = SFileOpener::GlobalOpenFile(local.c_str(), kFileReadShared);
    ASSERT_NE(file, nullptr);
    // The environment gets the path unchanged and is asked even though the file exists locally.
    EXPECT_EQ(environment.opened.CompareWide(local.c_str()), 0);
    EXPECT_EQ(environment.openFlags, kFileReadShared);
    char out[4] = {};
    EXPECT_EQ(file->Read(out, 3), 3u);
    EXPECT_STREQ(out, "env");
    delete file;

    // The environment's null is final: no local fallback.
    environment.answer = false;
    EXPECT_EQ(SFileOpener::GlobalOpenFile(local.c_str(), kFileReadShared), nullptr);
    // So is the default OpenFile of any file.
    SFile plain;
    // The qualified call skips SFile's own OpenFile and runs the default of the interface, which
    // goes through the environment.
    EXPECT_EQ(static_cast<SFileInterface&>(plain).SFileInterface::OpenFile(local.c_str(), kRead),
              nullptr);
}

TEST(GlobalDispatch, FindsOwnersInOrder) {
    FixedOpener saves(u"save.dat", u"save:");
    FixedOpener first(u"shared.dat", u"arc0:");
    FixedOpener third(u"shared.dat", u"arc2:");
    FixedOpener onlyThird(u"late.dat", u"arc2:");
    TestEnvironment environment;
    environment.saves = &saves;
    environment.archives[0] = &first;
    // The gap at index 1 tests that the search goes on past a null archive.
    environment.archives[2] = &third;  // index 1 is an empty entry
    CurrentEnvironment current(&environment);

    // The save directory is asked before the archives.
    EXPECT_EQ(SFileOpener::FindFileOwner(u"save.dat", false), &saves);
    // Archives 0 and 2 both have this file, and the lower index wins.
    EXPECT_EQ(SFileOpener::FindFileOwner(u"shared.dat", false), &first);
    // With true the archives are left out, so a file that only they have finds no owner.
    EXPECT_EQ(SFileOpener::FindFileOwner(u"shared.dat", true), nullptr);
    EXPECT_EQ(SFileOpener::FindFileOwner(u"none.dat", false), nullptr);

    SString full;
    EXPECT_EQ(SFileOpener::GlobalGetFullPath(full, u"shared.dat"), NBX_SUCCESS);
    EXPECT_EQ(full.CompareWide(u"arc0:shared.dat"), 0);
    EXPECT_EQ(SFileOpener::GlobalGetFullPath(full, u"save.dat"), NBX_SUCCESS);
    EXPECT_EQ(full.CompareWide(u"save:save.dat"), 0);
    EXPECT_EQ(SFileOpener::GlobalGetFullPath(full, u"none.dat"), NBX_SUCCESS);
    // Without an owner the path comes back as it was given.
    EXPECT_EQ(full.CompareWide(u"none.dat"), 0);

    // The walk stops at the first archive that has the file.
    third.asked = 0;
    EXPECT_EQ(SFileOpener::FindFileOwner(u"shared.dat", false), &first);
    // The archive at index 2 also has the file but was not asked, since index 0 had already
    // answered.
    EXPECT_EQ(third.asked, 0);
    environment.archives[2] = &onlyThird;
    // Found at index 2, behind an archive without the file and an empty entry.
    EXPECT_EQ(SFileOpener::FindFileOwner(u"late.dat", false), &onlyThird);

    // Deleting: the save directory when it has the file.
    EXPECT_EQ(SFileOpener::GlobalDeleteFile(u"save.dat"), NBX_SUCCESS);
    EXPECT_EQ(saves.removed.CompareWide(u"save.dat"), 0);
}

TEST(GlobalDispatch, DeleteFallsBackToTheLocalFileSystem) {
    ScratchFolder folder;
    ScratchFolder::WriteFile(folder.Folder() / "gone.txt", "x");
    const std::u16string path = folder / u"gone.txt";
    // This save directory has another file, so it is asked about the path but does not own it.
    FixedOpener saves(u"other", u"");
    TestEnvironment environment;
    environment.saves = &saves;
    CurrentEnvironment current(&environment);
    EXPECT_EQ(SFileOpener::GlobalDeleteFile(path.c_str()), NBX_SUCCESS);
    EXPECT_FALSE(fs::exists(folder.Folder() / "gone.txt"));
    // Still null: the save directory was not told to remove a file that it does not have.
    EXPECT_TRUE(saves.removed.IsNull());
    // No save directory at all.
    environment.saves = nullptr;
    // A null save directory is passed over and the local file system is tried. It fails because
    // the file was already deleted above.
    EXPECT_EQ(SFileOpener::GlobalDeleteFile(path.c_str()), NBX_FAILURE);
}

}  // namespace
