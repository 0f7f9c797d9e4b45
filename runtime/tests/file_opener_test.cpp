// The standard, virtual-URL and offset file openers.
#include "runtime/file/file_opener.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/file/file.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/object/object_cast.h"
#include "testing/scratch_folder.h"

namespace {

using nbx_test::ScratchFolder;

namespace fs = std::filesystem;
using SSystem::IsContainedRelativePath;
using SSystem::SFileInterface;
using SSystem::SFileOpener;
using SSystem::SFileState;
using SSystem::SObjectArray;
using SSystem::SOffsetFileOpener;
using SSystem::SStandardFileOpener;
using SSystem::SString;
using SSystem::SVirtualURLOpener;

constexpr u32 kReadShared = 0x12;
// The 0x80 bit makes the parent folders, which the mounted-folder test needs for new/b.bin.
constexpr u32 kCreateWriteParents = 0x85;

std::u16string FileOpenerText(const SString& s) {
    return s.GetText();
}

// A file system that records every call and answers as told.
class RecordingOpener : public SFileOpener {
public:
    // `second` holds the target of a rename and stays empty for the other operations.
    struct Call {
        std::string op;
        std::u16string path;
        std::u16string second;
    };

    SFileInterface* OpenFile(const char16_t* path, u32 flags) override {
        // Recorded before the answer is chosen, so refused calls appear in the log as well.
        Record("open", path);
        lastFlags = flags;
        if (!succeed)
            return nullptr;
        auto* file = new SSystem::SMemoryReferenceFile;
        // The cast drops the literal's const for Open's parameter. The literal lives as long as
        // the program, so it outlasts the file, which the caller deletes.
        file->Open(const_cast<char*>("data"), 4);
        return file;
    }
    bool IsExistingFile(const char16_t* path) override {
        Record("exists", path);
        return succeed;
    }
    [[nodiscard]] NBXError QueryFileState(const char16_t* path, SFileState& out) override {
        Record("state", path);
        // A recognisable size, set even when the answer is a failure, so that a test can see the
        // state passed through the wrapper.
        out.size = 1234;
        return succeed ? NBX_SUCCESS : NBX_FAILURE;
    }
    void ListFiles(SObjectArray<SString>& out, const char16_t* directory) override {
        // Appends without emptying the list. A wrapper that cleared it would therefore show up in
        // the count.
        Record("files", directory);
        EXPECT_GE(out.Add(new SString(u"listed")), 0);
    }
    void ListDirectories(SObjectArray<SString>& out, const char16_t* directory) override {
        Record("dirs", directory);
        EXPECT_GE(out.Add(new SString(u"sub")), 0);
    }
    [[nodiscard]] NBXError RemoveFile(const char16_t* path) override {
        return Result("remove", path);
    }
    [[nodiscard]] NBXError CreateDirectory(const char16_t* path, u32) override {
        return Result("mkdir", path);
    }
    [[nodiscard]] NBXError RemoveDirectory(const char16_t* path) override {
        return Result("rmdir", path);
    }
    [[nodiscard]] NBXError RenameFile(const char16_t* from, const char16_t* to) override {
        Record("rename", from, to);
        return succeed ? NBX_SUCCESS : NBX_FAILURE;
    }
    [[nodiscard]] NBXError GetFullPath(SString& out, const char16_t* path) override {
        Record("full", path);
        // The prefix shows that the answer came from here and which path was asked for. This
        // operation succeeds whatever `succeed` says.
        out = SString(u"full:").ConcatWide(path);
        return NBX_SUCCESS;
    }

