// nbx_archiver end to end: create, list, test and extract with both classes
// and every encode type, the form the patch tool's build uses, damaged and
// hostile archives, and the program's exit status and streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/file/memory_file.h"
#include "base/file/raw_file.h"
#include "base/string/string.h"
#include "codec/archive/tavik_archive.h"
#include "codec/tests/tavik_archive_helpers.h"
#include "codec/tests/test_data.h"
#include "testing/build_tree.h"
#include "testing/platform_facts.h"
#include "testing/scratch_folder.h"
#include "tools/archiver/archiver.h"

extern const char nbx_archiver_program[];  // written by the build (nbx_build_path)

namespace {

namespace fs = std::filesystem;
using archiver::FromUTF8;
using archiver::NameOfPath;
using tavik_test::Bytes;
using A = TAVIKArchive;

// What one run inside the test process leaves behind: the exit status and the text of both
// streams.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Arguments are UTF-8 text or paths.
struct Arg {
    // Both constructors are implicit on purpose, so that one braced list can mix literals and
    // paths. A path goes through NameOfPath and keeps characters that the ANSI code page of
    // Windows could not spell.
    Arg(const char* text) : value(FromUTF8(text)) {}        // NOLINT
    Arg(const fs::path& path) : value(NameOfPath(path)) {}  // NOLINT
    std::u16string value;
};

// Calls RunArchiver directly, without starting the program. The interrupt request is shared by the
// whole process, so one raised before this call reaches the run, and a test that raises it has to
// clear it afterwards.
Result Archiver(const std::vector<Arg>& arguments) {
    std::vector<std::u16string> list;
    for (const Arg& a : arguments)
        list.push_back(a.value);
    std::ostringstream out;
    std::ostringstream err;
    const int status = archiver::RunArchiver(list, out, err, false);
    return {status, out.str(), err.str()};
}

fs::path U8Path(const char* utf8) {
    // Goes through UTF-16 because a path built from a plain char string would be read in the ANSI
    // code page on Windows.
    return archiver::PathFromName(FromUTF8(utf8));
}

// The scratch folder's whole-file helpers, for bytes.
void WriteFile(const fs::path& path, const Bytes& data) {
    nbx_test::ScratchFolder::WriteFile(
        path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

Bytes ReadFile(const fs::path& path) {
    const std::string text = nbx_test::ScratchFolder::ReadFile(path);
    return Bytes(text.begin(), text.end());
}

// Every file and folder under root, by relative path ("/" after folders),
// with the files' bytes.
std::map<std::string, Bytes> Tree(const fs::path& root) {
    // Comparing two of these maps checks names, kinds and contents in one step. An empty folder
    // still counts, through its key ending in "/".
    std::map<std::string, Bytes> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string relative = archiver::Describe(fs::relative(entry.path(), root));
        // Windows paths print with backslashes; turning them round lets the tests name the same
        // keys on each system.
        for (char& c : relative) {
            if (c == '\\')
                c = '/';
        }
        if (entry.is_directory()) {
            out[relative + "/"] = {};
        } else {
            out[relative] = ReadFile(entry.path());
        }
    }
    return out;
}

// True when the ANSI code page spells the UTF-8 name exactly (the older
// class holds ANSI names).
bool AnsiSpells(const char* utf8) {
    const std::u16string wide = FromUTF8(utf8);
    // Converts to ANSI and back and compares. é (U+00E9) survives under code page 1252, while a
    // character the page lacks comes back as something else or not at all.
    const EString ansi(wide.c_str());
    const EWideString back(ansi.GetText());
    return std::u16string(back.GetText(), back.GetLength()) == wide;
}

// Gives each test its own scratch folder, with dir_ as its path, and a common source tree through
// MakeSource.
class ArchiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A folder of the test's own (the program runs once per code page,
        // possibly at the same time); parameterised names hold "/".
        std::string name =
            std::string("nbx_archiver_") + info->test_suite_name() + "_" + info->name();
        // A parameterised test is called something like "AllTypes/ArchiverRoundTripTest"; a slash
        // left in would be taken as a path separator.
        std::replace(name.begin(), name.end(), '/', '_');
        // Widening char by char is enough because test names are plain ASCII.
        scratch_ =
            std::make_unique<nbx_test::ScratchFolder>(std::u16string(name.begin(), name.end()));
        dir_ = scratch_->Folder();
    }
    void TearDown() override { scratch_.reset(); }

    // A tree with nested folders, an empty file, an empty folder, text,
    // noise and a non-ASCII name.
    fs::path MakeSource(bool wideNames) {
        const fs::path src = dir_ / "src";
        fs::create_directories(src / "sub" / "deeper");
        fs::create_directories(src / "empty folder");
        WriteFile(src / "readme.txt", tavik_test::TextBytes(1000, 1));
        WriteFile(src / "empty.bin", {});
        // Larger than the walk's block of 65536 bytes, so reading it takes several rounds: 150001
        // is two full blocks and 18929 bytes.
        WriteFile(src / "sub" / "noise.bin", tavik_test::RandomBytes(150001, 2));
        // ThePatchBuildsFormMakesStoredEntriesWithSubDirectories generates the same bytes again
        // from the same arguments, 300000 and 3; change both together.
        WriteFile(src / "sub" / "deeper" / "text.txt", tavik_test::TextBytes(300000, 3));
        if (AnsiSpells("caf\xC3\xA9.txt"))
            WriteFile(src / U8Path("caf\xC3\xA9.txt"), tavik_test::TextBytes(10, 4));
        // These characters are missing from many ANSI code pages, so callers ask for them only
        // when the newer class writes the archive.
        if (wideNames)
            WriteFile(src / "sub" / U8Path("\xE7\x8B\x90\xE3\x81\xAE\xE7\xAA\x93.txt"),
                      tavik_test::TextBytes(5000, 5));
        return src;
    }

