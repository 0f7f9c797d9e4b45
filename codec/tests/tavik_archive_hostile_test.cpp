// Damaged and hostile archives: every list length and count is checked
// against the bytes that are really there, levels never reach back into
// themselves, records never outgrow their level, and nothing large is
// allocated on a claim the file does not back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/archive/tavik_archive.h"
#include "codec/tests/tavik_archive_helpers.h"
#include "codec/tests/test_data.h"
#include "testing/platform_facts.h"

namespace {

using namespace tavik_test;
using A = TAVIKArchive;

Bytes Text(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

// The offsets of the root list's entries, in stored order.
std::vector<u64> RootOffsets(const Bytes& archive) {
    std::vector<u64> offsets;
    std::size_t at = 64 + 16;
    const u32 count = GetU32(archive, at);
    at += 4;
    for (u32 i = 0; i < count; ++i) {
        offsets.push_back(GetU64(archive, at + 16));
        at += 36 + GetU32(archive, at + 32);
        at += 4 + GetU32(archive, at);
    }
    return offsets;
}

// Walks everything the archive lets through: lists, enters every level,
// reads every entry streamed and whole. Returns the number of entries read.
u32 WalkAll(A& archive, int depth = 0) {
    u32 entries = 0;
    A::EDirectory list;
    if (archive.ListCurrentDirectory(list) != NBX_SUCCESS)
        return 0;
    for (u32 i = 0; i < list.GetCount(); ++i) {
        const A::FILE_INFO* info = list.GetInfo(i);
        const char* name = list.GetName(i);
        if (info->IsDirectory()) {
            if (depth < 80 && archive.EnterDirectory(name, nullptr) == NBX_SUCCESS) {
                entries += WalkAll(archive, depth + 1);
                EXPECT_EQ(archive.LeaveDirectory(), NBX_SUCCESS);
            }
            continue;
        }
        for (int streaming = 0; streaming < 2; ++streaming) {
            if (archive.OpenEntry(name, "pw", streaming) != NBX_SUCCESS)
                continue;
            u8 buffer[4096];
            u64 total = 0;
            for (u32 got; (got = archive.Read(buffer, sizeof(buffer))) > 0 && total < (1u << 22);)
                total += got;
            // A damaged entry fails its check here; what it read is judged
            // by ExpectNoWrongData, this walk only has to end cleanly.
            NBX_IGNORE_STATUS(archive.CloseEntry(), "the check is judged by the callers");
            ++entries;
        }
    }
    return entries;
}

// Opens the bytes; the result of Open, after walking when it opened.
[[nodiscard]] NBXError OpenAndWalk(const Bytes& bytes, u32* entries = nullptr) {
    auto file = MemoryFileWith(bytes);
    A archive;
    const NBXError error = archive.Open(file.get(), nullptr);
    const u32 walked = error == NBX_SUCCESS ? WalkAll(archive) : 0;
    if (entries)
        *entries = walked;
    return error;
}

// ---- the list ----

TEST(TAVIKArchiveHostileTest, ListCountsLongerThanTheRecordAreRefused) {
    const u64 before = nbx_test::PeakVirtualBytes();
    for (u32 count : {2u, 1000u, 0x01000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        RawLevelOptions options;
        options.count = count;
        EXPECT_NE(OpenAndWalk(BuildRawArchive({RawEntry::File("a", Text("x"))}, options)),
                  NBX_SUCCESS);
    }
    // A count with no entries at all, in a list of only the count.
    RawLevelOptions options;
    options.count = 0xFFFFFFFFu;
    EXPECT_NE(OpenAndWalk(BuildRawArchive({}, options)), NBX_SUCCESS);
    if (before) {
        EXPECT_LT(nbx_test::PeakVirtualBytes() - before, u64{64} << 20);
    }
}

TEST(TAVIKArchiveHostileTest, ExtraAndNameLengthsLongerThanTheRecordAreRefused) {
    const u64 before = nbx_test::PeakVirtualBytes();
    for (u32 length : {100u, 0x10000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        RawEntry extra = RawEntry::File("a", Text("x"));
        extra.extraLength = length;
        EXPECT_NE(OpenAndWalk(BuildRawArchive({extra})), NBX_SUCCESS);
        RawEntry name = RawEntry::File("a", Text("x"));
        name.nameLength = length;
        EXPECT_NE(OpenAndWalk(BuildRawArchive({name})), NBX_SUCCESS);
    }
    if (before) {
        EXPECT_LT(nbx_test::PeakVirtualBytes() - before, u64{64} << 20);
    }
}

TEST(TAVIKArchiveHostileTest, AShortListIsAnErrorWhereverItIsCut) {
    const std::vector<RawEntry> root = {RawEntry::File("alpha", Text("1")),
                                        RawEntry::File("beta", Text("22"))};
    const Bytes whole = BuildRawLevel(root);
    const std::size_t listLength = GetU64(whole, 8);
    for (std::size_t cut = 0; cut < listLength; ++cut) {
        SCOPED_TRACE(cut);
        RawLevelOptions options;
        options.cutListAt = cut;
        EXPECT_NE(OpenAndWalk(BuildRawArchive(root, options)), NBX_SUCCESS);
    }
    EXPECT_EQ(OpenAndWalk(BuildRawArchive(root)), NBX_SUCCESS);
}

TEST(TAVIKArchiveHostileTest, AListClaimingMoreThanTheFileHoldsIsRefused) {
    RawLevelOptions options;
    options.listRecordLength = u64{1} << 40;
    EXPECT_NE(OpenAndWalk(BuildRawArchive({RawEntry::File("a", Text("x"))}, options)), NBX_SUCCESS);
}

// An entry of a written tree: the folders above it, its name, its bytes.
struct KnownEntry {
    std::vector<std::string> folders;
    std::string name;
    Bytes data;
};

// Reads each known entry whole and streamed from the archive the bytes
// make, then walks everything else it lets through. A read that opens and
// closes without error must give the entry's bytes: every entry's when
// `everyEntry`, else those whose record (as the damaged list has it) carries
// a check value. Returns the number of entries read without error.
u32 ExpectNoWrongData(const Bytes& bytes, const std::vector<KnownEntry>& known, bool everyEntry) {
    auto file = MemoryFileWith(bytes);
    A archive;
    if (archive.Open(file.get(), nullptr) != NBX_SUCCESS)
        return 0;
    u32 good = 0;
    for (const KnownEntry& entry : known) {
        u32 entered = 0;
        while (entered < entry.folders.size() &&
               archive.EnterDirectory(entry.folders[entered].c_str(), nullptr) == NBX_SUCCESS)
            ++entered;
        if (entered == entry.folders.size()) {
            for (int streaming = 0; streaming < 2; ++streaming) {
                const EntryRead read =
                    ReadEntry(archive, entry.name.c_str(), "pw", streaming, 1000);
                if (read.open != NBX_SUCCESS || read.close != NBX_SUCCESS)
                    continue;
                if (everyEntry) {
                    EXPECT_EQ(read.data, entry.data)
                        << entry.name << (streaming ? " streamed" : " whole");
                } else if (read.checked) {
                    // A flipped name byte may give an entry another's name
                    // ('b' becomes 'c'): its own bytes are then right.
                    const bool someEntrysBytes =
                        std::any_of(known.begin(), known.end(),
                                    [&](const KnownEntry& k) { return k.data == read.data; });
                    EXPECT_TRUE(someEntrysBytes)
                        << entry.name << (streaming ? " streamed" : " whole");
                }
                good += read.data == entry.data;
            }
        }
        while (entered-- > 0)
            NBX_IGNORE_STATUS(archive.LeaveDirectory(),
                              "only the way back up; every read was checked");
    }
    WalkAll(archive);
    return good;
}

TEST(TAVIKArchiveHostileTest, TheTruncatedArchiveNeverOpensPartly) {
    const std::vector<KnownEntry> known = {{{}, "a", Text("hello")},
                                           {{"d"}, "b", TextBytes(3000, 1)}};
    const Bytes bytes =
        WriteArchive({Node::File("a", A::kEncodeStored, known[0].data),
                      Node::Directory("d", {Node::File("b", A::kEncodeTAVIKN, known[1].data)})});
    // Whole, every entry reads both ways.
    EXPECT_EQ(ExpectNoWrongData(bytes, known, true), 4u);
    // Cut anywhere, no entry gives fewer or other bytes than it holds, the
    // stored one included: what cannot be read whole fails.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE(size);
        ExpectNoWrongData(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)),
                          known, true);
    }
}

TEST(TAVIKArchiveHostileTest, EveryFlippedByteFailsCleanly) {
    const std::vector<KnownEntry> known = {
        {{}, "a", Text("hello")}, {{"d"}, "b", TextBytes(300, 2)}, {{"d"}, "c", TextBytes(100, 3)}};
    const Bytes bytes = WriteArchive(
        {Node::File("a", A::kEncodeCipher, known[0].data),
         Node::Directory("d", {Node::File("b", A::kEncodeTAVIKN, known[1].data),
                               Node::File("c", A::kEncodeTAVIKNShuffle, known[2].data)})},
        "pw");
    EXPECT_EQ(ExpectNoWrongData(bytes, known, false), 6u);
    // Every byte of the header and the lists, and a sample of the data. A
    // damaged entry may still read when its check value holds; wrong bytes
    // never pass a check. (A flipped type can make an entry stored, whose
    // bytes nothing checks.)
    for (std::size_t at = 0; at < bytes.size(); at += at < 400 ? 1 : 13) {
        SCOPED_TRACE(at);
        Bytes damaged = bytes;
        damaged[at] ^= at % 3 == 0 ? 0x01 : 0xFF;
        ExpectNoWrongData(damaged, known, false);
    }
}

// ---- levels and records ----

TEST(TAVIKArchiveHostileTest, EntriesMayNotPointIntoTheirOwnList) {
    // Offset 0 is the level's own "DirEntry" record: entering it would read
    // the level again inside itself.
    for (u64 offset : {u64{0}, u64{16}, u64{20}}) {
        SCOPED_TRACE(offset);
        RawEntry loop = RawEntry::Directory("loop", {});
        loop.offset = offset;
        RawEntry file = RawEntry::File("file", Text("x"));
        file.offset = offset;
        auto bytes = BuildRawArchive({loop, file});
        auto memory = MemoryFileWith(bytes);
        A archive;
        ASSERT_EQ(archive.Open(memory.get(), nullptr), NBX_SUCCESS);
        EXPECT_NE(archive.EnterDirectory("loop", nullptr), NBX_SUCCESS);
        EXPECT_NE(archive.OpenEntry("file", nullptr, 1), NBX_SUCCESS);
        EXPECT_EQ(archive.OpenFile(u"file", 0), nullptr);
        // The walk is still at the root.
        EXPECT_EQ(ListNames(archive), (std::vector<std::string>{"file", "loop"}));
    }
}

TEST(TAVIKArchiveHostileTest, OffsetsBeyondTheLevelAreRefused) {
    for (u64 offset : {u64{1} << 20, ~u64{0}, ~u64{0} - 15, u64{0x8000000000000000}}) {
        SCOPED_TRACE(offset);
        RawEntry dir = RawEntry::Directory("dir", {});
        dir.offset = offset;
        RawEntry file = RawEntry::File("file", Text("x"));
        file.offset = offset;
        auto memory = MemoryFileWith(BuildRawArchive({dir, file}));
        A archive;
        ASSERT_EQ(archive.Open(memory.get(), nullptr), NBX_SUCCESS);
        EXPECT_NE(archive.EnterDirectory("dir", nullptr), NBX_SUCCESS);
        EXPECT_NE(archive.OpenEntry("file", nullptr, 0), NBX_SUCCESS);
    }
}

TEST(TAVIKArchiveHostileTest, AChildLongerThanItsParentIsRefused) {
    RawEntry inner = RawEntry::File("inner", Text("abc"));
    inner.recordLength = 1000;  // the level holds far less
    RawEntry dir = RawEntry::Directory("dir", {inner});
    RawEntry big = RawEntry::File("big", Text("xyz"));
    big.recordLength = u64{1} << 50;
    RawEntry ok = RawEntry::File("ok", Text("fine"));
    auto memory = MemoryFileWith(BuildRawArchive({dir, ok, big}));
    A archive;
    ASSERT_EQ(archive.Open(memory.get(), nullptr), NBX_SUCCESS);
    EXPECT_NE(archive.OpenEntry("big", nullptr, 1), NBX_SUCCESS);
    EXPECT_EQ(archive.OpenFile(u"big", 0), nullptr);
    ASSERT_EQ(archive.EnterDirectory("dir", nullptr), NBX_SUCCESS);
    EXPECT_NE(archive.OpenEntry("inner", nullptr, 1), NBX_SUCCESS);
    ASSERT_EQ(archive.LeaveDirectory(), NBX_SUCCESS);
    EXPECT_EQ(ReadEntry(archive, "ok", nullptr, 1).data, Text("fine"));
}

TEST(TAVIKArchiveHostileTest, ALevelWhoseRecordIsLongerThanItsParentIsRefused) {
    RawEntry dir = RawEntry::Directory("dir", {RawEntry::File("f", Text("x"))});
    dir.recordLength = u64{1} << 33;
    auto memory = MemoryFileWith(BuildRawArchive({dir}));
    A archive;
    ASSERT_EQ(archive.Open(memory.get(), nullptr), NBX_SUCCESS);
    EXPECT_NE(archive.EnterDirectory("dir", nullptr), NBX_SUCCESS);
    EXPECT_EQ(archive.GetCurrentDirectory()->depth, 0u);
}

TEST(TAVIKArchiveHostileTest, NestingIsLimited) {
    // One level per step, deeper than the limit.
    RawEntry innermost = RawEntry::File("leaf", Text("leaf"));
    std::vector<RawEntry> level = {innermost};
    const u32 levels = A::kMaxDirectoryDepth + 5;
    for (u32 i = 0; i < levels; ++i)
        level = {RawEntry::Directory("d", level)};
    auto memory = MemoryFileWith(BuildRawArchive(level));
    A archive;
    ASSERT_EQ(archive.Open(memory.get(), nullptr), NBX_SUCCESS);
    u32 entered = 0;
    while (archive.EnterDirectory("d", nullptr) == NBX_SUCCESS)
        ++entered;
    EXPECT_EQ(entered, A::kMaxDirectoryDepth);
    for (u32 i = 0; i < entered; ++i)
        EXPECT_EQ(archive.LeaveDirectory(), NBX_SUCCESS);
    EXPECT_EQ(ListNames(archive), std::vector<std::string>{"d"});
}

TEST(TAVIKArchiveHostileTest, AFileEntryWhoseRecordIsAnotherLevelReadsOnlyBytes) {
    // A file entry pointing at a directory's record and the reverse: the
    // reader neither crashes nor takes a stored file for a level.
    RawEntry dir = RawEntry::Directory("dir", {RawEntry::File("f", Text("x"))});
    RawEntry file = RawEntry::File("file", Text("not a level"));
    RawEntry asFile = RawEntry::File("asfile", {});
    asFile.size = 40;
    asFile.offset = 0;
    RawEntry asDir = RawEntry::Directory("asdir", {});
    asDir.offset = 0;
    // Where the generator put the first two records (offsets do not change
    // the list's length).
    const std::vector<u64> offsets = RootOffsets(BuildRawArchive({dir, file, asFile, asDir}));
    asFile.offset = offsets[0];
    asDir.offset = offsets[1];
    const Bytes bytes = BuildRawArchive({dir, file, asFile, asDir});
    u32 entries = 0;
    EXPECT_EQ(OpenAndWalk(bytes, &entries), NBX_SUCCESS);
    EXPECT_GT(entries, 0u);
}

// ---- names ----

TEST(TAVIKArchiveHostileTest, NamesAreListedAsStoredForTheCallerToJudge) {
    // The archive does not interpret names; extraction checks them.
    const char* names[] = {"..", "../up", "a/b", "c:\\x", ".", "x\x01y"};
    std::vector<RawEntry> root;
    for (const char* name : names)
        root.push_back(RawEntry::File(name, Text("x")));
    RawEntry empty = RawEntry::File("", Text("x"));
    root.push_back(empty);
    RawEntry unterminated = RawEntry::File("nul", Text("x"));
    unterminated.nameNul = false;  // the name length still counts its 3 bytes
    unterminated.nameLength = 3;
    root.push_back(unterminated);
    RawEntry inner = RawEntry::File("in", Text("x"));
    inner.name = {'i', 0, 'n'};  // an inner NUL ends the name
    root.push_back(inner);
    auto memory = MemoryFileWith(BuildRawArchive(root));
    A archive;
    ASSERT_EQ(archive.Open(memory.get(), nullptr), NBX_SUCCESS);
    const std::vector<std::string> listed = ListNames(archive);
    for (const char* name : names)
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
    EXPECT_NE(std::find(listed.begin(), listed.end(), ""), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "nul"), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "i"), listed.end());
}

