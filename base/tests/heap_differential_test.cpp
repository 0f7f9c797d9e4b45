// The general heap against a plain model of its rules (heap_model.h), over
// long random runs: blocks from 8 bytes to beyond the grow size, frees in
// random order, reallocations up and down, several regions, a child heap
// carved from a parent, calls with zero-fill and under the caller's lock.
// After every call the returned address must be the model's, and the whole
// of each heap must match the model: the chain and its order, every region
// header, every block header, every free-list link, the free bytes and the
// largest-free bounds, the system memory held (so regions are released
// exactly when the model releases them), and now and then the leak dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/heap/heap.h"
#include "base/platform/platform.h"
#include "base/tests/heap_model.h"
#include "base/tests/heap_probe.h"

namespace {

namespace hi = nbx::heap_probe;
namespace hm = nbx::heap_model;
using hm::Address;

Address ToAddress(const void* p) {
    return reinterpret_cast<Address>(p);
}

// ---- comparing a real heap with its model ----

::testing::AssertionResult SameHeap(NBXHeap real, const hm::Heap& model, hi::HeapView& view) {
    auto fail = [&](const std::string& what) {
        return ::testing::AssertionFailure() << model.Name() << ": " << what;
    };
    hi::Inspect(real, view);
    const auto& chain = model.Chain();
    if (!view.chainComplete)
        return fail("chain broken");
    if (view.regions.size() != chain.size()) {
        return fail("regions " + std::to_string(view.regions.size()) + ", model " +
                    std::to_string(chain.size()));
    }
    if (ToAddress(view.last) != (chain.size() == 1 ? 0 : chain.back()->address))
        return fail("last region");
    if (view.flags != model.Flags() || view.growSize != model.GrowSize())
        return fail("flags or grow size");
    if (view.referenceCount != model.References())
        return fail("reference count");
    const Address parent = model.Parent() ? model.Parent()->Handle() : 0;
    if (ToAddress(view.parent) != parent)
        return fail("parent");
    for (std::size_t r = 0; r < chain.size(); ++r) {
        const hi::RegionView& got = view.regions[r];
        const hm::Region& want = *chain[r];
        // Messages are made only for a difference: this runs after every call.
        auto where = [&](const char* what) { return "region " + std::to_string(r) + ": " + what; };
        if (ToAddress(got.address) != want.address)
            return fail(where("address (chain order)"));
        if (ToAddress(got.next) != (r + 1 < chain.size() ? chain[r + 1]->address : 0) ||
            ToAddress(got.previous) != (r > 0 ? chain[r - 1]->address : 0)) {
            return fail(where("links"));
        }
        if (ToAddress(got.freeHead) != (want.large ? 0 : want.FirstHeader()))
            return fail(where("free-list head"));
        if (got.freeBytes != want.freeBytes) {
            return fail(where("free bytes ") + std::to_string(got.freeBytes) + ", model " +
                        std::to_string(want.freeBytes));
        }
        if (got.largestFree != want.largestFree) {
            return fail(where("largest-free bound ") + std::to_string(got.largestFree) +
                        ", model " + std::to_string(want.largestFree));
        }
        if (got.regionSize != want.size || got.growSize != model.GrowSize())
            return fail(where("size"));
        if (ToAddress(got.parent) != (want.parent ? want.parent->Handle() : 0) ||
            ToAddress(got.parentBlock) != want.parentBlock) {
            return fail(where("parent block"));
        }
        if (got.owner != real)
            return fail(where("owner"));
        if (!got.blocksComplete || got.blocks.size() != want.blocks.size()) {
            return fail(where("blocks ") + std::to_string(got.blocks.size()) + ", model " +
                        std::to_string(want.blocks.size()));
        }
        std::size_t b = 0;
        std::size_t freeBlocks = 0;
        for (const auto& [header, block] : want.blocks) {
            const hi::BlockView& g = got.blocks[b];
            if (ToAddress(g.header) != header || g.size != block.size)
                return fail(where("address or size of block ") + std::to_string(b));
            if (!g.everHandedOut || g.first != block.first || g.last != block.last ||
                g.free != block.free) {
                return fail(where("flags of block ") + std::to_string(b));
            }
            if (ToAddress(g.previous) != block.previous)
                return fail(where("predecessor of block ") + std::to_string(b));
            freeBlocks += block.free;
            ++b;
        }
        // The links of every listed block from the model's list order; the
        // free first block of a large-block region has none.
        auto viewOf = [&](Address header) -> const hi::BlockView& {
            return *std::lower_bound(
                got.blocks.begin(), got.blocks.end(), header,
                [](const hi::BlockView& v, Address h) { return ToAddress(v.header) < h; });
        };
        const auto& list = want.freeList;
        if (freeBlocks != list.size() + (want.large ? 1 : 0))
            return fail(where("free blocks off the list"));
        for (std::size_t i = 0; i < list.size(); ++i) {
            const hi::BlockView& g = viewOf(list[i]);
            if (ToAddress(g.previousFree) != (i > 0 ? list[i - 1] : 0) ||
                ToAddress(g.nextFree) != (i + 1 < list.size() ? list[i + 1] : 0)) {
                return fail(where("free-list links at list place ") + std::to_string(i));
            }
        }
        if (want.large) {
            const hi::BlockView& g = got.blocks[0];
            if (g.previousFree || g.nextFree)
                return fail(where("links of a large-block region's first block"));
        }
    }
    return ::testing::AssertionSuccess();
}

// ---- the leak dump, as the model's held blocks predict it ----

std::string g_dump;
void CaptureDump(const char* text) {
    g_dump += text;
}

std::string ExpectedDump(const hm::Heap& model, std::uint32_t limit) {
    std::string out;
    std::uint32_t written = 0;
    for (const auto& [payload, size] : model.HeldBlocks()) {
        if (written == limit)
            break;
        if (written++ == 0)
            out += "NBX の解放されていないメモリブロックがあります\n";
        char line[160];
        int length =
            std::snprintf(line, sizeof line,
                          "block %08llXH (%llu bytes) :", static_cast<unsigned long long>(payload),
                          static_cast<unsigned long long>(size));
        unsigned char bytes[16];
        std::memcpy(bytes, reinterpret_cast<const void*>(payload), sizeof bytes);
        for (unsigned char byte : bytes) {
            length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                                    " %02X", byte);
        }
        out += line;
        out += "\n";
    }
    return out;
}

