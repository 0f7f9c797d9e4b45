/*
 * Exercises OZBFile, a container of nested records, over in-memory files. Byte-building helpers
 * assemble images (a 64-byte header, then records of identifier, length and content), which the
 * tests compare with what OZBFile wrote or hand to it for reading. Open with a header pointer
 * starts a new container, while Open with nullptr reads an existing one. From there DescendRecord
 * and AscendRecord move through the tree, and reads, writes and seeks are relative to the current
 * record. The memory file is declared ahead of the OZBFile that uses it, so it is destroyed later.
 */
#include "codec/archive/ozb_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/file/memory_file.h"

namespace {

using Bytes = std::vector<u8>;

// Least significant byte first, so 26 is stored as 1A followed by seven zero bytes.
void PutU64(Bytes& out, u64 v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<u8>(v >> (8 * i)));
}

// Inverse of PutU64: it walks from byte 7 down, so the first byte ends in the low bits. The caller
// keeps at + 8 within b.
u64 GetU64(const Bytes& b, std::size_t at) {
    u64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

Bytes Header(u32 typeCode = OZBFile::kTypeArchive) {
    Bytes h(64);
    // With no title passed, the header gets the standard text for typeCode. The buffer must hold
    // the full 64 bytes.
    OZBFile::MakeFileHeader(h.data(), typeCode, nullptr);
    return h;
}

// A record as the container stores it: identifier, u64 length, content.
Bytes Record(const char* id, u64 length, const Bytes& content) {
    // Takes exactly eight characters and no terminator, which is why shorter identifiers in the
    // tests are padded with spaces.
    Bytes out(id, id + 8);
    // The length counts the content alone, not the 16 bytes of identifier and length in front. It
    // is a separate argument so that a test can store one that disagrees with the content.
    PutU64(out, length);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
Bytes Record(const char* id, const Bytes& content) {
    return Record(id, content.size(), content);
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The checks are EXPECT because gtest's ASSERT macros need a function returning void. The final
// seek undoes the advance made by Write, so that Open finds the header at offset 0.
std::unique_ptr<EMemoryFile> OzbFileMemoryFile(const Bytes& data) {
    auto file = std::make_unique<EMemoryFile>();
    EXPECT_EQ(file->Create(static_cast<u32>(data.size())), NBX_SUCCESS);
    if (!data.empty()) {
        EXPECT_EQ(file->Write(data.data(), static_cast<u32>(data.size())), data.size());
    }
    EXPECT_EQ(file->Seek(0, NBX_SEEK_BEGIN), 0u);
    return file;
}

// Puts the file position back afterwards, so an OZBFile still working on the same file is not
// disturbed by the look at its bytes.
Bytes Contents(EMemoryFile& file) {
    const u32 position = file.GetPosition();
    Bytes out(file.GetLength());
    EXPECT_EQ(file.Seek(0, NBX_SEEK_BEGIN), 0u);
    if (!out.empty()) {
        EXPECT_EQ(file.Read(out.data(), static_cast<u32>(out.size())), out.size());
    }
    EXPECT_EQ(file.Seek(static_cast<i32>(position), NBX_SEEK_BEGIN), position);
    return out;
}

Bytes ReadRest(NBXFileObject& file, u32 max = 1 << 20) {
    Bytes out(max);
    // Read returns how many bytes it delivered, and the buffer shrinks to that, so the result ends
    // where the current record ends.
    out.resize(file.Read(out.data(), max));
    return out;
}

// A failed ASSERT leaves only this helper; the calling test is marked as failed but carries on.
void WriteBytes(NBXFileObject& file, const Bytes& data) {
    ASSERT_EQ(file.Write(data.data(), static_cast<u32>(data.size())), data.size());
}

TEST(OZBFileTest, ClassRecord) {
    OZBFile ozb;
    EXPECT_STREQ(ozb.GetClassName(), "OZBFile");
    EXPECT_TRUE(ozb.IsKindOf(&NBXFileObject::classInfo));
    EXPECT_TRUE(ozb.IsKindOf(&NBXObject::classInfo));
}

TEST(OZBFileTest, HeaderLayout) {
    const struct {
        u32 type;
        const char* title;
    } cases[] = {
        {0x02000400, "TAVIK-Archive file"},
        {0x03000100, "Quarn Rasterized Image format"},
        {0x03001100, "WNX-3D surface attribute file"},
        {0x03001200, "WNX-3D model object file"},
        {0x12345678, "undefined OZB file"},
    };
    for (const auto& c : cases) {
        // The 0xEE fill makes a byte that MakeFileHeader leaves untouched show up as a mismatch in
        // the zero checks.
        Bytes h(64, 0xEE);
        OZBFile::MakeFileHeader(h.data(), c.type, nullptr);
        EXPECT_EQ(Bytes(h.begin(), h.begin() + 8), Bytes({'Q', 'u', 'a', 'r', 'n', 0x1A, 0, 0}));
        EXPECT_EQ(h[8], static_cast<u8>(c.type));
        EXPECT_EQ(h[11], static_cast<u8>(c.type >> 24));
        EXPECT_EQ(Bytes(h.begin() + 12, h.begin() + 16), Bytes(4, 0));
        const std::string title(reinterpret_cast<const char*>(h.data() + 16));
        EXPECT_EQ(title, c.title);
        // The title area is zero to the end of the header: "TAVIK-Archive file" has 18 characters,
        // so 30 zero bytes follow it.
        EXPECT_EQ(Bytes(h.begin() + 16 + title.size(), h.end()), Bytes(48 - title.size(), 0));
    }
    // A caller's title replaces the standard one and is cut to 41 characters. It then covers bytes
    // 16 to 56, and bytes 57 to 63 remain zero.
    Bytes h(64, 0xEE);
    const std::string longTitle(60, 'T');
    OZBFile::MakeFileHeader(h.data(), 0x02000400, longTitle.c_str());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data() + 16)), std::string(41, 'T'));
    EXPECT_EQ(Bytes(h.begin() + 57, h.end()), Bytes(7, 0));
}

