// The processor count follows the calling thread's affinity mask; the
// calling thread's id is the kernel's, in new threads and forked children.
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "base/platform/platform.h"
#include "base/thread/thread.h"

namespace {

TEST(ThreadAffinityPosix, ProcessorCountIsThatOfTheMask) {
    // The mask of the calling thread is the one asked.
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    int first = 0;
    while (!CPU_ISSET(first, &saved))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(nbxGetProcessorCount(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(nbxGetProcessorCount(), static_cast<u32>(CPU_COUNT(&saved)));
}

std::uint32_t KernelThreadId() {
    return static_cast<std::uint32_t>(syscall(SYS_gettid));
}

// Forks after the calling thread has asked its id; the child's only thread
// must report its own id (the child's pid), not the parent thread's.
void ExpectForkedChildSeesItsOwnId() {
    std::uint32_t before = nbx::platform::CurrentThreadId();
    ASSERT_EQ(before, KernelThreadId());
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::uint32_t id = nbx::platform::CurrentThreadId();
        bool own = id == static_cast<std::uint32_t>(getpid()) && id == KernelThreadId();
        bool again = nbx::platform::CurrentThreadId() == id;
        _exit(own && again ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent thread keeps its own id.
    EXPECT_EQ(nbx::platform::CurrentThreadId(), before);
}

TEST(ThreadIdPosix, EachThreadSeesItsOwnKernelId) {
    std::uint32_t mainId = nbx::platform::CurrentThreadId();
    EXPECT_EQ(mainId, KernelThreadId());
    EXPECT_EQ(nbx::platform::CurrentThreadId(), mainId);
    std::uint32_t first = 0, second = 0, kernel = 0;
    std::thread worker([&] {
        first = nbx::platform::CurrentThreadId();
        second = nbx::platform::CurrentThreadId();
        kernel = KernelThreadId();
    });
    worker.join();
    EXPECT_EQ(first, kernel);
    EXPECT_EQ(second, kernel);
    EXPECT_NE(first, mainId);
    EXPECT_EQ(nbx::platform::CurrentThreadId(), mainId);
}

TEST(ThreadIdPosix, ForkedChildSeesItsOwnId) {
    // From the main thread and from a second thread (whose id differs from
    // the process id even before the fork).
    ExpectForkedChildSeesItsOwnId();
    std::thread worker([] { ExpectForkedChildSeesItsOwnId(); });
    worker.join();
}

}  // namespace
