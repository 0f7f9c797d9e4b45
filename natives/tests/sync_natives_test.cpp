// The script sync kinds through their natives: creation and default
// states, the semaphore's limits, the recursive mutex's owner rules, a
// stopped waiter, what each saves and the checks of `this`.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "natives/native_declarations.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "vm/machine/synchronism_object.h"
#include "vm/tests/support/machine_program.h"
#include "vm/tests/support/program.h"

namespace sync_natives_test {
namespace {

using namespace ULCZerova2;
using namespace ULCZerova2Processor;
using ULCZerova2::Testing::MachineProgram;

// Exercises the sync natives on a machine whose program is a single `ret`, so the contexts serve
// only as callers. Arguments go through Call, which runs a native on a chosen context and hands
// back r0; Value and Wait are built on it. The upper half of a returned reference is the object's
// handle, which tests use to reach the object and compare its fields with what the natives
// answered. A wait answers 0 when it succeeds, 4 when it times out and 2 when its thread is
// stopped. Contexts must be in run mode kRunRunning before they wait.
struct SyncFixture : ::testing::Test {
    MachineProgram p{"f: ret\n"};
    Context& c = p.Ctx();

    void SetUp() override {
        // The factories are looked up by name below.
        RegisterBindingNatives();
        // A fatal failure in SetUp keeps the test body from running, so no test uses a program
        // that failed to build.
        ASSERT_TRUE(p.Ok()) << p.error;
        // A wait is left with 2 once its context is finished, so the mode is set before any test
        // waits.
        c.StoreRunMode(kRunRunning);
    }
    // The native's result in r0, or a failure naming its message.
    u64 Call(NativeFunction native, Context& on, std::initializer_list<u64> args) {
        // A native receives a bare pointer without a count, so slots the caller left out are
        // filled with 0. At most three arguments get through.
        const u64 padded[4] = {args.size() > 0 ? args.begin()[0] : 0,
                               args.size() > 1 ? args.begin()[1] : 0,
                               args.size() > 2 ? args.begin()[2] : 0, 0};
        const char16_t* message = native(&on, padded);
        EXPECT_EQ(message, nullptr) << std::string(message, message + (message ? 40 : 0));
        return on.r[kRegAcc];
    }
    // The cast back to signed matters for counts below zero: a slot of 2^64 - 2 reads as -2.
    i64 Value(u64 reference) {
        return static_cast<i64>(Call(ulc_nakedcall_SSystem_Synchronism_Value, c, {reference}));
    }
    // Takes the context separately so that a test can wait as a different script thread. The
    // timeout is passed on unchanged: 0 only polls, all ones waits without a practical limit.
    int Wait(Context& on, u64 reference, u64 timeout) {
        return static_cast<int>(
            Call(ulc_nakedcall_SSystem_Synchronism_Wait, on, {reference, timeout}));
    }
};

TEST_F(SyncFixture, CreateRegistersInTheDefaultHeapWithItsState) {
    struct Case {
        NativeFunction create;
        u64 a, b;
        i64 value;
    };
    // The semaphore's slots are the initial count and then the maximum, and the count is capped at
    // the maximum: 5 with 3 gives 3, 0 with 4 stays 0, and -2 with 1 stays -2.
    const Case cases[] = {
        {ulc_nakedcall_SSystem_SignalEvent_Create, 0, 0, 0},
        // Any bit of the slot is true.
        {ulc_nakedcall_SSystem_SignalEvent_Create, u64{1} << 40, 0, 1},
        {ulc_nakedcall_SSystem_Semaphore_Create, 5, 3, 3},
        {ulc_nakedcall_SSystem_Semaphore_Create, 0, 4, 0},
        {ulc_nakedcall_SSystem_Semaphore_Create, static_cast<u64>(-2), 1, -2},
        {ulc_nakedcall_SSystem_Mutex_Create, 0, 0, 1},
    };
    for (const Case& k : cases) {
        // A marker in r0 exposes a native that never writes its result: the top byte of 0x5555 is
        // 0, not the 7 expected below.
        c.r[kRegAcc] = 0x5555;
        const u64 reference = Call(k.create, c, {k.a, k.b});
        EXPECT_EQ(reference >> 56, 7u);
        EXPECT_EQ(static_cast<u32>(reference), 0u);
        Object* object = p.vm->GetObject(static_cast<u32>(reference >> 32));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->handle, static_cast<u32>(reference >> 32));
        EXPECT_EQ(Value(reference), k.value);
        auto* sync =
            static_cast<SynchronismObject*>(object->DynamicCast(&SynchronismObject::classInfo));
        // The event follows the sign of the value, so both 0 and -2 leave it unsignalled.
        EXPECT_EQ(sync->event.IsSignalled(), k.value > 0);
    }
}

TEST_F(SyncFixture, FactoriesBuildDefaultObjectsUnregistered) {
    struct Case {
        ObjectFactory factory;
        const char16_t* name;
        i64 value;
    };
    for (const Case& k : {Case{ulc_new_object_SSystem_SignalEvent, u"SSystem::SignalEvent", 0},
                          Case{ulc_new_object_SSystem_Semaphore, u"SSystem::Semaphore", 1},
                          Case{ulc_new_object_SSystem_Mutex, u"SSystem::Mutex", 1}}) {
        // A factory does not register its object, so the handle stays 0 and the test has to delete
        // the object itself.
        std::unique_ptr<Object> object(k.factory(&c, 0));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->handle, 0u);
        EXPECT_EQ(std::u16string(object->GetScriptClassName()), k.name);
        auto* sync =
            static_cast<SynchronismObject*>(object->DynamicCast(&SynchronismObject::classInfo));
        EXPECT_EQ(sync->GetValue(), k.value);
    }
    std::unique_ptr<Object> mutex(ulc_new_object_SSystem_Mutex(&c, 0));
    EXPECT_EQ(static_cast<MutexObject*>(mutex.get())->owner, 0u);
    // The temporary pointer lives until the end of the full expression, so the maximum is read
    // before the semaphore is deleted.
    EXPECT_EQ(static_cast<SemaphoreObject*>(
                  std::unique_ptr<Object>(ulc_new_object_SSystem_Semaphore(&c, 0)).get())
                  ->maximum,
              1);
}

