// SFragmentFile and SFragmentFileOpener over an in-memory file system, with
// coded fragments made by the test-side Huffman writer.
#include "codec/archive/fragment_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/entropy/adaptive_tree.h"
#include "codec/entropy/bit_stream.h"
#include "codec/entropy/huffman_context.h"
#include "codec/tests/crypt_test_files.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/object/object_cast.h"
#include "runtime/object/runtime_startup.h"
#include "testing/adaptive_huffman_writer.h"
#include "testing/bit_writer.h"
#include "testing/xorshift_random.h"

namespace {

using FragmentFileBytes = std::vector<u8>;
using nbx_test::MemoryFile;
using SSystem::SFileInterface;
using SSystem::SFileOpener;
using SSystem::SFileState;
using SSystem::SFragmentFile;
using SSystem::SFragmentFileOpener;
using SSystem::SObjectArray;
using SSystem::SOffsetFileOpener;
using SSystem::SString;

// ---- coded fragments ----

// The bytes in the Huffman context's independent code.
FragmentFileBytes Encode(const FragmentFileBytes& data) {
    // The result is what a fragment file holds on disk, while the list still gives the decoded
    // length.
    nbx_test::BitWriter out;
    nbx_test::AdaptiveHuffmanWriter().Write(out, data);
    return out.Finish();
}

FragmentFileBytes Pattern(std::size_t n, u32 seed) {
    FragmentFileBytes out(n);
    // The added 1 hands the generator 1 rather than 0 for seed 0, which some tests pass.
    nbx_test::Random random(seed * 2654435761u + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const u32 x = random.Next();
        // Skewed letters with zero runs, as coded data tends to be.
        const u32 kind = x % 16;
        // Of 16 kinds, 3 give a zero byte, 9 a letter from a to f and 4 a letter from a to z. The
        // letter comes from x >> 8, clear of the low four bits that picked the kind.
        out[i] = kind < 3 ? 0 : static_cast<u8>('a' + (x >> 8) % (kind < 12 ? 6 : 26));
    }
    return out;
}

// ---- an in-memory file system ----

class MemoryOpener : public SFileOpener {
public:
    void Put(const std::u16string& path, FragmentFileBytes bytes) {
        files[path] = std::move(bytes);
    }
    void Put(const std::u16string& path, const std::string& text) {
        files[path] = FragmentFileBytes(text.begin(), text.end());
    }

    // Files sharing a cache may open fragments on several threads.
    SFileInterface* OpenFile(const char16_t* path, u32 flags) override {
        std::lock_guard<std::mutex> hold(mutex);
        // The path is recorded before the lookup, so failed opens count too. Tests use this to
        // prove that a refused path never got this far. A null path is stored as empty because a
        // string cannot be built from null.
        opened.push_back(path ? path : u"");
        lastFlags = flags;
        const auto it = files.find(opened.back());
        // Each open returns a new file with its own position, which the caller must delete.
        return it == files.end() ? nullptr : new MemoryFile(it->second);
    }
    bool IsExistingFile(const char16_t* path) override { return files.count(path) != 0; }
    [[nodiscard]] NBXError QueryFileState(const char16_t*, SFileState&) override {
        return NBX_FAILURE;
    }
    void ListFiles(SObjectArray<SString>&, const char16_t*) override {}
    void ListDirectories(SObjectArray<SString>&, const char16_t*) override {}
    [[nodiscard]] NBXError RemoveFile(const char16_t*) override { return NBX_FAILURE; }
    [[nodiscard]] NBXError CreateDirectory(const char16_t*, u32) override { return NBX_FAILURE; }
    [[nodiscard]] NBXError RemoveDirectory(const char16_t*) override { return NBX_FAILURE; }
    [[nodiscard]] NBXError RenameFile(const char16_t*, const char16_t*) override {
        return NBX_FAILURE;
    }
    [[nodiscard]] NBXError GetFullPath(SString&, const char16_t*) override { return NBX_FAILURE; }

    // Takes no lock, so call it only while no other thread can be opening files.
    std::size_t Opens(const std::u16string& path) const {
        return static_cast<std::size_t>(std::count(opened.begin(), opened.end(), path));
    }