TEST(OZBFileTest, WrittenRecordLengthsGoBackIntoTheirHeaders) {
    auto file = OzbFileMemoryFile({});
    const Bytes header = Header();
    {
        OZBFile ozb;
        ASSERT_EQ(ozb.Open(file.get(), header.data()), NBX_SUCCESS);
        ASSERT_EQ(ozb.DescendRecord("DirEntry"), NBX_SUCCESS);
        WriteBytes(ozb, Text("0123456789"));
        // A writer's length follows its position when it seeks or ascends.
        EXPECT_EQ(ozb.GetLargeLength(), 0u);
        EXPECT_EQ(ozb.GetPosition(), 10u);
        EXPECT_EQ(ozb.Seek(0, NBX_SEEK_CURRENT), 10u);
        EXPECT_EQ(ozb.GetLargeLength(), 10u);
        EXPECT_EQ(ozb.AscendRecord(), NBX_SUCCESS);
        ozb.Close();
    }
    // One record of 16 + 10 bytes follows the header. The header's last 16 bytes serve as the root
    // record, with a zero identifier at 48 and its length at 56, so 26 must appear there after
    // Close although the header passed in did not have it.
    const Bytes data = Contents(*file);
    ASSERT_EQ(data.size(), 64u + 26u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 48), Bytes(header.begin(), header.begin() + 48));
    EXPECT_EQ(Bytes(data.begin() + 48, data.begin() + 56), Bytes(8, 0));
    EXPECT_EQ(GetU64(data, 56), 26u);
    EXPECT_EQ(Bytes(data.begin() + 64, data.end()), Record("DirEntry", Text("0123456789")));
}

TEST(OZBFileTest, EmptyAndSoughtRecords) {
    auto file = OzbFileMemoryFile({});
    const Bytes header = Header();
    OZBFile ozb;
    ASSERT_EQ(ozb.Open(file.get(), header.data()), NBX_SUCCESS);
    // Ascending without any write must still leave a complete 16-byte record header with length 0.
    ASSERT_EQ(ozb.DescendRecord("empty   "), NBX_SUCCESS);
    EXPECT_EQ(ozb.AscendRecord(), NBX_SUCCESS);
    ASSERT_EQ(ozb.DescendRecord("sought  "), NBX_SUCCESS);
    WriteBytes(ozb, Text("ab"));
    // In a record being written, a seek past the end extends it: two bytes are written, the length
    // becomes 100, and the 98 bytes between read back as zeros.
    EXPECT_EQ(ozb.Seek(100, NBX_SEEK_BEGIN), 100u);
    EXPECT_EQ(ozb.GetLength(), 100u);
    EXPECT_EQ(ozb.AscendRecord(), NBX_SUCCESS);
    ozb.Close();
    const Bytes data = Contents(*file);
    Bytes sought = Text("ab");
    sought.resize(100, 0);
    EXPECT_EQ(Bytes(data.begin() + 64, data.end()),
              Concat({Record("empty   ", {}), Record("sought  ", sought)}));
    EXPECT_EQ(GetU64(data, 56), 16u + 16u + 100u);
}

