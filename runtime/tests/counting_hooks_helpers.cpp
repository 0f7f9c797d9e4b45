/*
 * Swaps the three allocator words for wrappers around the C heap that count calls, remember live
 * blocks and fail on demand. The words are plain functions without an object of their own, so
 * wrappers and getters meet in one shared state, each holding its mutex. The constructor clears
 * that state and saves the previous words, and the destructor puts them back. A second install
 * inside the first would save the wrappers themselves as the previous words.
 */
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "runtime/object/allocator_hooks.h"
#include "runtime/tests/counting_hooks.h"

namespace nbx_test {

namespace {

struct State {
    std::mutex mutex;
    std::unordered_set<const void*> live;
    std::size_t mallocs = 0, reallocs = 0, frees = 0, foreign = 0, lastRequest = 0, failures = 0;
    std::size_t largestRequest = 0;
    NBXStubMalloc oldMalloc = nullptr;
    NBXStubFree oldFree = nullptr;
    NBXStubRelloc oldRelloc = nullptr;
};

State& TheState() {
    static State state;
    return state;
}

// The caller must hold the mutex. After FailNext(2) two allocations return null and the third
// reaches the heap.
bool TakeFailure(State& s) {
    if (!s.failures)
        return false;
    --s.failures;
    return true;
}

void* CountingMalloc(std::size_t bytes) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Counted before the failure check, so a refused request still shows in Mallocs and
    // LastRequest.
    ++s.mallocs;
    s.lastRequest = bytes;
    s.largestRequest = std::max(s.largestRequest, bytes);
    if (TakeFailure(s))
        return nullptr;
    void* block = std::malloc(bytes);
    if (block)
        s.live.insert(block);
    return block;
}

void CountingFree(void* block) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.frees;
    if (!s.live.erase(block))
        ++s.foreign;
    std::free(block);
}

void* CountingRelloc(void* block, std::size_t bytes) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.reallocs;
    s.lastRequest = bytes;
    s.largestRequest = std::max(s.largestRequest, bytes);
    // A null block is a plain allocation to realloc, so it is not foreign.
    if (block && !s.live.count(block))
        ++s.foreign;
    if (TakeFailure(s))
        return nullptr;
    void* moved = std::realloc(block, bytes);
    // When realloc fails the old block stays valid, so it stays live.
    if (moved) {
        // Erase comes first: realloc may return the same address, and the other order would drop
        // the block.
        s.live.erase(block);
        s.live.insert(moved);
    }
    return moved;
}

}  // namespace

CountingAllocatorHooks::CountingAllocatorHooks() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.live.clear();
    s.mallocs = s.reallocs = s.frees = s.foreign = s.lastRequest = s.failures = 0;
    s.largestRequest = 0;
    s.oldMalloc = nbx_stub_malloc;
    s.oldFree = nbx_stub_free;
    s.oldRelloc = nbx_stub_relloc;
    nbx_stub_malloc = CountingMalloc;
    nbx_stub_free = CountingFree;
    nbx_stub_relloc = CountingRelloc;
}

CountingAllocatorHooks::~CountingAllocatorHooks() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    nbx_stub_malloc = s.oldMalloc;
    nbx_stub_free = s.oldFree;
    nbx_stub_relloc = s.oldRelloc;
}

bool CountingAllocatorHooks::IsLive(const void* block) const {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.live.count(block) != 0;
}

#define RT_TEST_GETTER(Name, field)                    \
    std::size_t CountingAllocatorHooks::Name() const { \
        State& s = TheState();                         \
        std::lock_guard<std::mutex> lock(s.mutex);     \
        return s.field;                                \
    }
RT_TEST_GETTER(Mallocs, mallocs)
RT_TEST_GETTER(Reallocs, reallocs)
RT_TEST_GETTER(Frees, frees)
RT_TEST_GETTER(ForeignBlocks, foreign)
RT_TEST_GETTER(LastRequest, lastRequest)
RT_TEST_GETTER(LargestRequest, largestRequest)
#undef RT_TEST_GETTER

std::size_t CountingAllocatorHooks::LiveBlocks() const {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.live.size();
}

void CountingAllocatorHooks::FailNext(std::size_t count) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Replaces what was left of an earlier count.
    s.failures = count;
}

}  // namespace nbx_test
