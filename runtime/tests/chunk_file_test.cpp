// The chunked container: exact bytes written, round trips, the window rules
// of the domain file, and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/file/chunk_file.h"
#include "runtime/memory/byte_buffer.h"
#include "testing/memory_file.h"

namespace {

using nbx_test::MemoryFile;
using SSystem::SByteBuffer;
using SSystem::SChunkFile;
using SSystem::SFileDomainInterface;
using SSystem::SFileInterface;
using Bytes = std::vector<unsigned char>;

// The result is kHeaderSize bytes, which the tests below count as 64: eight bytes of magic, the
// type code at offset 8 and the title from offset 16. Tests that don't care about the type or
// title use the defaults.
Bytes Header(u32 type = 0x03001201, const char* title = "test") {
    Bytes h(SChunkFile::kHeaderSize);
    SChunkFile::MakeFileHeader(h.data(), type, title);
    return h;
}

void Append(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Emits the low byte first whatever the host's byte order, so 5 becomes 05 followed by seven zero
// bytes.
void AppendU64(Bytes& out, u64 value) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A chunk header as the format lays it out, built independently of the writer.
void AppendChunkHeader(Bytes& out, const std::string& id, u64 length) {
    std::string padded = id;
    // The resize works both ways: "abc" gains five spaces, while an id of more than eight
    // characters would lose its tail. The field therefore stays eight bytes wide and the length
    // lands at offset 8.
    padded.resize(8, ' ');
    Append(out, padded);
    AppendU64(out, length);
}

// Reads from the current position until Read returns 0. On a chunk file this also checks that
// reading stops at the current chunk's end, since a read running on into the next chunk would add
// its header to the text.
std::string ReadAll(SFileInterface& file) {
    std::string text;
    char buffer[7];
    for (u32 n; (n = file.Read(buffer, sizeof buffer)) != 0;)
        text.append(buffer, n);
    return text;
}

// ---- header and identifiers ----

TEST(ChunkFileHeader, MagicTypeAndTitle) {
    Bytes h = Header(0x02000400, "abc");
    // The type code 0x02000400 is stored low byte first, as 00 04 00 02 at offset 8, and the four
    // bytes after it stay zero.
    const unsigned char expected[16] = {'Q',  'u',  'a',  'r',  'n', 0x1A, 0, 0,
                                        0x00, 0x04, 0x00, 0x02, 0,   0,    0, 0};
    EXPECT_EQ(0, std::memcmp(h.data(), expected, 16));
    EXPECT_EQ(0, std::memcmp(h.data() + 16, "abc", 3));
    // The title field starts at 16, so after "abc" the zero padding must run from byte 19 to the
    // end of the header.
    EXPECT_TRUE(std::all_of(h.begin() + 19, h.end(), [](unsigned char c) { return c == 0; }));

    // Exactly 48 characters fill the field with no terminator; more are cut.
    const std::string full(48, 'T');
    for (const std::string& title : {full, full + "XYZ"}) {
        // The 0xEE fill makes any title byte that MakeFileHeader fails to write show up in the
        // comparison.
        Bytes f(64, 0xEE);
        SChunkFile::MakeFileHeader(f.data(), 1, title.c_str());
        EXPECT_EQ(full, std::string(f.begin() + 16, f.end()));
    }
}

TEST(ChunkFileHeader, CompareChunkId) {
    struct Case {
        const char* id;
        const char* name;
        bool equal;
    } cases[] = {
        {"image   ", "image", true},     {"image   ", "imag", false},
        {"image   ", "images", false},   {"abcdefgh", "abcdefghi", true},
        {"abcdefgh", "abcdefgX", false}, {"        ", "", true},
        {"image  x", "image", false},    {"IMAGE   ", "image", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.equal, SChunkFile::CompareChunkId(c.id, c.name)) << c.id << " / " << c.name;
}

// ---- writing ----

TEST(ChunkFileWrite, SingleChunkExactBytes) {
    MemoryFile file;
    Bytes h = Header(0x03001300, "pose");
    SChunkFile chunks;
    // The second argument says whether the chunk file takes ownership. It is false here because
    // the MemoryFile lives on the stack and is inspected after Close.
    ASSERT_EQ(0, chunks.Open(&file, false, SChunkFile::kModeWrite, h.data()));
    ASSERT_EQ(0, chunks.DescendChunk("abc"));
    EXPECT_EQ(5u, chunks.Write("12345", 5));
    // The length is that of the current chunk's payload; its own 16-byte header isn't counted.
    EXPECT_EQ(5u, chunks.GetLength());
    // The length isn't known when DescendChunk writes the chunk header, so ascending goes back and
    // stores the final value, here 5.
    ASSERT_EQ(0, chunks.AscendChunk());
    chunks.Close();

    Bytes expected = h;
    AppendChunkHeader(expected, "abc", 5);
    Append(expected, "12345");
    // 64 bytes of file header, 16 of chunk header and 5 of payload.
    ASSERT_EQ(85u, file.Bytes().size());
    EXPECT_EQ(expected, file.Bytes());
}

TEST(ChunkFileWrite, NestedLengthsCoverEverythingInside) {
    MemoryFile file;
    Bytes h = Header();
    {
        // The writer sits in an inner scope because two chunks are still open at its end. Their
        // lengths in the file are final only once the destructor has run, so the comparison has to
        // come after it.
        SChunkFile chunks;
        ASSERT_EQ(0, chunks.Open(&file, false, SChunkFile::kModeWrite, h.data()));
        ASSERT_EQ(0, chunks.DescendChunk("outer"));
        EXPECT_EQ(2u, chunks.Write("xy", 2));
        ASSERT_EQ(0, chunks.DescendChunk("inner1"));
        EXPECT_EQ(3u, chunks.Write("abc", 3));
        ASSERT_EQ(0, chunks.AscendChunk());
        // After the ascent the current chunk is "outer" again. It holds its own 2 bytes plus the
        // whole child, header included: 2 + 16 + 3 = 21.
        EXPECT_EQ(2u + 16 + 3, chunks.GetLength());
        ASSERT_EQ(0, chunks.DescendChunk("longname9"));  // stored as its first 8
        EXPECT_EQ(1u, chunks.Write("z", 1));
        // The root counts as a level, so root, "outer" and "longname" make 3.
        EXPECT_EQ(3u, chunks.GetDepth());
        // The destructor closes, patching both open chunks.
    }
    Bytes expected = h;
    AppendChunkHeader(expected, "outer", 2 + 16 + 3 + 16 + 1);
    Append(expected, "xy");
    AppendChunkHeader(expected, "inner1", 3);
    Append(expected, "abc");
    AppendChunkHeader(expected, "longname", 1);
    Append(expected, "z");
    EXPECT_EQ(expected, file.Bytes());
}

// A writer may go back and rewrite an earlier child in place (an archive
// rewrites its directory record with the final offsets): the parent keeps
// everything already written after it.
TEST(ChunkFileWrite, RewritingAnEarlierChildKeepsTheParentWhole) {
    MemoryFile file;
    Bytes h = Header();
    {
        SChunkFile chunks;
        ASSERT_EQ(0, chunks.Open(&file, false, SChunkFile::kModeWrite, h.data()));
        ASSERT_EQ(0, chunks.DescendChunk("outer"));
        ASSERT_EQ(0, chunks.DescendChunk("list"));
        EXPECT_EQ(4u, chunks.Write("0000", 4));
        ASSERT_EQ(0, chunks.AscendChunk());
        ASSERT_EQ(0, chunks.DescendChunk("data"));
        EXPECT_EQ(6u, chunks.Write("abcdef", 6));
        ASSERT_EQ(0, chunks.AscendChunk());
        // Seek is relative to the current chunk, so 0 is the first payload byte of "outer", where
        // the header of "list" begins.
        ASSERT_EQ(0u, chunks.Seek(0, SSystem::kSeekBegin));
        // Descending at an earlier position writes the header over the old one. The new payload
        // has the same 4 bytes as before; a longer one would run into the header of "data".
        ASSERT_EQ(0, chunks.DescendChunk("list"));
        EXPECT_EQ(4u, chunks.Write("1234", 4));
        ASSERT_EQ(0, chunks.AscendChunk());
        // The position is now 20, just behind "list", but the length must still be 42. If the
        // ascent below took the position as the length of "outer", "data" would fall outside its
        // parent.
        EXPECT_EQ(16u + 4 + 16 + 6, chunks.GetLength());
        ASSERT_EQ(0, chunks.AscendChunk());
    }
    Bytes expected = h;
    AppendChunkHeader(expected, "outer", 16 + 4 + 16 + 6);
    AppendChunkHeader(expected, "list", 4);
    Append(expected, "1234");
    AppendChunkHeader(expected, "data", 6);
    Append(expected, "abcdef");
    EXPECT_EQ(expected, file.Bytes());
}

TEST(ChunkFileWrite, ShortWritesFail) {
    Bytes h = Header();
    {
        MemoryFile file;
        // One byte less than the file header needs, so Open itself fails and leaves no root on the
        // stack.
        file.SetWriteBudget(63);
        SChunkFile chunks;
        EXPECT_EQ(1, chunks.Open(&file, false, SChunkFile::kModeWrite, h.data()));
        EXPECT_EQ(0u, chunks.GetDepth());
        EXPECT_EQ(1, chunks.Open(&file, false, SChunkFile::kModeWrite, nullptr));
    }
    {
        MemoryFile file;
        // The file header fits, but only 10 of the 16 bytes of the chunk header do. The failed
        // descent must not push a level, so the depth stays at 1, the root alone.
        file.SetWriteBudget(64 + 10);
        SChunkFile chunks;
        ASSERT_EQ(0, chunks.Open(&file, false, SChunkFile::kModeWrite, h.data()));
        EXPECT_EQ(1, chunks.DescendChunk("abc"));
        EXPECT_EQ(1u, chunks.GetDepth());
        EXPECT_EQ(1, chunks.DescendChunk(nullptr));  // writing needs a name
    }
    {
        MemoryFile file;
        SChunkFile chunks;
        ASSERT_EQ(0, chunks.Open(&file, false, SChunkFile::kModeWrite, h.data()));
        ASSERT_EQ(0, chunks.DescendChunk("abc"));
        EXPECT_EQ(chunks.Write("data", 4), 4);
        // The payload is already written. With no budget left, what fails is the rewrite of the
        // chunk's length during the ascent.
        file.SetWriteBudget(0);
        EXPECT_EQ(1, chunks.AscendChunk());
        EXPECT_EQ(2u, chunks.GetDepth());  // the chunk stays open
        chunks.Close();                    // stops at the failed rewrite
        // Close empties the stack even though the length could not be stored, so the object
        // doesn't stay half open.
        EXPECT_EQ(0u, chunks.GetDepth());
    }
}

// ---- reading ----

// outer { a "AAA", b { c "CC" }, a "second" }, tail "T"
Bytes SampleFile() {
    Bytes bytes = Header();
    // A container's length counts its children's headers as well as their payloads: 19 for the
    // first "a", 34 for "b" with "c" inside and 22 for the second "a" give 75. Several tests below
    // rely on this figure, so a change to the sample must be carried over to them.
    AppendChunkHeader(bytes, "outer", 16 + 3 + 16 + 16 + 2 + 16 + 6);
    AppendChunkHeader(bytes, "a", 3);
    Append(bytes, "AAA");
    AppendChunkHeader(bytes, "b", 16 + 2);
    AppendChunkHeader(bytes, "c", 2);
    Append(bytes, "CC");
    AppendChunkHeader(bytes, "a", 6);
    Append(bytes, "second");
    AppendChunkHeader(bytes, "tail", 1);
    Append(bytes, "T");
    return bytes;
}

TEST(ChunkFileRead, DescendSearchAndAscend) {
    // Declared before the chunk file, which doesn't own it here, so that it is destroyed after it.
    SByteBuffer buffer;
    const Bytes bytes = SampleFile();
    ASSERT_TRUE(buffer.SetLength(static_cast<u32>(bytes.size())));
    std::memcpy(buffer.GetData(), bytes.data(), bytes.size());

    SChunkFile chunks;
    ASSERT_EQ(0, chunks.Open(&buffer, false, 0, nullptr));
    EXPECT_EQ(0x03001201u, chunks.GetTypeCode());
    // The root spans everything behind the file header, so its length is the file size less 64.
    EXPECT_EQ(bytes.size() - 64, chunks.GetLength());

    ASSERT_EQ(0, chunks.DescendChunk("outer"));
    ASSERT_EQ(0, chunks.DescendChunk("b"));  // skips "a"
    // When reading, a null name takes the next chunk whatever its id is.
    ASSERT_EQ(0, chunks.DescendChunk(nullptr));
    EXPECT_EQ(0, std::memcmp(chunks.GetCurrentChunk()->id, "c       ", 8));
    EXPECT_EQ("CC", ReadAll(chunks));
    ASSERT_EQ(0, chunks.AscendChunk());
    ASSERT_EQ(0, chunks.AscendChunk());
    // The search runs forward from the current position. Leaving "b" puts that position behind it,
    // at 53 within "outer", so the first "a" at 0 is not found again.
    ASSERT_EQ(0, chunks.DescendChunk("a"));  // the one after "b"
    EXPECT_EQ("second", ReadAll(chunks));
    ASSERT_EQ(0, chunks.AscendChunk());
    // Nothing more in "outer": the search fails at a clean end and the
    // stack stays.
    EXPECT_EQ(1, chunks.DescendChunk("a"));
    EXPECT_EQ(SChunkFile::DescentEnd::clean, chunks.GetDescentEnd());
    EXPECT_EQ(2u, chunks.GetDepth());
    // The failed search must not have damaged the parent's state: ascending from "outer" still
    // leads to the chunk right after it.
    ASSERT_EQ(0, chunks.AscendChunk());
    ASSERT_EQ(0, chunks.DescendChunk("tail"));
    EXPECT_EQ("T", ReadAll(chunks));
    ASSERT_EQ(0, chunks.AscendChunk());
    ASSERT_EQ(0, chunks.AscendChunk());  // the root stays
    EXPECT_EQ(1u, chunks.GetDepth());
}

TEST(ChunkFileRead, WriteThenReadRoundTrip) {
    MemoryFile file;
    Bytes h = Header(0x02000400, "archive");
    SChunkFile writer;
    ASSERT_EQ(0, writer.Open(&file, false, SChunkFile::kModeWrite, h.data()));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(0, writer.DescendChunk("dir"));
        const std::string name = "entry" + std::to_string(i);
        ASSERT_EQ(0, writer.DescendChunk("name"));
        EXPECT_EQ(writer.Write(name.data(), static_cast<u32>(name.size())),
                  static_cast<u32>(name.size()));
        ASSERT_EQ(0, writer.AscendChunk());
        ASSERT_EQ(0, writer.AscendChunk());
    }
    writer.Close();

    SChunkFile reader;
    // With true the reader takes over the new MemoryFile, so the test has nothing to delete after
    // a successful Open.
    ASSERT_EQ(0, reader.Open(new MemoryFile(file.Bytes()), true, 0, nullptr));
    EXPECT_EQ(0, std::memcmp(reader.GetHeader(), h.data(), 64));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(0, reader.DescendChunk("dir"));
        ASSERT_EQ(0, reader.DescendChunk("name"));
        EXPECT_EQ("entry" + std::to_string(i), ReadAll(reader));
        ASSERT_EQ(0, reader.AscendChunk());
        ASSERT_EQ(0, reader.AscendChunk());
    }
    EXPECT_EQ(1, reader.DescendChunk(nullptr));

    // A duplicate is a plain window on the current chunk.
    ASSERT_EQ(0, reader.Seek(0, SSystem::kSeekBegin));
    ASSERT_EQ(0, reader.DescendChunk("dir"));
    SFileInterface* copy = reader.Duplicate();
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(nullptr, SSystem::DynamicCast<SChunkFile>(copy));
    EXPECT_NE(nullptr, SSystem::DynamicCast<SFileDomainInterface>(copy));
    // The window covers the payload of the first "dir": the 16-byte header of "name" and the 6
    // characters of "entry0".
    EXPECT_EQ(16u + 6, copy->GetLength());
    EXPECT_EQ(0u, copy->GetPosition());
    // The duplicate belongs to the caller.
    delete copy;
}

TEST(ChunkFileRead, HeaderOnlyFile) {
    SChunkFile chunks;
    ASSERT_EQ(0, chunks.Open(new MemoryFile(Header()), true, 0, nullptr));
    EXPECT_EQ(0u, chunks.GetLength());
    EXPECT_EQ(1, chunks.DescendChunk("abc"));
    EXPECT_EQ(1, chunks.DescendChunk(nullptr));
    // A file without chunks is valid. Both descents fail, yet the end counts as clean because no
    // partial header or chunk was met.
    EXPECT_TRUE(chunks.EndedCleanly());
}

// Covers a wrong magic byte, a header one byte short and an empty file. Open is asked to take
// ownership each time, but that passes over only on success.
TEST(ChunkFileRead, BadHeadersLeaveTheFileWithTheCaller) {
    Bytes wrongMagic = Header();
    wrongMagic[5] = 0x1B;
    Bytes truncated = Header();
    truncated.resize(63);
    for (const Bytes& bytes : {wrongMagic, truncated, Bytes{}}) {
        auto* file = new MemoryFile(bytes);
        SChunkFile chunks;
        EXPECT_EQ(1, chunks.Open(file, true, 0, nullptr));
        EXPECT_EQ(0u, chunks.GetDepth());
        EXPECT_EQ(1, chunks.DescendChunk(nullptr));
        // A descent without an open file reports failed rather than clean, so a caller can't
        // mistake it for the regular end of a file.
        EXPECT_EQ(SChunkFile::DescentEnd::failed, chunks.GetDescentEnd());
        char c;
        EXPECT_EQ(0u, chunks.Read(&c, 1));
        // The chunk file is still alive at this point, so a failed Open must not keep a pointer
        // that its destructor would use.
        delete file;  // still ours: not deleted on failure
    }
}

// Each case is a file whose header is valid, so Open succeeds and the refusal has to come from
// DescendChunk. The reported end must also name the right reason.
TEST(ChunkFileRead, HostileLengthsAreRefused) {
    using End = SChunkFile::DescentEnd;
    struct Case {
        const char* what;
        Bytes bytes;
        const char* first;   // descend into this
        const char* second;  // then this; null: none
        End end;             // why the failing descent stopped
    };
    std::vector<Case> cases;
    {
        Bytes b = Header();  // child overruns its parent, though not the file
        // "outer" has 20 bytes: the header of "kid" and 4 more. "kid" claims 10, and the file does
        // hold 20 bytes there, so a check against the file size alone would accept it.
        AppendChunkHeader(b, "outer", 16 + 4);
        AppendChunkHeader(b, "kid", 10);
        Append(b, std::string(20, 'k'));
        cases.push_back({"overrunning child", b, "outer", "kid", End::overrun});
    }
    {
        Bytes b = Header();
        AppendChunkHeader(b, "huge", ~0ull);
        Append(b, "x");
        cases.push_back({"huge length", b, "huge", nullptr, End::overrun});
    }
    {
        Bytes b = Header();
        // The payload starts at 64 + 16 = 80. Adding 2^64 - 71 wraps around to 9, which looks like
        // an end well inside the file. The bound has to be checked without relying on that sum.
        AppendChunkHeader(b, "huge", ~0ull - 70);  // start + length wraps
        cases.push_back({"wrapping length", b, nullptr, nullptr, End::overrun});
    }
    {
        Bytes b = Header();  // the sibling skipped over overruns the root
        // Only 16 bytes follow this header, so skipping 1000 would leave the root. The search must
        // stop there and not go on to "want".
        AppendChunkHeader(b, "skip", 1000);
        AppendChunkHeader(b, "want", 0);
        cases.push_back({"overrunning sibling", b, "want", nullptr, End::overrun});
    }
    {
        Bytes b = Header();
        AppendChunkHeader(b, "cut", 0);
        // Leaves 13 of the 16 header bytes.
        b.resize(b.size() - 3);
        cases.push_back({"truncated chunk header", b, "cut", nullptr, End::cutHeader});
    }
    for (const Case& c : cases) {
        SChunkFile chunks;
        ASSERT_EQ(0, chunks.Open(new MemoryFile(c.bytes), true, 0, nullptr)) << c.what;
        NBXError result = chunks.DescendChunk(c.first);
        // A case with a second name expects the first descent to succeed and the second to be
        // refused.
        if (result == 0 && c.second)
            result = chunks.DescendChunk(c.second);
        EXPECT_EQ(1, result) << c.what;
        EXPECT_EQ(c.end, chunks.GetDescentEnd()) << c.what;
    }
    // The same child within bounds is accepted.
    Bytes good = Header();
    AppendChunkHeader(good, "outer", 16 + 4);
    AppendChunkHeader(good, "kid", 4);
    Append(good, "kkkk");
    SChunkFile chunks;
    ASSERT_EQ(0, chunks.Open(new MemoryFile(good), true, 0, nullptr));
    ASSERT_EQ(0, chunks.DescendChunk("outer"));
    ASSERT_EQ(0, chunks.DescendChunk("kid"));
    EXPECT_EQ("kkkk", ReadAll(chunks));
}

// Walks every chunk below the current one, entering the containers of
// SampleFile; the first way a level ended that was not clean, else clean.
SChunkFile::DescentEnd WalkSample(SChunkFile& chunks) {
    using End = SChunkFile::DescentEnd;
    // Keeps the first unclean end found in a nested level. Without it, the clean end of an outer
    // level would hide a problem further down.
    End worst = End::clean;
    while (chunks.DescendChunk(nullptr) == 0) {
        const char* id = chunks.GetCurrentChunk()->id;
        if (SChunkFile::CompareChunkId(id, "outer") || SChunkFile::CompareChunkId(id, "b")) {
            // The recursion leaves the depth as it found it, so the ascent below closes the chunk
            // entered by this loop.
            const End inner = WalkSample(chunks);
            if (worst == End::clean)
                worst = inner;
        }
        EXPECT_EQ(0, chunks.AscendChunk());
    }
    // The loop's last call was a failed descent on this level, so GetDescentEnd still describes
    // how this level ended, not a nested one.
    return worst == End::clean ? chunks.GetDescentEnd() : worst;
}

// A file cut anywhere but between two top-level chunks is told from a
// whole one: the walk ends at a header cut short or at a chunk running
// past the end, never cleanly.
TEST(ChunkFileRead, EveryCutIsToldFromACleanEnd) {
    using End = SChunkFile::DescentEnd;
    const Bytes whole = SampleFile();
    // At 64 there are no chunks at all, at 155 "outer" is complete and "tail" is missing, and 172
    // is the whole file. A cut at either of the first two looks just like a shorter valid file.
    const std::size_t boundaries[] = {64, 64 + 16 + 75, whole.size()};
    ASSERT_EQ(64u + 16 + 75 + 16 + 1, whole.size());
    for (std::size_t size = SChunkFile::kHeaderSize; size <= whole.size(); ++size) {
        SChunkFile chunks;
        ASSERT_EQ(0, chunks.Open(new MemoryFile(Bytes(whole.begin(), whole.begin() + size)), true,
                                 0, nullptr));
        const bool boundary =
            std::find(std::begin(boundaries), std::end(boundaries), size) != std::end(boundaries);
        const End end = WalkSample(chunks);
        // Tests both directions: a boundary must end cleanly, and any other size must not.
        EXPECT_EQ(boundary, end == End::clean) << "cut at " << size;
        EXPECT_TRUE(end == End::clean || end == End::cutHeader || end == End::overrun)
            << "cut at " << size;
    }
    // Which of the two: a header cut short, or a chunk running past the end.
    const struct {
        // The last byte of a header decides. At 79 the header of "outer" has 15 bytes and is cut;
        // at 80 it is whole but its 75 bytes of payload are missing. For "tail", which starts at
        // 155, the header is cut at 156 and complete at 171, with its one payload byte gone.
        std::size_t size;
        End end;
    } cuts[] = {{65, End::cutHeader}, {79, End::cutHeader},  {80, End::overrun},
                {154, End::overrun},  {156, End::cutHeader}, {171, End::overrun}};
    for (const auto& cut : cuts) {
        SChunkFile chunks;
        ASSERT_EQ(0, chunks.Open(new MemoryFile(Bytes(whole.begin(), whole.begin() + cut.size)),
                                 true, 0, nullptr));
        // Top-level chunks are enough here: a cut inside "outer" already shows when its length is
        // checked against the file.
        while (chunks.DescendChunk(nullptr) == 0)
            ASSERT_EQ(0, chunks.AscendChunk());
        EXPECT_EQ(cut.end, chunks.GetDescentEnd()) << "cut at " << cut.size;
        EXPECT_FALSE(chunks.EndedCleanly()) << "cut at " << cut.size;
    }
}

TEST(ChunkFileRead, NestingIsBounded) {
    // Five levels more than allowed, so the descent is stopped by the limit and not by the end of
    // the data.
    const u32 levels = SChunkFile::kMaxDepth + 5;
    Bytes b = Header();
    // Each chunk holds just the headers nested in it: the outermost has 16 * (levels - 1) bytes,
    // the innermost 0. With lengths that fit exactly, depth is the one reason left to refuse.
    for (u32 i = 0; i < levels; ++i)
        AppendChunkHeader(b, "n", 16ull * (levels - 1 - i));
    SChunkFile chunks;
    ASSERT_EQ(0, chunks.Open(new MemoryFile(b), true, 0, nullptr));
    u32 entered = 0;
    while (entered < levels && chunks.DescendChunk("n") == 0)
        ++entered;
    // The root isn't counted against the limit, as kMaxDepth chunks can be entered below it.
    EXPECT_EQ(SChunkFile::kMaxDepth, entered);
    EXPECT_EQ(SChunkFile::DescentEnd::tooDeep, chunks.GetDescentEnd());
    // The refused descent leaves the stack intact, so each level can still be closed.
    while (chunks.GetDepth() > 1)
        ASSERT_EQ(0, chunks.AscendChunk());
}

// ---- the window ----

TEST(FileDomain, FixedWindow) {
    Bytes data;
    Append(data, "0123456789");
    SFileDomainInterface window(new MemoryFile(data), 0, 3, 4);  // "3456"
    EXPECT_TRUE(window.IsSeekable());
    EXPECT_EQ(0u, window.Seek(0, SSystem::kSeekBegin));
    EXPECT_EQ("3456", ReadAll(window));
    // A fixed window clamps a target beyond its end, and reading there gives 0 bytes.
    EXPECT_EQ(4u, window.Seek(100, SSystem::kSeekBegin));
    char c;
    EXPECT_EQ(0u, window.Read(&c, 1));
    // Targets are worked out in the underlying file. From window position 4 this is 3 + 4 - 5 = 2,
    // which is valid there but lies before the window.
    EXPECT_EQ(0u, window.Seek(-5, SSystem::kSeekCurrent));    // before the start: the start
    // Here 3 + 0 - 100 is negative and becomes a huge unsigned value, so it is clamped to the end
    // instead of the start.
    EXPECT_EQ(4u, window.Seek(-100, SSystem::kSeekCurrent));  // below zero wraps: the end
    EXPECT_EQ(2u, window.Seek(-2, SSystem::kSeekEnd));
    EXPECT_EQ(2u, window.Write("abcdef", 6));  // clipped to the window
    // A fixed window can't change its length, so the request is refused.
    EXPECT_EQ(1, window.SetEndOfFile());
    EXPECT_EQ(4u, window.GetLength());

    // At offset 0 a target below zero wraps and counts as beyond the end.
    SFileDomainInterface fromZero(new MemoryFile(data), 0, 0, 6);
    EXPECT_EQ(6u, fromZero.Seek(-1, SSystem::kSeekBegin));

    // With no file behind it, a window reads nothing, stays at 0 and refuses to set an end.
    SFileDomainInterface empty;
    EXPECT_EQ(0u, empty.Read(&c, 1));
    EXPECT_EQ(0u, empty.Seek(1, 0));
    EXPECT_FALSE(empty.IsSeekable());
    EXPECT_EQ(1, empty.SetEndOfFile());
}

TEST(FileDomain, GrowingWindow) {
    Bytes data;
    Append(data, "0123456789");
    auto* inner = new MemoryFile(data);
    // Starts at offset 2 with length 0, although the file already holds bytes beyond that point.
    SFileDomainInterface window(inner, SFileDomainInterface::kGrowing, 2, 0);
    EXPECT_EQ(0u, window.Seek(0, SSystem::kSeekBegin));
    EXPECT_EQ(0, window.SetEndOfFile());  // at the start: length kept
    EXPECT_EQ(0u, window.GetLength());
    // Setting the end at window position 0 cuts the underlying file at offset 2, dropping the
    // other 8 bytes.
    EXPECT_EQ(2u, inner->Bytes().size());
    EXPECT_EQ(3u, window.Write("abc", 3));
    EXPECT_EQ(3u, window.GetLength());
    // Unlike the fixed window, this one isn't clamped: seeking past the end extends the length
    // from 3 to 7.
    EXPECT_EQ(7u, window.Seek(7, SSystem::kSeekBegin));
    EXPECT_EQ(7u, window.GetLength());
    EXPECT_EQ(1u, window.Seek(1, SSystem::kSeekBegin));
    // Away from the start, setting the end shortens the window to the current position.
    EXPECT_EQ(0, window.SetEndOfFile());
    EXPECT_EQ(1u, window.GetLength());
}

TEST(FileDomain, ClassRecords) {
    SChunkFile chunks;
    // The casts start from the base pointer, so their results depend on the object's class record
    // and not on its static type.
    SFileInterface* file = &chunks;
    EXPECT_EQ(&chunks, SSystem::DynamicCast<SChunkFile>(file));
    EXPECT_EQ(&chunks, SSystem::DynamicCast<SFileDomainInterface>(file));
    // The expected pointer goes through static_cast because a base subobject may lie at a
    // different address than the object itself.
    EXPECT_EQ(static_cast<SSystem::SInputStream*>(&chunks),
              SSystem::DynamicCast<SSystem::SInputStream>(file));
    EXPECT_TRUE(chunks.AsObject()->IsKindOf(&SSystem::SOutputStream::classInfo));
    EXPECT_STREQ("SSystem::SChunkFile", chunks.GetClassName());
    SFileDomainInterface domain;
    // The reverse case: a plain window is not a chunk file, so the downcast must give null.
    EXPECT_EQ(nullptr, SSystem::DynamicCast<SChunkFile>(static_cast<SFileInterface*>(&domain)));
}

}  // namespace
