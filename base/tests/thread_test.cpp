/*
 * Exercises the thread object from Begin to destruction: hooks, exit codes, the message loop, and
 * closing or deleting while the thread still runs. Bodies are plain functions that receive the
 * thread object and a parameter; with a null body the thread runs its message loop instead. The
 * lifetime tests share a Gate with the body, so that the thread is known to be running before the
 * test closes or deletes its object. Wait comes before reads of the exit code and of plain members
 * that the thread wrote.
 */
#include "base/thread/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/platform/platform.h"
#include "base/platform/thread_message_fields.h"
#include "testing/platform_facts.h"

namespace {

constexpr u32 kUserMessage = 0x0400 + 1;  // WM_USER + 1

// Hands the parameter back as the exit code, so a test can tell which Begin produced the result.
u32 ReturnParameter(NBXThread*, void* parameter) {
    return static_cast<u32>(reinterpret_cast<std::uintptr_t>(parameter));
}

// Records its hooks and the messages its loop receives.
class RecordingThread : public NBXThread {
public:
    // Waits here, while the derived members and overrides still exist. If this were left to the
    // base destructor, a running thread could reach OnEnd or received after they were gone.
    ~RecordingThread() override { WaitForEnd(); }

    void OnBegin() override { began = true; }
    void OnEnd() override {
        // The body is over when the end hook runs.
        endedAfterBody = bodyDone.load();
        ended = true;
    }
    // Runs on the new thread. Other message numbers are ignored, so received holds just what the
    // test posted, in order.
    void DispatchMessage(const NBXThreadMessage& message) override {
        if (message.message == kUserMessage)
            received.push_back(static_cast<int>(message.wParam));
    }

