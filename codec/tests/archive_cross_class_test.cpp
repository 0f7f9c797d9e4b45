// The two archive classes on one format: what the older class (TAVIKArchive
// on the record container) writes the newer one (ZGLArchiveFile on the
// chunked container) reads, and the reverse, for the encode types both
// support; and the stated differences as expected results: the sort orders
// (A-Z folded to a-z against a-z folded to A-Z), the types only the older
// class knows, and the TAVIK-N entries, whose older form carries an XOR sum
// after the code and whose newer form carries a CRC-32 instead.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/archive/tavik_archive.h"
#include "codec/archive/zgl_archive_file.h"
#include "codec/tests/crypt_test_files.h"
#include "codec/tests/tavik_archive_helpers.h"
#include "codec/tests/test_data.h"
#include "codec/tests/zgl_archive_file_fixtures.h"

namespace {

using SSystem::SFileInterface;
using SSystem::SObjectArray;
using SSystem::SString;
using TAVIK::ZGLArchiveFile;
using ArchiveCrossClassBytes = std::vector<u8>;
using tavik_test::Node;

ArchiveCrossClassBytes Text(std::size_t n) {
    return tavik_test::TextBytes(n, 7);
}

ArchiveCrossClassBytes Noise(std::size_t n) {
    return tavik_test::RandomBytes(n, 11);
}

// The encode types both classes read and write.
const u32 kSharedTypes[] = {ZGLArchiveFile::kEncodeStored, ZGLArchiveFile::kEncodeCrypt,
                            ZGLArchiveFile::kEncodeTAVIKN, ZGLArchiveFile::kEncodeCryptTAVIKN};

std::string TypeName(u32 type) {
    char text[16];
    std::snprintf(text, sizeof text, "t%08X", type);
    return text;
}

struct NewerReader {
    explicit NewerReader(const ArchiveCrossClassBytes& bytes)
        : file(new nbx_test::MemoryFile(bytes)) {
        opened = archive.Open(file, true, 0, nullptr);
        if (opened != 0)
            delete file;
        archive.password = u"pw";
    }
    nbx_test::MemoryFile* file;
    ZGLArchiveFile archive;
    NBXError opened;
};

ArchiveCrossClassBytes NewerOpenFile(ZGLArchiveFile& archive, const char16_t* path) {
    SFileInterface* file = archive.OpenFile(path, 0x12);
    if (!file)
        return ArchiveCrossClassBytes{0xDE, 0xAD};
    ArchiveCrossClassBytes out = zgl_test::ReadAll(file->AsInputStream());
    delete file;
    return out;
}

std::vector<std::u16string> NewerNames(ZGLArchiveFile& archive, const char16_t* path) {
    SObjectArray<SString> list;
    archive.ListFiles(list, path);
    std::vector<std::u16string> names;
    for (u32 i = 0; i < list.GetLength(); ++i)
        names.emplace_back(list[i]->GetText(), list[i]->GetLength());
    return names;
}

// ---- older writes, newer reads ----

TEST(ArchiveCrossClass, TheNewerClassReadsWhatTheOlderWrites) {
    std::vector<Node> inner;
    std::vector<Node> root;
    for (u32 type : kSharedTypes) {
        root.push_back(Node::File(TypeName(type) + ".txt", type, Text(30000)));
        root.push_back(Node::File(TypeName(type) + ".bin", type, Noise(333)));
        inner.push_back(Node::File(TypeName(type), type, Text(5)));
    }
    root.push_back(Node::Directory("Inner", inner));
    const ArchiveCrossClassBytes bytes = tavik_test::WriteArchive(root, "pw");

    NewerReader r(bytes);
    ASSERT_EQ(r.opened, 0);
    for (u32 type : kSharedTypes) {
        SCOPED_TRACE(TypeName(type));
        const std::string base = TypeName(type);
        const std::u16string text(base.begin(), base.end());
        // The CRC types carry a CRC-32, the older TAVIK-N entry its XOR sum:
        // each is checked, whichever class reads it.
        const bool checked = type != ZGLArchiveFile::kEncodeStored;
        EXPECT_EQ(r.archive.IsEntryChecked((text + u".txt").c_str()), checked);
        EXPECT_EQ(NewerOpenFile(r.archive, (text + u".txt").c_str()), Text(30000));
        EXPECT_EQ(NewerOpenFile(r.archive, (text + u".bin").c_str()), Noise(333));
        EXPECT_EQ(NewerOpenFile(r.archive, (u"inner\\" + text).c_str()), Text(5));
        // Streamed in 64 KiB blocks from the root (the path into "inner"
        // walked there): exactly the size, check passed.
        while (r.archive.AscendDirectory() == 0) {
        }
        ASSERT_EQ(r.archive.DescendFile((text + u".txt").c_str(), u"pw", true), 0);
        EXPECT_EQ(zgl_test::ReadAll(r.archive.AsInputStream()), Text(30000));
        EXPECT_FALSE(r.archive.AscendFile());
    }
}

TEST(ArchiveCrossClass, TheOlderClassReadsWhatTheNewerWrites) {
    zgl_test::DirTree root;
    zgl_test::DirTree inner;
    inner.name = u"Inner";
    for (u32 type : kSharedTypes) {
        const std::string base = TypeName(type);
        const std::u16string name(base.begin(), base.end());
        root.files.push_back({name + u".txt", type, Text(30000), 8, {}});
        root.files.push_back({name + u".bin", type, Noise(333), 8, {}});
        inner.files.push_back({name, type, Text(5), 8, {}});
    }
    root.dirs = {inner};
    const ArchiveCrossClassBytes bytes = zgl_test::WriteTree(root, u"pw");

    std::unique_ptr<EMemoryFile> file = tavik_test::MemoryFileWith(bytes);
    TAVIKArchive archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), 0);
    for (u32 type : kSharedTypes) {
        SCOPED_TRACE(TypeName(type));
        const std::string base = TypeName(type);
        for (int streaming : {0, 1}) {
            const tavik_test::EntryRead text =
                tavik_test::ReadEntry(archive, (base + ".txt").c_str(), "pw", streaming);
            const tavik_test::EntryRead noise =
                tavik_test::ReadEntry(archive, (base + ".bin").c_str(), "pw", streaming);
            if (type == ZGLArchiveFile::kEncodeTAVIKN) {
                // The older class takes the code's last 4 bytes for its XOR
                // sum: whole decoding fails, streaming delivers the data and
                // reports the mismatch at the close.
                if (streaming) {
                    EXPECT_EQ(text.data, Text(30000));
                    EXPECT_NE(text.close, 0);
                    EXPECT_EQ(noise.data, Noise(333));
                    EXPECT_NE(noise.close, 0);
                } else {
                    EXPECT_NE(text.open, 0);
                    EXPECT_NE(noise.open, 0);
                }
                continue;
            }
            ASSERT_EQ(text.open, 0) << streaming;
            EXPECT_EQ(text.data, Text(30000));
            EXPECT_EQ(text.close, 0);
            ASSERT_EQ(noise.open, 0) << streaming;
            EXPECT_EQ(noise.data, Noise(333));
            EXPECT_EQ(noise.close, 0);
        }
    }
    ASSERT_EQ(archive.EnterDirectory("inner", nullptr), 0);
    const tavik_test::EntryRead stored =
        tavik_test::ReadEntry(archive, TypeName(ZGLArchiveFile::kEncodeStored).c_str(), "pw", 1);
    EXPECT_EQ(stored.data, Text(5));
    EXPECT_EQ(stored.close, 0);
    EXPECT_EQ(archive.LeaveDirectory(), 0);
    archive.Close();
}