    std::map<std::u16string, FragmentFileBytes> files;
    std::vector<std::u16string> opened;
    u32 lastFlags = 0;
    std::mutex mutex;
};

// One fragment as a test describes it: data holds the decoded bytes even when coded is set, and
// size can make the list disagree with the real length.
struct Piece {
    Piece(std::string file, FragmentFileBytes data, bool coded = false, std::string size = {})
        : file(std::move(file)), data(std::move(data)), coded(coded), size(std::move(size)) {}
    std::string file;
    FragmentFileBytes data;
    bool coded = false;
    std::string size;  // listed size; empty: the data's length
};

// Builds the XML list that the code under test parses. Names go in unescaped, so they must not
// contain characters special to XML. Only coded pieces get the encode attribute.
std::string ListText(const std::vector<Piece>& pieces) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<fragments>\r\n";
    for (const Piece& p : pieces) {
        text += "  <fragment size=\"" + (p.size.empty() ? std::to_string(p.data.size()) : p.size) +
                "\" file=\"" + p.file + "\"" + (p.coded ? " encode=\"ulmar\"" : "") + "/>\r\n";
    }
    return text + "</fragments>\r\n";
}

// Widens char by char, which is correct for ASCII names only.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// A list and its fragments in memory, opened through an offset opener.
struct Fixture {
    explicit Fixture(const std::vector<Piece>& pieces, const std::string& prefix = "") {
        for (const Piece& p : pieces) {
            // Coded pieces are stored encoded, while joined collects the decoded bytes. It
            // therefore holds what reading the whole file should return, provided that each listed
            // size matches its data.
            files->Put(Wide(prefix + p.file), p.coded ? Encode(p.data) : p.data);
            joined.insert(joined.end(), p.data.begin(), p.data.end());
        }
        list = ListText(pieces);
    }
    [[nodiscard]] NBXError Open(SFragmentFile& file) {
        // This stream ends with the call, so the file must have taken all it needs from the list
        // by the time Open returns. Fragments are opened later through opener, which is why the
        // fixture has to outlive the file.
        MemoryFile stream(FragmentFileBytes(list.begin(), list.end()));
        return file.Open(stream.AsInputStream(), &opener);
    }
    // Declared before opener, whose initializer uses the pointer. The opener is given ownership
    // and deletes it, so the fixture itself must not.
    MemoryOpener* files = new MemoryOpener;
    SOffsetFileOpener opener{u"", u'/', files, true};
    std::string list;
    FragmentFileBytes joined;
};

// Reads until a call returns less than piece, and treats that as the end. This relies on Read
// filling the buffer across fragment borders; a file that stopped at each border would come out
// too short and fail the comparison. The piece size must not be 0.
FragmentFileBytes ReadAll(SFileInterface& file, u32 piece) {
    FragmentFileBytes out;
    FragmentFileBytes buffer(piece);
    for (u32 n; (n = file.Read(buffer.data(), piece)) > 0;) {
        EXPECT_LE(n, piece);
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        if (n < piece)
            break;
    }
    return out;
}

// Lists the cached fragment indexes from most to least recently used, so comparing the result
// checks the order of use as well as the contents.
std::vector<u32> Cached(const SFragmentFile& file) {
    SSystem::SArray<u32> indexes;
    EXPECT_TRUE(file.GetCachedIndexes(indexes));
    return std::vector<u32>(indexes.GetData(), indexes.GetData() + indexes.GetLength());
}

// ---- the test-side writer against the decoder ----

TEST(FragmentCoder, HandComputedBitsAndRoundTrip) {
    // Independent trees: 'A' raw in tree 0, 'A' raw again in tree 'A' (a
    // tree per previous byte); the third 'A' is known to tree 'A', whose
    // new leaf sits at bit 0 beside the escape.
    nbx_test::BitWriter out;
    // 'A' is 0x41, written highest bit first as 01000001. Two raw copies and a one-bit code make
    // 17 bits for three bytes.
    nbx_test::AdaptiveHuffmanWriter().Write(out, FragmentFileBytes{'A', 'A', 'A'});
    EXPECT_EQ(out.Text(),
              "01000001"
              "01000001"
              "0");

    for (u32 seed : {1u, 2u}) {
        const FragmentFileBytes data = Pattern(40000, seed);
        const FragmentFileBytes coded = Encode(data);
        EXPECT_LT(coded.size(), data.size());
        MemoryFile source(coded);
        TAVIK::ZGLDecodeBitStream bits(4096);
        // Bytes flow from source through bits into decoder, so both links have to be in place
        // before anything is decoded.
        bits.source = source.AsInputStream();
        TAVIK::ZGLHuffmanDecodeContext decoder;
        decoder.bitStream = &bits;
        ASSERT_TRUE(decoder.ResetTrees(1));
        FragmentFileBytes out(data.size());
        ASSERT_EQ(decoder.Read(out.data(), static_cast<u32>(out.size())), out.size());
        EXPECT_EQ(out, data);
    }
}

