// Test-side allocator words that count and track every block, so that tests
// can check that string and array buffers come from the words and are all
// given back, and can make allocations fail.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

namespace nbx_test {

// Installs the counting words for its lifetime and restores the previous
// ones afterwards. One at a time.
class CountingAllocatorHooks {
public:
    CountingAllocatorHooks();
    ~CountingAllocatorHooks();
    CountingAllocatorHooks(const CountingAllocatorHooks&) = delete;
    CountingAllocatorHooks& operator=(const CountingAllocatorHooks&) = delete;

    // True when the block came from the words and is not yet freed.
    bool IsLive(const void* block) const;
    std::size_t LiveBlocks() const;
    std::size_t Mallocs() const;
    std::size_t Reallocs() const;
    std::size_t Frees() const;
    // Frees and resizes of blocks that did not come from the words.
    std::size_t ForeignBlocks() const;
    // Byte count of the latest malloc or realloc, and of the largest one.
    std::size_t LastRequest() const;
    std::size_t LargestRequest() const;
    // The next `count` allocations (malloc or realloc) fail.
    void FailNext(std::size_t count);
};

// A test whose every buffer must come from the counting words and be given
// back by the end of the test.
class CountedBuffersTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(hooks.LiveBlocks(), 0u);
        EXPECT_EQ(hooks.ForeignBlocks(), 0u);
    }
    CountingAllocatorHooks hooks;
};

}  // namespace nbx_test
