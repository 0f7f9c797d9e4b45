// nbx_archiver end to end: create, list, test and extract with both classes
// and every encode type, the form the patch tool's build uses, damaged and
// hostile archives, and the program's exit status and streams.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/file/memory_file.h"
#include "base/file/raw_file.h"
#include "base/string/string.h"
#include "codec/archive/tavik_archive.h"
#include "codec/tests/tavik_archive_helpers.h"
#include "tools/archiver/archiver.h"

namespace {

namespace fs = std::filesystem;
using archiver::FromUTF8;
using archiver::NameOfPath;
using tavik_test::Bytes;
using A = TAVIKArchive;

struct Result {
    int status;
    std::string out;
    std::string err;
};

// Arguments are UTF-8 text or paths.
struct Arg {
    Arg(const char* text) : value(FromUTF8(text)) {}        // NOLINT
    Arg(const fs::path& path) : value(NameOfPath(path)) {}  // NOLINT
    std::u16string value;
};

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
    return archiver::PathFromName(FromUTF8(utf8));
}

void WriteFile(const fs::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file and folder under root, by relative path ("/" after folders),
// with the files' bytes.
std::map<std::string, Bytes> Tree(const fs::path& root) {
    std::map<std::string, Bytes> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string relative = archiver::Describe(fs::relative(entry.path(), root));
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
    const EString ansi(wide.c_str());
    const EWideString back(ansi.GetText());
    return std::u16string(back.GetText(), back.GetLength()) == wide;
}

class ArchiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // One folder per test and process (the program runs once per code
        // page, possibly at the same time); parameterised names hold "/".
#ifdef _WIN32
        const int pid = _getpid();
#else
        const int pid = static_cast<int>(getpid());
#endif
        std::string name = "nbx_archiver_" + std::to_string(pid) + "_" + info->test_suite_name() +
                           "_" + info->name();
        for (char& c : name) {
            if (c == '/')
                c = '_';
        }
        dir_ = fs::temp_directory_path() / name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // A tree with nested folders, an empty file, an empty folder, text,
    // noise and a non-ASCII name.
    fs::path MakeSource(bool wideNames) {
        const fs::path src = dir_ / "src";
        fs::create_directories(src / "sub" / "deeper");
        fs::create_directories(src / "empty folder");
        WriteFile(src / "readme.txt", tavik_test::TextBytes(1000, 1));
        WriteFile(src / "empty.bin", {});
        WriteFile(src / "sub" / "noise.bin", tavik_test::RandomBytes(150001, 2));
        WriteFile(src / "sub" / "deeper" / "text.txt", tavik_test::TextBytes(300000, 3));
        if (AnsiSpells("caf\xC3\xA9.txt"))
            WriteFile(src / U8Path("caf\xC3\xA9.txt"), tavik_test::TextBytes(10, 4));
        if (wideNames)
            WriteFile(src / "sub" / U8Path("\xE7\x8B\x90\xE3\x81\xAE\xE7\xAA\x93.txt"),
                      tavik_test::TextBytes(5000, 5));
        return src;
    }

    fs::path dir_;
};

// ---- round trips ----

struct ClassAndType {
    const char* archiveClass;
    const char* encode;
};

class ArchiverRoundTripTest : public ArchiverTest,
                              public ::testing::WithParamInterface<ClassAndType> {};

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

    r = Archiver({"list", "--class", param.archiveClass, archive});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("sub/deeper/text.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("300000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("empty folder/"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(param.encode), std::string::npos) << r.out;

    r = Archiver({"test", "--class", param.archiveClass, "--password", password, archive});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" 0 failed"), std::string::npos) << r.out;

    r = Archiver(
        {"extract", "--class", param.archiveClass, "--password", password, archive, target});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Tree(target), Tree(src));

    const bool coded = std::string(param.encode) != "stored";
    if (coded) {
        // A wrong password fails every entry that holds data.
        r = Archiver({"test", "--class", param.archiveClass, "--password", "wrong", archive});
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
        EXPECT_FALSE(fs::exists(dir_ / "x.arc"));
    }
}