// ---- reading ----

TEST(FragmentFile, ReadsAcrossStoredCodedAndEmptyFragments) {
    // Offsets count decoded bytes: a.bin starts at 0, b.huf at 5000, c.bin at 25000 and d.huf at
    // 42000, for a total of 42003. The empty fragment has the same offset as c.bin, so a lookup by
    // position must pass over it.
    Fixture f({{"a.bin", Pattern(5000, 1)},
               {"b.huf", Pattern(20000, 2), true},
               {"empty.bin", {}},
               {"c.bin", Pattern(17000, 3)},
               {"d.huf", Pattern(3, 4), true}});
    SFragmentFile file;
    ASSERT_EQ(f.Open(file), NBX_SUCCESS);
    EXPECT_EQ(file.GetLength(), f.joined.size());
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_EQ(file.GetFragmentCount(), 5u);
    EXPECT_EQ(file.GetFragment(1)->encoded, 1u);
    EXPECT_EQ(file.GetFragment(1)->offset, 5000u);
    EXPECT_EQ(file.GetFragment(3)->offset, 25000u);
    EXPECT_EQ(f.files->lastFlags, 0x12u);
    // The sizes run from a single byte, through 999, which does not line up with the fragment
    // borders, to 50000, which asks for more than the whole file in one call.
    for (u32 piece : {1u, 999u, 16384u, 50000u}) {
        EXPECT_EQ(file.Seek(0, SSystem::kSeekBegin), 0u);
        EXPECT_EQ(ReadAll(file, piece), f.joined) << piece;
        EXPECT_EQ(file.GetPosition(), f.joined.size());
    }
    u8 byte;
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    EXPECT_EQ(file.Read(&byte, 0), 0u);
    // The joined file is read-only: writing stores nothing and cutting the length fails.
    EXPECT_EQ(file.Write("x", 1), 0u);
    EXPECT_EQ(file.SetEndOfFile(), NBX_FAILURE);
    EXPECT_TRUE(file.IsSeekable());
    EXPECT_STREQ(file.GetClassName(), "SSystem::SFragmentFile");
    EXPECT_EQ(SSystem::DynamicCast<SSystem::SInputStream>(&file), file.AsInputStream());
    EXPECT_EQ(SSystem::DynamicCast<SFragmentFile>(file.AsObject()), &file);
    // The empty fragment is never opened.
    EXPECT_EQ(f.files->Opens(u"empty.bin"), 0u);
}