TEST(OZBFileTest, DestroyedWriterStillWritesLengthsBack) {
    auto file = OzbFileMemoryFile({});
    const Bytes header = Header();
    {
        // Neither AscendRecord nor Close is called, so the destructor has to finish both open
        // records and the root. The lengths it writes are 3 for "inner", 16 + 3 = 19 for "outer"
        // and 35 for the root.
        OZBFile ozb;
        ASSERT_EQ(ozb.Open(file.get(), header.data()), NBX_SUCCESS);
        ASSERT_EQ(ozb.DescendRecord("outer   "), NBX_SUCCESS);
        ASSERT_EQ(ozb.DescendRecord("inner   "), NBX_SUCCESS);
        WriteBytes(ozb, Text("xyz"));
    }
    const Bytes data = Contents(*file);
    EXPECT_EQ(Bytes(data.begin() + 64, data.end()),
              Record("outer   ", Record("inner   ", Text("xyz"))));
    EXPECT_EQ(GetU64(data, 56), 16u + 16u + 3u);
}

// Writes a small archive-like tree and reads it back by identifier and in
// order, with positions relative to each record.
TEST(OZBFileTest, NestedRecordsRoundTrip) {
    auto file = OzbFileMemoryFile({});
    const Bytes header = Header();
    {
        OZBFile ozb;
        ASSERT_EQ(ozb.Open(file.get(), header.data()), NBX_SUCCESS);
        ASSERT_EQ(ozb.DescendRecord("DirEntry"), NBX_SUCCESS);
        WriteBytes(ozb, Text("root list"));
        EXPECT_EQ(ozb.AscendRecord(), NBX_SUCCESS);
        ASSERT_EQ(ozb.DescendRecord("filedata"), NBX_SUCCESS);
        ASSERT_EQ(ozb.DescendRecord("DirEntry"), NBX_SUCCESS);
        WriteBytes(ozb, Text("sub list"));
        EXPECT_EQ(ozb.AscendRecord(), NBX_SUCCESS);
        ASSERT_EQ(ozb.DescendRecord("filedata"), NBX_SUCCESS);
        WriteBytes(ozb, Text("file contents"));
        // The root counts as a level, so two open records give a depth of 3. Close then has to
        // complete both of them.
        EXPECT_EQ(ozb.GetDepth(), 3u);
        ozb.Close();
    }

    // Writing left the file position elsewhere, and reading has to begin at the header again.
    ASSERT_EQ(file->Seek(0, NBX_SEEK_BEGIN), 0u);
    OZBFile ozb;
    ASSERT_EQ(ozb.Open(file.get(), nullptr), NBX_SUCCESS);
    EXPECT_EQ(ozb.GetOpenFlags() & NBX_FILE_CREATE, 0u);
    EXPECT_EQ(ozb.GetLargeLength(), file->GetLength() - 64u);
    // By identifier: the "DirEntry" in front is skipped.
    ASSERT_EQ(ozb.DescendRecord("filedata"), NBX_SUCCESS);
    // The inner "DirEntry" takes 16 + 8 bytes and the inner "filedata" 16 + 13, which makes 53.
    // The outer record's own 16-byte header is not included.
    EXPECT_EQ(ozb.GetLength(), 16u + 8u + 16u + 13u);
    EXPECT_EQ(ozb.GetPosition(), 0u);
    ASSERT_EQ(ozb.DescendRecord(nullptr), NBX_SUCCESS);
    EXPECT_EQ(std::memcmp(ozb.GetCurrentRecord()->id, "DirEntry", 8), 0);
    EXPECT_EQ(ReadRest(ozb), Text("sub list"));
    EXPECT_EQ(ozb.AscendRecord(), NBX_SUCCESS);
    // Ascending places the parent just behind the child, at 16 + 8 = 24, so the next DescendRecord
    // starts at the following sibling.
    EXPECT_EQ(ozb.GetPosition(), 24u);
    ASSERT_EQ(ozb.DescendRecord("filedata"), NBX_SUCCESS);
    EXPECT_EQ(ozb.Seek(5, NBX_SEEK_BEGIN), 5u);
    EXPECT_EQ(ReadRest(ozb), Text("contents"));
    // The record has 13 bytes, so four back from its end is position 9, counted from the start of
    // the record and not of the file.
    EXPECT_EQ(ozb.Seek(-4, NBX_SEEK_END), 9u);
    EXPECT_EQ(ReadRest(ozb), Text("ents"));
    EXPECT_EQ(ozb.AscendRecord(), NBX_SUCCESS);
    EXPECT_EQ(ozb.AscendRecord(), NBX_SUCCESS);
    // Back at the root, after the first "filedata".
    EXPECT_EQ(ozb.GetPosition(), ozb.GetLength());
    EXPECT_EQ(ozb.DescendRecord(nullptr), NBX_FAILURE);
}

