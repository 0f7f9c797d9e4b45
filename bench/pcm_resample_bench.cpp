// Resampling 16-bit stereo from 44.1 kHz to 48 kHz: the engine's format
// conversion (linear interpolation with 12-bit weights) against
// libsamplerate's SRC_LINEAR converter doing the same job from and to 16-bit
// samples. The outputs are compared first. libsamplerate's linear
// converter starts from a frame of silence, so its frame i + 1 stands for
// the engine's frame i taken 0.081 source frames earlier: on this sine
// (steepest slope 620 a frame) the two differ by at most about 51 units.
#include <samplerate.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "raster/kernels/pcm_routines.h"

namespace {

constexpr u32 kSourceFrames = 44100;  // one second
constexpr u32 kOutputFrames = 48000;

PCMFormat Stereo16(u32 rate) {
    PCMFormat f{};
    f.nChannels = 2;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    return f;
}

std::vector<i16> Sine() {
    // Sixteen spare frames follow the second: the last output frame, 47999, falls at source
    // position 44099.08, and interpolating there also needs frame 44100.
    std::vector<i16> samples(2 * (kSourceFrames + 16));
    for (std::size_t i = 0; i < samples.size() / 2; ++i) {
        // The channels differ in amplitude, frequency and phase, so swapped channels would show up
        // in the comparison.
        samples[2 * i] = static_cast<i16>(20000 * std::sin(i * 0.031));
        samples[2 * i + 1] = static_cast<i16>(15000 * std::sin(i * 0.017 + 1));
    }
    return samples;
}

// data holds raw pointers into in and out: resizing either would leave them dangling, and a copied
// Peer would still work on the original's buffers.
struct Peer {
    std::vector<float> in, out;
    SRC_DATA data{};
    Peer(const std::vector<i16>& source) : in(2 * kSourceFrames), out(2 * kOutputFrames) {
        src_short_to_float_array(source.data(), in.data(), static_cast<int>(in.size()));
        data.data_in = in.data();
        data.data_out = out.data();
        data.input_frames = kSourceFrames;
        data.output_frames = kOutputFrames;
        data.src_ratio = 48000.0 / 44100.0;
    }
    void Run(const std::vector<i16>& source, std::vector<i16>& result) {
        // Converted again on each run, since the job being timed starts from 16-bit samples; the
        // length of in keeps the source's spare frames out.
        src_short_to_float_array(source.data(), in.data(), static_cast<int>(in.size()));
        // src_simple sets up a new converter for each call, so no state carries over between runs
        // and that setup is part of the measured time.
        BenchRequire(src_simple(&data, SRC_LINEAR, 2) == 0, "src_simple");
        src_float_to_short_array(out.data(), result.data(), static_cast<int>(out.size()));
    }
};

void Engine(benchmark::State& state) {
    const auto source = Sine();
    std::vector<i16> out(2 * kOutputFrames);
    for (auto _ : state) {
        BenchRequire(pcmConvertFormat(Stereo16(48000), out.data(), Stereo16(44100), source.data(),
                                      kOutputFrames) == kPCMSuccess,
                     "pcmConvertFormat");
        benchmark::DoNotOptimize(out.data());
    }
    // Counts stereo frames, not single samples.
    state.SetItemsProcessed(state.iterations() * kOutputFrames);
}

void Libsamplerate(benchmark::State& state) {
    const auto source = Sine();
    Peer peer(source);
    std::vector<i16> out(2 * kOutputFrames);
    for (auto _ : state) {
        peer.Run(source, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kOutputFrames);
}

void CompareOutputs() {
    const auto source = Sine();
    std::vector<i16> engine(2 * kOutputFrames), peer(2 * kOutputFrames);
    BenchRequire(pcmConvertFormat(Stereo16(48000), engine.data(), Stereo16(44100), source.data(),
                                  kOutputFrames) == kPCMSuccess,
                 "pcmConvertFormat");
    Peer(source).Run(source, peer);
    int worst = 0;
    // i counts interleaved samples, so i + 2 is the same channel one frame later; the bound stops
    // at i = 95997, whose partner 95999 is the last sample.
    for (std::size_t i = 0; i + 2 < 2 * kOutputFrames; ++i)
        worst = std::max(worst, std::abs(engine[i] - peer[i + 2]));
    std::printf("largest difference from libsamplerate's next frame: %d\n", worst);
    // One output step is 0.08125 short of a source frame, and 620 times that is about 50; 64
    // leaves room for rounding.
    BenchRequire(worst <= 64, "outputs agree");
}

class RatioReporter : public FastestTimeReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double engine = times_["resample/nbx"];
        const double peer = times_["resample/libsamplerate/linear"];
        if (engine > 0 && peer > 0)
            std::printf("\nratio = libsamplerate time / engine time: %.2f (%.0f us vs %.0f us)\n",
                        peer / engine, engine / 1000, peer / 1000);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Comes before the arguments are parsed, so a filtered run makes the comparison too.
    CompareOutputs();
    benchmark::Initialize(&argc, argv);
    // Finalize looks the times up by these exact names; a changed name would lose the ratio line.
    benchmark::RegisterBenchmark("resample/nbx", Engine);
    benchmark::RegisterBenchmark("resample/libsamplerate/linear", Libsamplerate);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
