// Tests of the library heaps. On x86-64 every block header is 16 bytes and
// every payload a 16-aligned multiple of 16 bytes, so sizes below are in
// 16-byte units (a 0-byte request gets 16 bytes; with a 64 KiB grow size the
// first request counted as large is 32753, which rounds to 32768).
#include "base/heap/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/platform/platform.h"
#include "base/tests/heap_probe.h"

namespace {

namespace hi = nbx::heap_probe;
using Bytes = unsigned char;

// ---- invariant checker ----

// Checks the heap's whole bookkeeping: the region chain, that the blocks of
// every region tile it exactly, that the free lists hold exactly the free
// blocks, the free-byte totals and that the largest-free bound really bounds.
// held (when given) receives the payloads of the held blocks, ascending.
// The heap's own chain check is asked too when verifyChain is set (it reads
// through the safe memory reader, which is slow under wine).
// The random tests check after every step: the view's buffers are reused and
// the lookups are searches in the blocks' address order, so that a check does
// not allocate per block (which the address sanitizer makes expensive).
::testing::AssertionResult HeapIsConsistent(NBXHeap heap, std::vector<const void*>* held = nullptr,
                                            bool verifyChain = true) {
    // The checks run from the chain down to single blocks, and each relies on those before it, so
    // the first failure ends the check with its own message.
    auto fail = [](const std::string& what) { return ::testing::AssertionFailure() << what; };
    thread_local hi::HeapView view;
    hi::Inspect(heap, view);
    if (held)
        held->clear();
    // The view ends at the first bad back link, so with a broken chain everything below would
    // judge only part of the regions.
    if (!view.chainComplete)
        return fail("region chain broken");
    if (view.regions.empty() || view.regions[0].address != heap)
        return fail("first region");
    if (view.regions[0].previous)
        return fail("first region has a predecessor");
    const std::size_t regionCount = view.regions.size();
    // A heap with a single region records null here, not its own address.
    if (view.last != (regionCount == 1 ? nullptr : view.regions.back().address)) {
        return fail("last-region pointer");
    }
    if (verifyChain && nbxVerifyHeapChain(heap) != 0)
        return fail("nbxVerifyHeapChain");
    // Once the index was given up there is nothing to compare, as lookups then walk the chain.
    if (!view.indexLost) {
        // The address index must list exactly the further regions, ascending.
        std::vector<const void*> further;
        // Counting starts at 1 because the first region is the heap itself and is not in the
        // index. The chain is not in address order, hence the sort.
        for (std::size_t r = 1; r < regionCount; ++r)
            further.push_back(view.regions[r].address);
        std::sort(further.begin(), further.end(), std::less<const void*>());
        if (view.indexedRegions != further)
            return fail("region index");
    }
    // Large-block regions must form the tail of the chain: after the first of them, no region with
    // a free list may follow.
    bool seenLarge = false;
    for (std::size_t r = 0; r < regionCount; ++r) {
        const hi::RegionView& region = view.regions[r];
        std::string where = "region " + std::to_string(r) + ": ";
        if (region.next != (r + 1 < regionCount ? view.regions[r + 1].address : nullptr)) {
            return fail(where + "next link");
        }
        if (region.owner != heap)
            return fail(where + "owner");
        if (region.parent != view.parent)
            return fail(where + "parent");
        // A carved region starts exactly at the payload of a block its parent still holds, and
        // that block must be long enough for it. For a block the parent no longer holds the length
        // is -1, which the signed comparison also rejects.
        if (region.parent && (region.address != region.parentBlock ||
                              nbxHeapGetLength(region.parent, region.parentBlock) <
                                  static_cast<std::ptrdiff_t>(region.regionSize))) {
            return fail(where + "carved block");
        }
        // A null free-list head is what marks a region made for one large block.
        bool large = region.freeHead == nullptr;
        if (r == 0 && large)
            return fail("first region without free list");
        if (seenLarge && !large)
            return fail(where + "free-list region behind a large-block region");
        seenLarge = seenLarge || large;
        if (!region.blocksComplete)
            return fail(where + "blocks run past the region");
        const auto* start = static_cast<const Bytes*>(region.address);
        const auto& blocks = region.blocks;
        if (blocks.empty() || blocks[0].header != start + hi::RegionHeaderSize()) {
            return fail(where + "first block address");
        }
        std::size_t freeSum = 0, largest = 0, freeCount = 0;
        const auto at = [&where](std::size_t i) {
            return where + "block " + std::to_string(i) + ": ";
        };
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const hi::BlockView& b = blocks[i];
            if (b.first != (i == 0))
                return fail(at(i) + "first flag");
            if (b.last != (i + 1 == blocks.size()))
                return fail(at(i) + "last flag");
            // The flag is expected on free blocks too, including the first block of a region.
            if (!b.everHandedOut)
                return fail(at(i) + "ever-handed-out flag");
            if (b.size < 16 || b.size % 16 != 0)
                return fail(at(i) + "size " + std::to_string(b.size));
            if (reinterpret_cast<std::uintptr_t>(b.payload) % 16 != 0)
                return fail(at(i) + "alignment");
            // The first block has no preceding block, so its header names the region instead.
            if (b.previous != (i == 0 ? region.address : blocks[i - 1].header)) {
                return fail(at(i) + "predecessor link");
            }
            // Each block must begin where the payload before it ends: a 64-byte payload at p puts
            // the next header at p + 64.
            if (i > 0 &&
                static_cast<const Bytes*>(blocks[i - 1].payload) + blocks[i - 1].size != b.header) {
                return fail(at(i) + "gap or overlap");
            }
            // Freeing merges neighbours, so two free blocks side by side mean that a merge was
            // missed.
            if (i > 0 && b.free && blocks[i - 1].free)
                return fail(at(i) + "two free neighbours");
            if (b.free) {
                freeSum += b.size;
                largest = std::max(largest, b.size);
                ++freeCount;
            } else if (held) {
                held->push_back(b.payload);
            }
        }
        // A region's first block stays free. Blocks are carved off its upper end, so it remains as
        // the anchor of the free list.
        if (!blocks[0].free)
            return fail(where + "first block held");
        // The region size counts from the region's start, header included, so the last payload
        // must end exactly there.
        if (static_cast<const Bytes*>(blocks.back().payload) + blocks.back().size !=
            start + region.regionSize) {
            return fail(where + "blocks do not reach the region's end");
        }
        // Such a region holds the free first block and one held block. It has no list to walk, so
        // the list checks below are skipped.
        if (large) {
            if (blocks.size() != 2 || blocks[1].free)
                return fail(where + "large-block region shape");
            if (region.freeBytes != blocks[0].size)
                return fail(where + "large region free bytes");
            continue;
        }
        if (region.freeHead != blocks[0].header)
            return fail(where + "free-list head");
        if (region.freeBytes != freeSum) {
            return fail(where + "free bytes " + std::to_string(region.freeBytes) +
                        " != " + std::to_string(freeSum));
        }
        // The recorded value is only an upper bound. With a largest free block of 32 bytes a
        // record of 48 passes, while 16 fails, since a search trusting it would pass over a block
        // that fits.
        if (region.largestFree < largest) {
            return fail(where + "largest-free bound " + std::to_string(region.largestFree) + " < " +
                        std::to_string(largest));
        }
        // The list: every free block once, nothing else, links both ways.
        // (Every block listed is a free block of the region, listed once, so
        // the list holds them all when it holds as many.)
        thread_local std::vector<bool> listed;
        listed.assign(blocks.size(), false);
        std::size_t listedCount = 0;
        const void* previous = nullptr;
        const void* cursor = region.freeHead;
        const auto byHeader = [](const hi::BlockView& b, const void* header) {
            return std::less<const void*>()(b.header, header);
        };
        while (cursor) {
            if (listedCount > freeCount)
                return fail(where + "free list longer than free blocks");
            // The blocks are in ascending address order, which the binary search needs. Only an
            // exact header address counts, so a link into the middle of a payload fails too.
            const auto found = std::lower_bound(blocks.begin(), blocks.end(), cursor, byHeader);
            if (found == blocks.end() || found->header != cursor)
                return fail(where + "free list leaves the region");
            const hi::BlockView& b = *found;
            if (!b.free)
                return fail(where + "held block on the free list");
            const auto index = static_cast<std::size_t>(found - blocks.begin());
            if (listed[index])
                return fail(where + "block listed twice");
            listed[index] = true;
            ++listedCount;
            // The head has no predecessor to compare with, so back links are compared from the
            // second entry on.
            if (previous && b.previousFree != previous)
                return fail(where + "back link");
            previous = cursor;
            cursor = b.nextFree;
        }
        if (listedCount != freeCount)
            return fail(where + "free block missing from the list");
    }
    // Payloads were gathered in chain order, which is not address order; callers compare the
    // result with sorted lists.
    if (held)
        std::sort(held->begin(), held->end(), std::less<const void*>());
    return ::testing::AssertionSuccess();
}

// ---- payload patterns ----

