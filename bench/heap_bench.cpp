// The library heap against the C library's malloc/free, in one run:
// allocate+free pairs of one size, and a fragmented mix where blocks of
// random sizes are freed in random order while others stay held. The heap
// runs with its lock, as the global heap does in the product, and without
// it (flag 2). jemalloc (libjemalloc.so.2, loaded at start when present)
// runs the same cases as a figure to know. At the end the time ratio
// allocator/malloc of each case is printed (goals: pairs at most 2.0 with
// the lock and 1.2 without, the fragmented mix at most 2.5).
// Run: build/<dir>/bench/heap_bench --benchmark_repetitions=15
// --benchmark_min_time=0.05 --benchmark_enable_random_interleaving=true (the
// ratios use each case's best CPU time over the repetitions).
#include <benchmark/benchmark.h>

#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/heap/heap.h"

namespace {

struct NbxAllocator {
    static constexpr const char* kName = "nbx";
    NBXHeap heap = nullptr;
    void Begin() { heap = nbxHeapCreate(0, 0, 0, nullptr); }
    void End() { nbxHeapDestroy(heap); }
    void* Allocate(std::size_t size) { return nbxHeapAllocate(heap, size, 0); }
    void Free(void* p) { nbxHeapFree(heap, p, 0); }
};

// The same heap created without a lock (flag 2): the share of the lock in
// the figures above.
struct NbxUnlockedAllocator : NbxAllocator {
    static constexpr const char* kName = "nbx-nolock";
    void Begin() { heap = nbxHeapCreate(0, 0, NBX_HEAP_NO_LOCK, nullptr); }
};

struct MallocAllocator {
    static constexpr const char* kName = "malloc";
    void Begin() {}
    void End() {}
    void* Allocate(std::size_t size) { return std::malloc(size); }
    void Free(void* p) { std::free(p); }
};

// jemalloc's own malloc and free, looked up in the library itself so that
// the process's malloc stays glibc's.
struct Jemalloc {
    void* (*malloc)(std::size_t) = nullptr;
    void (*free)(void*) = nullptr;
};

const Jemalloc& TheJemalloc() {
    static const Jemalloc functions = [] {
        Jemalloc found;
        if (void* library = dlopen("libjemalloc.so.2", RTLD_NOW | RTLD_LOCAL)) {
            found.malloc = reinterpret_cast<void* (*)(std::size_t)>(dlsym(library, "malloc"));
            found.free = reinterpret_cast<void (*)(void*)>(dlsym(library, "free"));
        }
        return found;
    }();
    return functions;
}

struct JemallocAllocator {
    static constexpr const char* kName = "jemalloc";
    void Begin() {}
    void End() {}
    void* Allocate(std::size_t size) { return TheJemalloc().malloc(size); }
    void Free(void* p) { TheJemalloc().free(p); }
};

template <class Allocator>
void AllocateFreePairs(benchmark::State& state) {
    Allocator allocator;
    allocator.Begin();
    const auto size = static_cast<std::size_t>(state.range(0));
    std::size_t failures = 0;  // the same test on every side: a null block is no allocation
    for (auto _ : state) {
        void* p = allocator.Allocate(size);
        benchmark::DoNotOptimize(p);
        failures += p == nullptr;
        allocator.Free(p);
    }
    allocator.End();
    if (failures != 0)
        state.SkipWithError("an allocation failed");
}

// The same random script for both: slot to replace and size of the new block.
struct Script {
    static constexpr std::size_t kSlots = 4096;
    static constexpr std::size_t kSteps = 1 << 16;
    std::vector<std::uint32_t> slot;
    std::vector<std::uint32_t> size;
    Script() {
        std::mt19937 rng(12345);
        for (std::size_t i = 0; i < kSteps; ++i) {
            slot.push_back(rng() % kSlots);
            size.push_back(16 + rng() % 1009);
        }
    }
};

const Script& TheScript() {
    static const Script script;
    return script;
}

template <class Allocator>
void FragmentedMix(benchmark::State& state) {
    const Script& script = TheScript();
    Allocator allocator;
    allocator.Begin();
    std::vector<void*> slots(Script::kSlots);
    std::size_t failures = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i] = allocator.Allocate(script.size[i]);
        failures += slots[i] == nullptr;
    }
    std::size_t step = 0;
    for (auto _ : state) {
        void*& held = slots[script.slot[step]];
        allocator.Free(held);
        held = allocator.Allocate(script.size[step]);
        benchmark::DoNotOptimize(held);
        failures += held == nullptr;
        step = (step + 1) & (Script::kSteps - 1);
    }
    for (void* p : slots)
        allocator.Free(p);
    allocator.End();
    if (failures != 0)
        state.SkipWithError("an allocation failed");
}