TEST(TAVIKArchiveHostileTest, InvalidUTF8NamesDoNotBreakTheList) {
    for (const char* name : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE3\x81"}) {
        auto memory = MemoryFileWith(
            BuildRawArchive({RawEntry::File(name, Text("x")), RawEntry::File("z", Text("y"))}));
        A archive;
        ASSERT_EQ(archive.Open(memory.get(), nullptr), NBX_SUCCESS);
        EXPECT_EQ(ListNames(archive).size(), 2u);
        EXPECT_EQ(WalkAll(archive), 4u);
    }
}

// A level holding two names equal ignoring ASCII case, or names that the
// ANSI code page spells alike: one would be listed and the other opened.
TEST(TAVIKArchiveHostileTest, EqualNamesMakeALevelUnreadable) {
    const std::vector<std::vector<std::string>> lists = {{"same", "same"},
                                                         {"same", "SAME"},
                                                         {"b", "Same", "a", "sAmE"},
                                                         {"x", "y", "Y"},
                                                         {"dup", "DUP", "dup"}};
    for (const std::vector<std::string>& names : lists) {
        SCOPED_TRACE(names.back());
        std::vector<RawEntry> entries;
        for (std::size_t i = 0; i < names.size(); ++i)
            entries.push_back(RawEntry::File(names[i], Bytes(i + 1, static_cast<u8>('0' + i))));
        EXPECT_NE(OpenAndWalk(BuildRawArchive(entries)), NBX_SUCCESS);
        // One level down, the root opens and the level does not.
        auto memory = MemoryFileWith(BuildRawArchive(
            {RawEntry::Directory("sub", entries), RawEntry::File("ok", Text("1"))}));
        A archive;
        ASSERT_EQ(archive.Open(memory.get(), nullptr), NBX_SUCCESS);
        EXPECT_NE(archive.EnterDirectory("sub", nullptr), NBX_SUCCESS);
        EXPECT_EQ(ReadEntry(archive, "ok", nullptr, 1).data, Text("1"));
    }
    // The archives that showed it: an equal pair that the listing kept one
    // of while opening found the other, and a fuzzer's find.
    for (const char* name : {"dup-case-older.arc", "tavik_archive_fuzz-crash-min-192B.arc"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(OpenAndWalk(codec_test::ReadTestData(name)), NBX_SUCCESS);
    }
}

TEST(TAVIKArchiveHostileTest, AnEmptyFirstNameIsAName) {
    // A first entry whose name has no bytes at all, not even its NUL: the
    // list reads (an empty name, for the caller to judge) without reaching
    // for name bytes that are not there.
    RawEntry empty = RawEntry::File("", Text("e"));
    empty.nameLength = 0;
    empty.nameNul = false;
    for (u32 attributes : {0x01000000u, 0u}) {
        SCOPED_TRACE(attributes);
        empty.attributes = attributes;
        auto memory = MemoryFileWith(BuildRawArchive({empty, RawEntry::File("b", Text("b"))}));
        A archive;
        ASSERT_EQ(archive.Open(memory.get(), nullptr), NBX_SUCCESS);
        EXPECT_EQ(ListNames(archive), (std::vector<std::string>{"", "b"}));
        EXPECT_EQ(ReadEntry(archive, "", nullptr, 1).data, Text("e"));
    }
}

}  // namespace
