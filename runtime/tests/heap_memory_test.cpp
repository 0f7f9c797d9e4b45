// SHeapMemory: the offset block heap, checked against its layout by a
// checker of its own, over fixed cases and a long random sequence; loaded
// areas that are damaged are refused.
#include "runtime/memory/heap_memory.h"
#include "testing/xorshift_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using SSystem::SHeapMemory;

constexpr u32 kNo = SHeapMemory::kNoOffset;
constexpr u32 kMarker = 0x10000000u;
constexpr u32 kFirst = 0x20000000u;
constexpr u32 kLast = 0x40000000u;
constexpr u32 kFree = 0x80000000u;

u32 Load32(const std::vector<u8>& area, u32 at) {
    u32 v;
    std::memcpy(&v, area.data() + at, 4);
    return v;
}
void Store32(std::vector<u8>& area, u32 at, u32 v) {
    std::memcpy(area.data() + at, &v, 4);
}

struct Block {
    u32 header;
    u32 units;
    bool free;
};

// Reads the layout straight from the bytes, independently of the heap's own
// code: the blocks must tile the area with agreeing headers, and the free
// list must hold exactly the free blocks, linked both ways. Returns the
// blocks in address order; records a test failure and returns nothing when
// the layout is broken.
std::vector<Block> CheckLayout(const std::vector<u8>& area, u32 size, u32 freeList) {
    std::vector<Block> blocks;
    u32 previousUnits = 0;
    for (u32 h = 0;;) {
        if (h + 8 > size) {
            ADD_FAILURE() << "blocks run past the end at " << h;
            return {};
        }
        const u32 w0 = Load32(area, h);
        const u32 units = w0 & 0x0FFFFFFF;
        const bool last = (w0 & kLast) != 0;
        if (!(w0 & kMarker) || units == 0 || ((w0 & kFirst) != 0) != (h == 0) ||
            Load32(area, h + 4) != previousUnits || h + 8 + u64{units} * 8 > size ||
            last != (h + 8 + units * 8 == size)) {
            ADD_FAILURE() << "bad header at " << h << ": " << std::hex << w0;
            return {};
        }
        blocks.push_back({h, units, (w0 & kFree) != 0});
        if (last)
            break;
        previousUnits = units;
        h += 8 + units * 8;
    }
    // The blocks are in address order: a listed header is found by a
    // search, and marked, so that a block listed twice shows. (The random
    // test checks after every step; sets of headers made that slow under
    // the address sanitizer.)
    std::size_t freeCount = 0;
    for (const Block& b : blocks)
        freeCount += b.free ? 1 : 0;
    std::vector<bool> listed(blocks.size(), false);
    std::size_t listedCount = 0;
    u32 previousLink = 0;
    for (u32 link = freeList; link != kNo;) {
        const u32 h = link - 8;
        const auto found = std::lower_bound(blocks.begin(), blocks.end(), h,
                                            [](const Block& b, u32 at) { return b.header < at; });
        const auto index = static_cast<std::size_t>(found - blocks.begin());
        if (found == blocks.end() || found->header != h || !found->free || listed[index]) {
            ADD_FAILURE() << "free list reaches " << h;
            return {};
        }
        listed[index] = true;
        ++listedCount;
        const i32 back = static_cast<i32>(Load32(area, link));
        const i32 forward = static_cast<i32>(Load32(area, link + 4));
        if ((previousLink == 0 ? back != 0 : link + back != previousLink)) {
            ADD_FAILURE() << "back link of " << h;
            return {};
        }
        previousLink = link;
        link = forward == 0 ? kNo : link + forward;
    }
    if (listedCount != freeCount) {
        ADD_FAILURE() << "free list holds " << listedCount << " of " << freeCount;
        return {};
    }
    return blocks;
}

// A heap over an area of its own.
struct Heap {
    explicit Heap(u32 requested) {
        const u32 size = SHeapMemory::GetHeapSize(requested);
        area.assign(SHeapMemory::GetAreaCapacity(size), 0xCD);
        EXPECT_TRUE(heap.Initialize(area.data(), size));
    }
    std::vector<Block> Check() const {
        return CheckLayout(area, heap.GetAreaSize(), heap.GetFreeListOffset());
    }
    u32 Units(u32 offset) const { return Load32(area, offset - 8) & 0x0FFFFFFF; }
    std::vector<u8> area;
    SHeapMemory heap;
};

