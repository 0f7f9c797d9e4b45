// The smart file: forwarding to the wrapped file, the owner as file system,
// ownership of the wrapped file and duplicates.
#include "runtime/file/smart_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/object/object_cast.h"
#include "testing/memory_file.h"

namespace {

using nbx_test::MemoryFile;
using SSystem::SFileInterface;
using SSystem::SFileOpener;
using SSystem::SFileState;
using SSystem::SObjectArray;
using SSystem::SSmartFile;
using SSystem::SString;

// A file system that records what it was asked and answers with marks that
// no default would give.
class RecordingOpener : public SFileOpener {
public:
    SFileInterface* OpenFile(const char16_t* path, u32 flags) override {
        Note("OpenFile", path, flags);
        // The caller owns the new file; its length of 2 identifies it in the test.
        return new MemoryFile({'o', 'k'});
    }
    bool IsExistingFile(const char16_t* path) override {
        Note("IsExistingFile", path, 0);
        return true;
    }
    [[nodiscard]] NBXError QueryFileState(const char16_t* path, SFileState& out) override {
        Note("QueryFileState", path, 0);
        // An arbitrary size that shows the state was filled in here.
        out.size = 77;
        return 0;
    }
    void ListFiles(SObjectArray<SString>& out, const char16_t* directory) override {
        Note("ListFiles", directory, 0);
        EXPECT_GE(out.Add(new SString(u"file")), 0);
    }
    void ListDirectories(SObjectArray<SString>& out, const char16_t* directory) override {
        Note("ListDirectories", directory, 0);
        EXPECT_GE(out.Add(new SString(u"dir")), 0);
    }
    [[nodiscard]] NBXError RemoveFile(const char16_t* path) override {
        Note("RemoveFile", path, 0);
        return 0;
    }
    [[nodiscard]] NBXError CreateDirectory(const char16_t* path, u32 flags) override {
        Note("CreateDirectory", path, flags);
        return 0;
    }
    [[nodiscard]] NBXError RemoveDirectory(const char16_t* path) override {
        Note("RemoveDirectory", path, 0);
        return 0;
    }
    [[nodiscard]] NBXError RenameFile(const char16_t* from, const char16_t* to) override {
        // One call leaves two entries, because Note takes a single path.
        Note("RenameFile", from, 0);
        Note("RenameFile.to", to, 0);
        return 0;
    }
    [[nodiscard]] NBXError GetFullPath(SString& out, const char16_t* path) override {
        Note("GetFullPath", path, 0);
        out = u"archive:full";
        return 0;
    }

    std::vector<std::string> calls;

private:
    // Makes one entry of name, path and decimal flags, parted by spaces: flags 0x12 end as
    // "OpenFile c 18". The cast to char keeps ASCII paths intact, and a null path is recorded as
    // empty.
    void Note(const char* what, const char16_t* path, u32 flags) {
        std::string text = what;
        text += ' ';
        for (const char16_t* p = path; p && *p; ++p)
            text += static_cast<char>(*p);
        text += ' ' + std::to_string(flags);
        calls.push_back(text);
    }
};

TEST(SmartFile, ForwardsFileOperationsToTheWrappedFile) {
    // The smart file owns this object; the raw pointer is kept to look at the bytes directly and
    // is valid while file lives.
    auto* inner = new MemoryFile({1, 2, 3, 4, 5});
    SSmartFile file(nullptr, inner, true);
    EXPECT_TRUE(file.IsSeekable());
    EXPECT_EQ(file.GetLength(), 5u);
    unsigned char got[3] = {};
    EXPECT_EQ(file.Read(got, 3), 3u);
    EXPECT_EQ(got[2], 3);
    EXPECT_EQ(file.GetPosition(), 3u);
    EXPECT_EQ(file.Seek(1, SSystem::kSeekBegin), 1u);
    // Replaces the byte at offset 1 and moves the position to 2, which is where SetEndOfFile then
    // cuts the five bytes.
    EXPECT_EQ(file.Write("\x09", 1), 1u);
    EXPECT_EQ(inner->Bytes()[1], 9);
    EXPECT_EQ(file.SetEndOfFile(), 0);
    EXPECT_EQ(inner->Bytes().size(), 2u);
}

TEST(SmartFile, WithoutAFileEveryOperationFails) {
    // With neither owner nor wrapped file, reads, writes, length and position give 0, the
    // duplicate is null and setting the end reports the error 1.
    SSmartFile file(nullptr, nullptr, false);
    unsigned char byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    EXPECT_EQ(file.Write(&byte, 1), 0u);
    EXPECT_FALSE(file.IsSeekable());
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.Seek(5, 0), 0u);
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_EQ(file.SetEndOfFile(), 1);
    EXPECT_EQ(file.Duplicate(), nullptr);
}

