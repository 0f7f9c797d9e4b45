// The general heap's lock under several threads: calls that take it one by
// one, callers that hold it over several calls with flag 2, and a lock taken
// again by the thread that holds it. Built for the ThreadSanitizer run too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "base/heap/heap.h"

namespace {

struct Held {
    unsigned char* p;
    std::size_t size;
    unsigned char mark;
};

// Each worker allocates, checks and frees its own blocks; a few of its
// rounds hold the lock over a burst of flag-2 calls, taking it twice.
void Work(NBXHeap heap, std::uint32_t seed, std::atomic<bool>& failed) {
    std::mt19937 rng(seed);
    std::vector<Held> held;
    for (int round = 0; round < 4000 && !failed; ++round) {
        const bool burst = rng() % 8 == 0;
        if (burst) {
            nbxHeapLock(heap);
            nbxHeapLock(heap);
        }
        const u32 flags = burst ? NBX_HEAP_NO_LOCK : 0;
        for (int k = 0; k < (burst ? 8 : 1); ++k) {
            if (held.empty() || rng() % 2 == 0) {
                const std::size_t size = 8 + rng() % 600;
                auto* p = static_cast<unsigned char*>(nbxHeapAllocate(heap, size, flags));
                if (!p) {
                    failed = true;
                    break;
                }
                const auto mark = static_cast<unsigned char>(rng());
                std::memset(p, mark, size);
                held.push_back({p, size, mark});
            } else {
                const std::size_t i = rng() % held.size();
                const Held h = held[i];
                for (std::size_t b = 0; b < h.size; ++b)
                    failed = failed || h.p[b] != h.mark;
                nbxHeapFree(heap, h.p, flags);
                held[i] = held.back();
                held.pop_back();
            }
        }
        if (burst) {
            nbxHeapUnlock(heap);
            nbxHeapUnlock(heap);
        }
    }
    for (const Held& h : held)
        nbxHeapFree(heap, h.p, 0);
}

TEST(HeapLockTest, ThreadsShareOneHeapThroughItsLock) {
    NBXHeap heap = nbxHeapCreate(0, 16384, 0, nullptr);
    ASSERT_NE(heap, nullptr);
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (std::uint32_t t = 0; t < 4; ++t)
        workers.emplace_back(Work, heap, 100 + t, std::ref(failed));
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(nbxVerifyHeapChain(heap), 0);
    nbxHeapDestroy(heap);
}

TEST(HeapLockTest, AHolderKeepsOthersOutUntilItLeaves) {
    NBXHeap heap = nbxHeapCreate(0, 0, 0, nullptr);
    std::atomic<int> stage{0};
    nbxHeapLock(heap);
    std::thread other([&] {
        stage = 1;
        void* p = nbxHeapAllocate(heap, 64, 0);  // waits for the holder
        stage = 2;
        nbxHeapFree(heap, p, 0);
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stage.load(), 1);
    nbxHeapUnlock(heap);
    other.join();
    EXPECT_EQ(stage.load(), 2);
    nbxHeapDestroy(heap);
}

}  // namespace