// ---- set-up ----

TEST(HeapMemory, SizesAndTheFreshArea) {
    EXPECT_EQ(SHeapMemory::GetHeapSize(0), 32u);
    EXPECT_EQ(SHeapMemory::GetHeapSize(20), 32u);
    EXPECT_EQ(SHeapMemory::GetHeapSize(33), 40u);
    EXPECT_EQ(SHeapMemory::GetAreaCapacity(32), 32u);
    EXPECT_EQ(SHeapMemory::GetAreaCapacity(40), 48u);
    EXPECT_EQ(SHeapMemory::GetHeapSize(0x80000000u), 0x80000000u);
    EXPECT_EQ(SHeapMemory::GetHeapSize(0x80000001u), 0u);
    EXPECT_EQ(SHeapMemory::GetHeapSize(0xFFFFFFFFu), 0u);

    Heap h(64);
    EXPECT_EQ(Load32(h.area, 0), 0xF0000007u);
    EXPECT_EQ(Load32(h.area, 4), 0u);
    EXPECT_EQ(Load32(h.area, 8), 0u);
    EXPECT_EQ(Load32(h.area, 12), 0u);
    EXPECT_EQ(h.heap.GetFreeListOffset(), 8u);
    EXPECT_TRUE(h.heap.IsEmpty());
    EXPECT_TRUE(h.heap.Validate());

    SHeapMemory bad;
    std::vector<u8> area(64);
    EXPECT_FALSE(bad.Initialize(area.data(), 36));  // not a multiple of 8
    EXPECT_FALSE(bad.Initialize(area.data(), 24));  // below the minimum
    EXPECT_FALSE(bad.Initialize(nullptr, 64));
    EXPECT_EQ(bad.Allocate(8), kNo);
    EXPECT_FALSE(bad.IsEmpty());
}

// ---- allocation, freeing, growing ----

TEST(HeapMemory, AllocationIsCarvedFromTheEndOfTheFirstFit) {
    Heap h(4096);
    const u32 a = h.heap.Allocate(100);
    EXPECT_EQ(a, 4096u - 104);
    auto blocks = h.Check();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_TRUE(blocks[0].free);
    EXPECT_EQ(blocks[0].units * 8, 4096u - 8 - 112);
    EXPECT_EQ(h.heap.GetBlockSize(a), 104u);
    EXPECT_FALSE(h.heap.IsEmpty());

    // Size 0 still gets a unit.
    const u32 z = h.heap.Allocate(0);
    EXPECT_EQ(h.heap.GetBlockSize(z), 8u);
    EXPECT_EQ(z + 8, a - 8);
    h.Check();
}

TEST(HeapMemory, ASmallRestGoesWithTheBlock) {
    Heap h(64);                         // one block of 56 bytes
    const u32 a = h.heap.Allocate(24);  // would leave 32 bytes: less than 40
    EXPECT_EQ(a, 8u);
    EXPECT_EQ(h.heap.GetBlockSize(a), 56u);
    EXPECT_EQ(h.heap.GetFreeListOffset(), kNo);
    EXPECT_EQ(h.heap.Allocate(1), kNo);
    h.Check();
    h.heap.Free(a);
    EXPECT_TRUE(h.heap.IsEmpty());
    EXPECT_EQ(Load32(h.area, 0), 0xF0000007u);

    Heap exact(72);  // 64 bytes of data: 24 asked leaves exactly 40
    const u32 b = exact.heap.Allocate(24);
    EXPECT_EQ(exact.heap.GetBlockSize(b), 24u);
    EXPECT_EQ(exact.Check().size(), 2u);
}

TEST(HeapMemory, FreedNeighboursMergeInEitherOrder) {
    for (bool forward : {true, false}) {
        Heap h(4096);
        const u32 a = h.heap.Allocate(100);
        const u32 b = h.heap.Allocate(200);  // before a
        const u32 c = h.heap.Allocate(50);   // before b
        ASSERT_EQ(h.Check().size(), 4u);
        h.heap.Free(forward ? b : a);
        h.heap.Free(forward ? a : b);
        auto blocks = h.Check();
        ASSERT_EQ(blocks.size(), 3u) << forward;
        EXPECT_TRUE(blocks[2].free);
        EXPECT_EQ(blocks[2].units * 8, 104u + 200 + 8);
        EXPECT_FALSE(h.heap.IsEmpty());
        h.heap.Free(c);
        blocks = h.Check();
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_TRUE(h.heap.IsEmpty());
        EXPECT_EQ(Load32(h.area, 0), ((4096u - 8) / 8) | 0xF0000000u);
    }
}