TEST_F(SyncFixture, SemaphoreBlocksAtZeroAndIgnoresReleasesAtItsMaximum) {
    const u64 s = Call(ulc_nakedcall_SSystem_Semaphore_Create, c, {0, 2});
    // With the count at 0 and a timeout of 0 the wait gives up at once.
    EXPECT_EQ(Wait(c, s, 0), 4);
    std::atomic<int> result{-1};
    std::thread waiter([&] {
        // The waiter needs a context of its own, since `c` is used for the release at the same
        // time and both calls write r0.
        Context& other = p.vm->TakePooledContext()->context;
        other.StoreRunMode(kRunRunning);
        const u64 args[] = {s, ~u64{0}};
        EXPECT_EQ(ulc_nakedcall_SSystem_Synchronism_Wait(&other, args), nullptr);
        result = static_cast<int>(other.r[kRegAcc]);
    });
    // The order of the two threads does not matter: a release that comes first leaves a count of 1
    // for the waiter to take.
    Call(ulc_nakedcall_SSystem_Semaphore_Release, c, {s});
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    // The count went from 0 to 1 by the release and back to 0 by the waiter.
    EXPECT_EQ(Value(s), 0);
    // Three releases from 0 with a maximum of 2 give 1, 2 and again 2, so exactly two of the polls
    // below succeed.
    for (int i = 0; i < 3; ++i)
        Call(ulc_nakedcall_SSystem_Semaphore_Release, c, {s});
    EXPECT_EQ(Value(s), 2);
    EXPECT_EQ(Wait(c, s, 0), 0);
    EXPECT_EQ(Wait(c, s, 0), 0);
    EXPECT_EQ(Wait(c, s, 0), 4);
}