    std::unique_ptr<nbx_test::ScratchFolder> scratch_;
    fs::path dir_;
};

// ---- round trips ----

struct ClassAndType {
    // Both strings go to the command line as they stand, and the encode name is also looked for in
    // the output of list.
    const char* archiveClass;
    const char* encode;
};

class ArchiverRoundTripTest : public ArchiverTest,
                              public ::testing::WithParamInterface<ClassAndType> {};

// Runs the four commands in turn on one tree, each depending on the one before, hence the ASSERT
// on each status. Comparing the extracted tree with the source at the end covers names, empty
// folders and contents together.
TEST_P(ArchiverRoundTripTest, CreateListTestExtractGiveTheTreeBack) {
    const ClassAndType param = GetParam();
    const bool newer = std::string(param.archiveClass) == "newer";
    const fs::path src = MakeSource(newer);
    const fs::path archive = dir_ / "out.arc";
    const fs::path target = dir_ / "extracted";
    // The older class takes ANSI passwords: one the code page spells.
    const char* password = AnsiSpells("p\xC3\xA4ss") ? "p\xC3\xA4ss" : "pass";

    Result r = Archiver({"create", "--class", param.archiveClass, "--encode", param.encode,
                         "--password", password, src, archive});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;

    // No password is given here although the entries were written with one: listing opens no
    // entry, so names, sizes and encode types have to be readable without it.
    r = Archiver({"list", "--class", param.archiveClass, archive});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("sub/deeper/text.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("300000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("empty folder/"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(param.encode), std::string::npos) << r.out;

    r = Archiver({"test", "--class", param.archiveClass, "--password", password, archive});
    ASSERT_EQ(r.status, 0) << r.err;
    // The leading space matters: "0 failed" alone would also be found in "10 failed".
    EXPECT_NE(r.out.find(" 0 failed"), std::string::npos) << r.out;

    r = Archiver(
        {"extract", "--class", param.archiveClass, "--password", password, archive, target});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Tree(target), Tree(src));

    const bool coded = std::string(param.encode) != "stored";
    if (coded) {
        // A wrong password fails every entry that holds data.
        r = Archiver({"test", "--class", param.archiveClass, "--password", "wrong", archive});
        // Each name with '+' combines tavik-n with cipher or shuffle, so the sign is enough to
        // tell. Plain tavik-n does not depend on the password, and a wrong one must still give
        // status 0.
        const bool enciphered = std::string(param.encode).find('+') != std::string::npos ||
                                std::string(param.encode) == "cipher" ||
                                std::string(param.encode) == "shuffle";
        EXPECT_EQ(r.status, enciphered ? 1 : 0) << r.out << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllTypes, ArchiverRoundTripTest,
    ::testing::Values(ClassAndType{"older", "stored"}, ClassAndType{"older", "tavik-n"},
                      ClassAndType{"older", "cipher"}, ClassAndType{"older", "tavik-n+cipher"},
                      ClassAndType{"older", "shuffle"}, ClassAndType{"older", "tavik-n+shuffle"},
                      ClassAndType{"newer", "stored"}, ClassAndType{"newer", "tavik-n"},
                      ClassAndType{"newer", "cipher"}, ClassAndType{"newer", "tavik-n+cipher"}),
    [](const ::testing::TestParamInfo<ClassAndType>& info) {
        // GoogleTest allows only letters, digits and underscores in these names:
        // "older_tavik-n+cipher" becomes "older_tavik_n_cipher".
        std::string name = std::string(info.param.archiveClass) + "_" + info.param.encode;
        for (char& c : name) {
            if (c == '-' || c == '+')
                c = '_';
        }
        return name;
    });

TEST_F(ArchiverTest, TheNewerClassRefusesTheOlderOnlyTypes) {
    const fs::path src = MakeSource(false);
    for (const char* encode : {"shuffle", "tavik-n+shuffle"}) {
        const Result r =
            Archiver({"create", "--class", "newer", "--encode", encode, src, dir_ / "x.arc"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
        // Create turns the type down before it scans the folder or opens the archive, so not even
        // an empty file may appear.
        EXPECT_FALSE(fs::exists(dir_ / "x.arc"));
    }
}

TEST_F(ArchiverTest, EitherClassReadsWhatTheOtherWrote) {
    const fs::path src = MakeSource(false);
    for (const char* writer : {"older", "newer"}) {
        // Limited to types both classes can write, just as the source tree is made without the
        // wide name that the older class might not spell.
        for (const char* encode : {"stored", "cipher", "tavik-n+cipher"}) {
            SCOPED_TRACE(std::string(writer) + " " + encode);
            const fs::path archive = dir_ / (std::string(writer) + encode + ".arc");
            ASSERT_EQ(Archiver({"create", "--class", writer, "--encode", encode, "--password", "k",
                                src, archive})
                          .status,
                      0);
            const char* reader = std::string(writer) == "older" ? "newer" : "older";
            // A target per pair, because extraction accepts only a new or empty folder.
            const fs::path target = dir_ / (std::string("x") + writer + encode);
            const Result r =
                Archiver({"extract", "--class", reader, "--password", "k", archive, target});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(Tree(target), Tree(src));
        }
    }
}

// ---- the patch tool's form ----

TEST_F(ArchiverTest, ThePatchBuildsFormMakesStoredEntriesWithSubDirectories) {
    const fs::path src = MakeSource(false);
    const fs::path archive = dir_ / "patch.arc";
    const Result r = Archiver({"create", "--class", "older", "--encode", "stored", src, archive});
    ASSERT_EQ(r.status, 0) << r.err;

    // Read it as the patch tool does: the older class, no password, stored
    // entries in 64 KiB blocks, sub-folders as sub-directories.
    ERawFile file;
    ASSERT_EQ(file.Open(archive.string().c_str(), NBX_FILE_READ), NBX_SUCCESS);
    A reader;
    ASSERT_EQ(reader.Open(&file, nullptr), NBX_SUCCESS);
    A::EDirectory root;
    ASSERT_EQ(reader.ListCurrentDirectory(root), NBX_SUCCESS);
    // ASSERT, since the next lines use the pointer that Find returns and a null one would end the
    // whole test program.
    ASSERT_NE(root.Find("sub"), nullptr);
    EXPECT_TRUE(root.Find("sub")->IsDirectory());
    EXPECT_EQ(root.Find("readme.txt")->encodeType, A::kEncodeStored);
    // The size that MakeSource gives readme.txt.
    EXPECT_EQ(root.Find("readme.txt")->size, 1000u);
    ASSERT_EQ(reader.EnterDirectory("sub", nullptr), NBX_SUCCESS);
    ASSERT_EQ(reader.EnterDirectory("deeper", nullptr), NBX_SUCCESS);
    const tavik_test::EntryRead read = tavik_test::ReadEntry(reader, "text.txt", nullptr, 1);
    EXPECT_EQ(read.open, NBX_SUCCESS);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 300000 bytes twice.
    EXPECT_TRUE(read.data == tavik_test::TextBytes(300000, 3));
    EXPECT_EQ(read.close, NBX_SUCCESS);
}

// ---- damage ----

TEST_F(ArchiverTest, TestAndExtractReportAFlippedByte) {
    const fs::path src = dir_ / "src";
    fs::create_directories(src);
    const Bytes text = tavik_test::TextBytes(60000, 9);
    WriteFile(src / "a.txt", text);
    const fs::path archive = dir_ / "a.arc";
    ASSERT_EQ(Archiver({"create", "--encode", "tavik-n", src, archive}).status, 0);
    Bytes bytes = ReadFile(archive);
    bytes[bytes.size() - 100] ^= 0x40;  // inside the coded data
    WriteFile(archive, bytes);

    Result r = Archiver({"test", archive});
    EXPECT_EQ(r.status, 1);
    // The message has to name the damaged entry, not just report that something failed.
    EXPECT_NE(r.err.find("a.txt"), std::string::npos) << r.err;
    r = Archiver({"extract", archive, dir_ / "out"});
    EXPECT_EQ(r.status, 1);
    // The damage shows up by the time the entry is closed, before the staged file would get its
    // name, so nothing may stand under a.txt.
    EXPECT_FALSE(fs::exists(dir_ / "out" / "a.txt"));
}

TEST_F(ArchiverTest, ANonArchiveAndAMissingFileFail) {
    // Text instead of an archive, and a path where nothing exists: both have to end with status 1
    // and a message, never with silence.
    WriteFile(dir_ / "not.arc", tavik_test::TextBytes(500, 1));
    for (const char* command : {"list", "test"}) {
        Result r = Archiver({command, dir_ / "not.arc"});
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(r.err.empty());
        r = Archiver({command, dir_ / "missing.arc"});
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(r.err.empty());
    }
}

// ---- hostile archives ----

// An archive the older writer makes from a list it is given: names the
// tool would never choose.
fs::path WriteNamedArchive(const fs::path& path, const std::vector<std::string>& names) {
    // Writes the names through TAVIKArchive itself, past the checks that ScanFolder makes. The
    // list is handed over first, with a size of 4 for each entry, and then the entries follow in
    // the same order with four bytes each. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    EMemoryFile memory;
    EXPECT_EQ(memory.Create(0), NBX_SUCCESS);
    {
        // The inner scope closes and destroys the archive before the memory file's bytes are
        // taken.
        A archive;
        A::EDirectory list;
        for (const std::string& name : names)
            EXPECT_GE(list.SetAt(name.c_str(), tavik_test::MakeInfo(name.c_str(), 4, 0, 0)), 0);
        EXPECT_EQ(archive.Open(&memory, &list), NBX_SUCCESS);
        for (const std::string& name : names) {
            EXPECT_EQ(archive.OpenEntry(name.c_str(), nullptr, 0), NBX_SUCCESS);
            EXPECT_EQ(archive.Write("evil", 4), 4u);
            EXPECT_EQ(archive.CloseEntry(), NBX_SUCCESS);
        }
        archive.Close();
    }
    WriteFile(path, tavik_test::FileBytes(memory));
    return path;
}

TEST_F(ArchiverTest, ExtractionNeverLeavesTheTargetFolder) {
    // Covers climbing out with either separator, a path into a sub-folder, a drive prefix, the dot
    // names, Windows device names, a trailing dot or space, which Windows drops, a control
    // character and a reserved one.
    const std::vector<std::string> hostile = {
        "..",  "../escaped.txt", "..\\escaped2.txt", "sub/escaped3.txt", "C:escaped4.txt", ".",
        "CON", "nul.txt",        "trailing.",        "trailing ",        "x\x01y",         "a|b"};
    std::vector<std::string> names = hostile;
    names.push_back("good.txt");
    const fs::path archive = WriteNamedArchive(dir_ / "hostile.arc", names);
    // Neither folder exists yet. A climb by one level would land in "deep", whose whole tree is
    // compared below, and so would show.
    const fs::path target = dir_ / "deep" / "target";
    const Result r = Archiver({"extract", archive, target});
    EXPECT_EQ(r.status, 1);
    // One refusal per hostile name, and the good entry extracted.
    std::size_t refusals = 0;
    // Counts the occurrences of "refused": ++at steps past each hit so that the next search does
    // not find it again.
    for (std::size_t at = 0; (at = r.err.find("refused", at)) != std::string::npos; ++at)
        ++refusals;
    EXPECT_EQ(refusals, hostile.size()) << r.err;
    EXPECT_EQ(Tree(target),
              (std::map<std::string, Bytes>{{"good.txt", Bytes{'e', 'v', 'i', 'l'}}}));
    // Nothing appeared beside or above the target.
    EXPECT_EQ(Tree(dir_ / "deep"),
              (std::map<std::string, Bytes>{{"target/", {}},
                                            {"target/good.txt", Bytes{'e', 'v', 'i', 'l'}}}));
    // escaped3.txt is not in this list because it would land in a "sub" folder under the target,
    // which the tree comparison already rules out.
    for (const char* name : {"escaped.txt", "escaped2.txt", "escaped4.txt"})
        EXPECT_FALSE(fs::exists(dir_ / name)) << name;
}

TEST_F(ArchiverTest, HostileLayoutsAreRefusedWithoutWritingTwice) {
    using tavik_test::RawEntry;
    // Two directories sharing one record, each holding two directories that
    // share one record, and so on: walking it naively doubles per level.
    std::vector<RawEntry> level = {RawEntry::File("leaf.txt", {'x'})};
    // With 30 doublings a plain walk would reach the leaf 2^30 times, about a billion. The depth
    // stays below the 64 levels the older class enters, so the depth limit does not end the walk;
    // remembering visited places has to.
    for (int i = 0; i < 30; ++i) {
        RawEntry a = RawEntry::Directory("a", level);
        RawEntry b = RawEntry::Directory("b", {});
        // Built only to learn where the record of a lands. That offset is then given to b, so that
        // both names lead to the same record.
        const Bytes probe = tavik_test::BuildRawArchive({a, b});
        b.offset = tavik_test::GetU64(probe, 64 + 16 + 4 + 16);  // a's record
        level = {a, b};
    }
    const fs::path shared = dir_ / "shared.arc";
    WriteFile(shared, tavik_test::BuildRawArchive(level));
    for (const char* archiveClass : {"older", "newer"}) {
        SCOPED_TRACE(archiveClass);
        Result r = Archiver({"extract", "--class", archiveClass, shared,
                             dir_ / (std::string("shared_") + archiveClass)});
        EXPECT_EQ(r.status, 1);
        // Cut to 500 characters because a failing run could produce a very long error text.
        EXPECT_NE(r.err.find("shares its data"), std::string::npos) << r.err.substr(0, 500);
        r = Archiver({"test", "--class", archiveClass, shared});
        EXPECT_EQ(r.status, 1);
    }
    // Duplicate names and a record claiming more than the archive holds.
    std::vector<RawEntry> dups = {RawEntry::File("same", {'1'}), RawEntry::File("SAME", {'2'})};
    RawEntry longer = RawEntry::File("long", {'3'});
    // Claims 1048576 bytes for a record that holds one.
    longer.recordLength = 1 << 20;
    dups.push_back(longer);
    const fs::path archive = dir_ / "dups.arc";
    WriteFile(archive, tavik_test::BuildRawArchive(dups));
    for (const char* archiveClass : {"older", "newer"}) {
        SCOPED_TRACE(archiveClass);
        const fs::path target = dir_ / (std::string("dups_") + archiveClass);
        // ExtractArchive creates the target before it walks, so the missing folder checked below
        // shows that the run ended earlier, when the reader was opened.
        const Result r = Archiver({"extract", "--class", archiveClass, archive, target});
        EXPECT_EQ(r.status, 1);
        // (Equal names make the list unreadable: nothing is extracted.)
        EXPECT_FALSE(fs::exists(target));
    }
}

// ---- what create may replace ----

// Everything in a folder but its own leftovers would show here.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(archiver::Describe(entry.path().filename()));
    // directory_iterator gives no fixed order; sorted lists can be compared directly. Sub-folders
    // are named but not entered.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ArchiverTest, CreateNeverRemovesWhatItCannotReplace) {
    const fs::path src = MakeSource(false);
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    // An empty folder and a read-only file where the archive should go.
    fs::create_directory(out / "folder.arc");
    WriteFile(out / "readonly.arc", {'o', 'l', 'd'});
    fs::permissions(out / "readonly.arc", fs::perms::owner_read | fs::perms::group_read,
                    fs::perm_options::replace);
    std::vector<std::string> targets = {"folder.arc"};
    // (The superuser may write any file: there read-only means nothing.)
    ERawFile probe;
    // Asks the system whether the file really refuses writing instead of trusting the permission
    // bits; where writing works, the case is left out.
    if (probe.Open((out / "readonly.arc").u16string().c_str(), NBX_FILE_WRITE) != NBX_SUCCESS)
        targets.push_back("readonly.arc");
    probe.Close();
    // A link is not followed, nor replaced (where the system lets this
    // process make one).
    std::error_code noLink;
    // The link leads to the read-only file, so writing through it would also show in that file's
    // contents, checked at the end.
    fs::create_symlink(out / "readonly.arc", out / "link.arc", noLink);
    if (!noLink)
        targets.push_back("link.arc");
    const std::vector<std::string> before = Names(out);
    for (const char* archiveClass : {"older", "newer"}) {
        for (const std::string& target : targets) {
            SCOPED_TRACE(std::string(archiveClass) + " " + target);
            const Result r = Archiver({"create", "--class", archiveClass, src, out / target});
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("left as it is"), std::string::npos) << r.err;
            // The folder must hold the same names as before, which also rules out a forgotten
            // temporary file.
            EXPECT_EQ(Names(out), before);
        }
    }
    EXPECT_TRUE(fs::is_directory(out / "folder.arc"));
    EXPECT_EQ(ReadFile(out / "readonly.arc"), (Bytes{'o', 'l', 'd'}));
    // Write permission is given back because Windows does not delete a read-only file, and the
    // scratch folder has to be removable.
    fs::permissions(out / "readonly.arc", fs::perms::owner_all, fs::perm_options::add);
}

TEST_F(ArchiverTest, AFailedOrInterruptedCreateLeavesTheOldArchive) {
    const fs::path src = MakeSource(false);
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    const Bytes old = {'o', 'l', 'd'};
    archiver::Options options;
    std::ostringstream messages;
    // Needed because this test calls ScanFolder and the two create functions directly: the tree
    // has to be changed between scanning and writing, which a run through RunArchiver does not
    // allow.
    archiver::Reporter reporter(messages, messages, false);
    for (const bool newer : {false, true}) {
        SCOPED_TRACE(newer ? "newer" : "older");
        const fs::path archive = out / "a.arc";
        WriteFile(archive, old);
        // A file that went away after the folder was read: the failure
        // comes once the archive is half written.
        archiver::SourceNode root;
        ASSERT_TRUE(archiver::ScanFolder(src, root, reporter));
        // Added by hand after the scan, at the end of the sorted children, so that the real
        // entries come before the one that cannot be read.
        archiver::SourceNode gone;
        gone.name = u"zz_gone.txt";
        gone.size = 10;
        gone.path = dir_ / "no such file";
        root.children.push_back(gone);
        const bool ok = newer ? archiver::CreateNewer(root, archive, options, reporter)
                              : archiver::CreateOlder(root, archive, options, reporter);
        EXPECT_FALSE(ok);
        EXPECT_EQ(ReadFile(archive), old);
        EXPECT_EQ(Names(out), std::vector<std::string>{"a.arc"});

        // Interrupted: the same.
        archiver::RequestInterrupt();
        const Result r = Archiver({"create", "--class", newer ? "newer" : "older", src, archive});
        // The request stays set until cleared; left in place, it would also stop the create below,
        // which is expected to succeed.
        archiver::ClearInterrupt();
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(archive), old);
        EXPECT_EQ(Names(out), std::vector<std::string>{"a.arc"});

        // Complete, it replaces the old archive, keeping its permissions.
        fs::permissions(archive, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace);
        ASSERT_EQ(Archiver({"create", "--class", newer ? "newer" : "older", src, archive}).status,
                  0);
        EXPECT_EQ(Names(out), std::vector<std::string>{"a.arc"});
        EXPECT_EQ(Archiver({"test", "--class", newer ? "newer" : "older", archive}).status, 0);
        // Checked only where the file system keeps such bits. Owner-only read and write differs
        // from what a new file usually gets, so a replacement with default permissions would be
        // noticed.
        if (nbx_test::FilesKeepPosixPermissions()) {
            EXPECT_EQ(fs::status(archive).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write);
        }
    }
}