TEST_F(ArchiverTest, EitherClassReadsWhatTheOtherWrote) {
    const fs::path src = MakeSource(false);
    for (const char* writer : {"older", "newer"}) {
        for (const char* encode : {"stored", "cipher", "tavik-n+cipher"}) {
            SCOPED_TRACE(std::string(writer) + " " + encode);
            const fs::path archive = dir_ / (std::string(writer) + encode + ".arc");
            ASSERT_EQ(Archiver({"create", "--class", writer, "--encode", encode, "--password", "k",
                                src, archive})
                          .status,
                      0);
            const char* reader = std::string(writer) == "older" ? "newer" : "older";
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
    ASSERT_NE(root.Find("sub"), nullptr);
    EXPECT_TRUE(root.Find("sub")->IsDirectory());
    EXPECT_EQ(root.Find("readme.txt")->encodeType, A::kEncodeStored);
    EXPECT_EQ(root.Find("readme.txt")->size, 1000u);
    ASSERT_EQ(reader.EnterDirectory("sub", nullptr), NBX_SUCCESS);
    ASSERT_EQ(reader.EnterDirectory("deeper", nullptr), NBX_SUCCESS);
    const tavik_test::EntryRead read = tavik_test::ReadEntry(reader, "text.txt", nullptr, 1);
    EXPECT_EQ(read.open, NBX_SUCCESS);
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
    EXPECT_NE(r.err.find("a.txt"), std::string::npos) << r.err;
    r = Archiver({"extract", archive, dir_ / "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir_ / "out" / "a.txt"));
}

TEST_F(ArchiverTest, ANonArchiveAndAMissingFileFail) {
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
    EMemoryFile memory;
    EXPECT_EQ(memory.Create(0), NBX_SUCCESS);
    {
        A archive;
        A::EDirectory list;
        for (const std::string& name : names)
            list.SetAt(name.c_str(), tavik_test::MakeInfo(name.c_str(), 4, 0, 0));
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
    const std::vector<std::string> hostile = {
        "..",  "../escaped.txt", "..\\escaped2.txt", "sub/escaped3.txt", "C:escaped4.txt", ".",
        "CON", "nul.txt",        "trailing.",        "trailing ",        "x\x01y",         "a|b"};
    std::vector<std::string> names = hostile;
    names.push_back("good.txt");
    const fs::path archive = WriteNamedArchive(dir_ / "hostile.arc", names);
    const fs::path target = dir_ / "deep" / "target";
    const Result r = Archiver({"extract", archive, target});
    EXPECT_EQ(r.status, 1);
    // One refusal per hostile name, and the good entry extracted.
    std::size_t refusals = 0;
    for (std::size_t at = 0; (at = r.err.find("refused", at)) != std::string::npos; ++at)
        ++refusals;
    EXPECT_EQ(refusals, hostile.size()) << r.err;
    EXPECT_EQ(Tree(target),
              (std::map<std::string, Bytes>{{"good.txt", Bytes{'e', 'v', 'i', 'l'}}}));
    // Nothing appeared beside or above the target.
    EXPECT_EQ(Tree(dir_ / "deep"),
              (std::map<std::string, Bytes>{{"target/", {}},
                                            {"target/good.txt", Bytes{'e', 'v', 'i', 'l'}}}));
    for (const char* name : {"escaped.txt", "escaped2.txt", "escaped4.txt"})
        EXPECT_FALSE(fs::exists(dir_ / name)) << name;
}

TEST_F(ArchiverTest, HostileLayoutsAreRefusedWithoutWritingTwice) {
    using tavik_test::RawEntry;
    // Two directories sharing one record, each holding two directories that
    // share one record, and so on: walking it naively doubles per level.
    std::vector<RawEntry> level = {RawEntry::File("leaf.txt", {'x'})};
    for (int i = 0; i < 30; ++i) {
        RawEntry a = RawEntry::Directory("a", level);
        RawEntry b = RawEntry::Directory("b", {});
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
        EXPECT_NE(r.err.find("shares its data"), std::string::npos) << r.err.substr(0, 500);
        r = Archiver({"test", "--class", archiveClass, shared});
        EXPECT_EQ(r.status, 1);
    }
    // Duplicate names and a record claiming more than the archive holds.
    std::vector<RawEntry> dups = {RawEntry::File("same", {'1'}), RawEntry::File("SAME", {'2'})};
    RawEntry longer = RawEntry::File("long", {'3'});
    longer.recordLength = 1 << 20;
    dups.push_back(longer);
    const fs::path archive = dir_ / "dups.arc";
    WriteFile(archive, tavik_test::BuildRawArchive(dups));
    for (const char* archiveClass : {"older", "newer"}) {
        SCOPED_TRACE(archiveClass);
        const fs::path target = dir_ / (std::string("dups_") + archiveClass);
        const Result r = Archiver({"extract", "--class", archiveClass, archive, target});
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(fs::exists(target / "long"));
        EXPECT_LE(Tree(target).size(), 1u);
    }
}

// ---- the command line ----

TEST_F(ArchiverTest, UsageErrorsExitWithOneAndAMessage) {
    const fs::path src = MakeSource(false);
    Result r = Archiver({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: nbx_archiver"), std::string::npos);
    EXPECT_TRUE(r.err.empty());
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
    EXPECT_EQ(Tree(dir_ / "full").size(), 1u);
    fs::create_directories(dir_ / "empty");
    EXPECT_EQ(Archiver({"extract", dir_ / "a.arc", dir_ / "empty"}).status, 0);
}

TEST_F(ArchiverTest, TheArchiveMayNotLieInsideItsFolder) {
    const fs::path src = MakeSource(false);
    const Result r = Archiver({"create", src, src / "self.arc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(src / "self.arc"));
}

TEST_F(ArchiverTest, NamesAnArchiveCannotHoldAreRefusedWhenCreating) {
    const fs::path src = dir_ / "src";
    fs::create_directories(src);
#ifdef _WIN32
    GTEST_SKIP() << "Windows folders hold none of these names";
#else
    // Names one archive entry would stand for twice, and names that could
    // not be extracted on Windows.
    for (const char* name : {"a.txt|A.txt", "nul.txt", "back\\slash", "what?"}) {
        SCOPED_TRACE(name);
        fs::remove_all(src);
        fs::create_directories(src);
        std::string names = name;
        for (std::size_t bar; (bar = names.find('|')) != std::string::npos;) {
            WriteFile(src / names.substr(0, bar), {'1'});
            names.erase(0, bar + 1);
        }
        WriteFile(src / names, {'2'});
        const Result r = Archiver({"create", src, dir_ / "x.arc"});
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(r.err.empty());
        EXPECT_FALSE(fs::exists(dir_ / "x.arc"));
    }
#endif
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
    EXPECT_NE(r.err.find("--class newer"), std::string::npos) << r.err;
    r = Archiver({"create", "--class", "newer", src, dir_ / "y.arc"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// ---- the program itself ----

#ifdef _WIN32
std::string ProgramCommand() {
    // The build's path is a Unix path under wine: reach it through Z:.
    std::string path = NBX_ARCHIVER_PROGRAM;
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return "\"" + path + "\"";
}
#else
std::string ProgramCommand() {
    return std::string("'") + NBX_ARCHIVER_PROGRAM + "'";
}
#endif

int RunProgram(const std::string& arguments, const fs::path& out, const fs::path& err) {
    const std::string command = ProgramCommand() + " " + arguments + " >\"" + out.string() +
                                "\" 2>\"" + err.string() + "\"";
#ifdef _WIN32
    // cmd.exe strips the outer quotes of its command line.
    const int status = std::system(("\"" + command + "\"").c_str());
    return status;
#else
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

TEST_F(ArchiverTest, TheProgramExitsWithZeroOrOneAndKeepsErrorsOnStderr) {
    const fs::path out = dir_ / "out.txt";
    const fs::path err = dir_ / "err.txt";
    ASSERT_EQ(RunProgram("--help", out, err), 0);
    const Bytes help = ReadFile(out);
    EXPECT_NE(std::string(help.begin(), help.end()).find("usage"), std::string::npos);
    EXPECT_TRUE(ReadFile(err).empty());

    ASSERT_EQ(RunProgram("list \"" + (dir_ / "missing.arc").string() + "\"", out, err), 1);
    EXPECT_TRUE(ReadFile(out).empty());
    EXPECT_FALSE(ReadFile(err).empty());

    const fs::path src = MakeSource(false);
    const fs::path archive = dir_ / "p.arc";
    ASSERT_EQ(RunProgram("create --class older --encode stored \"" + src.string() + "\" \"" +
                             archive.string() + "\"",
                         out, err),
              0);
    ASSERT_EQ(RunProgram("test \"" + archive.string() + "\"", out, err), 0);
    EXPECT_TRUE(ReadFile(err).empty());
}

}  // namespace
