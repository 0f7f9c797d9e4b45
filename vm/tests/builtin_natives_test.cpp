// Built-in natives: lookup by exact name, formatting into short and long
// buffers and from value arrays at the end of their block, rounding,
// invalid pointers, exceptions, the system lock's time-out and what
// object_delete may release.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "runtime/thread/process_locks.h"
#include "vm/machine/native_tables.h"
#include "vm/tests/support/machine_program.h"

namespace builtin_natives_test {
namespace {

using namespace ULCZerova2;
using namespace ULCZerova2Processor;
using ULCZerova2::Testing::MachineProgram;

// Registers hold a double as its raw 64 bits, so arguments and results are compared as integers.
// Bits(1.5) is not 1 but the bit pattern of 1.5.
u64 Bits(double x) {
    u64 b;
    std::memcpy(&b, &x, 8);
    return b;
}

// Calls a native directly, without the processor. The list's elements serve as the argument slots,
// and nothing tells the native how many there are, so a test must pass as many as the native
// reads. Null means no message; the result is then in r[0]. An unknown name fails the test and
// returns a text instead of calling through null.
const char16_t* Builtin(const char16_t* name, Context& c, std::initializer_list<u64> args) {
    NativeFunction f = FindBuiltinNative(name);
    EXPECT_NE(f, nullptr) << std::string(name, name + std::char_traits<char16_t>::length(name));
    return f ? f(&c, args.begin()) : u"missing";
}

TEST(BuiltinLookup, ExactNamesOnly) {
    EXPECT_NE(FindBuiltinNative(u"malloc"), nullptr);
    EXPECT_EQ(FindBuiltinNative(u"Malloc"), nullptr);
    EXPECT_EQ(FindBuiltinNative(u"malloc2"), nullptr);
    for (const char16_t* name : {u"SSystem::Assert", u"vsprintf_s", u"SSystem::AtomicXor", u"atan2",
                                 u"object_shared_new", u"SSystem::MessageBox"})
        EXPECT_NE(FindBuiltinNative(name), nullptr);
}

TEST(BuiltinFormat, SprintfIntoShortAndLongBuffers) {
    // The five registers pushed become the native's argument slots: buffer, count, format and two
    // values. Five slots of 8 bytes make the 40 that add.sp takes off again.
    MachineProgram p("f: push r1,5\n syscall sprintf_s\n add.sp 40\n ret\n");
    ASSERT_TRUE(p.Ok()) << p.error;
    const u64 format = p.NewText(u"%s%d");
    const u64 value = p.NewText(u"abcdefghi");
    // The full text is "abcdefghi0", ten characters. With a count of 4, four characters are stored
    // without a closing zero and 4 is returned; with 20, the result is 10 and eleven characters
    // are stored, the closing zero included.
    for (const auto& [count, r0, copied] : {std::tuple{4u, 4u, 4u}, std::tuple{20u, 10u, 11u}}) {
        const u64 buffer = p.NewBlock(64);
        // The filler makes a stray write visible: a character that was not touched reads as
        // 0xEEEE.
        std::memset(p.Host<u8>(buffer, 64), 0xEE, 64);
        Context& c = p.Ctx();
        c.r[1] = buffer;
        c.r[2] = count;
        c.r[3] = format;
        c.r[4] = value;
        c.r[5] = 0;
        ASSERT_EQ(p.Call("f"), nullptr);
        EXPECT_EQ(c.r[0], r0);
        const char16_t* out = p.Host<char16_t>(buffer, 64);
        // Both strings are built with an explicit length, because the closing zero is part of the
        // comparison and would otherwise end the text.
        EXPECT_EQ(std::u16string(out, copied),
                  std::u16string(u"abcdefghi0\0", 11).substr(0, copied));
        EXPECT_EQ(out[copied], 0xEEEE);  // nothing beyond
    }
}

TEST(BuiltinFormat, VsprintfReadsNoSlotPastItsBlock) {
    MachineProgram p("f: ret\n");
    ASSERT_TRUE(p.Ok());
    Context& c = p.Ctx();
    const u64 buffer = p.NewBlock(64);
    const u64 values = p.NewBlock(8);  // one slot only
    *p.Host<u64>(values) = 5;
    const u64 format = p.NewText(u"%d,%d,%s");
    // The block holds the value for the first %d only. The slots after it count as 0, which prints
    // as "0" for %d and as "(null)" for %s.
    ASSERT_EQ(Builtin(u"vsprintf_s", c, {buffer, 32, format, values}), nullptr);
    EXPECT_EQ(std::u16string(p.Host<char16_t>(buffer, 64)), u"5,0,(null)");
    EXPECT_EQ(Builtin(u"vsprintf_s", c, {buffer, 32, format, 0}), nullptr);
    EXPECT_EQ(c.r[0], ~u64{0});
    // The handle 0x07FFFFFF names no object. Like the null value array before it, a bad format
    // gives -1 in r[0] and no message, so the script goes on.
    EXPECT_EQ(Builtin(u"vsprintf_s", c, {buffer, 32, 0x07FFFFFFull << 32, values}), nullptr);
    EXPECT_EQ(c.r[0], ~u64{0});
}

TEST(BuiltinMaths, RoundingAndAbsoluteValues) {
    MachineProgram p("f: ret\n");
    Context& c = p.Ctx();
    // The rounding natives return an integer, while fabs and sqrt return the bits of a double.
    // Here round takes -2.5 to -2, where C's round would give -3, and a value too large for 64
    // bits, such as 1e300, gives 0x8000000000000000.
    const struct {
        const char16_t* name;
        double in;
        u64 out;
    } cases[] = {
        {u"round", -2.5, static_cast<u64>(-2)},
        {u"round", 3.5, 4},
        {u"floor", -2.5, static_cast<u64>(-3)},
        {u"floor", 1e300, 0x8000000000000000ull},
        {u"fabs", -1.5, Bits(1.5)},
        {u"sqrt", 9.0, Bits(3.0)},
    };
    for (const auto& k : cases) {
        ASSERT_EQ(Builtin(k.name, c, {Bits(k.in)}), nullptr);
        EXPECT_EQ(c.r[0], k.out);
    }
    ASSERT_EQ(Builtin(u"pow", c, {Bits(2.0), Bits(10.0)}), nullptr);
    EXPECT_EQ(c.r[0], Bits(1024.0));
}

TEST(BuiltinPointers, InvalidPointersChangeNothing) {
    MachineProgram p("f: ret\n");
    Context& c = p.Ctx();
    const u64 block = p.NewBlock(16);
    const u64 wild = 0x07FFFFF0ull << 32;
    // Any value but 0 will do: it shows that the 0 expected below was written by the native and
    // not left over.
    c.r[0] = 9;
    ASSERT_EQ(Builtin(u"memmove", c, {block, wild, 8}), nullptr);
    EXPECT_EQ(c.r[0], 0u);
    ASSERT_EQ(Builtin(u"memmove", c, {block, block + 8, 9}), nullptr);  // past the end
    EXPECT_EQ(c.r[0], 0u);
    // The fill value is cut to its low byte, so 0x1AB stores 0xAB. The AtomicAdd check below
    // relies on this pattern in the block.
    ASSERT_EQ(Builtin(u"memset", c, {block, 0x1AB, 16}), nullptr);
    EXPECT_EQ(c.r[0], block);
    EXPECT_EQ(p.Host<u8>(block, 16)[15], 0xAB);
    ASSERT_EQ(Builtin(u"SSystem::AtomicXchg", c, {wild, 5}), nullptr);
    EXPECT_EQ(c.r[0], 0u);
    // The result is the sum, not the value that was in memory before.
    ASSERT_EQ(Builtin(u"SSystem::AtomicAdd", c, {block, 5}), nullptr);
    EXPECT_EQ(c.r[0], 0xABABABABABABABABull + 5);
    // These natives answer a bad pointer with a message instead of a 0 in r[0]. The date call
    // fails although its block exists, because only 8 bytes are left after the offset.
    EXPECT_EQ(std::u16string(Builtin(u"SSystem::GetMemoryStatus", c, {wild})),
              u"invalid pointer (SSystem::GetMemoryStatus)");
    EXPECT_EQ(std::u16string(Builtin(u"SSystem::CurrentLocalDate", c, {block + 8})),
              u"invalid pointer (SSystem::CurrentLocalDate)");
    EXPECT_EQ(Builtin(u"SSystem::GetPlatformInformation", c, {p.NewBlock(32)}), nullptr);
}

TEST(BuiltinExceptions, ThrowWithoutAFrame) {
    MachineProgram p("f: ret\n");
    Context& c = p.Ctx();
    // With XP at 0 there is no exception frame to jump to, so the throw ends in a message: a
    // standard one, or the text passed with the exception.
    c.r[kRegXp] = 0;
    EXPECT_EQ(std::u16string(Builtin(u"throw_exception", c, {1, 0, 0, 0})),
              u"処理されない例外がスローされました");
    const u64 text = p.NewText(u"own words");
    EXPECT_EQ(std::u16string(Builtin(u"throw_exception", c, {0x80000000u, text, 0, 0})),
              u"own words");
    // The 32-bit code is sign-extended into the exception register, so 0x80000000 arrives with its
    // upper half all ones.
    EXPECT_EQ(c.r[kRegException], 0xFFFFFFFF80000000ull);
}

TEST(BuiltinObjects, DeleteNeverReleasesContextsOrTheCaller) {
    MachineProgram p("f: ret\n");
    Context& c = p.Ctx();
    const u32 own = p.Thread().handle;
    EXPECT_EQ(own >> 24, 9u);
    // Deleting the calling thread's own object is ignored without a message; the lookup below must
    // still find it.
    ASSERT_EQ(Builtin(u"object_delete", c, {u64{own} << 32}), nullptr);
    EXPECT_EQ(p.vm->GetObject(own), &p.Thread());
    const u64 block = p.NewBlock(8);
    ASSERT_EQ(Builtin(u"object_delete", c, {block}), nullptr);
    EXPECT_EQ(p.vm->GetObject(static_cast<u32>(block >> 32)), nullptr);
    const int thread = p.vm->GetObjectImport(u"SSystem::Thread");
    // object_new takes the number of a class import, not a name. The new reference has 7 in its
    // top byte, the handle space, while the thread's handle has 9.
    ASSERT_EQ(Builtin(u"object_new", c, {static_cast<u64>(thread)}), nullptr);
    EXPECT_EQ(c.r[0] >> 56, 7u);
    const int none = p.vm->GetObjectImport(u"SSystem::Nothing");
    EXPECT_EQ(std::u16string(Builtin(u"object_new", c, {static_cast<u64>(none)})),
              u"object の生成に失敗しました");
}

TEST(BuiltinLocks, LockSystemTimesOutInSteps) {
    MachineProgram p("f: ret\n");
    Context& c = p.Ctx();
    // The run mode decides whether LockSystem waits at all, as the last call in this test shows.
    c.StoreRunMode(kRunRunning);
    std::atomic<bool> held{false}, release{false};
    // The lock has to be taken by another thread for the wait to time out. held is set after the
    // lock is taken, and the test waits for it; without that, LockSystem could get there first and
    // succeed.
    std::thread holder([&] {
        (void)SSystem::WaitProcessLock(SSystem::kInfiniteWait);
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        (void)SSystem::ProcessMutex.Unlock();
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(Builtin(u"SSystem::LockSystem", c, {25}), nullptr);
    // 4 reports the time-out, 0 below that the lock was taken, and 2 at the end that the context
    // is no longer running.
    EXPECT_EQ(c.r[0], 4u);
    release = true;
    holder.join();
    ASSERT_EQ(Builtin(u"SSystem::LockSystem", c, {~u64{0}}), nullptr);
    EXPECT_EQ(c.r[0], 0u);
    ASSERT_EQ(Builtin(u"SSystem::UnlockSystem", c, {}), nullptr);
    c.StoreRunMode(kRunFinished);
    // The lock is free at this point, so the 2 comes from the run mode alone and there is nothing
    // to unlock afterwards.
    ASSERT_EQ(Builtin(u"SSystem::LockSystem", c, {25}), nullptr);
    EXPECT_EQ(c.r[0], 2u);
}

}  // namespace
}  // namespace builtin_natives_test
