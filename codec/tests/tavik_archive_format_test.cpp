// The older archive class against archives assembled byte by byte from the
// format's layout: the reader takes them, and the writer produces the same
// bytes, so a layout error shared by writer and reader cannot hide.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/archive/tavik_archive.h"
#include "codec/checksum/crc32.h"
#include "codec/cipher/simple_crypt_stream.h"
#include "codec/entropy/tavik_encode_context.h"
#include "codec/tests/crypt_test_files.h"
#include "codec/tests/tavik_archive_helpers.h"

namespace tavik_archive_format_test {
namespace {

using namespace tavik_test;
using A = TAVIKArchive;

Bytes Text(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

Bytes Xor4(const Bytes& data) {
    Bytes sum(4, 0);
    for (std::size_t i = 0; i < data.size(); ++i)
        sum[i % 4] ^= data[i];
    return sum;
}

// The TAVIK-N code of data followed by its XOR sum, as the older coder
// writes it straight into the record.
Bytes TAVIKNRecord(const Bytes& data) {
    EMemoryFile coded;
    EXPECT_EQ(coded.Create(0), NBX_SUCCESS);
    {
        TAVIKEncodeContext encoder(0x4000);
        encoder.SetFile(&coded);
        EXPECT_EQ(encoder.PrepareModelEncoding(), NBX_SUCCESS);
        EXPECT_EQ(encoder.EncodeModelBytes(data.data(), static_cast<u32>(data.size())),
                  data.size());
        EXPECT_EQ(encoder.FinishModelCode(), NBX_SUCCESS);
    }
    Bytes out = FileBytes(coded);
    const Bytes sum = Xor4(data);
    out.insert(out.end(), sum.begin(), sum.end());
    return out;
}

// A password-cipher entry: the enciphered data, and the extra information
// {CRC-32 of the plaintext, generated key}.
RawEntry CipherEntry(const std::string& name, const Bytes& data, const char16_t* password) {
    nbx_test::MemoryFile sink;
    TAVIK::ZGLEncrypt32OutputStream cipher(&sink);
    cipher.Initialize(password);
    const u32 key = cipher.GenerateKey();
    EXPECT_EQ(cipher.Write(data.data(), static_cast<u32>(data.size())), data.size());
    EXPECT_EQ(cipher.Flush(), NBX_SUCCESS);
    RawEntry e = RawEntry::File(name, sink.Bytes(), A::kEncodeCipher);
    e.size = data.size();
    PutU32(e.extra, ZerovaCL::CRC32Context::Calculate(data.data(), data.size()));
    PutU32(e.extra, key);
    return e;
}

std::unique_ptr<A::EDirectory> ListOf(A& archive) {
    auto list = std::make_unique<A::EDirectory>();
    EXPECT_EQ(archive.ListCurrentDirectory(*list), NBX_SUCCESS);
    return list;
}

TEST(TAVIKArchiveFormatTest, ReadsAnArchiveAssembledFromTheLayout) {
    const Bytes hello = Text("hello, archive");
    const Bytes text = TextBytes(20000, 50);
    const Bytes secret = TextBytes(1001, 51);
    const Bytes inner = Text("inner file");

    RawEntry plain = RawEntry::File("Plain.txt", Text("ansi name"));
    plain.attributes = 0x20;  // no UTF-8 flag; other bits are kept
    std::vector<RawEntry> root = {
        RawEntry::File("zeta.txt", hello),
        RawEntry::File("coded.txt", TAVIKNRecord(text), A::kEncodeTAVIKN),
        CipherEntry("secret.bin", secret, u"pw"),
        RawEntry::Directory("sub", {RawEntry::File("inner.txt", inner)}),
        plain,
    };
    root[1].size = text.size();
    root[0].time = {1, 2, 3, 4, 5, 6, 7, 8};
    // Records in another order than the list.
    RawLevelOptions options;
    options.recordOrder = {3, 1, 4, 0, 2};
    const Bytes bytes = BuildRawArchive(root, options);

    auto file = MemoryFileWith(bytes);
    A archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
    const auto list = ListOf(archive);
    ASSERT_EQ(list->GetCount(), 5u);
    // Sorted as read, whatever the stored order.
    EXPECT_STREQ(list->GetName(0), "coded.txt");
    EXPECT_STREQ(list->GetName(4), "zeta.txt");
    EXPECT_EQ(std::memcmp(list->Find("zeta.txt")->time, root[0].time.data(), 8), 0);
    EXPECT_EQ(list->Find("plain.txt")->attributes, 0x20u);
    EXPECT_EQ(list->Find("secret.bin")->extraLength, 8u);

    EXPECT_EQ(ReadEntry(archive, "zeta.txt", nullptr, 1).data, hello);
    EXPECT_EQ(ReadEntry(archive, "plain.txt", nullptr, 0).data, Text("ansi name"));
    for (int streaming = 0; streaming < 2; ++streaming) {
        const EntryRead coded = ReadEntry(archive, "coded.txt", nullptr, streaming);
        EXPECT_EQ(coded.open, NBX_SUCCESS);
        EXPECT_TRUE(coded.data == text);
        EXPECT_EQ(coded.close, NBX_SUCCESS);
        const EntryRead deciphered = ReadEntry(archive, "secret.bin", "pw", streaming);
        EXPECT_EQ(deciphered.open, NBX_SUCCESS);
        EXPECT_TRUE(deciphered.data == secret);
        EXPECT_EQ(deciphered.close, NBX_SUCCESS);
    }
    ASSERT_EQ(archive.EnterDirectory("SUB", nullptr), NBX_SUCCESS);
    EXPECT_EQ(ReadEntry(archive, "inner.txt", nullptr, 1).data, inner);
    ASSERT_EQ(archive.LeaveDirectory(), NBX_SUCCESS);
    EXPECT_EQ(ReadEntry(archive, "zeta.txt", nullptr, 0).data, hello);
}

TEST(TAVIKArchiveFormatTest, TheWriterProducesTheLayoutByteForByte) {
    // Stored entries and levels leave nothing to chance: the writer's bytes
    // must be the generator's. The writer writes the records in the order
    // its caller opens them, here not the list's order.
    const Bytes a = RandomBytes(300, 60);
    const Bytes b = TextBytes(1000, 61);
    const Bytes c = Text("c");
    const std::vector<Node> tree = {
        Node::File("b.bin", A::kEncodeStored, b),
        Node::Directory("Dir",
                        {Node::File("c.txt", A::kEncodeStored, c), Node::Directory("e", {})}),
        Node::File("a.bin", A::kEncodeStored, a),
    };
    const Bytes written = WriteArchive(tree);

    const Bytes time = {56, 34, 12, 2, 2, 5, 0xE7, 0x07};  // MakeInfo's stamp
    auto file = [&](const char* name, const Bytes& data) {
        RawEntry e = RawEntry::File(name, data);
        e.time = time;
        return e;
    };
    RawEntry dir = RawEntry::Directory("Dir", {file("c.txt", c), RawEntry::Directory("e", {})});
    dir.time = time;
    dir.children[1].time = time;
    // List order: a.bin, b.bin, Dir; records: b.bin, Dir, a.bin.
    RawLevelOptions options;
    options.recordOrder = {1, 2, 0};
    const Bytes expected = BuildRawArchive({file("a.bin", a), file("b.bin", b), dir}, options);
    ASSERT_EQ(written.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(written[i], expected[i]) << "first difference at byte " << i;
}

TEST(TAVIKArchiveFormatTest, TheWritersCodedRecordIsTheCodeAndItsSum) {
    const Bytes text = TextBytes(9000, 62);
    const Bytes written = WriteArchive({Node::File("t", A::kEncodeTAVIKN, text)});
    RawEntry e = RawEntry::File("t", TAVIKNRecord(text), A::kEncodeTAVIKN);
    e.size = text.size();
    e.time = {56, 34, 12, 2, 2, 5, 0xE7, 0x07};
    EXPECT_TRUE(written == BuildRawArchive({e}));
}

TEST(TAVIKArchiveFormatTest, AnyTypeCodeOpensButTheFirstRecordMustBeTheList) {
    const std::vector<RawEntry> root = {RawEntry::File("f", Text("x"))};
    {
        auto file = MemoryFileWith(BuildRawArchive(root, {}, 0x12345678, "other"));
        A archive;
        EXPECT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
        EXPECT_EQ(ReadEntry(archive, "f", nullptr, 1).data, Text("x"));
    }
    {
        RawLevelOptions options;
        options.listId = "DirEntrx";
        auto file = MemoryFileWith(BuildRawArchive(root, options));
        A archive;
        EXPECT_NE(archive.Open(file.get(), nullptr), NBX_SUCCESS);
    }
    {
        Bytes bytes = BuildRawArchive(root);
        bytes[5] = 0x1B;  // the magic
        auto file = MemoryFileWith(bytes);
        A archive;
        EXPECT_NE(archive.Open(file.get(), nullptr), NBX_SUCCESS);
    }
}

TEST(TAVIKArchiveFormatTest, ACipherEntryWithoutRoomForItsCheckIsReadUnchecked) {
    RawEntry e = CipherEntry("c", TextBytes(100, 63), u"pw");
    e.extra.resize(4);
    auto file = MemoryFileWith(BuildRawArchive({e, RawEntry::File("s", Text("stored"))}));
    A archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
    const auto list = ListOf(archive);
    EXPECT_FALSE(A::HasCheckValue(*list->Find("c")));
    EXPECT_FALSE(A::HasCheckValue(*list->Find("s")));
    ASSERT_EQ(archive.OpenEntry("c", "pw", 1), NBX_SUCCESS);
    EXPECT_FALSE(archive.IsEntryChecked());
    Bytes buffer(500);
    EXPECT_EQ(archive.Read(buffer.data(), 500), 100u);
    EXPECT_EQ(archive.CloseEntry(), NBX_SUCCESS);
    EXPECT_EQ(ReadEntry(archive, "c", "pw", 0).close, NBX_SUCCESS);
}

TEST(TAVIKArchiveFormatTest, ARecordRunningToTheEndOfTheFileIsRead) {
    RawEntry last = RawEntry::File("last", Text("to the end"));
    last.recordLength = ~u64{0};
    auto file = MemoryFileWith(BuildRawArchive({RawEntry::File("first", Text("1")), last}));
    A archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
    EXPECT_EQ(ReadEntry(archive, "last", nullptr, 1).data, Text("to the end"));
    EXPECT_EQ(ReadEntry(archive, "first", nullptr, 1).data, Text("1"));
}

TEST(TAVIKArchiveFormatTest, SizesBeyondTheWholeDecodeLimitAreStreamedNeverCut) {
    // A size past 4 GiB whose low 32 bits are tiny, and one just past the
    // 1 GiB limit: neither may be taken for a small entry or decoded into
    // memory at once; both are read while decoding.
    const Bytes text = TextBytes(5000, 64);
    for (u64 size : {u64{0x100000010}, u64{0x40000001}}) {
        SCOPED_TRACE(size);
        RawEntry e = RawEntry::File("big", TAVIKNRecord(text), A::kEncodeTAVIKN);
        e.size = size;
        auto file = MemoryFileWith(BuildRawArchive({e}));
        A archive;
        ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
        ASSERT_EQ(archive.OpenEntry("big", nullptr, 0), NBX_SUCCESS);
        EXPECT_EQ(archive.GetLargeLength(), size);
        // The code does not mark its end: the reader takes the bytes it
        // knows are there, and their sum is the stored one.
        Bytes data(text.size());
        ASSERT_EQ(archive.Read(data.data(), static_cast<u32>(data.size())), text.size());
        EXPECT_TRUE(data == text);
        EXPECT_EQ(archive.GetLargePosition(), text.size());
        EXPECT_EQ(archive.CloseEntry(), NBX_SUCCESS);
    }
}

TEST(TAVIKArchiveFormatTest, ADirectoryListWithExtraInformationReadsBackTheSameBytes) {
    RawEntry e = RawEntry::File("x", Text("x"));
    e.extra = {9, 8, 7, 6, 5};
    auto file = MemoryFileWith(BuildRawArchive({e}));
    A archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
    const auto listed = ListOf(archive);
    const A::FILE_INFO* info = listed->Find("x");
    ASSERT_EQ(info->extraLength, 5u);
    EXPECT_EQ(std::memcmp(info->extra, e.extra.data(), 5), 0);

    // And the writer keeps them.
    A::EDirectory list;
    EXPECT_GE(list.SetAt("x", MakeInfo("x", 0, 0, A::kEncodeStored, e.extra)), 0);
    EMemoryFile out;
    ASSERT_EQ(out.Create(0), NBX_SUCCESS);
    {
        A writer;
        ASSERT_EQ(writer.Open(&out, &list), NBX_SUCCESS);
        writer.Close();
    }
    EXPECT_EQ(out.Seek(0, NBX_SEEK_BEGIN), 0u);
    A reader;
    ASSERT_EQ(reader.Open(&out, nullptr), NBX_SUCCESS);
    const A::FILE_INFO* back = reader.GetCurrentDirectory()->Find("x");
    ASSERT_EQ(back->extraLength, 5u);
    EXPECT_EQ(std::memcmp(back->extra, e.extra.data(), 5), 0);
}

}  // namespace
}  // namespace tavik_archive_format_test
