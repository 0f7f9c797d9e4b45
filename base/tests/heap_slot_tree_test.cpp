// The slot tree under the heap's indexes against a plain array of its
// entries: after random front insertions, removals, value changes and swaps,
// every query must give what a scan of the array gives, for trees of one
// level up to several, with the top group full or mostly empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "base/heap/heap_slot_tree.h"

namespace {

using nbx::heap::kNoSlot;
using Tree = nbx::heap::SlotTree<true>;

struct Model {
    std::vector<std::uint32_t> values;  // 0: an empty slot
    std::uint32_t low;
};

std::uint32_t FirstAtLeast(const Model& m, std::uint32_t from, std::uint32_t threshold) {
    for (std::uint32_t slot = from; slot < m.values.size(); ++slot) {
        if (m.values[slot] >= threshold)
            return slot;
    }
    return kNoSlot;
}

// The walk the tree's sum query stands for: entries in order up to and
// including the first at which the running sum exceeds the budget.
void SumUpTo(const Model& m, std::uint32_t budget, std::uint32_t& sum, std::uint32_t& largest) {
    sum = 0;
    largest = 0;
    for (std::uint32_t value : m.values) {
        if (value == 0)
            continue;
        sum += value;
        largest = std::max(largest, value);
        if (sum > budget)
            return;
    }
}

class Fixture {
public:
    explicit Fixture(std::uint32_t capacity, std::uint32_t count, std::mt19937& rng)
        : memory_(new std::uint64_t[Tree::BytesFor(capacity) / 8 + 1]) {
        tree_ = Tree::Create(memory_.get(), capacity, count);
        model_.values.assign(capacity, 0);
        model_.low = capacity - count;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t value = RandomValue(rng);
            const std::uint32_t slot = tree_->Append(Item(model_.low + i), value);
            EXPECT_EQ(slot, model_.low + i);
            model_.values[slot] = value;
        }
        tree_->Seal();
    }

    static void* Item(std::uint32_t slot) {
        return reinterpret_cast<void*>(std::uintptr_t{slot + 1} * 16);
    }
    static std::uint32_t RandomValue(std::mt19937& rng) {
        return rng() % 8 == 0 ? 1 + rng() % 4000 : 1 + rng() % 70;
    }

    std::uint32_t RandomLive(std::mt19937& rng) const {
        for (;;) {
            const std::uint32_t slot =
                model_.low +
                rng() % (static_cast<std::uint32_t>(model_.values.size()) - model_.low);
            if (model_.values[slot])
                return slot;
        }
    }
    bool AnyLive() const {
        return std::any_of(model_.values.begin(), model_.values.end(),
                           [](std::uint32_t v) { return v != 0; });
    }

    void Step(std::mt19937& rng) {
        const std::uint32_t op = rng() % 10;
        if (op < 3 || !AnyLive()) {
            const std::uint32_t value = RandomValue(rng);
            const std::uint32_t slot = tree_->PushFront(nullptr, value);
            if (model_.low == 0) {
                EXPECT_EQ(slot, kNoSlot);
                return;
            }
            --model_.low;
            ASSERT_EQ(slot, model_.low);
            tree_->SetItem(slot, Item(slot));
            model_.values[slot] = value;
        } else if (op < 6) {
            const std::uint32_t slot = RandomLive(rng);
            tree_->Remove(slot);
            model_.values[slot] = 0;
        } else if (op < 8) {
            const std::uint32_t slot = RandomLive(rng);
            const std::uint32_t value = RandomValue(rng);
            tree_->Set(slot, value);
            model_.values[slot] = value;
        } else {
            const std::uint32_t a = RandomLive(rng);
            // Often a near neighbour (one group), sometimes any entry.
            std::uint32_t b = rng() % 2 ? RandomLive(rng) : a;
            for (std::uint32_t s = a + 1; b == a && s < model_.values.size(); ++s) {
                if (model_.values[s])
                    b = s;
            }
            if (b == a)
                return;
            void* itemA = tree_->Item(a);
            tree_->Swap(a, b);
            std::swap(model_.values[a], model_.values[b]);
            ASSERT_EQ(tree_->Item(b), itemA);
        }
    }