// Before timing, for each allocator: the fragmented mix's blocks, each
// filled with a byte of its own as it is handed out, still hold their
// bytes after the script's first replacements (a block given twice, or
// overlapping another, would not). Allocators answer with addresses of
// their own, so this is what both sides must agree on.
template <class Allocator>
void RequireSoundBlocks() {
    const Script& script = TheScript();
    Allocator allocator;
    allocator.Begin();
    std::vector<unsigned char*> slots(Script::kSlots);
    std::vector<std::size_t> sizes(Script::kSlots);
    const auto take = [&](std::size_t slot, std::size_t size, unsigned char fill) {
        slots[slot] = static_cast<unsigned char*>(allocator.Allocate(size));
        sizes[slot] = size;
        BenchRequireSame(slots[slot] != nullptr, "%s: an allocation failed", Allocator::kName);
        std::memset(slots[slot], fill, size);
    };
    for (std::size_t i = 0; i < slots.size(); ++i)
        take(i, script.size[i], static_cast<unsigned char>(i));
    for (std::size_t step = 0; step < Script::kSlots; ++step) {
        const std::size_t slot = script.slot[step];
        allocator.Free(slots[slot]);
        take(slot, script.size[step], static_cast<unsigned char>(slot));
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        for (std::size_t k = 0; k < sizes[i]; ++k)
            BenchRequireSame(slots[i][k] == static_cast<unsigned char>(i),
                             "%s: block %zu lost its bytes", Allocator::kName, i);
        allocator.Free(slots[i]);
    }
    allocator.End();
}

// Collects each case's time per iteration to print the ratios at the end.
class RatioReporter : public FastestTimeReporter {
public:
    void PrintRatios() const {
        std::printf("\n%-24s %-12s %10s %10s %7s\n", "case", "allocator", "ns", "malloc ns",
                    "ratio");
        for (const auto& [name, time] : times_) {
            std::size_t slash = name.find('/');
            std::string allocator = name.substr(0, slash);
            std::string rest = name.substr(slash + 1);
            auto malloc = times_.find("malloc/" + rest);
            if (allocator == "malloc" || malloc == times_.end())
                continue;
            std::printf("%-24s %-12s %10.2f %10.2f %7.2f\n", rest.c_str(), allocator.c_str(), time,
                        malloc->second, time / malloc->second);
        }
    }
};

template <class Allocator>
void Register() {
    std::string prefix = std::string(Allocator::kName) + "/";
    auto* pairs =
        benchmark::RegisterBenchmark((prefix + "pair").c_str(), AllocateFreePairs<Allocator>);
    for (int size = 16; size <= 512; size *= 2)
        pairs->Arg(size);
    pairs->Arg(24)->Arg(100)->Arg(200);
    benchmark::RegisterBenchmark((prefix + "fragmented").c_str(), FragmentedMix<Allocator>);
}

}  // namespace

int main(int argc, char** argv) {
    // jemalloc keeps its thread data in the static TLS block, which has
    // little room left for a library loaded later: ask the loader for more
    // room and start again, once.
    if (!TheJemalloc().malloc && !std::getenv("NBX_HEAP_BENCH_TLS")) {
        setenv("NBX_HEAP_BENCH_TLS", "1", 1);
        setenv("GLIBC_TUNABLES", "glibc.rtld.optional_static_tls=65536", 1);
        execv("/proc/self/exe", argv);
    }
    Register<NbxAllocator>();
    Register<NbxUnlockedAllocator>();
    Register<MallocAllocator>();
    if (TheJemalloc().malloc && TheJemalloc().free) {
        Register<JemallocAllocator>();
    } else {
        std::printf("jemalloc (libjemalloc.so.2) not found: its cases are left out\n");
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RequireSoundBlocks<NbxAllocator>();
    RequireSoundBlocks<NbxUnlockedAllocator>();
    RequireSoundBlocks<MallocAllocator>();
    if (TheJemalloc().malloc && TheJemalloc().free)
        RequireSoundBlocks<JemallocAllocator>();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
