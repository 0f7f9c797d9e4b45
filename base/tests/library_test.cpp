/*
 * Checks how the library starts and closes, how tasks nest on a thread, and what is reported about
 * heap blocks that are still held at the last close. The fixture installs hooks that append to two
 * globals: g_calls gets the start-up steps in order, g_debugOutput the text the library prints. A
 * test drives starts, closes, tasks and heap calls, then compares those records with the counters
 * the library reports. The start count belongs to the whole process, so a fixture test must begin
 * at zero, and TearDown brings it back there.
 */
#include "base/system/library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/heap/heap.h"
#include "base/platform/platform.h"
#include "base/system/processor.h"

namespace {

std::string g_debugOutput;
void CaptureDebugOutput(const char* text) {
    g_debugOutput += text;
}

std::vector<std::string> g_calls;
void RecordTables() {
    g_calls.push_back("tables");
}
// Reads the enabled type at the moment of the call, so the entry shows what was in force when the
// hook ran.
void RecordProcessorChange() {
    g_calls.push_back("vector functions " + std::to_string(vksGetEnabledProcessorType()));
}

// The search resumes one character after a hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

const std::string kLeakHeader = "NBX の解放されていないメモリブロックがあります\n";

// The leak line's size field for a block of the global heap.
std::string SizeField(std::ptrdiff_t bytes) {
    return "(" + std::to_string(bytes) + " bytes) :";
}

// What the heap makes of a request for a task block's two words.
std::string TaskBlockSizeField() {
    // Asking the heap for the length keeps the tests independent of any rounding. The probe is
    // freed again, or it would turn up in the leak dump itself.
    void* probe = nbxHeapAllocate(nullptr, 8, 0);
    std::string field = SizeField(nbxHeapGetLength(nullptr, probe));
    nbxHeapFree(nullptr, probe, 0);
    return field;
}

class LibraryTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(nbxGetLibraryStartCount(), 0u);
        // The records are globals and outlive a test, so they are emptied before the hooks can add
        // to them.
        g_calls.clear();
        g_debugOutput.clear();
        nbxSetStartupTableHook(RecordTables);
        nbxSetProcessorChangeHook(RecordProcessorChange);
        previousHook_ = nbx::platform::SetDebugOutputHook(CaptureDebugOutput);
    }
    void TearDown() override {
        // A test may end with starts still open, as ACloseWithoutAStartIsIgnored does. The closes
        // run while the hooks are still installed, so their output is captured too.
        while (nbxGetLibraryStartCount() > 0)
            vksCloseLibrary();
        nbx::platform::SetDebugOutputHook(previousHook_);
        nbxSetStartupTableHook(nullptr);
        nbxSetProcessorChangeHook(nullptr);
    }

    // Builds the same text as RecordProcessorChange, but from a fresh detection instead of the
    // enabled type.
    std::string Detected() const {
        return "vector functions " + std::to_string(nbxDetectProcessorFeatures());
    }

private:
    nbx::platform::DebugOutputHook previousHook_ = nullptr;
};

TEST(LibraryVersionTest, Version) {
    // Both lines check one number: 0x310A0 is 3 * 65536 + 4256 = 200864.
    EXPECT_EQ(vksGetLibraryVersion(), 200864u);
    EXPECT_EQ(vksGetLibraryVersion(), 0x310A0u);
}

