// Buffers lent by an arena to strings and arrays: what the holders keep when
// they grow, copy, move and let go, and when the arena's blocks go back to
// the allocator words.
#include "runtime/memory/buffer_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/heap/heap.h"
#include "runtime/memory/array.h"
#include "runtime/memory/array_tagged.h"
#include "runtime/string/string.h"
#include "runtime/tests/counting_hooks.h"

namespace {

using SSystem::SArray;
using SSystem::SBufferArena;
using SSystem::SBufferReturns;
using SSystem::SString;
using SSystem::STagSortArray;

// Every buffer must come from the allocator words and be back by the end.
using BufferArenaTest = nbx_test::CountedBuffersTest;

TEST_F(BufferArenaTest, LendsAlignedDistinctBuffersFromFewBlocks) {
    SBufferArena arena;
    std::vector<unsigned char*> lent;
    for (std::size_t bytes = 1; bytes <= 300; ++bytes) {
        auto* buffer = static_cast<unsigned char*>(arena.Lend(bytes));
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % 8, 0u);
        for (std::size_t i = 0; i < bytes; ++i)
            buffer[i] = static_cast<unsigned char>(bytes);
        lent.push_back(buffer);
    }
    // Writing each one whole disturbed no other.
    for (std::size_t k = 0; k < lent.size(); ++k) {
        for (std::size_t i = 0; i <= k; ++i)
            ASSERT_EQ(lent[k][i], static_cast<unsigned char>(k + 1));
    }
    EXPECT_LT(hooks.Mallocs(), 10u);  // 45 KB in blocks of 8, 16, 32 ... KB
    for (unsigned char* buffer : lent)
        SBufferArena::GiveBack(buffer);
}

TEST_F(BufferArenaTest, LendsNothingEmptyOrLarge) {
    SBufferArena arena;
    EXPECT_EQ(arena.Lend(0), nullptr);
    EXPECT_EQ(arena.Lend(SBufferArena::kMaxLent + 1), nullptr);
    void* largest = arena.Lend(SBufferArena::kMaxLent);
    ASSERT_NE(largest, nullptr);
    SBufferArena::GiveBack(largest);
}

TEST_F(BufferArenaTest, WithoutMemoryLendsNothing) {
    SBufferArena arena;
    hooks.FailNext(1);
    EXPECT_EQ(arena.Lend(16), nullptr);
    SString text;
    hooks.FailNext(2);  // no block, and no buffer of its own either
    EXPECT_EQ(text.AssignLent(&arena, u"abc"), nullptr);
    EXPECT_TRUE(text.IsNull());
}

TEST_F(BufferArenaTest, ABlockGoesBackWithItsLastBufferOnceTheArenaMovedOn) {
    auto arena = std::make_unique<SBufferArena>();
    void* first = arena->Lend(16);
    void* second = arena->Lend(16);
    ASSERT_EQ(hooks.LiveBlocks(), 1u);
    SBufferArena::GiveBack(first);
    SBufferArena::GiveBack(second);
    EXPECT_EQ(hooks.LiveBlocks(), 1u);  // still lending from it
    void* third = arena->Lend(16);
    arena.reset();
    EXPECT_EQ(hooks.LiveBlocks(), 1u);  // the arena is gone, a buffer is not
    SBufferArena::GiveBack(third);
    EXPECT_EQ(hooks.LiveBlocks(), 0u);
}

TEST_F(BufferArenaTest, BlocksGrowAndFillUpBeforeTheNext) {
    SBufferArena arena;
    std::vector<void*> lent;
    for (int i = 0; i < 2000; ++i)
        lent.push_back(arena.Lend(SBufferArena::kMaxLent));
    // 4 MB: a few blocks of up to 256 KB, not one per buffer.
    EXPECT_LT(hooks.Mallocs(), 30u);
    EXPECT_EQ(hooks.LargestRequest(), 256u << 10);
    for (void* buffer : lent)
        SBufferArena::GiveBack(buffer);
    EXPECT_EQ(hooks.LiveBlocks(), 1u);  // the block still lent from
}