TEST_F(SyncFixture, MutexOwnerWaitsTwiceAndMustReleaseTwice) {
    const u64 m = Call(ulc_nakedcall_SSystem_Mutex_Create, c, {});
    // Ownership goes by the script thread's handle, not by the system thread, so one test thread
    // can play both parties.
    Context& other = p.vm->TakePooledContext()->context;
    other.StoreRunMode(kRunRunning);
    ASSERT_NE(other.thread->handle, c.thread->handle);
    auto* mutex = static_cast<MutexObject*>(p.vm->GetObject(static_cast<u32>(m >> 32)));

    EXPECT_EQ(Wait(c, m, 0), 0);
    EXPECT_EQ(Wait(c, m, 0), 0);
    EXPECT_EQ(mutex->owner, c.thread->handle);
    EXPECT_EQ(mutex->depth, 2u);
    EXPECT_EQ(Wait(other, m, 0), 4);
    // Another thread's release changes nothing.
    Call(ulc_nakedcall_SSystem_Mutex_Release, other, {m});
    EXPECT_EQ(mutex->depth, 2u);
    // The depth falls from 2 to 1, which still keeps strangers out; only the second release frees
    // the mutex.
    Call(ulc_nakedcall_SSystem_Mutex_Release, c, {m});
    EXPECT_EQ(Wait(other, m, 0), 4);
    EXPECT_EQ(Value(m), 0);
    Call(ulc_nakedcall_SSystem_Mutex_Release, c, {m});
    EXPECT_EQ(Value(m), 1);
    EXPECT_EQ(mutex->owner, 0u);
    EXPECT_EQ(Wait(other, m, 0), 0);
    EXPECT_EQ(mutex->owner, other.thread->handle);
    // A release when free (depth 0) by a stranger stays harmless.
    Call(ulc_nakedcall_SSystem_Mutex_Release, c, {m});
    // `other` has held the mutex since its wait above, so the release through `c` is a stranger's
    // and leaves the owner alone.
    EXPECT_EQ(mutex->owner, other.thread->handle);

    // A waiter whose thread is stopped leaves its wait with 2.
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = mutex->Wait(&c, ~u64{0}); });
    while (mutex->event.IsSignalled())
        std::this_thread::yield();
    // `other` keeps the mutex and the timeout is all ones, so it is the changed run mode that ends
    // this wait.
    c.StoreRunMode(kRunFinished);
    waiter.join();
    EXPECT_EQ(result.load(), 2);
}