Bytes PatternByte(std::uint32_t seed, std::size_t i) {
    // The term i >> 8 keeps the pattern from repeating every 256 bytes: with seed 1, byte 0 is 131
    // and byte 256 is 132, so contents displaced by 256 bytes are noticed.
    return static_cast<Bytes>((seed * 131u + i * 7u + (i >> 8)) & 0xFF);
}
void FillPattern(void* p, std::size_t n, std::uint32_t seed) {
    auto* b = static_cast<Bytes*>(p);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = PatternByte(seed, i);
}
// A length of 0 matches any seed, which the random runs rely on for blocks of requested size 0.
bool HasPattern(const void* p, std::size_t n, std::uint32_t seed) {
    const auto* b = static_cast<const Bytes*>(p);
    for (std::size_t i = 0; i < n; ++i) {
        if (b[i] != PatternByte(seed, i))
            return false;
    }
    return true;
}
// Looks at the bytes from "from" up to but not including "to"; an empty range counts as zero.
bool IsZero(const void* p, std::size_t from, std::size_t to) {
    const auto* b = static_cast<const Bytes*>(p);
    for (std::size_t i = from; i < to; ++i) {
        if (b[i])
            return false;
    }
    return true;
}

// For a pointer the heap does not hold, the -1 turns into SIZE_MAX here, which equals none of the
// lengths the tests expect.
std::size_t Length(NBXHeap heap, const void* p) {
    return static_cast<std::size_t>(nbxHeapGetLength(heap, p));
}

// The region view that holds a payload, or null.
const hi::RegionView* RegionOf(const hi::HeapView& view, const void* payload) {
    // The result points into the view, so it is valid only until the view is assigned anew or goes
    // away.
    for (const auto& region : view.regions) {
        const auto* start = static_cast<const Bytes*>(region.address);
        if (payload > static_cast<const void*>(start) &&
            payload < static_cast<const void*>(start + region.regionSize)) {
            return &region;
        }
    }
    return nullptr;
}

// Only the exact start of a payload matches; a pointer inside a block gives null. The result
// points into the view as well.
const hi::BlockView* BlockOf(const hi::HeapView& view, const void* payload) {
    if (const hi::RegionView* region = RegionOf(view, payload)) {
        for (const auto& b : region->blocks) {
            if (b.payload == payload)
                return &b;
        }
    }
    return nullptr;
}

// ---- debugger output capture ----

std::string g_output;
// The hook is a plain function without a context argument, so the text gathers in a global.
void CaptureOutput(const char* text) {
    g_output += text;
}

// Starts with empty output and removes the hook on leaving the scope. Use one at a time: the
// destructor sets no hook instead of restoring an earlier one.
class OutputCapture {
public:
    OutputCapture() {
        g_output.clear();
        nbx::platform::SetDebugOutputHook(&CaptureOutput);
    }
    ~OutputCapture() { nbx::platform::SetDebugOutputHook(nullptr); }
};

// ---- out-of-memory hook ----

std::vector<int> g_attempts;
int g_retriesAllowed = 0;
// The attempt is recorded before the count is compared. With 3 retries allowed, attempts 0, 1 and
// 2 are answered 0, 6 and 0, which all mean try again; the fourth call sees a count of 4 and
// answers 1, which gives up.
int CountingHook(int attempt) {
    g_attempts.push_back(attempt);
    return static_cast<int>(g_attempts.size()) <= g_retriesAllowed ? (attempt % 2 ? 6 : 0) : 1;
}

// Clears the recorded attempts and installs the hook for one scope, so that later requests in the
// same test run without it.
class HookInstalled {
public:
    explicit HookInstalled(int retries) {
        g_attempts.clear();
        g_retriesAllowed = retries;
        nbxHeapHookNoMemory(&CountingHook);
    }
    ~HookInstalled() { nbxHeapHookNoMemory(nullptr); }
};

// A size no system can give, yet small enough for a header to record.
std::size_t Unobtainable() {
    // The margin below the limit lets the request pass the size check, so that the failure comes
    // from the attempt to get a region and reaches the hook.
    return hi::MaxRequest() - 8192;
}

// =====================================================================
// Sizes, lengths and the header check
// =====================================================================

