/*
 * Runs ERawFile against real files in a scratch folder, covering opening, reading, writing,
 * seeking, cutting, duplicating and opening one file relative to another. Files are prepared and
 * checked through ScratchFolder, so what is on disk is judged apart from the class under test. The
 * object keeps its open flags and full path next to the system file: Close drops just the file,
 * while a failed open also clears the flags. Open flags are often given as numbers; across the
 * cases 0x01 creates, 0x02 reads, 0x04 writes and 0x10 lets others read.
 */
#include "base/file/raw_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/platform_facts.h"
#include "testing/scratch_folder.h"

namespace {

using nbx_test::ScratchFolder;

namespace fs = std::filesystem;

// Reads from the start whatever the current position is and leaves the position after the last
// byte read, so position checks belong before it. The string is sized by GetLength, then cut to
// the bytes that arrived; a short read shows up as a shorter string.
std::string RawFileReadAll(NBXFileObject& file) {
    std::string data(file.GetLength(), '\0');
    EXPECT_EQ(file.Seek(0, NBX_SEEK_BEGIN), 0u);
    data.resize(file.Read(data.data(), static_cast<u32>(data.size())));
    return data;
}

// gtest builds a new fixture object for each test, so scratch_ is made anew too. Files declared in
// a test body are destroyed before the fixture, and so before scratch_.
class RawFileTest : public ::testing::Test {
protected:
    ScratchFolder scratch_{u"nbx_rawfile"};

    fs::path Make(const std::u16string& name, const std::string& data) {
        const fs::path path = scratch_.PathOf(name);
        ScratchFolder::WriteFile(path, data);
        return path;
    }
    static std::string Ansi(const fs::path& path) { return ScratchFolder::Ansi(path); }
};

TEST_F(RawFileTest, ClassRecordAndClosedState) {
    ERawFile file;
    EXPECT_STREQ(file.GetClassName(), "ERawFile");
    EXPECT_TRUE(file.IsKindOf(&NBXFileObject::classInfo));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetOpenFlags(), 0u);
    EXPECT_TRUE(file.GetFullPath().IsEmpty());
    // Operations on a closed file fail as the system calls do.
    char byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    EXPECT_EQ(file.Write(&byte, 1), 0u);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.GetLargeLength(), 0u);
    // Zero is also what a failed seek returns on an open file, so the result alone does not tell a
    // failure from a seek to the start.
    EXPECT_EQ(file.Seek(0, NBX_SEEK_END), 0u);
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_EQ(file.SetEndOfFile(), NBX_FAILURE);
    EXPECT_EQ(file.Duplicate(), nullptr);
}

TEST_F(RawFileTest, CreateTruncatesAndWrites) {
    // The old content is longer than the ten bytes written below. If create did not truncate, the
    // length would be 20 after the open and ten "o" would remain at the end.
    const fs::path path = Make(u"data.bin", std::string(20, 'o'));
    ERawFile file;
    ASSERT_EQ(file.Open(Ansi(path).c_str(), 0x07), NBX_SUCCESS);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetOpenFlags(), 0x07u);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.Write("0123456789", 10), 10u);
    EXPECT_EQ(file.GetPosition(), 10u);
    EXPECT_EQ(file.GetLength(), 10u);
    EXPECT_EQ(RawFileReadAll(file), "0123456789");
    // Closing first means the comparison sees the finished file, and that no handle without
    // sharing stands in the way of reading it on Windows.
    file.Close();
    EXPECT_EQ(ScratchFolder::ReadFile(path), "0123456789");

    // Create makes a file that did not exist.
    const fs::path fresh = scratch_.PathOf(u"fresh.bin");
    ASSERT_EQ(file.Open(Ansi(fresh).c_str(), 0x05), NBX_SUCCESS);
    file.Close();
    EXPECT_TRUE(fs::exists(fresh));
}

