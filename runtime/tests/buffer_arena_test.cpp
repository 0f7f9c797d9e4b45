// Buffers lent by an arena to strings and arrays: what the holders keep when
// they grow, copy, move and let go, and when the arena's blocks go back to
// the allocator words.
#include "runtime/memory/buffer_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/memory/array.h"
#include "runtime/memory/array_tagged.h"
#include "runtime/string/string.h"
#include "runtime/tests/counting_hooks.h"

namespace {

using SSystem::SArray;
using SSystem::SBufferArena;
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
