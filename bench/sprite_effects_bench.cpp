// The sprite's shading-off blur (param1 128 at the default strength: the
// blur's deviation 4 on the quarter-size copy) over a 1280 x 720 picture,
// against pixman's separable convolution filter with a Gaussian kernel of
// deviation 4 over the whole picture. Before timing, the filter's picture
// must be nearer pixman's blur than the unblurred one is. Ratio: pixman
// time / engine time.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "bench/pixman_gaussian.h"
#include "graphics/object/image_holder.h"
#include "render3d/render_context.h"
#include "sprite/filter/sprite_filter_shading_off.h"
#include "testing/xorshift_random.h"

namespace {

using namespace ZerovaGL;

constexpr i32 kWidth = 1280;
constexpr i32 kHeight = 720;
constexpr i32 kStrength = 128;
// The deviation the filter gives its blur. (The blur's own kernel, exp(-(2i
// + 1)^2 / (2 deviation)) over tap i, is narrower than a Gaussian of that
// deviation in pixels; on the quarter-size copy stretched back four times it
// comes out close to pixman's Gaussian of deviation 4 over the picture.)
constexpr double kDeviation = 4.0;

// An opaque picture of 40 x 40 blocks of random colours: edges to blur,
// flat areas that must stay.
std::vector<u32> BlockPicture() {
    nbx_test::Random r(7);
    std::vector<u32> colours(32 * 18);
    for (u32& c : colours)
        c = 0xFF000000u | (r.Next() & 0xFFFFFF);
    std::vector<u32> pixels(static_cast<size_t>(kWidth) * kHeight);
    for (i32 y = 0; y < kHeight; ++y) {
        for (i32 x = 0; x < kWidth; ++x)
            pixels[static_cast<size_t>(y) * kWidth + x] = colours[(y / 40) * 32 + x / 40];
    }
    return pixels;
}

// An engine picture holding the pixels.
void Fill(ZGLImage& image, const std::vector<u32>& pixels) {
    if (image.GetImageWidth() != kWidth)
        BenchRequire(image.CreateImage(kWidth, kHeight, formatARGB, 32, 0, 1, 0) == 0,
                     "CreateImage");
    ZGLImageBufferInfo info;
    u8* p = image.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
    BenchRequire(p != nullptr, "LockBuffer");
    for (i32 y = 0; y < kHeight; ++y)
        std::memcpy(p + static_cast<size_t>(y) * info.pitchLine,
                    &pixels[static_cast<size_t>(y) * kWidth], kWidth * 4);
    BenchRequire(image.UnlockBuffer(ZGLImageObject::lockWrite) == 0, "UnlockBuffer");
}

std::vector<u32> Read(ZGLImage& image) {
    std::vector<u32> out(static_cast<size_t>(kWidth) * kHeight);
    ZGLImageBufferInfo info;
    u8* p = image.LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    BenchRequire(p != nullptr, "LockBuffer");
    for (i32 y = 0; y < kHeight; ++y)
        std::memcpy(&out[static_cast<size_t>(y) * kWidth],
                    p + static_cast<size_t>(y) * info.pitchLine, kWidth * 4);
    BenchRequire(image.UnlockBuffer(ZGLImageObject::lockRead) == 0, "UnlockBuffer");
    return out;
}

// pixman's blur of the pixels with the kernel, written into `out`.
struct PixmanBlur {
    explicit PixmanBlur(double deviation)
        : kernel(deviation), source(BlockPicture()), out(source.size()) {
        src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, source.data(), kWidth * 4);
        dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, out.data(), kWidth * 4);
        BenchRequire(src && dst && kernel.params, "pixman images");
        kernel.ApplyTo(src);
        // Samples outside the picture repeat its edge, as the engine's do.
        pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    }
    ~PixmanBlur() {
        pixman_image_unref(src);
        pixman_image_unref(dst);
    }
    void Run() {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth,
                                 kHeight);
    }

    PixmanGaussianKernel kernel;
    std::vector<u32> source;
    std::vector<u32> out;
    pixman_image_t* src = nullptr;
    pixman_image_t* dst = nullptr;
};

// Mean absolute difference per colour channel, after scaling `a` to the
// mean brightness of `b`: the engine's blur rounds every tap down (its
// rules), which darkens the picture evenly; the comparison is of shapes.
double Distance(const std::vector<u32>& a, const std::vector<u32>& b) {
    double sumA = 0, sumB = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int s = 0; s < 24; s += 8) {
            sumA += a[i] >> s & 0xFF;
            sumB += b[i] >> s & 0xFF;
        }
    }
    const double gain = sumA > 0 ? sumB / sumA : 1.0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int s = 0; s < 24; s += 8)
            sum += std::abs(gain * (a[i] >> s & 0xFF) - static_cast<double>(b[i] >> s & 0xFF));
    }
    return sum / (3.0 * static_cast<double>(a.size()));
}

// The filter's picture and pixman's blur differ (a
// quarter-size blur stretched back, darker by the blur's rounding); the
// filter's picture must still be nearer pixman's blur than the unblurred
// picture is.
bool EngineAgreesWithPixman() {
    const std::vector<u32> source = BlockPicture();
    ZGLImage image;
    Fill(image, source);
    S3DRenderContext context;
    ZGLSpriteFilterShadingOff filter;
    filter.param1 = kStrength;
    filter.Apply(&context, &image);
    const std::vector<u32> ours = Read(image);
    PixmanBlur peer(kDeviation);
    peer.Run();
    const double blurred = Distance(ours, peer.out);
    const double sharp = Distance(source, peer.out);
    std::printf("mean channel distance to pixman's blur: filter %.2f, unblurred picture %.2f\n",
                blurred, sharp);
    std::fflush(stdout);
    return blurred < sharp;
}

void ShadingOff(benchmark::State& state) {
    const std::vector<u32> pixels = BlockPicture();
    ZGLImage image;
    Fill(image, pixels);
    S3DRenderContext context;
    ZGLSpriteFilterShadingOff filter;
    filter.param1 = kStrength;
    for (auto _ : state) {
        filter.Apply(&context, &image);
        benchmark::ClobberMemory();
    }
}

void Pixman(benchmark::State& state) {
    PixmanBlur peer(kDeviation);
    for (auto _ : state) {
        peer.Run();
        benchmark::ClobberMemory();
    }
}

class EffectsReporter : public FastestTimeReporter {
public:
    EffectsReporter() : FastestTimeReporter(Clock::Real) {}

    void Finalize() override {
        ConsoleReporter::Finalize();
        const double engine = Fastest("shading_off/engine");
        const double pixman = Fastest("shading_off/pixman");
        std::printf("\n1280x720, ratio = pixman time / engine time (above 1: engine faster)\n");
        if (engine > 0 && pixman > 0)
            std::printf(
                "shading-off 128 vs Gaussian 4: engine %8.3f ms  pixman %9.3f ms  ratio "
                "%.1f\n",
                engine, pixman, pixman / engine);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!EngineAgreesWithPixman()) {
        std::fprintf(stderr,
                     "the filter's blur is not pixman's of the same deviation: nothing "
                     "timed\n");
        return 1;
    }
    benchmark::RegisterBenchmark("shading_off/engine", ShadingOff)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("shading_off/pixman", Pixman)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    EffectsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
