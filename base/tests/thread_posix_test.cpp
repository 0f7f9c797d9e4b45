// The processor count follows the calling thread's affinity mask.
#include <sched.h>

#include <gtest/gtest.h>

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

}  // namespace