TEST_F(SyncFixture, SavedRecordsRestoreCountsOwnersAndEvents) {
    // An owned mutex, a semaphore with a maximum and a signalled event.
    MutexObject mutex;
    // Two waits bring the depth to 2, so a record that kept only the owner would be noticed below.
    EXPECT_EQ(mutex.Wait(&c, 0), 0);
    EXPECT_EQ(mutex.Wait(&c, 0), 0);
    SemaphoreObject semaphore(2, 7);
    SignalEventObject event(true);
    struct Case {
        SynchronismObject* source;
        std::size_t size;
    };
    for (const Case& k : {Case{&mutex, 16}, Case{&semaphore, 16}, Case{&event, 8}}) {
        SSystem::SSmartBuffer file;
        ASSERT_EQ(k.source->Save(&file, nullptr, nullptr), 0);
        std::vector<u8> bytes = Testing::FileBytes(file);
        ASSERT_EQ(bytes.size(), k.size);
        // The lookup goes by the mangled script class name and relies on the registration done in
        // SetUp.
        std::unique_ptr<Object> fresh(
            FindStaticFactory(MangleName(k.source->GetScriptClassName()).GetText())(&c, 0));
        auto* loaded = static_cast<SynchronismObject*>(fresh.get());
        SSystem::SMemoryReferenceFile in;
        in.Open(bytes.data(), static_cast<u32>(bytes.size()));
        ASSERT_EQ(loaded->Load(&in, nullptr, nullptr), 0);
        EXPECT_EQ(loaded->GetValue(), k.source->GetValue());
        // The event has to agree with the loaded value: unsignalled for the mutex (0), signalled
        // for the semaphore (2) and the event (1).
        EXPECT_EQ(loaded->event.IsSignalled(), k.source->GetValue() > 0);
        // Every field is needed: one byte short fails.
        SSystem::SMemoryReferenceFile cut;
        cut.Open(bytes.data(), static_cast<u32>(bytes.size() - 1));
        EXPECT_EQ(loaded->Load(&cut, nullptr, nullptr), 1);
    }
    SSystem::SSmartBuffer file;
    ASSERT_EQ(mutex.Save(&file, nullptr, nullptr), 0);
    std::vector<u8> bytes = Testing::FileBytes(file);
    MutexObject restored;
    SSystem::SMemoryReferenceFile in;
    in.Open(bytes.data(), 16);
    ASSERT_EQ(restored.Load(&in, nullptr, nullptr), 0);
    // The owner is saved as a thread handle, so the thread that took the original also owns the
    // restored mutex.
    EXPECT_EQ(restored.owner, c.thread->handle);
    EXPECT_EQ(restored.depth, 2u);
    EXPECT_FALSE(restored.event.IsSignalled());
    // Still owned: the owner counts up, a stranger times out.
    Context& other = p.vm->TakePooledContext()->context;
    other.StoreRunMode(kRunRunning);
    EXPECT_EQ(restored.Wait(&other, 0), 4);
    EXPECT_EQ(restored.Wait(&c, 0), 0);
    EXPECT_EQ(restored.depth, 3u);

    // GetValue does not show the maximum, so the loop above would pass even if the 7 were lost;
    // this load checks it.
    SemaphoreObject limits;
    SSystem::SSmartBuffer semaphoreFile;
    ASSERT_EQ(semaphore.Save(&semaphoreFile, nullptr, nullptr), 0);
    bytes = Testing::FileBytes(semaphoreFile);
    SSystem::SMemoryReferenceFile semaphoreIn;
    semaphoreIn.Open(bytes.data(), 16);
    ASSERT_EQ(limits.Load(&semaphoreIn, nullptr, nullptr), 0);
    EXPECT_EQ(limits.maximum, 7);
}

TEST_F(SyncFixture, NativesRefuseAnotherKindAndHandleZero) {
    const u64 event = Call(ulc_nakedcall_SSystem_SignalEvent_Create, c, {0});
    const u64 semaphore = Call(ulc_nakedcall_SSystem_Semaphore_Create, c, {1, 1});
    const u64 mutex = Call(ulc_nakedcall_SSystem_Mutex_Create, c, {});
    struct Case {
        NativeFunction native;
        u64 wrongThis;
        const char16_t* message;
    };
    const Case cases[] = {
        {ulc_nakedcall_SSystem_SignalEvent_SetSignal, mutex,
         u"invalid this pointer at SignalEvent::SetSignal"},
        {ulc_nakedcall_SSystem_SignalEvent_ResetSignal, 0,
         u"invalid this pointer at SignalEvent::ResetSignal"},
        {ulc_nakedcall_SSystem_Semaphore_Release, mutex,
         u"invalid this pointer at SSemaphore::Release"},
        {ulc_nakedcall_SSystem_Mutex_Release, semaphore, u"invalid this pointer at Mutex::Release"},
        {ulc_nakedcall_SSystem_Mutex_Release, event, u"invalid this pointer at Mutex::Release"},
    };
    for (const Case& k : cases) {
        // A refused call must leave r0 alone, which the marker shows.
        c.r[kRegAcc] = 0x77;
        const u64 args[] = {k.wrongThis, 0};
        const char16_t* message = k.native(&c, args);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(std::u16string(message), k.message);
        EXPECT_EQ(c.r[kRegAcc], 0x77u);
    }
    // The refused releases changed neither object: both values are what creation gave them.
    EXPECT_EQ(Value(semaphore), 1);
    EXPECT_EQ(Value(mutex), 1);
    Call(ulc_nakedcall_SSystem_SignalEvent_SetSignal, c, {event});
    // A wait does not use up the signal: all three succeed, and only ResetSignal makes the next
    // one time out.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Wait(c, event, 0), 0);
    Call(ulc_nakedcall_SSystem_SignalEvent_ResetSignal, c, {event});
    EXPECT_EQ(Wait(c, event, 0), 4);
}

}  // namespace
}  // namespace sync_natives_test
