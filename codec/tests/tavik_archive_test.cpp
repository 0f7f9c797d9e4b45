// The older archive class on archives its own writer made: every encode
// type streamed and decoded whole, directories, names, checks, the progress
// hook, and the container-level operations.
#include "codec/archive/tavik_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/checksum/crc32.h"
#include "codec/tests/tavik_archive_helpers.h"

namespace tavik_archive_test {
namespace {

using namespace tavik_test;
using A = TAVIKArchive;

// Builds archives in memory with the class's own writer, reads them back through the same class
// and compares every result with the source data. A tree of nodes becomes bytes in WriteArchive,
// MemoryFileWith wraps those bytes, and an archive opened on them with a null list reads, while a
// directory list passed to Open makes it write. Entries then pass through OpenEntry, Read or
// Write, and CloseEntry. Where a check value is judged depends on the mode: decoding whole judges
// it in OpenEntry, streaming in CloseEntry. LocateRootEntry parses the raw bytes without the
// reader, so tests can damage a chosen byte or compare stored fields.
constexpr u32 kAllTypes[] = {A::kEncodeStored, A::kEncodeCipher,       A::kEncodeShuffle,
                             A::kEncodeTAVIKN, A::kEncodeTAVIKNCipher, A::kEncodeTAVIKNShuffle};

// Gives eight upper-case hex digits with leading zeros, so 0x5A becomes "0000005A". The result
// also ends up in test names, where googletest accepts letters and digits but not punctuation or
// spaces. Eight digits and the NUL fit the 16-byte buffer.
std::string TypeName(u32 type) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", type);
    return text;
}

// Data sizes around the coders' block and word boundaries.
std::vector<Node> SampleFiles(u32 type) {
    // ListedSizesAndCheckQueryFollowTheType repeats the number of files here and the size 100001
    // of "text.txt", so a change to this list must be made there too. The empty file shows that an
    // entry without plaintext still opens and closes with success for every type.
    return {
        Node::File("empty.bin", type, {}),
        Node::File("one.bin", type, {0x5A}),
        Node::File("step.txt", type, TextBytes(A::kDecodeStep, 3)),
        Node::File("text.txt", type, TextBytes(100001, 4)),
        Node::File("noise.bin", type, RandomBytes(70001, 5)),
    };
}

// Where an entry's "filedata" content lies in the archive's bytes (root
// level only): walks the root "DirEntry" record by the format's layout.
struct Located {
    // Zero means the name was not found. A real start is at least 80, behind the 64-byte header
    // and the 16-byte record header.
    u64 contentStart = 0;
    // The length of the bytes as stored, taken from the record's own header. For a coded entry it
    // differs from the plaintext size.
    u64 contentLength = 0;
    // The plaintext size, taken from the list entry and not from the record.
    u64 size = 0;
    u32 extraLength = 0;
    // An absolute position in the archive's bytes, like contentStart, so a test can index the
    // bytes with it directly.
    u64 extraAt = 0;
};
// Steps through the list entry by entry: 36 fixed bytes, the extra bytes, a 4-byte name length,
// then the name. An entry with 8 extra bytes and the name "f.txt" takes 36 + 8 + 4 + 6 = 54 bytes.
// Lengths are taken as they stand, so pass an archive straight from the writer and damage a copy
// afterwards. The name must match exactly, case included.
Located LocateRootEntry(const Bytes& archive, const std::string& name) {
    Located found;
    // The root record follows the 64-byte file header. Its first 8 bytes are the identifier and
    // the next 8 its length, so the list itself starts 16 bytes in.
    const u64 root = 64;
    EXPECT_EQ(std::memcmp(archive.data() + root, "DirEntry", 8), 0);
    std::size_t at = root + 16;
    const u32 count = GetU32(archive, at);
    at += 4;
    for (u32 i = 0; i < count; ++i) {
        const u64 size = GetU64(archive, at);
        const u64 offset = GetU64(archive, at + 16);
        const u32 extraLength = GetU32(archive, at + 32);
        const std::size_t extraAt = at + 36;
        at = extraAt + extraLength;
        const u32 nameLength = GetU32(archive, at);
        // The stored length counts the closing NUL, so 6 gives the five characters of "f.txt". The
        // test for zero keeps the unsigned subtraction from wrapping to a huge length.
        const std::string entryName(reinterpret_cast<const char*>(archive.data() + at + 4),
                                    nameLength ? nameLength - 1 : 0);
        at += 4 + nameLength;
        if (entryName == name) {
            // Entry offsets count from the start of the level's record, not from the start of the
            // file. An offset of 200 gives 64 + 200 + 16 = 280, the 16 skipping the identifier and
            // length of the entry's own record.
            found.contentStart = root + offset + 16;
            found.contentLength = GetU64(archive, root + offset + 8);
            found.size = size;
            found.extraLength = extraLength;
            found.extraAt = extraAt;
        }
    }
    // An EXPECT rather than an ASSERT, because googletest's fatal assertions cannot be used in a
    // function that returns a value. A caller therefore goes on with zeros after a miss.
    EXPECT_NE(found.contentStart, 0u) << name;
    return found;
}

// ---- every encode type ----

class EncodeTypeTest : public ::testing::TestWithParam<u32> {};

// Every type gets a password, the stored one included, so one loop serves them all. The five files
// are read one after another from the same archive object, which also shows that closing one entry
// leaves the archive ready for the next.
TEST_P(EncodeTypeTest, ReadsBackWhatWasWrittenStreamedAndWhole) {
    const u32 type = GetParam();
    const std::vector<Node> files = SampleFiles(type);
    const Bytes bytes = WriteArchive(files, "pass");
    for (int streaming = 0; streaming < 2; ++streaming) {
        // 64 KiB blocks, as the patch tool reads, and an odd small block.
        for (u32 block : {0x10000u, 999u}) {
            auto file = MemoryFileWith(bytes);
            A archive;
            ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
            for (const Node& node : files) {
                SCOPED_TRACE(node.name + " streaming " + std::to_string(streaming) + " block " +
                             std::to_string(block));
                const EntryRead read =
                    ReadEntry(archive, node.name.c_str(), "pass", streaming, block);
                EXPECT_EQ(read.open, NBX_SUCCESS);
                // The sizes are compared on their own so that a short read shows as two numbers.
                // The contents go through EXPECT_TRUE, which keeps a mismatch from printing up to
                // 100001 bytes.
                EXPECT_EQ(read.data.size(), node.data.size());
                EXPECT_TRUE(read.data == node.data);
                EXPECT_EQ(read.close, NBX_SUCCESS);
            }
        }
    }
}

// Compares two ways of asking whether a type carries a check: HasCheckValue on a listed record,
// and IsEntryChecked on the entry now open. Both must agree for every type.
TEST_P(EncodeTypeTest, ListedSizesAndCheckQueryFollowTheType) {
    const u32 type = GetParam();
    const Bytes bytes = WriteArchive(SampleFiles(type), "pass");
    auto file = MemoryFileWith(bytes);
    A archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
    A::EDirectory list;
    ASSERT_EQ(archive.ListCurrentDirectory(list), NBX_SUCCESS);
    ASSERT_EQ(list.GetCount(), 5u);
    for (u32 i = 0; i < list.GetCount(); ++i) {
        const A::FILE_INFO* info = list.GetInfo(i);
        EXPECT_EQ(info->encodeType, type);
        EXPECT_TRUE(info->attributes & A::kAttributeUTF8Name);
        // Every written type but the stored one carries a check.
        EXPECT_EQ(A::HasCheckValue(*info), type != A::kEncodeStored);
        // Types with the cipher bit keep their check in the extra information, and its room is 8
        // bytes. The other checked types keep theirs at the end of the content.
        if (type & A::kEncodeCipherBit) {
            EXPECT_EQ(info->extraLength, 8u);
        }
    }
    EXPECT_EQ(list.Find("text.txt")->size, 100001u);
    ASSERT_EQ(archive.OpenEntry("text.txt", "pass", 1), NBX_SUCCESS);
    EXPECT_EQ(archive.IsEntryChecked(), type != A::kEncodeStored);
    // Even while streaming, the length is that of the plaintext and not of the stored record, so a
    // caller can size its buffer before the first Read.
    EXPECT_EQ(archive.GetLargeLength(), 100001u);
    // Closed before its end: a check value is left unproven, and says so.
    EXPECT_EQ(archive.CloseEntry() == NBX_SUCCESS, type == A::kEncodeStored);
    // The entry is gone even when CloseEntry reported an error, so a failed close needs no second
    // one.
    EXPECT_FALSE(archive.IsEntryChecked());
}

// The same damage surfaces at different calls. Whole decoding finds it inside OpenEntry and
// delivers nothing, while streaming opens normally, may hand out wrong bytes, and reports it from
// CloseEntry. A streaming caller must therefore not rely on the data until the close has
// succeeded.
TEST_P(EncodeTypeTest, AFlippedByteFailsTheCheck) {
    const u32 type = GetParam();
    const Bytes data = TextBytes(50000, 8);
    const Bytes bytes = WriteArchive({Node::File("f.txt", type, data)}, "pw");
    const Located where = LocateRootEntry(bytes, "f.txt");
    for (u64 at : {where.contentStart + where.contentLength / 2, where.contentStart + 40}) {
        Bytes damaged = bytes;
        // XOR with a nonzero mask changes the byte whatever it held. Setting a fixed value could
        // by chance leave it as it was.
        damaged[at] ^= 0x10;
        for (int streaming = 0; streaming < 2; ++streaming) {
            SCOPED_TRACE("at " + std::to_string(at) + " streaming " + std::to_string(streaming));
            auto file = MemoryFileWith(damaged);
            A archive;
            ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
            const EntryRead read = ReadEntry(archive, "f.txt", "pw", streaming);
            if (type == A::kEncodeStored) {
                // Nothing to check against: the damage is delivered.
                EXPECT_EQ(read.open, NBX_SUCCESS);
                EXPECT_EQ(read.close, NBX_SUCCESS);
                EXPECT_FALSE(read.data == data);
            } else if (streaming) {
                EXPECT_EQ(read.open, NBX_SUCCESS);
                EXPECT_NE(read.close, NBX_SUCCESS);
            } else {
                EXPECT_NE(read.open, NBX_SUCCESS);
            }
            // The archive is still usable after the failure.
            EXPECT_EQ(ListNames(archive), std::vector<std::string>{"f.txt"});
        }
    }
}

// Here the data is intact and the check value alone is wrong, the reverse of the flipped data byte
// above. It shows that the stored value is really compared, wherever the type keeps it.
TEST_P(EncodeTypeTest, AFlippedStoredCheckValueFailsTheCheck) {
    const u32 type = GetParam();
    if (type == A::kEncodeStored)
        GTEST_SKIP() << "stored entries carry no check value";
    const Bytes data = TextBytes(3000, 9);
    const Bytes bytes = WriteArchive({Node::File("f.txt", type, data)}, "pw");
    const Located where = LocateRootEntry(bytes, "f.txt");
    Bytes damaged = bytes;
    // The cipher bit decides where the check lies. The shuffle types lack that bit, so although
    // they take a password they go through the other branch, where the last content byte is the
    // check.
    if (type & A::kEncodeCipherBit) {
        damaged[where.extraAt] ^= 1;  // the CRC-32 in the extra information
    } else {
        damaged[where.contentStart + where.contentLength - 1] ^= 1;  // the XOR sum
    }
    for (int streaming = 0; streaming < 2; ++streaming) {
        auto file = MemoryFileWith(damaged);
        A archive;
        ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
        const EntryRead read = ReadEntry(archive, "f.txt", "pw", streaming);
        if (streaming) {
            EXPECT_EQ(read.open, NBX_SUCCESS);
            // Streaming hands the bytes out before the check is judged, so the plaintext is
            // complete and right here and the error comes from the close alone.
            EXPECT_TRUE(read.data == data);  // delivered data stays delivered
            EXPECT_NE(read.close, NBX_SUCCESS);
        } else {
            EXPECT_NE(read.open, NBX_SUCCESS);
        }
    }
}

// After 1000 of 40000 bytes the sum over the delivered data cannot stand for the entry, so the
// close must fail although the archive is undamaged. Callers that stop early on purpose have to
// expect this error.
TEST_P(EncodeTypeTest, ClosingAStreamedEntryEarlyReportsAMismatch) {
    const u32 type = GetParam();
    if (type == A::kEncodeStored)
        GTEST_SKIP() << "stored entries carry no check value";
    const Bytes data = TextBytes(40000, 10);
    const Bytes bytes = WriteArchive({Node::File("f.txt", type, data)}, nullptr);
    auto file = MemoryFileWith(bytes);
    A archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
    ASSERT_EQ(archive.OpenEntry("f.txt", nullptr, 1), NBX_SUCCESS);
    Bytes part(1000);
    ASSERT_EQ(archive.Read(part.data(), 1000), 1000u);
    EXPECT_EQ(archive.GetLargeLength(), 40000u);
    EXPECT_NE(archive.CloseEntry(), NBX_SUCCESS);
}

// Runs every EncodeTypeTest once for each value in kAllTypes. A type added to that array is
// covered without further changes here, as long as its check lies where the cipher bit says.
INSTANTIATE_TEST_SUITE_P(AllTypes, EncodeTypeTest, ::testing::ValuesIn(kAllTypes),
                         [](const ::testing::TestParamInfo<u32>& info) {
                             return "Type" + TypeName(info.param);
                         });

// ---- passwords ----

TEST(TAVIKArchivePasswordTest, AWrongPasswordFailsEveryEncipheredType) {
    const Bytes data = TextBytes(20000, 11);
    for (u32 type :
         {A::kEncodeCipher, A::kEncodeTAVIKNCipher, A::kEncodeShuffle, A::kEncodeTAVIKNShuffle}) {
        // Names the type in a failure message, since all the types run inside this one test.
        SCOPED_TRACE(TypeName(type));
        const Bytes bytes = WriteArchive({Node::File("f", type, data)}, "right");
        auto file = MemoryFileWith(bytes);
        A archive;
        ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
        // Whole decoding judges the check before the entry counts as open, so a wrong password is
        // refused here and no plaintext is handed out.
        EXPECT_NE(archive.OpenEntry("f", "wrong", 0), NBX_SUCCESS);
        // Streaming cannot tell before the end, so the result of the open is left unjudged and the
        // error is expected from the close.
        const EntryRead streamed = ReadEntry(archive, "f", "wrong", 1);
        EXPECT_FALSE(streamed.data == data);
        EXPECT_NE(streamed.close, NBX_SUCCESS);
        // The right password still works on the same archive object, so the two failed attempts
        // leave nothing behind that would spoil a later entry.
        const EntryRead right = ReadEntry(archive, "f", "right", 0);
        EXPECT_TRUE(right.data == data);
    }
}

// Written with a null password and read with an empty one. The data matches only if both select
// the same key.
TEST(TAVIKArchivePasswordTest, TheShuffleCipherUsesItsDefaultForNullAndEmpty) {
    const Bytes data = TextBytes(5000, 12);
    const Bytes bytes = WriteArchive({Node::File("f", A::kEncodeShuffle, data)}, nullptr);
    auto file = MemoryFileWith(bytes);
    A archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
    const EntryRead read = ReadEntry(archive, "f", "", 0);
    EXPECT_EQ(read.open, NBX_SUCCESS);
    EXPECT_TRUE(read.data == data);
}

// ---- the mended cut of streamed enciphered entries ----

TEST(TAVIKArchiveStreamTest, StreamedCipherEntriesEndAtTheirSize) {
    // Sizes that leave the cipher's last block partly filled: its padding
    // must never reach the reader.
    for (std::size_t size : {1u, 2u, 3u, 5u, 31u, 33u, 1001u}) {
        for (u32 type : {A::kEncodeCipher, A::kEncodeTAVIKNCipher}) {
            SCOPED_TRACE(TypeName(type) + " size " + std::to_string(size));
            const Bytes data = RandomBytes(size, static_cast<u32>(size));
            const Bytes bytes = WriteArchive({Node::File("f", type, data)}, "k");
            auto file = MemoryFileWith(bytes);
            A archive;
            ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
            ASSERT_EQ(archive.OpenEntry("f", "k", 1), NBX_SUCCESS);
            // The 64 spare bytes give padding room to show itself. With an exact buffer a reader
            // that ran past the entry's end would go unnoticed.
            Bytes buffer(size + 64);
            // For size 5 the call asks for 69 bytes and must get 5. A cut at the cipher's block
            // end instead of the entry's size would return more.
            EXPECT_EQ(archive.Read(buffer.data(), static_cast<u32>(buffer.size())), size);
            // At the end Read returns 0, which is how a reading loop learns that the entry is
            // finished.
            EXPECT_EQ(archive.Read(buffer.data(), 64), 0u);
            EXPECT_EQ(archive.CloseEntry(), NBX_SUCCESS);
        }
    }
}

// The flag makes no difference for this type: both passes ask for 5000 bytes, get the 1234 of the
// record, and close with success, as there is no check to judge.
TEST(TAVIKArchiveStreamTest, StoredEntriesIgnoreTheStreamingFlagAndEndAtTheRecord) {
    const Bytes data = RandomBytes(1234, 13);
    const Bytes bytes = WriteArchive({Node::File("f", A::kEncodeStored, data)});
    auto file = MemoryFileWith(bytes);
    A archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
    for (int streaming = 0; streaming < 2; ++streaming) {
        ASSERT_EQ(archive.OpenEntry("f", nullptr, streaming), NBX_SUCCESS);
        Bytes buffer(5000);
        EXPECT_EQ(archive.Read(buffer.data(), 5000), 1234u);
        EXPECT_EQ(archive.GetLargeLength(), 1234u);
        EXPECT_EQ(archive.CloseEntry(), NBX_SUCCESS);
    }
}

TEST(TAVIKArchiveStreamTest, PositionsFollowTheOpenEntry) {
    const Bytes data = TextBytes(30000, 14);
    const Bytes bytes = WriteArchive({Node::File("f", A::kEncodeTAVIKN, data)});
    auto file = MemoryFileWith(bytes);
    A archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);