TEST(HeapMemory, FreeOfAnythingButAUsedBlockChangesNothing) {
    Heap h(1024);
    const u32 a = h.heap.Allocate(40);
    const u32 b = h.heap.Allocate(40);
    h.heap.Free(a);
    const std::vector<u8> before = h.area;
    const u32 head = h.heap.GetFreeListOffset();
    for (u32 offset : {a, a, 0u, 4u, 8u, b + 4, b + 8, 1016u, 1024u, 1032u, 0xFFFFFFF8u, kNo}) {
        h.heap.Free(offset);
        EXPECT_EQ(h.area, before) << offset;
        EXPECT_EQ(h.heap.GetFreeListOffset(), head);
        EXPECT_EQ(h.heap.Reallocate(offset == b ? 0 : offset, 4000), kNo) << offset;
        EXPECT_EQ(h.heap.GetBlockSize(offset), 0u);
    }
    EXPECT_EQ(h.heap.GetBlockSize(b), 40u);
}

TEST(HeapMemory, ReallocateKeepsShrinksGrowsInPlaceOrMoves) {
    Heap h(4096);
    const u32 a = h.heap.Allocate(100);
    const u32 b = h.heap.Allocate(100);  // just before a
    std::memset(h.area.data() + b, 0x05, 104);

    // Never shrinks.
    EXPECT_EQ(h.heap.Reallocate(b, 10), b);
    EXPECT_EQ(h.heap.GetBlockSize(b), 104u);

    // The successor is in use: the block moves and takes its data along.
    const u32 moved = h.heap.Reallocate(b, 150);
    ASSERT_NE(moved, kNo);
    EXPECT_NE(moved, b);
    EXPECT_EQ(h.heap.GetBlockSize(moved), 152u);
    EXPECT_EQ(std::count(h.area.begin() + moved, h.area.begin() + moved + 104, 0x05), 104);
    EXPECT_EQ(h.heap.GetBlockSize(b), 0u);
    h.Check();

    // The freed successor is taken in place: the tail beyond 160 bytes is
    // free again, right after the block.
    const u32 c = h.heap.Allocate(100);
    h.heap.Free(a);
    auto blocks = h.Check();
    const u32 cUnitsBefore = h.Units(c);
    EXPECT_EQ(cUnitsBefore, 13u);
    EXPECT_EQ(h.heap.Reallocate(c, 160), c);
    EXPECT_EQ(h.heap.GetBlockSize(c), 160u);
    blocks = h.Check();
    const auto after = std::find_if(blocks.begin(), blocks.end(),
                                    [&](const Block& x) { return x.header == c - 8; });
    ASSERT_NE(after + 1, blocks.end());
    EXPECT_TRUE((after + 1)->free);
    EXPECT_EQ((after + 1)->units * 8, 104u + 104 + 8 - 160 - 8);

    // Too little left over for a free tail: the block takes all of it.
    EXPECT_EQ(h.heap.Reallocate(c, 180), c);
    EXPECT_EQ(h.heap.GetBlockSize(c), 104u + 104 + 8);
    blocks = h.Check();
    EXPECT_EQ(blocks.back().header, c - 8);

    // No room anywhere: the old block stays as it was.
    const std::vector<u8> before = h.area;
    EXPECT_EQ(h.heap.Reallocate(c, 5000), kNo);
    EXPECT_EQ(h.heap.Reallocate(c, 0xFFFFFFFFu), kNo);
    EXPECT_EQ(h.heap.Allocate(0xFFFFFFFFu), kNo);
    EXPECT_EQ(h.heap.Allocate(0x7FFFFFF9u), kNo);
    EXPECT_EQ(h.area, before);
}

// ---- a long random sequence ----

using nbx_test::Random;

