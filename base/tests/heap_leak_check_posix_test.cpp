// The leak checker sees what the engine's heaps hold: memory from malloc
// owned by an object in a heap is not reported while the object lives.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/heap/heap.h"
#include "base/platform/leak_check.h"

namespace {

#ifdef NBX_LEAK_CHECKED
// Apart, so that no copy of the new block's address stays in this test's
// registers or frame, where the checker would find it.
[[gnu::noinline]] void StoreNewBlock(void** owner) {
    *owner = std::malloc(100);
    if (*owner)
        std::memset(*owner, 0x5A, 100);
}

[[gnu::noinline]] void ScrubStack() {
    volatile char scratch[8192];
    for (std::size_t i = 0; i < sizeof scratch; ++i)
        scratch[i] = 0;
}
#endif

TEST(HeapLeakCheck, MallocMemoryHeldByAHeapBlockIsNotALeak) {
#ifndef NBX_LEAK_CHECKED
    GTEST_SKIP() << "built without the leak checker";
#else
    NBXHeap heap = nbxHeapCreate(4096, 4096, 0, nullptr);
    ASSERT_NE(heap, nullptr);
    auto** owner = static_cast<void**>(nbxHeapAllocate(heap, sizeof(void*), 0));
    ASSERT_NE(owner, nullptr);
    // The only pointer to this block lies in the heap's pages.
    StoreNewBlock(owner);
    ASSERT_NE(*owner, nullptr);
    ScrubStack();
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    std::free(*owner);
    nbxHeapDestroy(heap);
#endif
}

}  // namespace
