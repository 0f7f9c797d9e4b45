// The archive on the chunked container: the layout against an independent
// generator, round trips of every encode type, check values, paths,
// listing, the writer's directories and the file-opener role.
#include "codec/archive/zgl_archive_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "codec/checksum/crc32.h"
#include "codec/tests/crypt_test_files.h"
#include "codec/tests/zgl_archive_file_fixtures.h"
#include "runtime/file/file.h"
#include "runtime/file/smart_file.h"
#include "runtime/object/object_cast.h"
#include "testing/scratch_folder.h"

namespace {

using crypt_test::PatternBytes;
using nbx_test::MemoryFile;
using SSystem::SFileInterface;
using SSystem::SObjectArray;
using SSystem::SString;
using TAVIK::ZGLArchiveFile;
using namespace zgl_test;

// Expected from GetPosition and from Seek while an entry is streamed, where no position can be
// given. Zero would not do, since it is a valid position at the start of an entry.
constexpr u64 kAllOnes = ~u64{0};

Bytes TextBytes(std::size_t n) {
    std::string text;
    for (int i = 0; text.size() < n; ++i)
        text += "line " + std::to_string(i % 91) + " of a rather repetitive text file\r\n";
    text.resize(n);
    return Bytes(text.begin(), text.end());
}

// Copies the strings in list order without sorting them, so comparing with the result also checks
// the order of the listing. The text is taken with its stated length instead of up to a
// terminator.
std::vector<std::u16string> Names(const SObjectArray<SString>& list) {
    std::vector<std::u16string> out;
    for (u32 i = 0; i < list.GetLength(); ++i)
        out.emplace_back(list[i]->GetText(), list[i]->GetLength());
    return out;
}

// An archive opened for reading over a copy of the bytes.
struct Reader {
    // The second argument of Open hands the file over to the archive, but only when the open
    // succeeds. After a failure it still belongs to the caller, hence the delete below.
    explicit Reader(const Bytes& bytes) : file(new MemoryFile(bytes)) {
        opened = archive.Open(file, true, 0, nullptr);
        if (opened != 0)
            delete file;
    }
    // Owned by the archive while opened is 0. When the open failed it is already deleted and must
    // not be used.
    MemoryFile* file;
    ZGLArchiveFile archive;
    // 0 after a successful open, anything else after a failure. The constructor does not assert
    // it, so tests about unreadable archives can use Reader too.
    NBXError opened;
};

// OpenFile takes no password, so the caller has to set archive.password first if the entry is
// enciphered. The returned file belongs to this function and is deleted after the read.
Bytes OpenAndRead(ZGLArchiveFile& archive, const char16_t* path) {
    SFileInterface* file = archive.OpenFile(path, 0x12);
    // A null result becomes two marker bytes instead of an empty result, because an empty entry
    // also reads as zero bytes. A test expecting Bytes{} therefore still fails when the entry
    // could not be opened.
    if (!file)
        return Bytes{0xDE, 0xAD};  // a marker no test expects
    Bytes out = ReadAll(file->AsInputStream());
    delete file;
    return out;
}

// ---- the independent generator ----

Bytes GeneratedArchive() {
    // The inner level is built first because a directory record carries the finished bytes of its
    // level as its content. The three records cover a plain file, an enciphered file and a
    // directory, and the names mix upper and lower case for the lookups.
    const Bytes inner = RawLevel({RawFile("Inner.txt", TextBytes(300))});
    return RawArchive(RawLevel({
        RawFile("readme.txt", TextBytes(1000)),
        RawCryptFile("secret.bin", PatternBytes(77, 5), u"pass"),
        RawDirectory("Sub", inner),
    }));
}

TEST(ZGLArchiveGenerated, ReadsWhatTheFormatTableDescribes) {
    Reader r(GeneratedArchive());
    ASSERT_EQ(r.opened, 0);
    ZGLArchiveFile& archive = r.archive;
    const ZGLArchiveFile::DirectoryList* root = archive.GetCurrentDirectory();
    ASSERT_NE(root, nullptr);
    // Files and directories share one list: two files and one directory make three entries, which
    // the two listing calls below then separate.
    ASSERT_EQ(root->GetCount(), 3u);

    SObjectArray<SString> files, dirs;
    archive.ListFiles(files, u"");
    archive.ListDirectories(dirs, u"");
    EXPECT_EQ(Names(files), (std::vector<std::u16string>{u"readme.txt", u"secret.bin"}));
    EXPECT_EQ(Names(dirs), (std::vector<std::u16string>{u"Sub"}));

    // Walking the levels.
    ASSERT_EQ(archive.DescendFile(u"readme.txt", nullptr, true), 0);
    EXPECT_EQ(ReadAll(archive.AsInputStream(), 0x10000), TextBytes(1000));
    // AscendFile answers true when the entry's check failed, so false is the good result here and
    // in the tests below.
    EXPECT_FALSE(archive.AscendFile());
    ASSERT_EQ(archive.DescendFile(u"secret.bin", u"pass", true), 0);
    EXPECT_TRUE(archive.IsOpenEntryChecked());
    EXPECT_EQ(ReadAll(archive.AsInputStream(), 0x10000), PatternBytes(77, 5));
    EXPECT_FALSE(archive.AscendFile());
    ASSERT_EQ(archive.DescendDirectory(u"sub", nullptr), 0);
    // The level was entered as "sub" although it is stored as "Sub". The path is expected to
    // compare equal to the lower-case spelling.
    EXPECT_EQ(archive.GetCurrentPath().CompareWide(u"sub"), 0);
    ASSERT_EQ(archive.DescendFile(u"INNER.TXT", nullptr, false), 0);
    // Blocks of 7 do not divide 300: 42 full blocks give 294 bytes and the last one gives 6, so
    // the short read at the end of the entry is covered as well.
    EXPECT_EQ(ReadAll(archive.AsInputStream(), 7), TextBytes(300));
    EXPECT_FALSE(archive.AscendFile());
    EXPECT_EQ(archive.AscendDirectory(), 0);

    // And by path.
    EXPECT_EQ(OpenAndRead(archive, u"SUB/inner.TXT"), TextBytes(300));
    // Needed before the next call: DescendFile got the password as an argument, while OpenFile
    // takes it from this field.
    archive.password = u"pass";
    EXPECT_EQ(OpenAndRead(archive, u"secret.bin"), PatternBytes(77, 5));
}

TEST(ZGLArchiveGenerated, TheWriterLaysOutTheSameBytes) {
    // Stored entries in the generator's order give identical files, so a
    // layout error shared by our writer and reader would show here.
    std::vector<RawItem> rootItems = {RawFile("a.txt", TextBytes(10)),
                                      RawFile("b.bin", PatternBytes(40, 1))};
    const Bytes inner = RawLevel({RawFile("c", TextBytes(3))});
    rootItems.push_back(RawDirectory("d", inner));
    // The comparison below covers every byte of the file, and the trees handed to the writer give
    // no times. The generated records therefore need zero times too.
    for (RawItem& item : rootItems)
        std::memset(item.time, 0, sizeof item.time);
    std::vector<RawItem> innerItems = {RawFile("c", TextBytes(3))};
    std::memset(innerItems[0].time, 0, 8);
    // Replaces the content made from the earlier inner level, whose record did not have its time
    // cleared. Clearing the time of the directory record alone would not reach the bytes nested
    // inside it.
    rootItems[2].content = RawLevel(innerItems);
    const Bytes expected = RawArchive(RawLevel(rootItems));

    DirTree root;
    root.files = {{u"a.txt", 0, TextBytes(10), 0, {}}, {u"b.bin", 0, PatternBytes(40, 1), 0, {}}};
    DirTree d;
    d.name = u"d";
    d.files = {{u"c", 0, TextBytes(3), 0, {}}};
    root.dirs = {d};
    EXPECT_EQ(WriteTree(root, nullptr), expected);
}

TEST(ZGLArchiveGenerated, AnyTypeCodeAndTitleOpenWhenTheFirstChunkIsADirectory) {
    // The last two arguments replace the type code and the title in the file header. Neither may
    // decide whether the archive opens, as long as a directory level comes first.
    Reader r(RawArchive(RawLevel({RawFile("x", Bytes{1, 2})}), 0x12345678, "anything"));
    EXPECT_EQ(r.opened, 0);
    EXPECT_TRUE(r.archive.IsExistingFile(u"x"));
}

// ---- round trips ----

struct TypeCase {
    // One way to store an entry: its encode type, the bytes reserved for its extra information,
    // and whether the reader is expected to call it checked.
    u32 type;
    u32 extraLength;
    bool checked;
};

// Room for extra information does not make a stored entry checked, as the second case shows. A
// TAVIK-N entry is checked even with no room, through the sum after its code. The enciphered types
// need at least 8 bytes, four for the CRC-32 and four for the key; 12 leaves four spare.
const TypeCase kTypes[] = {
    {ZGLArchiveFile::kEncodeStored, 0, false},      {ZGLArchiveFile::kEncodeStored, 8, false},
    {ZGLArchiveFile::kEncodeCrypt, 8, true},        {ZGLArchiveFile::kEncodeTAVIKN, 8, true},
    {ZGLArchiveFile::kEncodeTAVIKN, 0, true},       {ZGLArchiveFile::kEncodeCryptTAVIKN, 8, true},
    {ZGLArchiveFile::kEncodeCryptTAVIKN, 12, true},
};

// The sizes sit at the edges: nothing, one byte, a few bytes, and one below, at and above 32. The
// last two do not fit one 64 KiB read: 70000 is 65536 + 4464, and 150000 is two full blocks and
// 18928 bytes.
std::vector<Bytes> Payloads() {
    return {Bytes{},
            Bytes{'x'},
            PatternBytes(3, 1),
            PatternBytes(31, 2),
            PatternBytes(32, 3),
            PatternBytes(33, 4),
            TextBytes(70000),
            PatternBytes(150000, 6)};
}

TEST(ZGLArchiveRoundTrip, EveryEncodeTypeReadsBackEveryWay) {
    for (const TypeCase& c : kTypes) {
        DirTree root;
        const std::vector<Bytes> payloads = Payloads();
        // The letter follows the index, so the eight payloads become "fa" to "fh". The names must
        // differ, because a level with equal names cannot be read back.
        for (std::size_t i = 0; i < payloads.size(); ++i)
            root.files.push_back({u"f" + std::u16string(1, static_cast<char16_t>(u'a' + i)),
                                  c.type,
                                  payloads[i],
                                  c.extraLength,
                                  {}});
        const Bytes bytes = WriteTree(root, u"pw", 4099);
        Reader r(bytes);
        ASSERT_EQ(r.opened, 0) << std::hex << c.type;
        ZGLArchiveFile& archive = r.archive;
        // Used by the by-path reads further down. The entry types without a cipher must read
        // correctly even though a password is set.
        archive.password = u"pw";
        for (std::size_t i = 0; i < payloads.size(); ++i) {
            const std::u16string name = root.files[i].name;
            SCOPED_TRACE(testing::Message() << std::hex << c.type << " extra " << c.extraLength
                                            << " size " << std::dec << payloads[i].size());
            // Whole decoding.
            ASSERT_EQ(archive.DescendFile(name.c_str(), u"pw", false), 0);
            // The length is that of the decoded data, whatever the coded content takes up in the
            // archive.
            EXPECT_EQ(archive.GetLength(), payloads[i].size());
            EXPECT_EQ(archive.IsOpenEntryChecked(), c.checked);
            // Holds for every type here: decoded entries are read from a memory copy, and stored
            // ones can be positioned inside their record.
            EXPECT_TRUE(archive.IsSeekable());
            EXPECT_EQ(ReadAll(archive.AsInputStream(), 0x10000), payloads[i]);
            EXPECT_FALSE(archive.AscendFile());
            // Streaming, in 64 KiB blocks: exactly the size.
            ASSERT_EQ(archive.DescendFile(name.c_str(), u"pw", true), 0);
            EXPECT_EQ(ReadAll(archive.AsInputStream(), 0x10000), payloads[i]);
            EXPECT_FALSE(archive.AscendFile());
            // By path.
            EXPECT_EQ(OpenAndRead(archive, name.c_str()), payloads[i]);
            // Asked by name while no entry is open, and it must agree with what the open entry
            // said above.
            EXPECT_EQ(archive.IsEntryChecked(name.c_str()), c.checked);
        }
    }
}

TEST(ZGLArchiveRoundTrip, ChecksAreStoredAsTheFormatSays) {
    DirTree root;
    const Bytes data = TextBytes(5000);
    // The 12 extra bytes start as 0xAB so that each overwritten part can be told apart. The writer
    // replaces bytes 0 to 3 with the CRC-32 and bytes 4 to 7 with the key, or zero without a
    // cipher, and leaves bytes 8 to 11 alone.
    root.files = {{u"crc", ZGLArchiveFile::kEncodeTAVIKN, data, 12, Bytes(12, 0xAB)},
                  {u"key", ZGLArchiveFile::kEncodeCrypt, data, 8, {}},
                  {u"raw", ZGLArchiveFile::kEncodeStored, data, 4, Bytes{1, 2, 3, 4}}};
    Reader r(WriteTree(root, u"secret"));
    ASSERT_EQ(r.opened, 0);
    const ZGLArchiveFile::DirectoryList* level = r.archive.GetCurrentDirectory();
    // Computed over the plain data. Both the coded and the enciphered entry must store this same
    // value, which lets a reader check the result of decoding instead of the coded bytes.
    const u32 crc = ZerovaCL::CRC32Context::Calculate(data.data(), data.size());

    const ZGLArchiveFile::EntryInfo* coded = level->Find(u"crc");
    ASSERT_NE(coded, nullptr);
    ASSERT_EQ(coded->GetExtraLength(), 12u);
    EXPECT_EQ(nbxLoadLE32(coded->extra), crc);
    EXPECT_EQ(nbxLoadLE32(coded->extra + 4), 0u);           // no key without the cipher
    EXPECT_EQ(nbxLoadLE32(coded->extra + 8), 0xABABABABu);  // the rest is kept

    const ZGLArchiveFile::EntryInfo* keyed = level->Find(u"key");
    ASSERT_NE(keyed, nullptr);
    EXPECT_EQ(nbxLoadLE32(keyed->extra), crc);
    // The stored key gives the multiplier back with the password's check value.
    TAVIK::ZGLSimpleCrypt32Context cipher;
    cipher.Initialize(u"secret");
    // The password has to be set first, because the stored key is combined with the check value
    // derived from it. The test then looks at the low bit of the multiplier, which must be odd,
    // and does not compare its full value.
    cipher.SetStoredKey(nbxLoadLE32(keyed->extra + 4));
    EXPECT_EQ(cipher.multiplier & 1, 1u);
    EXPECT_EQ(keyed->GetSize(), data.size());

    const ZGLArchiveFile::EntryInfo* stored = level->Find(u"raw");
    ASSERT_NE(stored, nullptr);
    // A stored entry gets no check value, so the writer leaves its extra bytes as the caller gave
    // them, even when there are four of them and a CRC-32 would fit.
    ASSERT_EQ(stored->GetExtraLength(), 4u);
    EXPECT_EQ(Bytes(stored->extra, stored->extra + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_FALSE(stored->HasCheckValue());
}

TEST(ZGLArchiveRoundTrip, WrongPasswordsFailTheCheck) {
    DirTree root;
    root.files = {{u"a", ZGLArchiveFile::kEncodeCrypt, TextBytes(500), 8, {}},
                  {u"b", ZGLArchiveFile::kEncodeCryptTAVIKN, TextBytes(500), 8, {}}};
    Reader r(WriteTree(root, u"right"));
    ASSERT_EQ(r.opened, 0);
    for (const char16_t* name : {u"a", u"b"}) {
        // With whole decoding the check runs before the entry counts as open, so a wrong password
        // shows up here as 1 instead of at AscendFile.
        EXPECT_EQ(r.archive.DescendFile(name, u"wrong", false), 1);
        r.archive.password = u"wrong";
        EXPECT_EQ(r.archive.OpenFile(name, 0x12), nullptr);
        r.archive.password = u"right";
        // The same archive object is used after two refusals, which shows that a failed attempt
        // leaves nothing behind that would disturb the next one.
        EXPECT_EQ(OpenAndRead(r.archive, name), TextBytes(500));
    }
}

// ---- check values ----

// The bytes of an archive with one entry of the type, and the position of
// the entry's coded content.
struct OneEntry {
    // Tests change single bytes in this copy and open it again. Both numbers below are positions
    // and lengths in the finished file, so they stay right as long as no bytes are inserted or
    // removed.
    Bytes bytes;
    u64 contentAt;
    u64 contentLength;
};

// Writes the archive, then opens it once just to find where the entry landed. The entry is
// enciphered with "pw" where its type asks for that, so readers must use the same password.
OneEntry WriteOne(u32 type, const Bytes& data, u32 extraLength = 8) {
    DirTree root;
    root.files = {{u"entry", type, data, extraLength, {}}};
    OneEntry one;
    one.bytes = WriteTree(root, u"pw");
    Reader r(one.bytes);
    const ZGLArchiveFile::DirectoryList* level = r.archive.GetCurrentDirectory();
    // Entry offsets count from the start of their level's content, not from the start of the file,
    // so contentStart has to be added.
    const u64 headerAt = level->contentStart + level->Find(u"entry")->GetOffset();
    // The entry's chunk header takes 16 bytes and holds the content length as a little-endian
    // 64-bit number in its second half. This is the coded length: five enciphered bytes give 8
    // here.
    one.contentAt = headerAt + 16;
    one.contentLength = nbxLoadLE64(one.bytes.data() + headerAt + 8);
    return one;
}

TEST(ZGLArchiveChecks, AFlippedByteFailsTheCheckEveryWay) {
    const Bytes data = TextBytes(20000);
    // (A TAVIK-N entry without room for a CRC-32 is checked by the XOR sum
    // after its code.)
    const std::pair<u32, u32> types[] = {{ZGLArchiveFile::kEncodeCrypt, 8},
                                         {ZGLArchiveFile::kEncodeTAVIKN, 8},
                                         {ZGLArchiveFile::kEncodeTAVIKN, 0},
                                         {ZGLArchiveFile::kEncodeCryptTAVIKN, 8}};
    for (const auto& [type, extraLength] : types) {
        SCOPED_TRACE(testing::Message() << std::hex << type << " extra " << extraLength);
        OneEntry one = WriteOne(type, data, extraLength);
        // Changes a single bit in the middle of the coded content. The headers and the stored
        // check value stay as written, so the level still opens and the damage has to be found by
        // the entry's own check.
        one.bytes[one.contentAt + one.contentLength / 2] ^= 0x04;
        Reader r(one.bytes);
        ASSERT_EQ(r.opened, 0);
        r.archive.password = u"pw";
        // Whole decoding refuses the entry.
        EXPECT_EQ(r.archive.DescendFile(u"entry", u"pw", false), 1);
        // A refused entry must not stay open, otherwise the next DescendFile or Read would start
        // from a half-opened state.
        EXPECT_EQ(r.archive.GetOpenEntry(), nullptr);
        // Streaming delivers at most the size and reports at the close.
        ASSERT_EQ(r.archive.DescendFile(u"entry", u"pw", true), 0);
        // Damaged code may end early or decode to other bytes, so the exact amount is left open.
        // What must hold is that no more than the entry's size comes out.
        EXPECT_LE(ReadAll(r.archive.AsInputStream()).size(), data.size());
        // While streaming, the data has already been handed out before the check can be made. The
        // caller learns of the damage here and has to look at this result.
        EXPECT_TRUE(r.archive.AscendFile());
        EXPECT_EQ(r.archive.OpenFile(u"entry", 0x12), nullptr);
    }
}

TEST(ZGLArchiveChecks, UncheckedEntriesSaySo) {
    const Bytes data = TextBytes(3000);
    // Damage to a stored entry changes the data, which nothing can tell.
    OneEntry stored = WriteOne(ZGLArchiveFile::kEncodeStored, data);
    // Any content byte will do: a stored entry has neither a CRC-32 nor a sum to compare with, so
    // the altered data is delivered and the close reports nothing.
    stored.bytes[stored.contentAt + 5] ^= 1;
    Reader s(stored.bytes);
    EXPECT_FALSE(s.archive.IsEntryChecked(u"entry"));
    ASSERT_EQ(s.archive.DescendFile(u"entry", nullptr, false), 0);
    EXPECT_FALSE(s.archive.IsOpenEntryChecked());
    EXPECT_NE(ReadAll(s.archive.AsInputStream()), data);
    EXPECT_FALSE(s.archive.AscendFile());
    // A missing name also answers false, so false alone does not tell that the entry exists.
    EXPECT_FALSE(s.archive.IsEntryChecked(u"missing"));
}

TEST(ZGLArchiveChecks, EncipheredEntriesWithoutCheckBlockAreRefused) {
    // Reading: a generated entry whose extra information is too short.
    RawItem item = RawCryptFile("c", TextBytes(100), u"pw");
    // Four bytes have room for the CRC-32 but not for the key that follows it at byte 4, so the
    // entry cannot be deciphered.
    item.extra.resize(4);
    Reader r(RawArchive(RawLevel({item})));
    ASSERT_EQ(r.opened, 0);
    // Refused at once even though streaming is asked for, where a failed check would otherwise
    // appear only at the close.
    EXPECT_EQ(r.archive.DescendFile(u"c", u"pw", true), 1);
    r.archive.password = u"pw";
    EXPECT_EQ(r.archive.OpenFile(u"c", 0x12), nullptr);

    // Writing.
    for (u32 type : {ZGLArchiveFile::kEncodeCrypt, ZGLArchiveFile::kEncodeCryptTAVIKN}) {
        auto* file = new MemoryFile;
        ZGLArchiveFile archive;
        ZGLArchiveFile::DirectoryList list;
        ZGLArchiveFile::EntryFields fields;
        fields.encodeType = type;
        // The same four bytes on the writing side. AddEntry accepts them because a list does not
        // judge the type; the refusal comes when the entry is opened for writing.
        fields.extraLength = 4;
        ASSERT_GE(list.AddEntry(u"c", fields, "abcd"), 0);
        ASSERT_EQ(archive.Open(file, true, ZGLArchiveFile::kOpenCreate, &list), 0);
        EXPECT_EQ(archive.DescendFile(u"c", u"pw", false), 1);
        EXPECT_EQ(archive.GetOpenEntry(), nullptr);
        // The refusal concerns one entry. The archive itself is still in order and can be finished
        // with the entry left unopened.
        EXPECT_EQ(archive.Finish(), 0);
    }
}

TEST(ZGLArchiveChecks, TheOlderClassesTypesAreRefused) {
    for (u32 type : {ZGLArchiveFile::kEncodeShuffle, ZGLArchiveFile::kEncodeShuffleTAVIKN, 7u}) {
        RawItem item = RawFile("old", TextBytes(64));
        // Set after the record is built, so everything but the type is that of a sound stored
        // entry and the refusal can come from the type alone.
        item.type = type;
        Reader r(RawArchive(RawLevel({item})));
        ASSERT_EQ(r.opened, 0);
        // An unsupported type does not make the level unreadable. The name is still found, and
        // only opening the content fails.
        EXPECT_TRUE(r.archive.IsExistingFile(u"old"));
        EXPECT_EQ(r.archive.DescendFile(u"old", nullptr, true), 1);
        EXPECT_EQ(r.archive.OpenFile(u"old", 0x12), nullptr);

        auto* file = new MemoryFile;
        ZGLArchiveFile archive;
        ZGLArchiveFile::DirectoryList list;
        ZGLArchiveFile::EntryFields fields;
        fields.encodeType = type;
        ASSERT_GE(list.AddEntry(u"old", fields, nullptr), 0);
        ASSERT_EQ(archive.Open(file, true, ZGLArchiveFile::kOpenCreate, &list), 0);
        EXPECT_EQ(archive.DescendFile(u"old", nullptr, false), 1);
        archive.Close();
    }
}

// ---- streaming and whole decoding ----

TEST(ZGLArchiveEntries, StreamedCipherEntriesStopAtTheSize) {
    // Five bytes encipher to eight; the padding never reaches the reader.
    const OneEntry one = WriteOne(ZGLArchiveFile::kEncodeCrypt, Bytes{1, 2, 3, 4, 5});
    // The padded length is what the archive holds; the entry's own size of five is kept in the
    // directory and limits the reads below.
    EXPECT_EQ(one.contentLength, 8u);
    Reader r(one.bytes);
    ASSERT_EQ(r.archive.DescendFile(u"entry", u"pw", true), 0);
    u8 buffer[64] = {};
    // The buffer has room for the padding as well, so a reader that stopped at the end of the
    // content would return 8. The second read must give 0 and not the remaining three bytes.
    EXPECT_EQ(r.archive.Read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(r.archive.Read(buffer, sizeof buffer), 0u);
    EXPECT_FALSE(r.archive.AscendFile());
}

TEST(ZGLArchiveEntries, StreamingAnswersAllOnesForPositions) {
    const OneEntry one = WriteOne(ZGLArchiveFile::kEncodeTAVIKN, TextBytes(9000));
    Reader r(one.bytes);
    ASSERT_EQ(r.archive.DescendFile(u"entry", nullptr, true), 0);
    EXPECT_FALSE(r.archive.IsSeekable());
    EXPECT_EQ(r.archive.GetPosition(), kAllOnes);
    EXPECT_EQ(r.archive.Seek(0, 0), kAllOnes);
    // A second reader would need a position of its own, which a streamed entry cannot provide, so
    // the answer is null.
    EXPECT_EQ(r.archive.Duplicate(), nullptr);
    EXPECT_EQ(r.archive.GetLength(), 9000u);
    u8 buffer[100];
    ASSERT_EQ(r.archive.Read(buffer, 100), 100u);
    // Closing early normally reports a mismatch: the check covers the whole.
    EXPECT_TRUE(r.archive.AscendFile());
    // With the entry closed, the question goes to the archive itself again and no longer to the
    // stream.
    EXPECT_TRUE(r.archive.IsSeekable());

    // Decoded whole, the entry is a seekable memory copy.
    ASSERT_EQ(r.archive.DescendFile(u"entry", nullptr, false), 0);
    EXPECT_EQ(r.archive.Seek(8990, 0), 8990u);
    // From 8990 only 10 of the 9000 bytes remain, so the request for 100 is cut short and the
    // position ends at 9000.
    EXPECT_EQ(r.archive.Read(buffer, 100), 10u);
    EXPECT_EQ(r.archive.GetPosition(), 9000u);
    SFileInterface* copy = r.archive.Duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetPosition(), 9000u);  // a duplicate starts where the copy stood
    // The duplicate has a position of its own and belongs to the caller, who rewinds it here and
    // deletes it below.
    EXPECT_EQ(copy->Seek(0, 0), 0u);
    EXPECT_EQ(ReadAll(copy->AsInputStream()), TextBytes(9000));
    delete copy;
    EXPECT_FALSE(r.archive.AscendFile());
}

TEST(ZGLArchiveEntries, EntriesAboveTheWholeDecodeLimitAreStreamed) {
    // A generated entry that claims more than 1 GiB (and even more than
    // 4 GiB): it is neither decoded whole nor cut to 32 bits.
    const OneEntry one = WriteOne(ZGLArchiveFile::kEncodeTAVIKN, TextBytes(2000), 0);
    // The first size is one byte above the limit. The second tests the width of the arithmetic:
    // 0x100000010 cut to 32 bits would be 16, so the read of 2000 bytes below would come out
    // short.
    for (u64 claimed : {ZGLArchiveFile::kWholeDecodeLimit + 1, u64{0x100000010}}) {
        Bytes bytes = one.bytes;
        // Reader works on a copy, so this one is used just to find the level. The patched bytes
        // need a second Reader, since the change below does not reach the first.
        Reader probe(bytes);
        const ZGLArchiveFile::DirectoryList* level = probe.archive.GetCurrentDirectory();
        const ZGLArchiveFile::EntryInfo* entry = level->Find(u"entry");
        ASSERT_NE(entry, nullptr);
        // The only entry's fixed part follows the chunk header and the count.
        const u64 sizeAt = level->contentStart + 16 + 4;
        // The size comes first in the entry's fixed part, after the 16 bytes of the chunk header
        // and the 4 of the count. It is overwritten in place, so no offsets or chunk lengths move
        // and the level still reads.
        nbxStoreLE64(bytes.data() + sizeAt, claimed);
        Reader r(bytes);
        ASSERT_EQ(r.opened, 0);
        EXPECT_EQ(r.archive.OpenFile(u"entry", 0x12), nullptr);
        // Streaming was not asked for. The archive chooses it by itself because of the claimed
        // size, so a caller that passes false still has to ask IsSeekable.
        ASSERT_EQ(r.archive.DescendFile(u"entry", nullptr, false), 0);
        EXPECT_FALSE(r.archive.IsSeekable());  // streaming after all
        EXPECT_EQ(r.archive.GetLength(), claimed);
        u8 buffer[4096];
        // The code really holds 2000 bytes, and they come out unchanged although the entry claims
        // far more.
        EXPECT_EQ(r.archive.Read(buffer, 2000), 2000u);
        NBX_IGNORE_STATUS(r.archive.AscendFile(), "a part read: the check value is not reached");
    }
}

TEST(ZGLArchiveEntries, StoredEntriesIgnoreTheStreamingFlag) {
    const OneEntry one = WriteOne(ZGLArchiveFile::kEncodeStored, TextBytes(700));
    Reader r(one.bytes);
    for (bool streaming : {false, true}) {
        ASSERT_EQ(r.archive.DescendFile(u"entry", nullptr, streaming), 0);
        EXPECT_TRUE(r.archive.IsSeekable());
        // Positions count from the start of the entry, not of the archive: from 690 of 700 only 10
        // bytes are left, and the read must not run on into the bytes that follow the record.
        EXPECT_EQ(r.archive.Seek(690, 0), 690u);
        u8 buffer[64];
        EXPECT_EQ(r.archive.Read(buffer, 64), 10u);  // the record's end
        EXPECT_FALSE(r.archive.AscendFile());
    }
}

TEST(ZGLArchiveEntries, OpenedFilesDoNotMoveTheArchive) {
    DirTree root;
    root.files = {{u"one", 0, TextBytes(5000), 0, {}},
                  {u"two", ZGLArchiveFile::kEncodeTAVIKN, PatternBytes(3000, 9), 8, {}}};
    Reader r(WriteTree(root, nullptr));
    ASSERT_EQ(r.archive.DescendFile(u"one", nullptr, true), 0);
    // Holds the start of the entry while two other files are opened and read. The remaining 4900
    // bytes are appended later, so any shift of the archive's position would show in the
    // comparison.
    Bytes first(100);
    ASSERT_EQ(r.archive.Read(first.data(), 100), 100u);
    SFileInterface* two = r.archive.OpenFile(u"two", 0x12);
    // The same entry is opened a second time while the archive is in the middle of it. This file
    // starts at 0 and delivers all 5000 bytes.
    SFileInterface* one = r.archive.OpenFile(u"one", 0x12);
    ASSERT_NE(two, nullptr);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(ReadAll(two->AsInputStream()), PatternBytes(3000, 9));
    EXPECT_EQ(one->GetLength(), 5000u);
    EXPECT_EQ(ReadAll(one->AsInputStream()), TextBytes(5000));
    Bytes rest = ReadAll(r.archive.AsInputStream());
    first.insert(first.end(), rest.begin(), rest.end());
    EXPECT_EQ(first, TextBytes(5000));
    EXPECT_FALSE(r.archive.AscendFile());

    // The entry files answer file-system questions as the archive does, and
    // outlive it.
    auto* smart = SSystem::DynamicCast<SSystem::SSmartFile>(one);
    ASSERT_NE(smart, nullptr);
    EXPECT_TRUE(one->IsExistingFile(u"TWO"));
    EXPECT_FALSE(one->IsExistingFile(u"three"));
    r.archive.Close();
    // Closing does not part the file from its archive, as the object still exists. The owner is
    // lost when the archive is destroyed, which the next test covers.
    EXPECT_EQ(smart->GetOwner(), r.archive.AsObject());
    delete two;
    delete one;
}

TEST(ZGLArchiveEntries, TheEntryFileOutlivesTheArchive) {
    SFileInterface* entry = nullptr;
    {
        Reader r(WriteOne(ZGLArchiveFile::kEncodeStored, TextBytes(100)).bytes);
        // Taken out of the block on purpose: the Reader and its archive are destroyed at the
        // closing brace while this file stays open.
        entry = r.archive.OpenFile(u"entry", 0x12);
        ASSERT_NE(entry, nullptr);
    }
    EXPECT_FALSE(entry->IsExistingFile(u"entry"));  // the owner is gone
    // The content does not depend on the archive object, so it can still be read. Only the
    // questions about other names need the owner.
    EXPECT_EQ(ReadAll(entry->AsInputStream()), TextBytes(100));
    delete entry;
}

// ---- names, paths and listing ----

TEST(ZGLArchiveNames, CaseFoldingIsAsciiOnly) {
    DirTree root;
    // These two names differ just in the case of the accented letter. They can stand in one level
    // because that letter is not folded, and would otherwise count as equal and make the level
    // unreadable.
    root.files = {{u"Élan", 0, Bytes{1}, 0, {}},
                  {u"élan", 0, Bytes{2}, 0, {}},
                  {u"Mixed.TXT", 0, Bytes{3}, 0, {}}};
    Reader r(WriteTree(root, nullptr));
    EXPECT_EQ(OpenAndRead(r.archive, u"mixed.txt"), Bytes{3});
    EXPECT_EQ(OpenAndRead(r.archive, u"MIXED.txt"), Bytes{3});
    // The ASCII letters fold, the accented ones do not.
    EXPECT_EQ(OpenAndRead(r.archive, u"ÉLAN"), Bytes{1});
    EXPECT_EQ(OpenAndRead(r.archive, u"éLaN"), Bytes{2});
    // Accents are not dropped either, so a plain "elan" matches neither of the two.
    EXPECT_FALSE(r.archive.IsExistingFile(u"elan"));
}

TEST(ZGLArchiveNames, SortOrderFoldsToLowerCase) {
    // '_' lies between 'Z' and 'a': folded to lower case it sorts first.
    const Bytes level = RawLevel({RawFile("c", Bytes{}), RawFile("B", Bytes{}),
                                  RawFile("_", Bytes{}), RawFile("a", Bytes{})});
    Reader r(RawArchive(level));
    SObjectArray<SString> files;
    r.archive.ListFiles(files, u"");
    // In lower case the order is '_' (0x5F), 'a', 'b', 'c'. Folded to upper case the underscore
    // would come last. The records were generated out of order, so the reader does the sorting.
    EXPECT_EQ(Names(files), (std::vector<std::u16string>{u"_", u"a", u"B", u"c"}));
}

TEST(ZGLArchiveNames, AListBeingBuiltMayHoldEqualNamesAnArchiveMayNot) {
    // Read, two names equal ignoring case make the level unreadable (more in
    // the hostile archives' tests).
    const Bytes level = RawLevel(
        {RawFile("Same", Bytes{1}), RawFile("other", Bytes{9}), RawFile("same", Bytes{2})});
    Reader r(RawArchive(level));
    EXPECT_EQ(r.opened, 1);

    // A list takes them as added, the first one found, and says so.
    ZGLArchiveFile::DirectoryList list;
    ZGLArchiveFile::EntryFields fields;
    // AddEntry returns the index at which the entry was inserted. "x" goes to 0, "X" goes behind
    // its equal to 1, and "a" sorts before both and takes 0, which leaves the order a, x, X.
    EXPECT_EQ(list.AddEntry(u"x", fields, nullptr), 0);
    EXPECT_FALSE(list.HasEqualNames());
    EXPECT_EQ(list.AddEntry(u"X", fields, nullptr), 1);
    EXPECT_EQ(list.AddEntry(u"a", fields, nullptr), 0);
    EXPECT_EQ(list.GetCount(), 3u);
    // The search must reach the first of the equal names, the one added first, and the stored
    // spelling tells which one it was.
    EXPECT_STREQ(list.Find(u"x")->name, "x");
    EXPECT_TRUE(list.HasEqualNames());
}

TEST(ZGLArchiveNames, UnicodeNamesTravelAsUtf8) {
    DirTree root;
    root.files = {{u"日本語.txt", 0, Bytes{7}, 0, {}}};
    DirTree sub;
    sub.name = u"フォルダ";
    // This character lies outside the 16-bit range: two code units in UTF-16 and four bytes in
    // UTF-8. A conversion working on single units would damage it.
    sub.files = {{u"😀", 0, Bytes{8}, 0, {}}};
    root.dirs = {sub};
    const Bytes bytes = WriteTree(root, nullptr);
    const std::string text = Utf8(u"日本語.txt");
    const Bytes utf8(text.begin(), text.end());
    // Looks for the name in the raw file. A round trip alone would also pass if writer and reader
    // agreed on some other encoding.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), utf8.begin(), utf8.end()), bytes.end());
    Reader r(bytes);
    EXPECT_EQ(OpenAndRead(r.archive, u"フォルダ\\😀"), Bytes{8});
    SObjectArray<SString> dirs;
    r.archive.ListDirectories(dirs, u"");
    EXPECT_EQ(Names(dirs), (std::vector<std::u16string>{u"フォルダ"}));
}

// Three levels deep, with a file in each and one empty directory beside "Deep". Other tests rely
// on the order: dirs[0] is "Docs" and its own dirs[0] is "Deep".
DirTree NestedTree() {
    DirTree root;
    root.files = {{u"top.txt", 0, TextBytes(10), 0, {}}};
    DirTree docs;
    docs.name = u"Docs";
    docs.files = {{u"Guide.TXT", ZGLArchiveFile::kEncodeTAVIKN, TextBytes(4000), 8, {}},
                  {u"notes", 0, TextBytes(20), 0, {}}};
    DirTree deep;
    deep.name = u"Deep";
    deep.files = {{u"leaf.bin", ZGLArchiveFile::kEncodeCrypt, PatternBytes(99, 3), 8, {}}};
    DirTree empty;
    empty.name = u"empty";
    // Filled last because the trees are copied in. Changes made to deep or empty after this line
    // would not reach docs.
    docs.dirs = {deep, empty};
    root.dirs = {docs};
    return root;
}

TEST(ZGLArchivePaths, PathsFoldCaseAndSeparators) {
    Reader r(WriteTree(NestedTree(), u"k"));
    ASSERT_EQ(r.opened, 0);
    ZGLArchiveFile& archive = r.archive;
    archive.password = u"k";
    EXPECT_EQ(OpenAndRead(archive, u"DOCS/guide.txt"), TextBytes(4000));
    EXPECT_EQ(OpenAndRead(archive, u"docs\\Deep\\LEAF.bin"), PatternBytes(99, 3));
    EXPECT_EQ(OpenAndRead(archive, u"Docs/deep/leaf.bin"), PatternBytes(99, 3));
    EXPECT_EQ(OpenAndRead(archive, u"TOP.TXT"), TextBytes(10));
    EXPECT_TRUE(archive.IsExistingFile(u"docs/deep/"));  // a trailing separator is dropped
    EXPECT_TRUE(archive.IsExistingFile(u"docs/notes"));
    EXPECT_FALSE(archive.IsExistingFile(u"docs/missing"));
    EXPECT_FALSE(archive.IsExistingFile(u"nowhere/notes"));
    // No path climbs: ".." is only a name.
    EXPECT_FALSE(archive.IsExistingFile(u"docs\\..\\top.txt"));

    SObjectArray<SString> list;
    archive.ListFiles(list, u"Docs/");
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Guide.TXT", u"notes"}));
    // The list still holds the two file names from the call before. A listing replaces the
    // contents instead of adding to them.
    archive.ListDirectories(list, u"docs");
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Deep", u"empty"}));
    archive.ListFiles(list, u"docs/empty");
    EXPECT_TRUE(list.IsEmpty());
    // Puts something in the list first, so that the next check proves a listing of an unknown
    // directory empties it and does not just leave an empty list alone.
    ASSERT_GE(list.Add(new SString(u"stale")), 0);
    archive.ListFiles(list, u"no/such/dir");
    EXPECT_TRUE(list.IsEmpty());
}

TEST(ZGLArchivePaths, WalkingLevelsAndTheRoot) {
    Reader r(WriteTree(NestedTree(), u"k"));
    ZGLArchiveFile& archive = r.archive;
    // At the root nothing moves.
    EXPECT_EQ(archive.AscendDirectory(), 1);
    EXPECT_TRUE(archive.GetCurrentPath().IsEmpty());
    // The failed step up leaves the root current, with its two entries "top.txt" and "Docs".
    EXPECT_EQ(archive.GetCurrentDirectory()->GetCount(), 2u);
    ASSERT_EQ(archive.DescendDirectory(u"docs", nullptr), 0);
    ASSERT_EQ(archive.DescendDirectory(u"DEEP", nullptr), 0);
    EXPECT_EQ(archive.GetCurrentPath().CompareWide(u"docs\\deep"), 0);
    // A name that is not found returns 1 and leaves the current level alone: the next call still
    // finds "leaf.bin" in "Deep".
    EXPECT_EQ(archive.DescendDirectory(u"nothing", nullptr), 1);
    ASSERT_EQ(archive.DescendFile(u"leaf.bin", u"k", false), 0);
    EXPECT_EQ(ReadAll(archive.AsInputStream()), PatternBytes(99, 3));
    // Leaving the level closes the entry.
    EXPECT_EQ(archive.AscendDirectory(), 0);
    EXPECT_EQ(archive.GetOpenEntry(), nullptr);
    EXPECT_EQ(archive.GetCurrentPath().CompareWide(u"docs"), 0);
    // A cached level is entered again without reading.
    ASSERT_EQ(archive.DescendDirectory(u"deep", nullptr), 0);
    ASSERT_EQ(archive.AscendDirectory(), 0);
    ASSERT_EQ(archive.DescendFile(u"notes", nullptr, true), 0);
    EXPECT_EQ(ReadAll(archive.AsInputStream()), TextBytes(20));
    // A path whose level is not cached yet is walked to: the entry closes
    // and the level reached stays current.
    EXPECT_FALSE(archive.IsExistingFile(u"docs/empty/x"));
    EXPECT_EQ(archive.GetOpenEntry(), nullptr);
    EXPECT_EQ(archive.GetCurrentPath().CompareWide(u"docs\\empty"), 0);
    EXPECT_EQ(archive.AscendDirectory(), 0);
    EXPECT_EQ(archive.AscendDirectory(), 0);
    // Two steps up led from "docs\empty" to the root, so the third has nowhere to go and is
    // refused.
    EXPECT_EQ(archive.AscendDirectory(), 1);
    // A name with a separator is not a level of its own.
    EXPECT_EQ(archive.DescendDirectory(u"docs\\deep", nullptr), 1);
}

// ---- the writer ----

TEST(ZGLArchiveWriter, HeaderAndEntriesNeverOpened) {
    // Opened below without handing over ownership, so the test can read the bytes after Finish and
    // deletes the file itself.
    auto* file = new MemoryFile;
    ZGLArchiveFile archive;
    ZGLArchiveFile::DirectoryList list;
    ZGLArchiveFile::EntryFields fields;
    fields.size = 1234;
    // The value stays in fields for "a" and "b" as well. Opening those two replaces it with their
    // real place, while "never" keeps 999 because nothing is written for it.
    fields.offset = 999;
    ASSERT_GE(list.AddEntry(u"never", fields, nullptr), 0);
    fields.size = 0;
    ASSERT_GE(list.AddEntry(u"a", fields, nullptr), 0);
    ASSERT_GE(list.AddEntry(u"b", fields, nullptr), 0);
    ASSERT_EQ(archive.Open(file, false, ZGLArchiveFile::kOpenCreate, &list), 0);
    EXPECT_TRUE(archive.IsWriting());
    // Lookups need finished offsets: nothing opens while writing.
    EXPECT_EQ(archive.OpenFile(u"a", 0x12), nullptr);
    EXPECT_EQ(archive.Duplicate(), nullptr);
    ASSERT_EQ(archive.DescendFile(u"a", nullptr, false), 0);
    ASSERT_EQ(archive.Write("abc", 3), 3u);
    EXPECT_FALSE(archive.AscendFile());
    // Opened and closed without a write: this is how an empty file gets a valid offset, unlike
    // "never", which is skipped altogether.
    ASSERT_EQ(archive.DescendFile(u"b", nullptr, false), 0);
    EXPECT_FALSE(archive.AscendFile());
    EXPECT_EQ(archive.Finish(), 0);

    const Bytes bytes = file->Bytes();
    delete file;
    ASSERT_GE(bytes.size(), 64u);
    // The file header takes 64 bytes: 8 for the signature, two 32-bit numbers, and 48 for the
    // title, which is filled up with zeros after its 18 characters.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8),
              (Bytes{'Q', 'u', 'a', 'r', 'n', 0x1A, 0, 0}));
    EXPECT_EQ(nbxLoadLE32(bytes.data() + 8), 0x02000400u);
    EXPECT_EQ(nbxLoadLE32(bytes.data() + 12), 0u);
    Bytes title(48, 0);
    std::memcpy(title.data(), "TAVIK archive file", 18);
    EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.begin() + 64), title);