    std::vector<Call> calls;
    // Tests flip this midway to see how a wrapper treats a refusal.
    bool succeed = true;
    u32 lastFlags = 0;

private:
    void Record(const char* op, const char16_t* path, const char16_t* second = nullptr) {
        // A string cannot be built from a null pointer, so a null path is logged as a marker text.
        calls.push_back({op, path ? path : u"<null>", second ? second : u""});
    }
    [[nodiscard]] NBXError Result(const char* op, const char16_t* path) {
        Record(op, path);
        return succeed ? NBX_SUCCESS : NBX_FAILURE;
    }
};

// Reads the file with a single call. The string is cut to the count that Read returned, so a short
// read gives a shorter text instead of trailing zeros.
std::string FileOpenerReadAll(SFileInterface* file) {
    std::string bytes(static_cast<std::size_t>(file->GetLength()), '\0');
    bytes.resize(file->Read(bytes.data(), static_cast<u32>(bytes.size())));
    return bytes;
}

// ---- the containment rule ----

TEST(FileOpenerPath, ContainedRelativePaths) {
    // The rule follows the depth from part to part, and it may never fall below the start.
    // "a/b/../../c" goes 1, 2, 1, 0, 1 and is contained, while "a/../../x" goes 1, 0, -1 and is
    // not. A colon refuses the path wherever it stands.
    struct Case {
        const char16_t* path;
        bool contained;
    } const cases[] = {
        {u"", true},
        {u"a.bin", true},
        {u"save/a.bin", true},
        {u"save\\a.bin", true},
        {u"./a", true},
        {u"a/./b/.", true},
        {u"a/../b", true},
        {u"a/b/../../c", true},
        {u"a//b", true},
        {u"..", false},
        {u"../x", false},
        {u"..\\x", false},
        {u"a/../../x", false},
        {u"a/b/../../../x", false},
        {u"...", false},           // trailing dots may be dropped: count as ".."
        {u".. /x", false},         // and so may trailing blanks
        {u"a|..|..|x", false},     // the opener's own separator splits too
        {u"C:\\x", false},         // a drive
        {u"C:x", false},           // a drive-relative path
        {u"res://x", false},       // a scheme
        {u"a/file.txt:s", false},  // a stream name
        {u"..a/b", true},          // a name that merely begins with dots
        {u"a..", true},
    };
    for (const Case& c : cases) {
        // Narrows the path unit by unit for the failure message, which is enough because the table
        // is plain ASCII.
        EXPECT_EQ(IsContainedRelativePath(c.path, u'|'), c.contained)
            << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
    }
    // A null path counts as the empty one, which names the base itself.
    EXPECT_TRUE(IsContainedRelativePath(nullptr, u'/'));
}

TEST(OffsetFileOpener, MakeInnerPathTable) {
    // Leading separators of both kinds are dropped, the rest is checked, and then it is joined to
    // the base. The joining separator is left out when the base is empty or already ends in one:
    // "data/" with "a.bin" gives "data/a.bin". Later backslashes and inner ".." parts stay as
    // written.
    struct Case {
        const char16_t* base;
        const char16_t* path;
        const char16_t* expected;  // null: refused
    } const cases[] = {
        {u"data", u"/save/a.bin", u"data/save/a.bin"},
        {u"data", u"\\save\\a.bin", u"data/save\\a.bin"},
        {u"data", u"///\\save/a.bin", u"data/save/a.bin"},
        {u"data", u"save/../a.bin", u"data/save/../a.bin"},
        {u"data/", u"a.bin", u"data/a.bin"},
        {u"data", u"", u"data"},
        {u"data", nullptr, u"data"},
        {u"", u"a.bin", u"a.bin"},
        {u"", u"/a.bin", u"a.bin"},
        {u"C:\\game\\data", u"x/y", u"C:\\game\\data/x/y"},
        {u"data", u"//server/share/x", u"data/server/share/x"},
        {u"data", u"../secret", nullptr},
        {u"data", u"/../secret", nullptr},
        {u"data", u"save/../../secret", nullptr},
        {u"data", u"C:\\x", nullptr},
        {u"data", u"/C:/x", nullptr},
        {u"data", u"res://x", nullptr},
        {u"", u"..", nullptr},
    };
    for (const Case& c : cases) {
        // The path is worked out from text alone, so no inner opener is needed.
        SOffsetFileOpener opener(c.base, u'/', nullptr, false);
        // Starts with a text so that a refusal can be seen to empty it.
        SString out(u"previous");
        const bool ok = opener.MakeInnerPath(out, c.path);
        const std::u16string path = c.path ? c.path : u"<null>";
        const std::string shown(path.begin(), path.end());
        if (c.expected) {
            EXPECT_TRUE(ok) << shown;
            EXPECT_EQ(FileOpenerText(out), c.expected) << shown;
        } else {
            EXPECT_FALSE(ok) << shown;
            EXPECT_EQ(out.GetLength(), 0u) << shown;
        }
    }
}

// ---- the offset opener over another file system ----

TEST(OffsetFileOpener, ForwardsEveryOperationBelowTheBase) {
    // Handed over to the offset opener, so the test does not delete it. The pointer is kept to
    // read the log while the opener lives.
    auto* inner = new RecordingOpener;
    SOffsetFileOpener opener(u"data", u'/', inner, true);

    SFileInterface* file = opener.OpenFile(u"/save/a.bin", kReadShared);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FileOpenerReadAll(file), "data");
    delete file;
    // The flags go through unchanged; the path is the part that is rewritten.
    EXPECT_EQ(inner->lastFlags, kReadShared);
    EXPECT_TRUE(opener.IsExistingFile(u"b"));
    SFileState state{};
    EXPECT_EQ(opener.QueryFileState(u"c", state), NBX_SUCCESS);
    EXPECT_EQ(state.size, 1234u);
    SObjectArray<SString> names;
    opener.ListFiles(names, u"d");
    opener.ListDirectories(names, u"e");
    // One entry from each listing: neither the wrapper nor the recorder empties the list in
    // between.
    EXPECT_EQ(names.GetLength(), 2u);
    EXPECT_EQ(opener.RemoveFile(u"f"), NBX_SUCCESS);
    EXPECT_EQ(opener.CreateDirectory(u"g", 0), NBX_SUCCESS);
    EXPECT_EQ(opener.RemoveDirectory(u"h"), NBX_SUCCESS);
    EXPECT_EQ(opener.RenameFile(u"i", u"\\j"), NBX_SUCCESS);
    SString full;
    EXPECT_EQ(opener.GetFullPath(full, u"k"), NBX_SUCCESS);
    // The inner opener is asked with the joined path, so its own prefix stands before the base.
    EXPECT_EQ(FileOpenerText(full), u"full:data/k");

