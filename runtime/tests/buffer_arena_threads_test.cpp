// Buffers lent by one arena given back on several threads at once, while
// the arena goes on lending: every block goes back exactly once; and read
// trees freed on other threads than their reader's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/buffer_arena.h"
#include "runtime/parse/parser_error.h"
#include "runtime/string/string.h"
#include "runtime/tests/counting_hooks.h"
#include "runtime/xml/xml_document.h"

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

// The same with the holders letting go in batches of returns, each thread
// its own batch over buffers of the same blocks as the others': a block
// goes back once, after the last thread's batch counted its last buffer.
TEST_F(BufferArenaThreads, BatchesOnSeveralThreadsGiveBackTheSameBlocks) {
    constexpr int kThreads = 4;
    constexpr int kEach = 3000;
    auto* arena = new SBufferArena;
    // Neighbouring strings go to different threads, so that every block is
    // shared by all of them.
    std::vector<std::vector<SString>> batches(kThreads);
    for (int i = 0; i < kEach; ++i) {
        for (int t = 0; t < kThreads; ++t) {
            SString s;
            ASSERT_NE(s.AssignLent(arena, TextOf(i + t).c_str()), nullptr);
            batches[t].push_back(std::move(s));
        }
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&batch = batches[t], t] {
            SSystem::SBufferReturns returns;
            for (int i = 0; i < kEach; ++i) {
                SString& s = batch[static_cast<std::size_t>(i)];
                EXPECT_EQ(std::u16string(s.GetText(), s.GetLength()), TextOf(i + t));
                s.RemoveAll(returns);
                if (i % 100 == 99)
                    returns.Flush();
            }
        });
    }
    // Meanwhile the arena lends on this thread, and its strings go back in
    // a batch of their own.
    {
        SSystem::SBufferReturns returns;
        for (int i = 0; i < kEach; ++i) {
            SString s;
            ASSERT_NE(s.AssignLent(arena, TextOf(i).c_str()), nullptr);
            s.RemoveAll(returns);
        }
        delete arena;
    }
    for (std::thread& thread : threads)
        thread.join();
    // The fixture checks that every block went back.
}

// Trees read on this thread and freed on others while this thread reads
// on: the nodes' and strings' blocks are counted from several threads at
// once, and each reader still sees its whole tree.
TEST_F(BufferArenaThreads, TreesReadHereAndFreedElsewhere) {
    constexpr int kTrees = 6;
    std::string text = "<root>";
    for (int i = 0; i < 400; ++i)
        text += "<item n=\"" + std::to_string(i) + "\">text " + std::to_string(i) + "</item>";
    text += "</root>";
    const auto read = [&text] {
        auto tree = std::make_unique<SSystem::SXMLDocument>();
        SSystem::SMemoryReferenceFile file;
        file.Open(text.data(), static_cast<u32>(text.size()));
        SSystem::SParserErrorTracer sink;
        EXPECT_EQ(tree->Read(&file, &sink), 0);
        return tree;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kTrees; ++t) {
        threads.emplace_back([tree = read()]() mutable {
            const SSystem::SXMLDocument* root = tree->GetChildAt(0);
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(root->GetChildCount(), 400u);
            for (u32 i = 0; i < root->GetChildCount(); i += 37) {
                const SSystem::SString* n = root->GetChildAt(i)->GetAttribute(u"n");
                ASSERT_NE(n, nullptr);
                EXPECT_EQ(n->ParseInteger(10, false, nullptr), static_cast<i64>(i));
            }
            tree.reset();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The fixture checks that every string block went back.
}

}  // namespace
