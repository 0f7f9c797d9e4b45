// Natives run inside the dispatch loop (a context with nativesInLoop set),
// interpreted and as compiled code: the loop goes on past the syscall with
// the native's effects, and stops for the shell exactly where the shell
// must act (too few slots in the stack window, a failing native, a native
// that moved IP or raised a bit). Whole runs give the shell's results.
#include <gtest/gtest.h>

#include <string>

#include "jit/jit_driver.h"
#include "vm/processor/context_layout.h"
#include "vm/tests/support/program.h"

namespace native_in_loop_test {
namespace {

using namespace ULCZerova2Processor;
using ULCZerova2::Testing::Program;
using ULCZerova2JIT::JitMode;

u32 nativeCalls = 0;

// acc = slot 0 * 2 + slot 1.
const char16_t* TwiceNative(Context* c, const u64* args) {
    ++nativeCalls;
    c->r[kRegAcc] = args[0] * 2 + args[1];
    return nullptr;
}

const char16_t* FailingNative(Context*, const u64*) {
    ++nativeCalls;
    return u"native failed";
}

// Moves IP to this code offset.
u32 movedTo = 0;

const char16_t* JumpingNative(Context* c, const u64*) {
    ++nativeCalls;
    c->SetIpOffset(movedTo);
    return nullptr;
}

const char16_t* ModeChangingNative(Context* c, const u64*) {
    ++nativeCalls;
    c->RaiseState(kStateRunModeChange);
    return nullptr;
}

// Pushes 20 and 2, calls the native and adds one to its result.
constexpr const char* kBody =
    ".function f, 0x20\n"
    "main:  move r3,20\n"
    "       move r4,2\n"
    "       push r3,2\n"
    "       syscall Test::Native\n"
    "       add.sp 16\n"
    "       add acc,#one\n";

// Falls off the function's end onto a trap; `moved` is elsewhere.
const std::string kSource = std::string(kBody) +
                            ".endfunction\n"
                            "after: .byte 0xFD\n"
                            "moved: move acc,7\n"
                            "       .byte 0xFD\n";

// The same as a function that returns to its caller.
const std::string kCallSource = std::string(kBody) + "       ret\n.endfunction\n";

struct NativeInLoopCase {
    const char* name;
    ULCZerova2::NativeFunction native;
    u32 inLoop;
    u32 roomBelowTop;  // bytes between SP and the stack window's end
    u32 flags;         // where the loop stops
    const char* ip;    // the label IP stands at
    u64 acc;           // checked when the native returned normally
    u32 calls;
};

const NativeInLoopCase kCases[] = {
    // Past the syscall to the trap, the native's result incremented.
    {"in loop", TwiceNative, 1, 1024, kStateTrap, "after", 43, 1},
    // Without the mode, or with fewer slots than a native may read above
    // SP, the loop stops for the shell before the native runs.
    {"via shell", TwiceNative, 0, 1024, kStateSystemCall, nullptr, 0, 0},
    {"window too short", TwiceNative, 1, 128, kStateSystemCall, nullptr, 0, 0},
    {"failing", FailingNative, 1, 1024, kStateMessage, nullptr, 0, 1},
    // IP moved by the native: the loop stops so the shell goes on there.
    {"moved ip", JumpingNative, 1, 1024, kStateFarJump, "moved", 0, 1},
    {"raised bit", ModeChangingNative, 1, 1024, kStateRunModeChange, nullptr, 0, 1},
};

TEST(NativesInLoop, StopOnlyWhereTheShellMustAct) {
    for (JitMode mode : {JitMode::kOff, JitMode::kAuto, JitMode::kGeneric}) {
        for (const NativeInLoopCase& k : kCases) {
            SCOPED_TRACE(std::string(k.name) + " mode " + std::to_string(static_cast<int>(mode)));
            Program program(kSource, 8192, 8192);
            ASSERT_TRUE(program.Ok()) << program.error;
            program.machine.AddNative(u"Test::Native", k.native);
            ULCZerova2JIT::SetJitMode(mode);
            ULCZerova2JIT::CompileModule(*program.module, 0, ULCZerova2JIT::kFeatureSSE2, 0);
            ULCZerova2JIT::SetJitMode(JitMode::kAuto);
            EXPECT_EQ(program.module->codeImage.nativeCodeArena != nullptr, mode != JitMode::kOff);
            Context& c = program.Context();
            c.nativesInLoop = k.inLoop;
            c.r[kRegSp] -= k.roomBelowTop;
            movedTo = program.Label("moved");
            nativeCalls = 0;
            const u32 flags = program.RunFrom(0);
            EXPECT_EQ(flags, k.flags);
            EXPECT_EQ(nativeCalls, k.calls);
            if (k.ip) {
                EXPECT_EQ(c.IpOffset(), program.Label(k.ip));
            }
            if (k.flags == kStateTrap) {
                EXPECT_EQ(c.r[kRegAcc], k.acc);
            }
            if (k.flags == kStateMessage) {
                EXPECT_EQ(std::u16string(c.message ? c.message : u""), u"native failed");
            }
        }
    }
}

// A whole call through the shell gives the same result either way, also
// when the stack window's end is near SP (the shell's padded copy).
TEST(NativesInLoop, WholeRunsGiveTheShellsResult) {
    for (JitMode mode : {JitMode::kOff, JitMode::kAuto}) {
        for (u32 inLoop : {0u, 1u}) {
            for (u32 room : {0u, 1024u}) {
                Program program(kCallSource, 8192, 8192);
                ASSERT_TRUE(program.Ok()) << program.error;
                program.machine.AddNative(u"Test::Native", TwiceNative);
                ULCZerova2JIT::SetJitMode(mode);
                ULCZerova2JIT::CompileModule(*program.module, 0, ULCZerova2JIT::kFeatureSSE2, 0);
                ULCZerova2JIT::SetJitMode(JitMode::kAuto);
                Context& c = program.Context();
                c.nativesInLoop = inLoop;
                c.r[kRegSp] -= room;
                nativeCalls = 0;
                EXPECT_EQ(program.shell->Call(0), nullptr);
                EXPECT_EQ(c.r[kRegAcc], 43u) << inLoop << " " << room;
                EXPECT_EQ(nativeCalls, 1u) << inLoop << " " << room;
            }
        }
    }
}

}  // namespace
}  // namespace native_in_loop_test
