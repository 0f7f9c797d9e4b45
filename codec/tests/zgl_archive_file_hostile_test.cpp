// Hostile archives: huge counts and lengths, short and malformed directory
// records, cycles and deep nesting, chunks that overrun their parent,
// truncated and damaged files. Each must fail cleanly, without a large
// allocation (the sanitizer build refuses any allocation above 64 MiB here)
// and without handing out wrong data for a checked entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/byte_order.h"
#include "codec/tests/crypt_test_files.h"
#include "codec/tests/zgl_archive_file_fixtures.h"
#include "codec/archive/zgl_archive_file.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() {
    return "max_allocation_size_mb=64:allocator_may_return_null=0";
}
#endif

namespace {

using crypt_test::MemoryFile;
using crypt_test::PatternBytes;
using SSystem::SFileInterface;
using SSystem::SObjectArray;
using SSystem::SString;
using TAVIK::ZGLArchiveFile;
using namespace zgl_test;

struct Reader {
    explicit Reader(const Bytes& bytes) : file(new MemoryFile(bytes)) {
        opened = archive.Open(file, true, 0, nullptr);
        if (opened != 0)
            delete file;
    }
    MemoryFile* file;
    ZGLArchiveFile archive;
    NBXError opened;
};

u32 ListedFiles(ZGLArchiveFile& archive, const char16_t* path) {
    SObjectArray<SString> list;
    archive.ListFiles(list, path);
    return list.GetLength();
}

Bytes Tiny() {
    return Bytes{1, 2, 3};
}

// A root directory record with its raw content, followed by one file.
Bytes ArchiveWithDirectoryContent(const Bytes& dirContent) {
    Bytes level = RawChunk("DirEntry", dirContent);
    Append(level, RawChunk("filedata", Tiny()));
    return RawArchive(level);
}

// ---- directory records ----

TEST(ZGLArchiveHostile, HugeCountsAreBoundedByTheRecord) {
    std::vector<RawItem> items = {RawFile("a", Tiny()), RawFile("b", Tiny())};
    for (RawItem& item : items) {
        item.hasOffset = true;
        item.offset = 16 + RawDirEntry(items, 0).size();
    }
    Reader r(ArchiveWithDirectoryContent(RawDirEntry(items, 0xFFFFFFFFu)));
    ASSERT_EQ(r.opened, 0);
    EXPECT_EQ(r.archive.GetCurrentDirectory()->GetCount(), 2u);
    EXPECT_EQ(ListedFiles(r.archive, u""), 2u);
}

TEST(ZGLArchiveHostile, MalformedEntriesEndTheListButNotTheArchive) {
    const std::vector<RawItem> good = {RawFile("first", Tiny())};
    struct Case {
        const char* what;
        Bytes tail;  // the second entry, damaged
    };
    RawItem second = RawFile("second", Tiny());
    const Bytes whole = RawDirEntry({second}, 1);
    const Bytes entry(whole.begin() + 4, whole.end());
    std::vector<Case> cases;
    cases.push_back({"short fixed part", Bytes(entry.begin(), entry.begin() + 20)});
    cases.push_back({"short name", Bytes(entry.begin(), entry.end() - 3)});
    Bytes hugeExtra = entry;
    nbxStoreLE32(hugeExtra.data() + 32, 0xFFFFFFF0u);
    cases.push_back({"huge extra length", hugeExtra});
    Bytes hugeName = entry;
    nbxStoreLE32(hugeName.data() + 36, 0x7FFFFFFFu);
    cases.push_back({"huge name length", hugeName});
    Bytes emptyName = entry;
    nbxStoreLE32(emptyName.data() + 36, 0);
    cases.push_back({"zero name length", emptyName});
    Bytes unterminated = entry;
    unterminated.back() = 'x';
    cases.push_back({"name without NUL", unterminated});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes content = RawDirEntry(good, 2);
        Append(content, c.tail);
        Reader r(ArchiveWithDirectoryContent(content));
        ASSERT_EQ(r.opened, 0);
        EXPECT_EQ(r.archive.GetCurrentDirectory()->GetCount(), 1u);
        EXPECT_TRUE(r.archive.IsExistingFile(u"first"));
        EXPECT_FALSE(r.archive.IsExistingFile(u"second"));
    }
    // A record too short for its count.
    Reader r(ArchiveWithDirectoryContent(Bytes{5, 0}));
    ASSERT_EQ(r.opened, 0);
    EXPECT_EQ(r.archive.GetCurrentDirectory()->GetCount(), 0u);
}