TEST_F(LibraryTest, OnlyTheOutermostStartAndCloseAct) {
    vksEnableProcessorType(NBX_CPU_MMX);  // the start must detect again
    // Drops whatever the call above recorded, so the list compared below holds the start's own
    // steps.
    g_calls.clear();

    vksInitializeLibrary();
    EXPECT_EQ(vksGetEnabledProcessorType(), nbxDetectProcessorFeatures());
    // The order matters: the tables step comes first, and the detected type is already enabled
    // when the second hook runs.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"tables", Detected()}));
    EXPECT_TRUE(nbxIsLibrarySlotAllocated());
    EXPECT_EQ(nbxGetTaskNesting(), 1u);
    ASSERT_NE(vksGetImageGlobalHeap(), nullptr);

    vksInitializeLibrary();
    EXPECT_EQ(nbxGetLibraryStartCount(), 2u);
    EXPECT_EQ(g_calls.size(), 2u);       // nothing ran again
    EXPECT_EQ(nbxGetTaskNesting(), 1u);  // the task is not started twice

    // Blocks still held when the library closes are listed, one dump per heap.
    void* global = nbxHeapAllocate(nullptr, 24, 0);
    void* image = nbxHeapAllocate(vksGetImageGlobalHeap(), 40, 0);
    ASSERT_NE(global, nullptr);
    ASSERT_NE(image, nullptr);
    // Different fill bytes tell the two blocks apart in the dump, whichever heap is listed first.
    std::memset(global, 0xAB, 24);
    std::memset(image, 0xCD, 40);

    // The expected lines are built now, while both blocks and their heaps are still there to be
    // asked for lengths.
    const std::string globalLine = SizeField(nbxHeapGetLength(nullptr, global)) + " AB AB AB";
    const std::string imageLine =
        SizeField(nbxHeapGetLength(vksGetImageGlobalHeap(), image)) + " CD CD CD";
    const std::string taskField = TaskBlockSizeField();

    // This close pairs with the nested start: the count goes from 2 to 1, nothing is released and
    // nothing is printed.
    vksCloseLibrary();
    EXPECT_EQ(nbxGetLibraryStartCount(), 1u);
    EXPECT_TRUE(nbxIsLibrarySlotAllocated());
    EXPECT_EQ(nbxGetTaskNesting(), 1u);
    EXPECT_EQ(g_debugOutput, "");

    vksCloseLibrary();
    EXPECT_EQ(nbxGetLibraryStartCount(), 0u);
    EXPECT_FALSE(nbxIsLibrarySlotAllocated());
    EXPECT_EQ(nbxGetTaskNesting(), 0u);
    // Two headers, one for the global heap and one for the image heap, as each still holds a
    // block.
    EXPECT_EQ(CountOf(g_debugOutput, kLeakHeader), 2u) << g_debugOutput;
    EXPECT_EQ(CountOf(g_debugOutput, globalLine), 1u) << g_debugOutput;
    EXPECT_EQ(CountOf(g_debugOutput, imageLine), 1u) << g_debugOutput;
    // The main thread's task block was freed before the dump.
    EXPECT_EQ(CountOf(g_debugOutput, taskField), 0u) << g_debugOutput;
    EXPECT_EQ(CountOf(g_debugOutput, "vksCloseLibrary"), 0u) << g_debugOutput;
}

// The count must stay at zero. If the stray close took it lower, the next start would not count as
// the outermost one and g_calls would stay empty.
TEST_F(LibraryTest, ACloseWithoutAStartIsIgnored) {
    vksCloseLibrary();
    EXPECT_EQ(nbxGetLibraryStartCount(), 0u);
    vksInitializeLibrary();
    EXPECT_EQ(nbxGetLibraryStartCount(), 1u);
    EXPECT_EQ(g_calls.size(), 2u);  // the start still acts
    EXPECT_EQ(nbxGetTaskNesting(), 1u);
}

TEST_F(LibraryTest, TheLibraryStartsAgainAfterItWasClosed) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Without this, the second round would compare four recorded steps with the two expected.
        g_calls.clear();
        g_debugOutput.clear();
        vksInitializeLibrary();
        EXPECT_EQ(g_calls, (std::vector<std::string>{"tables", Detected()}));
        EXPECT_TRUE(nbxIsLibrarySlotAllocated());
        EXPECT_EQ(nbxGetTaskNesting(), 1u);

        // Both heaps work after a restart; image blocks come zeroed.
        NBXHeap imageHeap = vksGetImageGlobalHeap();
        ASSERT_NE(imageHeap, nullptr);
        auto* bytes = static_cast<unsigned char*>(nbxHeapAllocate(imageHeap, 256, 0));
        ASSERT_NE(bytes, nullptr);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(bytes[i], 0) << i;
        // Leaves non-zero bytes behind, so a later round that gets the same memory would fail the
        // zero check if the block were not cleared.
        std::memset(bytes, 0x77, 256);
        nbxHeapFree(imageHeap, bytes, 0);
        void* block = nbxHeapAllocate(nullptr, 64, 0);
        ASSERT_NE(block, nullptr);
        nbxHeapFree(nullptr, block, 0);

        vksCloseLibrary();
        EXPECT_FALSE(nbxIsLibrarySlotAllocated());
        EXPECT_EQ(CountOf(g_debugOutput, kLeakHeader), 0u) << g_debugOutput;
    }
}