    // Streamed: the position counts the plaintext delivered.
    ASSERT_EQ(archive.OpenEntry("f", nullptr, 1), NBX_SUCCESS);
    Bytes buffer(700);
    ASSERT_EQ(archive.Read(buffer.data(), 700), 700u);
    EXPECT_EQ(archive.GetLargePosition(), 700u);
    // GetLength and GetLargeLength both describe the open entry, not the archive file around it.
    EXPECT_EQ(archive.GetLength(), 30000u);
    // Closed before its end: the check is unproven, and says so.
    EXPECT_NE(archive.CloseEntry(), NBX_SUCCESS);

    // Decoded whole: the copy answers and can be sought.
    ASSERT_EQ(archive.OpenEntry("f", nullptr, 0), NBX_SUCCESS);
    EXPECT_EQ(archive.GetLargeLength(), 30000u);
    // The offset is added to the end of the plaintext: 30000 - 100 = 29900.
    EXPECT_EQ(archive.SeekLarge(-100, NBX_SEEK_END), 29900u);
    // 700 bytes are asked for but 100 remain after the seek, so the read comes back short instead
    // of failing.
    ASSERT_EQ(archive.Read(buffer.data(), 700), 100u);
    EXPECT_EQ(std::memcmp(buffer.data(), data.data() + 29900, 100), 0);
    // The caller owns the duplicate. It holds the whole plaintext although the archive itself has
    // just read to the end of the entry.
    std::unique_ptr<NBXFileObject> copy(archive.Duplicate());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(FileBytes(*copy) == data);
    // Closing succeeds although only the last 100 bytes were read, because the check was already
    // judged when the entry was decoded whole. The streamed close above fails for the same kind of
    // partial read.
    EXPECT_EQ(archive.CloseEntry(), NBX_SUCCESS);
}