// ---- the random run ----

struct Config {
    const char* name;
    std::size_t parentInitial;
    std::size_t parentGrow;
    std::uint32_t parentFlags;
    bool child;  // a second heap carved from the first, which most calls use
    std::size_t childInitial;
    std::size_t childGrow;
    std::uint32_t childFlags;
    int steps;
    std::size_t liveTarget;  // blocks held before frees take over
    long indexPages;         // page requests the indexes may make (negative: any number)
    bool expectIndexes;      // the run must reach indexed free lists and an indexed chain
};

struct Live {
    int heap;
    unsigned char* p;
    std::size_t size;  // bytes the caller asked for
    std::uint32_t seed;
};

unsigned char PatternByte(std::uint32_t seed, std::size_t i) {
    return static_cast<unsigned char>((seed * 197u + i * 13u + (i >> 9)) & 0xFF);
}

class DifferentialRun {
public:
    DifferentialRun(const Config& config, std::uint32_t seed) : config_(config), rng_(seed) {
        hi::LimitIndexMemory(config.indexPages);
        layout_.regionHeader = hi::RegionHeaderSize();
        layout_.blockHeader = hi::BlockHeaderSize();
        systemBefore_ = hi::OsRegionBytes();
        auto systemRegion = [this](const hm::Heap& model, std::size_t) -> Address {
            return NewSystemRegion(model);
        };
        real_.push_back(
            nbxHeapCreate(config.parentInitial, config.parentGrow, config.parentFlags, nullptr));
        models_.push_back(std::make_unique<hm::Heap>(layout_, systemRegion, config.parentInitial,
                                                     config.parentGrow, config.parentFlags, nullptr,
                                                     "parent"));
        if (config.child) {
            real_.push_back(
                nbxHeapCreate(config.childInitial, config.childGrow, config.childFlags, real_[0]));
            models_.push_back(std::make_unique<hm::Heap>(layout_, systemRegion, config.childInitial,
                                                         config.childGrow, config.childFlags,
                                                         models_[0].get(), "child"));
        }
    }

    ~DifferentialRun() {
        for (auto it = real_.rbegin(); it != real_.rend(); ++it)
            nbxHeapDestroy(*it);
        hi::LimitIndexMemory(-1);
    }