// ---- extraction, watched entry by entry ----

// A reader of made-up entries that lets a test act while the walk opens and
// reads them.
class WatchedReader : public archiver::ArchiveReader {
public:
    // One made-up file: its data is handed out by Read, and checkOk is the answer CloseEntry
    // gives, so a failed check needs no damaged bytes.
    struct Entry {
        std::string name;
        Bytes data;
        bool checkOk = true;
    };
    std::vector<Entry> entries;
    // Called from OpenEntry, which the walk calls after finding the name free and before creating
    // its staged file. That is the gap ExtractionNeverWritesThroughWhatAppearsUnderTheName uses.
    std::function<void(const Entry&)> onOpen;
    // Called at the start of each Read, including the last one that returns 0.
    std::function<void(const Entry&)> onRead;

    bool List(std::vector<archiver::ListedEntry>& out) override {
        out.clear();
        for (const Entry& e : entries) {
            archiver::ListedEntry listed;
            listed.rawName = e.name;
            listed.name = FromUTF8(e.name);
            listed.size = e.data.size();
            listed.checked = true;
            out.push_back(listed);
        }
        return true;
    }
    // The list holds files alone, so the walk has no folder to enter or leave.
    bool Enter(const archiver::ListedEntry&) override { return false; }
    bool Leave() override { return false; }
    bool OpenEntry(const archiver::ListedEntry& listed) override {
        // Entries are found by name, so a test has to give them distinct names; the first match
        // wins.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].name == listed.rawName) {
                open_ = i;
                position_ = 0;
                if (onOpen)
                    onOpen(entries[i]);
                return true;
            }
        }
        return false;
    }
    u32 Read(void* buffer, u32 bytes) override {
        const Entry& e = entries[open_];
        if (onRead)
            onRead(e);
        // Hands out at most what is left and 0 at the end. With the walk's blocks of 65536, 200000
        // bytes come as three full blocks, then 3392, then 0.
        const std::size_t n = std::min<std::size_t>(bytes, e.data.size() - position_);
        if (n)
            std::memcpy(buffer, e.data.data() + position_, n);
        position_ += n;
        return static_cast<u32>(n);
    }
    bool CloseEntry() override { return entries[open_].checkOk; }
    // A different number per entry; equal ones would make the walk refuse the second entry as
    // shared data.
    u64 Place() override { return 1000 + open_; }