// ---- the progress hook ----

class CountingArchive : public TAVIKArchive {
public:
    // Records the call before deciding, so the call that stops the decoding is counted too: with
    // stopAfter at 2, the second call returns NBX_ABORTED and calls holds two pairs. Returning 0
    // lets the decoding go on.
    int OnEntryProgress(u32 done, u32 total) override {
        calls.emplace_back(done, total);
        return stopAfter && calls.size() >= stopAfter ? NBX_ABORTED : 0;
    }
    // One pair of bytes done and bytes in total per call, in call order. Its size is also the
    // counter that stopAfter is compared with, so clear it before counting afresh.
    std::vector<std::pair<u32, u32>> calls;
    // The number of calls after which the hook aborts. Zero means it does not stop the decoding.
    std::size_t stopAfter = 0;
};

TEST(TAVIKArchiveProgressTest, WholeDecodingReportsEachStepAndTheHookCanStopIt) {
    // Five bytes more than three full steps, so that a fourth, short step has to be reported as
    // well.
    const Bytes data = TextBytes(3 * A::kDecodeStep + 5, 15);
    const Bytes bytes = WriteArchive({Node::File("f", A::kEncodeTAVIKN, data)});
    auto file = MemoryFileWith(bytes);
    CountingArchive archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
    ASSERT_EQ(archive.OpenEntry("f", nullptr, 0), NBX_SUCCESS);
    const std::vector<std::pair<u32, u32>> expected = {
        {A::kDecodeStep, static_cast<u32>(data.size())},
        {2 * A::kDecodeStep, static_cast<u32>(data.size())},
        {3 * A::kDecodeStep, static_cast<u32>(data.size())},
        {static_cast<u32>(data.size()), static_cast<u32>(data.size())}};
    // The done counts add up over the entry, and the last pair has done equal to the total, which
    // tells a progress display that the entry is complete.
    EXPECT_EQ(archive.calls, expected);
    EXPECT_EQ(archive.CloseEntry(), NBX_SUCCESS);

    // Without clearing, the four pairs from the first run would still count, and the very first
    // new call would already stop the decoding (5 >= 2).
    archive.calls.clear();
    archive.stopAfter = 2;
    // The hook's own return value comes back from OpenEntry, so a caller can tell a stop it asked
    // for from a damaged entry.
    EXPECT_EQ(archive.OpenEntry("f", nullptr, 0), NBX_ABORTED);
    EXPECT_EQ(archive.calls.size(), 2u);
    // An aborted open leaves no entry open, so there is nothing to close before the next
    // OpenEntry.
    EXPECT_EQ(archive.GetOpenEntry(), nullptr);
    // Streaming never calls the hook; the archive goes on working.
    archive.calls.clear();
    // stopAfter is still 2 here, so a hook called while streaming could also cut this read short.
    const EntryRead read = ReadEntry(archive, "f", nullptr, 1);
    EXPECT_TRUE(read.data == data);
    EXPECT_TRUE(archive.calls.empty());
}

