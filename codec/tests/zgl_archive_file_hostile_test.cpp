// Hostile archives: huge counts and lengths, short and malformed directory
// records, cycles and deep nesting, chunks that overrun their parent,
// truncated and damaged files. Each must fail cleanly, without a large
// allocation (the sanitizer build refuses any allocation above 64 MiB here)
// and without handing out wrong data for a checked entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/byte_order.h"
#include "codec/archive/zgl_archive_file.h"
#include "codec/tests/crypt_test_files.h"
#include "codec/tests/test_data.h"
#include "codec/tests/zgl_archive_file_fixtures.h"
#include "testing/xorshift_random.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() {
    return "max_allocation_size_mb=64:allocator_may_return_null=0";
}
#endif

namespace {

using crypt_test::PatternBytes;
using nbx_test::MemoryFile;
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

TEST(ZGLArchiveHostile, HugeCountsAreRefusedWithoutAllocatingForThem) {
    std::vector<RawItem> items = {RawFile("a", Tiny()), RawFile("b", Tiny())};
    for (RawItem& item : items) {
        item.hasOffset = true;
        item.offset = 16 + RawDirEntry(items, 0).size();
    }
    for (u32 count : {3u, 0x10000u, 0xFFFFFFFFu}) {
        Reader r(ArchiveWithDirectoryContent(RawDirEntry(items, count)));
        EXPECT_EQ(r.opened, 1) << count;
    }
}

// A level and a file inside it, as a root entry.
Bytes ArchiveWithSubLevelContent(const Bytes& dirContent) {
    Bytes level = RawChunk("DirEntry", dirContent);
    Append(level, RawChunk("filedata", Tiny()));
    return RawArchive(RawLevel({RawDirectory("sub", level), RawFile("top", Tiny())}));
}

// A list that goes wrong part way would otherwise pass for a shorter, sound
// one: its level cannot be read at all.
TEST(ZGLArchiveHostile, AMalformedListMakesItsLevelUnreadable) {
    const std::vector<RawItem> good = {RawFile("first", Tiny())};
    struct Case {
        const char* what;
        Bytes content;  // the list: count 2, a good entry, a damaged one
    };
    RawItem second = RawFile("second", Tiny());
    const Bytes whole = RawDirEntry({second}, 1);
    const Bytes entry(whole.begin() + 4, whole.end());
    std::vector<Case> cases;
    auto add = [&](const char* what, const Bytes& tail) {
        Bytes content = RawDirEntry(good, 2);
        Append(content, tail);
        cases.push_back({what, content});
    };
    add("no second entry", {});
    add("short fixed part", Bytes(entry.begin(), entry.begin() + 20));
    add("short name", Bytes(entry.begin(), entry.end() - 3));
    Bytes hugeExtra = entry;
    nbxStoreLE32(hugeExtra.data() + 32, 0xFFFFFFF0u);
    add("huge extra length", hugeExtra);
    Bytes hugeName = entry;
    nbxStoreLE32(hugeName.data() + 36, 0x7FFFFFFFu);
    add("huge name length", hugeName);
    Bytes emptyName = entry;
    nbxStoreLE32(emptyName.data() + 36, 0);
    add("zero name length", emptyName);
    Bytes unterminated = entry;
    unterminated.back() = 'x';
    add("name without NUL", unterminated);
    cases.push_back({"a record too short for its count", Bytes{5, 0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reader root(ArchiveWithDirectoryContent(c.content));
        EXPECT_EQ(root.opened, 1);
        Reader sub(ArchiveWithSubLevelContent(c.content));
        ASSERT_EQ(sub.opened, 0);
        EXPECT_EQ(sub.archive.DescendDirectory(u"sub", nullptr), 1);
        EXPECT_EQ(sub.archive.GetCurrentPath().CompareWide(u""), 0);
        EXPECT_FALSE(sub.archive.IsExistingFile(u"sub\\first"));
        EXPECT_EQ(sub.archive.OpenFile(u"sub\\first", 0x12), nullptr);
        EXPECT_EQ(ListedFiles(sub.archive, u"sub"), 0u);
        EXPECT_TRUE(sub.archive.IsExistingFile(u"top"));
    }
    // The same list whole reads.
    Bytes content = RawDirEntry(good, 2);
    Append(content, entry);
    Reader sound(ArchiveWithSubLevelContent(content));
    ASSERT_EQ(sound.opened, 0);
    EXPECT_EQ(ListedFiles(sound.archive, u"sub"), 2u);
    // The archive that showed it: 1 of its 3 entries read, and success.
    Reader reproduced(codec_test::ReadTestData("newer-malformed-list.arc"));
    EXPECT_EQ(reproduced.opened, 1);
}

// Names are found ignoring ASCII case: of two equal names one would be
// listed and never found, or found in the other's place.
TEST(ZGLArchiveHostile, EqualNamesMakeALevelUnreadable) {
    const std::vector<std::vector<std::string>> lists = {
        {"same", "same"}, {"same", "SAME"}, {"b", "Same", "a", "sAmE"}, {"x", "y", "Y"}};
    for (const std::vector<std::string>& names : lists) {
        SCOPED_TRACE(names.back());
        std::vector<RawItem> items;
        for (const std::string& name : names)
            items.push_back(RawFile(name, Tiny()));
        Reader root(RawArchive(RawLevel(items)));
        EXPECT_EQ(root.opened, 1);
        Reader sub(
            RawArchive(RawLevel({RawDirectory("sub", RawLevel(items)), RawFile("top", Tiny())})));
        ASSERT_EQ(sub.opened, 0);
        EXPECT_EQ(sub.archive.DescendDirectory(u"sub", nullptr), 1);
        EXPECT_FALSE(sub.archive.IsExistingFile(u"sub\\same"));
        EXPECT_TRUE(sub.archive.IsExistingFile(u"top"));
    }
    Reader older(codec_test::ReadTestData("dup-case-older.arc"));
    EXPECT_EQ(older.opened, 1);

    // Nor does the writer take such a list, at the root or below.
    ZGLArchiveFile::DirectoryList equal;
    ZGLArchiveFile::EntryFields fields;
    ASSERT_GE(equal.AddEntry(u"name", fields, nullptr), 0);
    ASSERT_GE(equal.AddEntry(u"NAME", fields, nullptr), 0);
    MemoryFile out;
    ZGLArchiveFile writer;
    EXPECT_EQ(writer.Open(&out, false, ZGLArchiveFile::kOpenCreate, &equal), 1);
    ZGLArchiveFile::DirectoryList root;
    fields.attributes = ZGLArchiveFile::kAttributeDirectory;
    ASSERT_GE(root.AddEntry(u"sub", fields, nullptr), 0);
    ASSERT_EQ(writer.Open(&out, false, ZGLArchiveFile::kOpenCreate, &root), 0);
    EXPECT_EQ(writer.DescendDirectory(u"sub", &equal), 1);
    writer.Close();
}

// A stored entry is its chunk: listed shorter, its data would come out cut
// short; listed longer, it would end early. Either is damage.
TEST(ZGLArchiveHostile, AStoredEntryIsExactlyItsChunk) {
    const Bytes data = PatternBytes(100, 5);
    RawItem shorter = RawFile("shorter", data);
    shorter.size = 60;
    RawItem longer = RawFile("longer", data);
    longer.size = 101;
    Reader r(RawArchive(RawLevel({shorter, longer, RawFile("exact", data)})));
    ASSERT_EQ(r.opened, 0);
    for (const char16_t* name : {u"shorter", u"longer"}) {
        for (bool streaming : {true, false})
            EXPECT_EQ(r.archive.DescendFile(name, nullptr, streaming), 1);
        EXPECT_EQ(r.archive.OpenFile(name, 0x12), nullptr);
    }
    ASSERT_EQ(r.archive.DescendFile(u"exact", nullptr, true), 0);
    EXPECT_EQ(ReadAll(r.archive.AsInputStream()), data);
    EXPECT_FALSE(r.archive.AscendFile());
    SFileInterface* exact = r.archive.OpenFile(u"exact", 0x12);
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(ReadAll(exact->AsInputStream()), data);
    delete exact;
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
            NBX_IGNORE_STATUS(archive.AscendFile(), "hostile bytes: only a clean close matters");
        }
    }
    if (archive.DescendDirectory(u"sub", nullptr) == 0 &&
        archive.DescendFile(u"both", u"pw", true) == 0) {
        ReadAll(archive.AsInputStream(), 0x10000);
        NBX_IGNORE_STATUS(archive.AscendFile(), "hostile bytes: only a clean close matters");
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
    nbx_test::Random random(12345);
    for (int trial = 0; trial < 160; ++trial) {
        Bytes damaged = whole;
        const std::size_t at = random.Below(static_cast<u32>(damaged.size()));
        damaged[at] ^= static_cast<u8>(1u << random.Below(8));
        SCOPED_TRACE(at);
        ExerciseEverything(damaged);
    }
}

}  // namespace