TEST(OZBFileTest, MissingIdentifierFailsAtTheEndOfTheEnclosingRecord) {
    const Bytes data =
        Concat({Header(),
                Record("outer   ",
                       Concat({Record("a       ", Text("1")), Record("b       ", Text("22"))})),
                Record("wanted  ", Text("after"))});
    auto file = OzbFileMemoryFile(data);
    OZBFile ozb;
    ASSERT_EQ(ozb.Open(file.get(), nullptr), NBX_SUCCESS);
    ASSERT_EQ(ozb.DescendRecord("outer   "), NBX_SUCCESS);
    // The search stops at the end of "outer" even though a matching record follows it in the root.
    // The failure enters nothing, so the depth stays 2 and one AscendRecord is enough to reach the
    // match.
    EXPECT_EQ(ozb.DescendRecord("wanted  "), NBX_FAILURE);
    EXPECT_EQ(ozb.GetDepth(), 2u);
    EXPECT_EQ(ozb.AscendRecord(), NBX_SUCCESS);
    ASSERT_EQ(ozb.DescendRecord("wanted  "), NBX_SUCCESS);
    EXPECT_EQ(ReadRest(ozb), Text("after"));
}

TEST(OZBFileTest, AllOnesLengthRunsToTheEndOfTheParent) {
    // The child's stored length is the special value, while "outer" stores a true 19. The child
    // must therefore come out as 19 - 16 = 3 bytes and leave out the text that follows "outer".
    const Bytes inner = Concat({Record("child   ", OZBFile::kLengthToEnd, Text("abc"))});
    const Bytes data = Concat({Header(), Record("outer   ", inner), Text("following bytes")});
    auto file = OzbFileMemoryFile(data);
    OZBFile ozb;
    ASSERT_EQ(ozb.Open(file.get(), nullptr), NBX_SUCCESS);
    ASSERT_EQ(ozb.DescendRecord("outer   "), NBX_SUCCESS);
    ASSERT_EQ(ozb.DescendRecord("child   "), NBX_SUCCESS);
    EXPECT_EQ(ozb.GetLargeLength(), 3u);
    EXPECT_EQ(ReadRest(ozb), Text("abc"));

    // At the top level the parent is the root, which ends with the file.
    const Bytes top = Concat({Header(), Record("last    ", OZBFile::kLengthToEnd, Text("tail"))});
    auto topFile = OzbFileMemoryFile(top);
    OZBFile ozb2;
    ASSERT_EQ(ozb2.Open(topFile.get(), nullptr), NBX_SUCCESS);
    ASSERT_EQ(ozb2.DescendRecord(nullptr), NBX_SUCCESS);
    EXPECT_EQ(ozb2.GetLargeLength(), 4u);
    EXPECT_EQ(ReadRest(ozb2), Text("tail"));
}