// ---- directories and names ----

std::vector<Node> SampleTree() {
    // Other tests repeat parts of this tree: the three names in the root and the three in "data".
    // The empty directory is there because a level without entries must still be enterable.
    return {
        Node::File("readme.txt", A::kEncodeStored, TextBytes(500, 20)),
        Node::Directory(
            "data",
            {Node::File("a.bin", A::kEncodeTAVIKN, TextBytes(9000, 21)),
             Node::Directory("deep", {Node::File("z.txt", A::kEncodeCipher, TextBytes(77, 22))}),
             Node::Directory("empty", {})}),
        Node::File("after.bin", A::kEncodeTAVIKNShuffle, RandomBytes(3000, 23)),
    };
}

// Checks one level against its nodes and calls itself for each directory, so the archive must
// stand at the level that the nodes describe. It comes back to that level at the end unless an
// assertion fails on the way.
void ExpectTree(A& archive, const std::vector<Node>& nodes) {
    std::vector<std::string> names;
    for (const Node& node : nodes)
        names.push_back(node.name);
    // Plain byte order matches the archive's order here because the names in a level are lower
    // case. Names such as "B_" and "Bz" would sort the other way round in the archive, which folds
    // letters to upper case.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ListNames(archive), names);
    for (const Node& node : nodes) {
        SCOPED_TRACE(node.name);
        if (node.directory) {
            // A failing ASSERT returns from this call only, not from the test. The callers above
            // go on, possibly with the archive at the wrong level, so the first reported failure
            // is the one to look at.
            ASSERT_EQ(archive.EnterDirectory(node.name.c_str(), nullptr), NBX_SUCCESS);
            ExpectTree(archive, node.children);
            ASSERT_EQ(archive.LeaveDirectory(), NBX_SUCCESS);
        } else {
            const EntryRead read = ReadEntry(archive, node.name.c_str(), nullptr, 1);
            EXPECT_EQ(read.open, NBX_SUCCESS);
            EXPECT_TRUE(read.data == node.data);
            EXPECT_EQ(read.close, NBX_SUCCESS);
        }
    }
}