TEST_F(RawFileTest, ExclusiveCreateMakesOnlyNewFilesAndNeverWritesThroughALink) {
    // Create together with exclusive asks for a new file or none; an existing name must not be
    // truncated as plain create would do.
    const u32 exclusive = NBX_FILE_CREATE | NBX_FILE_EXCLUSIVE | NBX_FILE_WRITE;
    ERawFile file;
    // A free name: made and written.
    const fs::path fresh = scratch_.PathOf(u"new.bin");
    ASSERT_EQ(file.Open(Ansi(fresh).c_str(), exclusive), NBX_SUCCESS);
    EXPECT_EQ(file.Write("new", 3), 3u);
    file.Close();
    EXPECT_EQ(ScratchFolder::ReadFile(fresh), "new");

    // A taken name, whatever holds it, stays as it was and the open fails.
    const fs::path victim = Make(u"victim.txt", "keep me");
    fs::create_directory(scratch_.PathOf(u"folder"));
    std::vector<fs::path> taken = {victim, scratch_.PathOf(u"folder")};
    // Links (to a file, and dangling) are never followed, where the system
    // lets this process make them.
    std::error_code noLinks;
    fs::create_symlink(victim, scratch_.PathOf(u"link"), noLinks);
    // The second link is tried only if the first one worked. A successful call clears the error
    // code, so an empty noLinks afterwards means that both links exist.
    if (!noLinks)
        fs::create_symlink(scratch_.PathOf(u"nowhere"), scratch_.PathOf(u"dangling"), noLinks);
    if (!noLinks) {
        taken.push_back(scratch_.PathOf(u"link"));
        // The target of this link does not exist, yet the name itself is taken. An open that
        // followed the link would create "nowhere", which is checked after the loop.
        taken.push_back(scratch_.PathOf(u"dangling"));
    }
    for (const fs::path& path : taken) {
        SCOPED_TRACE(path.string());
        // Runs through no access, read, write and both, since the refusal must not depend on the
        // access asked for.
        for (u32 access : {0u, NBX_FILE_READ, NBX_FILE_WRITE, NBX_FILE_READ | NBX_FILE_WRITE}) {
            EXPECT_EQ(file.Open(Ansi(path).c_str(), NBX_FILE_CREATE | NBX_FILE_EXCLUSIVE | access),
                      NBX_FAILURE);
            EXPECT_FALSE(file.IsOpen());
        }
    }
    EXPECT_EQ(ScratchFolder::ReadFile(victim), "keep me");
    EXPECT_FALSE(fs::exists(scratch_.PathOf(u"nowhere")));
    // Without NBX_FILE_CREATE the flag changes nothing.
    ASSERT_EQ(file.Open(Ansi(victim).c_str(), NBX_FILE_READ | NBX_FILE_EXCLUSIVE), NBX_SUCCESS);
    EXPECT_EQ(RawFileReadAll(file), "keep me");
}

TEST_F(RawFileTest, CreateNewRefusesATakenName) {
    const fs::path path = scratch_.PathOf(u"new.bin");
    ERawFile file;
    // Starts as the opposite of the expected answer, so the check below fails unless CreateNew
    // writes to it on success too.
    bool taken = true;
    ASSERT_EQ(file.CreateNew(path.u16string().c_str(), NBX_FILE_WRITE, &taken), NBX_SUCCESS);
    EXPECT_FALSE(taken);
    // The create flag was not passed in; CreateNew adds it. The exclusive flag does not show up in
    // the reported flags.
    EXPECT_EQ(file.GetOpenFlags(), NBX_FILE_CREATE | NBX_FILE_WRITE);
    EXPECT_EQ(file.Write("first", 5), 5u);
    file.Close();

    // A second time the name is taken: the file keeps its bytes.
    ERawFile again;
    EXPECT_EQ(again.CreateNew(path.u16string().c_str(), NBX_FILE_WRITE, &taken), NBX_FAILURE);
    EXPECT_TRUE(taken);
    EXPECT_FALSE(again.IsOpen());
    EXPECT_EQ(ScratchFolder::ReadFile(path), "first");
    // So is a folder's name.
    const fs::path folder = scratch_.PathOf(u"sub");
    fs::create_directory(folder);
    EXPECT_EQ(again.CreateNew(folder.u16string().c_str(), NBX_FILE_WRITE, &taken), NBX_FAILURE);
    EXPECT_TRUE(taken);
    // A folder that does not exist takes no file, and no name is taken.
    const fs::path nowhere = scratch_.PathOf(u"missing") / "x.bin";
    // taken is still true from the folder case, so CreateNew must clear it here. That is how a
    // caller tells a taken name, where another name may work, from a failure that a new name would
    // not cure.
    EXPECT_EQ(again.CreateNew(nowhere.u16string().c_str(), NBX_FILE_WRITE, &taken), NBX_FAILURE);
    EXPECT_FALSE(taken);
}

TEST_F(RawFileTest, ReadWithShareReadOpensAnExistingFile) {
    const fs::path path = Make(u"read.txt", "some text");
    ERawFile file;
    ASSERT_EQ(file.Open(Ansi(path).c_str(), 0x12), NBX_SUCCESS);
    EXPECT_EQ(file.GetOpenFlags(), 0x12u);
    char buffer[32] = {};
    // The buffer holds 32 bytes and the file nine, so one call returns a short count and the next
    // returns 0.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 9u);
    EXPECT_EQ(std::string(buffer, 9), "some text");
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);  // end of file
    EXPECT_EQ(file.Write("x", 1), 0u);                // no write access
    // Another reader is welcome meanwhile.
    ERawFile other;
    EXPECT_EQ(other.Open(Ansi(path).c_str(), 0x12), NBX_SUCCESS);
    EXPECT_EQ(ScratchFolder::ReadFile(path), "some text");
}