    // Runs the whole sequence; stops at the first difference.
    void Run() {
        ASSERT_TRUE(CompareAll()) << "after creation";
        for (int step = 0; step < config_.steps; ++step) {
            ASSERT_NO_FATAL_FAILURE(Step()) << "step " << step;
            ASSERT_TRUE(CompareAll()) << "step " << step << ": " << lastCall_;
            if (step % 500 == 0) {
                ASSERT_TRUE(ContentsIntact()) << "step " << step;
                ASSERT_NO_FATAL_FAILURE(CompareDump()) << "step " << step;
            }
        }
        // Everything back, the child first; the models release with the heaps.
        while (!live_.empty()) {
            ASSERT_NO_FATAL_FAILURE(FreeAt(live_.size() - 1, 0));
            ASSERT_TRUE(CompareAll()) << "emptying: " << lastCall_;
        }
        ASSERT_NO_FATAL_FAILURE(CompareDump());
        for (std::size_t h = real_.size(); h-- > 0;) {
            nbxHeapDestroy(real_[h]);
            models_[h]->Destroy();
        }
        real_.clear();
        EXPECT_EQ(hi::OsRegionBytes(), systemBefore_);
        // The run must have gone where it was meant to: through the indexes,
        // or (without memory for them) around them.
        if (config_.expectIndexes) {
            EXPECT_TRUE(sawListIndex_ && sawOrderIndex_);
        } else if (config_.indexPages == 0) {
            EXPECT_FALSE(sawListIndex_ || sawOrderIndex_);
        }
    }

private:
    Address NewSystemRegion(const hm::Heap& model) {
        const std::size_t h = IndexOf(model);
        if (model.Chain().empty())
            return ToAddress(real_.size() > h ? real_[h] : nullptr);
        std::vector<Address> unknown;
        for (const auto& region : hi::Inspect(real_[h]).regions) {
            const Address address = ToAddress(region.address);
            bool known = false;
            for (const auto& m : model.Chain())
                known = known || m->address == address;
            if (!known)
                unknown.push_back(address);
        }
        if (unknown.size() != 1) {
            ADD_FAILURE() << model.Name() << ": the model wants a new region, the heap has "
                          << unknown.size();
            throw std::runtime_error("no region to match");
        }
        return unknown[0];
    }

    std::size_t IndexOf(const hm::Heap& model) const {
        for (std::size_t h = 0; h < models_.size(); ++h) {
            if (models_[h].get() == &model)
                return h;
        }
        // The constructor of a model asks before it is stored.
        return models_.size();
    }

    ::testing::AssertionResult CompareAll() {
        for (std::size_t h = 0; h < real_.size(); ++h) {
            auto same = SameHeap(real_[h], *models_[h], views_[h]);
            if (!same)
                return same;
            sawOrderIndex_ = sawOrderIndex_ || views_[h].orderIndexed;
            for (const auto& region : views_[h].regions)
                sawListIndex_ = sawListIndex_ || region.listIndexed;
        }
        std::size_t system = 0;
        for (const auto& model : models_)
            system += model->SystemBytes();
        if (hi::OsRegionBytes() != systemBefore_ + system) {
            return ::testing::AssertionFailure()
                   << "system memory held " << hi::OsRegionBytes() - systemBefore_ << ", model "
                   << system;
        }
        return ::testing::AssertionSuccess();
    }

    std::size_t RandomSize(int heap) {
        const std::size_t grow = heap == 0 ? models_[0]->GrowSize() : models_[1]->GrowSize();
        const std::uint32_t pick = rng_() % 1000;
        if (pick < 50)
            return rng_() % 17;
        if (pick < 450)
            return 8 + rng_() % 57;
        if (pick < 750)
            return 65 + rng_() % 448;
        if (pick < 900)
            return 513 + rng_() % (grow / 4);
        if (pick < 975)
            return grow / 4 + rng_() % (grow / 4 + 64);
        return grow / 2 + rng_() % (grow + grow / 2);
    }

    // Random call flags: zero-fill, no-retry, or flag 2 under the caller's lock.
    std::uint32_t RandomFlags(int heap, bool& locked) {
        const std::uint32_t pick = rng_() % 20;
        locked = pick >= 16;
        if (locked) {
            nbxHeapLock(real_[heap]);
            if (pick == 19)
                nbxHeapLock(real_[heap]);  // taken twice: the lock is recursive
            lockDepth_ = pick == 19 ? 2 : 1;
            return NBX_HEAP_NO_LOCK | (pick == 18 ? NBX_HEAP_ZERO_FILL : 0);
        }
        return pick < 4 ? NBX_HEAP_ZERO_FILL : pick == 4 ? NBX_HEAP_NO_RETRY : 0;
    }

    void Unlock(int heap, bool locked) {
        if (!locked)
            return;
        while (lockDepth_-- > 0)
            nbxHeapUnlock(real_[heap]);
    }

    int RandomHeap() { return config_.child && rng_() % 10 < 7 ? 1 : 0; }

