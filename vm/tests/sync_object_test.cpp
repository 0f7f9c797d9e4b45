// Sync objects: a signalled event, a limit of 0, a waiter whose context
// stops, the saved value, and the natives' checks of `this`.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "vm/machine/native_tables.h"
#include "vm/machine/synchronism_object.h"
#include "vm/tests/support/machine_program.h"
#include "vm/tests/support/program.h"

namespace sync_object_test {
namespace {

using namespace ULCZerova2;
using namespace ULCZerova2Processor;
using ULCZerova2::Testing::MachineProgram;

// Wait answers 0 when signalled, 4 on timeout and 2 when the context stops; the test goes through
// all three.
TEST(SyncWait, SignalledLimitAndStoppedWaiter) {
    Context c{};
    c.StoreRunMode(kRunRunning);
    SignalEventObject signalled(true);
    // Waiting does not use up the signal: three waits in a row succeed and the value is still 1.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(signalled.Wait(&c, ~u64{0}), 0);
    EXPECT_EQ(signalled.GetValue(), 1);
    SignalEventObject unsignalled(false);
    EXPECT_EQ(unsignalled.Wait(&c, 0), 4);
    EXPECT_EQ(unsignalled.Wait(&c, 15), 4);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = unsignalled.Wait(&c, ~u64{0}); });
    // The pause gives the waiter time to block; a result still at -1 shows that it has not
    // returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.load(), -1);
    // Changing the run mode alone has to end the endless wait, as the event is never signalled
    // here.
    c.StoreRunMode(kRunFinished);
    waiter.join();
    EXPECT_EQ(result.load(), 2);
    // A value set while waiting lets the waiter take it.
    c.StoreRunMode(kRunRunning);
    std::thread late([&] { result = unsignalled.Wait(&c, ~u64{0}); });
    // The thread may or may not be waiting already when this runs. The value remains set, so both
    // orders end with 0.
    unsignalled.SetValue(2);
    late.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(SyncRecord, SavedValueSetsTheEvent) {
    for (i64 value : {i64{3}, i64{0}}) {
        SignalEventObject source(false);
        source.SetValue(value);
        SSystem::SSmartBuffer file;
        ASSERT_EQ(source.Save(&file, nullptr, nullptr), 0);
        std::vector<u8> bytes = Testing::FileBytes(file);
        ASSERT_EQ(bytes.size(), 8u);
        // Starts in the state opposite to the saved one: unsignalled for 3, signalled for 0. The
        // checks below pass only if Load really changes the event.
        SignalEventObject loaded(value == 0);
        SSystem::SMemoryReferenceFile in;
        in.Open(bytes.data(), 8);
        ASSERT_EQ(loaded.Load(&in, nullptr, nullptr), 0);
        EXPECT_EQ(loaded.GetValue(), value);
        EXPECT_EQ(loaded.event.IsSignalled(), value > 0);
        SSystem::SMemoryReferenceFile cut;
        // One byte short of the 8-byte value, which Load has to answer with 1.
        cut.Open(bytes.data(), 7);
        EXPECT_EQ(loaded.Load(&cut, nullptr, nullptr), 1);
    }
}

TEST(SyncNatives, ValueWaitAndWrongThis) {
    // The program's code is not called; it supplies a machine and a context for calling the
    // natives directly.
    MachineProgram p("f: ret\n");
    Context& c = p.Ctx();
    c.StoreRunMode(kRunRunning);
    auto* event = new SignalEventObject(true);
    const u64 ref = p.vm->NewReference(event, 1);
    const u64 valueArgs[] = {ref};
    // A native answers null on success and leaves its result in r0.
    ASSERT_EQ(ulc_nakedcall_SSystem_Synchronism_Value(&c, valueArgs), nullptr);
    EXPECT_EQ(c.r[0], 1u);
    // The second argument is the timeout. With 0, a signalled event still answers 0 and not the
    // timeout code 4.
    const u64 waitArgs[] = {ref, 0};
    ASSERT_EQ(ulc_nakedcall_SSystem_Synchronism_Wait(&c, waitArgs), nullptr);
    EXPECT_EQ(c.r[0], 0u);
    // A live handle to an object of another kind, so the natives must check the type and not just
    // whether the handle resolves.
    const u64 thread[] = {u64{p.Thread().handle} << 32, 0};
    EXPECT_EQ(std::u16string(ulc_nakedcall_SSystem_Synchronism_Value(&c, thread)),
              u"invalid this pointer at Synchronism::Value");
    EXPECT_EQ(std::u16string(ulc_nakedcall_SSystem_Synchronism_Wait(&c, thread)),
              u"invalid this pointer at Synchronism::Wait");
}

}  // namespace
}  // namespace sync_object_test