TEST(OZBFileTest, HostileLengthsAreClippedToTheParent) {
    // One exact length, one moderately too large, and two so large that adding them to an offset
    // could overflow. The last is one below the all-ones marker, so it is an ordinary length. All
    // must yield the 4 bytes that "outer" has left after the child's header.
    const u64 lengths[] = {4, 1000, 0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFEull};
    for (const u64 length : lengths) {
        const Bytes inner = Record("child   ", length, Text("abcd"));
        const Bytes data =
            Concat({Header(), Record("outer   ", inner), Record("next    ", Text("z"))});
        auto file = OzbFileMemoryFile(data);
        OZBFile ozb;
        ASSERT_EQ(ozb.Open(file.get(), nullptr), NBX_SUCCESS);
        ASSERT_EQ(ozb.DescendRecord("outer   "), NBX_SUCCESS);
        ASSERT_EQ(ozb.DescendRecord("child   "), NBX_SUCCESS);
        EXPECT_EQ(ozb.GetLargeLength(), 4u) << length;
        EXPECT_EQ(ReadRest(ozb), Text("abcd"));
        // On a container opened for reading, seeks are held within the record at both ends, unlike
        // the writer's seek that extends it.
        EXPECT_EQ(ozb.Seek(0x7FFFFFFF, NBX_SEEK_BEGIN), 4u);
        EXPECT_EQ(ozb.SeekLarge(-100, NBX_SEEK_CURRENT), 0u);
        EXPECT_EQ(ozb.Write("!", 1), 1u);  // inside the record: allowed
        EXPECT_EQ(ozb.Seek(0, NBX_SEEK_END), ozb.GetLength());
        EXPECT_EQ(ozb.Write("!", 1), 0u);  // past it: cut to nothing
        EXPECT_EQ(ozb.AscendRecord(), NBX_SUCCESS);
        EXPECT_EQ(ozb.AscendRecord(), NBX_SUCCESS);
        // Finding "next" shows that ascending used the clipped length; the stored one would have
        // led past it.
        ASSERT_EQ(ozb.DescendRecord(nullptr), NBX_SUCCESS);
        EXPECT_EQ(ReadRest(ozb), Text("z"));
        EXPECT_EQ(file->GetLength(), data.size());
    }
}

TEST(OZBFileTest, SkippingAHugeRecordDoesNotGrowTheFile) {
    const Bytes data = Concat({Header(), Record("junk    ", 0x7FFFFFFFFFFFFFF0ull, Text("xx"))});
    auto file = OzbFileMemoryFile(data);
    OZBFile ozb;
    ASSERT_EQ(ozb.Open(file.get(), nullptr), NBX_SUCCESS);
    // Looking for "wanted" means stepping over "junk", whose stored length reaches far past the
    // file. The step must end at the root's end, leaving the file at 64 + 16 + 2 = 82 bytes.
    EXPECT_EQ(ozb.DescendRecord("wanted  "), NBX_FAILURE);
    EXPECT_EQ(file->GetLength(), data.size());
}

TEST(OZBFileTest, ShortOrDamagedHeadersFail) {
    const Bytes good = Concat({Header(), Record("DirEntry", Text("x"))});
    struct Case {
        const char* name;
        Bytes data;
    };
    // Byte 6 is one of the two zeros that end the 8-byte magic, byte 13 lies in the zero field
    // behind the type code, and byte 8 is the type's lowest byte.
    Bytes badMagic = good;
    badMagic[6] = 1;
    Bytes badReserved = good;
    badReserved[13] = 1;
    Bytes otherType = good;
    otherType[8] = 0x77;
    const Case failing[] = {
        {"empty", {}},
        {"short header", Bytes(good.begin(), good.begin() + 63)},
        {"magic", badMagic},
        {"reserved", badReserved},
    };
    for (const Case& c : failing) {
        auto file = OzbFileMemoryFile(c.data);
        OZBFile ozb;
        EXPECT_EQ(ozb.Open(file.get(), nullptr), NBX_FAILURE) << c.name;
        // After a failed Open there is no root to search, so descending has to fail too.
        EXPECT_EQ(ozb.DescendRecord(nullptr), NBX_FAILURE) << c.name;
    }
    auto file = OzbFileMemoryFile(otherType);
    OZBFile ozb;
    EXPECT_EQ(ozb.Open(file.get(), nullptr), NBX_SUCCESS);  // the type is not checked

    // A record header cut short.
    auto cut = OzbFileMemoryFile(Bytes(good.begin(), good.begin() + 64 + 15));
    OZBFile ozb2;
    ASSERT_EQ(ozb2.Open(cut.get(), nullptr), NBX_SUCCESS);
    EXPECT_EQ(ozb2.DescendRecord(nullptr), NBX_FAILURE);
}

