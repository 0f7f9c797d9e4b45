// The execution context: reset presets, the layout, the descriptor caches
// and lookups, MapPointer's bounds, messages, run modes and the register
// dump.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/platform/platform.h"
#include "vm/processor/context_layout.h"
#include "vm/tests/support/program.h"

namespace context_test {
namespace {

using namespace ULCZerova2Processor;
using ULCZerova2::Testing::Program;

// Registers, state bits and descriptors of a freshly built Program are set by hand, and then
// mostly a single context method is called and its effect checked. Only the cache test executes
// script code, entering the interpreter repeatedly without preparing the segments in between. The
// register dump can be seen only through the debug output hook, which passes its lines on through
// this pointer. It therefore has to be set before the hook is installed and cleared after the hook
// is removed.
std::vector<std::string>* captured = nullptr;
// Each line is copied into a string, so the text need not outlive the call.
void ContextCapture(const char* text) {
    captured->push_back(text);
}

TEST(ContextReset, PresetsAndTables) {
    Program program("nop");
    ASSERT_TRUE(program.Ok());
    Context& c = program.Context();
    // The fields are made dirty first, so that the zeros found afterwards come from Reset and not
    // from construction.
    c.r[0] = 5;
    c.ip = 0x0700000000000033;
    c.nativeNumber = 9;
    c.RaiseState(kStateTrap);
    c.Reset(0x0700000000001000);
    EXPECT_EQ(c.r[0], 0u);
    EXPECT_EQ(c.r[240], 0u);
    EXPECT_EQ(c.r[241], 1u);
    EXPECT_EQ(c.r[242], ~u64{0});
    EXPECT_EQ(c.r[243], 0xFFFFFFFFu);
    EXPECT_EQ(c.r[244], 0xFFFFu);
    EXPECT_EQ(c.r[245], 0xFFu);
    // These two are the bit patterns of the doubles 1.0 and pi, stored as raw 64-bit values.
    EXPECT_EQ(c.r[249], 0x3FF0000000000000ull);
    EXPECT_EQ(c.r[250], 0x400921FB54442D18ull);
    EXPECT_EQ(c.r[kRegSp], 0x0700000000001000ull);
    // Reset replaces the segment handle by that of the code segment but keeps the offset, here
    // 0x33.
    EXPECT_EQ(c.ip, 0x0100000000000033ull);  // the offset is the caller's
    EXPECT_EQ(c.state, 0u);
    EXPECT_EQ(c.nativeNumber, 0u);
    EXPECT_EQ(c.runMode, 0u);
    EXPECT_EQ(c.codeBase, nullptr);
    EXPECT_NE(c.dispatch[0xA0], nullptr);
    EXPECT_NE(c.readRoutines[7], nullptr);
    EXPECT_EQ(c.writeRoutines[5], c.writeRoutines[1]);
    // The stop request bit is masked out, so the test holds whether or not it is set.
    EXPECT_EQ(c.stopWord->load() & ~u32{kStateStopRequest}, 0u);
    // The context of a shell on the heap starts on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&c) % 16, 0u);
    // r[2] lies 16 bytes after r[0], so this alignment carries over to every even register.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&c.r[2]) % 16, 0u);
}

TEST(ContextLookups, MapPointerHoldsTheWholeRangeInside) {
    Program program("nop\n.section global\n.zero 16\n");
    ASSERT_TRUE(program.Ok());
    Context& c = program.Context();
    const u64 global = u64{0x04000000} << 32;
    unsigned char* data = program.module->globalImage.data;
    EXPECT_EQ(c.MapPointer(global, 16), data);
    // 12 + 4 = 16 just fits into the 16-byte section, while 13 + 4 = 17 does not.
    EXPECT_EQ(c.MapPointer(global + 12, 4), data + 12);
    EXPECT_EQ(c.MapPointer(global + 13, 4), nullptr);
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1 and would look like a small, valid end.
    EXPECT_EQ(c.MapPointer(global + 0xFFFFFFFF, 2), nullptr);
    EXPECT_EQ(c.MapPointer(u64{0x02000000} << 32, 1), nullptr);
    const ULCZerova2::BufferObject& stack = program.shell->Stack();
    // The stack's offsets start at its base, not at 0. One byte below it, the distance from the
    // base wraps to a huge number and has to be refused, although the range reaches into the
    // stack.
    const u64 below = u64{stack.handle} << 32 | (stack.base - 1);
    EXPECT_EQ(c.MapPointer(below, 4), nullptr);
    EXPECT_EQ(c.MapPointer(below + 1, 4), stack.data);
}

TEST(ContextLookups, AFailedLookupLeavesAnEmptyDescriptor) {
    Program program("nop");
    ASSERT_TRUE(program.Ok());
    Context& c = program.Context();
    // The descriptor starts with a plausible length, so one left behind by a failed lookup would
    // show.
    MemoryBlockInfo d = {0x04000000, 0, 100, 0, nullptr, 0};
    EXPECT_EQ(c.segmentLookup(&c, &d, 0, 0x03000000), 0);
    EXPECT_EQ(d.length, 0u);
    EXPECT_EQ(c.translate(&c, &d, 0, 0x0A000001), 0);
    EXPECT_EQ(d.length, 0u);
    EXPECT_EQ(c.segmentLookup(&c, &d, 0, 0x01000000), 1);
    EXPECT_EQ(d.handle, 0x01000000u);
    // The code segment holds a single nop, hence one byte.
    EXPECT_EQ(d.length, 1u);
}

// A failed lookup into a cache entry must not leave a stale entry that
// faults a valid segment sharing it.
TEST(ContextLookups, AFailedLookupDoesNotSpoilTheCacheEntryOfAnotherSegment) {
    Program program(
        "load.64 r3,[r1]\n.byte 0xFD\n"
        ".section global\n.u64 42\n");
    ASSERT_TRUE(program.Ok());
    Context& c = program.Context();
    const u64 good = u64{0x04000000} << 32;  // cache entry 0
    const u64 bad = u64{0x08000010} << 32;   // entry 0 as well, no object
    c.r[1] = good;
    EXPECT_EQ(program.RunFrom(0), u32{kStateTrap});
    // State bits from the last run would stop the next one, and IP has moved on, so both are reset
    // before each further run.
    c.StoreState(0);
    c.r[1] = bad;
    c.ip = u64{kCodeHandle} << 32;
    EXPECT_EQ(c.ExecuteCore(), u32{kStateReadFault});  // caches kept: no LoadSegments
    c.StoreState(0);
    c.r[1] = good;
    c.ip = u64{kCodeHandle} << 32;
    // Reaching the trap shows that the load went through again. An entry spoiled by the bad
    // address would end in a read fault here.
    EXPECT_EQ(c.ExecuteCore(), u32{kStateTrap});
    EXPECT_EQ(c.r[3], 42u);
}

TEST(ContextMessages, SetMessageOwnsACopy) {
    Program program("nop");
    Context& c = program.Context();
    std::u16string text = u"message";
    c.SetMessage(text.c_str());
    // Changing the source afterwards tells a copy from a kept pointer.
    text[0] = u'X';
    EXPECT_EQ(std::u16string(c.message), u"message");
    EXPECT_EQ(c.state & kStateMessage, u32{kStateMessage});
    // Null withdraws the message, and the state bit goes with it, so the two stay in step.
    c.SetMessage(nullptr);
    EXPECT_EQ(c.message, nullptr);
    EXPECT_EQ(c.state & kStateMessage, 0u);
}

TEST(ContextMessages, SetRunModeRequestsAStop) {
    Program program("nop");
    Context& c = program.Context();
    c.StoreRunMode(kRunRunning);
    // The return value is the mode that was replaced, not the new one.
    EXPECT_EQ(c.SetRunMode(kRunSuspended), u32{kRunRunning});
    EXPECT_EQ(c.runMode, u32{kRunSuspended});
    EXPECT_EQ(c.state & kStateRunModeChange, u32{kStateRunModeChange});
}

TEST(ContextMessages, DumpRegistersWritesIpAndSixtyFourLines) {
    Program program("nop");
    Context& c = program.Context();
    c.ip = 0x0100000200000010;
    c.r[1] = 0x1122334455667788;
    std::vector<std::string> lines;
    captured = &lines;
    auto previous = nbx::platform::SetDebugOutputHook(ContextCapture);
    c.DumpRegisters();
    nbx::platform::SetDebugOutputHook(previous);
    captured = nullptr;
    // One line for ip and 256 / 4 = 64 lines of four registers each.
    ASSERT_EQ(lines.size(), 65u);
    EXPECT_EQ(lines[0], "ip=01000002:00000010\n");
    EXPECT_EQ(lines[1],
              "r0=00000000:00000000 r1=11223344:55667788 r2=00000000:00000000 "
              "r3=00000000:00000000\n");
    EXPECT_EQ(lines[63],
              "r248=00000000:00000000 r249=3FF00000:00000000 r250=400921FB:54442D18 "
              "r251=00000000:00000000\n");
}

}  // namespace
}  // namespace context_test