TEST(FragmentFile, SeekWithinAcrossAndPastTheEnd) {
    // The fragments cover 0 to 99, 100 to 299 and 300 to 599, with the middle one coded.
    Fixture f({{"a", Pattern(100, 1)}, {"b", Pattern(200, 2), true}, {"c", Pattern(300, 3)}});
    SFragmentFile file;
    ASSERT_EQ(f.Open(file), NBX_SUCCESS);
    // The rows form a chain, since a seek from the current position starts where the row before it
    // ended: 100 - 1 = 99, then 99 + 250 = 349. The INT64_MAX row starts from position 5, where a
    // plain signed sum would overflow, yet it must stop at the end, 600. The INT64_MIN row must
    // likewise stop at 0.
    struct Case {
        i64 offset;
        u32 origin;
        u64 expected;
    } const cases[] = {
        {50, SSystem::kSeekBegin, 50},           {100, SSystem::kSeekBegin, 100},
        {-1, SSystem::kSeekCurrent, 99},         {250, SSystem::kSeekCurrent, 349},
        {-10, SSystem::kSeekEnd, 590},           {0, SSystem::kSeekEnd, 600},
        {-1000, SSystem::kSeekBegin, 0},         {5, 7, 5},  // an unknown origin is the beginning
        {INT64_MAX, SSystem::kSeekCurrent, 600}, {INT64_MIN, SSystem::kSeekEnd, 0},
        {12345, SSystem::kSeekBegin, 600},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file.Seek(c.offset, c.origin), c.expected) << c.offset << " " << c.origin;
        EXPECT_EQ(file.GetPosition(), c.expected);
        u8 got[7] = {};
        // Seven bytes from 99 cross from the stored first fragment into the coded second one,
        // while at 600 nothing is left to read.
        const u32 n = file.Read(got, 7);
        const u64 left = 600 - c.expected;
        ASSERT_EQ(n, std::min<u64>(7, left));
        EXPECT_TRUE(std::equal(got, got + n, f.joined.begin() + static_cast<long>(c.expected)));
        // Undoes the movement of the read, so that the next row starts from the position this row
        // expects.
        EXPECT_EQ(file.Seek(static_cast<i64>(c.expected), SSystem::kSeekBegin), c.expected);
    }
}

TEST(FragmentFile, ListSizesInTheParsersNotation) {
    // A trailing h means hexadecimal and a trailing o octal, so 10h is 16 and 11o is 9. Spaces
    // around a number are ignored.
    Fixture f({{"a", Pattern(16, 1), false, "10h"},
               {"b", Pattern(5, 2), false, " 5 "},
               {"c", Pattern(9, 3), false, "11o"}});
    SFragmentFile file;
    ASSERT_EQ(f.Open(file), NBX_SUCCESS);
    EXPECT_EQ(file.GetFragment(0)->size, 16u);
    EXPECT_EQ(file.GetFragment(1)->size, 5u);
    EXPECT_EQ(file.GetFragment(2)->size, 9u);
    EXPECT_EQ(ReadAll(file, 100), f.joined);
}

// ---- the cache ----

TEST(FragmentFile, CacheKeepsTheFourMostRecentlyUsed) {
    // Six fragments against a cache of four force evictions, and every odd one is coded, so both
    // kinds pass through the cache.
    std::vector<Piece> pieces;
    for (int i = 0; i < 6; ++i)
        pieces.push_back({"f" + std::to_string(i), Pattern(1000, static_cast<u32>(i)), i % 2 == 1});
    Fixture f(pieces);
    SFragmentFile file;
    ASSERT_EQ(f.Open(file), NBX_SUCCESS);
    EXPECT_EQ(file.GetCacheMaximum(), 4u);
    EXPECT_EQ(ReadAll(file, 777), f.joined);
    EXPECT_EQ(Cached(file), (std::vector<u32>{5, 4, 3, 2}));
    // Reading in steps of 777 touches each fragment of 1000 bytes more than once, but it must be
    // opened only the first time.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f.files->Opens(Wide(pieces[static_cast<std::size_t>(i)].file)), 1u);

    // A cached fragment is not opened again and moves to the front.
    EXPECT_EQ(file.Seek(3500, SSystem::kSeekBegin), 3500u);
    u8 byte;
    ASSERT_EQ(file.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, f.joined[3500]);
    EXPECT_EQ(f.files->Opens(u"f3"), 1u);
    EXPECT_EQ(Cached(file), (std::vector<u32>{3, 5, 4, 2}));
    // An evicted one is; the least recently used drops out.
    EXPECT_EQ(file.Seek(10, SSystem::kSeekBegin), 10u);
    // No read has happened since the seek, so the seek alone loads the fragment.
    EXPECT_EQ(f.files->Opens(u"f0"), 2u);
    EXPECT_EQ(Cached(file), (std::vector<u32>{0, 3, 5, 4}));

    // A smaller maximum applies from the next load.
    file.SetCacheMaximum(1);
    // Lowering the maximum evicts nothing by itself. The seek to 1500 loads fragment 1, and only
    // then does the cache shrink to one entry.
    EXPECT_EQ(file.GetCacheCount(), 4u);
    EXPECT_EQ(file.Seek(1500, SSystem::kSeekBegin), 1500u);
    EXPECT_EQ(Cached(file), (std::vector<u32>{1}));
    // The loaded fragment still reads although its entry is gone.
    EXPECT_EQ(file.Seek(4500, SSystem::kSeekBegin), 4500u);
    ASSERT_EQ(file.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, f.joined[4500]);
    EXPECT_EQ(Cached(file), (std::vector<u32>{4}));
}