    // In the order of the calls above, since the log is compared index by index.
    const std::vector<std::pair<std::string, std::u16string>> expected = {
        {"open", u"data/save/a.bin"}, {"exists", u"data/b"}, {"state", u"data/c"},
        {"files", u"data/d"},         {"dirs", u"data/e"},   {"remove", u"data/f"},
        {"mkdir", u"data/g"},         {"rmdir", u"data/h"},  {"rename", u"data/i"},
        {"full", u"data/k"},
    };
    // Must stop the test on a mismatch, because the loop and the check of entry 8 index the log.
    ASSERT_EQ(inner->calls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(inner->calls[i].op, expected[i].first);
        EXPECT_EQ(inner->calls[i].path, expected[i].second) << expected[i].first;
    }
    // Entry 8 is the rename. Its target is put below the base like its source, without the leading
    // backslash.
    EXPECT_EQ(inner->calls[8].second, u"data/j");

    // The inner opener's failures come back unchanged.
    inner->succeed = false;
    // A null file from the inner opener stays null; the wrapper tries nothing else.
    EXPECT_EQ(opener.OpenFile(u"x", kReadShared), nullptr);
    EXPECT_FALSE(opener.IsExistingFile(u"x"));
    EXPECT_EQ(opener.RemoveFile(u"x"), NBX_FAILURE);
}