TEST(HeapMemory, RandomSequenceKeepsEveryInvariant) {
    for (u32 seed : {1u, 77u, 4242u}) {
        Heap h(16384);
        Random r(seed);
        // offset -> {asked size, fill byte}. Fill bytes stay below 0x10 so
        // that data never looks like a header.
        std::map<u32, std::pair<u32, u8>> live;
        auto verify = [&](const char* step) {
            const auto blocks = h.Check();
            ASSERT_FALSE(blocks.empty()) << step;
            std::vector<u32> used;  // ascending, as the blocks are
            for (const Block& b : blocks)
                if (!b.free)
                    used.push_back(b.header + 8);
            ASSERT_EQ(used.size(), live.size()) << step;
            for (const auto& [offset, entry] : live) {
                ASSERT_TRUE(std::binary_search(used.begin(), used.end(), offset)) << step;
                ASSERT_GE(h.heap.GetBlockSize(offset), entry.first);
                const u8* data = h.area.data() + offset;
                ASSERT_EQ(std::count(data, data + entry.first, entry.second),
                          static_cast<std::ptrdiff_t>(entry.first))
                    << step << " " << offset;
            }
            ASSERT_EQ(h.heap.IsEmpty(), live.empty());
            ASSERT_TRUE(h.heap.Validate());
        };
        for (int step = 0; step < 3000; ++step) {
            const u32 op = r.Below(10);
            auto pick = [&] {
                auto it = live.begin();
                std::advance(it, r.Below(static_cast<u32>(live.size())));
                return it;
            };
            if (op < 5 || live.empty()) {
                const u32 size = r.Below(8) == 0 ? r.Below(3000) : r.Below(200);
                const u32 offset = h.heap.Allocate(size);
                if (offset != kNo) {
                    const u8 fill = static_cast<u8>(1 + r.Below(15));
                    std::memset(h.area.data() + offset, fill, size);
                    ASSERT_FALSE(live.count(offset));
                    live[offset] = {size, fill};
                }
            } else if (op < 8) {
                auto it = pick();
                h.heap.Free(it->first);
                live.erase(it);
            } else if (op < 9) {
                auto it = pick();
                const auto entry = it->second;
                const u32 size = r.Below(400);
                const u32 offset = h.heap.Reallocate(it->first, size);
                if (offset == kNo)
                    continue;  // the old block is untouched
                live.erase(it);
                const u32 keep = std::min(entry.first, size);
                const u8* data = h.area.data() + offset;
                ASSERT_EQ(std::count(data, data + keep, entry.second),
                          static_cast<std::ptrdiff_t>(keep));
                std::memset(h.area.data() + offset, entry.second, std::max(size, entry.first));
                live[offset] = {std::max(size, entry.first), entry.second};
            } else {
                // A stray offset: not the data of a live block.
                const u32 stray = r.Below(16400);
                if (!live.count(stray)) {
                    const std::vector<u8> before = h.area;
                    h.heap.Free(stray);
                    ASSERT_EQ(h.area, before) << stray;
                }
            }
            verify("step");
        }
        for (auto it = live.begin(); it != live.end(); it = live.erase(it))
            h.heap.Free(it->first);
        verify("end");
        EXPECT_TRUE(h.heap.IsEmpty());
        EXPECT_EQ(h.Check().size(), 1u);
    }
}

// ---- areas from outside ----

// A heap in a varied state: used and free blocks, a free list of three.
struct Saved {
    Saved() : h(2048) {
        u32 offsets[8];
        for (u32 i = 0; i < 8; ++i)
            offsets[i] = h.heap.Allocate(40 + 24 * i);
        h.heap.Free(offsets[1]);
        h.heap.Free(offsets[4]);
        h.heap.Free(offsets[6]);
        blocks = h.Check();
        for (const Block& b : blocks)
            (b.free ? freeBlocks : usedBlocks).push_back(b.header);
    }
    Heap h;
    std::vector<Block> blocks;
    std::vector<u32> freeBlocks;
    std::vector<u32> usedBlocks;
};