TEST(FragmentFile, DuplicatesShareTheCacheAndOutliveTheOriginal) {
    std::vector<Piece> pieces;
    // Every fragment except number 2 is coded, so duplicates share decoded data as well as stored
    // data.
    for (int i = 0; i < 5; ++i)
        pieces.push_back({"f" + std::to_string(i), Pattern(800, static_cast<u32>(i + 9)), i != 2});
    Fixture f(pieces);
    // Allocated on the heap so that it can be deleted while its duplicate is still in use.
    auto* file = new SFragmentFile;
    ASSERT_EQ(f.Open(*file), NBX_SUCCESS);
    ASSERT_EQ(file->Seek(1200, SSystem::kSeekBegin), 1200u);  // loads fragment 1
    SFileInterface* copy = file->Duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetPosition(), 1200u);
    EXPECT_EQ(copy->GetLength(), 4000u);
    EXPECT_STREQ(copy->GetClassName(), "SSystem::SFragmentFile");

    // Independent positions.
    u8 a[10], b[10];
    ASSERT_EQ(copy->Read(a, 10), 10u);
    EXPECT_EQ(file->GetPosition(), 1200u);
    ASSERT_EQ(file->Read(b, 10), 10u);
    EXPECT_TRUE(std::equal(a, a + 10, b));

    // What one loads, the other finds in the cache.
    EXPECT_EQ(copy->Seek(3300, SSystem::kSeekBegin), 3300u);
    EXPECT_EQ(f.files->Opens(u"f4"), 1u);
    EXPECT_EQ(file->Seek(3400, SSystem::kSeekBegin), 3400u);
    EXPECT_EQ(f.files->Opens(u"f4"), 1u);
    EXPECT_EQ(Cached(*file).front(), 4u);

    delete file;
    // The copy has to keep the fragment list, the cache and the way to the opener alive by itself.
    // Reading everything again also reloads fragments that are no longer cached.
    EXPECT_EQ(copy->Seek(0, SSystem::kSeekBegin), 0u);
    EXPECT_EQ(ReadAll(*copy, 333), f.joined);
    delete copy;
}

TEST(FragmentFile, CacheEntriesDuplicateAsSharingBuffers) {
    SFragmentFile::CacheEntry entry(12345, 7);
    // Writing three bytes at 20000 makes the length 20003, although nothing was written before
    // that point.
    ASSERT_EQ(entry.WriteAt(20000, "xyz", 3), 3u);
    SFileInterface* copy = entry.Duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetClassName(), "SSystem::SSmartBuffer");
    // The entry reports the class name of its base, so the class record cannot tell the two apart
    // and the test uses static_cast. The start and index checks then confirm that the duplicate
    // really is a cache entry.
    auto* same = static_cast<SFragmentFile::CacheEntry*>(copy);
    EXPECT_EQ(same->start, 12345u);
    EXPECT_EQ(same->fragmentIndex, 7u);
    EXPECT_EQ(same->GetLength(), 20003u);
    EXPECT_EQ(same->FindPage(1), entry.FindPage(1));  // the page is shared
    delete copy;
}