TEST(ZGLArchiveHostile, ContainersThatAreNoArchivesDoNotOpen) {
    const Bytes good = RawArchive(RawLevel({RawFile("a", Tiny())}));
    Bytes wrongMagic = good;
    wrongMagic[5] = 0x1B;
    Bytes headerOnly(good.begin(), good.begin() + 64);
    Bytes notADirectory = RawArchive(RawChunk("filedata", Tiny()));
    Bytes overlong = good;  // the directory claims more than the file holds
    nbxStoreLE64(overlong.data() + 64 + 8, 1u << 20);
    for (const Bytes* bytes : {&wrongMagic, &headerOnly, &notADirectory, &overlong}) {
        MemoryFile file(*bytes);
        ZGLArchiveFile archive;
        EXPECT_EQ(archive.Open(&file, false, 0, nullptr), 1);
        EXPECT_EQ(archive.GetCurrentDirectory(), nullptr);
        EXPECT_FALSE(archive.IsExistingFile(u"a"));
    }
}

// ---- where entries point ----

TEST(ZGLArchiveHostile, EntriesThatPointBackAreCycles) {
    // A sub-directory whose own entry points at its own directory record.
    RawItem loop = RawDirectory("loop", Bytes{});
    loop.hasOffset = true;
    loop.offset = 0;
    const Bytes inner = RawLevel({loop, RawFile("f", Tiny())});
    Reader r(RawArchive(RawLevel({RawDirectory("d", inner)})));
    ASSERT_EQ(r.opened, 0);
    ASSERT_EQ(r.archive.DescendDirectory(u"d", nullptr), 0);
    EXPECT_EQ(r.archive.DescendDirectory(u"loop", nullptr), 1);
    EXPECT_EQ(r.archive.DescendFile(u"loop", nullptr, true), 1);
    EXPECT_EQ(r.archive.GetCurrentPath().CompareWide(u"d"), 0);
    EXPECT_EQ(r.archive.AscendDirectory(), 0);
    EXPECT_TRUE(r.archive.IsExistingFile(u"d\\f"));
    EXPECT_TRUE(r.archive.IsExistingFile(u"d\\loop"));
    EXPECT_FALSE(r.archive.IsExistingFile(u"d\\loop\\f"));

    // An entry pointing into its own directory record, at a complete level
    // hidden inside a name: followed, it would make the record its own child.
    RawItem fake = RawFile("", Tiny());
    const Bytes hidden = RawChunk("filedata", RawLevel({RawFile("g", Tiny())}));
    fake.name = std::string(hidden.begin(), hidden.end());  // names end at their first NUL
    RawItem pointer = RawDirectory("p", Bytes{});
    pointer.hasOffset = true;
    // Count, then "p"'s entry (fixed 36 + extra 0 + name length 4 + "p\0"),
    // then the fake entry's fixed part and name length: its name's bytes.
    pointer.offset = 16 + 4 + (36 + 4 + 2) + 36 + 4;
    Reader s(RawArchive(RawLevel({pointer, fake})));
    ASSERT_EQ(s.opened, 0);
    EXPECT_EQ(s.archive.DescendDirectory(u"p", nullptr), 1);
    EXPECT_EQ(s.archive.DescendFile(u"p", nullptr, true), 1);
    EXPECT_EQ(s.archive.OpenFile(u"p", 0x12), nullptr);
    EXPECT_FALSE(s.archive.IsExistingFile(u"p\\g"));
}

TEST(ZGLArchiveHostile, AChildLongerThanItsParentIsRefused) {
    Bytes bytes = RawArchive(RawLevel({RawFile("x", PatternBytes(100, 1)), RawFile("y", Tiny())}));
    Reader probe(bytes);
    const ZGLArchiveFile::DirectoryList* level = probe.archive.GetCurrentDirectory();
    const u64 headerAt = level->contentStart + level->Find(u"x")->GetOffset();
    nbxStoreLE64(bytes.data() + headerAt + 8, 100000);
    Reader r(bytes);
    ASSERT_EQ(r.opened, 0);
    EXPECT_EQ(r.archive.DescendFile(u"x", nullptr, true), 1);
    EXPECT_EQ(r.archive.OpenFile(u"x", 0x12), nullptr);
    // The archive stays usable.
    SFileInterface* y = r.archive.OpenFile(u"y", 0x12);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(ReadAll(y->AsInputStream()), Tiny());
    delete y;

    // An entry whose offset lies beyond its level.
    Bytes far = RawArchive(RawLevel({RawFile("z", Tiny())}));
    nbxStoreLE64(far.data() + 64 + 16 + 4 + 16, 1u << 30);
    Reader f(far);
    ASSERT_EQ(f.opened, 0);
    EXPECT_EQ(f.archive.DescendFile(u"z", nullptr, true), 1);
    EXPECT_EQ(f.archive.OpenFile(u"z", 0x12), nullptr);
}