TEST(HeapTest, PayloadsAreRoundedToSixteenBytes) {
    // Zeroes for both sizes select the defaults, here a 64 KiB first region and grow size.
    NBXHeap heap = nbxHeapCreate(0, 0, 0, nullptr);
    ASSERT_NE(heap, nullptr);
    void* zero = nbxHeapAllocate(heap, 0, 0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(nbxHeapGetLength(heap, zero), 16);
    for (std::size_t size : {1, 15, 16, 17, 31, 32, 33, 100, 1000, 4095}) {
        void* p = nbxHeapAllocate(heap, size, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        // For example 17 gives (17 + 15) / 16 * 16 = 32, and 4095 gives 4096.
        EXPECT_EQ(Length(heap, p), (size + 15) / 16 * 16) << size;
    }
    EXPECT_TRUE(HeapIsConsistent(heap));
    EXPECT_EQ(nbxHeapGetLength(heap, nullptr), -1);
    // An address one byte into a held block must be refused, just as null is.
    EXPECT_EQ(nbxHeapGetLength(heap, static_cast<Bytes*>(zero) + 1), -1);
    nbxHeapFree(heap, zero, 0);
    EXPECT_EQ(nbxHeapGetLength(heap, zero), -1);
    nbxHeapDestroy(heap);
}

TEST(HeapTest, RequestsBeyondWhatAHeaderRecordsFail) {
    NBXHeap heap = nbxHeapCreate(0, 0, NBX_HEAP_NO_RETRY, nullptr);
    HookInstalled hook(0);
    // These sizes wrap when rounded or when a header is added: SIZE_MAX + 15 becomes 14, which
    // would round down to 0, and SIZE_MAX - 15 is a multiple of 16 to which a 16-byte header adds
    // up to 0.
    for (std::size_t size : {SIZE_MAX, SIZE_MAX - 15, SIZE_MAX / 2, hi::MaxRequest() + 1}) {
        EXPECT_EQ(nbxHeapAllocate(heap, size, 0), nullptr) << size;
    }
    // The hook is asked after a failed attempt to get a region, so an empty record shows that the
    // size check came first.
    EXPECT_TRUE(g_attempts.empty()) << "refused before any region was asked for";
    void* p = nbxHeapAllocate(heap, 40, 0);
    FillPattern(p, 40, 1);
    // A refused reallocation must leave the old block held, with its contents and its length of 48
    // for the 40 bytes asked.
    EXPECT_EQ(nbxHeapReallocate(heap, p, SIZE_MAX, 0), nullptr);
    EXPECT_EQ(nbxHeapReallocate(heap, p, SIZE_MAX - 8, 0), nullptr);
    EXPECT_TRUE(HasPattern(p, 40, 1));
    EXPECT_EQ(Length(heap, p), 48u);
    // Both the initial size and the grow size are checked on their own, and the stack heap has the
    // same limit.
    EXPECT_EQ(nbxHeapCreate(SIZE_MAX, 0, 0, nullptr), nullptr);
    EXPECT_EQ(nbxHeapCreate(0, SIZE_MAX, 0, nullptr), nullptr);
    EXPECT_EQ(nbxStackHeapCreate(SIZE_MAX, 0, 0), nullptr);
    EXPECT_TRUE(HeapIsConsistent(heap));
    nbxHeapDestroy(heap);
}

TEST(HeapTest, PointersThatAreNotHeldBlocksChangeNothing) {
    NBXHeap heap = nbxHeapCreate(0, 0, 0, nullptr);
    NBXHeap other = nbxHeapCreate(0, 0, 0, nullptr);
    void* a = nbxHeapAllocate(heap, 64, 0);
    void* b = nbxHeapAllocate(heap, 64, 0);
    void* c = nbxHeapAllocate(heap, 64, 0);
    // Blocks are carved downwards: the last one lies directly above its
    // region's first block, the other has a held predecessor.
    void* foreign = nbxHeapAllocate(other, 64, 0);
    void* foreignLowest = nbxHeapAllocate(other, 64, 0);
    // With zeroes in the payload, the 16 bytes read as a header in front of a + 32 have a known
    // content.
    std::memset(a, 0, 64);
    // The pointer used below lies 32 bytes in, so a header read in front of it still falls inside
    // the buffer.
    alignas(16) Bytes stackBuffer[64] = {};
    nbxHeapFree(heap, b, 0);
    // Taken after b was freed, so whatever differs later was changed by the bogus calls.
    hi::HeapView before = hi::Inspect(heap);

    void* bogus[] = {b,                            // freed already
                     static_cast<Bytes*>(a) + 32,  // inside a held block
                     static_cast<Bytes*>(c) + 1,   // odd address
                     static_cast<Bytes*>(c) + 8,   // not 16-aligned
                     stackBuffer + 32,             // not heap memory at all
                     foreign,                      // held by another heap
                     foreignLowest};
    for (void* p : bogus) {
        nbxHeapFree(heap, p, 0);
        // For a 64-byte block 200 would be growth and 16 a shrink, so both ways through
        // reallocation have to refuse the pointer.
        EXPECT_EQ(nbxHeapReallocate(heap, p, 200, 0), nullptr);
        EXPECT_EQ(nbxHeapReallocate(heap, p, 16, 0), nullptr);
    }
    hi::HeapView after = hi::Inspect(heap);
    ASSERT_EQ(after.regions.size(), before.regions.size());
    // The free total and each block's size and state must be as before; a wrongly accepted free
    // would change at least one of them.
    EXPECT_EQ(after.regions[0].freeBytes, before.regions[0].freeBytes);
    ASSERT_EQ(after.regions[0].blocks.size(), before.regions[0].blocks.size());
    for (std::size_t i = 0; i < after.regions[0].blocks.size(); ++i) {
        EXPECT_EQ(after.regions[0].blocks[i].size, before.regions[0].blocks[i].size);
        EXPECT_EQ(after.regions[0].blocks[i].free, before.regions[0].blocks[i].free);
    }
    EXPECT_EQ(Length(other, foreign), 64u);
    EXPECT_EQ(Length(other, foreignLowest), 64u);
    EXPECT_TRUE(HeapIsConsistent(heap));
    EXPECT_TRUE(HeapIsConsistent(other));
    nbxHeapDestroy(heap);
    nbxHeapDestroy(other);
}

// Frees of blocks that do not follow their region's first block look the
// region up by address; with many regions of two heaps interleaved in the
// address space each must land in the right region, and another heap's
// blocks must still be refused.
TEST(HeapTest, BlocksAmongManyRegionsFindTheirRegion) {
    // A block of 480 bytes takes 496 with its header, so a 4096-byte region holds at most 8 and
    // 600 blocks need at least 75 regions, well above the 60 asserted below.
    NBXHeap heap = nbxHeapCreate(4096, 4096, 0, nullptr);
    NBXHeap other = nbxHeapCreate(4096, 4096, 0, nullptr);
    std::vector<void*> mine;
    std::vector<void*> theirs;
    // Allocating in turn from both heaps mixes their regions in the address space.
    for (int i = 0; i < 600; ++i) {
        mine.push_back(nbxHeapAllocate(heap, 480, 0));
        theirs.push_back(nbxHeapAllocate(other, 480, 0));
    }
    ASSERT_GT(hi::Inspect(heap).regions.size(), 60u);
    // The fixed seed makes the order of frees the same in every run.
    std::mt19937 rng(99);
    std::shuffle(mine.begin(), mine.end(), rng);
    for (std::size_t i = 0; i < mine.size(); ++i) {
        // The length in the other heap is read right after the refused free, so a block released
        // by mistake is noticed at once.
        nbxHeapFree(heap, theirs[i], 0);  // not this heap's: refused
        ASSERT_EQ(Length(other, theirs[i]), 480u);
        nbxHeapFree(heap, mine[i], 0);
        if (i % 50 == 0) {
            // The heap's own chain check is left out inside the loop because it is slow; it runs
            // once afterwards.
            ASSERT_TRUE(HeapIsConsistent(heap, nullptr, false)) << i;
        }
    }
    ASSERT_TRUE(HeapIsConsistent(heap));
    // With all blocks freed, the first region and at most one empty reserve may remain.
    EXPECT_LE(hi::Inspect(heap).regions.size(), 2u);
    ASSERT_TRUE(HeapIsConsistent(other));
    for (void* p : theirs)
        nbxHeapFree(other, p, 0);
    EXPECT_LE(hi::Inspect(other).regions.size(), 2u);
    nbxHeapDestroy(heap);
    nbxHeapDestroy(other);
}

TEST(HeapTest, DoubleFreeIsIgnoredWhetherMergedOrListed) {
    NBXHeap heap = nbxHeapCreate(0, 0, 0, nullptr);
    // Blocks are carved downwards: c lies directly above the first block,
    // so freeing it merges it into that block; a is freed onto the list.
    void* a = nbxHeapAllocate(heap, 100, 0);
    void* b = nbxHeapAllocate(heap, 100, 0);
    void* c = nbxHeapAllocate(heap, 100, 0);
    nbxHeapFree(heap, a, 0);
    nbxHeapFree(heap, c, 0);
    // Both headers say free now, the merged one included.
    EXPECT_EQ(nbxHeapGetLength(heap, a), -1);
    EXPECT_EQ(nbxHeapGetLength(heap, c), -1);
    // Both blocks are free at this point, so repeated frees must not add their bytes a second
    // time.
    std::size_t freeBytes = hi::Inspect(heap).regions[0].freeBytes;
    nbxHeapFree(heap, a, 0);
    nbxHeapFree(heap, c, 0);
    nbxHeapFree(heap, c, 0);
    EXPECT_EQ(hi::Inspect(heap).regions[0].freeBytes, freeBytes);
    // The block between the two was not touched: 100 bytes still round to 112.
    EXPECT_EQ(Length(heap, b), 112u);
    EXPECT_TRUE(HeapIsConsistent(heap));
    nbxHeapDestroy(heap);
}

// =====================================================================
// Large requests and regions
// =====================================================================

TEST(HeapTest, LargeRequestThresholdIsHalfTheGrowSize) {
    NBXHeap heap = nbxHeapCreate(0, 0, 0, nullptr);
    // Measured after the heap was made, so its first region of 65536 bytes is already in this
    // number.
    std::size_t osBefore = hi::OsRegionBytes();
    void* notLarge = nbxHeapAllocate(heap, 32752, 0);
    ASSERT_NE(notLarge, nullptr);
    hi::HeapView view = hi::Inspect(heap);
    // 32752 is a multiple of 16 just below the threshold, so the block must come from a region
    // with a free list.
    for (const auto& region : view.regions)
        EXPECT_NE(region.freeHead, nullptr);

    void* large = nbxHeapAllocate(heap, 32753, 0);
    ASSERT_NE(large, nullptr);
    EXPECT_GE(Length(heap, large), 32768u);
    view = hi::Inspect(heap);
    const hi::RegionView* own = RegionOf(view, large);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->freeHead, nullptr);
    // The large region goes to the end of the chain, and the heap's last-region pointer must
    // follow it.
    EXPECT_EQ(own->address, view.regions.back().address);
    EXPECT_EQ(own->address, view.last);
    std::size_t osWithLarge = hi::OsRegionBytes();
    // The region holds the payload of 32768 bytes and its headers besides, hence at least.
    EXPECT_GE(osWithLarge, osBefore + 32768);
    EXPECT_TRUE(HeapIsConsistent(heap));

    // A further free-list region goes in front of the large one.
    void* filler = nbxHeapAllocate(heap, 30000, 0);
    void* filler2 = nbxHeapAllocate(heap, 30000, 0);
    ASSERT_NE(filler, nullptr);
    ASSERT_NE(filler2, nullptr);
    EXPECT_TRUE(HeapIsConsistent(heap));
    EXPECT_EQ(hi::Inspect(heap).last, own->address);

    std::size_t osBeforeFree = hi::OsRegionBytes();
    nbxHeapFree(heap, large, 0);
    // The region view still belongs to the inspection made before the free; it must be used before
    // the view is assigned again below.
    EXPECT_EQ(hi::OsRegionBytes(), osBeforeFree - own->regionSize) << "returned at once";
    view = hi::Inspect(heap);
    EXPECT_EQ(RegionOf(view, large), nullptr);
    EXPECT_TRUE(HeapIsConsistent(heap));
    nbxHeapDestroy(heap);
    // The starting number included the heap's own first region, so after the destroy 65536 bytes
    // fewer remain.
    EXPECT_EQ(hi::OsRegionBytes(), osBefore - 65536);
}

TEST(HeapTest, LargeBlocksOfImageHeapComeZeroed) {
    NBXHeap heap = nbxHeapCreate(0, 0, NBX_HEAP_ZERO_FILL, nullptr);
    for (int round = 0; round < 3; ++round) {
        // 100000 is above the threshold of a 64 KiB grow size, so each round gets a region of its
        // own.
        auto* p = static_cast<Bytes*>(nbxHeapAllocate(heap, 100000, 0));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(IsZero(p, 0, Length(heap, p)));
        // Dirties the whole block, so a later round would see these bytes if memory were reused
        // without being zeroed.
        std::memset(p, 0xAB, Length(heap, p));
        nbxHeapFree(heap, p, 0);
    }
    nbxHeapDestroy(heap);
}

TEST(HeapTest, EmptyRegionsMoveToTheFrontAndOnlyOneIsKept) {
    // Small regions so that a handful of blocks fill one.
    NBXHeap heap = nbxHeapCreate(4096, 8192, 0, nullptr);
    std::vector<void*> blocks;
    // A block takes 1008 + 16 = 1024 bytes, so at most 7 fit in a region of 8192 beside its
    // header. The loop stops when the fifth region appears, which leaves the newest one holding a
    // single block.
    while (hi::Inspect(heap).regions.size() < 5)
        blocks.push_back(nbxHeapAllocate(heap, 1000, 0));
    ASSERT_TRUE(HeapIsConsistent(heap));
    hi::HeapView view = hi::Inspect(heap);
    // Regions are inserted behind the first one, so the chain runs from the
    // newest to the oldest; empty the last two regions of the chain.
    auto blocksIn = [&](const void* region) {
        std::vector<void*> in;
        hi::HeapView v = hi::Inspect(heap);
        for (void* p : blocks) {
            const hi::RegionView* r = RegionOf(v, p);
            if (p && r && r->address == region)
                in.push_back(p);
        }
        return in;
    };
    const void* deep = view.regions[4].address;
    const void* deeper = view.regions[3].address;
    // The list of blocks is complete before the first free, so the moves of the region during the
    // loop do not disturb it.
    for (void* p : blocksIn(deep)) {
        nbxHeapFree(heap, p, 0);
        // Freed pointers are nulled so that a later pass can't free them again.
        std::replace(blocks.begin(), blocks.end(), p, static_cast<void*>(nullptr));
    }
    view = hi::Inspect(heap);
    ASSERT_EQ(view.regions.size(), 5u);
    // The heap itself is the first region and can't move, so behind it is as far forward as a
    // region gets.
    EXPECT_EQ(view.regions[1].address, deep) << "the empty region moves behind the first";
    EXPECT_TRUE(HeapIsConsistent(heap));

    // The second region to become empty takes over as the reserve, and the earlier one is given
    // back: exactly one region of 8192 bytes less.
    std::size_t osBefore = hi::OsRegionBytes();
    for (void* p : blocksIn(deeper)) {
        nbxHeapFree(heap, p, 0);
        std::replace(blocks.begin(), blocks.end(), p, static_cast<void*>(nullptr));
    }
    view = hi::Inspect(heap);
    ASSERT_EQ(view.regions.size(), 4u) << "the former empty region is released";
    EXPECT_EQ(view.regions[1].address, deeper);
    EXPECT_EQ(hi::OsRegionBytes(), osBefore - 8192);
    EXPECT_TRUE(HeapIsConsistent(heap));
    nbxHeapDestroy(heap);
}

TEST(HeapTest, RegionsWithMoreFreeBytesMoveForward) {
    NBXHeap heap = nbxHeapCreate(4096, 8192, 0, nullptr);
    std::vector<void*> blocks;
    while (hi::Inspect(heap).regions.size() < 4)
        blocks.push_back(nbxHeapAllocate(heap, 1000, 0));
    // The chain is now the first region, the newest one with a single block, and two full ones.
    hi::HeapView view = hi::Inspect(heap);
    // regions[2] and regions[3] are full; free one block of regions[3].
    const void* behind = view.regions[3].address;
    const void* ahead = view.regions[2].address;
    // Both have less than one block's worth free, so freeing one block of 1008 bytes is enough to
    // put the rear region ahead.
    ASSERT_LT(view.regions[3].freeBytes, 1000u);
    ASSERT_LT(view.regions[2].freeBytes, 1000u);
    for (void* p : blocks) {
        // The lookup uses the view from before the free, which is enough because the loop ends
        // after one block.
        const hi::RegionView* r = RegionOf(view, p);
        if (r && r->address == behind) {
            nbxHeapFree(heap, p, 0);
            break;
        }
    }
    view = hi::Inspect(heap);
    // It moves past the full region only: the newest region, with just one block in it, still has
    // more bytes free and stays in front.
    EXPECT_EQ(view.regions[2].address, behind);
    EXPECT_EQ(view.regions[3].address, ahead);
    // The region that was last has moved, so the last-region pointer must name the one it passed.
    EXPECT_EQ(view.last, ahead);
    EXPECT_TRUE(HeapIsConsistent(heap));
    nbxHeapDestroy(heap);
}

// =====================================================================
// Zero-fill
// =====================================================================

TEST(HeapTest, ZeroFillFromHeapCallAndGlobalFlags) {
    NBXHeap zeroHeap = nbxHeapCreate(0, 0, NBX_HEAP_ZERO_FILL, nullptr);
    NBXHeap plain = nbxHeapCreate(0, 0, 0, nullptr);
    struct Case {
        NBXHeap heap;
        u32 callFlags;
        // Each case sets the flag in just one place: on the heap, on the call, or globally.
        u32 globalFlags;
    } cases[] = {{zeroHeap, 0, 0}, {plain, NBX_HEAP_ZERO_FILL, 0}, {plain, 0, NBX_HEAP_ZERO_FILL}};
    for (const Case& c : cases) {
        // Dirty memory first, so that zeroes are the heap's doing.
        std::vector<void*> dirty;
        for (int i = 0; i < 20; ++i) {
            void* p = nbxHeapAllocate(c.heap, 300, 0);
            std::memset(p, 0xCD, 300);
            dirty.push_back(p);
        }
        // Freeing every other block leaves dirty free blocks between held ones, so they can't all
        // merge into one.
        for (std::size_t i = 0; i < dirty.size(); i += 2)
            nbxHeapFree(c.heap, dirty[i], 0);
        // The call returns the flags now in force, which the getter must give too.
        EXPECT_EQ(nbxHeapSetGlobalFlag(c.globalFlags), c.globalFlags);
        EXPECT_EQ(nbxHeapGetGlobalFlag(), c.globalFlags);
        // 300 and 290 both need 304 bytes, the size of a dirty free block; the smaller sizes test
        // blocks cut to less.
        for (std::size_t size : {300, 200, 16, 290}) {
            void* p = nbxHeapAllocate(c.heap, size, c.callFlags);
            ASSERT_NE(p, nullptr);
            // The whole length is checked, so the rounding bytes behind the request must be zero
            // as well.
            EXPECT_TRUE(IsZero(p, 0, Length(c.heap, p))) << size;
        }
        // The flag holds for every heap in the process, so it must be cleared before the next case
        // and before the check below that expects dirty bytes.
        nbxHeapSetGlobalFlag(0);
    }
    // Without the flag the dirty bytes show through: the test above can fail.
    void* p = nbxHeapAllocate(plain, 16, 0);
    std::memset(p, 0xEE, 16);
    nbxHeapFree(plain, p, 0);
    void* q = nbxHeapAllocate(plain, 16, 0);
    // Getting the same block back is what makes the next check meaningful, as only then is the old
    // content known.
    ASSERT_EQ(p, q);
    EXPECT_FALSE(IsZero(q, 0, 16));
    nbxHeapDestroy(zeroHeap);
    nbxHeapDestroy(plain);
}

TEST(HeapTest, GrowingInPlaceZeroesTheAddedBytes) {
    NBXHeap heap = nbxHeapCreate(0, 0, NBX_HEAP_ZERO_FILL, nullptr);
    struct Case {
        std::size_t freeAbove;  // payload of the free block above the grown one
        std::size_t newSize;
        std::size_t expectedLength;  // all of the free block, or just the request
    } cases[] = {
        {64, 96, 64 + 16 + 64},  // growth 32 is half of 64: the free block is absorbed
        {256, 96, 96},           // growth 32 < 128: the free block gives up 32 bytes
        {64, 144, 144},          // exactly what the free block and its header give
    };
    for (const Case& c : cases) {
        // Blocks are carved downwards, so top, allocated first, lies directly above grown.
        void* top = nbxHeapAllocate(heap, c.freeAbove, 0);
        void* grown = nbxHeapAllocate(heap, 64, 0);
        void* below = nbxHeapAllocate(heap, 64, 0);  // keeps grown away from the first block
        std::memset(top, 0x5A, c.freeAbove);
        FillPattern(grown, 64, 3);
        nbxHeapFree(heap, top, 0);
        void* result = nbxHeapReallocate(heap, grown, c.newSize, 0);
        EXPECT_EQ(result, grown) << "grown in place";
        // In the first case the free block is taken whole, so the length is 64 + 16 + 64 = 144
        // although 96 was asked. In the second it is split, and the length is exactly 96.
        EXPECT_EQ(Length(heap, result), c.expectedLength);
        EXPECT_TRUE(HasPattern(result, 64, 3));
        // The added bytes include the absorbed block's old header as well as its 0x5A payload, and
        // all of them must be zeroed.
        EXPECT_TRUE(IsZero(result, 64, Length(heap, result)));
        EXPECT_TRUE(HeapIsConsistent(heap));
        // Freeing both lets everything merge again, so the next case starts from an unbroken
        // region.
        nbxHeapFree(heap, result, 0);
        nbxHeapFree(heap, below, 0);
    }
    nbxHeapDestroy(heap);
}

// =====================================================================
// Reallocation
// =====================================================================

TEST(HeapTest, ShrinkingTheLastBlockKeepsOrMovesByGrowSize) {
    NBXHeap heap = nbxHeapCreate(0, 0, 0, nullptr);
    void* p = nbxHeapAllocate(heap, 10000, 0);
    ASSERT_NE(p, nullptr);
    hi::HeapView view = hi::Inspect(heap);
    const hi::BlockView* block = BlockOf(view, p);
    ASSERT_NE(block, nullptr);
    // The first block carved from a new region reaches its end. The test depends on this, as no
    // free block above it could take the bytes given up.
    ASSERT_TRUE(block->last);
    FillPattern(p, 10000, 9);

    // 5000 rounds to 5008, more than a sixteenth of 64 KiB: stays as it is.
    EXPECT_EQ(nbxHeapReallocate(heap, p, 5000, 0), p);
    // The block keeps all of its 10000 bytes; the shrink is not recorded in its length.
    EXPECT_EQ(Length(heap, p), 10000u);
    EXPECT_TRUE(HasPattern(p, 10000, 9));

    // 4000 is at most 4096: moves to a block of its own size.
    void* q = nbxHeapReallocate(heap, p, 4000, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(Length(heap, q), 4000u);
    EXPECT_TRUE(HasPattern(q, 4000, 9));
    // After the move the old block is free, so its length is refused.
    EXPECT_EQ(nbxHeapGetLength(heap, p), -1);
    EXPECT_TRUE(HeapIsConsistent(heap));
    nbxHeapDestroy(heap);
}

TEST(HeapTest, ShrinkingBeforeAFreeBlockGivesItTheBytes) {
    NBXHeap heap = nbxHeapCreate(0, 0, NBX_HEAP_ZERO_FILL, nullptr);
    // From high to low addresses the blocks are top, block, held and the 64-byte one, so freeing
    // top puts 512 free bytes directly above block.
    void* top = nbxHeapAllocate(heap, 512, 0);
    void* block = nbxHeapAllocate(heap, 1024, 0);
    void* held = nbxHeapAllocate(heap, 1024, 0);  // held neighbour above nothing free
    ASSERT_NE(nbxHeapAllocate(heap, 64, 0), nullptr);
    nbxHeapFree(heap, top, 0);
    FillPattern(block, 1024, 5);
    FillPattern(held, 1024, 6);
    std::size_t freeBefore = hi::Inspect(heap).regions[0].freeBytes;

    EXPECT_EQ(nbxHeapReallocate(heap, block, 300, 0), block);
    // 300 rounds to 304, which leaves 1024 - 304 = 720 bytes for the free block above.
    EXPECT_EQ(Length(heap, block), 304u);
    EXPECT_TRUE(HasPattern(block, 300, 5));
    // The heap zero-fills, so the 4 rounding bytes behind the request are cleared on a shrink too.
    EXPECT_TRUE(IsZero(block, 300, 304));
    hi::HeapView view = hi::Inspect(heap);
    // The free block's header only moves down and no header is added or dropped, so the free total
    // grows by exactly 720.
    EXPECT_EQ(view.regions[0].freeBytes, freeBefore + 1024 - 304);
    // The moved header starts at block + 304, and its payload 16 bytes further on.
    const hi::BlockView* above = BlockOf(view, static_cast<Bytes*>(block) + 304 + 16);
    ASSERT_NE(above, nullptr);
    EXPECT_TRUE(above->free);
    EXPECT_EQ(above->size, 512u + 1024 - 304);
    EXPECT_TRUE(HeapIsConsistent(heap));

    // Followed by a held block, the block keeps its size; the tail is zeroed.
    EXPECT_EQ(nbxHeapReallocate(heap, held, 100, 0), held);
    EXPECT_EQ(Length(heap, held), 1024u);
    EXPECT_TRUE(HasPattern(held, 100, 6));
    EXPECT_TRUE(IsZero(held, 100, 1024));
    EXPECT_TRUE(HeapIsConsistent(heap));
    nbxHeapDestroy(heap);
}

TEST(HeapTest, ReallocateMovesKeepContentsAndNullAllocates) {
    NBXHeap heap = nbxHeapCreate(0, 0, 0, nullptr);
    // With a null pointer reallocation acts as an allocation: 50 bytes give a length of 64.
    void* p = nbxHeapReallocate(heap, nullptr, 50, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Length(heap, p), 64u);
    FillPattern(p, 50, 11);
    ASSERT_NE(nbxHeapAllocate(heap, 16, 0), nullptr);  // a held block above: no growth in place
    void* q = nbxHeapReallocate(heap, p, 5000, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    // Only the 50 bytes that were filled have a known content to compare.
    EXPECT_TRUE(HasPattern(q, 50, 11));
    EXPECT_EQ(nbxHeapReallocate(heap, q, 5000, 0), q) << "same size: nothing changes";
    EXPECT_TRUE(HeapIsConsistent(heap));
    nbxHeapDestroy(heap);
}

// =====================================================================
// Out of memory
// =====================================================================

TEST(HeapTest, OutOfMemoryHookDecidesRetries) {
    NBXHeap heap = nbxHeapCreate(0, 0, 0, nullptr);
    void* p = nbxHeapAllocate(heap, 100, 0);
    // Failed requests must leave no region behind, which is compared at the end.
    std::size_t regions = hi::Inspect(heap).regions.size();
    {
        HookInstalled hook(3);  // 0, 6, 0 try again; the fourth answer gives up
        EXPECT_EQ(nbxHeapAllocate(heap, Unobtainable(), 0), nullptr);
        EXPECT_EQ(g_attempts, (std::vector<int>{0, 1, 2, 3}));
    }
    {
        HookInstalled hook(0);
        // The failed reallocation asks the hook once, then leaves the old block held at 112 bytes.
        EXPECT_EQ(nbxHeapReallocate(heap, p, Unobtainable(), 0), nullptr);
        EXPECT_EQ(g_attempts, (std::vector<int>{0}));
        EXPECT_EQ(Length(heap, p), 112u);
    }
    // Without a hook, flag 4 fails at once (no box), per call or global.
    EXPECT_EQ(nbxHeapAllocate(heap, Unobtainable(), NBX_HEAP_NO_RETRY), nullptr);
    // The same answer is expected when the flag comes from the global flags; it is cleared again
    // because other heaps see it too.
    nbxHeapSetGlobalFlag(NBX_HEAP_NO_RETRY);
    EXPECT_EQ(nbxHeapAllocate(heap, Unobtainable(), 0), nullptr);
    nbxHeapSetGlobalFlag(0);
    EXPECT_EQ(hi::Inspect(heap).regions.size(), regions);
    EXPECT_TRUE(HeapIsConsistent(heap));
    nbxHeapDestroy(heap);
}

TEST(HeapTest, ParentThatCannotGiveARegionCountsAsAFailedAttempt) {
    NBXHeap parent = nbxHeapCreate(0, 0, 0, nullptr);
    NBXHeap child = nbxHeapCreate(4096, 4096, 0, parent);
    ASSERT_NE(child, nullptr);
    {
        HookInstalled hook(1);
        // The parent refuses the region twice. The record shows one entry per attempt of the
        // child, so the parent's own failure does not call the hook as well.
        EXPECT_EQ(nbxHeapAllocate(child, Unobtainable(), 0), nullptr);
        EXPECT_EQ(g_attempts, (std::vector<int>{0, 1}));
    }
    // One reference is the creator's and one belongs to the child's first region; the failed
    // attempts must not have added any.
    EXPECT_EQ(hi::ReferenceCount(parent), 2);
    EXPECT_TRUE(HeapIsConsistent(child));
    EXPECT_TRUE(HeapIsConsistent(parent));
    nbxHeapDestroy(child);
    nbxHeapDestroy(parent);
}

// =====================================================================
// Child heaps
// =====================================================================

TEST(HeapTest, ChildHeapCarvesRegionsAndHoldsItsParent) {
    std::size_t osBefore = hi::OsRegionBytes();
    NBXHeap parent = nbxHeapCreate(0, 0, 0, nullptr);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(hi::ReferenceCount(parent), 1);
    NBXHeap child = nbxHeapCreate(8192, 0, 0, parent);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(hi::ReferenceCount(parent), 2);
    // Only the parent's first region counts, because the child's region is a block inside it.
    EXPECT_EQ(hi::OsRegionBytes(), osBefore + 65536) << "no system memory of its own";
    std::vector<const void*> parentHeld;
    ASSERT_TRUE(HeapIsConsistent(parent, &parentHeld));
    // The child's handle is the address of its first region, which is the payload of a block the
    // parent holds.
    EXPECT_EQ(std::count(parentHeld.begin(), parentHeld.end(), child), 1);

    // A request larger than the child's region gets a region just big
    // enough (no large-block regions in a child).
    void* big = nbxHeapAllocate(child, 20000, 0);
    ASSERT_NE(big, nullptr);
    FillPattern(big, 20000, 4);
    hi::HeapView childView = hi::Inspect(child);
    ASSERT_EQ(childView.regions.size(), 2u);
    EXPECT_NE(childView.regions[1].freeHead, nullptr);
    EXPECT_LT(childView.regions[1].regionSize, 65536u);
    // Every child region holds one reference on the parent: 1 for the creator and 2 for the
    // regions.
    EXPECT_EQ(hi::ReferenceCount(parent), 3);
    EXPECT_TRUE(HeapIsConsistent(child));
    EXPECT_TRUE(HeapIsConsistent(parent));

    // The parent outlives its own destroy while child regions remain.
    nbxHeapDestroy(parent);
    EXPECT_EQ(hi::ReferenceCount(parent), 2);
    void* more = nbxHeapAllocate(child, 30000, 0);
    ASSERT_NE(more, nullptr);
    // The request does not fit in the existing regions, so a further one is carved from the
    // already destroyed parent.
    EXPECT_EQ(hi::ReferenceCount(parent), 3);
    EXPECT_TRUE(HasPattern(big, 20000, 4));
    nbxHeapFree(child, more, 0);  // the region empties and stays as the one reserve
    EXPECT_TRUE(HeapIsConsistent(child));
    EXPECT_TRUE(HeapIsConsistent(parent));
    // Giving back the child's regions drops the last references, and that frees the parent's
    // memory too.
    nbxHeapDestroy(child);
    EXPECT_EQ(hi::OsRegionBytes(), osBefore) << "the parent went with its last child region";
}

// =====================================================================
// Stack heap
// =====================================================================

TEST(HeapTest, StackHeapHandsOutInOrderAndLeavesToMarks) {
    NBXStackHeap heap = nbxStackHeapCreate(0, 0, 0);
    ASSERT_NE(heap, nullptr);
    auto* a = static_cast<Bytes*>(nbxStackHeapAllocate(heap, 1));
    auto* b = static_cast<Bytes*>(nbxStackHeapAllocate(heap, 17));
    auto* c = static_cast<Bytes*>(nbxStackHeapAllocate(heap, 32));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
    // The sizes 1, 17 and 32 take 16, 32 and 32 bytes, with no header between blocks: b is at a +
    // 16 and c at a + 48.
    EXPECT_EQ(b, a + 16);
    EXPECT_EQ(c, b + 32);
    // Fills exactly the 16 + 32 + 32 = 80 bytes handed out.
    std::memset(a, 1, 80);

    nbxStackHeapLeave(heap, b + 8);  // not a multiple of 16: nothing
    // Nothing was given back, so this block follows c directly.
    EXPECT_EQ(nbxStackHeapAllocate(heap, 16), c + 32);
    // Leaving to b gives back b and everything handed out after it, so the next request starts at
    // b again.
    nbxStackHeapLeave(heap, b);
    EXPECT_EQ(nbxStackHeapAllocate(heap, 16), b);
    nbxStackHeapLeave(heap, c + 4096);  // beyond the used part: nothing
    // The ignored mark left the used part ending behind the 16 bytes just taken at b.
    EXPECT_EQ(nbxStackHeapAllocate(heap, 16), b + 16);

    // A request larger than the rest of the chunk opens a new one.
    auto* big = static_cast<Bytes*>(nbxStackHeapAllocate(heap, 100000));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big) % 16, 0u);
    std::memset(big, 2, 100000);
    auto* next = static_cast<Bytes*>(nbxStackHeapAllocate(heap, 16));
    // 100000 is a multiple of 16, so the next block follows without a gap and the new chunk still
    // has room.
    EXPECT_EQ(next, big + 100000);
    // A mark from the earlier chunk does nothing now.
    nbxStackHeapLeave(heap, b);
    EXPECT_EQ(nbxStackHeapAllocate(heap, 16), next + 16);
    // The data start of the current chunk empties it.
    nbxStackHeapLeave(heap, big);
    EXPECT_EQ(nbxStackHeapAllocate(heap, 16), big);

    nbxStackHeapFree(heap);
    // Freeing leaves the heap usable, so the first request gets the same address as at the
    // beginning.
    EXPECT_EQ(nbxStackHeapAllocate(heap, 16), a) << "emptied back to the first chunk";
    EXPECT_EQ(nbxStackHeapAllocate(nullptr, 16), nullptr);
    // A null heap must be accepted by each of these calls and do nothing.
    nbxStackHeapLeave(nullptr, a);
    nbxStackHeapFree(nullptr);
    nbxStackHeapDestroy(heap);
    nbxStackHeapDestroy(nullptr);
}

TEST(HeapTest, StackHeapChunksFollowTheGrowSize) {
    NBXStackHeap heap = nbxStackHeapCreate(100, 10000, 0);
    ASSERT_NE(heap, nullptr);
    std::vector<Bytes*> got;
    Bytes* previous = nullptr;
    // The first chunk's data area is 4096 bytes less its header.
    int chunks = 1;
    for (int i = 0; i < 200; ++i) {
        auto* p = static_cast<Bytes*>(nbxStackHeapAllocate(heap, 1000));
        ASSERT_NE(p, nullptr);
        std::memset(p, i, 1000);
        // Blocks within a chunk are 1008 bytes apart, 1000 rounded up, so any other distance is
        // taken as the start of a new chunk.
        if (previous && p != previous + 1008)
            ++chunks;
        previous = p;
        got.push_back(p);
    }
    // The first chunk holds 4 blocks; further chunks of 12288 bytes (10000
    // rounded up to pages) hold 12 each.
    EXPECT_EQ(chunks, 1 + (200 - 4 + 11) / 12);
    // The last requested byte of each block still holds its number, so no later block overlapped
    // it.
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i][999], static_cast<Bytes>(i));
    EXPECT_EQ(nbxStackHeapAllocate(heap, SIZE_MAX), nullptr);
    EXPECT_EQ(nbxStackHeapAllocate(heap, hi::MaxRequest() + 1), nullptr);
    nbxStackHeapDestroy(heap);
}

