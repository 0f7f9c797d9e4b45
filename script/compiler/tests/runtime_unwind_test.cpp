// After compiled code failed, the references its frames own are released
// by walking the linked slots from yp through the machine's memory.
#include <gtest/gtest.h>

#include <cstring>

#include "script/compiler/runtime/frame_unwind.h"
#include "script/compiler/runtime/pointer_mapper.h"
#include "script/compiler/runtime/runtime_natives.h"
#include "script/compiler/tests/support/runtime_world.h"
#include "script/core/context.h"

namespace {

using Pellion::PLObject;
using runtime_test::RuntimeWorld;

// Writes a record {link, kind, owned} at the address.
void PutRecord(RuntimeWorld& w, u64 at, u64 link, u64 kind, u64 owned) {
    u64* words = w.program.Host<u64>(at, 24);
    ASSERT_NE(words, nullptr);
    words[0] = link;
    words[1] = kind;
    words[2] = owned;
}

TEST(RuntimeUnwind, ReleasesObjectsAndPointersFromNewestToOldest) {
    RuntimeWorld w;
    Pellion::PLContext* ctx = w.Script();
    const u64 stack = w.program.NewBlock(128);
    PLObject* older = ctx->NewString(u"older");
    PLObject* newer = ctx->NewString(u"newer");
    older->AddRef();
    newer->AddRef();  // the test's own references
    const u64 pointer = w.Call(&ulc_nakedcall___npl_create_pointer, {8});
    ASSERT_NE(Pellion::FindPointerMapper(w.program.vm, pointer), nullptr);
    // Slots lie downwards, newest lowest; yp is on the newest one's link.
    PutRecord(w, stack + 72, 0, 1, RuntimeWorld::Word(older));
    PutRecord(w, stack + 40, stack + 72, 0, pointer);
    PutRecord(w, stack + 8, stack + 40, 1, RuntimeWorld::Word(newer));
    w.Processor().r[ULCZerova2Processor::kRegYp] = stack + 8;
    EXPECT_EQ(Pellion::ReleaseCompiledFrames(&w.Processor()), 3u);
    EXPECT_EQ(older->GetReferenceCount(), 1);
    EXPECT_EQ(newer->GetReferenceCount(), 1);
    EXPECT_EQ(w.program.vm->GetObject(static_cast<u32>(pointer >> 32)), nullptr);
    PLObject::Release(older);
    PLObject::Release(newer);
}

TEST(RuntimeUnwind, ABadLinkEndsTheWalkSafely) {
    RuntimeWorld w;
    Pellion::PLContext* ctx = w.Script();
    const u64 stack = w.program.NewBlock(64);
    const u64 unknownHandle = u64{0x07FFFFF0} << 32;
    const struct {
        const char* what;
        u64 link;
    } cases[] = {
        {"no object", unknownHandle | 8},  {"past the block", stack + 48},  // 48 + 24 > 64
        {"below the block", stack - 8},    {"back down the stack", stack},
        {"the record itself", stack + 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PLObject* owned = ctx->NewString(u"owned");
        owned->AddRef();
        // The record a bad link would reach holds an object not to touch.
        PLObject* untouched = ctx->NewString(u"untouched");
        std::memset(w.program.Host<u8>(stack, 64), 0, 64);
        if (c.link == stack)
            PutRecord(w, stack, 0, 1, RuntimeWorld::Word(untouched));
        PutRecord(w, stack + 16, c.link, 1, RuntimeWorld::Word(owned));
        w.Processor().r[ULCZerova2Processor::kRegYp] = stack + 16;
        EXPECT_EQ(Pellion::ReleaseCompiledFrames(&w.Processor()), 1u);
        EXPECT_EQ(owned->GetReferenceCount(), 1);
        EXPECT_EQ(untouched->GetReferenceCount(), 1);
        PLObject::Release(owned);
        PLObject::Release(untouched);
    }
    // Nothing to walk.
    for (u64 yp : {u64{0}, unknownHandle, stack + 48}) {
        w.Processor().r[ULCZerova2Processor::kRegYp] = yp;
        EXPECT_EQ(Pellion::ReleaseCompiledFrames(&w.Processor()), 0u);
    }
}

}  // namespace
