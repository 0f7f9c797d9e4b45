// The register cache of local variables and the temporary registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler/tests/support/compiler_test_support.h"
#include "script/core/context.h"

namespace {

using compiler_test::CompilerRig;
using compiler_test::PendingMessage;
using Pellion::PLCompiler;

// Declares one variable more than there are cache registers (r1 to r7), so touching seven fills
// the cache and the eighth must evict an entry or do without one.
struct CacheRig : CompilerRig {
    // Eight int variables v0..v7 at -8 .. -64.
    CacheRig() {
        Pellion::PLClass* intClass = world.Context()->GetCachedClass(Pellion::kCacheInt);
        for (int i = 0; i < 8; ++i) {
            const char16_t name[3] = {u'v', static_cast<char16_t>(u'0' + i), 0};
            vars.push_back(compiler->DeclareVariable(SSystem::SString(name), intClass));
        }
    }
    std::vector<PLCompiler::Variable*> vars;
};

TEST(CompilerCache, EmptyEntriesFirstThenTheLeastRecentlyUsedClean) {
    CacheRig rig;
    PLCompiler& c = *rig.compiler;
    std::vector<i32> registers;
    for (int i = 0; i < 7; ++i)
        registers.push_back(c.CacheLoad(rig.vars[i]));
    // Empty entries are handed out from the top register down, so v0 sits in r7, v1 in r6 and v6
    // in r1. The register numbers expected further on follow from this order.
    EXPECT_EQ(registers, (std::vector<i32>{7, 6, 5, 4, 3, 2, 1}));
    // A hit emits nothing and refreshes the entry: v0 is now the newest.
    u32 at = rig.Here();
    EXPECT_EQ(c.CacheLoad(rig.vars[0]), 7);
    EXPECT_EQ(rig.Since(at), "");
    // The eighth variable takes v1's register, the least recently used.
    EXPECT_EQ(c.CacheLoad(rig.vars[7]), 6);
    // The mark still dates from before the hit, so this listing covers both calls. v1 was only
    // loaded, never stored to, and so gives up r6 without a write-back.
    EXPECT_EQ(rig.Since(at), "load.int32 r6,[bp-64]");
    // Eviction takes the register away, not the declaration: v1 is still found by name, and its
    // next load reads its own slot at bp-16.
    EXPECT_EQ(c.FindVariable(u"v1"), rig.vars[1]);
    at = rig.Here();
    EXPECT_EQ(c.CacheLoad(rig.vars[1]), 5);  // v2's register now
    EXPECT_EQ(rig.Since(at), "load.int32 r5,[bp-16]");
}

TEST(CompilerCache, DirtyVictimsAreStoredAndCleanOnesPreferred) {
    CacheRig rig;
    PLCompiler& c = *rig.compiler;
    // A store to a variable outside the cache claims an entry and marks it dirty; the slot in
    // memory stays stale until a write-back.
    for (int i = 0; i < 7; ++i)
        c.CacheStore(rig.vars[i], 16);  // all dirty, v0 oldest
    (void)c.CacheLoad(rig.vars[0]);     // hit: v1 becomes the oldest
    u32 at = rig.Here();
    // With all seven dirty, age alone decides. r6 must reach bp-16 before v7 is loaded over it, or
    // the value stored to v1 would be lost.
    EXPECT_EQ(c.CacheLoad(rig.vars[7]), 6);
    EXPECT_EQ(rig.Since(at), "store.int32 [bp-16],r6; load.int32 r6,[bp-64]");
    // v7 is clean: the next miss takes it although dirty entries are older.
    at = rig.Here();
    // The store replaces the whole value, so v1 returns to the cache without a load from its slot,
    // and the move is the only instruction.
    c.CacheStore(rig.vars[1], 17);
    EXPECT_EQ(rig.Since(at), "move r6,r17");
    // A store to a cached variable moves into its register, none when equal.
    at = rig.Here();
    c.CacheStore(rig.vars[1], 6);
    EXPECT_EQ(rig.Since(at), "");
}

TEST(CompilerCache, PinnedEntriesStayAndVariablesGoStraightToTemporaries) {
    CacheRig rig;
    PLCompiler& c = *rig.compiler;
    for (int i = 0; i < 7; ++i)
        c.CachePin(c.CacheLoad(rig.vars[i]));
    u32 at = rig.Here();
    // With all seven entries pinned the load answers -1 and emits nothing; the next two calls then
    // work on v7's slot directly.
    EXPECT_EQ(c.CacheLoad(rig.vars[7]), -1);
    c.LoadVariableTo(rig.vars[7], 20);
    c.CacheStore(rig.vars[7], 21);
    EXPECT_EQ(rig.Since(at), "load.int32 r20,[bp-64]; store.int32 [bp-64],r21");
    // Pins count: two pins need two unpins.
    c.CachePin(3);
    // r3 holds v4 with one pin from the loop and one from the line above, so this unpin leaves one
    // and the entry still cannot be evicted.
    c.CacheUnpin(3);
    EXPECT_EQ(c.CacheLoad(rig.vars[7]), -1);
    c.CacheUnpin(3);
    at = rig.Here();
    EXPECT_EQ(c.CacheLoad(rig.vars[7]), 3);
    EXPECT_EQ(rig.Since(at), "load.int32 r3,[bp-64]");
    // A cached variable copied to another register.
    at = rig.Here();
    c.LoadVariableTo(rig.vars[0], 18);
    c.LoadVariableTo(rig.vars[0], 7);
    EXPECT_EQ(rig.Since(at), "move r18,r7");
}

TEST(CompilerCache, FlushWritesBackReloadReadsAndClearForgets) {
    CacheRig rig;
    PLCompiler& c = *rig.compiler;
    c.CacheStore(rig.vars[0], 16);
    (void)c.CacheLoad(rig.vars[1]);
    u32 at = rig.Here();
    c.CacheFlush(false);
    c.CacheFlush(true);
    c.CacheFlush(true);
    // Three flushes give two stores: with false the entry stays dirty and is written again by the
    // next flush, with true it becomes clean and the third finds nothing to write. v1 was only
    // loaded and is never stored.
    EXPECT_EQ(rig.Since(at), "store.int32 [bp-8],r7; store.int32 [bp-8],r7");
    at = rig.Here();
    c.CacheReload();
    // A reload reads each cached variable from its slot into the register it already has, going up
    // from the lowest register, whether or not it was ever dirty.
    EXPECT_EQ(rig.Since(at), "load.int32 r6,[bp-16]; load.int32 r7,[bp-8]");
    c.CacheClear();
    EXPECT_EQ(c.cacheClock, 0u);
    at = rig.Here();
    c.CacheReload();
    c.CacheFlush(true);
    EXPECT_EQ(rig.Since(at), "");
}

TEST(CompilerCache, WidthsFollowTheDeclaredClasses) {
    CompilerRig rig;
    PLCompiler& c = *rig.compiler;
    Pellion::PLContext* ctx = rig.world.Context();
    const struct {
        u32 cacheIndex;
        const char* load;
    } cases[] = {
        {Pellion::kCacheBoolean, "load.int8"},
        {Pellion::kCacheByte, "load.int8"},
        {Pellion::kCacheShort, "load.int16"},
        {Pellion::kCacheChar, "load.uint16"},
        {Pellion::kCacheInt, "load.int32"},
        {Pellion::kCacheLong, "load.64"},
        // float: the variable holds the script's number object.
        {Pellion::kCacheFloat, "load.64"},
        {Pellion::kCacheDouble, "load.64"},
        {Pellion::kCacheInteger, "load.64"},
        {Pellion::kCacheNumber, "load.64"},
        {Pellion::kCacheString, "load.64"},
        {Pellion::kCacheFirstPointer + 7, "load.64"},
    };
    for (const auto& row : cases) {
        auto* v = c.DeclareVariable(SSystem::SString(u"v"), ctx->GetCachedClass(row.cacheIndex));
        // Each row declares another v in the same scope, which raises the duplicate error although
        // a usable variable comes back. The error is dropped here so that it is not pending while
        // the row's code is emitted.
        ctx->ClearException();
        const u32 at = rig.Here();
        c.LoadVariableTo(v, 16);
        const std::string text = rig.Since(at);
        // Only the mnemonic is compared, since the slot offset changes with each new variable.
        EXPECT_EQ(text.substr(0, text.find(' ')), row.load) << row.cacheIndex;
        c.CacheClear();
    }
}

TEST(CompilerTemporaries, AllocationFreeingAndTheLimit) {
    CompilerRig rig;
    PLCompiler& c = *rig.compiler;
    for (i32 r = 16; r < 128; ++r)
        ASSERT_EQ(c.AllocTemporary(), r);
    EXPECT_EQ(PendingMessage(rig.world.Context()), "");
    // r16 to r127 make 112 temporaries. The request after the last one raises the error and leaves
    // the count at 112.
    EXPECT_EQ(c.AllocTemporary(), -1);
    EXPECT_EQ(PendingMessage(rig.world.Context()), "数式が複雑すぎます");
    EXPECT_EQ(c.temporaries.count, 112);
    c.ResetTemporaries();
    rig.world.Context()->ClearException();

    ASSERT_EQ(c.AllocTemporary(), 16);
    ASSERT_EQ(c.AllocTemporary(), 17);
    ASSERT_EQ(c.AllocTemporary(), 18);
    c.FreeTemporary(17);
    // The count reaches up to the highest register in use, r18, so the hole at r17 does not lower
    // it. The next allocation is 16 + 3 = r19.
    EXPECT_EQ(c.temporaries.count, 3);
    EXPECT_EQ(c.AllocTemporary(), 19);  // r17 waits until everything above is free
    c.FreeTemporary(19);
    c.FreeTemporary(18);
    // Freeing r18 also drops the free r17 below it, so the count falls from 3 to 1 and r17 can be
    // handed out again.
    EXPECT_EQ(c.temporaries.count, 1);
    EXPECT_EQ(c.AllocTemporary(), 17);
    c.FreeTemporary(5);  // not a temporary: nothing happens
    EXPECT_EQ(c.temporaries.count, 2);
}

TEST(CompilerTemporaries, ScratchPairAndSaveRestore) {
    CompilerRig rig;
    PLCompiler& c = *rig.compiler;
    EXPECT_EQ(c.ScratchPair(), 16);
    EXPECT_EQ(c.temporaries.count, 0);
    u32 at = rig.Here();
    PLCompiler::TemporaryState saved;
    c.SaveTemporaries(saved);
    c.RestoreTemporaries(saved);
    EXPECT_EQ(rig.Since(at), "");
    (void)c.AllocTemporary();
    (void)c.AllocTemporary();
    (void)c.AllocTemporary();
    c.FreeTemporary(17);
    // The pair starts just above the count, 16 + 3 = r19, and is not allocated: the next
    // allocation may hand out the same registers.
    EXPECT_EQ(c.ScratchPair(), 19);
    at = rig.Here();
    // Saving pushes r16 to r18, the hole included, and starts the count at zero, so the code up to
    // the restore can use r16 again. What it allocates there is forgotten by the restore.
    c.SaveTemporaries(saved);
    EXPECT_EQ(c.temporaries.count, 0);
    EXPECT_EQ(c.AllocTemporary(), 16);
    c.RestoreTemporaries(saved);
    EXPECT_EQ(rig.Since(at), "push r16,3; pop r16,3");
    EXPECT_EQ(c.temporaries.count, 3);
    EXPECT_TRUE(c.IsTemporary(18));
    EXPECT_FALSE(c.IsTemporary(17));
    // The pair must lie among the temporaries: with r126 taken there is no
    // room for two more.
    c.ResetTemporaries();
    for (i32 r = 16; r < 127; ++r)
        (void)c.AllocTemporary();
    EXPECT_EQ(PendingMessage(rig.world.Context()), "");
    (void)c.ScratchPair();
    EXPECT_EQ(PendingMessage(rig.world.Context()), "数式が複雑すぎます");
}

}  // namespace
