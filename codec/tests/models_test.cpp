/*
 * Drives an adaptive frequency model and an adaptive code tree through fixed and random updates
 * and compares them with plain, slow references. A validity checker for each structure walks all
 * of its entries or nodes and tests the invariants, so a test can make a change and then ask
 * whether the whole is still consistent. The two searches of the frequency model are held against
 * linear scans over the same entries. The tree is fed through one helper that makes the calls in
 * the order a decoder needs: add weight, restore the order, halve if due, then add a new symbol.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "codec/entropy/adaptive_tree.h"
#include "codec/entropy/frequency_model.h"

namespace {

using TAVIK::ZGLAdaptiveTree;
using TAVIK::ZGLFrequencyModel;

// ---- frequency model ----

::testing::AssertionResult ModelIsValid(const ZGLFrequencyModel& m) {
    // The count is checked before the loop, which uses it to index the entries. A model with no
    // entries fails too, since at least the escape is expected.
    if (m.count == 0 || m.count > ZGLFrequencyModel::kMaxEntries)
        return ::testing::AssertionFailure() << "count " << m.count;
    u32 sum = 0;
    // One slot for each symbol, shifted by one so that the escape, -1, lands in slot 0 and 255 in
    // slot 256.
    std::vector<bool> seen(257, false);
    for (u32 i = 0; i < m.count; ++i) {
        const auto& e = m.entries[i];
        if (e.occurrence == 0)
            return ::testing::AssertionFailure() << "zero occurrence at " << i;
        // Occurrences may stay equal or fall from one entry to the next, but never rise: 3, 2, 2,
        // 1 passes and 2, 3 does not.
        if (i > 0 && m.entries[i - 1].occurrence < e.occurrence)
            return ::testing::AssertionFailure() << "order broken at " << i;
        // The range tests come first, so the slot lookup is never made with a symbol outside -1 to
        // 255.
        if (e.symbol < -1 || e.symbol > 255 || seen[static_cast<u32>(e.symbol + 1)])
            return ::testing::AssertionFailure() << "bad or repeated symbol at " << i;
        seen[static_cast<u32>(e.symbol + 1)] = true;
        sum += e.occurrence;
    }
    if (sum != m.total)
        return ::testing::AssertionFailure() << "total " << m.total << " sum " << sum;
    // The total must lie strictly below the limit, because the increase that reaches it also
    // halves the counts before it returns.
    if (m.total >= ZGLFrequencyModel::kTotalLimit)
        return ::testing::AssertionFailure() << "total not halved: " << m.total;
    return ::testing::AssertionSuccess();
}

std::unique_ptr<ZGLFrequencyModel> FreshModel() {
    auto m = std::make_unique<ZGLFrequencyModel>();
    m->Initialize();
    return m;
}

// The 257 entries are the 256 byte values in ascending order, then the escape, stored as symbol -1
// at index 256. Each starts with one occurrence, hence the total of 257. A child link of -1 means
// there is none.
TEST(FrequencyModelTest, FreshModelGivesEverySymbolOneIn257) {
    auto m = FreshModel();
    EXPECT_EQ(m->total, 257u);
    EXPECT_EQ(m->count, 257u);
    for (u32 i = 0; i < 256; ++i) {
        EXPECT_EQ(m->entries[i].occurrence, 1);
        EXPECT_EQ(m->entries[i].symbol, static_cast<i16>(i));
    }
    EXPECT_EQ(m->entries[256].symbol, -1);
    EXPECT_EQ(m->FindSymbol(-1), 256);
    for (const auto& child : m->children) {
        EXPECT_EQ(child.counter, 0);
        EXPECT_EQ(child.child, -1);
    }
    EXPECT_TRUE(ModelIsValid(*m));
}

TEST(FrequencyModelTest, IncreaseMovesToTheFrontKeepingTheOthersInOrder) {
    auto m = FreshModel();
    // In a fresh model symbol 65 sits at index 65. Its count of 2 beats the 65 ones in front of
    // it, so it goes to index 0, which is the value returned.
    EXPECT_EQ(m->IncreaseSymbol(65), 0u);
    EXPECT_EQ(m->entries[0].symbol, 65);
    EXPECT_EQ(m->entries[0].occurrence, 2);
    EXPECT_EQ(m->total, 258u);
    // The entries passed moved back by one, in their old order.
    for (u32 i = 1; i <= 65; ++i) {
        EXPECT_EQ(m->entries[i].symbol, static_cast<i16>(i - 1));
    }
    EXPECT_EQ(m->entries[66].symbol, 66);
    // Sums the 66 entries before index 66: 2 for symbol 65 and 1 for each of the 65 entries it
    // passed, 67 in all.
    EXPECT_EQ(m->CumulativeCount(66), 67u);
    EXPECT_TRUE(ModelIsValid(*m));
}

TEST(FrequencyModelTest, TiesKeepTheOlderEntryInFront) {
    auto m = FreshModel();
    m->IncreaseSymbol(65);  // 65 -> index 0, occurrence 2
    // Symbol 66 passes the entries with one occurrence, but stops behind 65, which also has 2. An
    // entry moves only past smaller counts.
    EXPECT_EQ(m->IncreaseSymbol(static_cast<u32>(m->FindSymbol(66))), 1u);  // equal to 65's
    EXPECT_EQ(m->entries[0].symbol, 65);
    EXPECT_EQ(m->entries[1].symbol, 66);
    // A third increase of 66 passes 65.
    EXPECT_EQ(m->IncreaseSymbol(1), 0u);
    EXPECT_EQ(m->entries[0].symbol, 66);
    EXPECT_EQ(m->entries[0].occurrence, 3);
    EXPECT_EQ(m->entries[1].symbol, 65);
    EXPECT_TRUE(ModelIsValid(*m));
}

// Occurrences are halved rounding up, so none drops to zero and every symbol can still be coded.
// Child counters are halved rounding down and may reach zero: 7 becomes 3 and 1 becomes 0.
TEST(FrequencyModelTest, ReachingTheLimitHalvesCountsAndChildCounters) {
    auto m = FreshModel();
    m->IncreaseSymbol(static_cast<u32>(m->FindSymbol(0)));
    m->IncreaseSymbol(static_cast<u32>(m->FindSymbol(0)));  // 0: 3
    m->IncreaseSymbol(static_cast<u32>(m->FindSymbol(1)));  // 1: 2
    m->children[5].counter = 7;
    m->children[6].counter = 1;
    // Stops one short of the limit, so that the single increase after the loop is the one that
    // triggers the halving.
    while (m->total < ZGLFrequencyModel::kTotalLimit - 1)
        m->IncreaseSymbol(static_cast<u32>(m->FindSymbol(200)));
    const u32 occurrence200 = m->entries[m->FindSymbol(200)].occurrence;
    // At a total of 8191, the other 256 entries hold one each plus the three extra increases of
    // symbols 0 and 1. That leaves 8191 - 256 - 3 = 7932 for symbol 200.
    EXPECT_EQ(occurrence200, 8191u - 256u - 3u);
    m->IncreaseSymbol(static_cast<u32>(m->FindSymbol(200)));  // total reaches 8192

    // The last increase makes 7933, and halving that rounded up gives 3967.
    EXPECT_EQ(m->entries[m->FindSymbol(200)].occurrence, (occurrence200 + 1 + 1) / 2);
    EXPECT_EQ(m->entries[m->FindSymbol(0)].occurrence, 2);  // 3 -> 2
    EXPECT_EQ(m->entries[m->FindSymbol(1)].occurrence, 1);  // 2 -> 1
    EXPECT_EQ(m->entries[m->FindSymbol(2)].occurrence, 1);  // 1 -> 1
    EXPECT_EQ(m->entries[m->FindSymbol(-1)].occurrence, 1);
    // The new total is counted afresh from the halved entries, not halved itself: 3967 + 2 + 1,
    // and 254 entries that stay at one, make 4224. Half of 8192 would be 4096.
    EXPECT_EQ(m->total, (occurrence200 + 2) / 2 + 2 + 1 + 254);
    EXPECT_EQ(m->children[5].counter, 3);
    EXPECT_EQ(m->children[6].counter, 0);
    EXPECT_TRUE(ModelIsValid(*m));
}

// Starts from a model that holds only the escape, so symbols enter one by one with an occurrence
// of 1. A symbol already present returns false and leaves count and total as they were.
TEST(FrequencyModelTest, LearningAppendsOnlyNewSymbols) {
    ZGLFrequencyModel m{};
    m.count = 1;
    m.total = 1;
    m.entries[0] = {1, -1};
    EXPECT_TRUE(m.LearnSymbol(7));
    EXPECT_EQ(m.count, 2u);
    EXPECT_EQ(m.total, 2u);
    EXPECT_EQ(m.entries[1].symbol, 7);
    EXPECT_FALSE(m.LearnSymbol(7));
    EXPECT_EQ(m.count, 2u);
    EXPECT_EQ(m.total, 2u);
    for (i16 s = 0; s < 256; ++s)
        EXPECT_EQ(m.LearnSymbol(s), s != 7) << s;  // 7 was learned above
    EXPECT_EQ(m.count, 257u);
    // The escape was there from the start, so the model is full at 257 entries and this call must
    // not add another.
    EXPECT_FALSE(m.LearnSymbol(-1));
    EXPECT_EQ(m.count, 257u);
}

// The first entry holding the symbol, one entry after the other.
i32 ScanForSymbol(const ZGLFrequencyModel& m, i32 symbol) {
    // Only entries below the count are looked at, so a symbol left in the room behind them gives
    // -1.
    for (u32 i = 0; i < m.count; ++i) {
        if (m.entries[i].symbol == symbol)
            return static_cast<i32>(i);
    }
    return -1;
}

// FindSymbol reads two entries at a time: it must find what a scan finds,
// at odd and even places and counts, with occurrences of zero and of a
// symbol's bits, repeated symbols (the first counts) and symbols no entry
// can hold.
TEST(FrequencyModelTest, FindSymbolFindsWhatAScanFinds) {
    // A fixed seed gives the same generator values on each run, so a failing case can be repeated.
    std::mt19937 rng(11);
    std::vector<i32> asked;
    for (i32 s = -1; s <= 256; ++s)
        asked.push_back(s);
    // Several of these equal a valid symbol once cut to 16 bits: 65535 would pass for the escape,
    // 65537 for symbol 1 and INT32_MIN for symbol 0. The search has to compare the full 32-bit
    // value.
    for (i32 s : {-2, -32768, 32767, -32769, 32768, 65535, 65537, 70000, INT32_MIN})
        asked.push_back(s);
    for (u32 count : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 63u, 128u, 255u, 256u, 257u}) {
        for (int fill = 0; fill < 3; ++fill) {
            ZGLFrequencyModel m{};
            m.count = count;
            // The entries behind the count are filled as well, to catch a search that reads a pair
            // and accepts its second half. With a count of 1 and fill 0, entry 0 is the escape and
            // entry 1 holds symbol 0, which must not be found.
            for (u32 i = 0; i < ZGLFrequencyModel::kEntryRoom; ++i) {
                // fill 0: distinct symbols; 1: repeats; 2: occurrences of
                // zero and of a symbol's bits (0xFFFF is the escape's).
                const i16 symbol = fill == 1 ? static_cast<i16>(static_cast<i32>(rng() % 20) - 1)
                                             : static_cast<i16>(static_cast<i32>(i % 257) - 1);
                static constexpr u16 kOccurrences[] = {0, 0xFFFF, 1, 7, 255};
                const u16 occurrence = fill == 2 ? kOccurrences[rng() % 5] : 1;
                m.entries[i] = {occurrence, symbol};
            }
            // Only the entries within the count are shuffled, so those behind it keep symbols that
            // are absent from the valid part.
            if (fill != 1)
                std::shuffle(m.entries, m.entries + count, rng);
            for (i32 s : asked)
                ASSERT_EQ(m.FindSymbol(s), ScanForSymbol(m, s))
                    << "symbol " << s << ", count " << count << ", fill " << fill;
        }
    }
}

// The entry a count falls into, one entry after the other.
i32 ScanForCount(const ZGLFrequencyModel& m, u64 a, u32* cumulative) {
    u32 sum = 0;
    for (u32 i = 0; i < m.count; ++i) {
        // The count is reduced by each entry passed, so this compares the rest with one entry. For
        // occurrences 3, 0, 2 a count of 3 leaves 0, skips the zero entry and ends at index 2 with
        // a cumulative count of 3. On a miss the output is left unwritten.
        if (a < m.entries[i].occurrence) {
            *cumulative = sum;
            return static_cast<i32>(i);
        }
        a -= m.entries[i].occurrence;
        sum += m.entries[i].occurrence;
    }
    return -1;
}

// FindCount reads two entries at a time: the same entry and the same
// cumulative count as a scan, at every boundary between entries and beside
// it, past the sum, for odd and even counts, with zero occurrences (which
// no count falls into) and the largest.
TEST(FrequencyModelTest, FindCountFindsWhatAScanFinds) {
    std::mt19937 rng(12);
    static constexpr u16 kOccurrences[] = {0, 1, 2, 0xFFFF, 300};
    for (u32 count : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 63u, 128u, 256u, 257u}) {
        for (int fill = 0; fill < 4; ++fill) {
            ZGLFrequencyModel m{};
            m.count = count;
            // The values from 0x100000000 up need more than 32 bits. Cut to 32 bits, that one
            // would become 0 and wrongly fall into the first entry that has occurrences.
            std::vector<u64> asked = {0, 1, 2, 0xFFFFFFFFull, 0x100000000ull, ~u64{0}};
            u64 sum = 0;
            for (u32 i = 0; i < ZGLFrequencyModel::kEntryRoom; ++i) {
                // fill 0: all ones; 1: small; 2: any of the table; 3: large.
                const u16 occurrence = fill == 0   ? 1
                                       : fill == 1 ? static_cast<u16>(rng() % 4)
                                       : fill == 2 ? kOccurrences[rng() % 5]
                                                   : static_cast<u16>(rng());
                m.entries[i] = {occurrence, static_cast<i16>(i % 257 - 1)};
                if (i < count) {
                    sum += occurrence;
                    // While the sum is still zero, sum - 1 wraps to the largest 64-bit value,
                    // which is simply one more count past the end.
                    for (u64 near : {sum - 1, sum, sum + 1})
                        asked.push_back(near);
                }
            }
            // With all ones the sum is at most 257, so these reach every entry and go well past
            // the end.
            for (u64 a = 0; a < 600; ++a)
                asked.push_back(a);
            for (u64 a : asked) {
                u32 cumulative = 12345;
                u32 scanned = 12345;
                const i32 i = m.FindCount(a, &cumulative);
                ASSERT_EQ(i, ScanForCount(m, a, &scanned))
                    << "count " << a << ", entries " << count << ", fill " << fill;
                // The cumulative count is compared only on a hit, as it has no meaning when no
                // entry was found.
                if (i >= 0) {
                    ASSERT_EQ(cumulative, scanned) << "count " << a << ", entries " << count;
                }
            }
        }
    }
}

TEST(FrequencyModelTest, RandomIncreasesKeepTheInvariants) {
    auto m = FreshModel();
    std::mt19937 rng(7);
    // Small indexes are drawn far more often, so the front entries grow quickly while the rest are
    // still hit now and then. The remainder below keeps the rare large draws within the count.
    std::geometric_distribution<int> pick(0.05);
    for (int step = 0; step < 100000; ++step) {
        const u32 index = static_cast<u32>(pick(rng)) % m->count;
        // The symbol is noted before the increase because the entry may move; the returned index
        // must lead back to it.
        const i16 symbol = m->entries[index].symbol;
        const u16 before = m->entries[index].occurrence;
        const u32 total = m->total;
        const u32 now = m->IncreaseSymbol(index);
        ASSERT_EQ(m->entries[now].symbol, symbol);
        // A step that halves the counts does not raise the total by one, so the exact occurrence
        // is checked only on the other steps. The total first reaches 8192 after 7935 steps, so
        // the run passes through many halvings.
        if (m->total == total + 1) {
            ASSERT_EQ(m->entries[now].occurrence, before + 1);
        }
        if (step % 1000 == 0) {
            ASSERT_TRUE(ModelIsValid(*m));
        }
    }
    EXPECT_TRUE(ModelIsValid(*m));
}

// ---- adaptive tree ----

// Checks the sibling property, the links in both directions, the weights and
// the symbol table of a byte tree, and that every node in use is reached
// exactly once from the root.
::testing::AssertionResult TreeIsValid(const ZGLAdaptiveTree& t) {
    using T = ZGLAdaptiveTree;
    const auto& root = t.nodes[T::kRoot];
    if (root.parent != T::kNone)
        return ::testing::AssertionFailure() << "root parent " << root.parent;
    // An empty tree has no leaves, not even an escape, and the checks below would not hold for it.
    if (t.IsEmpty()) {
        if (t.top != T::kRoot || t.escapeNode != T::kNone)
            return ::testing::AssertionFailure() << "empty tree with nodes";
        return ::testing::AssertionSuccess();
    }
    // Nodes are taken in pairs from the root downwards, so top lies an even distance below it, and
    // at least two below once a symbol is in.
    if (t.top < 0 || t.top > T::kRoot - 2 || (T::kRoot - t.top) % 2 != 0)
        return ::testing::AssertionFailure() << "top " << t.top;
    // Children lie at lower indexes than their parent, so the lowest node in use cannot have any.
    if (t.nodes[t.top].child >= 0)
        return ::testing::AssertionFailure() << "lowest node is not a leaf";
    // Weights must not fall as the index rises. The root is left out here, since its weight is
    // checked as the sum of its children below.
    for (i32 i = t.top; i + 1 < T::kRoot; ++i) {
        if (t.nodes[i].weight > t.nodes[i + 1].weight)
            return ::testing::AssertionFailure() << "sibling order broken at " << i;
    }
    // Checked after every step of the random test: arrays on the stack,
    // where vectors cost an allocation each under the address sanitizer.
    // Every node reached once pushes its two children once.
    std::array<int, T::kNodes> reached{};
    std::array<i32, 2 * T::kNodes + 1> stack;
    std::size_t depth = 0;
    stack[depth++] = T::kRoot;
    int leaves = 0;
    while (depth != 0) {
        const i32 n = stack[--depth];
        // The range is tested before the index is used. Stopping at a second visit also bounds the
        // stack, even if damaged links form a loop.
        if (n < t.top || n > T::kRoot || ++reached[n] > 1)
            return ::testing::AssertionFailure() << "node " << n << " out of range or shared";
        const auto& node = t.nodes[n];
        if (node.child >= 0) {
            const i32 c = node.child;
            // Both children must lie in use and strictly below their parent.
            if (c < t.top || c + 1 >= n)
                return ::testing::AssertionFailure() << "children of " << n << " not below it";
            if (t.nodes[c].parent != n || t.nodes[c + 1].parent != n)
                return ::testing::AssertionFailure() << "parent link of " << n << "'s children";
            if (node.weight != t.nodes[c].weight + t.nodes[c + 1].weight)
                return ::testing::AssertionFailure() << "weight of " << n << " is not the sum";
            stack[depth++] = c;
            stack[depth++] = c + 1;
        } else {
            // A negative child marks a leaf and carries its code: the escape is -1, a symbol has
            // the top bit set over its value. Each kind of leaf must also be the node that the
            // tree's lookup, escapeNode or the symbol table, points to.
            ++leaves;
            if (node.weight == 0)
                return ::testing::AssertionFailure() << "leaf " << n << " of weight 0";
            if (T::IsEscape(node.child)) {
                if (t.escapeNode != n)
                    return ::testing::AssertionFailure() << "escape node " << t.escapeNode;
            } else if (t.symbols[T::LeafCode(node.child) & 0xFF] != n) {
                return ::testing::AssertionFailure() << "symbol table of leaf " << n;
            }
        }
    }
    const int used = T::kRoot - t.top + 1;
    // Nodes cut off from the root would still take part in the sibling order, so they count as an
    // error.
    for (i32 n = t.top; n <= T::kRoot; ++n) {
        if (!reached[n])
            return ::testing::AssertionFailure() << "node " << n << " unreached";
    }
    // A tree in which each inner node has two children has one inner node fewer than leaves. The
    // first symbol gives 2 leaves in 3 nodes, a full tree 257 leaves in 513.
    if (leaves * 2 - 1 != used)
        return ::testing::AssertionFailure() << leaves << " leaves in " << used << " nodes";
    return ::testing::AssertionSuccess();
}

std::unique_ptr<ZGLAdaptiveTree> FreshTree() {
    auto t = std::make_unique<ZGLAdaptiveTree>();
    t->Initialize();
    return t;
}

// Bits from the root to the node.
int Depth(const ZGLAdaptiveTree& t, i32 node) {
    int depth = 0;
    // Follows the parent links and stops at the root itself, whose own parent is only a marker and
    // not an index.
    while (node != ZGLAdaptiveTree::kRoot) {
        node = t.nodes[node].parent;
        ++depth;
    }
    return depth;
}

// One use as the Huffman decoder makes it: a known symbol's leaf gains
// weight; an unknown one goes through the escape and is added.
void Use(ZGLAdaptiveTree& t, u32 symbol) {
    // Looked up before anything changes, as it decides both which leaf gains weight and whether
    // the symbol is added at the end.
    const bool known = t.symbols[symbol] != ZGLAdaptiveTree::kNone;
    // The first symbol finds no escape leaf to go through, so it is added without any weight
    // update.
    if (!t.IsEmpty()) {
        const i32 leaf = known ? t.symbols[symbol] : t.escapeNode;
        // Only the leaf is raised here; UpdateWeight must follow at once to bring the order and
        // the weights above it back in line.
        ++t.nodes[leaf].weight;
        t.UpdateWeight(leaf);
        // Halving comes before the new symbol is added, so that symbol starts with weight 1 after
        // the halving. The reference weights in the random test rely on this order.
        if (t.nodes[ZGLAdaptiveTree::kRoot].weight >= 0x4000)
            t.Normalize();
    }
    if (!known)
        t.AddSymbol(symbol);
}

// The root is node 512, and its two children are the symbol's leaf at 510 and the escape at 511,
// each of weight 1.
TEST(AdaptiveTreeTest, FirstSymbolMakesThreeNodes) {
    auto t = FreshTree();
    EXPECT_TRUE(TreeIsValid(*t));
    t->AddSymbol(65);
    const auto& n = t->nodes;
    EXPECT_EQ(t->top, 510);
    EXPECT_EQ(n[512].weight, 2);
    EXPECT_EQ(n[512].parent, 0x8000);
    EXPECT_EQ(n[512].child, 510);
    EXPECT_EQ(n[510].weight, 1);
    EXPECT_EQ(n[510].parent, 512);
    EXPECT_EQ(static_cast<u32>(n[510].child), 0x80000000u | 65);
    EXPECT_EQ(n[511].weight, 1);
    EXPECT_EQ(n[511].parent, 512);
    EXPECT_EQ(n[511].child, -1);
    EXPECT_EQ(t->symbols[65], 510);
    EXPECT_EQ(t->escapeNode, 511);
    EXPECT_EQ(Depth(*t, 510), 1);
    EXPECT_EQ(Depth(*t, 511), 1);
    EXPECT_TRUE(TreeIsValid(*t));
}

TEST(AdaptiveTreeTest, SecondSymbolSplitsTheLowestLeaf) {
    auto t = FreshTree();
    t->AddSymbol(65);
    t->AddSymbol(66);
    EXPECT_EQ(t->top, 508);
    // AddSymbol is called directly, without a use of the escape, so three leaves of weight 1 make
    // up the root.
    EXPECT_EQ(t->nodes[512].weight, 3);
    EXPECT_TRUE(TreeIsValid(*t));
    // The heavier leaf (or escape) sits one level up; the two light ones two.
    EXPECT_EQ(Depth(*t, t->symbols[66]), 2);
}

// Keeps the expected leaf weights in a plain map beside the tree, repeating the steps of Use on
// it. The skewed run gives a deep tree and the uniform one a flat tree.
TEST(AdaptiveTreeTest, RandomUseKeepsTheSiblingPropertyAndWeights) {
    for (const bool skewed : {true, false}) {
        auto t = FreshTree();
        std::map<u32, u32> weights;  // expected leaf weights
        u32 escape = 0;
        std::mt19937 rng(skewed ? 11 : 12);
        std::geometric_distribution<int> geometric(0.03);
        std::uniform_int_distribution<int> uniform(0, 255);
        for (int step = 0; step < 60000; ++step) {
            const u32 symbol = static_cast<u32>(skewed ? geometric(rng) % 256 : uniform(rng));
            const bool wasEmpty = t->IsEmpty();
            // Asked with count, because indexing the map would insert the symbol and make it look
            // known.
            const bool known = weights.count(symbol) != 0;
            if (!wasEmpty) {
                ++(known ? weights[symbol] : escape);
                u32 root = escape;
                for (const auto& [s, w] : weights)
                    root += w;
                // The root weight is the sum of all leaves after the increase, so both sides halve
                // on the same step. Rounding up keeps a weight of 1 at 1.
                if (root >= 0x4000) {
                    for (auto& [s, w] : weights)
                        w = (w + 1) / 2;
                    escape = (escape + 1) / 2;
                }
            }
            Use(*t, symbol);
            if (!known) {
                weights[symbol] = 1;
                // The escape comes into being with the first symbol, at weight 1.
                if (wasEmpty)
                    escape = 1;
            }
            ASSERT_TRUE(TreeIsValid(*t)) << "step " << step;
            if (step % 97 == 0) {
                for (const auto& [s, w] : weights) {
                    ASSERT_EQ(t->nodes[t->symbols[s]].weight, w) << "symbol " << s;
                }
                ASSERT_EQ(t->nodes[t->escapeNode].weight, escape);
            }
        }
        // Makes sure the run added enough different symbols to have exercised a large tree.
        EXPECT_GE(weights.size(), 200u);
    }
}

TEST(AdaptiveTreeTest, FrequentSymbolsGetShortCodes) {
    auto t = FreshTree();
    for (int i = 0; i < 3000; ++i)
        Use(*t, 'e');
    for (u32 s = 'a'; s <= 'z'; ++s)
        Use(*t, s);
    EXPECT_TRUE(TreeIsValid(*t));
    // After these uses 'e' weighs 3001, the escape 26 and the other 25 letters 1 each. More than
    // half of the root's 3052 belongs to 'e', so it hangs directly below the root.
    EXPECT_EQ(Depth(*t, t->symbols[static_cast<u8>('e')]), 1);
    EXPECT_GT(Depth(*t, t->symbols[static_cast<u8>('q')]), 3);
}

TEST(AdaptiveTreeTest, NormalizeOfUnitWeightsKeepsThem) {
    auto t = FreshTree();
    for (u32 s = 0; s < 40; ++s)
        t->AddSymbol(s * 3);
    // Leaves added without use all have weight 1.
    t->Normalize();
    EXPECT_TRUE(TreeIsValid(*t));
    // Forty symbols and the escape, each still at (1 + 1) / 2 = 1.
    EXPECT_EQ(t->nodes[512].weight, 41);
    for (u32 s = 0; s < 40; ++s) {
        EXPECT_EQ(t->nodes[t->symbols[s * 3]].weight, 1);
    }
    EXPECT_EQ(t->nodes[t->escapeNode].weight, 1);
    // Each added symbol takes two nodes, and rebuilding neither adds nor drops any.
    EXPECT_EQ(t->top, 512 - 80);
}

TEST(AdaptiveTreeTest, NormalizeHalvesAndRebuilds) {
    auto t = FreshTree();
    std::mt19937 rng(5);
    std::geometric_distribution<int> pick(0.1);
    // These uses leave the root well below 0x4000, so Use does not halve by itself and the call
    // below is the first halving.
    for (int i = 0; i < 5000; ++i)
        Use(*t, static_cast<u32>(pick(rng)) % 256);
    std::map<u32, u32> before;
    for (u32 s = 0; s < 256; ++s) {
        if (t->symbols[s] != ZGLAdaptiveTree::kNone)
            before[s] = t->nodes[t->symbols[s]].weight;
    }
    const i32 top = t->top;
    t->Normalize();
    EXPECT_TRUE(TreeIsValid(*t));
    // Rounding up leaves no leaf without weight, so the rebuilt tree needs as many nodes as
    // before.
    EXPECT_EQ(t->top, top);
    for (const auto& [s, w] : before) {
        EXPECT_EQ(t->nodes[t->symbols[s]].weight, (w + 1) / 2) << s;
    }
}

TEST(AdaptiveTreeTest, FullTreeUsesEveryNodeAndThenReusesTheBottomLeaf) {
    auto t = FreshTree();
    for (u32 s = 0; s < 256; ++s)
        Use(*t, s);
    // 256 symbols and the escape are 257 leaves, which with 256 inner nodes fill indexes 0 to 512.
    EXPECT_EQ(t->top, 0);
    EXPECT_TRUE(TreeIsValid(*t));
    // A tree of gamma values can ask for more codes than it has room for.
    const i32 bottom = ZGLAdaptiveTree::IsEscape(t->nodes[0].child) ? 1 : 0;
    // With no nodes left, the new code takes over the lowest leaf that is not the escape, and top
    // stays at 0. The code 300 does not fit a byte, yet the leaf must hold it whole.
    t->AddSymbol(300);
    EXPECT_EQ(ZGLAdaptiveTree::LeafCode(t->nodes[bottom].child), 300u);
    EXPECT_EQ(t->top, 0);
}

}  // namespace