private:
    std::size_t open_ = 0;
    std::size_t position_ = 0;
};

// Goes straight to ExtractArchive, as RunArchiver would open a reader of its own. The error text
// is copied out only when the caller asks for it.
int Extract(WatchedReader& reader, const fs::path& target, std::string* err = nullptr) {
    std::ostringstream out;
    std::ostringstream errors;
    archiver::Reporter reporter(out, errors, false);
    const int status = archiver::ExtractArchive(reader, target, reporter);
    if (err)
        *err = errors.str();
    return status;
}

TEST_F(ArchiverTest, ExtractionGivesAFileItsNameOnlyWhenCompleteAndChecked) {
    const fs::path target = dir_ / "out";
    WatchedReader reader;
    reader.entries = {{"a.txt", tavik_test::TextBytes(200000, 1), true},
                      {"bad.txt", tavik_test::TextBytes(1000, 2), false},
                      {"c.txt", {}, true}};
    int reads = 0;
    reader.onRead = [&](const WatchedReader::Entry& e) {
        // While its bytes arrive, nothing has the entry's name yet.
        EXPECT_FALSE(fs::exists(fs::symlink_status(target / e.name))) << e.name;
        ++reads;
    };
    std::string err;
    EXPECT_EQ(Extract(reader, target, &err), 1);
    // Three entries make at least three reads. More than three shows that the name was also
    // checked while an entry was partly read.
    EXPECT_GT(reads, 3);
    EXPECT_NE(err.find("bad.txt"), std::string::npos) << err;
    // bad.txt fails its check and is missing, yet c.txt after it is there: one failed entry does
    // not end the walk.
    EXPECT_EQ(Tree(target),
              (std::map<std::string, Bytes>{{"a.txt", reader.entries[0].data}, {"c.txt", {}}}));

    // Interrupted in the middle of an entry: it stops there, leaving no
    // part of that entry behind.
    const fs::path second = dir_ / "out2";
    // With its check now passing, bad.txt can be missing only because of the interrupt.
    reader.entries[1].checkOk = true;
    reader.onRead = [&](const WatchedReader::Entry& e) {
        if (e.name == "bad.txt")
            archiver::RequestInterrupt();
    };
    EXPECT_EQ(Extract(reader, second, &err), 1);
    archiver::ClearInterrupt();
    EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
    // c.txt is missing as well, because the walk looks for the request before each further entry.
    EXPECT_EQ(Tree(second), (std::map<std::string, Bytes>{{"a.txt", reader.entries[0].data}}));
}