    Reader r(bytes);
    ASSERT_EQ(r.opened, 0);
    const ZGLArchiveFile::EntryInfo* never = r.archive.GetCurrentDirectory()->Find(u"never");
    ASSERT_NE(never, nullptr);
    EXPECT_EQ(never->GetSize(), 1234u);
    EXPECT_EQ(never->GetOffset(), 999u);
    EXPECT_EQ(OpenAndRead(r.archive, u"a"), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(OpenAndRead(r.archive, u"b"), Bytes{});
    // The list said 0 when the archive was opened. The close of the entry put in the count of
    // bytes written, and the directory was stored with that number.
    EXPECT_EQ(r.archive.GetCurrentDirectory()->Find(u"a")->GetSize(), 3u);
}

TEST(ZGLArchiveWriter, LevelsLeftOpenAreWrittenAtTheClose) {
    DirTree tree = NestedTree();
    auto* file = new MemoryFile;
    {
        ZGLArchiveFile archive;
        ZGLArchiveFile::DirectoryList rootList, docsList, deepList;
        // Each level needs its list before it is entered, because the directory names all entries
        // in advance and their sizes and offsets are filled in later.
        FillList(rootList, tree);
        FillList(docsList, tree.dirs[0]);
        FillList(deepList, tree.dirs[0].dirs[0]);
        ASSERT_EQ(archive.Open(file, false, ZGLArchiveFile::kOpenCreate, &rootList), 0);
        ASSERT_EQ(archive.DescendFile(u"top.txt", nullptr, false), 0);
        EXPECT_EQ(archive.Write(tree.files[0].data.data(), 10), 10u);
        // "top.txt" is still open here. Going down a level closes it first, so no AscendFile is
        // needed.
        ASSERT_EQ(archive.DescendDirectory(u"Docs", &docsList), 0);
        ASSERT_EQ(archive.DescendDirectory(u"Deep", &deepList), 0);
        ASSERT_EQ(archive.DescendFile(u"leaf.bin", u"k", false), 0);
        EXPECT_EQ(archive.Write(PatternBytes(99, 3).data(), 99), 99u);
        // Destroyed with the entry and two levels open.
    }
    // The archive did not own the file, so the bytes are still there after its destruction. The
    // destructor must have closed the entry and then both levels and the root for the paths below
    // to work.
    Reader r(file->Bytes());
    delete file;
    ASSERT_EQ(r.opened, 0);
    r.archive.password = u"k";
    EXPECT_EQ(OpenAndRead(r.archive, u"top.txt"), TextBytes(10));
    EXPECT_EQ(OpenAndRead(r.archive, u"docs/deep/leaf.bin"), PatternBytes(99, 3));
}

TEST(ZGLArchiveWriter, AFullDiskIsReported) {
    DirTree root;
    root.files = {{u"big", 0, PatternBytes(10000, 1), 0, {}}};
    auto* file = new MemoryFile;
    // The limit lies well inside the 10000 bytes of the entry, so the open succeeds and the write
    // is the first call to fall short.
    file->SetWriteLimit(2000);
    ZGLArchiveFile archive;
    ZGLArchiveFile::DirectoryList list;
    FillList(list, root);
    ASSERT_EQ(archive.Open(file, true, ZGLArchiveFile::kOpenCreate, &list), 0);
    ASSERT_EQ(archive.DescendFile(u"big", nullptr, false), 0);
    EXPECT_LT(archive.Write(root.files[0].data.data(), 10000), 10000u);
    // A stored entry has no code to finish: the short write above was the
    // report, and the entry keeps the bytes that were written.
    EXPECT_FALSE(archive.AscendFile());
    // The root directory itself still fits, so the close succeeds; a limit
    // inside the header fails the open.
    EXPECT_EQ(archive.Finish(), 0);
    auto* tiny = new MemoryFile;
    // The title ends at byte 64, so a limit of 70 leaves six bytes for what follows, fewer than
    // the 16 of one chunk header.
    tiny->SetWriteLimit(70);
    EXPECT_EQ(archive.Open(tiny, true, ZGLArchiveFile::kOpenCreate, &list), 1);
    delete tiny;  // a failed open leaves the file to the caller
}

TEST(ZGLArchiveWriter, OpeningNeedsARootListToWrite) {
    MemoryFile file;
    ZGLArchiveFile archive;
    // The file lives on the stack, so ownership is not handed over. Creating without a root list
    // is refused, because the root directory has to be written from it.
    EXPECT_EQ(archive.Open(&file, false, ZGLArchiveFile::kOpenCreate, nullptr), 1);
    EXPECT_EQ(archive.Open(nullptr, false, 0, nullptr), 1);
}

TEST(ZGLArchiveWriter, DirectoryListsCopyEveryField) {
    ZGLArchiveFile::DirectoryList list;
    ZGLArchiveFile::EntryFields fields;
    // Needs more than 32 bits. If one step of the copy, the write or the read cut it, 0x23456789
    // would come back.
    fields.size = 0x123456789ull;
    fields.attributes = 0x20 | ZGLArchiveFile::kAttributeUTF8;
    fields.encodeType = ZGLArchiveFile::kEncodeTAVIKN;
    fields.offset = 77;
    // Eight different bytes, so a swapped, shifted or repeated byte would show in the comparison.
    for (int i = 0; i < 8; ++i)
        fields.time[i] = static_cast<u8>(i + 1);
    fields.extraLength = 3;
    ASSERT_EQ(list.AddEntry(u"name", fields, "xyz"), 0);
    ZGLArchiveFile::DirectoryList copy;
    ASSERT_EQ(copy.CopyFrom(list), 0);
    MemoryFile out;
    ASSERT_EQ(copy.WriteToStream(&out), 0);
    // The size computed in advance must match what is written, byte for byte, as it is also what
    // ReadFromStream is given as the length of the content.
    EXPECT_EQ(out.Bytes().size(), copy.GetContentSize());
    // The write left the position at the end, and the read has to start at the first byte.
    out.Seek(0, 0);
    ZGLArchiveFile::DirectoryList back;
    ASSERT_EQ(back.ReadFromStream(&out, out.Bytes().size()), 0);
    ASSERT_EQ(back.GetCount(), 1u);
    const ZGLArchiveFile::EntryFields got = back.GetEntry(0)->GetFields();
    EXPECT_EQ(got.size, fields.size);
    EXPECT_EQ(got.attributes, fields.attributes);
    EXPECT_EQ(got.encodeType, fields.encodeType);
    EXPECT_EQ(got.offset, 77u);
    EXPECT_EQ(Bytes(got.time, got.time + 8), Bytes(fields.time, fields.time + 8));
    EXPECT_EQ(Bytes(back.GetEntry(0)->extra, back.GetEntry(0)->extra + 3), (Bytes{'x', 'y', 'z'}));
    EXPECT_EQ(back.GetEntry(0)->GetWideName().CompareWide(u"name"), 0);
}

TEST(ZGLArchiveWriter, ArchivesOnDiskFiles) {
    // On real files, so that entry files read through reopened duplicates.
    const nbx_test::ScratchFolder folder(u"nbx_zgl_archive");
    const std::u16string path = folder / u"test.arc";
    const DirTree tree = NestedTree();
    {
        auto* file = new SSystem::SFile;
        ASSERT_EQ(file->Open(path.c_str(), 0x85), 0);
        ZGLArchiveFile archive;
        ZGLArchiveFile::DirectoryList list;
        FillList(list, tree);
        ASSERT_EQ(archive.Open(file, true, ZGLArchiveFile::kOpenCreate, &list), 0);
        ASSERT_EQ(archive.DescendFile(u"top.txt", nullptr, false), 0);
        ASSERT_EQ(archive.Write(tree.files[0].data.data(), 10), 10u);
        ZGLArchiveFile::DirectoryList docs;
        FillList(docs, tree.dirs[0]);
        // "top.txt" is closed by this call. The list for the new level is passed along, since a
        // level being written cannot be read from the file.
        ASSERT_EQ(archive.DescendDirectory(u"Docs", &docs), 0);
        ASSERT_EQ(archive.DescendFile(u"Guide.TXT", nullptr, false), 0);
        ASSERT_EQ(archive.Write(TextBytes(4000).data(), 4000), 4000u);
        // Called with "Guide.TXT" and the level "Docs" still open. Finish closes both before it
        // completes the root, and the block then ends so that the file is free to be opened again.
        EXPECT_EQ(archive.Finish(), 0);
    }
    {
        auto* file = new SSystem::SFile;
        ASSERT_EQ(file->Open(path.c_str(), 0x12), 0);
        ZGLArchiveFile archive;
        ASSERT_EQ(archive.Open(file, true, 0, nullptr), 0);
        SFileInterface* guide = archive.OpenFile(u"docs/guide.txt", 0x12);
        // Both entry files are open together and are read in the opposite order, so each has to
        // keep a position of its own in the same file on disk.
        SFileInterface* top = archive.OpenFile(u"top.txt", 0x12);
        ASSERT_NE(guide, nullptr);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(ReadAll(top->AsInputStream()), TextBytes(10));
        EXPECT_EQ(ReadAll(guide->AsInputStream()), TextBytes(4000));
        delete guide;
        delete top;
    }
}

// ---- the class ----

TEST(ZGLArchiveClass, RecordsAndCasts) {
    ZGLArchiveFile archive;
    EXPECT_STREQ(archive.GetClassName(), "TAVIK::ZGLArchiveFile");
    SSystem::SObject* root = archive.AsObject();
    // The archive has several base classes, and each lives at its own address inside the object. A
    // cast by class record must return the address of the matching part, not that of the whole
    // object.
    EXPECT_EQ(root->DynamicCast(&SSystem::SChunkFile::classInfo),
              static_cast<SSystem::SFileOpener*>(&archive));
    EXPECT_EQ(root->DynamicCast(&SSystem::SInputStream::classInfo),
              static_cast<SSystem::SInputStream*>(&archive));
    EXPECT_TRUE(root->IsKindOf(&SSystem::SFileDomainInterface::classInfo));
    // The way back: from the common root object to the archive's own address.
    EXPECT_EQ(SSystem::DynamicCast<ZGLArchiveFile>(root), &archive);
    // A closed archive answers nothing.
    EXPECT_FALSE(archive.IsExistingFile(u"x"));
    // Without an open file these calls must refuse instead of touching a level that does not
    // exist: null from OpenFile and 1 from DescendFile.
    EXPECT_EQ(archive.OpenFile(u"x", 0), nullptr);
    EXPECT_EQ(archive.DescendFile(u"x", nullptr, false), 1);
    EXPECT_EQ(archive.GetLockNesting(), 0);
    EXPECT_EQ(archive.SetEndOfFile(), 0);
}

}  // namespace