TEST(HeapMemory, AttachTakesOverASoundArea) {
    Saved s;
    ASSERT_EQ(s.freeBlocks.size(), 4u);  // the three freed and the rest at the start
    std::vector<u8> copy = s.h.area;
    SHeapMemory loaded;
    ASSERT_TRUE(loaded.Attach(copy.data(), s.h.heap.GetAreaSize(), s.h.heap.GetFreeListOffset()));
    // The loaded heap behaves exactly as the one it came from.
    for (u32 size : {10u, 100u, 30u, 500u}) {
        EXPECT_EQ(loaded.Allocate(size), s.h.heap.Allocate(size));
        EXPECT_EQ(copy, s.h.area);
    }
    EXPECT_TRUE(loaded.Validate());

    // A full heap has no free list at all.
    Heap full(64);
    EXPECT_NE(full.heap.Allocate(56), SHeapMemory::kNoOffset);
    SHeapMemory none;
    EXPECT_TRUE(none.Attach(full.area.data(), 64, kNo));
    EXPECT_EQ(none.GetFreeListOffset(), kNo);
    EXPECT_EQ(none.Allocate(1), kNo);
}

TEST(HeapMemory, DamagedAreasAreRefused) {
    Saved s;
    const u32 size = s.h.heap.GetAreaSize();
    const u32 head = s.h.heap.GetFreeListOffset();
    const u32 used = s.usedBlocks[2];
    const u32 lastUsed = s.usedBlocks.back();
    const u32 freeA = head - 8;  // the most recently freed
    const u32 freeB = static_cast<u32>(freeA + static_cast<i32>(Load32(s.h.area, head + 4)));

    struct Case {
        const char* what;
        void (*damage)(std::vector<u8>&, u32 used, u32 lastUsed, u32 freeA, u32 freeB);
        u32 size;
        u32 head;
    };
    const u32 same = 0xABCDu;  // keep the heap's own size or list head
    const Case cases[] = {
        {"first header without its marker",
         [](std::vector<u8>& a, u32, u32, u32, u32) { Store32(a, 0, Load32(a, 0) & ~kMarker); },
         same, same},
        {"first block without its flag",
         [](std::vector<u8>& a, u32, u32, u32, u32) { Store32(a, 0, Load32(a, 0) & ~kFirst); },
         same, same},
        {"a block that runs past the end",
         [](std::vector<u8>& a, u32 u, u32, u32, u32) { Store32(a, u, Load32(a, u) + 0x1000); },
         same, same},
        {"a block that ends inside the next",
         [](std::vector<u8>& a, u32 u, u32, u32, u32) { Store32(a, u, Load32(a, u) + 1); }, same,
         same},
        {"a size of zero units",
         [](std::vector<u8>& a, u32 u, u32, u32, u32) {
             Store32(a, u, Load32(a, u) & 0xF0000000u);
         },
         same, same},
        {"a back size that disagrees",
         [](std::vector<u8>& a, u32 u, u32, u32, u32) { Store32(a, u + 4, Load32(a, u + 4) + 1); },
         same, same},
        {"a last flag in the middle",
         [](std::vector<u8>& a, u32 u, u32, u32, u32) { Store32(a, u, Load32(a, u) | kLast); },
         same, same},
        {"no last flag at the end",
         [](std::vector<u8>& a, u32, u32 l, u32, u32) { Store32(a, l, Load32(a, l) & ~kLast); },
         same, same},
        {"a second first block",
         [](std::vector<u8>& a, u32 u, u32, u32, u32) { Store32(a, u, Load32(a, u) | kFirst); },
         same, same},
        {"a free block outside the list",
         [](std::vector<u8>& a, u32 u, u32, u32, u32) { Store32(a, u, Load32(a, u) | kFree); },
         same, same},
        {"a listed block in use",
         [](std::vector<u8>& a, u32, u32, u32 f, u32) { Store32(a, f, Load32(a, f) & ~kFree); },
         same, same},
        {"a next link out of the area",
         [](std::vector<u8>& a, u32, u32, u32 f, u32) { Store32(a, f + 12, 0x40000000u); }, same,
         same},
        {"a next link before the area",
         [](std::vector<u8>& a, u32, u32, u32 f, u32) {
             Store32(a, f + 12, static_cast<u32>(-static_cast<i32>(f) - 64));
         },
         same, same},
        {"a next link into a block's data",
         [](std::vector<u8>& a, u32, u32, u32 f, u32) {
             Store32(a, f + 12, Load32(a, f + 12) + 8);
         },
         same, same},
        {"a cycle of two",
         [](std::vector<u8>& a, u32, u32, u32 f, u32 g) {
             Store32(a, g + 12, static_cast<u32>(static_cast<i32>(f) - static_cast<i32>(g)));
         },
         same, same},
        {"a list head with a back link",
         [](std::vector<u8>& a, u32, u32, u32 f, u32 g) {
             Store32(a, f + 8, static_cast<u32>(static_cast<i32>(g) - static_cast<i32>(f)));
         },
         same, same},
        {"a back link that disagrees",
         [](std::vector<u8>& a, u32, u32, u32, u32 g) { Store32(a, g + 8, 16); }, same, same},
        {"a list cut short",
         [](std::vector<u8>& a, u32, u32, u32 f, u32) { Store32(a, f + 12, 0); }, same, same},
        {"a list head on a block in use", nullptr, same, 0},  // head set below
        {"no list head though blocks are free", nullptr, same, kNo},
        {"a list head not on a link", nullptr, same, 12},
        {"a list head past the end", nullptr, same, 4096},
        {"a size that is not a multiple of 8", nullptr, 2044, same},
        {"a size below the minimum", nullptr, 24, same},
        {"a size larger than the blocks", nullptr, 2056, same},
    };
    for (const Case& c : cases) {
        std::vector<u8> area = s.h.area;
        area.resize(4200, 0);
        if (c.damage)
            c.damage(area, used, lastUsed, freeA, freeB);
        u32 listHead = c.head == same ? head : c.head;
        if (std::string(c.what) == "a list head on a block in use")
            listHead = used + 8;
        SHeapMemory loaded;
        EXPECT_FALSE(loaded.Attach(area.data(), c.size == same ? size : c.size, listHead))
            << c.what;
        EXPECT_EQ(loaded.GetBase(), nullptr) << c.what;
        EXPECT_EQ(loaded.Allocate(8), kNo) << c.what;
    }
    EXPECT_NE(freeB, freeA);
    // The undamaged copy is taken.
    std::vector<u8> area = s.h.area;
    SHeapMemory loaded;
    EXPECT_TRUE(loaded.Attach(area.data(), size, head));
}

