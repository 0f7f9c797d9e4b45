// The graphics core's pixel work on 1920 x 1080 pictures against pixman:
// premultiplied "over" blending (zglBlendImageBuffer vs PIXMAN_OP_OVER),
// 24-bit BGR to 32-bit ARGB conversion (zglConvertImageBuffer vs a SRC
// composite from b8g8r8) and the Gaussian blur (zglGaussianBlur vs pixman's
// separable convolution filter with a Gaussian kernel of the same width).
// Ratios are pixman time / engine time: above 1 the engine is faster.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/system/processor.h"
#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "bench/pixman_gaussian.h"
#include "pixel/gaussian_blur.h"
#include "pixel/image_buffer.h"
#include "pixel/pixel_convert.h"
#include "testing/xorshift_random.h"

namespace {

using nbx_test::Random;  // the same pictures on every run

constexpr i32 kWidth = 1920;
constexpr i32 kHeight = 1080;

// A picture in memory the benchmark owns, with a record and a pixman image
// over the same bytes.
struct Picture {
    Picture(u32 format, i32 bytes, pixman_format_code_t pixmanFormat)
        : memory(static_cast<std::size_t>(kWidth) * kHeight * bytes + 64) {
        record.format = format;
        record.depth = static_cast<u32>(8 * bytes);
        record.width = kWidth;
        record.height = kHeight;
        record.pitchPixel = bytes;
        record.pitchLine = kWidth * bytes;
        record.pixels = memory.data();
        // pixman wants 4-byte aligned lines (true for both widths here).
        image =
            pixman_image_create_bits(pixmanFormat, kWidth, kHeight,
                                     reinterpret_cast<uint32_t*>(memory.data()), record.pitchLine);
    }
    ~Picture() { pixman_image_unref(image); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    std::vector<u8> memory;
    ZGLImageBuffer record;
    pixman_image_t* image;
};

// Premultiplied pixels with a spread of alphas (about a quarter opaque and
// a tenth transparent, as in sprite pictures).
void FillPremultiplied(Picture& p, u32 seed) {
    Random r(seed);
    u32* px = reinterpret_cast<u32*>(p.memory.data());
    for (i32 i = 0; i < kWidth * kHeight; ++i) {
        const u32 roll = r.Below(100);
        const u32 a = roll < 25 ? 255 : roll < 35 ? 0 : r.Below(256);
        u32 v = a << 24;
        for (u32 s = 0; s < 24; s += 8)
            v |= (r.Below(256) * a / 255) << s;
        px[i] = v;
    }
}

void FillBytes(Picture& p, u32 seed) {
    Random r(seed);
    for (u8& b : p.memory)
        b = static_cast<u8>(r.Next());
}

void Blend(benchmark::State& state) {
    Picture dst(formatARGB, 4, PIXMAN_a8r8g8b8), src(formatARGB, 4, PIXMAN_a8r8g8b8);
    FillPremultiplied(dst, 1);
    FillPremultiplied(src, 2);
    const bool engine = state.range(0) == 0;
    for (auto _ : state) {
        if (engine)
            benchmark::DoNotOptimize(zglBlendImageBuffer(&dst.record, &src.record, 0, 0, nullptr));
        else
            pixman_image_composite32(PIXMAN_OP_OVER, src.image, nullptr, dst.image, 0, 0, 0, 0, 0,
                                     0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
}

void Convert(benchmark::State& state) {
    Picture dst(formatARGB, 4, PIXMAN_a8r8g8b8);
    Picture src(formatBGR, 3, PIXMAN_b8g8r8);
    FillBytes(src, 3);
    const bool engine = state.range(0) == 0;
    for (auto _ : state) {
        if (engine)
            benchmark::DoNotOptimize(
                zglConvertImageBuffer(&dst.record, &src.record, 0, 0, nullptr));
        else
            pixman_image_composite32(PIXMAN_OP_SRC, src.image, nullptr, dst.image, 0, 0, 0, 0, 0, 0,
                                     kWidth, kHeight);
        benchmark::ClobberMemory();
    }
}

// pixman's Gaussian kernel at scale 1 (deviation 1 / sqrt(2)), made once.
PixmanGaussianKernel& Kernel() {
    static PixmanGaussianKernel kernel(std::sqrt(0.5));
    return kernel;
}

// The engine's radius for pixman's kernel width.
unsigned BlurRadius() {
    return static_cast<unsigned>((Kernel().width - 1) / 2);
}

void Blur(benchmark::State& state) {
    Picture src(formatARGB, 4, PIXMAN_a8r8g8b8), work(formatARGB, 4, PIXMAN_a8r8g8b8),
        dst(formatARGB, 4, PIXMAN_a8r8g8b8);
    FillPremultiplied(src, 4);
    const int mode = static_cast<int>(state.range(0));
    if (mode == 2)
        Kernel().ApplyTo(src.image);
    for (auto _ : state) {
        if (mode == 0)
            benchmark::DoNotOptimize(zglGaussianBlurParts(&dst.record, &src.record, 4.0f,
                                                          &work.record, BlurRadius(), 1));
        else if (mode == 1)
            benchmark::DoNotOptimize(
                zglGaussianBlur(&dst.record, &src.record, 4.0f, &work.record, BlurRadius()));
        else
            pixman_image_composite32(PIXMAN_OP_SRC, src.image, nullptr, dst.image, 0, 0, 0, 0, 0, 0,
                                     kWidth, kHeight);
        benchmark::ClobberMemory();
    }
}

// The blurs of one picture: the engine's on one thread and on all give the
// same bytes, and pixman's lies near the engine's.
bool EngineBlurNearPixman() {
    Picture src(formatARGB, 4, PIXMAN_a8r8g8b8), work(formatARGB, 4, PIXMAN_a8r8g8b8);
    Picture one(formatARGB, 4, PIXMAN_a8r8g8b8), all(formatARGB, 4, PIXMAN_a8r8g8b8);
    Picture theirs(formatARGB, 4, PIXMAN_a8r8g8b8);
    FillPremultiplied(src, 4);
    if (zglGaussianBlurParts(&one.record, &src.record, 4.0f, &work.record, BlurRadius(), 1) !=
            NBX_SUCCESS ||
        zglGaussianBlur(&all.record, &src.record, 4.0f, &work.record, BlurRadius()) != NBX_SUCCESS)
        return false;
    BenchRequireSameBytes(one.memory.data(), one.memory.size(), all.memory.data(),
                          all.memory.size(), "the blur on one thread and on all");
    Kernel().ApplyTo(src.image);
    pixman_image_composite32(PIXMAN_OP_SRC, src.image, nullptr, theirs.image, 0, 0, 0, 0, 0, 0,
                             kWidth, kHeight);
    // Not the same picture: both are 5-tap separable blurs, but the
    // engine's taps are exp(-(2i + 1)^2 / 8), rounded and normalised down
    // to 253 of 256, against pixman's exp(-x^2); on this noise picture
    // the mean channel difference is 6.95 (largest 81), where the unblurred
    // picture is 45.8 from pixman's blur. At most 9.
    const PixelDifference d = ComparePixels32(one.memory.data(), kWidth * 4u, theirs.memory.data(),
                                              kWidth * 4u, kWidth, kHeight, 255);
    BenchRequireNearPixels(d, 0, 9.0, "blur vs pixman's");
    return true;
}

// Before timing: the engine's calls succeed, its conversion gives pixman's
// bytes and its blend pixman's within one step per channel (the two round
// the products differently); the blurs as EngineBlurNearPixman says.
bool EngineAgreesWithPixman() {
    Picture ours(formatARGB, 4, PIXMAN_a8r8g8b8), theirs(formatARGB, 4, PIXMAN_a8r8g8b8);
    Picture bgr(formatBGR, 3, PIXMAN_b8g8r8);
    FillBytes(bgr, 3);
    if (zglConvertImageBuffer(&ours.record, &bgr.record, 0, 0, nullptr) != NBX_SUCCESS)
        return false;
    pixman_image_composite32(PIXMAN_OP_SRC, bgr.image, nullptr, theirs.image, 0, 0, 0, 0, 0, 0,
                             kWidth, kHeight);
    if (ours.memory != theirs.memory) {
        std::fprintf(stderr, "the conversion differs from pixman's\n");
        return false;
    }
    Picture src(formatARGB, 4, PIXMAN_a8r8g8b8);
    FillPremultiplied(src, 2);
    FillPremultiplied(ours, 1);
    FillPremultiplied(theirs, 1);
    if (zglBlendImageBuffer(&ours.record, &src.record, 0, 0, nullptr) != NBX_SUCCESS)
        return false;
    pixman_image_composite32(PIXMAN_OP_OVER, src.image, nullptr, theirs.image, 0, 0, 0, 0, 0, 0,
                             kWidth, kHeight);
    for (std::size_t i = 0; i < ours.memory.size(); ++i)
        if (std::abs(ours.memory[i] - theirs.memory[i]) > 1) {
            std::fprintf(stderr, "the blend differs from pixman's at byte %zu\n", i);
            return false;
        }
    return EngineBlurNearPixman();
}

class PixmanReporter : public FastestTimeReporter {
public:
    PixmanReporter() : FastestTimeReporter(Clock::Real) {}

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto time = [&](const std::string& name) {
            for (const auto& [n, t] : times_)
                if (n.rfind(name, 0) == 0)
                    return t;
            return 0.0;
        };
        std::printf("\n1920x1080, ratio = pixman time / engine time (above 1: engine faster)\n");
        const auto line = [&](const char* what, const std::string& engine,
                              const std::string& pixman) {
            const double e = time(engine), p = time(pixman);
            if (e > 0 && p > 0)
                std::printf("%-44s engine %8.3f ms  pixman %8.3f ms  ratio %.2f\n", what, e, p,
                            p / e);
        };
        line("blend vs OVER", "blend/engine", "blend/pixman");
        line("BGR24 -> ARGB32 vs SRC composite", "convert/engine", "convert/pixman");
        std::printf("blur kernel: pixman Gaussian width %d, engine radius %u\n", Kernel().width,
                    BlurRadius());
        line("blur, 1 thread, vs separable convolution", "blur/engine:1", "blur/pixman");
        line("blur, all threads, vs separable convolution", "blur/engine:all", "blur/pixman");
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    nbxSetProcessorType(0);
    if (!EngineAgreesWithPixman()) {
        std::fprintf(stderr, "the engine's results do not match: nothing timed\n");
        return 1;
    }
    const auto add = [](const char* name, void (*f)(benchmark::State&), int arg) {
        benchmark::RegisterBenchmark(name, f)->Arg(arg)->UseRealTime()->Unit(
            benchmark::kMillisecond);
    };
    add("blend/engine", Blend, 0);
    add("blend/pixman", Blend, 1);
    add("convert/engine", Convert, 0);
    add("convert/pixman", Convert, 1);
    add("blur/engine:1", Blur, 0);
    add("blur/engine:all", Blur, 1);
    add("blur/pixman", Blur, 2);
    PixmanReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
