// The movie kernels' key-frame output of a 1280 x 720 frame (45 macroblock
// rows of 80 groups): the fast form (plane-by-plane samples, sixteen
// pixels a step) and the fallback (pixel-order samples converted into the
// work image, then copied). Recorded, not compared with a peer: the frame's
// colour rule is the movie codec's own.
#include <cstdio>
#include <random>
#include <vector>

#include "base/system/processor.h"
#include "bench/fastest_time_reporter.h"
#include "raster/kernels/movie_kernels.h"

namespace {

constexpr u32 kWidth = 1280;
constexpr u32 kHeight = 720;

struct FrameBuffers {
    std::vector<u8> rows = std::vector<u8>(std::size_t{kHeight / 16} * (kWidth / 16) * 1024);
    std::vector<u8> line = std::vector<u8>(kWidth * 4 + 64);
    std::vector<u8> work = std::vector<u8>(std::size_t{kWidth} * 4 * 16);
    std::vector<u8> output = std::vector<u8>(std::size_t{kWidth} * 4 * kHeight);
    FrameBuffers() {
        std::mt19937 rng(720);
        for (u8& v : rows)
            v = static_cast<u8>(rng());
    }
};

void KeyFrame(benchmark::State& state, bool fast) {
    nbxSetProcessorType(0);
    if (!fast)
        vksDisableProcessorType(NBX_CPU_MMX | NBX_CPU_SSE | NBX_CPU_SSE2 | NBX_CPU_SSE3);
    FrameBuffers f;
    MovieDecodeContext c{};
    c.outputPitch = kWidth * 4;
    c.outputPixelBytes = 4;
    c.frameWidth = kWidth;
    c.lineCount = 16;
    c.planeCount = 3;
    c.lineBuffer = f.line.data();
    c.workBase = f.work.data();
    c.workPitch = kWidth * 4;
    c.workPixelBytes = 4;
    for (auto _ : state) {
        for (u32 row = 0; row < kHeight / 16; ++row) {
            c.outputBase = f.output.data() + std::size_t{row} * 16 * kWidth * 4;
            c.macroBlockRow = f.rows.data() + std::size_t{row} * (kWidth / 16) * 1024;
            tavikOutputKeyRow(&c);
        }
        benchmark::DoNotOptimize(f.output.data());
    }
    nbxSetProcessorType(0);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

class Summary : public FastestTimeReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double fast = times_["keyframe/fast"];
        const double fallback = times_["keyframe/fallback"];
        if (fast > 0 && fallback > 0)
            std::printf("\n1280 x 720 key frame: fast %.2f ms, fallback %.2f ms (%.1f x)\n",
                        fast / 1e6, fallback / 1e6, fallback / fast);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("keyframe/fast", KeyFrame, true);
    benchmark::RegisterBenchmark("keyframe/fallback", KeyFrame, false);
    Summary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