TEST(HeapMemory, BytesOverwrittenAfterLoadingNeverLeadOutside) {
    // The heap's users may write over headers and links; the heap then
    // fails calls, but never reads or writes outside its area (the
    // sanitizers watch) and never walks forever.
    for (int damage = 0; damage < 6; ++damage) {
        Saved s;
        std::vector<u8>& a = s.h.area;
        const u32 head = s.h.heap.GetFreeListOffset();
        const u32 used = s.usedBlocks[1];
        switch (damage) {
            case 0: {  // the second free block's next link back at the head: a cycle
                const u32 second = head + Load32(a, head + 4);
                Store32(a, second + 4, head - second);
                break;
            }
            case 1:  // a used block claiming the rest of the area
                Store32(a, used, kMarker | 0x0FFFFFFF);
                break;
            case 2:  // the head block claims to be free and last past the end
                Store32(a, head - 8, kMarker | kFree | kLast | 0x0FFFFFFF);
                break;
            case 3:  // every header zeroed
                for (const Block& b : s.blocks)
                    Store32(a, b.header, 0);
                break;
            case 4:  // a free block's back size pointing before the area
                Store32(a, s.freeBlocks[1] + 4, 0x0FFFFFFF);
                break;
            case 5: {  // a self-referencing next link, then everything free
                const u32 f = s.freeBlocks[1];
                Store32(a, f + 12, 0);
                for (const Block& b : s.blocks)
                    Store32(a, b.header, Load32(a, b.header) | kFree);
                break;
            }
        }
        EXPECT_FALSE(s.h.heap.Validate()) << damage;
        const u32 end = s.h.heap.GetAreaSize();
        auto inside = [&](u32 offset) {
            return offset == kNo || u64{offset} + s.h.heap.GetBlockSize(offset) <= end;
        };
        for (u32 size : {8u, 100u, 600u, 3000u})
            EXPECT_TRUE(inside(s.h.heap.Allocate(size))) << damage;
        for (const Block& b : s.blocks) {
            EXPECT_TRUE(inside(s.h.heap.Reallocate(b.header + 8, 900))) << damage;
            s.h.heap.Free(b.header + 8);
        }
        s.h.heap.IsEmpty();
    }
}

}  // namespace
