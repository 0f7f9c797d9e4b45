// A recorder's Read turning captured 48 kHz float stereo into 22050 Hz
// 16-bit mono (one minute of sound): the engine's conversion (channel 0,
// linear resampling with 8-bit weights) against libsamplerate's SRC_LINEAR
// converter on channel 0 followed by src_float_to_short_array. The outputs
// are compared first: both interpolate linearly, libsamplerate at
// positions i x 48000 / 22050 and the engine at i x (n - 1) / out, which
// drift apart by up to a source frame over the minute; on this sine
// (steepest slope about 20 units a source frame) they stay within 64.
#include <samplerate.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "media/capture_conversion.h"

namespace {

using namespace ZerovaGL::sound_capture;

constexpr u32 kDeviceFrames = 48000 * 60;
constexpr u32 kOutputFrames = 22050 * 60;
const DeviceFormat kDevice{SampleKind::Float, 48000, 2, 32};
const ZerovaGL::ZGLSoundFormat kRequested{1, 22050, 1, 16};

std::vector<float> Captured() {
    std::vector<float> samples(2 * kDeviceFrames);
    for (u32 i = 0; i < kDeviceFrames; ++i) {
        samples[2 * i] = static_cast<float>(0.6 * std::sin(i * 0.0011));
        samples[2 * i + 1] = static_cast<float>(0.3 * std::sin(i * 0.0023 + 1));
    }
    return samples;
}

void Fill(SSystem::SQueueBuffer& queue, const std::vector<float>& captured) {
    BenchRequire(
        queue.Write(captured.data(), static_cast<u32>(captured.size() * 4)) == captured.size() * 4,
        "queue");
}

// Read's own work: the captured bytes are already queued (by the capture
// thread), as they are when Read is called.
void EngineRead(SSystem::SQueueBuffer& queue, std::vector<i16>& out, ConversionBuffers& buffers) {
    const u32 got =
        ReadConverted(queue, kDevice, kRequested, out.data(), kOutputFrames * 2, buffers);
    BenchRequire(got == kOutputFrames * 2, "Read");
}

struct Peer {
    std::vector<float> left, resampled;
    SRC_DATA data{};
    Peer() : left(kDeviceFrames), resampled(kOutputFrames) {}
    void Run(const std::vector<float>& captured, std::vector<i16>& out) {
        for (u32 i = 0; i < kDeviceFrames; ++i)
            left[i] = captured[2 * i];
        data = SRC_DATA{};
        data.data_in = left.data();
        data.data_out = resampled.data();
        data.input_frames = kDeviceFrames;
        data.output_frames = kOutputFrames;
        data.src_ratio = 22050.0 / 48000.0;
        BenchRequire(src_simple(&data, SRC_LINEAR, 1) == 0, "src_simple");
        src_float_to_short_array(resampled.data(), out.data(), kOutputFrames);
    }
};

void Engine(benchmark::State& state) {
    const auto captured = Captured();
    std::vector<i16> out(kOutputFrames);
    ConversionBuffers buffers;
    for (auto _ : state) {
        state.PauseTiming();
        SSystem::SQueueBuffer queue;
        Fill(queue, captured);
        state.ResumeTiming();
        EngineRead(queue, out, buffers);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kOutputFrames);
}

void Libsamplerate(benchmark::State& state) {
    const auto captured = Captured();
    std::vector<i16> out(kOutputFrames);
    Peer peer;
    for (auto _ : state) {
        peer.Run(captured, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kOutputFrames);
}

void CompareOutputs() {
    const auto captured = Captured();
    std::vector<i16> engine(kOutputFrames), peer(kOutputFrames);
    ConversionBuffers buffers;
    SSystem::SQueueBuffer queue;
    Fill(queue, captured);
    EngineRead(queue, engine, buffers);
    Peer().Run(captured, peer);
    int worst = 0;
    // libsamplerate's linear converter starts with one frame of history.
    for (u32 i = 2; i + 2 < kOutputFrames; ++i)
        worst = std::max(worst, std::abs(engine[i] - peer[i + 1]));
    std::printf("largest difference from libsamplerate's next frame: %d\n", worst);
    BenchRequire(worst <= 64, "outputs agree");
}

class RatioReporter : public FastestTimeReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double engine = times_["capture_read/nbx"];
        const double peer = times_["capture_read/libsamplerate/linear"];
        if (engine > 0 && peer > 0)
            std::printf("\nratio = libsamplerate time / engine time: %.2f (%.0f us vs %.0f us)\n",
                        peer / engine, engine / 1000, peer / 1000);
    }
};

}  // namespace

int main(int argc, char** argv) {
    CompareOutputs();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("capture_read/nbx", Engine);
    benchmark::RegisterBenchmark("capture_read/libsamplerate/linear", Libsamplerate);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