TEST(FragmentFile, DuplicatesReadOnTwoThreadsAtOnce) {
    // The runtime is set up before the second thread starts.
    EXPECT_TRUE(SSystem::InitializeRuntime());
    std::vector<Piece> pieces;
    for (int i = 0; i < 8; ++i)
        pieces.push_back({"f" + std::to_string(i), Pattern(3000, static_cast<u32>(i)), i % 2 == 0});
    Fixture f(pieces);
    SFragmentFile file;
    ASSERT_EQ(f.Open(file), NBX_SUCCESS);
    file.SetCacheMaximum(3);  // so that the threads evict each other's fragments
    SFileInterface* copies[2] = {file.Duplicate(), file.Duplicate()};
    ASSERT_NE(copies[0], nullptr);
    ASSERT_NE(copies[1], nullptr);
    // Each thread writes only its own element, and the main thread looks at both after the join,
    // so the flags need no lock.
    bool good[2] = {true, true};
    auto work = [&](int t) {
        nbx_test::Random random(99u + static_cast<u32>(t));
        for (int k = 0; k < 100; ++k) {
            // The file is 8 * 3000 = 24000 bytes long, so 100 bytes from a position below 23900
            // always fit. A read such as the one at 2950 spans two fragments and may need two
            // loads while the other thread is evicting.
            const u32 at = random.Below(23900);
            u8 got[100];
            if (copies[t]->Seek(at, SSystem::kSeekBegin) != at ||
                copies[t]->Read(got, 100) != 100 ||
                !std::equal(got, got + 100, f.joined.begin() + at))
                good[t] = false;
        }
    };
    // One worker runs on a new thread and the other on this one. The join must come before the
    // flags are checked and the copies deleted.
    std::thread other(work, 1);
    work(0);
    other.join();
    EXPECT_TRUE(good[0]);
    EXPECT_TRUE(good[1]);
    EXPECT_LE(file.GetCacheCount(), 3u);
    delete copies[0];
    delete copies[1];
}

// ---- damaged lists and fragments ----

TEST(FragmentFile, OpenFailures) {
    const FragmentFileBytes data = Pattern(10, 1);
    // Each list has one defect, while file "a" exists, so a failure comes from the list and not
    // from absent data. 18446744073709551615 is 2^64 - 1, which is -1 as a signed value, and
    // 67108865 is 2^26 + 1, one above the default limit. The last row gives its length of 11
    // explicitly because the text begins with a zero byte, which would otherwise end it.
    struct Case {
        const char* what;
        std::string list;
    } const cases[] = {
        {"no fragments element", "<files><fragment size=\"10\" file=\"a\"/></files>"},
        {"an empty list", "<fragments></fragments>"},
        {"sizes all 0", "<fragments><fragment size=\"0\" file=\"a\"/></fragments>"},
        {"no size", "<fragments><fragment file=\"a\"/></fragments>"},
        {"a missing first file", "<fragments><fragment size=\"10\" file=\"zz\"/></fragments>"},
        {"a syntax error", "<fragments><fragment size=\"10\" file=\"a\"/></fragmentz>"},
        {"a negative size", "<fragments><fragment size=\"-10\" file=\"a\"/></fragments>"},
        {"a huge size",
         "<fragments><fragment size=\"9223372036854775807\" file=\"a\"/></fragments>"},
        {"a size that wraps negative",
         "<fragments><fragment size=\"18446744073709551615\" file=\"a\"/></fragments>"},
        {"a size above the limit",
         "<fragments><fragment size=\"67108865\" file=\"a\"/></fragments>"},
        {"a size that is no number", "<fragments><fragment size=\"ten\" file=\"a\"/></fragments>"},
        {"a later size refused",
         "<fragments><fragment size=\"10\" file=\"a\"/><fragment size=\"-1\" file=\"a\"/>"
         "</fragments>"},
        {"a first file above the base",
         "<fragments><fragment size=\"10\" file=\"../a\"/></fragments>"},
        {"a first file with a drive",
         "<fragments><fragment size=\"10\" file=\"C:\\a\"/></fragments>"},
        {"a first file with a scheme",
         "<fragments><fragment size=\"10\" file=\"res://a\"/></fragments>"},
        {"not XML at all", std::string("\x00\xFF\x1A garbage", 11)},
    };
    for (const Case& c : cases) {
        auto* files = new MemoryOpener;
        files->Put(u"a", data);
        // The forbidden names exist here literally, so an opener that let one through would find
        // data and Open would succeed. The refusal therefore has to come from the path check.
        files->Put(u"../a", data);
        files->Put(u"C:\\a", data);
        files->Put(u"res://a", data);
        SOffsetFileOpener opener(u"", u'/', files, true);
        MemoryFile list(FragmentFileBytes(c.list.begin(), c.list.end()));
        SFragmentFile file;
        // Open loads the first fragment that has data, so a bad first file makes it fail. Sizes
        // are checked for the whole list, which is why a bad second size is enough too.
        EXPECT_EQ(file.Open(list.AsInputStream(), &opener), NBX_FAILURE) << c.what;
        u8 byte;
        // A file whose Open failed must still answer reads, with nothing.
        EXPECT_EQ(file.Read(&byte, 1), 0u) << c.what;
        // Refused paths never reach the file system.
        for (const std::u16string& opened : files->opened)
            EXPECT_EQ(opened.find(u':'), std::u16string::npos) << c.what;
        EXPECT_EQ(files->Opens(u"../a"), 0u) << c.what;
    }

    // A sound list, for contrast, and a null list stream.
    auto* files = new MemoryOpener;
    files->Put(u"a", data);
    SOffsetFileOpener opener(u"", u'/', files, true);
    const std::string good = "<fragments><fragment size=\"10\" file=\"a\"/></fragments>";
    MemoryFile list(FragmentFileBytes(good.begin(), good.end()));
    SFragmentFile file;
    EXPECT_EQ(file.Open(list.AsInputStream(), &opener), NBX_SUCCESS);
    // A failed Open also drops what was open before: the length goes from 10 to 0.
    EXPECT_EQ(file.Open(nullptr, &opener), NBX_FAILURE);
    EXPECT_EQ(file.GetLength(), 0u);

    // The limit may be raised by the owner.
    const std::string big = "<fragments><fragment size=\"67108865\" file=\"a\"/></fragments>";
    MemoryFile bigList(FragmentFileBytes(big.begin(), big.end()));
    file.SetMaxFragmentSize(u64{1} << 27);
    // The file really holds 10 bytes, so Open does not compare the listed size with the data. A
    // shortfall shows only when reading.
    EXPECT_EQ(file.Open(bigList.AsInputStream(), &opener), NBX_SUCCESS);
    // A request above the ceiling is cut down to it rather than refused.
    file.SetMaxFragmentSize(u64{1} << 40);
    EXPECT_EQ(file.GetMaxFragmentSize(), SFragmentFile::kFragmentSizeCeiling);
}

