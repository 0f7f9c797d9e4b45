// Scopes and local variables: frame offsets, name lookup, the code that
// links and releases linked slots, run on the machine with recording
// natives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler/tests/support/compiler_test_support.h"
#include "script/core/context.h"

namespace {

using compiler_test::CompilerRig;
using Pellion::PLCompiler;
namespace Reg = ULCZerova2::Reg;

using compiler_test::PendingMessage;

Pellion::PLClass* Cached(CompilerRig& rig, u32 index) {
    return rig.world.Context()->GetCachedClass(index);
}

TEST(CompilerScopes, FrameOffsetsFollowTheOpenScopes) {
    CompilerRig rig;
    PLCompiler& c = *rig.compiler;
    Pellion::PLClass* intClass = Cached(rig, Pellion::kCacheInt);
    Pellion::PLClass* object = Cached(rig, Pellion::kCacheObject);
    auto* i = c.DeclareVariable(SSystem::SString(u"i"), intClass);
    auto* j = c.DeclareVariable(SSystem::SString(u"j"), intClass);
    auto* k = c.DeclareVariable(SSystem::SString(u"k"), intClass);
    auto* o = c.DeclareVariable(SSystem::SString(u"o"), object);
    EXPECT_EQ(i->slotOffset, -8);
    EXPECT_EQ(j->slotOffset, -16);
    EXPECT_EQ(k->slotOffset, -24);
    EXPECT_EQ(o->slotOffset, -56);
    EXPECT_EQ(o->refOffset, -32);
    EXPECT_EQ(o->size, 32u);
    EXPECT_TRUE(o->linked);
    EXPECT_FALSE(i->linked);
    EXPECT_EQ(i->refOffset, i->slotOffset);
    EXPECT_EQ(c.frameSize, 56u);

    // Two sibling blocks: the frame is as deep as the deeper one.
    PLCompiler::Scope* first = c.PushScope();
    EXPECT_EQ(first->base, -56);
    auto* a = c.DeclareVariable(SSystem::SString(u"a"), object);
    EXPECT_EQ(a->slotOffset, -88);
    delete c.PopScope();
    PLCompiler::Scope* second = c.PushScope();
    EXPECT_EQ(second->base, -56);
    auto* b = c.DeclareVariable(SSystem::SString(u"b"), intClass);
    EXPECT_EQ(b->slotOffset, -64);
    PLCompiler::Scope* inner = c.PushScope();
    EXPECT_EQ(inner->base, -64);
    (void)c.DeclareVariable(SSystem::SString(u"x"), intClass);
    EXPECT_EQ(c.frameSize, 88u);
    delete c.PopScope();
    delete c.PopScope();
    EXPECT_EQ(c.frameSize, 88u);
}

TEST(CompilerScopes, NamesAreFoundInnermostFirstAndDuplicatesRaise) {
    CompilerRig rig;
    PLCompiler& c = *rig.compiler;
    Pellion::PLClass* intClass = Cached(rig, Pellion::kCacheInt);
    auto* outer = c.DeclareVariable(SSystem::SString(u"x"), intClass);
    (void)c.PushScope();
    auto* inner = c.DeclareVariable(SSystem::SString(u"x"), intClass);
    EXPECT_EQ(PendingMessage(rig.world.Context()), "");
    EXPECT_EQ(c.FindVariable(u"x"), inner);
    auto* again = c.DeclareVariable(SSystem::SString(u"x"), intClass);
    EXPECT_EQ(PendingMessage(rig.world.Context()), "x は二重定義です");
    EXPECT_NE(again, inner);
    EXPECT_EQ(c.scopes.back()->variables.size(), 2u);
    // Empty names (hidden slots) never clash.
    rig.world.Context()->ClearException();
    (void)c.DeclareVariable(SSystem::SString(u""), intClass);
    (void)c.DeclareVariable(SSystem::SString(u""), intClass);
    EXPECT_EQ(PendingMessage(rig.world.Context()), "");
    delete c.PopScope();
    EXPECT_EQ(c.FindVariable(u"x"), outer);
    EXPECT_EQ(c.FindVariable(u"y"), nullptr);
    EXPECT_EQ(c.FindVariable(u"xx"), nullptr);
}

TEST(CompilerScopes, LinkedSlotsAreChainedThroughYp) {
    CompilerRig rig;
    PLCompiler& c = *rig.compiler;
    auto* o = c.DeclareVariable(SSystem::SString(u"o"), Cached(rig, Pellion::kCacheObject));
    auto* p = c.DeclareVariable(SSystem::SString(u"p"), Cached(rig, Pellion::kCacheFirstPointer));
    auto* n = c.DeclareVariable(SSystem::SString(u"n"), Cached(rig, Pellion::kCacheInt));
    u32 at = rig.Here();
    c.InitializeVariable(n);
    EXPECT_EQ(rig.Since(at), "");
    c.InitializeVariable(o);
    EXPECT_EQ(rig.Since(at),
              "move r7,#zero; store.64 [bp-8],#zero; store.64 [bp-24],yp; store.64 [bp-16],#one; "
              "add yp,bp,-24");
    at = rig.Here();
    c.InitializeVariable(p);
    EXPECT_EQ(rig.Since(at),
              "move r6,#zero; store.64 [bp-40],#zero; store.64 [bp-56],yp; "
              "store.64 [bp-48],#zero; add yp,bp,-56");
    EXPECT_TRUE(p->isPointer);
    EXPECT_EQ(p->valueType, PLCompiler::kTypeUint8);
}

TEST(CompilerScopes, ReleaseSkipsNullReferencesAndUnlinks) {
    CompilerRig rig;
    PLCompiler& c = *rig.compiler;
    auto* o = c.DeclareVariable(SSystem::SString(u"o"), Cached(rig, Pellion::kCacheObject));
    c.CacheStore(o, 16);  // dirty in r7
    const i32 t = c.AllocTemporary();
    ASSERT_EQ(t, 16);
    const u32 at = rig.Here();
    c.ReleaseVariable(o);
    EXPECT_EQ(rig.Since(at),
              "load.64 acc,[bp-8]; move r17,acc; cmp.eq r17,#zero; cjump r17,+39; "
              "store.64 [bp-32],r7; store.64 [bp-8],#zero; push r16,1; push acc; "
              "syscall __npl_release_ref; add.sp 8; pop r16,1; load.64 r7,[bp-32]; "
              "load.64 yp,[yp]");
    // The variable has left the cache and the temporary is free again.
    EXPECT_EQ(c.cache[6].variable, nullptr);
    EXPECT_EQ(c.temporaries.count, 1);
}

// What the recording natives saw: (native, argument) in call order.
std::vector<std::pair<std::string, u64>> g_calls;

const char16_t* RecordRelease(ULCZerova2Processor::Context*, const u64* args) {
    g_calls.emplace_back("release_ref", args[0]);
    return nullptr;
}

// A count, then the words released from the last to the first (0: none).
const char16_t* RecordReleases(ULCZerova2Processor::Context*, const u64* args) {
    for (u64 k = args[0]; k >= 1; --k) {
        if (args[k] != 0)
            g_calls.emplace_back("release_ref", args[k]);
    }
    return nullptr;
}

const char16_t* RecordPointerRelease(ULCZerova2Processor::Context*, const u64* args) {
    g_calls.emplace_back("release_ptr_ref", args[0]);
    return nullptr;
}

// A function with linked variables and a live operand that owns a
// reference: the return path releases the operand's reference, then the
// variables innermost scope first and each scope in name order (a run of
// object variables in one call), skipping null references and unlinking
// yp once per slot.
TEST(CompilerScopes, ReturnPathReleasesOnTheMachine) {
    g_calls.clear();
    CompilerRig rig;
    PLCompiler& c = *rig.compiler;
    ULCZerova2::ExecutableModuleMaker& m = *rig.maker;
    // The driver's prologue: push bp, tp; bp = sp; the frame reserved.
    m.EmitPushRange(Reg::kBp, 2);
    m.EmitMove(Reg::kBp, Reg::kSp);
    const u32 frameSlot = m.EmitAddSp(0);

    Pellion::PLClass* object = Cached(rig, Pellion::kCacheObject);
    Pellion::PLClass* pointer = Cached(rig, Pellion::kCacheFirstPointer + 5);
    auto* b = c.DeclareVariable(SSystem::SString(u"b"), object);
    auto* a = c.DeclareVariable(SSystem::SString(u"a"), pointer);
    auto* n = c.DeclareVariable(SSystem::SString(u"n"), Cached(rig, Pellion::kCacheInt));
    (void)c.PushScope();
    auto* z = c.DeclareVariable(SSystem::SString(u"z"), object);
    auto* none = c.DeclareVariable(SSystem::SString(u"c"), object);  // owns nothing
    for (auto* v : {b, a, n, z, none})
        c.InitializeVariable(v);
    const std::pair<PLCompiler::Variable*, i64> owned[] = {{b, 0x101}, {a, 0x102}, {z, 0x103}};
    for (const auto& [v, value] : owned) {
        m.EmitMoveInteger(16, value);
        m.EmitStore(16, 0, Reg::kBp, v->refOffset);
    }
    // The chain as it stands: yp, bp, and the newest slot's link and kind.
    m.EmitMove(20, Reg::kYp);
    m.EmitMove(21, Reg::kBp);
    m.EmitLoad(22, 0, Reg::kYp, 0);
    m.EmitLoad(23, 0, Reg::kYp, 8);
    m.EmitLoad(24, 0, Reg::kYp, 16);
    // A temporary operand owning the reference 0x104 in r17.
    ASSERT_EQ(c.AllocTemporary(), 16);
    PLCompiler::Operand op(&c);
    op.SetRegister(c.AllocTemporary(), object);
    op.ownedRegister = op.reg;
    op.ownedIsObject = 1;
    m.EmitMoveInteger(17, 0x104);
    m.EmitMoveInteger(Reg::kAcc, 42);
    const u32 temporariesBefore = static_cast<u32>(c.temporaries.count);
    const PLCompiler::CacheEntry cachedBefore = c.cache[6];
    c.EmitReturnPath(Reg::kAcc);
    m.PatchWord(frameSlot, static_cast<u32>(-static_cast<i32>(c.frameSize)));
    // The code after a return path compiles as if it were not there.
    EXPECT_EQ(static_cast<u32>(c.temporaries.count), temporariesBefore);
    EXPECT_EQ(c.cache[6].variable, cachedBefore.variable);
    EXPECT_EQ(c.cache[6].dirty, cachedBefore.dirty);

    compiler_test::MakerRunner runner(m);
    runner.Machine().AddNative(u"__npl_release_ref", RecordRelease);
    runner.Machine().AddNative(u"__npl_release_refs", RecordReleases);
    runner.Machine().AddNative(u"__npl_release_ptr_ref", RecordPointerRelease);
    ULCZerova2Processor::Context& ctx = runner.Context();
    ctx.r[Reg::kYp] = 0x7777;
    ASSERT_EQ(runner.Call(0), nullptr);
    EXPECT_EQ(ctx.r[Reg::kAcc], 42u);
    EXPECT_EQ(ctx.r[Reg::kYp], 0x7777u);
    const u64 frame = ctx.r[21];
    EXPECT_EQ(ctx.r[20], frame + static_cast<u64>(none->slotOffset + 8));
    EXPECT_EQ(ctx.r[22], frame + static_cast<u64>(z->slotOffset + 8));
    EXPECT_EQ(ctx.r[23], 1u);  // an object slot
    EXPECT_EQ(ctx.r[24], 0u);  // owns nothing
    const std::vector<std::pair<std::string, u64>> expected = {{"release_ref", 0x104},
                                                               {"release_ref", 0x103},
                                                               {"release_ptr_ref", 0x102},
                                                               {"release_ref", 0x101}};
    EXPECT_EQ(g_calls, expected);
    c.FreeTemporary(op.reg);
    op.ownedRegister = -1;
}

}  // namespace