// A lent string behaves as any other: exact sizes, growth that keeps the
// text, copies and moves.
TEST_F(BufferArenaTest, LentStringsKeepEveryStringRule) {
    SBufferArena arena;
    SString lent;
    ASSERT_NE(lent.AssignLent(&arena, u"name"), nullptr);
    EXPECT_TRUE(lent.IsBorrowed());
    EXPECT_EQ(lent.GetCapacity(), 5u);  // as Assign sizes it
    const std::size_t blocks = hooks.Mallocs();

    SString empty;
    ASSERT_NE(empty.AssignLent(&arena, u"", 0), nullptr);
    EXPECT_FALSE(empty.IsNull());  // a buffer holding the terminator, as Assign
    EXPECT_EQ(empty.GetCapacity(), 1u);

    // Fits: stays in the lent buffer.
    ASSERT_NE(lent.Assign(u"tag"), nullptr);
    EXPECT_TRUE(lent.IsBorrowed());
    EXPECT_EQ(hooks.Mallocs(), blocks);
    // Grows: moves into a buffer of its own with the text.
    ASSERT_TRUE(lent.Append(u"-longer"));
    EXPECT_FALSE(lent.IsBorrowed());
    EXPECT_TRUE(hooks.IsLive(lent.GetData()));
    EXPECT_EQ(lent.CompareWide(u"tag-longer"), 0);

    SString second;
    ASSERT_NE(second.AssignLent(&arena, u"second"), nullptr);
    SString copy(second);
    EXPECT_FALSE(copy.IsBorrowed());
    EXPECT_EQ(copy.CompareWide(u"second"), 0);
    SString moved(std::move(second));
    EXPECT_TRUE(moved.IsBorrowed());
    EXPECT_TRUE(second.IsNull());
    SString assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(assigned.IsBorrowed());
    EXPECT_EQ(assigned.CompareWide(u"second"), 0);

    // A string that has a buffer keeps it.
    SString owned(u"owned");
    ASSERT_NE(owned.AssignLent(&arena, u"x"), nullptr);
    EXPECT_FALSE(owned.IsBorrowed());
    // Null stays null.
    SString none;
    EXPECT_EQ(none.AssignLent(&arena, nullptr), nullptr);
    EXPECT_TRUE(none.IsNull());
}

TEST_F(BufferArenaTest, ALentArrayGrowsIntoItsOwnBuffer) {
    SBufferArena arena;
    SArray<u64> array;
    ASSERT_TRUE(array.BorrowBuffer(arena, 8));
    EXPECT_FALSE(array.BorrowBuffer(arena, 8));  // it has one
    EXPECT_EQ(array.GetCapacity(), 8u);
    for (u64 i = 0; i < 8; ++i)
        ASSERT_EQ(array.Add(i * 3), static_cast<int>(i));
    EXPECT_TRUE(array.IsBorrowed());
    ASSERT_EQ(array.Add(24), 8);  // past the lent room: the growth rule
    EXPECT_FALSE(array.IsBorrowed());
    EXPECT_EQ(array.GetCapacity(), 16u);
    for (u64 i = 0; i <= 8; ++i)
        EXPECT_EQ(array[static_cast<u32>(i)], i * 3);

    SArray<u64> other;
    EXPECT_FALSE(other.BorrowBuffer(arena, 0));
    EXPECT_FALSE(other.BorrowBuffer(arena, SBufferArena::kMaxLent));  // too large to lend
    EXPECT_EQ(other.GetData(), nullptr);
    ASSERT_TRUE(other.BorrowBuffer(arena, 4));
    ASSERT_EQ(other.Add(7), 0);
    SArray<u64> copy(other);
    EXPECT_FALSE(copy.IsBorrowed());
    EXPECT_EQ(copy.GetCapacity(), 4u);
    EXPECT_EQ(copy[0], 7u);
    other.RemoveAll();
    EXPECT_FALSE(other.IsBorrowed());
    EXPECT_EQ(other.GetCapacity(), 0u);
}

// A batch of returns holds each block until its count is flushed: when the
// next buffer comes from another block, at Flush, or when the batch ends.
TEST_F(BufferArenaTest, ABatchOfReturnsLetsABlockGoOnceItsLastBufferIsCounted) {
    auto arena = std::make_unique<SBufferArena>();
    // Two blocks: the first (8 KiB) full, the second begun.
    std::vector<void*> first;
    while (hooks.Mallocs() < 2)
        first.push_back(arena->Lend(SBufferArena::kMaxLent));
    void* second = first.back();
    first.pop_back();
    arena.reset();
    ASSERT_EQ(hooks.LiveBlocks(), 2u);
    {
        SBufferReturns returns;
        for (void* buffer : first)
            returns.Add(buffer);
        EXPECT_EQ(hooks.LiveBlocks(), 2u);  // counted, not yet subtracted
        returns.Add(second);                // another block: the first goes
        EXPECT_EQ(hooks.LiveBlocks(), 1u);
        returns.Flush();
        EXPECT_EQ(hooks.LiveBlocks(), 0u);
        returns.Flush();  // nothing left to give back twice
    }

    // Buffers of two arenas' blocks interleaved: every run is counted for
    // its own block, and the end of the batch gives back the last run.
    SBufferArena a;
    SBufferArena b;
    std::vector<void*> mixed;
    for (int i = 0; i < 40; ++i)
        mixed.push_back((i % 3 ? a : b).Lend(static_cast<std::size_t>(8 + i)));
    void* keptA = a.Lend(8);
    void* keptB = b.Lend(8);
    {
        SBufferReturns returns;
        for (void* buffer : mixed)
            returns.Add(buffer);
    }
    EXPECT_EQ(hooks.LiveBlocks(), 2u);  // each arena still lends from its block
    SBufferArena::GiveBack(keptA);
    SBufferArena::GiveBack(keptB);
}