TEST_F(RawFileTest, NoAccessOpensForQueriesOnly) {
    const fs::path path = Make(u"query.txt", "abc");
    ERawFile file;
    // With neither read nor write the open still succeeds and IsOpen is true, but both transfers
    // below move 0 bytes.
    ASSERT_EQ(file.Open(Ansi(path).c_str(), 0x00), NBX_SUCCESS);
    EXPECT_TRUE(file.IsOpen());
    char buffer[4];
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(file.Write("x", 1), 0u);
    file.Close();
    EXPECT_EQ(ScratchFolder::ReadFile(path), "abc");
}

TEST_F(RawFileTest, FailedOpensLeaveTheObjectClosed) {
    const fs::path existing = Make(u"existing.txt", "abc");
    const fs::path missing = scratch_.PathOf(u"missing.txt");
    ERawFile file;
    // The object starts out open so that the next open has something to close. After that failure
    // the flags must be 0, not the 0x02 of this file.
    ASSERT_EQ(file.Open(Ansi(existing).c_str(), 0x02), NBX_SUCCESS);
    // Without create the file must exist; the old file is closed all the same.
    EXPECT_EQ(file.Open(Ansi(missing).c_str(), 0x02), NBX_FAILURE);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetOpenFlags(), 0u);
    EXPECT_FALSE(fs::exists(missing));
    // The cast picks the narrow overload; a bare nullptr would fit both the char and the char16_t
    // version and not compile.
    EXPECT_EQ(file.Open(static_cast<const char*>(nullptr), 0x07), NBX_FAILURE);
    EXPECT_EQ(file.Open("", 0x07), NBX_FAILURE);
    EXPECT_EQ(file.Open(static_cast<const char16_t*>(nullptr), 0x07), NBX_FAILURE);
    EXPECT_EQ(file.Open(u"", 0x07), NBX_FAILURE);
    EXPECT_EQ(file.GetOpenFlags(), 0u);
    // A folder is not a file.
    EXPECT_EQ(file.Open(Ansi(scratch_.Folder()).c_str(), 0x02), NBX_FAILURE);
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(RawFileTest, CloseKeepsFlagsAndPath) {
    const fs::path path = Make(u"keep.txt", "abc");
    ERawFile file;
    ASSERT_EQ(file.Open(Ansi(path).c_str(), 0x06), NBX_SUCCESS);
    // Copied into a string before Close, so the later comparison does not look at the object's own
    // buffer twice.
    const std::string full = file.GetFullPath().GetText();
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetOpenFlags(), 0x06u);
    EXPECT_EQ(std::string(file.GetFullPath().GetText()), full);
    char byte;
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    file.Close();  // a second close does nothing
}

TEST_F(RawFileTest, FullPathIsAbsolute) {
    const fs::path path = Make(u"full.txt", "x");
    ERawFile file;
    ASSERT_EQ(file.Open(Ansi(path).c_str(), 0x02), NBX_SUCCESS);
    EXPECT_EQ(std::string(file.GetFullPath().GetText()), Ansi(nbx_test::ExpectedFullPath(path)));
    EXPECT_EQ(std::u16string(file.GetWideFullPath().GetText()),
              nbx_test::ExpectedFullPath(path).u16string());
}

TEST_F(RawFileTest, FullPathLongerThan255IsStoredWhole) {
    const fs::path folder = nbx_test::ExpectedFullPath(scratch_.Folder() / "x").parent_path();
    const std::size_t folderLength = Ansi(folder).size() + 1;  // and a separator
    ASSERT_LT(folderLength, 200u);
    // Makes the whole path 258 characters. A folder of 39 plus the separator is 40, so the name
    // gets 218. The check above keeps the unsigned subtraction from wrapping and leaves a name of
    // at least 59 characters.
    const std::string name(258 - folderLength, 'n');
    const fs::path path = folder / name;
    ScratchFolder::WriteFile(path, "long");
    ERawFile file;
    ASSERT_EQ(file.Open(Ansi(path).c_str(), 0x02), NBX_SUCCESS);
    EXPECT_EQ(file.GetFullPath().GetLength(), 258u);
    EXPECT_EQ(std::string(file.GetFullPath().GetText()), Ansi(path));
    EXPECT_EQ(RawFileReadAll(file), "long");
}