TEST(OffsetFileOpener, RefusedPathsNeverReachTheInnerOpener) {
    auto* inner = new RecordingOpener;
    SOffsetFileOpener opener(u"data", u'/', inner, true);
    // The last path begins with a separator. Dropping it leaves "..\\x", so the check has to come
    // after the stripping.
    for (const char16_t* path : {u"../x", u"a/../../x", u"C:\\x", u"res://x", u"\\..\\x"}) {
        EXPECT_EQ(opener.OpenFile(path, kReadShared), nullptr);
        EXPECT_FALSE(opener.IsExistingFile(path));
        SFileState state{};
        EXPECT_EQ(opener.QueryFileState(path, state), NBX_FAILURE);
        SObjectArray<SString> names;
        // One entry beforehand lets a single count show that a refused listing neither empties the
        // list nor adds to it.
        EXPECT_GE(names.Add(new SString(u"kept")), 0);
        opener.ListFiles(names, path);
        opener.ListDirectories(names, path);
        EXPECT_EQ(names.GetLength(), 1u);
        EXPECT_EQ(opener.RemoveFile(path), NBX_FAILURE);
        EXPECT_EQ(opener.CreateDirectory(path, 0), NBX_FAILURE);
        EXPECT_EQ(opener.RemoveDirectory(path), NBX_FAILURE);
        // Either side of a rename can lead outside, so each is tried with a good path on the other
        // side.
        EXPECT_EQ(opener.RenameFile(u"ok", path), NBX_FAILURE);
        EXPECT_EQ(opener.RenameFile(path, u"ok"), NBX_FAILURE);
        // A refused GetFullPath leaves the caller's text alone, whereas MakeInnerPath empties its
        // output. The joined path must therefore be built in a separate string.
        SString full(u"unchanged");
        EXPECT_EQ(opener.GetFullPath(full, path), NBX_FAILURE);
        EXPECT_EQ(FileOpenerText(full), u"unchanged");
    }
    // Failing results alone could also come from the inner opener. The empty log shows that it was
    // not asked.
    EXPECT_TRUE(inner->calls.empty());
}

TEST(OffsetFileOpener, WithoutInnerItIsInert) {
    // The path "a" is acceptable here, so the failures below come from the null inner opener and
    // not from the containment rule.
    SOffsetFileOpener opener(u"data", u'/', nullptr, false);
    EXPECT_EQ(opener.OpenFile(u"a", kReadShared), nullptr);
    EXPECT_FALSE(opener.IsExistingFile(u"a"));
    SFileState state{};
    EXPECT_EQ(opener.QueryFileState(u"a", state), NBX_FAILURE);
    // Unlike a file's default listing, the list is left as it was.
    SObjectArray<SString> names;
    EXPECT_GE(names.Add(new SString(u"kept")), 0);
    opener.ListFiles(names, u"");
    opener.ListDirectories(names, u"");
    ASSERT_EQ(names.GetLength(), 1u);
    EXPECT_EQ(FileOpenerText(*names[0]), u"kept");
    EXPECT_EQ(opener.RemoveFile(u"a"), NBX_FAILURE);
    EXPECT_EQ(opener.CreateDirectory(u"a", 0), NBX_FAILURE);
    EXPECT_EQ(opener.RemoveDirectory(u"a"), NBX_FAILURE);
    EXPECT_EQ(opener.RenameFile(u"a", u"b"), NBX_FAILURE);
    SString full(u"unchanged");
    EXPECT_EQ(opener.GetFullPath(full, u"a"), NBX_FAILURE);
    EXPECT_EQ(FileOpenerText(full), u"unchanged");
}