// Strings, arrays and tag tables let go of their buffers into a batch:
// lent ones are counted, their own ones freed at once, and each holder is
// left empty and usable.
TEST_F(BufferArenaTest, HoldersEmptyIntoABatchOfReturns) {
    auto arena = std::make_unique<SBufferArena>();
    SString lent;
    ASSERT_NE(lent.AssignLent(arena.get(), u"lent"), nullptr);
    SString own(u"own");
    SArray<u64> array;
    ASSERT_TRUE(array.BorrowBuffer(*arena, 4));
    ASSERT_EQ(array.Add(1), 0);
    STagSortArray<SString> table;
    ASSERT_TRUE(table.BorrowBuffer(*arena, 8));
    for (const char16_t* name : {u"b", u"a", u"c"}) {
        auto* value = new SString;
        ASSERT_NE(value->AssignLent(arena.get(), name), nullptr);
        ASSERT_GE(table.Add(name, value, arena.get()), 0);
    }
    ASSERT_GE(table.Add(u"d", new SString(u"own value"), nullptr), 0);
    ASSERT_GE(table.Add(u"e", nullptr, arena.get()), 0);
    ASSERT_TRUE(table.IsBorrowed());
    arena.reset();
    const std::size_t freesBefore = hooks.Frees();
    {
        SBufferReturns returns;
        lent.RemoveAll(returns);
        own.RemoveAll(returns);
        EXPECT_EQ(hooks.Frees(), freesBefore + 1);  // its own buffer, at once
        array.RemoveAll(returns);
        table.RemoveAll(returns);
        EXPECT_EQ(hooks.LiveBlocks(), 1u);  // the lent ones wait for the batch
        for (SString* text : {&lent, &own}) {
            EXPECT_TRUE(text->IsNull());
            EXPECT_FALSE(text->IsBorrowed());
        }
        EXPECT_EQ(array.GetLength(), 0u);
        EXPECT_EQ(array.GetCapacity(), 0u);
        EXPECT_FALSE(array.IsBorrowed());
        EXPECT_EQ(table.GetLength(), 0u);
        // Emptied holders take new text the usual way.
        ASSERT_NE(lent.Assign(u"again"), nullptr);
        ASSERT_EQ(array.Add(2), 0);
        ASSERT_GE(table.Add(u"x", new SString(u"y")), 0);
    }
    // The new text, the array's and the table's buffers, the new tag and value.
    EXPECT_EQ(hooks.LiveBlocks(), 5u);
    EXPECT_EQ(lent.CompareWide(u"again"), 0);
    EXPECT_EQ(table.GetAs(u"x")->CompareWide(u"y"), 0);
}

// An arena of engine objects' room takes its blocks from the global library
// heap (the allocator words see none of them) and gives each back there
// with its last buffer. (A block's first buffer follows the block's 16-byte
// head and its own 8-byte header.)
TEST_F(BufferArenaTest, LibraryHeapBlocksGoBackToTheHeap) {
    auto arena = std::make_unique<SBufferArena>(SBufferArena::Blocks::LibraryHeap);
    void* first = arena->Lend(100);
    void* second = arena->Lend(200);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    void* block = static_cast<unsigned char*>(first) - 24;
    EXPECT_EQ(nbxHeapGetLength(nullptr, block), 8 << 10);
    EXPECT_EQ(hooks.Mallocs(), 0u);
    arena.reset();
    SBufferArena::GiveBack(second);
    EXPECT_EQ(nbxHeapGetLength(nullptr, block), 8 << 10);  // first is still held
    {
        SBufferReturns returns;
        returns.Add(first);
        EXPECT_EQ(nbxHeapGetLength(nullptr, block), 8 << 10);
    }
    EXPECT_EQ(nbxHeapGetLength(nullptr, block), -1);
}

TEST_F(BufferArenaTest, TaggedElementsTakeTheirTagsFromTheArena) {
    SBufferArena arena;
    STagSortArray<SString> table;
    ASSERT_GE(table.Add(u"b", new SString(u"2"), &arena), 0);
    ASSERT_GE(table.Add(u"a", new SString(u"1"), &arena), 0);
    ASSERT_GE(table.Add(u"c", new SString(u"3"), nullptr), 0);
    EXPECT_TRUE(table.GetTagAt(0)->IsBorrowed());
    EXPECT_TRUE(table.GetTagAt(1)->IsBorrowed());
    EXPECT_FALSE(table.GetTagAt(2)->IsBorrowed());
    EXPECT_EQ(table.GetAs(u"a")->CompareWide(u"1"), 0);
    EXPECT_EQ(table.GetAs(u"b")->CompareWide(u"2"), 0);
}

}  // namespace