TEST(OZBFileTest, NestingIsBounded) {
    Bytes nested = Text("deep");
    // Ten levels more than the limit, so the loop below stops at the limit and not because the
    // data runs out.
    for (u32 i = 0; i < OZBFile::kMaxDepth + 10; ++i)
        nested = Record("level   ", nested);
    auto file = OzbFileMemoryFile(Concat({Header(), nested}));
    OZBFile ozb;
    ASSERT_EQ(ozb.Open(file.get(), nullptr), NBX_SUCCESS);
    u32 entered = 0;
    while (ozb.DescendRecord(nullptr) == NBX_SUCCESS)
        ++entered;
    // The root takes one of the kMaxDepth levels, which leaves kMaxDepth - 1 for records.
    EXPECT_EQ(entered, OZBFile::kMaxDepth - 1);
    EXPECT_EQ(ozb.GetDepth(), OZBFile::kMaxDepth);
    ozb.Close();
    EXPECT_EQ(ozb.GetDepth(), 0u);

    auto out = OzbFileMemoryFile({});
    const Bytes header = Header();
    OZBFile writer;
    ASSERT_EQ(writer.Open(out.get(), header.data()), NBX_SUCCESS);
    entered = 0;
    // The bound on entered ends the loop even if the writer were to accept every level.
    while (entered < OZBFile::kMaxDepth + 5 && writer.DescendRecord("level   ") == NBX_SUCCESS)
        ++entered;
    EXPECT_EQ(entered, OZBFile::kMaxDepth - 1);
}

TEST(OZBFileTest, DuplicateKeepsFramesAndPosition) {
    const Bytes data =
        Concat({Header(), Record("outer   ", Concat({Record("inner   ", Text("0123456789"))}))});
    auto file = OzbFileMemoryFile(data);
    OZBFile ozb;
    ASSERT_EQ(ozb.Open(file.get(), nullptr), NBX_SUCCESS);
    ASSERT_EQ(ozb.DescendRecord("outer   "), NBX_SUCCESS);
    ASSERT_EQ(ozb.DescendRecord("inner   "), NBX_SUCCESS);
    EXPECT_EQ(ozb.Seek(3, NBX_SEEK_BEGIN), 3u);
    std::unique_ptr<NBXFileObject> copy(ozb.Duplicate());
    ASSERT_NE(copy, nullptr);
    // dup only borrows the object; copy owns it and deletes it at the end of the test.
    auto* dup = nbxCast<OZBFile>(copy.get());
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->GetDepth(), 3u);
    EXPECT_EQ(dup->GetPosition(), 3u);
    EXPECT_EQ(ReadRest(*dup), Text("3456789"));
    EXPECT_EQ(ozb.GetPosition(), 3u);  // the copy reads its own file
    // Moving the copy up to the root must not change the original, which still reads from position
    // 3 at the end.
    EXPECT_EQ(dup->AscendRecord(), NBX_SUCCESS);
    EXPECT_EQ(dup->AscendRecord(), NBX_SUCCESS);
    EXPECT_EQ(dup->DescendRecord(nullptr), NBX_FAILURE);
    EXPECT_EQ(ReadRest(ozb), Text("3456789"));
}

TEST(OZBFileTest, SetEndOfFileCutsTheRecord) {
    auto file = OzbFileMemoryFile({});
    const Bytes header = Header();
    OZBFile ozb;
    ASSERT_EQ(ozb.Open(file.get(), header.data()), NBX_SUCCESS);
    ASSERT_EQ(ozb.DescendRecord("data    "), NBX_SUCCESS);
    WriteBytes(ozb, Text("0123456789"));
    EXPECT_EQ(ozb.Seek(4, NBX_SEEK_BEGIN), 4u);
    // The record ends at the current position, so 10 bytes become 4. Close then stores the length
    // 4, and no dropped bytes remain behind it.
    EXPECT_EQ(ozb.SetEndOfFile(), NBX_SUCCESS);
    EXPECT_EQ(ozb.GetLength(), 4u);
    ozb.Close();
    const Bytes data = Contents(*file);
    EXPECT_EQ(Bytes(data.begin() + 64, data.end()), Record("data    ", Text("0123")));
}

}  // namespace