TEST(OffsetFileOpener, StackedBasesAndClassRecords) {
    // The outer opener owns this one, which owns the recorder, so the end of `sub` frees the whole
    // chain.
    auto* data = new SOffsetFileOpener(u"data", u'/', new RecordingOpener, true);
    SOffsetFileOpener sub(u"sub", u'/', data, true);
    SString base;
    // The inner base comes first, because the inner opener puts its own base before whatever it is
    // given.
    EXPECT_EQ(FileOpenerText(sub.GetFullBasePath(base)), u"data/sub");
    // The same string is used again, so the new base has to replace the old text and not follow
    // it.
    EXPECT_EQ(FileOpenerText(data->GetFullBasePath(base)), u"data");

    // A path through both levels lands below both bases.
    auto* recorder = static_cast<RecordingOpener*>(data->GetInner());
    // The outer level turns this into "sub/x.bin" and the inner one into "data/sub/x.bin".
    EXPECT_TRUE(sub.IsExistingFile(u"/x.bin"));
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].path, u"data/sub/x.bin");

    EXPECT_STREQ(sub.GetClassName(), "SSystem::SOffsetFileOpener");
    // Walks up the class records one ancestor at a time, to the root class.
    EXPECT_TRUE(sub.IsKindOf(&SFileOpener::classInfo));
    EXPECT_TRUE(sub.IsKindOf(&SSystem::SObject::classInfo));
    EXPECT_TRUE(sub.IsKindOf(&NBXObject::classInfo));
    EXPECT_EQ(SSystem::DynamicCast<SOffsetFileOpener>(static_cast<SFileOpener*>(&sub)), &sub);
    SStandardFileOpener standard;
    EXPECT_STREQ(standard.GetClassName(), "SSystem::SStandardFileOpener");
    // A sibling class shares the base but is not the asked class, so the cast gives null.
    EXPECT_EQ(SSystem::DynamicCast<SOffsetFileOpener>(static_cast<SFileOpener*>(&standard)),
              nullptr);
    EXPECT_STREQ(SSystem::VirtualURLOpener.GetClassName(), "SSystem::SVirtualURLOpener");
}

// ---- the local file system ----

TEST(StandardFileOpener, ServesTheLocalFileSystemAsGiven) {
    ScratchFolder folder;
    ScratchFolder::WriteFile(folder.Folder() / "one.txt", "first");
    ScratchFolder::WriteFile(folder.Folder() / "two.txt", "second");
    SStandardFileOpener opener;

    // The joined path is a temporary. It lives until the call returns, which is as long as its
    // pointer is needed.
    SFileInterface* file = opener.OpenFile((folder / u"one.txt").c_str(), kReadShared);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FileOpenerReadAll(file), "first");
    delete file;
    EXPECT_EQ(opener.OpenFile((folder / u"missing.txt").c_str(), kReadShared), nullptr);

    EXPECT_TRUE(opener.IsExistingFile((folder / u"one.txt").c_str()));
    EXPECT_FALSE(opener.IsExistingFile((folder / u"missing.txt").c_str()));
    // A wildcard that matches two files is not one existing file.
    EXPECT_FALSE(opener.IsExistingFile((folder / u"*.txt").c_str()));
    // This pattern matches one.txt alone, and a single match counts as existing.
    EXPECT_TRUE(opener.IsExistingFile((folder / u"o*.txt").c_str()));
    SFileState state{};
    EXPECT_EQ(opener.QueryFileState((folder / u"two.txt").c_str(), state), NBX_SUCCESS);
    // The six bytes of "second".
    EXPECT_EQ(state.size, 6u);

    EXPECT_EQ(opener.CreateDirectory((folder / u"made").c_str(), 0xFF), NBX_SUCCESS);
    EXPECT_TRUE(fs::is_directory(folder.Folder() / "made"));
    SObjectArray<SString> names;
    EXPECT_GE(names.Add(new SString(u"stale")), 0);
    opener.ListFiles(names, folder.Text().c_str());
    EXPECT_EQ(names.GetLength(), 2u);  // the listing replaces what was there
    opener.ListDirectories(names, folder.Text().c_str());
    // The listing may hold other names, such as "." and "..", so the folder is searched for
    // instead of counted.
    bool sawMade = false;
    for (u32 i = 0; i < names.GetLength(); ++i)
        sawMade = sawMade || FileOpenerText(*names[i]) == u"made";
    EXPECT_TRUE(sawMade);
    EXPECT_EQ(opener.RemoveDirectory((folder / u"made").c_str()), NBX_SUCCESS);
    EXPECT_FALSE(fs::exists(folder.Folder() / "made"));

    EXPECT_EQ(opener.RenameFile((folder / u"two.txt").c_str(), (folder / u"three.txt").c_str()),
              NBX_SUCCESS);
    EXPECT_TRUE(fs::exists(folder.Folder() / "three.txt"));
    EXPECT_EQ(opener.RemoveFile((folder / u"three.txt").c_str()), NBX_SUCCESS);
    EXPECT_FALSE(fs::exists(folder.Folder() / "three.txt"));
    // The same removal fails the second time, as the file is gone.
    EXPECT_EQ(opener.RemoveFile((folder / u"three.txt").c_str()), NBX_FAILURE);

    SString full;
    EXPECT_EQ(opener.GetFullPath(full, u"rel/../x.bin"), NBX_SUCCESS);
    // The local file system returns the path as given: it is neither made absolute nor are its
    // ".." parts resolved.
    EXPECT_EQ(FileOpenerText(full), u"rel/../x.bin");
}