TEST(TAVIKArchiveDirectoryTest, NestedLevelsReadBack) {
    const std::vector<Node> tree = SampleTree();
    const Bytes bytes = WriteArchive(tree);
    auto file = MemoryFileWith(bytes);
    A archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
    ExpectTree(archive, tree);
    // Twice, to show that leaving restores the level exactly.
    ExpectTree(archive, tree);
}

TEST(TAVIKArchiveDirectoryTest, FilesAndDirectoriesAreNotConfused) {
    const Bytes bytes = WriteArchive(SampleTree());
    auto file = MemoryFileWith(bytes);
    A archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
    // Four refusals in a row: a file entered as a level, a directory opened as an entry, and a
    // missing name for both calls. None of them may disturb the root, which the steps below still
    // use.
    EXPECT_NE(archive.EnterDirectory("readme.txt", nullptr), NBX_SUCCESS);
    EXPECT_NE(archive.OpenEntry("data", nullptr, 1), NBX_SUCCESS);
    EXPECT_NE(archive.OpenEntry("missing", nullptr, 1), NBX_SUCCESS);
    EXPECT_NE(archive.EnterDirectory("missing", nullptr), NBX_SUCCESS);
    // An open entry is closed by entering a level.
    ASSERT_EQ(archive.OpenEntry("readme.txt", nullptr, 1), NBX_SUCCESS);
    // Lookups ignore ASCII case, so "DATA" enters the directory stored as "data".
    ASSERT_EQ(archive.EnterDirectory("DATA", nullptr), NBX_SUCCESS);
    EXPECT_EQ(archive.GetOpenEntry(), nullptr);
    EXPECT_EQ(ListNames(archive), (std::vector<std::string>{"a.bin", "deep", "empty"}));
    ASSERT_EQ(archive.EnterDirectory("empty", nullptr), NBX_SUCCESS);
    EXPECT_TRUE(ListNames(archive).empty());
}