TEST(SmartFile, WithoutOwnerTheDefaultsAnswer) {
    SSmartFile file(nullptr, new MemoryFile, true);
    EXPECT_FALSE(file.IsExistingFile(u"anything"));
    SObjectArray<SString> list;
    // Put in first to show that the default ListFiles empties the array instead of leaving it
    // alone.
    EXPECT_GE(list.Add(new SString(u"stale")), 0);
    file.ListFiles(list, u"");
    EXPECT_EQ(list.GetLength(), 0u);
    SFileState state = {};
    EXPECT_EQ(file.QueryFileState(u"x", state), 1);
    EXPECT_EQ(file.RemoveFile(u"x"), 1);
    SString full(u"kept");
    // Unlike the list, the output string keeps its old text when the call fails.
    EXPECT_EQ(file.GetFullPath(full, u"x"), 1);
    EXPECT_EQ(full.CompareWide(u"kept"), 0);
    // OpenFile goes to the process-wide dispatch: a missing local file.
    EXPECT_EQ(file.OpenFile(u"no such directory/no such file", 0x12), nullptr);
}

TEST(SmartFile, AFileOpenerOwnerAnswersTheFileSystemQuestions) {
    // Declared before the smart file, so it outlives the file that refers to it.
    RecordingOpener opener;
    SSmartFile file(&opener, new MemoryFile, true);

    EXPECT_TRUE(file.IsExistingFile(u"a\\b"));
    SFileInterface* opened = file.OpenFile(u"c", 0x12);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetLength(), 2u);
    // The opened file belongs to the caller, not to the smart file or its owner.
    delete opened;
    SFileState state = {};
    EXPECT_EQ(file.QueryFileState(u"q", state), 0);
    EXPECT_EQ(state.size, 77u);
    SObjectArray<SString> files, directories;
    file.ListFiles(files, u"d1");
    file.ListDirectories(directories, u"d2");
    ASSERT_EQ(files.GetLength(), 1u);
    EXPECT_EQ(files[0]->CompareWide(u"file"), 0);
    ASSERT_EQ(directories.GetLength(), 1u);
    EXPECT_EQ(directories[0]->CompareWide(u"dir"), 0);
    EXPECT_EQ(file.RemoveFile(u"r"), 0);
    EXPECT_EQ(file.CreateDirectory(u"m", 0x80), 0);
    EXPECT_EQ(file.RemoveDirectory(u"n"), 0);
    EXPECT_EQ(file.RenameFile(u"from", u"to"), 0);
    SString full;
    EXPECT_EQ(file.GetFullPath(full, u"g"), 0);
    EXPECT_EQ(full.CompareWide(u"archive:full"), 0);

    // Compares the whole log, so a call that is missing, repeated or out of order fails too. Ten
    // operations give eleven entries because the rename has two. Methods without flags are noted
    // with 0, and 0x80 appears as 128.
    const std::vector<std::string> expected = {
        "IsExistingFile a\\b 0", "OpenFile c 18",        "QueryFileState q 0",
        "ListFiles d1 0",        "ListDirectories d2 0", "RemoveFile r 0",
        "CreateDirectory m 128", "RemoveDirectory n 0",  "RenameFile from 0",
        "RenameFile.to to 0",    "GetFullPath g 0"};
    EXPECT_EQ(opener.calls, expected);
}

TEST(SmartFile, AnOwnerThatIsNoFileSystemIsIgnored) {
    SSystem::SObject plain;
    SSmartFile file(&plain, new MemoryFile, true);
    // The owner is kept and returned as it is; it just does not serve as a file system, so the
    // default answer, false, is given below.
    EXPECT_EQ(file.GetOwner(), &plain);
    EXPECT_FALSE(file.IsExistingFile(u"x"));
}

