// Sorting 100 000 recorded primitives by their 64-bit keys: the render
// order's sort against std::sort of the same entries (goal >= 0.8).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/bench_check.h"
#include "render3d/render_order.h"
#include "testing/xorshift_random.h"

namespace {

using ZerovaGL::S3DSortEntry;

// Keeps one unsorted set of entries, built on first use and never changed, from which the check
// and both benchmarks take copies. Each key joins two random draws into 64 bits, and the pointer
// field carries the entry's starting index. CheckOutputs runs before the engine's timed loop and
// compares the two sorts.
const std::vector<S3DSortEntry>& Keys() {
    static const std::vector<S3DSortEntry> keys = [] {
        nbx_test::Random random(100000);
        std::vector<S3DSortEntry> out(100000);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = {u64{random.Next()} << 32 | random.Next(), reinterpret_cast<void*>(i)};
        return out;
    }();
    return keys;
}

// Compares keys alone, because std::sort may leave entries with equal keys in either order. It
// indexes b by a's size, so both must be equally long.
bool SameKeys(const std::vector<S3DSortEntry>& a, const std::vector<S3DSortEntry>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key)
            return false;
    }
    return true;
}

void CheckOutputs() {
    std::vector<S3DSortEntry> engine = Keys(), peer = Keys();
    ZerovaGL::S3DSortByKey(engine.data(), static_cast<u32>(engine.size()));
    std::sort(peer.begin(), peer.end(),
              [](const S3DSortEntry& a, const S3DSortEntry& b) { return a.key < b.key; });
    BenchRequire(SameKeys(engine, peer), "both sorts give the same order");
}

void EngineSort(benchmark::State& state) {
    CheckOutputs();
    std::vector<S3DSortEntry> work;
    for (auto _ : state) {
        state.PauseTiming();
        // Each round must start from unsorted entries, as the previous one left them in order. The
        // copy is made while the clock is stopped.
        work = Keys();
        state.ResumeTiming();
        ZerovaGL::S3DSortByKey(work.data(), static_cast<u32>(work.size()));
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(EngineSort)->Unit(benchmark::kMillisecond);

void StdSort(benchmark::State& state) {
    std::vector<S3DSortEntry> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = Keys();
        state.ResumeTiming();
        std::sort(work.begin(), work.end(),
                  [](const S3DSortEntry& a, const S3DSortEntry& b) { return a.key < b.key; });
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(StdSort)->Unit(benchmark::kMillisecond);

}  // namespace
