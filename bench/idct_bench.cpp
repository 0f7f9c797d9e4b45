// The 8 x 8 inverse DCT per block against libjpeg-turbo's accurate integer
// IDCT (its SSE2 kernel, reached through the library's own IDCT manager as
// a decoder would use it). Both run over the same pool of coefficient
// blocks; libjpeg-turbo also dequantises (by 1 here) and writes bytes, the
// engine's kernel transforms 16-bit values in place (after a copy of the
// block, since the pool must stay as it is).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "base/system/processor.h"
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

void TurboIDCTBench(benchmark::State& state) {
    const auto pool = Blocks();
    std::vector<std::vector<JCOEF>> coefficients(kPool, std::vector<JCOEF>(64));
    for (int b = 0; b < kPool; ++b)
        for (int k = 0; k < 64; ++k)
            coefficients[b][k] = pool[b][k];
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