TEST(FragmentFile, ShortMissingAndRefusedFragmentsEndReadsEarly) {
    // b is listed at 100 bytes but holds 60; c cannot be opened; d climbs
    // out of the base; e is fine.
    Fixture f({{"a", Pattern(50, 1)},
               {"b", Pattern(60, 2), false, "100"},
               {"c", Pattern(30, 3)},
               {"../d", Pattern(20, 4)},
               {"e", Pattern(40, 5), true}});
    // Removed after the fixture stored it, so the list still names a file that is not there.
    f.files->files.erase(u"c");
    SFragmentFile file;
    // Open succeeds because only a has to load now; the bad fragments matter once a position
    // reaches them.
    ASSERT_EQ(f.Open(file), NBX_SUCCESS);
    // Listed sizes set the layout: a starts at 0, b at 50, c at 150, d at 180 and e at 200, ending
    // at 240. The data of b runs out at 110.
    EXPECT_EQ(file.GetLength(), 240u);

    FragmentFileBytes out(240);
    EXPECT_EQ(file.Read(out.data(), 240), 110u);  // a and the 60 bytes of b
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 110, f.joined.begin()));
    EXPECT_EQ(file.GetPosition(), 110u);
    EXPECT_EQ(file.Read(out.data(), 10), 0u);  // the rest of b's range is nothing
    // Seeking into the gap is allowed and reads nothing.
    EXPECT_EQ(file.Seek(130, SSystem::kSeekBegin), 130u);
    EXPECT_EQ(file.Read(out.data(), 10), 0u);

    // c cannot be opened: the position rests at its start, nothing loaded.
    EXPECT_EQ(file.Seek(160, SSystem::kSeekBegin), 150u);
    EXPECT_EQ(file.Read(out.data(), 10), 0u);
    // d is refused the same way and never asked for.
    EXPECT_EQ(file.Seek(185, SSystem::kSeekBegin), 180u);
    EXPECT_EQ(file.Read(out.data(), 10), 0u);
    EXPECT_EQ(f.files->Opens(u"../d"), 0u);

    // e still reads.
    EXPECT_EQ(file.Seek(200, SSystem::kSeekBegin), 200u);
    // Only 40 of the 100 bytes requested lie before the end. Broken fragments earlier in the file
    // do not stop a direct seek to a good one.
    ASSERT_EQ(file.Read(out.data(), 100), 40u);
    // e's data follows 160 bytes of data, though it is listed at 200.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 40, f.joined.begin() + 160));
}