TEST_F(RawFileTest, SeekAndPosition) {
    const fs::path path = Make(u"ten.bin", "0123456789");
    ERawFile file;
    ASSERT_EQ(file.Open(Ansi(path).c_str(), 0x02), NBX_SUCCESS);
    struct Case {
        i32 offset;
        u32 origin;
        u32 result;
        u32 positionAfter;
    };
    // The rows depend on their order, as each one starts where the one before left the position:
    // 10 - 4 = 6, 6 + 2 = 8, then 3 from the start. Stepping back 4 from 3 would give -1, so that
    // fails and 3 stays. Because a failure returns 0, the position is checked separately.
    const Case cases[] = {
        {-4, NBX_SEEK_END, 6, 6},
        {2, NBX_SEEK_CURRENT, 8, 8},
        {3, NBX_SEEK_BEGIN, 3, 3},
        {-1, NBX_SEEK_BEGIN, 0, 3},  // before the start: fails, position kept
        {-4, NBX_SEEK_CURRENT, 0, 3},
        {1, 3, 0, 3},               // unknown origin
        {5, NBX_SEEK_END, 15, 15},  // beyond the end is allowed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file.Seek(c.offset, c.origin), c.result) << c.offset << " from " << c.origin;
        EXPECT_EQ(file.GetPosition(), c.positionAfter);
    }
    char byte;
    // The position is 15 in a file of ten bytes: reading there gives nothing, and the seek alone
    // has not made the file longer.
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    EXPECT_EQ(file.GetLength(), 10u);
}

TEST_F(RawFileTest, SetEndOfFileCutsAtThePosition) {
    const fs::path path = Make(u"cut.bin", "0123456789");
    ERawFile file;
    ASSERT_EQ(file.Open(Ansi(path).c_str(), 0x06), NBX_SUCCESS);
    // The file was opened for reading and writing without create, so its ten bytes are still there
    // and the cut at 4 leaves "0123".
    EXPECT_EQ(file.Seek(4, NBX_SEEK_BEGIN), 4u);
    EXPECT_EQ(file.SetEndOfFile(), NBX_SUCCESS);
    EXPECT_EQ(file.GetLength(), 4u);
    file.Close();
    EXPECT_EQ(ScratchFolder::ReadFile(path), "0123");
}

TEST_F(RawFileTest, LargeOffsetsUseAllSixtyFourBits) {
    const fs::path path = scratch_.PathOf(u"large.bin");
    ERawFile file;
    ASSERT_EQ(file.Open(Ansi(path).c_str(), 0x07), NBX_SUCCESS);
    const u64 far = (u64{5} << 30) + 7;  // 5 GiB + 7: a sparse file
    EXPECT_EQ(file.SeekLarge(static_cast<i64>(far), NBX_SEEK_BEGIN), far);
    ASSERT_EQ(file.Write("z", 1), 1u);
    EXPECT_EQ(file.GetLargeLength(), far + 1);
    // The 32-bit getters return the low half: far + 1 is 5368709128, and taking away 2^32 leaves
    // 1073741832. Sizes past 4 GiB need the Large versions.
    EXPECT_EQ(file.GetLength(), static_cast<u32>(far + 1));
    EXPECT_EQ(file.GetLargePosition(), far + 1);
    EXPECT_EQ(file.GetPosition(), static_cast<u32>(far + 1));
    EXPECT_EQ(file.SeekLarge(-1, NBX_SEEK_END), far);
    char byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, 'z');
    // Cuts the file back to nothing so that no file of 5 GiB stays in the scratch folder.
    EXPECT_EQ(file.SeekLarge(0, NBX_SEEK_BEGIN), 0u);
    EXPECT_EQ(file.SetEndOfFile(), NBX_SUCCESS);
}