TEST(OffsetFileOpener, MountedFolderKeepsPathsInside) {
    ScratchFolder folder;
    // secret.bin lies beside the mounted folder, one level up, so a path that escapes by a single
    // ".." would find a real file.
    fs::create_directories(folder.Folder() / "data" / "save");
    ScratchFolder::WriteFile(folder.Folder() / "data" / "save" / "a.bin", "inside");
    ScratchFolder::WriteFile(folder.Folder() / "secret.bin", "outside");
    // With no matching entry in the process-wide table, Create mounts over a standard opener of
    // its own.
    SOffsetFileOpener* mounted = SOffsetFileOpener::Create((folder / u"data").c_str());
    ASSERT_NE(mounted, nullptr);
    EXPECT_TRUE(mounted->OwnsInner());
    EXPECT_NE(SSystem::DynamicCast<SStandardFileOpener>(mounted->GetInner()), nullptr);
    EXPECT_EQ(mounted->GetSeparator(), u'/');

    // Three spellings of one file. The third contains "..", but its depth stays at 0 or above, so
    // it is passed on for the system to resolve.
    for (const char16_t* path : {u"/save/a.bin", u"\\save\\a.bin", u"save/../save/a.bin"}) {
        SFileInterface* file = mounted->OpenFile(path, kReadShared);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(FileOpenerReadAll(file), "inside");
        delete file;
    }
    EXPECT_TRUE(mounted->IsExistingFile(u"save/a.bin"));
    EXPECT_FALSE(mounted->IsExistingFile(u"../secret.bin"));
    EXPECT_EQ(mounted->OpenFile(u"../secret.bin", kReadShared), nullptr);
    EXPECT_EQ(mounted->OpenFile(u"save/../../secret.bin", kReadShared), nullptr);
    const std::u16string absolute = folder / u"secret.bin";
    // If the path has a drive, the colon refuses it. If it starts with a slash, it is taken below
    // "data", where no such file exists. Both end in null.
    EXPECT_EQ(mounted->OpenFile(absolute.c_str(), kReadShared), nullptr);
    // Nothing may be written or removed outside either.
    EXPECT_EQ(mounted->OpenFile(u"../planted.bin", kCreateWriteParents), nullptr);
    // A null result would not by itself show that nothing was created, so the disk is checked too.
    EXPECT_FALSE(fs::exists(folder.Folder() / "planted.bin"));
    EXPECT_EQ(mounted->RemoveFile(u"../secret.bin"), NBX_FAILURE);
    EXPECT_TRUE(fs::exists(folder.Folder() / "secret.bin"));

    // The folder "new" does not exist yet; the flags make it, below the base.
    SFileInterface* created = mounted->OpenFile(u"new/b.bin", kCreateWriteParents);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->Write("xy", 2), 2u);
    delete created;
    EXPECT_TRUE(fs::exists(folder.Folder() / "data" / "new" / "b.bin"));
    delete mounted;
}

// ---- the virtual-URL table ----