TEST_F(ArchiverTest, ExtractionNeverWritesThroughWhatAppearsUnderTheName) {
    // Between the walk's check that a name is free and the file's creation,
    // something appears under the name: a file, or a link to one elsewhere.
    const fs::path victim = dir_ / "victim.txt";
    std::vector<std::string> kinds = {"file"};
    // A link too, where the system lets this process make one.
    std::error_code noLink;
    // A trial link, since Windows lets only some processes make one. The victim need not exist
    // yet: a link may point to nothing.
    fs::create_symlink(victim, dir_ / "probe.link", noLink);
    if (!noLink) {
        fs::remove(dir_ / "probe.link");
        kinds.push_back("link");
    }
    for (const std::string& kind : kinds) {
        SCOPED_TRACE(kind);
        // Written afresh for each kind, so that a change made in one round cannot affect the next.
        WriteFile(victim, {'v'});
        const fs::path target = dir_ / ("out_" + kind);
        WatchedReader reader;
        reader.entries = {{"a.txt", {'n', 'e', 'w'}, true}, {"b.txt", {'b'}, true}};
        reader.onOpen = [&](const WatchedReader::Entry& e) {
            if (e.name != "a.txt")
                return;
            if (kind == "file")
                WriteFile(target / e.name, {'p'});
            else
                fs::create_symlink(victim, target / e.name);
        };
        std::string err;
        EXPECT_EQ(Extract(reader, target, &err), 1);
        EXPECT_NE(err.find("a.txt"), std::string::npos) << err;
        EXPECT_EQ(ReadFile(victim), Bytes{'v'});
        // Reading through the link gives the victim's 'v' and the planted file gives 'p'; 'n'
        // would mean that the entry was written over it.
        EXPECT_EQ(ReadFile(target / "a.txt"), kind == "file" ? Bytes{'p'} : Bytes{'v'});
        EXPECT_EQ(ReadFile(target / "b.txt"), Bytes{'b'});
        // Exactly these two names: b.txt was still extracted, and the staged file of a.txt is
        // gone.
        EXPECT_EQ(Names(target), (std::vector<std::string>{"a.txt", "b.txt"}));
    }
}