    std::atomic<bool> began{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> bodyDone{false};
    // Not atomic, so the owner may read it only after Wait has succeeded.
    bool endedAfterBody = false;
    std::vector<int> received;  // written by the thread only
};

// The cast is unchecked: this body may be given only to a RecordingThread.
u32 MarkBodyDone(NBXThread* thread, void* parameter) {
    static_cast<RecordingThread*>(thread)->bodyDone = true;
    return static_cast<u32>(reinterpret_cast<std::uintptr_t>(parameter));
}

TEST(ThreadTest, ClassRecord) {
    NBXThread thread;
    EXPECT_STREQ(thread.GetClassName(), "NBXThread");
    EXPECT_TRUE(thread.IsKindOf(&NBXSyncObject::classInfo));
    EXPECT_EQ(nbxCast<NBXSyncObject>(&thread), &thread);
    EXPECT_EQ(thread.GetHandle(), nullptr);
    EXPECT_EQ(thread.GetThreadId(), 0u);
}

TEST(ThreadTest, BodyResultIsTheExitCodeAndHooksRunAroundIt) {
    RecordingThread thread;
    ASSERT_EQ(thread.Begin(0, 0, &MarkBodyDone, reinterpret_cast<void*>(std::uintptr_t{7})),
              NBX_SUCCESS);
    // Begin returns only after the new thread has started.
    EXPECT_TRUE(thread.began);
    EXPECT_NE(thread.GetThreadId(), 0u);
    EXPECT_NE(thread.GetThreadId(), nbx::platform::CurrentThreadId());
    // Without this wait the exit code could still be pending and OnEnd might not have run.
    ASSERT_EQ(thread.Wait(), NBX_SUCCESS);
    u32 code = 0;
    ASSERT_EQ(thread.GetExitCode(&code), NBX_SUCCESS);
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(thread.ended);
    EXPECT_TRUE(thread.endedAfterBody);
}

TEST(ThreadTest, BeginRefusesWhileAHandleIsHeld) {
    NBXThread thread;
    ASSERT_EQ(thread.Begin(0, 0, &ReturnParameter, nullptr), NBX_SUCCESS);
    ASSERT_EQ(thread.Wait(), NBX_SUCCESS);
    // Even an ended thread keeps its handle until Close.
    EXPECT_EQ(thread.Begin(0, 0, &ReturnParameter, nullptr), NBX_FAILURE);
    thread.Close();
    EXPECT_EQ(thread.GetHandle(), nullptr);
    // The parameter is now 3, while the first thread had null, so exit code 3 can only come from
    // the second one.
    ASSERT_EQ(
        thread.Begin(64 * 1024, 0, &ReturnParameter, reinterpret_cast<void*>(std::uintptr_t{3})),
        NBX_SUCCESS);
    ASSERT_EQ(thread.Wait(), NBX_SUCCESS);
    u32 code = 0;
    ASSERT_EQ(thread.GetExitCode(&code), NBX_SUCCESS);
    EXPECT_EQ(code, 3u);
}

TEST(ThreadTest, SuspendedCreationIsRefused) {
    NBXThread thread;
    // A refused Begin must leave no handle behind.
    EXPECT_EQ(thread.Begin(0, NBX_THREAD_CREATE_SUSPENDED, &ReturnParameter, nullptr), NBX_FAILURE);
    EXPECT_EQ(thread.GetHandle(), nullptr);
}

TEST(ThreadTest, MessageLoopRunsUntilQuit) {
    RecordingThread thread;
    ASSERT_EQ(thread.Begin(0, 0, nullptr, nullptr), NBX_SUCCESS);
    // The queue exists as soon as Begin returns.
    ASSERT_EQ(thread.PostToThread(kUserMessage, 5), NBX_SUCCESS);
    ASSERT_EQ(thread.PostToThread(kUserMessage, 6), NBX_SUCCESS);
    // Quit is queued behind both messages, so the loop dispatches 5 and 6 before it ends.
    ASSERT_EQ(thread.PostQuit(), NBX_SUCCESS);
    ASSERT_EQ(thread.Wait(), NBX_SUCCESS);
    // Starts at 99 so that the 0 below must have been written by GetExitCode.
    u32 code = 99;
    ASSERT_EQ(thread.GetExitCode(&code), NBX_SUCCESS);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(thread.received, (std::vector<int>{5, 6}));
    EXPECT_TRUE(thread.ended);
    // Nobody reads the queue of an ended thread.
    EXPECT_EQ(thread.PostToThread(kUserMessage, 1), NBX_FAILURE);
}

TEST(ThreadTest, PostingWithoutThreadFails) {
    NBXThread thread;
    EXPECT_EQ(thread.PostQuit(), NBX_FAILURE);
    u32 code = 0;
    EXPECT_EQ(thread.GetExitCode(&code), NBX_FAILURE);
}

// Handshake between a test and WaitAtGate: the body signals running, the test sets release, and
// the body sets bodyDone as its last write. The gate must outlive the thread that uses it.
struct Gate {
    NBXEventObject running;
    std::atomic<bool> release{false};
    std::atomic<bool> bodyDone{false};
};

u32 WaitAtGate(NBXThread* thread, void* parameter) {
    auto* gate = static_cast<Gate*>(parameter);
    EXPECT_EQ(gate->running.Set(), NBX_SUCCESS);
    while (!gate->release)
        nbx::platform::SleepMilliseconds(1);
    // Still using the object after the owner began to delete it.
    const u32 id = thread->GetThreadId();
    gate->bodyDone = true;
    return id;
}

TEST(ThreadTest, RunningThreadReportsPending) {
    Gate gate;
    ASSERT_EQ(gate.running.Create(), NBX_SUCCESS);
    NBXThread thread;
    ASSERT_EQ(thread.Begin(0, 0, &WaitAtGate, &gate), NBX_SUCCESS);
    // From here the body is in its polling loop and cannot leave before release is set, so the
    // pending and timeout results do not depend on timing.
    ASSERT_EQ(gate.running.Wait(), NBX_SUCCESS);
    u32 code = 0;
    EXPECT_EQ(thread.GetExitCode(&code), NBX_PENDING);
    EXPECT_EQ(thread.Wait(0), NBX_TIMEOUT);
    gate.release = true;
    EXPECT_EQ(thread.Wait(), NBX_SUCCESS);
}

TEST(ThreadTest, DestructorWaitsForARunningThread) {
    Gate gate;
    ASSERT_EQ(gate.running.Create(), NBX_SUCCESS);
    auto* thread = new NBXThread;
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(thread->Begin(0, 0, &WaitAtGate, &gate), NBX_SUCCESS);
    ASSERT_EQ(gate.running.Wait(), NBX_SUCCESS);
    // Opens the gate a little later, most likely while the destructor runs.
    std::thread opener([&gate] {
        // The delay gives delete time to start waiting. A destructor that returned early would
        // find bodyDone still false.
        nbx::platform::SleepMilliseconds(50);
        gate.release = true;
    });
    delete thread;
    EXPECT_TRUE(gate.bodyDone);
    opener.join();
}

TEST(ThreadTest, DestructorAfterCloseStillWaits) {
    Gate gate;
    ASSERT_EQ(gate.running.Create(), NBX_SUCCESS);
    auto* thread = new NBXThread;
    ASSERT_EQ(thread->Begin(0, 0, &WaitAtGate, &gate), NBX_SUCCESS);
    ASSERT_EQ(gate.running.Wait(), NBX_SUCCESS);
    // Close forgets the handle but not the thread.
    thread->Close();
    EXPECT_EQ(thread->GetHandle(), nullptr);
    std::thread opener([&gate] {
        nbx::platform::SleepMilliseconds(50);
        gate.release = true;
    });
    // There is no handle left to wait on here, so the object must track its running thread by
    // other means.
    delete thread;
    EXPECT_TRUE(gate.bodyDone);
    opener.join();
}

TEST(ThreadTest, CloseAndBeginAgainWhileTheFirstThreadRuns) {
    // Both gates are declared outside the block so that they outlive the two threads, which the
    // destructor waits for at its closing brace.
    Gate first;
    Gate second;
    ASSERT_EQ(first.running.Create(), NBX_SUCCESS);
    ASSERT_EQ(second.running.Create(), NBX_SUCCESS);
    {
        NBXThread thread;
        ASSERT_EQ(thread.Begin(0, 0, &WaitAtGate, &first), NBX_SUCCESS);
        ASSERT_EQ(first.running.Wait(), NBX_SUCCESS);
        thread.Close();
        // After Close a second Begin is accepted although the first body is still held at its
        // gate. One object then has two threads to wait for.
        ASSERT_EQ(thread.Begin(0, 0, &WaitAtGate, &second), NBX_SUCCESS);
        ASSERT_EQ(second.running.Wait(), NBX_SUCCESS);
        first.release = true;
        second.release = true;
    }
    EXPECT_TRUE(first.bodyDone);
    EXPECT_TRUE(second.bodyDone);
}

// A thread that ends during its start hook still lets Begin return.
class EarlyExitThread : public NBXThread {
public:
    ~EarlyExitThread() override { WaitForEnd(); }
    // Ends the thread inside the hook, so the body passed to Begin is not reached.
    void OnBegin() override { nbx_test::EndCallingThread(); }
};

TEST(ThreadTest, ThreadEndingBeforeItsStartReleasesBegin) {
    EarlyExitThread thread;
    ASSERT_EQ(thread.Begin(0, 0, &ReturnParameter, nullptr), NBX_SUCCESS);
    EXPECT_EQ(thread.Wait(), NBX_SUCCESS);
    // The id stays readable after the thread has ended.
    EXPECT_NE(thread.GetThreadId(), 0u);
}

TEST(ThreadTest, ProcessorCountFollowsTheAffinityMask) {
    // Only bounds are checked, because the exact count depends on the machine and the mask.
    const u32 count = nbxGetProcessorCount();
    EXPECT_GE(count, 1u);
    // Not the threads this process may run (std::thread's count): on Windows
    // the count is the system's, whatever the process's affinity.
    EXPECT_LE(count, nbx_test::SystemProcessorCount());
}

}  // namespace