TEST(ZGLArchiveHostile, NestingIsLimited) {
    // Levels nested deeper than the limit, each holding a file "f".
    const u32 levels = ZGLArchiveFile::kMaxDirectoryDepth + 2;
    Bytes level = RawLevel({RawFile("f", Tiny())});
    for (u32 i = 0; i < levels; ++i)
        level = RawLevel({RawDirectory("d", level), RawFile("f", Tiny())});
    Reader r(RawArchive(level));
    ASSERT_EQ(r.opened, 0);
    std::u16string path;
    for (u32 depth = 0; depth <= levels; ++depth) {
        const bool reachable = depth <= ZGLArchiveFile::kMaxDirectoryDepth;
        EXPECT_EQ(r.archive.IsExistingFile((path + u"f").c_str()), reachable) << depth;
        path += u"d\\";
    }
}

TEST(ZGLArchiveHostile, NamesNeverClimbOrSplit) {
    const Bytes inner = RawLevel({RawFile("f", Tiny())});
    Reader r(RawArchive(RawLevel({RawFile("top", Tiny()), RawDirectory("a\\b", inner),
                                  RawDirectory("sub", inner), RawDirectory("..", inner)})));
    ASSERT_EQ(r.opened, 0);
    EXPECT_FALSE(r.archive.IsExistingFile(u"sub\\..\\top"));
    EXPECT_EQ(r.archive.DescendDirectory(u"a\\b", nullptr), 1);
    EXPECT_FALSE(r.archive.IsExistingFile(u"a\\b\\f"));
    // ".." is an ordinary name inside the archive.
    EXPECT_TRUE(r.archive.IsExistingFile(u"..\\f"));
    EXPECT_EQ(r.archive.GetCurrentPath().CompareWide(u".."), 0);
    EXPECT_TRUE(r.archive.IsExistingFile(u"sub\\f"));
}

// ---- damaged and truncated files ----

DirTree CheckedTree() {
    DirTree root;
    root.files = {{u"plain", 0, PatternBytes(300, 1), 0, {}},
                  {u"coded", ZGLArchiveFile::kEncodeTAVIKN, PatternBytes(2000, 2), 8, {}},
                  {u"crypt", ZGLArchiveFile::kEncodeCrypt, PatternBytes(150, 3), 8, {}}};
    DirTree sub;
    sub.name = u"sub";
    sub.files = {{u"both", ZGLArchiveFile::kEncodeCryptTAVIKN, PatternBytes(700, 4), 8, {}}};
    root.dirs = {sub};
    return root;
}

struct KnownEntry {
    const char16_t* path;
    Bytes data;
};

std::vector<KnownEntry> KnownEntries() {
    return {{u"plain", PatternBytes(300, 1)},
            {u"coded", PatternBytes(2000, 2)},
            {u"crypt", PatternBytes(150, 3)},
            {u"sub\\both", PatternBytes(700, 4)}};
}

// Every way of reading must end; a checked entry gives its data or nothing.
void ExerciseEverything(const Bytes& bytes) {
    Reader r(bytes);
    if (r.opened != 0)
        return;
    ZGLArchiveFile& archive = r.archive;
    archive.password = u"pw";
    for (const KnownEntry& known : KnownEntries()) {
        const bool checked = archive.IsEntryChecked(known.path);
        SFileInterface* file = archive.OpenFile(known.path, 0x12);
        if (file) {
            const Bytes got = ReadAll(file->AsInputStream());
            if (checked) {
                EXPECT_EQ(got, known.data);
            }
            delete file;
        }
    }
    ListedFiles(archive, u"");
    ListedFiles(archive, u"sub");
    for (const char16_t* name : {u"plain", u"coded", u"crypt"}) {
        if (archive.DescendFile(name, u"pw", true) == 0) {
            ReadAll(archive.AsInputStream(), 999);
            archive.AscendFile();
        }
    }
    if (archive.DescendDirectory(u"sub", nullptr) == 0 &&
        archive.DescendFile(u"both", u"pw", true) == 0) {
        ReadAll(archive.AsInputStream(), 0x10000);
        archive.AscendFile();
    }
}

TEST(ZGLArchiveHostile, TruncatedArchivesFailCleanly) {
    const Bytes whole = WriteTree(CheckedTree(), u"pw");
    for (std::size_t n = 0; n < whole.size(); n += (n < 160 ? 1 : 19)) {
        SCOPED_TRACE(n);
        ExerciseEverything(Bytes(whole.begin(), whole.begin() + n));
    }
}

TEST(ZGLArchiveHostile, DamagedBytesNeverYieldWrongCheckedData) {
    const Bytes whole = WriteTree(CheckedTree(), u"pw");
    u32 x = 12345;
    for (int trial = 0; trial < 160; ++trial) {
        x = x * 1103515245u + 12345u;
        Bytes damaged = whole;
        const std::size_t at = (x >> 8) % damaged.size();
        damaged[at] ^= static_cast<u8>(1u << ((x >> 3) & 7));
        SCOPED_TRACE(at);
        ExerciseEverything(damaged);
    }
}

}  // namespace
