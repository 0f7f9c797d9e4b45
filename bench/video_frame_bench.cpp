// The frame renderer's draw: a 1920 x 1080 bottom-up RGB24 video sample
// into the frame image (ConvertVideoFrame, as the renderer calls it for
// every frame) against pixman converting the same buffer to a8r8g8b8 with
// the same flip (a SRC composite from r8g8b8, the blue-green-red bytes of a
// DIB, read through a negative stride). Outputs are compared first. Ratio =
// pixman time / engine time; the goal is 0.8 or more.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <vector>

#include "base/system/processor.h"
#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "graphics/object/image_object.h"
#include "graphics/object/smart_image.h"
#include "media/directshow/video_frame.h"
#include "testing/xorshift_random.h"

namespace {

constexpr i32 kWidth = 1920;
constexpr i32 kHeight = 1080;
constexpr i32 kPitch = kWidth * 3;  // a multiple of 4 already

// The sample: bottom-up rows of blue, green, red bytes.
const std::vector<u8>& Sample() {
    static const std::vector<u8> bytes = [] {
        std::vector<u8> out(static_cast<std::size_t>(kPitch) * kHeight);
        nbx_test::Random random(7);
        for (u8& b : out)
            b = static_cast<u8>(random.Next());
        return out;
    }();
    return bytes;
}

// The frame image the renderer makes for RGB24 (format 1, 24 bits).
struct FrameImage {
    ZerovaGL::ZGLSmartImage image;
    FrameImage() { BenchRequire(image.CreateImage(kWidth, kHeight, 1, 24, 0, 1, 0) == 0, "image"); }
};

// pixman over the same sample, read bottom row first, into a8r8g8b8.
struct PixmanFrame {
    std::vector<uint32_t> target =
        std::vector<uint32_t>(static_cast<std::size_t>(kWidth) * kHeight);
    pixman_image_t* source;
    pixman_image_t* destination;
    PixmanFrame() {
        auto* last =
            const_cast<u8*>(Sample().data()) + static_cast<std::size_t>(kPitch) * (kHeight - 1);
        source = pixman_image_create_bits(PIXMAN_r8g8b8, kWidth, kHeight,
                                          reinterpret_cast<uint32_t*>(last), -kPitch);
        destination =
            pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, target.data(), kWidth * 4);
        BenchRequire(source != nullptr && destination != nullptr, "pixman images");
    }
    ~PixmanFrame() {
        pixman_image_unref(source);
        pixman_image_unref(destination);
    }
    void Convert() {
        pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, destination, 0, 0, 0, 0, 0, 0,
                                 kWidth, kHeight);
    }
};

const ZerovaGL::directshow::VideoFrameFormat kFormat{kWidth, kHeight, 24};

void Engine(benchmark::State& state) {
    FrameImage frame;
    const std::vector<u8>& sample = Sample();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZerovaGL::directshow::ConvertVideoFrame(
            &frame.image, kFormat, sample.data(), static_cast<i64>(sample.size())));
        benchmark::ClobberMemory();
    }
}

void Pixman(benchmark::State& state) {
    PixmanFrame frame;
    for (auto _ : state) {
        frame.Convert();
        benchmark::ClobberMemory();
    }
}

// Every pixel of the engine's frame image (blue, green, red bytes) equals
// pixman's a8r8g8b8 pixel's colour.
bool EngineAgreesWithPixman() {
    FrameImage frame;
    const std::vector<u8>& sample = Sample();
    if (ZerovaGL::directshow::ConvertVideoFrame(&frame.image, kFormat, sample.data(),
                                                static_cast<i64>(sample.size())) != 0)
        return false;
    PixmanFrame pixman;
    pixman.Convert();
    ZGLImageBufferInfo info;
    const u8* pixels = frame.image.LockBuffer(&info, ZerovaGL::ZGLImageObject::lockRead, nullptr);
    if (pixels == nullptr)
        return false;
    bool same = true;
    for (i32 y = 0; y < kHeight && same; ++y) {
        const u8* row = pixels + static_cast<std::ptrdiff_t>(y) * info.pitchLine;
        for (i32 x = 0; x < kWidth; ++x) {
            const u32 ours = row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
            const u32 theirs = pixman.target[static_cast<std::size_t>(y) * kWidth + x] & 0xFFFFFF;
            if (ours != theirs) {
                std::fprintf(stderr, "pixel (%d, %d): engine %06x, pixman %06x\n", x, y, ours,
                             theirs);
                same = false;
                break;
            }
        }
    }
    NBX_IGNORE_STATUS(frame.image.UnlockBuffer(ZerovaGL::ZGLImageObject::lockRead), "read");
    return same;
}

class Reporter : public FastestTimeReporter {
public:
    Reporter() : FastestTimeReporter(Clock::Real) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double engine = Fastest("draw/engine");
        const double pixman = Fastest("draw/pixman");
        if (engine > 0 && pixman > 0)
            std::printf(
                "\n1920x1080 bottom-up RGB24 frame: engine %.3f ms, pixman %.3f ms, "
                "ratio (pixman / engine) %.2f (goal >= 0.8)\n",
                engine, pixman, pixman / engine);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    nbxSetProcessorType(0);
    if (!EngineAgreesWithPixman()) {
        std::fprintf(stderr, "the engine's frame differs from pixman's: nothing timed\n");
        return 1;
    }
    benchmark::RegisterBenchmark("draw/engine", Engine)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("draw/pixman", Pixman)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