TEST(VirtualURLOpener, FindAndSkipPrefixes) {
    SVirtualURLOpener table;
    EXPECT_EQ(table.FindPrefix(u"res://a"), -1);
    EXPECT_TRUE(table.AddEntry(u"res://", new RecordingOpener));
    EXPECT_TRUE(table.AddEntry(u"http:", nullptr));
    // The result is the entry's index in the order of adding, and SkipPrefix takes the same index.
    EXPECT_EQ(table.FindPrefix(u"res://a"), 0);
    EXPECT_EQ(table.FindPrefix(u"RES://a"), 0);  // ASCII letters fold
    EXPECT_EQ(table.FindPrefix(u"Http:x"), 1);
    EXPECT_EQ(table.FindPrefix(u"res:/a"), -1);  // shorter than the prefix
    EXPECT_EQ(table.FindPrefix(u"data/a"), -1);
    // A null path matches no entry that has a prefix.
    EXPECT_EQ(table.FindPrefix(nullptr), -1);
    // Six characters of prefix go first, then the run of separators after it, whether slash or
    // backslash.
    EXPECT_EQ(std::u16string(table.SkipPrefix(u"res://\\/a/b", 0)), u"a/b");
    EXPECT_EQ(std::u16string(table.SkipPrefix(u"http:x", 1)), u"x");

    // A null prefix matches everything, a null path included; the first
    // matching entry wins.
    EXPECT_TRUE(table.AddEntry(nullptr, nullptr));
    EXPECT_EQ(table.FindPrefix(u"data/a"), 2);
    EXPECT_EQ(table.FindPrefix(nullptr), 2);
    // The catch-all entry was added last. Added first, it would hide the others, so the order of
    // adding matters.
    EXPECT_EQ(table.FindPrefix(u"res://a"), 0);
    EXPECT_EQ(table.GetEntryCount(), 3u);
    table.RemoveAll();
    EXPECT_EQ(table.GetEntryCount(), 0u);
    EXPECT_EQ(table.FindPrefix(u"res://a"), -1);
}

TEST(VirtualURLOpener, ForwardsPrefixedPathsAndFallsBackToLocalFiles) {
    ScratchFolder folder;
    ScratchFolder::WriteFile(folder.Folder() / "local.bin", "local");
    SVirtualURLOpener table;
    // Kept as a raw pointer to read the log and switch the answers after the table has it.
    auto* archive = new RecordingOpener;
    EXPECT_TRUE(table.AddEntry(u"arc:", archive));
    EXPECT_TRUE(table.AddEntry(u"none:", nullptr));

    SFileInterface* file = table.OpenFile(u"ARC:/x/y.bin", kReadShared);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FileOpenerReadAll(file), "data");
    delete file;
    ASSERT_EQ(archive->calls.size(), 1u);
    // The prefix matched despite its case, and both it and the slash after it are gone.
    EXPECT_EQ(archive->calls[0].path, u"x/y.bin");

    // A failed open through the entry falls back to the whole path locally.
    archive->succeed = false;
    EXPECT_EQ(table.OpenFile(u"arc:missing", kReadShared), nullptr);
    EXPECT_FALSE(table.IsExistingFile(u"arc:missing"));
    SFileState state{};
    EXPECT_EQ(table.QueryFileState(u"arc:missing", state), NBX_FAILURE);
    // One call from the first open plus one each for open, exists and state: the entry is asked
    // once, before the local attempt.
    EXPECT_EQ(archive->calls.size(), 4u);
    // The other operations return the entry's answer.
    EXPECT_EQ(table.RemoveFile(u"arc:gone"), NBX_FAILURE);
    // The archive is given the path without its prefix.
    EXPECT_EQ(archive->calls.back().path, u"gone");
    archive->succeed = true;
    EXPECT_EQ(table.CreateDirectory(u"arc:/d", 0), NBX_SUCCESS);
    EXPECT_EQ(archive->calls.back().path, u"d");

    // Renames forward only when both paths find the same entry.
    EXPECT_EQ(table.RenameFile(u"arc:a", u"arc:\\b"), NBX_SUCCESS);
    EXPECT_EQ(archive->calls.back().op, "rename");
    EXPECT_EQ(archive->calls.back().path, u"a");
    EXPECT_EQ(archive->calls.back().second, u"b");
    // Taken before the renames that must stay away from the archive, for comparison afterwards.
    const std::size_t before = archive->calls.size();
    const std::u16string local = folder / u"local.bin";
    const std::u16string moved = folder / u"moved.bin";
    // Neither path has a prefix, so the rename is an ordinary local one.
    EXPECT_EQ(table.RenameFile(local.c_str(), moved.c_str()), NBX_SUCCESS);
    EXPECT_TRUE(fs::exists(folder.Folder() / "moved.bin"));
    EXPECT_EQ(table.RenameFile(u"arc:a", moved.c_str()), NBX_FAILURE);  // local, arc:a is absent
    EXPECT_EQ(archive->calls.size(), before);

    // Unmatched paths, and an entry without an opener, are local.
    file = table.OpenFile(moved.c_str(), kReadShared);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FileOpenerReadAll(file), "local");
    delete file;
    EXPECT_TRUE(table.IsExistingFile(moved.c_str()));
    // The entry matches but has no opener, so the whole text is looked up as a local name.
    EXPECT_FALSE(table.IsExistingFile(u"none:x"));
    SString full;
    EXPECT_EQ(table.GetFullPath(full, u"none:x"), NBX_SUCCESS);
    // The prefix is still there: a local lookup gets the path as it was given.
    EXPECT_EQ(FileOpenerText(full), u"none:x");
    EXPECT_EQ(table.GetFullPath(full, u"arc:x"), NBX_SUCCESS);
    EXPECT_EQ(FileOpenerText(full), u"full:x");
    // Of the calls since the snapshot, one reached the archive: the full path of "arc:x".
    EXPECT_EQ(archive->calls.size(), before + 1);
}

