// The context shell: fault flags to messages, exceptions raised into the
// frame r13 points at, natives, far jumps, sleeping, pushes onto the script
// stack, calls from native code, stack growth and traps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/platform/platform.h"
#include "vm/object/buffer_object.h"
#include "vm/processor/context_layout.h"
#include "vm/tests/support/program.h"

namespace context_shell_test {
namespace {

using namespace ULCZerova2Processor;
using ULCZerova2::Testing::Program;

// Small scripts are assembled by Program and run through the shell's Call, or a single shell
// method is driven by hand. The checks then look at the returned message, the registers and the
// stack pointer, where a null message means that the run ended without an error text. Natives and
// the debug hook are plain functions, so they share data with their test through file-level
// pointers and the slot array. Those pointers have to be set before the call that uses them, and
// natives have to be registered before the script reaches their syscall.
const std::u16string kIllegal = u"不正な命令が実行されました";
const std::u16string kDivide = u"ゼロ除算例外が発生しました";

// A std::u16string must not be built from null, so a missing message becomes the text "(null)".
// Tests can then compare and print both outcomes in the same way.
std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string(u"(null)");
}

// Pairs of flags pin down which message wins. 0x400 and 0x800 go before 0x1000, 0x1000 goes before
// the context's own text (0x10000), and both that text and 0x100 go before 0x1. The own text is
// set up front, so the null results also show that it is not used unless its flag is raised.
TEST(ShellMessages, FlagsToMessages) {
    Program program("nop");
    ContextShell& shell = *program.shell;
    shell.context.SetMessage(u"own text");
    const struct {
        u32 flags;
        const char16_t* message;
    } cases[] = {
        {0x2000, nullptr},
        {0, nullptr},
        {0x1, u"処理されないスタック拡張例外が発生しました"},
        {0x2, u"処理されない far jump 例外が発生しました"},
        {0x4, u"object mode 例外が発生しました"},
        {0x8, u"処理されないシステムコール例外が発生しました"},
        {0x1 | 0x100, u"メモリ読み込み例外が発生しました"},
        {0x200, u"メモリ書き出し例外が発生しました"},
        {0x400 | 0x1000, u"スタックオーバーフロー例外が発生しました"},
        {0x800 | 0x1000, u"不正な命令が実行されました"},
        {0x1000 | 0x10000, u"ゼロ除算例外が発生しました"},
        {0x10000 | 0x1, u"own text"},
        {0x40000000, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(shell.GetExceptionMessage(c.flags)), Text(c.message)) << c.flags;
}

// On entry [sp] holds the return address, so the first argument lies at sp+8: 41 is loaded, #one
// is added and acc ends as 42. The second argument is never read but has to be dropped as well.
TEST(ShellExecute, AReturnToTheHostEndsTheRunAndDropsTheArguments) {
    Program program("main: load.64 acc,[sp+8]\nadd acc,#one\nret\n");
    ASSERT_TRUE(program.Ok());
    Context& c = program.Context();
    // Taken before the call, so the later comparison covers both arguments and the return address
    // together.
    const u32 sp = c.SpOffset();
    EXPECT_EQ(program.shell->Call(0, 0, {41, 7}), nullptr);
    EXPECT_EQ(c.r[0], 42u);
    EXPECT_EQ(c.runMode, u32{kRunFinished});
    EXPECT_EQ(c.SpOffset(), sp);
    EXPECT_TRUE(program.machine.reported.empty());
}

TEST(ShellExceptions, AFaultWithoutAFrameEndsTheRunWithItsMessage) {
    Program program("div r1,#zero\nret\n");
    Context& c = program.Context();
    // Zero in the frame register means that there is no handler, so the fault has to end the run.
    c.r[kRegXp] = 0;
    EXPECT_EQ(Text(program.shell->Call(0)), kDivide);
    // The message goes two ways, back to the caller and once to the machine. The size is asserted
    // first because the next line indexes the list.
    ASSERT_EQ(program.machine.reported.size(), 1u);
    EXPECT_EQ(program.machine.reported[0], kDivide);
}

TEST(ShellExceptions, AFaultIsRaisedIntoTheFrame) {
    // The script itself points xp at a frame of two 64-bit words, the first being the handler's
    // address. The handler copies r144 to acc so that the host can see it, and its ret ends the
    // run normally, which is why Call returns null in spite of the division.
    Program program(
        "main:    move xp,@global:frame\n"
        "         div r1,#zero\n"
        "         ret\n"
        "handler: move acc,r144\n"
        "         ret\n"
        ".section global\n"
        "frame:   .u64 @code:handler, 0\n");
    ASSERT_TRUE(program.Ok()) << program.error;
    Context& c = program.Context();
    EXPECT_EQ(program.shell->Call(0), nullptr);
    // The exception code arrives sign-extended: the 32-bit value 0x80000000 fills the upper half
    // of the register with ones.
    EXPECT_EQ(c.r[0], 0xFFFFFFFF80000000ull);
    EXPECT_EQ(c.r[146], 0u);
    EXPECT_EQ(c.r[147], 0u);
    // r145 is the script address of a buffer holding the message.
    const char16_t* text = static_cast<const char16_t*>(c.MapPointer(c.r[145], 2));
    ASSERT_TRUE(text);
    EXPECT_EQ(std::u16string(text), kDivide);
    // The top byte of a script address selects the kind of segment. Code has 1 and global data has
    // 4 in these tests, while the message buffer has 7.
    EXPECT_EQ(c.r[145] >> 56, 7u);
}

// A frame whose handler cannot run ends the run instead of raising into
// the same frame for ever.
TEST(ShellExceptions, AFrameWhoseHandlerCannotRunEndsTheRun) {
    // The handler is itself an illegal byte and xp still points at the same frame when it faults.
    // The message expected is that of the second fault, not that of the division.
    Program illegal(
        "main:    move xp,@global:frame\n"
        "         div r1,#zero\n"
        "handler: .byte 0x91\n"
        ".section global\n"
        "frame:   .u64 @code:handler, 0\n");
    ASSERT_TRUE(illegal.Ok()) << illegal.error;
    EXPECT_EQ(Text(illegal.shell->Call(0)), kIllegal);
    // Here the handler's address names code segment 0x01000007, which is not loaded, so the
    // failure comes from jumping to the handler before any of its code runs.
    Program missing(
        "main:    move xp,@global:frame\n"
        "         div r1,#zero\n"
        ".section global\n"
        "frame:   .u64 0x0100000700000000, 0\n");
    ASSERT_TRUE(missing.Ok()) << missing.error;
    EXPECT_EQ(Text(missing.shell->Call(0)), u"命令ポインタが不正です");
}

// A native leaves its result in r[0], which the script reads as acc, and returns null for success.
// It does not take its arguments off the stack.
const char16_t* AddNative(Context* c, const u64* args) {
    c->r[0] = args[0] + args[1];
    return nullptr;
}
// Any text returned by a native ends the run and becomes the result of Call.
const char16_t* FailingNative(Context*, const u64*) {
    return u"native failed";
}

// The two pushed ones add up to 2. The script has to drop its 16 bytes of arguments itself before
// ret, which would otherwise take a pushed value for the return address. The other two entry
// points are reached by passing their label offsets to Call.
TEST(ShellNatives, NativesByNameResultsMessagesAndMissingOnes) {
    Program program(
        "       push #one\n"
        "       push #one\n"
        "       syscall Test::Add\n"
        "       add.sp 16\n"
        "       ret\n"
        "fail:  syscall Test::Fail\n"
        "       ret\n"
        "none:  syscall Test::Missing\n"
        "       ret\n");
    ASSERT_TRUE(program.Ok()) << program.error;
    program.machine.AddNative(u"Test::Add", AddNative);
    program.machine.AddNative(u"Test::Fail", FailingNative);
    EXPECT_EQ(program.shell->Call(0), nullptr);
    EXPECT_EQ(program.Context().r[0], 2u);
    EXPECT_EQ(Text(program.shell->Call(program.Label("fail"))), u"native failed");
    EXPECT_EQ(Text(program.shell->Call(program.Label("none"))),
              u"system call empty vector (Test::Missing)");
    // Without a machine there is nobody to ask.
    ContextShell& shell = *program.shell;
    ULCZerova2::VirtualMachine* machine = shell.context.machine;
    shell.context.machine = nullptr;
    // When the handler is called directly, the failure shows as a state flag and the text stays in
    // the context instead of being returned.
    EXPECT_EQ(shell.OnSystemCall(kStateSystemCall), u32{kStateMessage});
    EXPECT_EQ(Text(shell.context.message), u"仮想マシンが見つかりません");
    shell.context.machine = machine;
}

// What the last call of the recording native saw in every slot it may read.
u64 seenSlots[ULCZerova2::kNativeArgumentSlots];

// Copies every slot a native may read, because the argument pointer is only good for use during
// the call.
const char16_t* RecordingNative(Context*, const u64* args) {
    std::memcpy(seenSlots, args, sizeof seenSlots);
    return nullptr;
}

TEST(ShellNatives, ANativeReadsNoSlotPastTheStackWindow) {
    // SP at the window's end, a few bytes before it, and not 8-aligned: the
    // slots inside the window arrive as they are, every further one as 0.
    const struct {
        // With 12 bytes left, slot 0 takes the last four bytes of the first value and the first
        // four of the second, giving 0x2222222211111111. Slot 1 gets the remaining four bytes, and
        // its upper half is filled with zeros: 0x22222222.
        u32 below;  // bytes between SP and the window's end
        u64 slot0, slot1;
    } cases[] = {
        {0, 0, 0},
        {8, 0x2222222222222222, 0},
        {16, 0x1111111111111111, 0x2222222222222222},
        {12, 0x2222222211111111, 0x22222222},
    };
    for (const auto& k : cases) {
        Program program("syscall Test::Record\n.byte 0xFD\n");
        ASSERT_TRUE(program.Ok()) << program.error;
        program.machine.AddNative(u"Test::Record", RecordingNative);
        Context& c = program.Context();
        // SP starts at the window's end while the stack is empty, so the two known values go into
        // the last 16 bytes below it.
        const u64 end = c.r[kRegSp];
        const u64 top[2] = {0x1111111111111111, 0x2222222222222222};
        std::memcpy(c.MapPointer(end - 16, 16), top, 16);
        c.r[kRegSp] = end - k.below;
        // The interpreter stops at the syscall and the test hands it to the shell itself. Going
        // through Call would push a return address and move SP away from the position under test.
        ASSERT_EQ(program.RunFrom(0), u32{kStateSystemCall});
        // The filler differs from every expected value, so a native that did not run cannot pass
        // for one that read zeros.
        std::memset(seenSlots, 0xAB, sizeof seenSlots);
        EXPECT_EQ(program.shell->OnSystemCall(kStateSystemCall), 0u) << k.below;
        EXPECT_EQ(seenSlots[0], k.slot0) << k.below;
        EXPECT_EQ(seenSlots[1], k.slot1) << k.below;
        for (u32 i = 2; i < ULCZerova2::kNativeArgumentSlots; ++i)
            EXPECT_EQ(seenSlots[i], 0u) << k.below << " slot " << i;
    }
}

// A native is given only the context and its arguments, so this is how it reaches the shell whose
// stack it pushes onto. It is null outside the test that uses it.
ContextShell* growingShell = nullptr;

// Pushes as many slots as the stack window holds (the stack moves to a
// block twice as large) or one slot (it stays), then drops them again.
template <bool kGrow>
const char16_t* PushingNative(Context* c, const u64*) {
    // A 64-byte window gives 8 slots. The return address and the script's own value already take
    // up part of it, so 8 more cannot fit and the stack has to grow.
    const std::vector<u64> values(kGrow ? c->stackWindow.length / 8 : 1);
    const int count = static_cast<int>(values.size());
    if (const char16_t* m = growingShell->PushValues(values.data(), count))
        return m;
    (void)growingShell->FreeStack(count);
    return nullptr;
}

TEST(ShellNatives, AfterANativeMovedTheStackTheScriptUsesItsNewPlace) {
    // The script keeps a value on its stack across natives that move the
    // stack (the window must be derived again) and natives that do not.
    Program program(
        "       push r1\n"
        "       syscall Test::Grow\n"
        "       syscall Test::Keep\n"
        "       syscall Test::Grow\n"
        "       syscall Test::Keep\n"
        "       load.64 acc,[sp]\n"
        "       add.sp 8\n"
        "       ret\n",
        64);
    ASSERT_TRUE(program.Ok()) << program.error;
    program.machine.AddNative(u"Test::Grow", PushingNative<true>);
    program.machine.AddNative(u"Test::Keep", PushingNative<false>);
    // Has to be set before Call, since the natives dereference it without a check.
    growingShell = program.shell.get();
    program.Context().r[1] = 0x1234;
    EXPECT_EQ(Text(program.shell->Call(0)), u"(null)");
    EXPECT_EQ(program.Context().r[0], 0x1234u);
    // Each of the two Grow calls asks for a whole window on top of what is in use, so each one has
    // to extend the stack.
    EXPECT_GE(program.shell->extensions, 2u);
    growingShell = nullptr;
}

TEST(ShellFarJumps, ToAMissingSegmentIsABadInstructionPointer) {
    Program program("jump r1\n");
    // The upper 32 bits of an address are the segment handle and the lower 32 the offset. Handle
    // 0x01000005 is not loaded, so the jump leaves the current segment and finds no target.
    program.Context().r[1] = u64{0x01000005} << 32;
    EXPECT_EQ(Text(program.shell->Call(0)), u"命令ポインタが不正です");
}

TEST(ShellSleep, SleepingCountsFrames) {
    Program program("move acc,#one\nret\n");
    ContextShell& shell = *program.shell;
    Context& c = shell.context;
    // Run continues from whatever the context holds, so the start address and the sleeping mode
    // are put in by hand.
    c.ip = u64{kCodeHandle} << 32;
    c.StoreRunMode(kRunSleeping);
    c.sleepCount = 2;
    EXPECT_EQ(shell.Run(), 0u);  // still asleep: nothing ran
    EXPECT_EQ(c.IpOffset(), 0u);
    EXPECT_EQ(c.sleepCount, 1);
    EXPECT_EQ(shell.CountSleepFrame(), 0);
    // Counts of 0 and 1 both give 0: no further frame has to be waited for.
    for (i64 count : {i64{0}, i64{1}}) {
        c.sleepCount = count;
        EXPECT_EQ(shell.CountSleepFrame(), 0);
    }
    // A negative count is not counted down. However often a frame is counted, the result stays 5
    // and the script stays asleep.
    c.sleepCount = -1;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(shell.CountSleepFrame(), 5);
    EXPECT_EQ(c.sleepCount, -1);
}

TEST(ShellPushes, ValuesBytesAndStrings) {
    Program program("nop");
    ContextShell& shell = *program.shell;
    Context& c = shell.context;
    const u32 top = c.SpOffset();
    int slots = 0;
    // Three letters and the terminator are four 2-byte characters, exactly one 8-byte slot. Seven
    // letters and the terminator take 16 bytes, so two slots.
    EXPECT_EQ(shell.PushString(&slots, u"abc", -1), nullptr);
    EXPECT_EQ(slots, 1);
    EXPECT_EQ(c.SpOffset(), top - 8);
    const char16_t* pushed = static_cast<const char16_t*>(c.MapPointer(c.r[kRegSp], 8));
    EXPECT_EQ(std::u16string(pushed), u"abc");
    EXPECT_EQ(shell.PushString(&slots, u"abcdefg", 2), nullptr);  // whole text
    EXPECT_EQ(slots, 2);
    // Null and empty text still take one slot, so the callee finds an argument in its place. A
    // length of 0 has the same effect on a text that is not empty.
    for (const char16_t* none : {static_cast<const char16_t*>(nullptr), u""}) {
        EXPECT_EQ(shell.PushString(&slots, none, -1), nullptr);
        EXPECT_EQ(slots, 1);
    }
    EXPECT_EQ(shell.PushString(&slots, u"xyz", 0), nullptr);
    EXPECT_EQ(slots, 1);
    // Starts as 1 so that the check can only pass if the slot really was read as zero.
    u64 zero = 1;
    std::memcpy(&zero, c.MapPointer(c.r[kRegSp], 8), 8);
    EXPECT_EQ(zero, 0u);
    const u64 values[3] = {1, 2, 3};
    EXPECT_EQ(shell.PushValues(values, 3), nullptr);
    // The values lie in array order, the first at SP, so the script sees the block as an ordinary
    // array.
    const u64* block = static_cast<const u64*>(c.MapPointer(c.r[kRegSp], 24));
    EXPECT_EQ(block[0], 1u);
    EXPECT_EQ(block[2], 3u);
    // The argument counts slots but the result counts bytes: 3 * 8 = 24.
    EXPECT_EQ(shell.FreeStack(3), 24);
    // Five bytes are rounded up to one full slot, which keeps SP on a multiple of 8.
    EXPECT_EQ(shell.PushBytes(&slots, "12345", 5), nullptr);
    EXPECT_EQ(slots, 1);
    void* out = &slots;
    // A request for nothing succeeds and leaves the caller's pointer as it was.
    EXPECT_EQ(shell.AllocateStack(&out, 0), nullptr);
    EXPECT_EQ(out, &slots);
}

TEST(ShellStack, PushesGrowTheStackUntilItsLimit) {
    Program program("nop", 16, 64);
    ContextShell& shell = *program.shell;
    Context& c = shell.context;
    const u32 top = c.SpOffset();
    const u64 values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(shell.PushValues(values, 4), nullptr);  // 16 -> 32 -> 64 bytes
    EXPECT_GE(program.shell->extensions, 1u);
    // 32 bytes are in use and 64 more are asked for. The 96 bytes exceed the limit of 64, so the
    // push is refused as a whole.
    EXPECT_EQ(Text(shell.PushValues(values, 8)), u"スタックオーバーフローが発生しました");
    EXPECT_EQ(c.SpOffset(), top - 32);  // the failed push left SP as it was
}

TEST(ShellStack, RecursionExtendsTheStackOrOverflows) {
    // r1 counts down because #fill is all ones, that is -1, and the recursion ends when it reaches
    // zero. The return addresses of 100 levels alone need 800 bytes, which is too much for the
    // limit of 256 but far below 65536. The saved registers come on top of that.
    const char* source =
        "count: move r2,r1\n"
        "       cmp.ne r2,#zero\n"
        "       cjump r2,go\n"
        "       ret\n"
        "go:    add r1,#fill\n"
        "       push r16,8\n"
        "       call count\n"
        "       pop r16,8\n"
        "       ret\n";
    Program deep(source, 64, 1 << 16);
    deep.Context().r[1] = 100;
    EXPECT_EQ(Text(deep.shell->Call(0)), u"(null)");
    EXPECT_GT(deep.shell->extensions, 0u);
    Program shallow(source, 64, 256);
    shallow.Context().r[1] = 100;
    EXPECT_EQ(Text(shallow.shell->Call(0)), u"スタックオーバーフロー例外が発生しました");
}

std::vector<std::string>* lines = nullptr;
// The hook has no user argument, so it finds its target through the pointer above, which must be
// set for as long as the hook is installed.
void Capture(const char* text) {
    lines->push_back(text);
}

TEST(ShellCalls, CallVirtualReadsTheTableOrSaysWhyNot) {
    Program program(
        "first:  move acc,#one\n ret\n"
        "second: load.64 acc,[sp+8]\n ret\n"
        ".section global\n"
        "object: .u64 @global:table\n"
        "table:  .u64 @code:first, @code:second\n");
    ASSERT_TRUE(program.Ok()) << program.error;
    ContextShell& shell = *program.shell;
    const u64 arg = 77;
    // The object's first word leads to the table, and index 1 picks the second entry. That
    // function returns its argument, so 77 proves both the lookup and the passing of arguments.
    EXPECT_EQ(shell.CallVirtual(0, 0x04000000, 1, &arg, 1), nullptr);
    EXPECT_EQ(shell.context.r[0], 77u);
    std::vector<std::string> captured;
    lines = &captured;
    auto previous = nbx::platform::SetDebugOutputHook(Capture);
    EXPECT_EQ(shell.CallVirtual(0x10, 0x07000055, 2, nullptr, 0), nullptr);
    // The global section is 24 bytes long and the table starts at offset 8, so entry 9 would lie
    // at 8 + 9 * 8 = 80, outside the segment. The call is skipped with a debug line and still
    // returns null.
    EXPECT_EQ(shell.CallVirtual(0, 0x04000000, 9, nullptr, 0), nullptr);
    // Restored before the assertions, because a failing ASSERT leaves the test at once and the
    // hook would then outlive the vector it writes to.
    nbx::platform::SetDebugOutputHook(previous);
    lines = nullptr;
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0], "invalid object 07000055:00000010 to call virtual #2\n");
    EXPECT_EQ(captured[1], "invalid index 04000000:00000000 to call virtual #9\n");
}