// ---- archives that once passed for sound ----

TEST_F(ArchiverTest, DamagedListsNamesAndChecksFailEveryCommand) {
    using tavik_test::RawEntry;
    // A stored entry listed shorter than its record, and one listed longer.
    RawEntry shorter = RawEntry::File("shorter.txt", tavik_test::TextBytes(100, 1));
    // The record holds 100 bytes but the list says 60; the other entry says 120. Both kinds of
    // disagreement have to be reported instead of giving a cut or incomplete file.
    shorter.size = 60;
    RawEntry longer = RawEntry::File("longer.txt", tavik_test::TextBytes(100, 2));
    longer.size = 120;
    // A first entry whose name has no bytes at all.
    RawEntry nameless = RawEntry::File("", {'e'});
    // Both the length and the closing NUL are taken away, so that no byte of a name remains.
    nameless.nameLength = 0;
    nameless.nameNul = false;
    // One archive with the classes and commands that have to reject it. A null absent means that
    // there is no particular file to look for.
    struct Case {
        const char* what;
        Bytes archive;
        std::vector<const char*> classes;
        std::vector<const char*> commands;  // each exits with 1
        const char* absent;                 // a file extraction must not leave
    };
    const std::vector<const char*> all = {"list", "test", "extract"};
    // For damage in an entry's data or size: list opens no entry, so these cases do not ask it to
    // fail.
    const std::vector<const char*> reading = {"test", "extract"};
    const std::vector<Case> cases = {
        {"a list malformed after its first entry",
         codec_test::ReadTestData("newer-malformed-list.arc"),
         {"newer"},
         all,
         "a.txt"},
        {"names equal ignoring case",
         codec_test::ReadTestData("dup-case-older.arc"),
         {"older", "newer"},
         all,
         "aaaa.txt"},
        {"a fuzzer's find",
         codec_test::ReadTestData("tavik_archive_fuzz-crash-min-192B.arc"),
         {"older", "newer"},
         all,
         nullptr},
        {"a flipped byte in an older TAVIK-N entry",
         codec_test::ReadTestData("older-tavikn-flipped-read-by-newer.arc"),
         {"older", "newer"},
         reading,
         "n.txt"},
        {"a stored entry listed shorter",
         tavik_test::BuildRawArchive({shorter}),
         {"older", "newer"},
         reading,
         "shorter.txt"},
        {"a stored entry listed longer",
         tavik_test::BuildRawArchive({longer}),
         {"older", "newer"},
         reading,
         "longer.txt"},
        {"an empty first name",
         tavik_test::BuildRawArchive({nameless}),
         {"older"},
         {"extract"},
         nullptr},
    };
    for (const Case& c : cases) {
        const fs::path archive = dir_ / "case.arc";
        WriteFile(archive, c.archive);
        for (const char* archiveClass : c.classes) {
            for (const char* command : c.commands) {
                SCOPED_TRACE(std::string(c.what) + ", " + archiveClass + ", " + command);
                const fs::path target = dir_ / "x";
                // Each run needs a fresh target; a leftover from the run before would make extract
                // fail for the wrong reason.
                fs::remove_all(target);
                const Result r = std::string(command) == "extract"
                                     ? Archiver({command, "--class", archiveClass, archive, target})
                                     : Archiver({command, "--class", archiveClass, archive});
                EXPECT_EQ(r.status, 1);
                EXPECT_FALSE(r.err.empty());
                // An archive that cannot be opened ends the run before the target is created, and
                // list and test never make one, so there is nothing further to look at.
                if (!fs::exists(target))
                    continue;
                if (c.absent) {
                    EXPECT_FALSE(fs::exists(target / c.absent));
                }
                // No temporary file is left behind either.
                for (const auto& entry : fs::recursive_directory_iterator(target))
                    EXPECT_EQ(archiver::Describe(entry.path().filename()).find(".part"),
                              std::string::npos);
            }
        }
    }
}