    void Check(std::mt19937& rng) const {
        const std::uint32_t capacity = static_cast<std::uint32_t>(model_.values.size());
        for (std::uint32_t slot = 0; slot < capacity; ++slot)
            ASSERT_EQ(tree_->At(slot), model_.values[slot]) << "slot " << slot;
        std::uint32_t total = 0;
        std::uint32_t most = 0;
        for (std::uint32_t value : model_.values) {
            total += value;
            most = std::max(most, value);
        }
        for (int query = 0; query < 8; ++query) {
            const std::uint32_t threshold = 1 + rng() % (most + 2);
            ASSERT_EQ(tree_->FirstAtLeast(threshold), FirstAtLeast(model_, 0, threshold))
                << "threshold " << threshold;
            const std::uint32_t from = rng() % (capacity + 1);
            ASSERT_EQ(tree_->FirstAtLeast(from, threshold), FirstAtLeast(model_, from, threshold))
                << "from " << from << ", threshold " << threshold;

            const std::uint32_t budget = total ? rng() % (total + 1) : 0;
            std::uint32_t sum = 0;
            std::uint32_t largest = 0;
            std::uint32_t wantSum = 0;
            std::uint32_t wantLargest = 0;
            tree_->SumUpTo(budget, sum, largest);
            SumUpTo(model_, budget, wantSum, wantLargest);
            ASSERT_EQ(sum, wantSum) << "budget " << budget;
            ASSERT_EQ(largest, wantLargest) << "budget " << budget;

            // The query from the back stands for the failed search: every
            // entry below the threshold, and the entries hold at least it.
            const std::uint32_t above = most + 1 + rng() % 100;
            if (total < above)
                continue;
            SumUpTo(model_, total - above, wantSum, wantLargest);
            if (tree_->SumUpToFromBack(total, above, sum, largest)) {
                ASSERT_EQ(sum, wantSum) << "from the back, threshold " << above;
                ASSERT_EQ(largest, wantLargest) << "from the back, threshold " << above;
            }
        }
    }

    Tree* tree() const { return tree_; }

private:
    std::unique_ptr<std::uint64_t[]> memory_;
    Tree* tree_;
    Model model_;
};

struct Shape {
    std::uint32_t capacity;
    std::uint32_t count;
};

class HeapSlotTreeTest : public ::testing::TestWithParam<Shape> {};

TEST_P(HeapSlotTreeTest, QueriesMatchAScanOfTheEntries) {
    std::mt19937 rng(GetParam().capacity * 31 + GetParam().count);
    Fixture fixture(GetParam().capacity, GetParam().count, rng);
    ASSERT_NO_FATAL_FAILURE(fixture.Check(rng));
    for (int step = 0; step < 3000; ++step) {
        ASSERT_NO_FATAL_FAILURE(fixture.Step(rng)) << "step " << step;
        if (step % 7 == 0 || GetParam().capacity <= 256) {
            ASSERT_NO_FATAL_FAILURE(fixture.Check(rng)) << "step " << step;
        }
    }
}

// One level (the leaves are the top), two with a mostly empty top group,
// two with a full one, three.
INSTANTIATE_TEST_SUITE_P(Shapes, HeapSlotTreeTest,
                         ::testing::Values(Shape{32, 10}, Shape{64, 20}, Shape{256, 100},
                                           Shape{1024, 500}, Shape{4096, 1500}),
                         [](const auto& info) {
                             return "Capacity" + std::to_string(info.param.capacity);
                         });

// The tail after the crossing entry is short and holds no largest entry: the
// answer comes from the back. With the largest entry in that tail, the query
// declines and the forward one answers.
TEST(HeapSlotTree, FromTheBackAnswersOrDeclines) {
    struct Case {
        std::vector<std::uint32_t> entries;
        std::uint32_t threshold;
        bool answered;
        std::uint32_t sum;
        std::uint32_t largest;
    };
    const Case cases[] = {
        // 9 5 3 2, threshold 10 (total 19, budget 9): 9 and 5 are looked at.
        {{9, 5, 3, 2}, 10, true, 14, 9},
        // The tail 5 + 3 + 2 stays below 11: only 9 is looked at.
        {{9, 5, 3, 2}, 11, true, 9, 9},
        // The largest entry is the last: declined.
        {{2, 3, 5, 9}, 10, false, 0, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<std::uint64_t[]> memory(new std::uint64_t[Tree::BytesFor(32) / 8 + 1]);
        const auto count = static_cast<std::uint32_t>(c.entries.size());
        Tree* tree = Tree::Create(memory.get(), 32, count);
        std::uint32_t total = 0;
        for (std::uint32_t value : c.entries) {
            (void)tree->Append(nullptr, value);
            total += value;
        }
        tree->Seal();
        std::uint32_t sum = 0;
        std::uint32_t largest = 0;
        ASSERT_EQ(tree->SumUpToFromBack(total, c.threshold, sum, largest), c.answered);
        if (c.answered) {
            EXPECT_EQ(sum, c.sum);
            EXPECT_EQ(largest, c.largest);
        }
    }
}

}  // namespace
