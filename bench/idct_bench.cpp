// The 8 x 8 inverse DCT per block against libjpeg-turbo's accurate integer
// IDCT (its SSE2 kernel, reached through the library's own IDCT manager as
// a decoder would use it). Both run over the same pool of coefficient
// blocks (for libjpeg-turbo scaled to JPEG's weights of the first row and
// column, so both compute the same samples: compared before timing);
// libjpeg-turbo also dequantises (by 1 here) and writes bytes, the
// engine's kernel transforms 16-bit values in place (after a copy of the
// block, since the pool must stay as it is).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "base/system/processor.h"
#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "codec/transform/transform_idct.h"

// With JPEG_INTERNALS jpeglib.h brings in the IDCT manager's declarations.
#define JPEG_INTERNALS
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace {

constexpr int kPool = 512;

// Coefficient blocks as a decoder sees them: a strong DC, a few low
// frequencies, mostly zeros.
std::vector<std::vector<i16>> Blocks() {
    std::mt19937 rng(42);
    std::normal_distribution<double> value(0.0, 1.0);
    std::vector<std::vector<i16>> pool(kPool, std::vector<i16>(64, 0));
    for (auto& b : pool) {
        b[0] = static_cast<i16>(value(rng) * 400);
        for (int k = 1; k < 64; ++k) {
            const int u = k % 8, v = k / 8;
            if (static_cast<int>(rng() % 16) > u + v + 4)
                b[k] = static_cast<i16>(value(rng) * 200 / (1 + u + v));
        }
    }
    return pool;
}

void EngineIDCT(benchmark::State& state, void (*kernel)(i16*)) {
    nbxSetProcessorType(0);
    const auto pool = Blocks();
    alignas(16) i16 block[64];
    int i = 0;
    for (auto _ : state) {
        std::memcpy(block, pool[i].data(), sizeof block);
        kernel(block);
        benchmark::DoNotOptimize(block);
        i = (i + 1) & (kPool - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

// libjpeg-turbo's IDCT manager set up for one 8 x 8 component with a unit
// quantisation table, the way jpeg_start_decompress would.
struct TurboIDCT {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_component_info* component = nullptr;
    JQUANT_TBL* table = nullptr;
    std::vector<JSAMPLE> rangeLimit;

    TurboIDCT() {
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&cinfo);
        component = static_cast<jpeg_component_info*>((*cinfo.mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, sizeof(jpeg_component_info)));
        std::memset(component, 0, sizeof *component);
        table = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(&cinfo));
        for (int k = 0; k < DCTSIZE2; ++k)
            table->quantval[k] = 1;
        component->DCT_scaled_size = DCTSIZE;
        component->component_needed = TRUE;
        component->quant_table = table;
        cinfo.comp_info = component;
        cinfo.num_components = 1;
        cinfo.dct_method = JDCT_ISLOW;
        // The sample range limit table of jdmaster.c: 0 below, identity,
        // 255 above, then wrapping for the IDCT's out-of-range values.
        rangeLimit.assign(5 * (MAXJSAMPLE + 1) + CENTERJSAMPLE, 0);
        JSAMPLE* t = rangeLimit.data() + (MAXJSAMPLE + 1);
        for (int i = 0; i <= MAXJSAMPLE; ++i)
            t[i] = static_cast<JSAMPLE>(i);
        for (int i = CENTERJSAMPLE; i < 2 * (MAXJSAMPLE + 1); ++i)
            t[CENTERJSAMPLE + i] = MAXJSAMPLE;
        std::memcpy(t + CENTERJSAMPLE + 4 * (MAXJSAMPLE + 1) - CENTERJSAMPLE, t, CENTERJSAMPLE);
        cinfo.sample_range_limit = t;
        jinit_inverse_dct(&cinfo);
        (*cinfo.idct->start_pass)(&cinfo);
    }
    ~TurboIDCT() { jpeg_destroy_decompress(&cinfo); }
};

// The pool as libjpeg-turbo's coefficients for the same samples. The
// engine's transform weighs every frequency alike (out = sum of F(u, v)
// cos cos / 4); JPEG's weighs the first row and column by 1 / sqrt(2)
// each, so those coefficients are scaled up by sqrt(2) (2 for the DC) and
// rounded. The zeros stay where they are, so both do the same work.
std::vector<std::vector<JCOEF>> TurboCoefficients() {
    const auto pool = Blocks();
    std::vector<std::vector<JCOEF>> coefficients(kPool, std::vector<JCOEF>(64));
    for (int b = 0; b < kPool; ++b)
        for (int k = 0; k < 64; ++k) {
            const double scale =
                (k % 8 == 0 ? std::sqrt(2.0) : 1.0) * (k / 8 == 0 ? std::sqrt(2.0) : 1.0);
            coefficients[b][k] = static_cast<JCOEF>(std::lround(pool[b][k] * scale));
        }
    return coefficients;
}

void TurboIDCTBench(benchmark::State& state) {
    auto coefficients = TurboCoefficients();
    TurboIDCT turbo;
    alignas(16) JSAMPLE pixels[8][8];
    JSAMPROW rows[8];
    for (int r = 0; r < 8; ++r)
        rows[r] = pixels[r];
    const inverse_DCT_method_ptr idct = turbo.cinfo.idct->inverse_DCT[0];
    int i = 0;
    for (auto _ : state) {
        (*idct)(&turbo.cinfo, turbo.component, coefficients[i].data(), rows, 0);
        benchmark::DoNotOptimize(pixels);
        i = (i + 1) & (kPool - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

// Before timing, every block of the pool through both: libjpeg-turbo's
// samples are the engine's plus the level shift of 128, clamped to bytes,
// within 2 (the rounded sqrt(2) scale and the two libraries' shifts;
// measured: 2, 506 of 32 768 samples beyond 1). The two engine kernels
// give the same bytes.
void CompareOutputs() {
    const auto pool = Blocks();
    auto coefficients = TurboCoefficients();
    TurboIDCT turbo;
    alignas(16) JSAMPLE pixels[8][8];
    JSAMPROW rows[8];
    for (int r = 0; r < 8; ++r)
        rows[r] = pixels[r];
    int most = 0, over = 0;
    std::vector<void (*)(i16*)> kernels = {tavikInverseDCT8x8Plain};
#if defined(__SSE2__)
    kernels.push_back(tavikInverseDCT8x8SSE2);
#endif
    for (int b = 0; b < kPool; ++b) {
        (*turbo.cinfo.idct->inverse_DCT[0])(&turbo.cinfo, turbo.component, coefficients[b].data(),
                                            rows, 0);
        alignas(16) i16 plain[64];
        for (auto kernel : kernels) {
            alignas(16) i16 block[64];
            std::memcpy(block, pool[b].data(), sizeof block);
            kernel(block);
            if (kernel == kernels.front())
                std::memcpy(plain, block, sizeof plain);
            BenchRequireSameBytes(block, sizeof block, plain, sizeof plain,
                                  "the SSE2 kernel and the plain one");
        }
        for (int k = 0; k < 64; ++k) {
            const int ours = std::clamp(plain[k] + 128, 0, 255);
            const int step = std::abs(ours - pixels[k / 8][k % 8]);
            most = std::max(most, step);
            over += step > 1;
        }
    }
    std::fprintf(
        stderr,
        "compared %d blocks with libjpeg-turbo's: largest difference %d, %d samples beyond 1\n",
        kPool, most, over);
    BenchRequireSame(most <= 2, "idct: samples differ from libjpeg-turbo's by up to %d", most);
}

class RatioReporter : public FastestTimeReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double engine = times_["idct/nbx/sse2"];
        const double plain = times_["idct/nbx/plain"];
        const double turbo = times_["idct/libjpeg-turbo/islow"];
        if (engine > 0 && turbo > 0)
            std::printf(
                "\nratio = libjpeg-turbo time / engine time per block\n"
                "  SSE2 kernel  %.3f  (%.1f ns vs %.1f ns)\n  plain kernel %.3f\n",
                turbo / engine, engine, turbo, plain > 0 ? turbo / plain : 0.0);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CompareOutputs();
#if defined(__SSE2__)
    benchmark::RegisterBenchmark("idct/nbx/sse2", EngineIDCT, tavikInverseDCT8x8SSE2);
#endif
    benchmark::RegisterBenchmark("idct/nbx/plain", EngineIDCT, tavikInverseDCT8x8Plain);
    benchmark::RegisterBenchmark("idct/libjpeg-turbo/islow", TurboIDCTBench);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