    void Fill(Live& l) {
        const std::size_t length = static_cast<std::size_t>(nbxHeapGetLength(real_[l.heap], l.p));
        for (std::size_t i = 0; i < length; ++i)
            l.p[i] = PatternByte(l.seed, i);
    }

    bool Intact(const Live& l, std::size_t bytes) const {
        for (std::size_t i = 0; i < bytes; ++i) {
            if (l.p[i] != PatternByte(l.seed, i))
                return false;
        }
        return true;
    }

    ::testing::AssertionResult ContentsIntact() const {
        for (const Live& l : live_) {
            if (!Intact(l, static_cast<std::size_t>(nbxHeapGetLength(real_[l.heap], l.p))))
                return ::testing::AssertionFailure() << "contents of a held block changed";
        }
        return ::testing::AssertionSuccess();
    }

    void CompareDump() {
        const std::uint32_t limit = 1 + rng_() % 200;
        for (std::size_t h = 0; h < real_.size(); ++h) {
            g_dump.clear();
            nbx::platform::SetDebugOutputHook(&CaptureDump);
            nbxHeapDump(real_[h], limit);
            nbx::platform::SetDebugOutputHook(nullptr);
            ASSERT_EQ(g_dump, ExpectedDump(*models_[h], limit)) << models_[h]->Name();
        }
    }

    void Step() {
        const std::uint32_t op = rng_() % 100;
        const bool crowded = live_.size() > config_.liveTarget;
        if (live_.empty() || (!crowded && op < 45)) {
            Allocate();
        } else if (op < 72) {
            Reallocate();
        } else if (op < 97) {
            FreeAt(rng_() % live_.size(), -1);
        } else {
            Stray();
        }
    }

    void Allocate() {
        const int heap = RandomHeap();
        const std::size_t size = RandomSize(heap);
        bool locked = false;
        const std::uint32_t flags = RandomFlags(heap, locked);
        auto* p = static_cast<unsigned char*>(nbxHeapAllocate(real_[heap], size, flags));
        Unlock(heap, locked);
        lastCall_ = "allocate " + std::to_string(size) + " in " + models_[heap]->Name();
        const Address expected = models_[heap]->Allocate(size);
        ASSERT_EQ(ToAddress(p), expected) << lastCall_;
        ASSERT_NE(p, nullptr);
        const std::size_t length = static_cast<std::size_t>(nbxHeapGetLength(real_[heap], p));
        if (flags & NBX_HEAP_ZERO_FILL) {
            for (std::size_t i = 0; i < length; ++i)
                ASSERT_EQ(p[i], 0) << "zero-fill, " << lastCall_;
        }
        live_.push_back({heap, p, size, static_cast<std::uint32_t>(rng_())});
        Fill(live_.back());
    }

    void Reallocate() {
        const std::size_t index = rng_() % live_.size();
        Live& l = live_[index];
        const std::size_t old = static_cast<std::size_t>(nbxHeapGetLength(real_[l.heap], l.p));
        std::size_t size;
        switch (rng_() % 4) {
            case 0:
                size = RandomSize(l.heap);
                break;
            case 1:
                size = l.size + rng_() % 600;
                break;
            case 2:
                size = l.size - std::min<std::size_t>(l.size, rng_() % 600);
                break;
            default:
                size = l.size / (2 + rng_() % 8);
                break;
        }
        bool locked = false;
        const std::uint32_t flags = RandomFlags(l.heap, locked);
        auto* q = static_cast<unsigned char*>(nbxHeapReallocate(real_[l.heap], l.p, size, flags));
        Unlock(l.heap, locked);
        lastCall_ = "reallocate " + std::to_string(l.size) + " -> " + std::to_string(size) +
                    " in " + models_[l.heap]->Name();
        const Address expected = models_[l.heap]->Reallocate(ToAddress(l.p), size);
        ASSERT_EQ(ToAddress(q), expected) << lastCall_;
        ASSERT_NE(q, nullptr);
        Live moved = l;
        moved.p = q;
        ASSERT_TRUE(Intact(moved, std::min(old, size))) << "contents lost, " << lastCall_;
        if (flags & NBX_HEAP_ZERO_FILL) {
            const std::size_t length = static_cast<std::size_t>(nbxHeapGetLength(real_[l.heap], q));
            // Growing zeroes what was added; shrinking (in place or by a
            // move) zeroes what lies past the asked size.
            const std::size_t n = size == 0 ? 16 : (size + 15) / 16 * 16;
            const std::size_t from = n > old ? old : n < old ? size : length;
            for (std::size_t i = from; i < length; ++i)
                ASSERT_EQ(q[i], 0) << "zero-fill, " << lastCall_;
        }
        l.p = q;
        l.size = size;
        l.seed = static_cast<std::uint32_t>(rng_());
        Fill(l);
    }