TEST_F(LibraryTest, TasksAreCountedPerThread) {
    vksInitializeLibrary();
    vksInitializeTask();
    // The library start opened the first task on this thread, so one explicit start makes 2.
    EXPECT_EQ(nbxGetTaskNesting(), 2u);

    // The worker alone appends, and the main thread reads after join, so no lock is needed.
    std::vector<u32> seen;
    std::thread worker([&] {
        seen.push_back(nbxGetTaskNesting());
        vksInitializeTask();
        seen.push_back(nbxGetTaskNesting());
        vksInitializeTask();
        seen.push_back(nbxGetTaskNesting());
        vksCloseTask();
        seen.push_back(nbxGetTaskNesting());
        vksCloseTask();
        seen.push_back(nbxGetTaskNesting());
        vksCloseTask();  // one close too many does nothing
        seen.push_back(nbxGetTaskNesting());
    });
    worker.join();
    EXPECT_EQ(seen, (std::vector<u32>{0, 1, 2, 1, 0, 0}));
    EXPECT_EQ(nbxGetTaskNesting(), 2u);

    // Ends the explicit task, 2 to 1. Closing the library then ends the one its start opened,
    // which leaves no task block for the dump.
    vksCloseTask();
    EXPECT_EQ(nbxGetTaskNesting(), 1u);
    vksCloseLibrary();
    EXPECT_EQ(nbxGetTaskNesting(), 0u);
    EXPECT_EQ(CountOf(g_debugOutput, kLeakHeader), 0u) << g_debugOutput;
}

TEST_F(LibraryTest, ATaskLeftOpenShowsInTheLeakDump) {
    vksInitializeLibrary();
    const std::string taskField = TaskBlockSizeField();
    // The thread ends without vksCloseTask, and its end does not free the block.
    std::thread worker([] { vksInitializeTask(); });
    worker.join();
    vksCloseLibrary();
    // The thread's two-word task block stays on the global heap: count 1, then 0.
    EXPECT_EQ(CountOf(g_debugOutput, taskField + " 01 00 00 00 00 00 00 00"), 1u) << g_debugOutput;
}

// With the start count at zero, a task start leaves the nesting at 0 and the close after it has
// nothing to undo.
TEST_F(LibraryTest, TasksDoNothingWithoutTheLibrary) {
    vksInitializeTask();
    EXPECT_EQ(nbxGetTaskNesting(), 0u);
    vksCloseTask();
    EXPECT_EQ(nbxGetTaskNesting(), 0u);
}

#if defined(__x86_64__)
// stmxcsr can store MXCSR, the SSE control and status register, to memory only, hence the "=m"
// operand.
unsigned ReadCsr() {
    unsigned csr = 0;
    __asm__ __volatile__("stmxcsr %0" : "=m"(csr));
    return csr;
}
void RoundTowardZero() {
    // Bits 13 and 14 hold the rounding mode. Setting both selects truncation, so an OR is enough
    // and the other bits keep their values.
    unsigned csr = ReadCsr() | 0x6000u;
    __asm__ __volatile__("ldmxcsr %0" : : "m"(csr));
}

// MXCSR belongs to the thread, so the changes on the worker do not touch the main thread. The
// first start must bring the rounding bits back to 0, round to nearest; the nested one must leave
// 0x6000 as the thread set it.
TEST_F(LibraryTest, TheFirstTaskStartOnAThreadSetsUpItsFloatingPoint) {
    vksInitializeLibrary();
    std::vector<unsigned> rounding;
    std::thread worker([&] {
        RoundTowardZero();
        vksInitializeTask();
        rounding.push_back(ReadCsr() & 0x6000u);
        RoundTowardZero();
        vksInitializeTask();  // nested: no set-up
        rounding.push_back(ReadCsr() & 0x6000u);
        vksCloseTask();
        vksCloseTask();
    });
    worker.join();
    EXPECT_EQ(rounding, (std::vector<unsigned>{0u, 0x6000u}));
}
#endif

}  // namespace