TEST_F(RawFileTest, DuplicateOfAReadableFileHasItsOwnPosition) {
    const fs::path path = Make(u"dup.txt", "abcdefgh");
    ERawFile file;
    ASSERT_EQ(file.Open(Ansi(path).c_str(), 0x12), NBX_SUCCESS);
    char buffer[4];
    ASSERT_EQ(file.Read(buffer, 4), 4u);
    // A readable file that lets others read is opened a second time. The copy therefore starts at
    // 0 while the original stays at 4, and the reads below give "ab" and "ef" without disturbing
    // each other.
    std::unique_ptr<NBXFileObject> copy(file.Duplicate());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetClassName(), "ERawFile");
    EXPECT_EQ(copy->GetOpenFlags(), 0x12u);
    EXPECT_EQ(copy->GetPosition(), 0u);
    ASSERT_EQ(copy->Read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    EXPECT_EQ(file.GetPosition(), 4u);
    ASSERT_EQ(file.Read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_EQ(std::string(static_cast<ERawFile*>(copy.get())->GetFullPath().GetText()),
              std::string(file.GetFullPath().GetText()));
}

TEST_F(RawFileTest, DuplicateOfAWriteOnlyFileSharesThePosition) {
    const fs::path path = scratch_.PathOf(u"shared.bin");
    ERawFile file;
    ASSERT_EQ(file.Open(Ansi(path).c_str(), 0x05), NBX_SUCCESS);
    ASSERT_EQ(file.Write("abc", 3), 3u);
    // Opening again with 0x05 would carry the create flag once more, which empties an existing
    // file. The copy shares the open file instead: it starts at 3, and its two bytes move the
    // original to 5 as well.
    std::unique_ptr<NBXFileObject> copy(file.Duplicate());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetOpenFlags(), 0x05u);
    EXPECT_EQ(copy->GetPosition(), 3u);
    ASSERT_EQ(copy->Write("de", 2), 2u);
    EXPECT_EQ(file.GetPosition(), 5u);
    // The duplicate lives on after the first object closes.
    file.Close();
    ASSERT_EQ(copy->Write("f", 1), 1u);
    copy.reset();
    EXPECT_EQ(ScratchFolder::ReadFile(path), "abcdef");
}

TEST_F(RawFileTest, OpenFileJoinsWithTheFolderOfTheFile) {
    const fs::path base = Make(u"a.bin", "A");
    fs::create_directories(scratch_.PathOf(u"sub"));
    ScratchFolder::WriteFile(scratch_.PathOf(u"sub") / "b.txt", "sub b");
    ERawFile file;
    ASSERT_EQ(file.Open(Ansi(base).c_str(), 0x02), NBX_SUCCESS);

    // The name is joined to the folder that holds a.bin, not to the path of a.bin itself. The
    // caller owns the returned object, hence the unique_ptr.
    std::unique_ptr<NBXFileObject> sub(file.OpenFile(u"sub/b.txt", 0x02));
    ASSERT_NE(sub, nullptr);
    EXPECT_STREQ(sub->GetClassName(), "ERawFile");
    EXPECT_EQ(sub->GetOpenFlags(), 0x02u);
    EXPECT_EQ(RawFileReadAll(*sub), "sub b");

    // An absolute path is taken as it is.
    const fs::path elsewhere = Make(u"elsewhere.txt", "absolute");
    const std::u16string absolute = nbx_test::ExpectedFullPath(elsewhere).u16string();
    std::unique_ptr<NBXFileObject> direct(file.OpenFile(absolute.c_str(), 0x02));
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(RawFileReadAll(*direct), "absolute");

    // A missing file gives null; so does the folder itself.
    EXPECT_EQ(file.OpenFile(u"sub/none.txt", 0x02), nullptr);
    EXPECT_EQ(file.OpenFile(nullptr, 0x02), nullptr);

    // Creating works through it as well.
    std::unique_ptr<NBXFileObject> made(file.OpenFile(u"made.txt", 0x07));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Write("new", 3), 3u);
    // Destroying the object closes the file before its content is read back.
    made.reset();
    EXPECT_EQ(ScratchFolder::ReadFile(scratch_.PathOf(u"made.txt")), "new");
}

TEST_F(RawFileTest, WidePathsReachAnyName) {
    const std::u16string name = u"日本語のファイル.txt";
    const fs::path path = scratch_.PathOf(name);
    const std::u16string wide = ScratchFolder::Wide(path);
    ERawFile file;
    ASSERT_EQ(file.Open(wide.c_str(), 0x07), NBX_SUCCESS);
    ASSERT_EQ(file.Write("jp", 2), 2u);
    file.Close();
    EXPECT_EQ(ScratchFolder::ReadFile(path), "jp");
    // Opening without create proves that the first open made the file under this exact name.
    ASSERT_EQ(file.Open(wide.c_str(), 0x02), NBX_SUCCESS);
    EXPECT_EQ(std::u16string(file.GetWideFullPath().GetText()),
              nbx_test::ExpectedFullPath(path).u16string());
    // Relative opens from such a file keep the exact folder.
    ScratchFolder::WriteFile(scratch_.PathOf(u"next.txt"), "next");
    std::unique_ptr<NBXFileObject> next(file.OpenFile(u"next.txt", 0x02));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(RawFileReadAll(*next), "next");
}

}  // namespace