    // flags < 0: random flags.
    void FreeAt(std::size_t index, int flags) {
        const Live l = live_[index];
        live_[index] = live_.back();
        live_.pop_back();
        ASSERT_TRUE(Intact(l, static_cast<std::size_t>(nbxHeapGetLength(real_[l.heap], l.p))))
            << "contents changed before free";
        bool locked = false;
        const std::uint32_t callFlags =
            flags < 0 ? RandomFlags(l.heap, locked) : static_cast<std::uint32_t>(flags);
        nbxHeapFree(real_[l.heap], l.p, callFlags);
        Unlock(l.heap, locked);
        lastCall_ = "free " + std::to_string(l.size) + " in " + models_[l.heap]->Name();
        models_[l.heap]->Free(ToAddress(l.p));
    }

    // Calls the heap must refuse without a change: a second free of a block
    // just freed, and blocks of the other heap.
    void Stray() {
        if (rng_() % 2 == 0) {
            const std::size_t index = rng_() % live_.size();
            const Live l = live_[index];
            ASSERT_NO_FATAL_FAILURE(FreeAt(index, 0));
            // Only while its region is still there: a released region's
            // memory is gone.
            if (!models_[l.heap]->Covers(ToAddress(l.p)))
                return;
            nbxHeapFree(real_[l.heap], l.p, 0);
            EXPECT_EQ(nbxHeapReallocate(real_[l.heap], l.p, 100, 0), nullptr);
            lastCall_ = "second free";
            return;
        }
        if (!config_.child)
            return;
        const Live& l = live_[rng_() % live_.size()];
        const int other = 1 - l.heap;
        nbxHeapFree(real_[other], l.p, 0);
        EXPECT_EQ(nbxHeapReallocate(real_[other], l.p, 64, 0), nullptr);
        EXPECT_TRUE(Intact(l, l.size));
        lastCall_ = "free of another heap's block";
    }

    Config config_;
    std::mt19937 rng_;
    hm::Layout layout_;
    std::size_t systemBefore_ = 0;
    std::vector<NBXHeap> real_;
    std::vector<std::unique_ptr<hm::Heap>> models_;
    std::vector<Live> live_;
    hi::HeapView views_[2];
    bool sawListIndex_ = false;
    bool sawOrderIndex_ = false;
    int lockDepth_ = 0;
    std::string lastCall_;
};

const Config kConfigs[] = {
    // Default sizes: long free lists in 64 KiB regions, large blocks of
    // their own, regions released at once.
    {"Default", 0, 0, 0, false, 0, 0, 0, 12000, 900, -1, true},
    // Small regions: many of them, reordered and released all the time.
    {"SmallRegions", 4096, 8192, 0, false, 0, 0, 0, 20000, 300, -1, true},
    // A heap without a lock of its own and zero-filled memory.
    {"UnlockedZeroed", 8192, 16384, NBX_HEAP_NO_LOCK | NBX_HEAP_ZERO_FILL, false, 0, 0, 0, 15000,
     400, -1, true},
    // A child heap carved from a parent; both take calls.
    {"Child", 16384, 32768, 0, true, 8192, 16384, 0, 20000, 400, -1, true},
    {"UnlockedChild", 0, 0, 0, true, 4096, 65536, NBX_HEAP_NO_LOCK, 12000, 900, -1, true},
    // No memory for any index: every search walks, and frees check a
    // block's region by its predecessors.
    {"NoIndexMemory", 16384, 32768, 0, true, 8192, 16384, 0, 8000, 400, 0, false},
    // Index memory runs out midway: some indexes stand, others are given up.
    {"ScarceIndexMemory", 0, 16384, 0, false, 0, 0, 0, 12000, 900, 5, false},
};

class HeapDifferentialTest : public ::testing::TestWithParam<std::tuple<Config, std::uint32_t>> {};

TEST_P(HeapDifferentialTest, EveryCallMatchesThePlainModel) {
    DifferentialRun run(std::get<0>(GetParam()), std::get<1>(GetParam()));
    run.Run();
}

INSTANTIATE_TEST_SUITE_P(Runs, HeapDifferentialTest,
                         ::testing::Combine(::testing::ValuesIn(kConfigs),
                                            ::testing::Values(3u, 20240611u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