// =====================================================================
// Leak dump and chain check
// =====================================================================

struct DumpLine {
    std::uintptr_t address = 0;
    std::size_t size = 0;
    std::vector<Bytes> bytes;
};

// Strict reader of one dump line (without its newline):
// "block <8 to 16 upper-case hex digits>H (<decimal> bytes) :" then " XX" per byte.
bool ParseDumpLine(const std::string& line, DumpLine& out) {
    // Lower-case letters give -1, so a dump written with them is refused.
    auto hexValue = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    const std::string prefix = "block ";
    if (line.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::size_t i = prefix.size();
    std::size_t digits = 0;
    out.address = 0;
    while (i < line.size() && hexValue(line[i]) >= 0) {
        out.address = out.address * 16 + static_cast<std::uintptr_t>(hexValue(line[i++]));
        ++digits;
    }
    // Too few or too many digits refuse the line; the address is used only if the line is
    // accepted.
    if (digits < 8 || digits > 16 || line.compare(i, 3, "H (") != 0)
        return false;
    i += 3;
    std::size_t start = i;
    out.size = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9')
        out.size = out.size * 10 + (line[i++] - '0');
    const std::string middle = " bytes) :";
    // If no digit was read, the position has not moved from the start, which catches a missing
    // size.
    if (i == start || line.compare(i, middle.size(), middle) != 0)
        return false;
    i += middle.size();
    out.bytes.clear();
    while (i < line.size()) {
        // Each byte takes three characters, a space and two digits. The length is tested first so
        // that a line cut short is not read past its end.
        if (i + 3 > line.size() || line[i] != ' ' || hexValue(line[i + 1]) < 0 ||
            hexValue(line[i + 2]) < 0) {
            return false;
        }
        out.bytes.push_back(static_cast<Bytes>(hexValue(line[i + 1]) * 16 + hexValue(line[i + 2])));
        i += 3;
    }
    // Every payload has at least 16 bytes, and the dump is expected to show exactly the first 16
    // of each block.
    return out.bytes.size() == 16;
}

TEST(HeapTest, DumpOfAHeapWithoutHeldBlocksWritesNothing) {
    NBXHeap heap = nbxHeapCreate(0, 0, 0, nullptr);
    void* p = nbxHeapAllocate(heap, 100, 0);
    nbxHeapFree(heap, p, 0);
    OutputCapture capture;
    // A heap whose blocks are all free must not even write the heading.
    nbxHeapDump(heap, 100);
    EXPECT_EQ(g_output, "");
    void* q = nbxHeapAllocate(heap, 100, 0);
    // Here a block is held, but a limit of 0 also suppresses the heading.
    nbxHeapDump(heap, 0);
    EXPECT_EQ(g_output, "");
    nbxHeapFree(heap, q, 0);
    nbxHeapDestroy(heap);
}

TEST(HeapTest, DumpListsHeldBlocksUpToTheLimit) {
    NBXHeap heap = nbxHeapCreate(0, 0, 0, nullptr);
    std::map<std::uintptr_t, std::size_t> held;
    for (int i = 0; i < 150; ++i) {
        // The sizes run from 16 to 2400 in steps of 16, so no two blocks have the same length and
        // a mixed-up size shows.
        std::size_t size = 16 + static_cast<std::size_t>(i) * 16;
        auto* p = static_cast<Bytes*>(nbxHeapAllocate(heap, size, 0));
        // The first 16 bytes depend on i, so a line that shows another block's bytes is caught.
        for (int k = 0; k < 16; ++k)
            p[k] = static_cast<Bytes>(i + k * 16);
        held[reinterpret_cast<std::uintptr_t>(p)] = size;
    }
    // Some free blocks in between must not be listed.
    for (int i = 0; i < 10; ++i)
        nbxHeapFree(heap, nbxHeapAllocate(heap, 48, 0), 0);

    OutputCapture capture;
    nbxHeapDump(heap, 100);
    const std::string header = "NBX の解放されていないメモリブロックがあります\n";
    ASSERT_EQ(g_output.compare(0, header.size(), header), 0) << g_output.substr(0, 200);
    std::string rest = g_output.substr(header.size());
    int lines = 0;
    std::set<std::uintptr_t> listed;
    std::size_t at = 0;
    while (at < rest.size()) {
        std::size_t newline = rest.find('\n', at);
        ASSERT_NE(newline, std::string::npos) << "unterminated line";
        DumpLine parsed;
        std::string text = rest.substr(at, newline - at);
        ASSERT_TRUE(ParseDumpLine(text, parsed)) << text;
        at = newline + 1;
        // An address outside the map would be a free block or no block at all.
        ASSERT_EQ(held.count(parsed.address), 1u) << text;
        EXPECT_EQ(parsed.size, held[parsed.address]);
        const auto* p = reinterpret_cast<const Bytes*>(parsed.address);
        EXPECT_EQ(parsed.bytes, std::vector<Bytes>(p, p + 16));
        // Inserting fails for an address seen before, so no block may be listed twice.
        EXPECT_TRUE(listed.insert(parsed.address).second);
        ++lines;
    }
    // Of the 150 held blocks exactly as many as the limit are listed; the heading does not count
    // towards it.
    EXPECT_EQ(lines, 100);
    nbxHeapDestroy(heap);
}

TEST(HeapTest, BrokenChainIsReportedAndDumpSurvivesIt) {
    NBXHeap heap = nbxHeapCreate(4096, 4096, 0, nullptr);
    NBXHeap other = nbxHeapCreate(0, 0, 0, nullptr);
    for (int i = 0; i < 20; ++i)
        ASSERT_NE(nbxHeapAllocate(heap, 1000, 0), nullptr);
    // With at least 3 regions the second one is not the tail, which the loop case below needs.
    ASSERT_GE(hi::Inspect(heap).regions.size(), 3u);
    EXPECT_EQ(nbxVerifyHeapChain(heap), 0);
    hi::HeapView view = hi::Inspect(heap);
    auto tail = static_cast<NBXHeap>(const_cast<void*>(view.regions.back().address));

    // A page that is certainly not mapped any more.
    void* gone = nbx::platform::AllocatePages(4096);
    nbx::platform::FreePages(gone, 4096);
    // Three ways to break the link: to unmapped memory, to a region of another heap, and back into
    // the same chain. The two readable regions do not name the tail as predecessor.
    const void* broken[] = {gone, other, view.regions[1].address};
    for (const void* link : broken) {
        const void* saved = hi::ExchangeRegionNext(tail, link);
        EXPECT_EQ(nbxVerifyHeapChain(heap), 1);
        OutputCapture capture;
        nbxHeapDump(heap, 1000);
        // The blocks in front of the broken link are still listed, and the dump must return.
        EXPECT_NE(g_output.find("block "), std::string::npos);
        // The link is repaired before the next one is tried, so each case breaks the chain in one
        // place only.
        hi::ExchangeRegionNext(tail, saved);
    }
    // Cut short, the walk ends before the recorded last region.
    auto beforeTail =
        static_cast<NBXHeap>(const_cast<void*>(view.regions[view.regions.size() - 2].address));
    // All back links that are reached still agree, so only the comparison with the recorded last
    // region can reveal the cut.
    const void* savedLink = hi::ExchangeRegionNext(beforeTail, nullptr);
    EXPECT_EQ(nbxVerifyHeapChain(heap), 1);
    hi::ExchangeRegionNext(beforeTail, savedLink);
    EXPECT_EQ(nbxVerifyHeapChain(heap), 0);
    EXPECT_TRUE(HeapIsConsistent(heap));
    // Destroying walks the chain as well, so both links had to be put back first.
    nbxHeapDestroy(heap);
    nbxHeapDestroy(other);
}

TEST(HeapTest, DumpStopsAtADamagedBlockHeader) {
    NBXHeap heap = nbxHeapCreate(0, 0, 0, nullptr);
    auto* a = static_cast<std::uint64_t*>(nbxHeapAllocate(heap, 64, 0));
    ASSERT_NE(nbxHeapAllocate(heap, 64, 0), nullptr);
    // The header is 16 bytes, two 64-bit words, directly in front of the payload; the first word
    // holds the size.
    auto* header = a - 2;
    std::uint64_t saved = header[0];
    // Keeps the top 8 bits and replaces the rest with a size of nearly 4 GiB. It is a multiple of
    // 16 as real sizes are, so it is the region's end that gives it away.
    header[0] = (saved & ~((std::uint64_t{1} << 56) - 1)) | 0xFFFFFFF0u;  // runs past the region
    {
        OutputCapture capture;
        nbxHeapDump(heap, 100);
        // The block below a is listed, a itself is not, and nothing after it.
        EXPECT_EQ(std::count(g_output.begin(), g_output.end(), '\n'), 2) << g_output;
    }
    // The size must be right again before the consistency check and the destroy.
    header[0] = saved;
    EXPECT_TRUE(HeapIsConsistent(heap));
    nbxHeapDestroy(heap);
}

// =====================================================================
// Global and image heaps, locking
// =====================================================================

TEST(HeapTest, DestroyedGlobalHeapIsMadeAgainOnUse) {
    NBXHeap global = nbxGetGlobalHeap();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(nbxGetGlobalHeap(), global);
    // A null heap stands for the global heap, which the held list of the handle confirms below.
    void* p = nbxHeapAllocate(nullptr, 100, 0);
    ASSERT_NE(p, nullptr);
    std::vector<const void*> held;
    ASSERT_TRUE(HeapIsConsistent(global, &held));
    EXPECT_EQ(std::count(held.begin(), held.end(), p), 1);
    EXPECT_EQ(nbxVerifyHeapChain(nullptr), 0);

    nbxHeapDestroy(global);
    // No handle is fetched first, so the allocation itself has to make the new heap.
    void* q = nbxHeapAllocate(nullptr, 100, 0);
    ASSERT_NE(q, nullptr);
    NBXHeap fresh = nbxGetGlobalHeap();
    ASSERT_NE(fresh, nullptr);
    held.clear();
    ASSERT_TRUE(HeapIsConsistent(fresh, &held));
    // Only the new block is held; nothing carries over from the destroyed heap.
    EXPECT_EQ(held, (std::vector<const void*>{q}));

    // Shut-down: held blocks are listed, then the heap goes.
    {
        OutputCapture capture;
        nbxFreeGlobalHeap();
        EXPECT_NE(g_output.find("NBX の解放されていないメモリブロックがあります\n"),
                  std::string::npos);
        // One newline ends the heading and the other the single line for q.
        EXPECT_EQ(std::count(g_output.begin(), g_output.end(), '\n'), 2);
    }
    {
        OutputCapture capture;
        nbxFreeGlobalHeap();  // none left: nothing happens
        // The dump must not make a global heap just to find it empty.
        nbxHeapDump(nullptr, 100);
        EXPECT_EQ(g_output, "");
    }
    nbxHeapUnlock(nullptr);  // no global heap: nothing
    nbxHeapLock(nullptr);    // makes one
    // The lock is already held by this thread, so the calls are told not to take it.
    void* r = nbxHeapAllocate(nullptr, 10, NBX_HEAP_NO_LOCK);
    nbxHeapFree(nullptr, r, NBX_HEAP_NO_LOCK);
    nbxHeapUnlock(nullptr);
    EXPECT_TRUE(HeapIsConsistent(nbxGetGlobalHeap()));
    nbxFreeGlobalHeap();
}

TEST(HeapTest, ImageHeapZeroesAndCanBeMadeAgain) {
    NBXHeap image = vksGetImageGlobalHeap();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(vksGetImageGlobalHeap(), image);
    // The flag belongs to the heap, so callers get zeroed memory without asking for it on each
    // call.
    EXPECT_EQ(hi::Inspect(image).flags & NBX_HEAP_ZERO_FILL, NBX_HEAP_ZERO_FILL);
    void* p = nbxHeapAllocate(image, 1000, 0);
    // Dirties the block before it is freed, so that the zeroes in the next one are not left over
    // from new memory.
    std::memset(p, 0x77, 1000);
    nbxHeapFree(image, p, 0);
    void* q = nbxHeapAllocate(image, 1000, 0);
    EXPECT_TRUE(IsZero(q, 0, 1000));
    nbxHeapDestroy(image);
    // The getter has to notice the destroy and return a usable heap, not the old handle.
    NBXHeap again = vksGetImageGlobalHeap();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(HeapIsConsistent(again));
    EXPECT_NE(nbxHeapAllocate(again, 100, 0), nullptr);
    nbxHeapDestroy(again);
}

// =====================================================================
// Seeded random runs against a shadow model
// =====================================================================

struct Live {
    // What the run knows of one held block: its address, the size asked for (not the rounded
    // length), and the seed of the pattern in it.
    Bytes* p;
    std::size_t size;
    std::uint32_t seed;
};

// Drives a heap with random calls and keeps its own list of what should be held. Each block
// carries a pattern, so a heap that hands out overlapping memory or loses contents is noticed when
// the pattern is compared.
class ShadowRun {
public:
    ShadowRun(NBXHeap heap, std::uint32_t seed, std::size_t largeSize)
        : heap_(heap), rng_(seed), largeSize_(largeSize) {}

    std::size_t RandomSize() {
        // Sizes are mostly small: 5% are 0 to 16, 65% 0 to 256, 20% 257 to 4096 and 8% 4097 to
        // 20096. The last 2% start at the large size and stay below twice that.
        std::uint32_t pick = rng_() % 100;
        if (pick < 5)
            return rng_() % 17;
        if (pick < 70)
            return rng_() % 257;
        if (pick < 90)
            return 257 + rng_() % 3840;
        if (pick < 98)
            return 4097 + rng_() % 16000;
        return largeSize_ + rng_() % largeSize_;
    }

    // One random step; returns false (with a gtest failure) on a mismatch.
    bool Step() {
        std::uint32_t op = rng_() % 100;
        // Above 150 held blocks nothing is allocated, so the share of allocations goes to
        // reallocation and the number falls back. Otherwise about 45% of steps allocate, 25%
        // reallocate and 30% free.
        bool bias = live_.size() > 150;
        u32 flags = rng_() % 8 == 0 ? NBX_HEAP_ZERO_FILL : 0;
        bool underLock = rng_() % 10 == 0;
        // About one step in ten takes the lock itself and tells the call not to, as callers do who
        // group several calls.
        if (underLock) {
            nbxHeapLock(heap_);
            flags |= NBX_HEAP_NO_LOCK;
        }
        bool ok = true;
        // An empty list leads here whatever was drawn, so the other two can take a random index
        // modulo the list's size.
        if (live_.empty() || (!bias && op < 45)) {
            ok = Allocate(flags);
        } else if (op < 70) {
            ok = Reallocate(flags);
        } else {
            ok = Free(flags);
        }
        // The result is kept until here so that the lock is released after a failed step too.
        if (underLock)
            nbxHeapUnlock(heap_);
        return ok;
    }

    // The heap must hold exactly the blocks in the list, no more and no fewer, so this works only
    // while the run is the heap's sole user. The full check adds the heap's own chain check and
    // the contents of every block.
    bool CheckAll(bool full) {
        thread_local std::vector<const void*> held;
        thread_local std::vector<const void*> expected;
        auto consistent = HeapIsConsistent(heap_, &held, full);
        EXPECT_TRUE(consistent);
        if (!consistent)
            return false;
        expected.clear();
        for (const Live& l : live_)
            expected.push_back(l.p);
        // Removals shuffle the list, while the held payloads come in ascending order.
        std::sort(expected.begin(), expected.end(), std::less<const void*>());
        EXPECT_EQ(held, expected);
        if (held != expected)
            return false;
        if (full) {
            for (const Live& l : live_) {
                EXPECT_TRUE(HasPattern(l.p, l.size, l.seed)) << "contents of a held block changed";
                if (!HasPattern(l.p, l.size, l.seed))
                    return false;
            }
        }
        return true;
    }

    void FreeAll() {
        for (const Live& l : live_) {
            // The contents are compared before each free, which catches damage done since the last
            // full check.
            EXPECT_TRUE(HasPattern(l.p, l.size, l.seed));
            nbxHeapFree(heap_, l.p, 0);
        }
        live_.clear();
    }

    // Owned by this run only: checks its own blocks (used by the thread test).
    bool CheckOwn() {
        for (const Live& l : live_) {
            if (!HasPattern(l.p, l.size, l.seed))
                return false;
            // The length may exceed the size asked for, through rounding or a neighbour absorbed
            // whole, but must not be below it.
            if (Length(heap_, l.p) < l.size)
                return false;
        }
        return true;
    }

private:
    bool Allocate(u32 flags) {
        std::size_t size = RandomSize();
        auto* p = static_cast<Bytes*>(nbxHeapAllocate(heap_, size, flags));
        EXPECT_NE(p, nullptr) << size;
        if (!p)
            return false;
        std::size_t length = Length(heap_, p);
        EXPECT_GE(length, std::max<std::size_t>(size, 16));
        EXPECT_EQ(length % 16, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        // Tested before the pattern is written, and over the whole length, not just the size asked
        // for.
        if ((flags & NBX_HEAP_ZERO_FILL) && !IsZero(p, 0, length)) {
            ADD_FAILURE() << "zero-fill";
            return false;
        }
        std::uint32_t seed = rng_();
        FillPattern(p, size, seed);
        live_.push_back({p, size, seed});
        return true;
    }

    bool Reallocate(u32 flags) {
        std::size_t index = rng_() % live_.size();
        Live& l = live_[index];
        // One third of the sizes are drawn afresh; the rest grow or shrink the block by up to 511
        // bytes, which favours changes in place. The shrink is capped at the current size so that
        // it can't wrap below 0.
        std::size_t newSize = rng_() % 3 == 0 ? RandomSize()
                              : rng_() % 2    ? l.size + rng_() % 512
                                           : l.size - std::min(l.size, std::size_t{rng_() % 512});
        // Read before the call, since the block may be moved and its old address freed.
        std::size_t oldLength = Length(heap_, l.p);
        auto* q = static_cast<Bytes*>(nbxHeapReallocate(heap_, l.p, newSize, flags));
        EXPECT_NE(q, nullptr) << newSize;
        if (!q)
            return false;
        std::size_t length = Length(heap_, q);
        std::size_t n = newSize ? (newSize + 15) / 16 * 16 : 16;
        EXPECT_GE(length, n);
        // Only the smaller of the two sizes has contents that must survive.
        if (!HasPattern(q, std::min(l.size, newSize), l.seed)) {
            ADD_FAILURE() << "contents lost in reallocation";
            return false;
        }
        if (flags & NBX_HEAP_ZERO_FILL) {
            // Growth is checked from the old length on, a shrink from the new size on. With an
            // equal rounded size nothing is checked: going from 20 to 30 bytes stays at 32, and
            // the bytes in between may hold old data.
            bool zeroed = n > oldLength   ? IsZero(q, oldLength, length)
                          : n < oldLength ? IsZero(q, newSize, length)
                                          : true;
            if (!zeroed) {
                ADD_FAILURE() << "zero-fill in reallocation " << oldLength << " -> " << newSize;
                return false;
            }
        }
        l.p = q;
        l.size = newSize;
        // A new seed makes leftovers of the former pattern count as damage.
        l.seed = rng_();
        FillPattern(q, newSize, l.seed);
        return true;
    }

    bool Free(u32 flags) {
        std::size_t index = rng_() % live_.size();
        // A copy, because the entry is overwritten by the last one in the next line; this also
        // works when the chosen entry is the last.
        Live l = live_[index];
        live_[index] = live_.back();
        live_.pop_back();
        if (!HasPattern(l.p, l.size, l.seed)) {
            ADD_FAILURE() << "contents changed before free";
            return false;
        }
        // The entry has left the list by now, so the next check expects the block to be free.
        nbxHeapFree(heap_, l.p, flags);
        return true;
    }

    NBXHeap heap_;
    // Seeded by the caller, so a failing step can be repeated with the same seed.
    std::mt19937 rng_;
    // Lower end of the largest sizes drawn; the tests pass half the grow size, where requests
    // begin to count as large.
    std::size_t largeSize_;
    std::vector<Live> live_;
};

// One heap layout for the random test. Sizes of 0 select the defaults, and a child heap gets a
// parent made by the test.
struct RandomConfig {
    const char* name;
    std::size_t initialSize;
    std::size_t growSize;
    bool child;
};

class HeapRandomTest : public ::testing::TestWithParam<std::tuple<RandomConfig, std::uint32_t>> {};

TEST_P(HeapRandomTest, ShadowModelAndInvariantsHoldAfterEveryStep) {
    const RandomConfig& config = std::get<0>(GetParam());
    std::uint32_t seed = std::get<1>(GetParam());
    std::size_t osBefore = hi::OsRegionBytes();
    NBXHeap parent = config.child ? nbxHeapCreate(0, 0, 0, nullptr) : nullptr;
    NBXHeap heap = nbxHeapCreate(config.initialSize, config.growSize,
                                 config.child ? NBX_HEAP_NO_LOCK : 0, parent);
    ASSERT_NE(heap, nullptr);
    // Repeats the heap's default grow size, so that the large size is half of what the heap really
    // uses.
    std::size_t grow = config.growSize ? config.growSize : 65536;
    ShadowRun run(heap, seed, grow / 2);
    for (int step = 0; step < 3000; ++step) {
        ASSERT_TRUE(run.Step()) << "step " << step;
        // Bookkeeping and held blocks are compared after each step; contents and the slower chain
        // check only at every sixteenth.
        ASSERT_TRUE(run.CheckAll(step % 16 == 0)) << "step " << step;
        if (parent && step % 64 == 0) {
            std::vector<const void*> parentHeld;
            ASSERT_TRUE(HeapIsConsistent(parent, &parentHeld));
            // One reference for the creator and one for each region of the child, including
            // regions added and released on the way.
            EXPECT_EQ(hi::ReferenceCount(parent),
                      1 + static_cast<int>(hi::Inspect(heap).regions.size()));
            // The parent serves nobody else here, so its held blocks are exactly the child's
            // regions.
            EXPECT_EQ(parentHeld.size(), hi::Inspect(heap).regions.size());
        }
    }
    ASSERT_TRUE(run.CheckAll(true));
    run.FreeAll();
    EXPECT_TRUE(HeapIsConsistent(heap));
    // Everything free: with regions of one size, at most the first region and
    // one empty reserve remain.
    if (!config.child) {
        EXPECT_LE(hi::Inspect(heap).regions.size(), 2u);
    }
    nbxHeapDestroy(heap);
    if (parent) {
        // The child's destroy must have given back each of its references, leaving the creator's.
        EXPECT_EQ(hi::ReferenceCount(parent), 1);
        EXPECT_TRUE(HeapIsConsistent(parent));
        nbxHeapDestroy(parent);
    }
    // Parent and heap are both gone, so any difference is a region that was not returned.
    EXPECT_EQ(hi::OsRegionBytes(), osBefore);
}

const RandomConfig kConfigs[] = {
    {"Default", 0, 0, false},
    {"SmallRegions", 4096, 8192, false},
    {"Child", 8192, 16384, true},
};

// Three layouts with four seeds each make twelve runs, with names such as Default_1 and
// Child_1234.
INSTANTIATE_TEST_SUITE_P(Seeds, HeapRandomTest,
                         ::testing::Combine(::testing::ValuesIn(kConfigs),
                                            ::testing::Values(1u, 7u, 1234u, 987654321u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(HeapTest, TwoThreadsShareOneHeap) {
    NBXHeap heap = nbxHeapCreate(0, 32768, 0, nullptr);
    std::atomic<bool> failed{false};
    auto worker = [&](std::uint32_t seed) {
        // Each thread has its own run and list; only the heap is shared. 16384 is half of its grow
        // size, so large regions come and go from both sides.
        ShadowRun run(heap, seed, 16384);
        // A failure in one thread also stops the other.
        for (int step = 0; step < 20000 && !failed; ++step) {
            // Only the thread's own blocks can be checked here, as inspecting the heap requires
            // that no other thread uses it.
            if (!run.Step() || (step % 97 == 0 && !run.CheckOwn()))
                failed = true;
        }
        if (!run.CheckOwn())
            failed = true;
        run.FreeAll();
    };
    std::thread first(worker, 11u);
    std::thread second(worker, 22u);
    // Both threads must have ended before the heap is inspected.
    first.join();
    second.join();
    EXPECT_FALSE(failed);
    std::vector<const void*> held;
    EXPECT_TRUE(HeapIsConsistent(heap, &held));
    // Each run freed all it had allocated, so a block still held would have been lost between the
    // threads.
    EXPECT_TRUE(held.empty());
    nbxHeapDestroy(heap);
}

}  // namespace