// ---- the command line ----

TEST_F(ArchiverTest, UsageErrorsExitWithOneAndAMessage) {
    const fs::path src = MakeSource(false);
    Result r = Archiver({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: nbx_archiver"), std::string::npos);
    EXPECT_TRUE(r.err.empty());
    // These are turned down by Parse or by the checks in RunArchiver before an archive is opened,
    // so "x" does not have to exist. The empty list stands for a call without a command.
    const std::vector<std::vector<Arg>> bads = {{},
                                                {"frobnicate"},
                                                {"list"},
                                                {"create", src},
                                                {"create", "--encode", "zip", src, dir_ / "a.arc"},
                                                {"list", "--class", "newest", "x"},
                                                {"list", "--bogus", "x"},
                                                {"list", "--encode", "stored", "x"},
                                                {"create", "--class"}};
    for (const std::vector<Arg>& bad : bads) {
        r = Archiver(bad);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("nbx_archiver: "), std::string::npos);
        // Messages belong on the error stream alone, so that a script reading the output never
        // takes one for a result.
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(ArchiverTest, ExtractionWantsANewOrEmptyFolder) {
    const fs::path src = MakeSource(false);
    ASSERT_EQ(Archiver({"create", src, dir_ / "a.arc"}).status, 0);
    fs::create_directories(dir_ / "full");
    WriteFile(dir_ / "full" / "keep.txt", {'k'});
    const Result r = Archiver({"extract", dir_ / "a.arc", dir_ / "full"});
    EXPECT_EQ(r.status, 1);
    // Only keep.txt may be there: the folder is refused before the first entry is read.
    EXPECT_EQ(Tree(dir_ / "full").size(), 1u);
    fs::create_directories(dir_ / "empty");
    EXPECT_EQ(Archiver({"extract", dir_ / "a.arc", dir_ / "empty"}).status, 0);
}

TEST_F(ArchiverTest, TheArchiveMayNotLieInsideItsFolder) {
    const fs::path src = MakeSource(false);
    // The scan would otherwise meet the archive among its own source files; IsInside stops the run
    // first.
    const Result r = Archiver({"create", src, src / "self.arc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(src / "self.arc"));
}

TEST_F(ArchiverTest, NamesAnArchiveCannotHoldAreRefusedWhenCreating) {
    const fs::path src = dir_ / "src";
    // Names one archive entry would stand for twice, and names that could
    // not be extracted on Windows; each case runs where the folder holds its
    // names as distinct files (Windows folders hold none of them).
    for (const char* name : {"a.txt|A.txt", "nul.txt", "back\\slash", "what?"}) {
        SCOPED_TRACE(name);
        fs::remove_all(src);
        fs::create_directories(src);
        std::vector<std::string> names;
        // Splits at '|': "a.txt|A.txt" gives "a.txt" and then "A.txt", and a name without a bar is
        // taken whole. So '|' cannot be part of a name tested here.
        for (std::string rest = name;;) {
            const std::size_t bar = rest.find('|');
            names.push_back(rest.substr(0, bar));
            if (bar == std::string::npos)
                break;
            rest.erase(0, bar + 1);
        }
        for (const std::string& one : names)
            nbx_test::ScratchFolder::WriteFile(src / one, "1");
        // In a folder that ignores case, a.txt and A.txt become one file: one name is found where
        // two were written, and the case is passed over.
        if (Names(src).size() != names.size())
            continue;
        const Result r = Archiver({"create", src, dir_ / "x.arc"});
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(r.err.empty());
        EXPECT_FALSE(fs::exists(dir_ / "x.arc"));
    }
}

TEST_F(ArchiverTest, TheOlderClassRefusesNamesTheCodePageCannotSpell) {
    const char* fox = "\xE7\x8B\x90.txt";
    if (AnsiSpells(fox))
        GTEST_SKIP() << "the ANSI code page spells every name";
    const fs::path src = dir_ / "src";
    fs::create_directories(src);
    WriteFile(src / U8Path(fox), {'x'});
    Result r = Archiver({"create", src, dir_ / "x.arc"});
    EXPECT_EQ(r.status, 1);
    // The message has to point to the way out, which the next run takes with the same folder.
    EXPECT_NE(r.err.find("--class newer"), std::string::npos) << r.err;
    r = Archiver({"create", "--class", "newer", src, dir_ / "y.arc"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// ---- the program itself ----

int RunProgram(const std::vector<fs::path>& arguments, const fs::path& out, const fs::path& err) {
    // Starts the built program as a process of its own, so main, the real streams and the exit
    // status are covered, which Archiver() passes by.
    return nbx_test::RunProgram(nbx_test::InBuildTree(nbx_archiver_program).string(), arguments,
                                out, err);
}

TEST_F(ArchiverTest, TheProgramExitsWithZeroOrOneAndKeepsErrorsOnStderr) {
    const fs::path out = dir_ / "out.txt";
    const fs::path err = dir_ / "err.txt";
    ASSERT_EQ(RunProgram({"--help"}, out, err), 0);
    const Bytes help = ReadFile(out);
    EXPECT_NE(std::string(help.begin(), help.end()).find("usage"), std::string::npos);
    // Help that was asked for is a result and not an error, so it goes to standard output and the
    // error stream stays empty.
    EXPECT_TRUE(ReadFile(err).empty());

    ASSERT_EQ(RunProgram({"list", dir_ / "missing.arc"}, out, err), 1);
    EXPECT_TRUE(ReadFile(out).empty());
    EXPECT_FALSE(ReadFile(err).empty());

    const fs::path src = MakeSource(false);
    const fs::path archive = dir_ / "p.arc";
    ASSERT_EQ(
        RunProgram({"create", "--class", "older", "--encode", "stored", src, archive}, out, err),
        0);
    // No class is given: the default has to read what "--class older" wrote.
    ASSERT_EQ(RunProgram({"test", archive}, out, err), 0);
    EXPECT_TRUE(ReadFile(err).empty());
}

}  // namespace