// The older class's TAVIK-N entry: its code, then the XOR sum of the
// plaintext. The newer class checks the sum on every road to the data.
TEST(ArchiveCrossClass, TheNewerClassChecksTheSumAfterAnOlderTAVIKNCode) {
    const ArchiveCrossClassBytes text = Text(30000);
    const ArchiveCrossClassBytes bytes =
        tavik_test::WriteArchive({Node::File("n.txt", TAVIKArchive::kEncodeTAVIKN, text)});
    // Where the entry's chunk lies: right after the root list.
    NewerReader probe(bytes);
    ASSERT_EQ(probe.opened, 0);
    const ZGLArchiveFile::DirectoryList* level = probe.archive.GetCurrentDirectory();
    const std::size_t content =
        static_cast<std::size_t>(level->contentStart + level->Find(u"n.txt")->GetOffset() + 16);
    ASSERT_LT(content + 100, bytes.size());

    struct Case {
        const char* what;
        std::size_t at;  // a byte to flip, or 0 for none
    };
    const Case cases[] = {{"sound", 0},
                          {"first code byte", content},
                          {"a code byte", content + 57},
                          {"a byte of the sum", bytes.size() - 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveCrossClassBytes damaged = bytes;
        if (c.at)
            damaged[c.at] ^= 0x10;
        const bool sound = c.at == 0;
        NewerReader r(damaged);
        ASSERT_EQ(r.opened, 0);
        EXPECT_TRUE(r.archive.IsEntryChecked(u"n.txt"));
        // By path, decoded whole.
        EXPECT_EQ(NewerOpenFile(r.archive, u"n.txt"),
                  sound ? text : (ArchiveCrossClassBytes{0xDE, 0xAD}));
        // Walked to, decoded whole.
        EXPECT_EQ(r.archive.DescendFile(u"n.txt", u"", false), sound ? 0 : 1);
        NBX_IGNORE_STATUS(r.archive.AscendFile(), "the whole entry was checked as it was entered");
        // Streamed: the data, then the check at the close.
        if (r.archive.DescendFile(u"n.txt", u"", true) == 0) {
            const ArchiveCrossClassBytes read = zgl_test::ReadAll(r.archive.AsInputStream());
            const bool mismatch = r.archive.AscendFile();
            EXPECT_EQ(!mismatch && read == text, sound);
        } else {
            EXPECT_FALSE(sound);
        }
    }
    // Closed before the end, a streamed entry cannot match its sum.
    NewerReader early(bytes);
    ASSERT_EQ(early.archive.DescendFile(u"n.txt", u"", true), 0);
    u8 some[100];
    EXPECT_EQ(early.archive.Read(some, sizeof some), sizeof some);
    EXPECT_TRUE(early.archive.AscendFile());

    // The archive that showed it: extracted with wrong bytes and success.
    NewerReader reproduced(codec_test::ReadTestData("older-tavikn-flipped-read-by-newer.arc"));
    ASSERT_EQ(reproduced.opened, 0);
    EXPECT_EQ(reproduced.archive.DescendFile(u"n.txt", u"", false), 1);
    EXPECT_EQ(NewerOpenFile(reproduced.archive, u"n.txt"), (ArchiveCrossClassBytes{0xDE, 0xAD}));
    std::unique_ptr<EMemoryFile> file = tavik_test::MemoryFileWith(
        codec_test::ReadTestData("older-tavikn-flipped-read-by-newer.arc"));
    TAVIKArchive older;
    ASSERT_EQ(older.Open(file.get(), nullptr), 0);
    EXPECT_NE(tavik_test::ReadEntry(older, "n.txt", nullptr, 0).open, 0);
}

// A TAVIK-N entry listed without room for a CRC-32 is written in the older
// class's form: the code and the XOR sum. Both classes check it.
TEST(ArchiveCrossClass, AnUncheckedNewerTAVIKNEntryTakesTheOlderForm) {
    zgl_test::DirTree root;
    root.files = {{u"n.txt", ZGLArchiveFile::kEncodeTAVIKN, Text(20000), 0, {}},
                  {u"e.txt", ZGLArchiveFile::kEncodeTAVIKN, {}, 0, {}}};
    const ArchiveCrossClassBytes bytes = zgl_test::WriteTree(root, nullptr);
    NewerReader r(bytes);
    ASSERT_EQ(r.opened, 0);
    EXPECT_TRUE(r.archive.IsEntryChecked(u"n.txt"));
    EXPECT_EQ(NewerOpenFile(r.archive, u"n.txt"), Text(20000));
    EXPECT_EQ(NewerOpenFile(r.archive, u"e.txt"), ArchiveCrossClassBytes{});

    {
        std::unique_ptr<EMemoryFile> file = tavik_test::MemoryFileWith(bytes);
        TAVIKArchive archive;
        ASSERT_EQ(archive.Open(file.get(), nullptr), 0);
        for (int streaming : {0, 1}) {
            const tavik_test::EntryRead read =
                tavik_test::ReadEntry(archive, "n.txt", nullptr, streaming);
            EXPECT_EQ(read.open, 0);
            EXPECT_EQ(read.data, Text(20000));
            EXPECT_EQ(read.close, 0);
            EXPECT_EQ(tavik_test::ReadEntry(archive, "e.txt", nullptr, streaming).close, 0);
        }
        archive.Close();
    }

    // The sum is the chunk's last 4 bytes: damage there shows in both.
    ArchiveCrossClassBytes damaged = bytes;
    const ZGLArchiveFile::DirectoryList* level = r.archive.GetCurrentDirectory();
    const ZGLArchiveFile::EntryInfo* entry = level->Find(u"n.txt");
    const std::size_t header = static_cast<std::size_t>(level->contentStart + entry->GetOffset());
    const std::size_t end = header + 16 + tavik_test::GetU64(bytes, header + 8);
    damaged[end - 1] ^= 0x01;
    NewerReader d(damaged);
    ASSERT_EQ(d.opened, 0);
    EXPECT_EQ(d.archive.DescendFile(u"n.txt", u"", false), 1);
    std::unique_ptr<EMemoryFile> damagedFile = tavik_test::MemoryFileWith(damaged);
    TAVIKArchive older;
    ASSERT_EQ(older.Open(damagedFile.get(), nullptr), 0);
    EXPECT_NE(tavik_test::ReadEntry(older, "n.txt", nullptr, 0).open, 0);
    older.Close();
}

// ---- the stated differences ----

TEST(ArchiveCrossClass, TheSortOrdersDifferBetweenZAndA) {
    // '_' lies between 'Z' and 'a': the older class folds to upper case and
    // sorts it last, the newer folds to lower case and sorts it first.
    const std::vector<Node> root = {Node::File("b", 0, Text(1)), Node::File("_u", 0, Text(2)),
                                    Node::File("A", 0, Text(3))};
    {
        const ArchiveCrossClassBytes older = tavik_test::WriteArchive(root);
        std::unique_ptr<EMemoryFile> file = tavik_test::MemoryFileWith(older);
        TAVIKArchive archive;
        ASSERT_EQ(archive.Open(file.get(), nullptr), 0);
        EXPECT_EQ(tavik_test::ListNames(archive), (std::vector<std::string>{"A", "b", "_u"}));
        archive.Close();
        NewerReader r(older);
        ASSERT_EQ(r.opened, 0);
        EXPECT_EQ(NewerNames(r.archive, u""), (std::vector<std::u16string>{u"_u", u"A", u"b"}));
    }
    {
        zgl_test::DirTree tree;
        tree.files = {
            {u"b", 0, Text(1), 0, {}}, {u"_u", 0, Text(2), 0, {}}, {u"A", 0, Text(3), 0, {}}};
        const ArchiveCrossClassBytes newer = zgl_test::WriteTree(tree, nullptr);
        NewerReader r(newer);
        ASSERT_EQ(r.opened, 0);
        EXPECT_EQ(NewerNames(r.archive, u""), (std::vector<std::u16string>{u"_u", u"A", u"b"}));
        std::unique_ptr<EMemoryFile> file = tavik_test::MemoryFileWith(newer);
        TAVIKArchive archive;
        ASSERT_EQ(archive.Open(file.get(), nullptr), 0);
        EXPECT_EQ(tavik_test::ListNames(archive), (std::vector<std::string>{"A", "b", "_u"}));
        // Both find every name whatever the order it was written in.
        EXPECT_EQ(tavik_test::ReadEntry(archive, "_U", nullptr, 1).data, Text(2));
        archive.Close();
    }
}

TEST(ArchiveCrossClass, TheOlderClassesOwnTypesAreRefusedByTheNewer) {
    const std::vector<Node> root = {
        Node::File("shuffle", TAVIKArchive::kEncodeShuffle, Text(1000)),
        Node::File("both", TAVIKArchive::kEncodeTAVIKNShuffle, Text(1000)),
        Node::File("plain", TAVIKArchive::kEncodeStored, Text(10))};
    const ArchiveCrossClassBytes bytes = tavik_test::WriteArchive(root, "pw");
    NewerReader r(bytes);
    ASSERT_EQ(r.opened, 0);
    EXPECT_EQ(NewerNames(r.archive, u""),
              (std::vector<std::u16string>{u"both", u"plain", u"shuffle"}));
    for (const char16_t* name : {u"shuffle", u"both"}) {
        EXPECT_TRUE(r.archive.IsExistingFile(name));
        EXPECT_EQ(r.archive.DescendFile(name, u"pw", true), 1);
        EXPECT_EQ(r.archive.OpenFile(name, 0x12), nullptr);
    }
    EXPECT_EQ(NewerOpenFile(r.archive, u"plain"), Text(10));
}

}  // namespace