// ---- the opener ----

TEST(FragmentFileOpener, ListsAndFragmentsResolveBelowTheLocation) {
    auto* files = new MemoryOpener;
    const FragmentFileBytes one = Pattern(3000, 1);
    const FragmentFileBytes two = Pattern(5000, 2);
    files->Put(u"sub/one.bin", one);
    files->Put(u"sub/two.huf", Encode(two));
    // More fragments than the cache keeps, so that the first is evicted.
    const std::vector<Piece> pieces = {{"one.bin", one},
                                       {"two.huf", two, true},
                                       {"x2", Pattern(9, 3)},
                                       {"x3", Pattern(9, 4)},
                                       {"x4", Pattern(9, 5)}};
    FragmentFileBytes expected;
    for (const Piece& p : pieces) {
        // The first two fragments are already stored above, one of them encoded, so only the small
        // ones are added here.
        if (p.file.front() == 'x')
            files->Put(Wide("sub/" + p.file), p.data);
        expected.insert(expected.end(), p.data.begin(), p.data.end());
    }
    files->Put(u"sub/list.xml", ListText(pieces));
    files->Put(u"top.bin", one);
    files->Put(u"top.xml", ListText({{"top.bin", one}}));
    // The target top.bin does exist one level up, so this list can fail only because its path
    // leaves the directory of the list.
    files->Put(u"sub/bad.xml", ListText({{"../top.bin", one}}));
    files->Put(u"secret.bin", two);

    {
        SFragmentFileOpener opener(u"", u'/', files, true);
        EXPECT_STREQ(opener.GetClassName(), "SSystem::SFragmentFileOpener");
        EXPECT_TRUE(opener.IsKindOf(&SOffsetFileOpener::classInfo));
        // Fragments go through an opener of their own, which works on the same inner file system
        // as the lists.
        EXPECT_EQ(opener.GetFragmentOpener().GetInner(), files);

        SFileInterface* joined = opener.OpenFile(u"sub/list.xml", 0x12);
        ASSERT_NE(joined, nullptr);
        // The names in the list have no directory, yet the opens counted below are for sub/one.bin
        // and sub/two.huf, so they resolve relative to the list.
        EXPECT_EQ(ReadAll(*joined, 4096), expected);
        EXPECT_EQ(files->Opens(u"sub/one.bin"), 1u);
        EXPECT_EQ(files->Opens(u"sub/two.huf"), 1u);
        // A duplicate outlives the file it came from, and its fragments
        // still resolve below the list's directory: the evicted first one
        // is opened again.
        SFileInterface* copy = joined->Duplicate();
        // Deleted before the copy is used, to show that the copy does not depend on it. Both still
        // need the opener, which lives until the end of this block.
        delete joined;
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->Seek(0, SSystem::kSeekBegin), 0u);
        EXPECT_EQ(ReadAll(*copy, 4096), expected);
        EXPECT_EQ(files->Opens(u"sub/one.bin"), 2u);
        delete copy;

        // Lists at the top, with or without a leading separator.
        for (const char16_t* path : {u"top.xml", u"/top.xml", u"\\top.xml"}) {
            SFileInterface* top = opener.OpenFile(path, 0x12);
            ASSERT_NE(top, nullptr);
            EXPECT_EQ(ReadAll(*top, 4096), one);
            delete top;
        }
        // Nothing outside: neither the list nor its fragments.
        EXPECT_EQ(opener.OpenFile(u"../top.xml", 0x12), nullptr);
        EXPECT_EQ(opener.OpenFile(u"sub/bad.xml", 0x12), nullptr);
        EXPECT_EQ(opener.OpenFile(u"missing.xml", 0x12), nullptr);
        // The other operations are the offset opener's.
        EXPECT_TRUE(opener.IsExistingFile(u"/secret.bin"));
        EXPECT_FALSE(opener.IsExistingFile(u"../secret.bin"));
    }
    // The opener deleted the shared inner file system exactly once (the
    // sanitizers would see a second time).
}

}  // namespace