TEST(TAVIKArchiveDirectoryTest, LeavingTheRootEndsTheWalk) {
    const Bytes bytes = WriteArchive(SampleTree());
    auto file = MemoryFileWith(bytes);
    A archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
    // Leaving the root counts as success, but afterwards there is no current level: the list is
    // empty and both opening and entering fail. A loop that leaves until an error would thus not
    // notice that it has passed the root.
    EXPECT_EQ(archive.LeaveDirectory(), NBX_SUCCESS);
    EXPECT_TRUE(ListNames(archive).empty());
    EXPECT_NE(archive.OpenEntry("readme.txt", nullptr, 1), NBX_SUCCESS);
    EXPECT_NE(archive.EnterDirectory("data", nullptr), NBX_SUCCESS);
    archive.Close();
}

TEST(TAVIKArchiveNameTest, EntriesAreSortedWithLettersFoldedToUpperCase) {
    // Upper-case folding puts "Bz" (Z = 0x5A) before "B_" (0x5F); folding to
    // lower case would not.
    const Bytes bytes = WriteArchive({Node::File("B_", A::kEncodeStored, {1}),
                                      Node::File("Bz", A::kEncodeStored, {2}),
                                      Node::File("ba", A::kEncodeStored, {3})});
    // The order as stored in the root list.
    std::vector<std::string> stored;
    // Reads the list by hand, since going through the reader could hide an order that the reader
    // itself had produced. The start is the 64-byte header plus the root record's 16.
    std::size_t at = 64 + 16;
    const u32 count = GetU32(bytes, at);
    at += 4;
    for (u32 i = 0; i < count; ++i) {
        // Skips the fixed fields up to the extra length at byte 32 of the entry.
        at += 32;
        const u32 extra = GetU32(bytes, at);
        at += 4 + extra;
        const u32 nameLength = GetU32(bytes, at);
        stored.emplace_back(reinterpret_cast<const char*>(bytes.data() + at + 4), nameLength - 1);
        at += 4 + nameLength;
    }
    EXPECT_EQ(stored, (std::vector<std::string>{"ba", "Bz", "B_"}));
    auto file = MemoryFileWith(bytes);
    A archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
    // The reader gives the names in exactly the order found in the bytes.
    EXPECT_EQ(ListNames(archive), stored);
}

TEST(TAVIKArchiveNameTest, DuplicateNamesInTheWritersListBecomeOneTheLaterWinning) {
    A::EDirectory list;
    EXPECT_GE(list.SetAt("Same", MakeInfo("Same", 1, 0, A::kEncodeStored)), 0);
    // The two names differ only in case, so SetAt replaces the record instead of adding a second
    // one. Insert, used in DirectoryOperations, keeps both.
    EXPECT_GE(list.SetAt("SAME", MakeInfo("SAME", 2, 0, A::kEncodeTAVIKN)), 0);
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.Find("same")->encodeType, A::kEncodeTAVIKN);
    // The tag keeps the first spelling, the record the later one.
    EXPECT_STREQ(list.Find("same")->name, "SAME");

    EMemoryFile file;
    ASSERT_EQ(file.Create(0), NBX_SUCCESS);
    {
        // Passing a list selects writing. The inner scope ends the writer's life before the same
        // file object is handed to a reader.
        A archive;
        ASSERT_EQ(archive.Open(&file, &list), NBX_SUCCESS);
        ASSERT_EQ(archive.OpenEntry("same", nullptr, 0), NBX_SUCCESS);
        ASSERT_EQ(archive.Write("abc", 3), 3u);
        ASSERT_EQ(archive.CloseEntry(), NBX_SUCCESS);
        archive.Close();
    }
    // The writer leaves the file's position wherever it finished, so it is put back to the start
    // before the file is opened for reading.
    EXPECT_EQ(file.Seek(0, NBX_SEEK_BEGIN), 0u);
    A archive;
    ASSERT_EQ(archive.Open(&file, nullptr), NBX_SUCCESS);
    // The name written to the file comes from the record and not from the tag, so the later
    // spelling appears.
    EXPECT_EQ(ListNames(archive), std::vector<std::string>{"SAME"});
    EXPECT_EQ(ReadEntry(archive, "Same", nullptr, 0).data, (Bytes{'a', 'b', 'c'}));
}

TEST(TAVIKArchiveNameTest, DirectoryOperations) {
    A::EDirectory list;
    EXPECT_GE(list.Insert("b", MakeInfo("b", 1, 0, 0)), 0);
    EXPECT_GE(list.Insert("a", MakeInfo("a", 2, 0, 0)), 0);
    EXPECT_GE(list.Insert("B", MakeInfo("B", 3, 0, 0)), 0);  // kept beside "b"
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_STREQ(list.GetName(0), "a");
    bool found = false;
    // For a missing name the result is the place where it would be inserted: "c" sorts behind "a",
    // "b" and "B", which is index 3. The flag, not the index, tells whether the name exists.
    EXPECT_EQ(list.FindIndex("c", &found), 3u);
    EXPECT_FALSE(found);
    EXPECT_EQ(list.FindIndex("A", &found), 0u);
    EXPECT_TRUE(found);

    A::EDirectory copy;
    ASSERT_EQ(copy.CopyFrom(list), NBX_SUCCESS);
    // CopyFrom merges names equal ignoring case, so three elements become two. A copy can
    // therefore be shorter than its source, and indexes do not carry over.
    EXPECT_EQ(copy.GetCount(), 2u);             // the duplicate collapses
    EXPECT_NE(copy.Find("a"), list.Find("a"));  // deep copies
    EXPECT_STREQ(copy.Find("a")->name, "a");

    auto* element = new A::EDirectory::Element("zz", MakeInfo("zz", 9, 0, 0));
    // The index equals the count of 2, which appends. After that the count is 3, so index 9 in the
    // call below lies beyond the end and is refused.
    EXPECT_TRUE(copy.SetAtIndex(2, element));
    EXPECT_EQ(copy.GetCount(), 3u);
    EXPECT_FALSE(copy.SetAtIndex(9, new A::EDirectory::Element("x", MakeInfo("x", 1, 0, 0))));

    EXPECT_STREQ(copy.GetElement(0)->GetClassName(), "TAVIKArchive::EFileName");
    EXPECT_TRUE(copy.GetElement(0)->IsKindOf(&EString::classInfo));
    A archive;
    EXPECT_STREQ(archive.GetClassName(), "TAVIKArchive");
    EXPECT_TRUE(archive.IsKindOf(&OZBFile::classInfo));
    EXPECT_TRUE(archive.IsKindOf(&NBXFileObject::classInfo));
}

