// Script threads: frame threads that sleep or not, free threads started
// twice and four at once, either kind restored from its record mid-body,
// the named-value table, stack growth, waiting, the thread record and the
// native stack a free thread gets.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/platform/platform.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "runtime/thread/script_stack.h"
#include "runtime/thread/thread_stack.h"
#include "vm/machine/native_tables.h"
#include "vm/processor/exclusive.h"
#include "vm/tests/support/machine_program.h"
#include "vm/tests/support/program.h"
#include "vm/tools/assembler.h"

namespace script_thread_test {
namespace {

using namespace ULCZerova2;
using namespace ULCZerova2Processor;
using ULCZerova2::Testing::MachineProgram;

// Methods: 0 body, 1 initialiser, 2 finaliser; each marks its word. The
// adder runs on four threads at once: its initialiser and finaliser count
// in words of their own through the atomic native (plain stores from four
// threads to one word would race).
const char* kMethods =
    "init:  move r2,@global:marks\n store.64 [r2],#one\n ret\n"
    "fini:  move r2,@global:marks\n store.64 [r2+16],#one\n ret\n"
    "sleepy: move r2,@global:marks\n store.64 [r2+8],#one\n"
    "       move r1,1\n push r1\n syscall SSystem::SleepFrame\n add.sp 8\n"
    "       push r1\n syscall SSystem::SleepFrame\n add.sp 8\n ret\n"
    "awake: move r2,@global:marks\n store.64 [r2+8],#one\n ret\n"
    "adder: move r5,@global:counter\n move r6,1\n move r7,1000\n"
    "loop:  push r5,2\n syscall SSystem::AtomicAdd\n add.sp 16\n"
    "       sub r7,#one\n move r11,r7\n cmp.ne r11,#zero\n cjump r11,loop\n ret\n"
    "adderInit: move r5,@global:adderStarts\n move r6,1\n"
    "       push r5,2\n syscall SSystem::AtomicAdd\n add.sp 16\n ret\n"
    "adderFini: move r5,@global:adderEnds\n move r6,1\n"
    "       push r5,2\n syscall SSystem::AtomicAdd\n add.sp 16\n ret\n"
    "spin:  move r1,1\n push r1\n syscall SSystem::SleepMilliSec\n add.sp 8\n jump spin\n"
    "waiter: move r2,@global:flag\n"
    "wait:  load.64 r3,[r2]\n cmp.ne r3,#zero\n cjump r3,woken\n"
    "       move r1,1\n push r1\n syscall SSystem::SleepMilliSec\n add.sp 8\n jump wait\n"
    "woken: move r2,@global:marks\n store.64 [r2+8],#one\n ret\n"
    ".section global\n"
    "marks: .u64 0, 0, 0\n"
    "flag: .u64 0\n"
    "counter: .u64 0\n"
    "adderStarts: .u64 0\n"
    "adderEnds: .u64 0\n"
    "sleepyObject: .u64 @global:sleepyTable\n"
    "sleepyTable: .u64 @code:sleepy, @code:init, @code:fini\n"
    "awakeObject: .u64 @global:awakeTable\n"
    "awakeTable: .u64 @code:awake, @code:init, @code:fini\n"
    "adderObject: .u64 @global:adderTable\n"
    "adderTable: .u64 @code:adder, @code:adderInit, @code:adderFini\n"
    "spinObject: .u64 @global:spinTable\n"
    "spinTable: .u64 @code:spin, @code:init, @code:fini\n"
    "waiterObject: .u64 @global:waiterTable\n"
    "waiterTable: .u64 @code:waiter, @code:init, @code:fini\n";

struct Fixture {
    Fixture() : p(kMethods) {}
    u64 Global(const char* name) {
        const ULCZerova2::Tools::Assembly a = ULCZerova2::Tools::Assemble(kMethods);
        return u64{0x04000000u} << 32 | a.labels.at(name).second;
    }
    ThreadObject* NewThread() {
        auto* t = static_cast<ThreadObject*>(ulc_new_object_SSystem_Thread(nullptr, 0));
        (void)p.vm->NewReference(t, 1);
        return t;
    }
    u64 Marks(int i) { return p.Host<u64>(Global("marks") + 8 * static_cast<u64>(i))[0]; }
    // Script memory changes inside the barrier, where no context runs.
    void SetGlobal(const char* name, u64 value) {
        ULCZerova2Processor::EnterExclusive();
        p.Host<u64>(Global(name))[0] = value;
        ULCZerova2Processor::LeaveExclusive();
    }
    // The record a save writes of the thread.
    std::vector<u8> Record(ThreadObject* t) {
        EXPECT_EQ(t->PrepareSave(p.vm, nullptr), 0);
        SSystem::SSmartBuffer file;
        EXPECT_EQ(t->Save(&file, p.vm, nullptr), 0);
        return Testing::FileBytes(file);
    }
    NBXError Restore(ThreadObject* t, std::vector<u8>& record) {
        SSystem::SMemoryReferenceFile in;
        in.Open(record.data(), static_cast<u32>(record.size()));
        if (const NBXError loaded = t->Load(&in, p.vm, nullptr))
            return loaded;
        return t->Resume(p.vm, nullptr);
    }
    MachineProgram p;
};

// Waits (without a limit that could pass on a slow machine before the
// thread is scheduled) until a free thread runs its body: past the start of
// the call, which a save would not wait for.
void WaitForTheBody(ThreadObject* t) {
    while (t->phase.load() != ThreadObject::kPhaseBody || t->context.LoadRunMode() != kRunRunning)
        nbx::platform::SleepMilliseconds(1);
}

TEST(ScriptFrameThread, ASleepingBodyGivesFiveFiveZero) {
    Fixture f;
    ASSERT_TRUE(f.p.Ok()) << f.p.error;
    ThreadObject* t = f.NewThread();
    Context& caller = f.p.Ctx();
    ASSERT_EQ(t->BeginFrameThread(&caller, f.Global("sleepyObject"), 100), nullptr);
    EXPECT_EQ(caller.r[0], 5u);
    EXPECT_EQ(t->size, 112u);
    EXPECT_EQ(f.Marks(0), 1u);
    EXPECT_EQ(f.Marks(2), 0u);
    ASSERT_EQ(t->ContinueFrameThread(&caller), nullptr);
    EXPECT_EQ(caller.r[0], 5u);
    ASSERT_EQ(t->ContinueFrameThread(&caller), nullptr);
    EXPECT_EQ(caller.r[0], 0u);
    EXPECT_EQ(f.Marks(2), 1u);
    EXPECT_EQ(t->entry, 0u);
    // The body's argument went with it: the stack is back at its top.
    EXPECT_EQ(t->context.SpOffset(), ThreadObject::kStackEnd);
    // After the end nothing changes.
    caller.r[0] = 9;
    ASSERT_EQ(t->ContinueFrameThread(&caller), nullptr);
    EXPECT_EQ(caller.r[0], 9u);
}

TEST(ScriptFrameThread, ABodyThatNeverSleepsRunsAllThreeAtOnce) {
    Fixture f;
    ThreadObject* t = f.NewThread();
    Context& caller = f.p.Ctx();
    ASSERT_EQ(t->BeginFrameThread(&caller, f.Global("awakeObject"), 64), nullptr);
    EXPECT_EQ(caller.r[0], 0u);
    EXPECT_EQ(f.Marks(0) + f.Marks(1) + f.Marks(2), 3u);
    EXPECT_EQ(t->context.SpOffset(), ThreadObject::kStackEnd);
}

// A frame thread saved asleep between frames and restored goes on when its
// driver continues it, on the driver's thread: no thread of its own runs
// the same context meanwhile.
TEST(ScriptFrameThread, RestoredAsleepItGoesOnWithItsDriver) {
    Fixture f;
    ThreadObject* t = f.NewThread();
    Context& caller = f.p.Ctx();
    ASSERT_EQ(t->BeginFrameThread(&caller, f.Global("sleepyObject"), 100), nullptr);
    ASSERT_EQ(caller.r[0], 5u);
    std::vector<u8> record = f.Record(t);
    ASSERT_EQ(t->ContinueFrameThread(&caller), nullptr);
    ASSERT_EQ(t->ContinueFrameThread(&caller), nullptr);
    ASSERT_EQ(caller.r[0], 0u);
    std::memset(f.p.Host<u64>(f.Global("marks"), 24), 0, 24);

    ASSERT_EQ(f.Restore(t, record), 0);
    ASSERT_EQ(t->osThread, nullptr);
    EXPECT_FALSE(t->IsRunning());
    caller.r[0] = 9;
    ASSERT_EQ(t->ContinueFrameThread(&caller), nullptr);
    EXPECT_EQ(caller.r[0], 5u);  // the body's second sleep
    ASSERT_EQ(t->ContinueFrameThread(&caller), nullptr);
    EXPECT_EQ(caller.r[0], 0u);
    // From where it stopped: the body's start is not run again.
    EXPECT_EQ(f.Marks(1), 0u);
    EXPECT_EQ(f.Marks(2), 1u);
    EXPECT_EQ(t->entry, 0u);
    EXPECT_EQ(t->context.SpOffset(), ThreadObject::kStackEnd);
}

std::mutex linesLock;
std::vector<std::string>* lines = nullptr;
void Capture(const char* text) {
    std::lock_guard<std::mutex> hold(linesLock);
    if (lines)
        lines->push_back(text);
}

TEST(ScriptFreeThread, StartingTwiceAbortsTheFirst) {
    Fixture f;
    ThreadObject* t = f.NewThread();
    Context& caller = f.p.Ctx();
    ASSERT_EQ(t->BeginThread(&caller, f.Global("spinObject")), nullptr);
    EXPECT_EQ(caller.r[0], 0u);
    std::vector<std::string> captured;
    {
        std::lock_guard<std::mutex> hold(linesLock);
        lines = &captured;
    }
    auto previous = nbx::platform::SetDebugOutputHook(Capture);
    ASSERT_EQ(t->BeginThread(&caller, f.Global("spinObject")), nullptr);
    EXPECT_EQ(caller.r[0], 0u);
    nbx::platform::SetDebugOutputHook(previous);
    {
        std::lock_guard<std::mutex> hold(linesLock);
        lines = nullptr;
    }
    char aborting[64], aborted[64];
    std::snprintf(aborting, sizeof aborting, "aborting thread #%08X...\n", t->handle);
    std::snprintf(aborted, sizeof aborted, "aborted thread #%08X\n", t->handle);
    ASSERT_GE(captured.size(), 2u);
    EXPECT_EQ(captured[0], aborting);
    EXPECT_EQ(captured[1], aborted);
    EXPECT_TRUE(t->Abort());
    EXPECT_EQ(t->Wait(0), 1);  // no thread left to wait for
}

TEST(ScriptFreeThread, FourThreadsAddAtomically) {
    Fixture f;
    Context& caller = f.p.Ctx();
    std::vector<ThreadObject*> threads;
    for (int i = 0; i < 4; ++i) {
        threads.push_back(f.NewThread());
        ASSERT_EQ(threads.back()->BeginThread(&caller, f.Global("adderObject")), nullptr);
        EXPECT_EQ(caller.r[0], 0u);
    }
    // Every add takes the stop-the-world barrier, which waits for each
    // other thread to reach its next instruction: on a machine running
    // many more threads than it has cores each of the 4000 barriers waits
    // for a thread to be scheduled again (34 s once under wine). The bound
    // only keeps a lost thread from hanging the test.
    for (ThreadObject* t : threads)
        EXPECT_EQ(t->Wait(100000), 0);
    EXPECT_EQ(f.p.Host<u64>(f.Global("counter"))[0], 4000u);
    EXPECT_EQ(f.p.Host<u64>(f.Global("adderStarts"))[0], 4u);
    EXPECT_EQ(f.p.Host<u64>(f.Global("adderEnds"))[0], 4u);
}

// A free thread restored while it ran goes on by itself, on a thread of its
// own, from where it stopped, and runs its finaliser.
TEST(ScriptFreeThread, RestoredRunningItGoesOnByItself) {
    Fixture f;
    ThreadObject* t = f.NewThread();
    Context& caller = f.p.Ctx();
    ASSERT_EQ(t->BeginThread(&caller, f.Global("waiterObject")), nullptr);
    ASSERT_EQ(caller.r[0], 0u);
    WaitForTheBody(t);
    std::vector<u8> record = f.Record(t);
    ASSERT_TRUE(t->Abort());
    ASSERT_EQ(f.Marks(2), 0u);  // aborted: no finaliser

    ASSERT_EQ(f.Restore(t, record), 0);
    ASSERT_NE(t->osThread, nullptr);
    f.SetGlobal("flag", 1);
    EXPECT_EQ(t->Wait(100000), 0);
    EXPECT_EQ(f.Marks(1), 1u);
    EXPECT_EQ(f.Marks(2), 1u);
}

// Holds a free thread at one step between its methods until the test lets
// it go.
std::atomic<u32> holdAt{0};
std::atomic<ThreadObject*> heldThread{nullptr};
std::atomic<bool> letGo{false};
void HoldAtStep(ThreadObject* t, u32 phase) {
    if (phase != holdAt)
        return;
    heldThread = t;
    while (!letGo)
        nbx::platform::SleepMilliseconds(1);
}

// A save that comes while a free thread is outside its loop, between its
// methods (its run mode 0), waits until the thread sits still: the thread
// pushes no call meanwhile, and the record restores to run what was left.
// A thread that ends meanwhile answers the save as it ends.
TEST(ScriptFreeThread, SavedBetweenItsMethodsItGoesOnWithTheNextWhenRestored) {
    struct Case {
        u32 holdAt;
        u64 flag;                  // 1: the body ends at once
        u64 marksAfterRestore[3];  // initialiser, body, finaliser
    };
    const Case cases[] = {
        {ThreadObject::kPhaseInitializer, 0, {1, 1, 1}},
        {ThreadObject::kPhaseBody, 0, {0, 1, 1}},
        {ThreadObject::kPhaseFinalizer, 1, {0, 0, 1}},
        {ThreadObject::kPhaseIdle, 1, {0, 0, 0}},  // it had ended
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holdAt);
        Fixture f;
        ThreadObject* t = f.NewThread();
        Context& caller = f.p.Ctx();
        f.SetGlobal("flag", c.flag);
        holdAt = c.holdAt;
        heldThread = nullptr;
        letGo = false;
        ThreadObject::methodStepHook = HoldAtStep;
        ASSERT_EQ(t->BeginThread(&caller, f.Global("waiterObject")), nullptr);
        ASSERT_EQ(caller.r[0], 0u);
        while (heldThread.load() != t)
            nbx::platform::SleepMilliseconds(1);
        ASSERT_EQ(t->context.LoadRunMode(), kRunFinished);

        std::vector<std::string> captured;
        {
            std::lock_guard<std::mutex> hold(linesLock);
            lines = &captured;
        }
        auto previous = nbx::platform::SetDebugOutputHook(Capture);
        std::vector<u8> record;
        std::atomic<bool> saved{false};
        std::thread saver([&] {
            record = f.Record(t);
            saved = true;
        });
        // The thread goes on once the save has asked it to hold.
        while (!saved && !t->suspendRequested)
            nbx::platform::SleepMilliseconds(1);
        letGo = true;
        saver.join();
        ThreadObject::methodStepHook = nullptr;
        nbx::platform::SetDebugOutputHook(previous);
        {
            std::lock_guard<std::mutex> hold(linesLock);
            lines = nullptr;
        }
        for (const std::string& line : captured)
            EXPECT_NE(line, "failed to suspend Zerova2VM thread.\n");
        if (c.flag)
            ASSERT_EQ(t->Wait(100000), 0);
        else
            WaitForTheBody(t);
        ASSERT_TRUE(t->Abort());
        std::memset(f.p.Host<u64>(f.Global("marks"), 24), 0, 24);

        f.SetGlobal("flag", 1);
        ASSERT_EQ(f.Restore(t, record), 0);
        if (c.holdAt != ThreadObject::kPhaseIdle)
            EXPECT_EQ(t->Wait(100000), 0);
        else
            EXPECT_EQ(t->osThread, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(f.Marks(i), c.marksAfterRestore[i]) << i;
        EXPECT_EQ(t->context.SpOffset(), ThreadObject::kStackEnd);
    }
}

// A free thread is no frame thread: continuing it frame by frame tells
// whether it still runs, and never runs its context on the caller.
TEST(ScriptFreeThread, ContinuingItOnlyTellsWhetherItRuns) {
    Fixture f;
    Context& caller = f.p.Ctx();
    ThreadObject* ended = f.NewThread();
    ASSERT_EQ(ended->BeginThread(&caller, f.Global("adderObject")), nullptr);
    ASSERT_EQ(ended->Wait(100000), 0);
    caller.r[0] = 9;
    ASSERT_EQ(ended->ContinueFrameThread(&caller), nullptr);
    EXPECT_EQ(caller.r[0], 0u);
    // Run on the caller, the finaliser would have counted once more.
    ASSERT_EQ(f.p.Host<u64>(f.Global("adderEnds"))[0], 1u);
    EXPECT_EQ(f.p.Host<u64>(f.Global("counter"))[0], 1000u);

    ThreadObject* waiting = f.NewThread();
    ASSERT_EQ(waiting->BeginThread(&caller, f.Global("waiterObject")), nullptr);
    WaitForTheBody(waiting);
    ASSERT_EQ(waiting->ContinueFrameThread(&caller), nullptr);
    EXPECT_EQ(caller.r[0], 5u);
    f.SetGlobal("flag", 1);
    ASSERT_EQ(waiting->Wait(100000), 0);
    ASSERT_EQ(waiting->ContinueFrameThread(&caller), nullptr);
    EXPECT_EQ(caller.r[0], 0u);
    EXPECT_EQ(f.Marks(1), 1u);
}

// A free thread's body may reach code that nests on the native stack
// (natives that call scripts again): its thread has a script thread's
// stack, whatever the system's default.
std::atomic<std::size_t> stackSeen{0};
const char16_t* SeeStack(Context*, const u64*) {
    stackSeen = SSystem::CurrentThreadStackLeft();
    return nullptr;
}
const StaticNative kSeeStack[] = {{u"ThreadTest_SeeStack", SeeStack}};

TEST(ScriptFreeThread, RunsOnAScriptThreadsStack) {
    RegisterStaticNatives(kSeeStack, 1);
    const char* source =
        "body: syscall ThreadTest::SeeStack\n ret\n"
        "none: ret\n"
        ".section global\n"
        "object: .u64 @global:table\n"
        "table: .u64 @code:body, @code:none, @code:none\n";
    MachineProgram p(source);
    ASSERT_TRUE(p.Ok()) << p.error;
    auto* t = static_cast<ThreadObject*>(ulc_new_object_SSystem_Thread(nullptr, 0));
    (void)p.vm->NewReference(t, 1);
    const u64 object =
        u64{0x04000000u} << 32 | ULCZerova2::Tools::Assemble(source).labels.at("object").second;
    ASSERT_EQ(t->BeginThread(&p.Ctx(), object), nullptr);
    ASSERT_EQ(t->Wait(100000), 0);
    EXPECT_GE(stackSeen.load(), SSystem::kScriptStackBytes - (1u << 20));
}

TEST(ScriptThreadNatives, LocalStorageAndTheCurrentThread) {
    Fixture f;
    Context& c = f.p.Ctx();
    const u64 a = f.p.NewText(u"a"), b = f.p.NewText(u"b");
    const u64 set1[] = {a, 7}, set2[] = {a, 9}, getA[] = {a}, getB[] = {b};
    ASSERT_EQ(ulc_nakedcall_SSystem_Thread_SetLocalStorageAs(&c, set1), nullptr);
    EXPECT_EQ(c.r[0], 0u);
    ASSERT_EQ(ulc_nakedcall_SSystem_Thread_SetLocalStorageAs(&c, set2), nullptr);
    EXPECT_EQ(c.r[0], 7u);
    ASSERT_EQ(ulc_nakedcall_SSystem_Thread_GetLocalStorageAs(&c, getA), nullptr);
    EXPECT_EQ(c.r[0], 9u);
    ASSERT_EQ(ulc_nakedcall_SSystem_Thread_GetLocalStorageAs(&c, getB), nullptr);
    EXPECT_EQ(c.r[0], 0u);
    ASSERT_EQ(ulc_nakedcall_SSystem_Thread_GetCurrentThread(&c, nullptr), nullptr);
    EXPECT_EQ(c.r[0], u64{f.p.Thread().handle} << 32);
    Context bare{};
    bare.r[0] = 3;
    ASSERT_EQ(ulc_nakedcall_SSystem_Thread_GetCurrentThread(&bare, nullptr), nullptr);
    EXPECT_EQ(bare.r[0], 0u);
    const u64 notThread[] = {f.p.NewBlock(8), 0};
    EXPECT_EQ(std::u16string(ulc_nakedcall_SSystem_Thread_Wait(&c, notThread)),
              u"invalid this pointer at Thread::Wait");
    EXPECT_EQ(std::u16string(ulc_nakedcall_SSystem_Thread_IsRunning(&c, notThread)),
              u"invalid this pointer at Thread::IsRunning");
}

TEST(ScriptThreadStack, GrowthKeepsTheBytesAtTheTop) {
    for (const auto& [header, expected] : {std::pair{4096u, 8192u}, std::pair{16384u, 16384u}}) {
        MachineProgram p(".header 4, " + std::to_string(header) + "\nf: ret\n");
        ASSERT_TRUE(p.Ok()) << p.error;
        auto* t = static_cast<ThreadObject*>(ulc_new_object_SSystem_Thread(nullptr, 0));
        (void)p.vm->NewReference(t, 1);
        t->AttachMachine(p.vm);
        ASSERT_EQ(t->Resize(4096, 0xFFF000), 0);
        for (u32 i = 0; i < 4096; ++i)
            t->data[i] = static_cast<u8>(i * 7);
        t->context.SetSpOffset(0xFFF000 - 8);
        EXPECT_EQ(t->ExtendStack(kStateStackExtension), 0u);
        EXPECT_EQ(t->size, expected);
        EXPECT_EQ(t->base, 0x1000000 - expected);
        for (u32 i = 0; i < 4096; ++i)
            ASSERT_EQ(t->data[expected - 4096 + i], static_cast<u8>(i * 7));
        // Above 16 MiB: stack overflow.
        t->context.SetSpOffset(0x1000008);
        EXPECT_EQ(t->ExtendStack(kStateStackExtension), u32{kStateStackOverflow});
    }
}

TEST(ScriptThreadRecord, SaveAndLoad) {
    Fixture f;
    ThreadObject* t = f.NewThread();
    t->AttachMachine(f.p.vm);
    ASSERT_EQ(t->Resize(32, 0x1000000 - 32), 0);
    std::memset(t->data, 0x5A, 32);
    t->context.r[3] = 33;
    t->context.ip = 0x0100000000000010ull;
    t->entry = 0x0400000000000008ull;
    (void)t->SetLocalStorage(u"x", 1);
    (void)t->SetLocalStorage(u"w", 2);
    ASSERT_EQ(t->PrepareSave(f.p.vm, nullptr), 0);
    SSystem::SSmartBuffer file;
    ASSERT_EQ(t->Save(&file, f.p.vm, nullptr), 0);
    std::vector<u8> bytes = Testing::FileBytes(file);
    EXPECT_EQ(bytes.size(), 8 + 32 + 2048 + 8 + 4 * 4 + 8 + 4 + 4 + 4 + (4 + 2 + 8) * 2u);
    ThreadObject* back = f.NewThread();
    SSystem::SMemoryReferenceFile in;
    in.Open(bytes.data(), static_cast<u32>(bytes.size()));
    ASSERT_EQ(back->Load(&in, f.p.vm, nullptr), 0);
    EXPECT_EQ(back->context.r[3], 33u);
    EXPECT_EQ(back->context.ip, t->context.ip);
    EXPECT_EQ(back->entry, t->entry);
    EXPECT_EQ(back->GetLocalStorage(u"w"), 2u);
    EXPECT_EQ(back->size, 32u);
    for (std::size_t cut = 0; cut < bytes.size(); cut += 97) {
        ThreadObject* other = f.NewThread();
        SSystem::SMemoryReferenceFile part;
        part.Open(bytes.data(), static_cast<u32>(cut));
        EXPECT_EQ(other->Load(&part, f.p.vm, nullptr), 1) << cut;
    }
}

}  // namespace
}  // namespace script_thread_test