// A trap nobody moves past would run again forever: it is raised as an
// illegal instruction instead.
TEST(ShellTraps, ATrapNobodyMovesPastIsIllegal) {
    Program program(".byte 0xFD\nret\n");
    EXPECT_EQ(Text(program.shell->Call(0)), kIllegal);
    // A handler that moves IP past the trap lets the run go on.
    program.machine.trapHandler = [](Context* c, u32 flags) {
        c->ClearState(kStateTrap);
        // IP still points at the trap, which is one byte long. Adding 1 makes the run continue at
        // ret.
        c->SetIpOffset(c->IpOffset() + 1);
        c->r[0] = 5;
        return flags & ~u32{kStateTrap};
    };
    EXPECT_EQ(program.shell->Call(0), nullptr);
    EXPECT_EQ(program.Context().r[0], 5u);
    // One that leaves the trap pending ends the run without a message.
    program.machine.trapHandler = [](Context*, u32 flags) { return flags; };
    EXPECT_EQ(program.shell->Call(0), nullptr);
}

// Preparing the segments clears fault bits but keeps a run-mode change
// another thread asked for, so that the loop still stops for it.
TEST(ShellExecute, LoadSegmentsKeepsARequestedRunModeChange) {
    Program program("nop");
    Context& c = program.Context();
    c.ip = u64{kCodeHandle} << 32;
    c.RaiseState(kStateReadFault | kStateMessage);
    c.SetRunMode(kRunSuspended);
    program.shell->LoadSegments();
    EXPECT_EQ(c.state, u32{kStateRunModeChange});
    // Code segment 0x01000009 does not exist, so preparing it asks for a far jump, and the run
    // mode change from before is still pending beside it.
    c.ip = u64{0x01000009} << 32;
    program.shell->LoadSegments();
    EXPECT_EQ(c.state, u32{kStateRunModeChange | kStateFarJump});
}

// Bytes that are no instruction fall into two groups with different messages: 0x42 is reported as
// object mode, 0x9F as an illegal instruction.
TEST(ShellExecute, ObjectModeAndIllegalInstructionsAreRaised) {
    Program program(".byte 0x42\n");
    EXPECT_EQ(Text(program.shell->Call(0)), u"object mode 例外が発生しました");
    Program illegal(".byte 0x9F\n");
    EXPECT_EQ(Text(illegal.shell->Call(0)), kIllegal);
}

}  // namespace
}  // namespace context_shell_test