// ---- the writer ----

TEST(TAVIKArchiveWriterTest, AnEntryNeverOpenedKeepsWhatItsListGave) {
    A::EDirectory list;
    EXPECT_GE(list.SetAt("one", MakeInfo("one", 0, 0, A::kEncodeStored)), 0);
    EXPECT_GE(list.SetAt("two", MakeInfo("two", 0, 0, A::kEncodeTAVIKN)), 0);
    A::FILE_INFO* ghost = MakeInfo("ghost", 12345, 0, A::kEncodeStored);
    // Set by hand so that the test can tell a value kept from the list from one that the writer
    // filled in.
    ghost->offset = 999;
    EXPECT_GE(list.SetAt("ghost", ghost), 0);

    EMemoryFile file;
    ASSERT_EQ(file.Create(0), NBX_SUCCESS);
    {
        A archive;
        ASSERT_EQ(archive.Open(&file, &list), NBX_SUCCESS);
        // "two" is written before "one" although the list has them the other way round. The writer
        // records where each entry went, so entries may be opened in any order.
        ASSERT_EQ(archive.OpenEntry("two", nullptr, 0), NBX_SUCCESS);
        const Bytes text = TextBytes(5000, 30);
        ASSERT_EQ(archive.Write(text.data(), 5000), 5000u);
        ASSERT_EQ(archive.CloseEntry(), NBX_SUCCESS);
        ASSERT_EQ(archive.OpenEntry("one", nullptr, 0), NBX_SUCCESS);
        ASSERT_EQ(archive.Write("12345", 5), 5u);
        ASSERT_EQ(archive.CloseEntry(), NBX_SUCCESS);
        archive.Close();
    }
    const Bytes bytes = FileBytes(file);
    // Header: zero root identifier and the root record's length.
    EXPECT_EQ(GetU64(bytes, 48), 0u);
    // The length at byte 56 covers the whole root record, which is everything behind the 64-byte
    // header.
    EXPECT_EQ(GetU64(bytes, 56), bytes.size() - 64);
    // The text has 18 characters, so comparing 19 bytes also checks the NUL that ends it.
    EXPECT_EQ(std::memcmp(bytes.data() + 16, "TAVIK-Archive file", 19), 0);

    auto reader = MemoryFileWith(bytes);
    A archive;
    ASSERT_EQ(archive.Open(reader.get(), nullptr), NBX_SUCCESS);
    A::EDirectory read;
    ASSERT_EQ(archive.ListCurrentDirectory(read), NBX_SUCCESS);
    EXPECT_EQ(read.Find("ghost")->size, 12345u);
    EXPECT_EQ(read.Find("ghost")->offset, 999u);
    // The list gave both sizes as 0. What is read back is the number of bytes written, so the
    // writer updates the list after the data.
    EXPECT_EQ(read.Find("one")->size, 5u);
    EXPECT_EQ(read.Find("two")->size, 5000u);
    // The ghost's offset points into nothing real: it cannot be opened.
    EXPECT_NE(archive.OpenEntry("ghost", nullptr, 1), NBX_SUCCESS);
    EXPECT_EQ(ReadEntry(archive, "one", nullptr, 1).data, (Bytes{'1', '2', '3', '4', '5'}));
}

TEST(TAVIKArchiveWriterTest, CipherEntriesGetTheirCheckRoomAndTheListKeepsItsLength) {
    A::EDirectory list;
    EXPECT_GE(list.SetAt("c", MakeInfo("c", 0, 0, A::kEncodeCipher)), 0);
    // Supplies 3 extra bytes on purpose, a length that cannot hold the check. The entry must still
    // come out with 8.
    EXPECT_GE(list.SetAt("d", MakeInfo("d", 0, 0, A::kEncodeTAVIKNCipher, Bytes{1, 2, 3})), 0);
    EMemoryFile file;
    ASSERT_EQ(file.Create(0), NBX_SUCCESS);
    u64 firstListLength = 0;
    const Bytes data = TextBytes(777, 31);
    {
        A archive;
        ASSERT_EQ(archive.Open(&file, &list), NBX_SUCCESS);
        // The list as first written is already final in length.
        const Bytes early = FileBytes(file);
        // Byte 8 of the root record holds the length of its content. It is noted before any data
        // is written, to be compared after closing.
        firstListLength = GetU64(early, 64 + 8);
        // FileBytes reads through the same file object the writer uses, so the position is moved
        // back to the end before writing goes on.
        EXPECT_EQ(file.Seek(0, NBX_SEEK_END), file.GetLength());
        for (const char* name : {"c", "d"}) {
            ASSERT_EQ(archive.OpenEntry(name, "secret", 0), NBX_SUCCESS);
            ASSERT_EQ(archive.Write(data.data(), 777), 777u);
            ASSERT_EQ(archive.CloseEntry(), NBX_SUCCESS);
        }
        archive.Close();
    }
    const Bytes bytes = FileBytes(file);
    // The records lie behind the list, so a list that grew while the check values were filled in
    // would run into them. That is why the room for the checks is made at Open.
    EXPECT_EQ(GetU64(bytes, 64 + 8), firstListLength);
    for (const char* name : {"c", "d"}) {
        const Located where = LocateRootEntry(bytes, name);
        EXPECT_EQ(where.extraLength, 8u);
        // Bytes 0-3: the CRC-32 of the plaintext.
        EXPECT_EQ(GetU32(bytes, where.extraAt),
                  ZerovaCL::CRC32Context::Calculate(data.data(), 777));
    }
    auto reader = MemoryFileWith(bytes);
    A archive;
    ASSERT_EQ(archive.Open(reader.get(), nullptr), NBX_SUCCESS);
    // One entry is decoded whole and the other streamed, so both ways of judging the stored CRC-32
    // are covered.
    EXPECT_TRUE(ReadEntry(archive, "c", "secret", 0).data == data);
    EXPECT_TRUE(ReadEntry(archive, "d", "secret", 1).data == data);
}

