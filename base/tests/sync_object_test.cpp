/*
 * Checks the event and the critical section through their class records, result codes and
 * behaviour across threads. The single-threaded event tests probe the signal with Wait(0), which
 * answers at once instead of blocking. Tests that start threads join them before reading what
 * those threads wrote.
 */
#include "base/thread/sync_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(SyncObjectTest, ClassRecords) {
    NBXEventObject event;
    NBXCriticalSection section;
    EXPECT_STREQ(event.GetClassName(), "NBXEventObject");
    EXPECT_TRUE(event.IsKindOf(&NBXSyncObject::classInfo));
    EXPECT_STREQ(section.GetClassName(), "NBXCriticalSection");
    // A critical section has a class record but is not a kind of sync object, so the checked cast
    // below gives null.
    EXPECT_FALSE(section.IsKindOf(&NBXSyncObject::classInfo));
    EXPECT_EQ(nbxCast<NBXSyncObject>(&section), nullptr);
}

TEST(SyncObjectTest, NoHandleFails) {
    NBXEventObject event;
    EXPECT_EQ(event.GetHandle(), nullptr);
    EXPECT_EQ(event.Wait(0), NBX_FAILURE);
    EXPECT_EQ(event.Set(), NBX_FAILURE);
    EXPECT_EQ(event.Reset(), NBX_FAILURE);
    event.Close();  // nothing to close
}

TEST(SyncObjectTest, ManualResetEventStaysSignalled) {
    NBXEventObject event;
    // The arguments are manual reset, then initial state. Here the event starts unsignalled, so
    // the first Wait(0) times out.
    ASSERT_EQ(event.Create(true, false), NBX_SUCCESS);
    EXPECT_NE(event.GetHandle(), nullptr);
    EXPECT_EQ(event.Wait(0), NBX_TIMEOUT);
    EXPECT_EQ(event.Set(), NBX_SUCCESS);
    EXPECT_EQ(event.Wait(0), NBX_SUCCESS);
    EXPECT_EQ(event.Wait(0), NBX_SUCCESS);
    EXPECT_EQ(event.Reset(), NBX_SUCCESS);
    EXPECT_EQ(event.Wait(0), NBX_TIMEOUT);
    event.Close();
    EXPECT_EQ(event.GetHandle(), nullptr);
}

TEST(SyncObjectTest, AutomaticResetEventLetsOneWaitThrough) {
    NBXEventObject event;
    ASSERT_EQ(event.Create(false, true), NBX_SUCCESS);
    EXPECT_EQ(event.Wait(0), NBX_SUCCESS);
    // The first wait used up the signal.
    EXPECT_EQ(event.Wait(0), NBX_TIMEOUT);
    // Create again replaces the event.
    ASSERT_EQ(event.Create(true, true), NBX_SUCCESS);
    EXPECT_EQ(event.Wait(0), NBX_SUCCESS);
    EXPECT_EQ(event.Wait(0), NBX_SUCCESS);
}

TEST(SyncObjectTest, SetWakesWaitersOnOtherThreads) {
    NBXEventObject event;
    // One Set has to release three waits, even those that begin after it, so the default event
    // must stay signalled.
    ASSERT_EQ(event.Create(), NBX_SUCCESS);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (event.Wait() == NBX_SUCCESS)
                ++woken;
        });
    }
    EXPECT_EQ(event.Set(), NBX_SUCCESS);
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken.load(), 3);
}

TEST(SyncObjectTest, CriticalSectionIsRecursiveAndExclusive) {
    NBXCriticalSection section;
    section.Enter();
    EXPECT_TRUE(section.TryEnter());  // the owner may enter again
    // Starts as true so that the check fails unless the other thread really was refused.
    bool otherGotIn = true;
    std::thread other([&] {
        otherGotIn = section.TryEnter();
        if (otherGotIn)
            section.Leave();
    });
    other.join();
    EXPECT_FALSE(otherGotIn);
    // Two calls balance Enter and TryEnter; with one missing, the workers below would block
    // forever.
    section.Leave();
    section.Leave();

    // A plain long, so overlapping increments could be lost; 4 threads times 10000 turns must give
    // exactly 40000.
    long counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                section.Enter();
                ++counter;
                section.Leave();
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(counter, 40000);
}

}  // namespace
