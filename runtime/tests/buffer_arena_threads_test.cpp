// Buffers lent by one arena given back on several threads at once, while
// the arena goes on lending: every block goes back exactly once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/memory/buffer_arena.h"
#include "runtime/string/string.h"
#include "runtime/tests/counting_hooks.h"

namespace {

using SSystem::SBufferArena;
using SSystem::SString;

using BufferArenaThreads = nbx_test::CountedBuffersTest;

std::u16string TextOf(int i) {
    return u"text " + std::u16string(static_cast<size_t>(i % 40), u'x');
}

TEST_F(BufferArenaThreads, HoldersOnOtherThreadsGiveBackWhileTheArenaLends) {
    constexpr int kThreads = 4;
    constexpr int kEach = 3000;
    auto* arena = new SBufferArena;
    // Strings moved out of the arena's tree go to other threads.
    std::vector<std::vector<SString>> batches(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            SString s;
            ASSERT_NE(s.AssignLent(arena, TextOf(i).c_str()), nullptr);
            batches[t].push_back(std::move(s));
        }
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&batch = batches[t]] {
            for (int i = 0; i < kEach; ++i) {
                const std::u16string want = TextOf(i);
                EXPECT_EQ(std::u16string(batch[i].GetText(), batch[i].GetLength()), want);
            }
            batch.clear();
        });
    }
    // Meanwhile the arena lends and takes back on this thread.
    std::vector<SString> mine;
    for (int i = 0; i < kEach; ++i) {
        SString s;
        ASSERT_NE(s.AssignLent(arena, TextOf(i).c_str()), nullptr);
        mine.push_back(std::move(s));
        if (i % 7 == 0)
            mine.erase(mine.begin());
    }
    delete arena;  // before some of its buffers come back
    mine.clear();
    for (std::thread& thread : threads)
        thread.join();
    // The fixture checks that every block went back.
}

}  // namespace