TEST(TAVIKArchiveWriterTest, UnknownEncodeTypesAreRefused) {
    A::EDirectory list;
    EXPECT_GE(list.SetAt("x", MakeInfo("x", 0, 0, 0x12345678)), 0);
    EMemoryFile file;
    ASSERT_EQ(file.Create(0), NBX_SUCCESS);
    A archive;
    // The unknown type does not keep the archive from opening. It is refused at the entry, so
    // other entries in such a list would not be affected at this point.
    ASSERT_EQ(archive.Open(&file, &list), NBX_SUCCESS);
    EXPECT_NE(archive.OpenEntry("x", nullptr, 0), NBX_SUCCESS);
    EXPECT_EQ(archive.GetOpenEntry(), nullptr);
    archive.Close();

    EXPECT_EQ(file.Seek(0, NBX_SEEK_BEGIN), 0u);
    A reader;
    // The file written without any data for "x" is still a readable archive. The reader refuses
    // the type in both modes, as the writer did.
    ASSERT_EQ(reader.Open(&file, nullptr), NBX_SUCCESS);
    EXPECT_NE(reader.OpenEntry("x", nullptr, 0), NBX_SUCCESS);
    EXPECT_NE(reader.OpenEntry("x", nullptr, 1), NBX_SUCCESS);
}

TEST(TAVIKArchiveWriterTest, ReadModeWithoutAList) {
    const Bytes bytes = WriteArchive(SampleTree());
    auto file = MemoryFileWith(bytes);
    A::EDirectory list;
    EXPECT_GE(list.SetAt("n", MakeInfo("n", 0, 0, 0)), 0);
    A archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);  // created memory file: reads
    EXPECT_EQ(ListNames(archive).size(), 3u);
    // A list alone is not enough: without a file Open fails, even on an archive object that has
    // just been reading another one.
    EXPECT_NE(archive.Open(nullptr, &list), NBX_SUCCESS);
}

// ---- container-level access ----

TEST(TAVIKArchiveOpenFileTest, GivesTheStoredBytesWithoutMovingTheArchive) {
    const Bytes stored = RandomBytes(3000, 40);
    const Bytes text = TextBytes(4000, 41);
    const Bytes bytes = WriteArchive(
        {Node::File("s", A::kEncodeStored, stored), Node::File("t", A::kEncodeTAVIKN, text)});
    auto file = MemoryFileWith(bytes);
    A archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
    // An entry is opened and read partway first, so that a change of position caused by the
    // OpenFile calls would show in the reads at the end.
    ASSERT_EQ(archive.OpenEntry("s", nullptr, 1), NBX_SUCCESS);
    Bytes head(100);
    ASSERT_EQ(archive.Read(head.data(), 100), 100u);

    // The name is UTF-16 here and case is ignored, so u"S" finds "s". The caller owns the returned
    // file, and a missing name gives null.
    std::unique_ptr<NBXFileObject> raw(archive.OpenFile(u"S", 0));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->GetLargeLength(), 3000u);
    EXPECT_TRUE(FileBytes(*raw) == stored);
    std::unique_ptr<NBXFileObject> coded(archive.OpenFile(u"t", 0));
    ASSERT_NE(coded, nullptr);
    const Located where = LocateRootEntry(bytes, "t");
    // For a coded entry OpenFile gives the record's bytes as stored, without decoding, so the
    // length is that of the content and not the 4000 bytes of plaintext.
    EXPECT_EQ(coded->GetLargeLength(), where.contentLength);
    EXPECT_EQ(archive.OpenFile(u"missing", 0), nullptr);

    // The open entry goes on where it was.
    EXPECT_EQ(archive.GetLargePosition(), 100u);
    Bytes rest(5000);
    // 100 of the 3000 bytes were read before, so 2900 remain, however far the files from OpenFile
    // were read in between.
    ASSERT_EQ(archive.Read(rest.data(), 5000), 2900u);
    EXPECT_EQ(std::memcmp(rest.data(), stored.data() + 100, 2900), 0);
    EXPECT_EQ(archive.CloseEntry(), NBX_SUCCESS);
}

}  // namespace
}  // namespace tavik_archive_test