TEST(SmartFile, AnOwnerThatGoesAwayIsForgotten) {
    // On the heap so that it can be deleted while the smart file still exists.
    auto* opener = new RecordingOpener;
    SSmartFile file(opener, new MemoryFile, true);
    EXPECT_TRUE(file.IsExistingFile(u"x"));
    delete opener;
    // The smart file must notice the deletion by itself: a kept pointer would dangle, and the
    // question below would call into a destroyed object.
    EXPECT_EQ(file.GetOwner(), nullptr);
    EXPECT_FALSE(file.IsExistingFile(u"x"));
}

TEST(SmartFile, OwnedFilesAreDeletedAndOthersKept) {
    // Declared before the watched files, so the flags still exist when those are destroyed.
    bool ownedGone = false, borrowedGone = false;
    auto* owned = new MemoryFile;
    owned->WatchDeletion(&ownedGone);
    // Lives on the stack, so a smart file that deleted it would free memory that never came from
    // new.
    MemoryFile borrowed;
    borrowed.WatchDeletion(&borrowedGone);
    {
        SSmartFile a(nullptr, owned, true);
        // The last argument says whether the smart file deletes the wrapped file. Both smart files
        // end with this block, and only the file passed with true may go with them.
        SSmartFile b(nullptr, &borrowed, false);
    }
    EXPECT_TRUE(ownedGone);
    EXPECT_FALSE(borrowedGone);
    borrowed.WatchDeletion(nullptr);
}

TEST(SmartFile, AttachFileReleasesTheFileBefore) {
    bool firstGone = false, secondGone = false;
    auto* first = new MemoryFile({1});
    first->WatchDeletion(&firstGone);
    auto* second = new MemoryFile({1, 2});
    second->WatchDeletion(&secondGone);
    SSmartFile file(nullptr, first, true);
    // Replacing an owned file deletes it during the call, not when the smart file ends.
    file.AttachFile(second, true);
    EXPECT_TRUE(firstGone);
    EXPECT_EQ(file.GetLength(), 2u);
    // Detaching does not hand the file back: an owned one is deleted, so second must not be used
    // from here on. The smart file is then empty and owns nothing.
    file.DetachFile();
    EXPECT_TRUE(secondGone);
    EXPECT_EQ(file.GetFile(), nullptr);
    EXPECT_FALSE(file.OwnsFile());
}

TEST(SmartFile, DuplicateIsAnOwningSmartFileWithTheOpenerOwner) {
    RecordingOpener opener;
    auto* inner = new MemoryFile({5, 6, 7});
    // Moved off the start so that the copy's position of 2 must come from the original rather than
    // from a fresh file.
    inner->Seek(2, SSystem::kSeekBegin);
    SSmartFile file(&opener, inner, true);
    SFileInterface* copy = file.Duplicate();
    ASSERT_NE(copy, nullptr);
    auto* smart = SSystem::DynamicCast<SSmartFile>(copy);
    // The cast gives null for any other class, so this checks that the copy is a smart file and
    // not a bare duplicate of the wrapped one.
    ASSERT_NE(smart, nullptr);
    EXPECT_EQ(smart->GetOwner(), &opener);
    // The copy owns a file of its own, so deleting the copy leaves inner to the original.
    EXPECT_TRUE(smart->OwnsFile());
    EXPECT_EQ(copy->GetPosition(), 2u);
    // The recording opener says true to each path, while the default says false, so the question
    // did reach the shared owner.
    EXPECT_TRUE(copy->IsExistingFile(u"y"));
    delete copy;
    EXPECT_EQ(inner->Bytes().size(), 3u);  // the original's file is untouched
}

TEST(SmartFile, CastsAnswerItsOwnRecordAndTheStreamSides) {
    SSmartFile file(nullptr, nullptr, false);
    SSystem::SObject* root = file.AsObject();
    // The expected address is that of the SFileOpener base within the object.
    EXPECT_EQ(root->DynamicCast(&SSmartFile::classInfo), static_cast<SFileOpener*>(&file));
    // The input and output streams are separate bases, so the cast has to find the right address
    // for each.
    EXPECT_EQ(root->DynamicCast(&SSystem::SInputStream::classInfo),
              static_cast<SSystem::SInputStream*>(&file));
    EXPECT_EQ(root->DynamicCast(&SSystem::SOutputStream::classInfo),
              static_cast<SSystem::SOutputStream*>(&file));
    EXPECT_TRUE(root->IsKindOf(&SFileInterface::classInfo));
    EXPECT_STREQ(file.GetClassName(), "SSystem::SSmartFile");
}

}  // namespace
