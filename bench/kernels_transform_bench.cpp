// The lossy kernels' transforms per block beside the codec's own: the
// inverse DCT (the kernels' fast path is the codec's transform behind the
// processor-word test; the x87 path runs the float cosine transform), its
// reduced form, and the two lapped transforms (the codec's Q14 one and the
// kernels' 1.15 one, fast and scalar). Recorded, not compared with a peer.
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "base/system/processor.h"
#include "bench/fastest_time_reporter.h"
#include "codec/transform/transform_idct.h"
#include "raster/kernels/lossy_kernels.h"

namespace {

constexpr int kPool = 512;

std::vector<std::vector<i16>> Blocks(bool lowOnly) {
    std::mt19937 rng(44);
    std::normal_distribution<double> value(0.0, 1.0);
    std::vector<std::vector<i16>> pool(kPool, std::vector<i16>(64, 0));
    for (auto& b : pool) {
        b[0] = static_cast<i16>(value(rng) * 400);
        for (int k = 1; k < 64; ++k) {
            const int u = k % 8, v = k / 8;
            if ((!lowOnly || (u < 4 && v < 4)) && static_cast<int>(rng() % 16) > u + v + 4)
                b[k] = static_cast<i16>(value(rng) * 200 / (1 + u + v));
        }
    }
    return pool;
}

// features: the processor word to run under (0 = neither MMX nor SSE).
void Transform(benchmark::State& state, void (*kernel)(i16*), u32 features, bool lowOnly) {
    nbxSetProcessorType(0);
    const u32 detected = vksGetEnabledProcessorType();
    if (features != ~0u)
        vksDisableProcessorType(detected & ~features);
    const auto pool = Blocks(lowOnly);
    alignas(16) i16 block[64];
    int i = 0;
    for (auto _ : state) {
        std::memcpy(block, pool[i].data(), sizeof block);
        kernel(block);
        benchmark::DoNotOptimize(block);
        i = (i + 1) & (kPool - 1);
    }
    nbxSetProcessorType(0);
    state.SetItemsProcessed(state.iterations());
}

void Lapped(benchmark::State& state, void (*kernel)(i16*, i16*, i16*), u32 features) {
    nbxSetProcessorType(0);
    const u32 detected = vksGetEnabledProcessorType();
    if (features != ~0u)
        vksDisableProcessorType(detected & ~features);
    const auto pool = Blocks(false);
    alignas(16) i16 block[64];
    alignas(16) i16 left[64] = {};
    alignas(16) i16 upper[64] = {};
    int i = 0;
    for (auto _ : state) {
        std::memcpy(block, pool[i].data(), sizeof block);
        kernel(block, left, upper);
        benchmark::DoNotOptimize(block);
        i = (i + 1) & (kPool - 1);
    }
    nbxSetProcessorType(0);
    state.SetItemsProcessed(state.iterations());
}

class Summary : public FastestTimeReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nns per block (fastest repetition)\n");
        for (const auto& [name, time] : times_)
            std::printf("  %-36s %8.1f\n", name.c_str(), time);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    namespace K = TAVIK::Kernels;
    benchmark::RegisterBenchmark("idct/codec", Transform, &::tavikInverseDCT8x8, ~0u, false);
    benchmark::RegisterBenchmark("idct/kernels/fast", Transform, &K::tavikInverseDCT8x8, ~0u,
                                 false);
    benchmark::RegisterBenchmark("idct/kernels/x87", Transform, &K::tavikInverseDCT8x8, 0u, false);
    benchmark::RegisterBenchmark("idct/kernels/fast-reduced", Transform,
                                 &K::tavikInverseDCT8x8Reduced, ~0u, true);
    benchmark::RegisterBenchmark("lot/codec", Lapped, &::tavikInverseLOT8x8, ~0u);
    benchmark::RegisterBenchmark("lot/kernels/fast", Lapped, &K::tavikInverseLOT8x8, ~0u);
    benchmark::RegisterBenchmark("lot/kernels/scalar", Lapped, &K::tavikInverseLOT8x8, 0u);
    Summary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