// Registers entries in the process-wide table for one test.
class GlobalEntries : public ::testing::Test {
protected:
    // The table outlives the test, so entries left in it would redirect the paths of later tests.
    // TearDown also runs after a failed ASSERT.
    void TearDown() override { SSystem::VirtualURLOpener.RemoveAll(); }
};

TEST_F(GlobalEntries, CreateMountsOverARegisteredEntry) {
    auto* archive = new RecordingOpener;
    EXPECT_TRUE(SSystem::VirtualURLOpener.AddEntry(u"arc://", archive));
    // The prefix selects the entry's opener and the rest becomes the base, so "x" below it is
    // asked for as "pack/data/x".
    SOffsetFileOpener* mounted = SOffsetFileOpener::Create(u"arc://pack/data");
    ASSERT_NE(mounted, nullptr);
    EXPECT_EQ(mounted->GetInner(), archive);
    // The table goes on using this opener, so the mount may only borrow it.
    EXPECT_FALSE(mounted->OwnsInner());
    EXPECT_EQ(FileOpenerText(mounted->GetBasePath()), u"pack/data");
    EXPECT_TRUE(mounted->IsExistingFile(u"x"));
    EXPECT_EQ(archive->calls.back().path, u"pack/data/x");
    delete mounted;  // does not delete the table's opener

    // The standard opener offers every path to the table first.
    SStandardFileOpener standard;
    // The table takes the prefix off before the archive sees the path.
    EXPECT_TRUE(standard.IsExistingFile(u"arc://y"));
    EXPECT_EQ(archive->calls.back().path, u"y");
}

TEST_F(GlobalEntries, AnEntryThatLoopsBackEndsAtTheLocalFileSystem) {
    ScratchFolder folder;
    ScratchFolder::WriteFile(folder.Folder() / "a.bin", "looped");
    // Every path goes to a standard opener, which asks the table again.
    EXPECT_TRUE(SSystem::VirtualURLOpener.AddEntry(nullptr, new SStandardFileOpener));
    SStandardFileOpener standard;
    // The standard opener asks the table, the table asks its entry, and the entry is a standard
    // opener that would ask the table again. Unless that round is broken, the call would never
    // return.
    SFileInterface* file = standard.OpenFile((folder / u"a.bin").c_str(), kReadShared);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FileOpenerReadAll(file), "looped");
    delete file;
    // An absent file must end the round as well, with a plain false.
    EXPECT_FALSE(standard.IsExistingFile((folder / u"b.bin").c_str()));
}

}  // namespace
