// KWA sound decoding as a multiple of real time: ten seconds of 44.1 kHz
// stereo, cut into blocks as a movie stores them (a reset point every eighth
// block), coded by a small encoder here from the code's rules.
//
//   lossless 16-bit: second differences, adaptive Huffman bytes;
//   lossless 8-bit: differences, adaptive Huffman bytes;
//   lossy: gamma-coded coefficients through the whole synthesis, with
//     stand-in rotation tables (the encoder's are not available, so this
//     measures speed only).
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "base/system/processor.h"
#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "codec/sound/kwa_decoder.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/adaptive_huffman_writer.h"
#include "testing/bit_writer.h"

namespace {

constexpr u32 kRate = 44100;
constexpr u32 kSeconds = 10;
constexpr u32 kChannels = 2;
constexpr u32 kBlockSamples = 8192;
constexpr u32 kResetEvery = 8;

// ---- a small encoder ----

using nbx_test::AdaptiveHuffmanWriter;
using nbx_test::BitWriter;

// Music-like stereo: a few tones with a slow vibrato and a little noise.
std::vector<i16> Music() {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 30.0);
    std::vector<i16> out(std::size_t{kRate} * kSeconds * kChannels);
    for (std::size_t i = 0; i < out.size() / kChannels; ++i) {
        const double t = static_cast<double>(i) / kRate;
        for (u32 c = 0; c < kChannels; ++c) {
            double v = 0;
            for (int h = 1; h <= 4; ++h)
                v += 3000.0 / h *
                     std::sin(2 * std::numbers::pi * (220.0 * h + 30 * c) * t +
                              0.5 * std::sin(2 * std::numbers::pi * 5 * t));
            out[i * kChannels + c] = static_cast<i16>(v + noise(rng));
        }
    }
    return out;
}

struct CodedBlock {
    std::vector<u8> bytes;
    u32 samples;
    bool reset;
};

std::vector<CodedBlock> EncodeLossless(const std::vector<i16>& music, bool eight) {
    AdaptiveHuffmanWriter writer;
    std::vector<CodedBlock> blocks;
    const std::size_t total = music.size() / kChannels;
    for (std::size_t start = 0, index = 0; start < total; start += kBlockSamples, ++index) {
        const u32 n = static_cast<u32>(std::min<std::size_t>(kBlockSamples, total - start));
        const bool reset = index % kResetEvery == 0;
        if (reset)
            writer.Reset();
        std::vector<u8> planar;
        for (u32 c = 0; c < kChannels; ++c) {
            std::vector<u8> high, low;
            u16 previous = 0, previousDifference = 0;
            for (u32 i = 0; i < n; ++i) {
                const i16 sample = music[(start + i) * kChannels + c];
                if (eight) {
                    const u8 s = static_cast<u8>((sample >> 8) + 128);
                    high.push_back(static_cast<u8>(s - previous));
                    previous = s;
                    continue;
                }
                const u16 d = static_cast<u16>(static_cast<u16>(sample) - previous);
                const u16 v = static_cast<u16>(d - previousDifference);
                previous = static_cast<u16>(sample);
                previousDifference = d;
                const u8 l = static_cast<u8>(v);
                low.push_back(l);
                high.push_back(static_cast<u8>((v >> 8) ^ ((l & 0x80) ? 0xFF : 0)));
            }
            planar.insert(planar.end(), high.begin(), high.end());
            planar.insert(planar.end(), low.begin(), low.end());
        }
        BitWriter bits;
        writer.Write(bits, planar);
        blocks.push_back({bits.Finish(), n, reset});
    }
    return blocks;
}

// Lossy blocks with code 1 (two sub-blocks per block) and small random
// coefficients, gamma-coded.
std::vector<CodedBlock> EncodeLossy(u32 degree) {
    std::mt19937 rng(9);
    std::vector<CodedBlock> blocks;
    const u32 total = kRate * kSeconds;
    for (u32 start = 0; start < total; start += kBlockSamples) {
        const u32 n = std::min(kBlockSamples, total - start);
        const u32 count = (n + (1u << degree) - 1) >> degree;
        BitWriter bits;
        bits.Put(0, 1);
        for (u32 b = 0; b < count; ++b)
            for (u32 c = 0; c < kChannels; ++c) {
                bits.Put(1, 2);
                for (int p = 0; p < 2; ++p) {
                    bits.Put(0x1EF7BDEF, 32);
                    bits.Put(40, 16);
                }
            }
        for (u32 c = 0; c < kChannels; ++c) {
            bits.Put(0x1EF7BDEF, 32);
            bits.Put(40, 16);
        }
        bits.Put(0, 1);
        // Coefficients: runs of zeros and of small values, as a quiet
        // spectrum has them.
        const u32 values = kChannels * (count << degree);
        bits.Put(1, 1);  // the first run is one of values
        bool valueRun = true;
        for (u32 done = 0; done < values; valueRun = !valueRun) {
            const u32 run = std::min<u32>(values - done, 1 + rng() % 24);
            bits.Gamma(run);
            if (valueRun)
                for (u32 i = 0; i < run; ++i) {
                    bits.Put(rng() % 2, 1);
                    bits.Gamma(1 + rng() % 40);
                }
            done += run;
        }
        blocks.push_back({bits.Finish(), n, true});
    }
    return blocks;
}

// Whether block `index` decoded to the samples coded into it: 16-bit
// samples as they were, 8-bit ones as their high byte plus 128.
bool HoldsTheMusic(const std::vector<i16>& output, const std::vector<i16>& music, u32 bits,
                   std::size_t index, u32 samples) {
    const u8* bytes = reinterpret_cast<const u8*>(output.data());
    for (std::size_t i = 0; i < std::size_t{samples} * kChannels; ++i) {
        const i16 sample = music[index * kBlockSamples * kChannels + i];
        if (bits == 16 ? output[i] != sample : bytes[i] != static_cast<u8>((sample >> 8) + 128))
            return false;
    }
    return true;
}

// `music`: the samples a lossless code must give back (null for the lossy
// code, whose stand-in tables make its samples meaningless).
void Decode(benchmark::State& state, const std::vector<CodedBlock>& blocks, TVQSoundInfo info,
            const std::vector<i16>* music) {
    TAVIK::ZGLSoundDecoder decoder;
    if (decoder.Initialize(&info) != 0) {
        state.SkipWithError(decoder.GetErrorText());
        return;
    }
    TAVIK::ZGLDecodeBitStream bits(0x10000);
    SSystem::SMemoryReferenceFile source;
    bits.source = &source;
    std::vector<i16> output(std::size_t{kBlockSamples} * kChannels);
    u64 samples = 0;
    for (auto _ : state) {
        for (const CodedBlock& block : blocks) {
            source.Open(const_cast<u8*>(block.bytes.data()), static_cast<u32>(block.bytes.size()));
            BenchRequire(source.Seek(0, 0) == 0u, "Seek");
            KWABlockHeader header{};
            header.flags = block.reset ? KWABlockHeader::kResetPoint : 0;
            header.samples = block.samples;
            if (decoder.DecodeSound(&bits, &header, output.data()) != 0) {
                state.SkipWithError(decoder.GetErrorText());
                return;
            }
            samples += block.samples;
        }
        benchmark::DoNotOptimize(output.data());
    }
    // One more pass outside the timing, every block checked (the first
    // block is a reset point, as at the start of each timed pass).
    for (std::size_t index = 0; music && index < blocks.size(); ++index) {
        const CodedBlock& block = blocks[index];
        source.Open(const_cast<u8*>(block.bytes.data()), static_cast<u32>(block.bytes.size()));
        BenchRequire(source.Seek(0, 0) == 0u, "Seek");
        KWABlockHeader header{};
        header.flags = block.reset ? KWABlockHeader::kResetPoint : 0;
        header.samples = block.samples;
        if (decoder.DecodeSound(&bits, &header, output.data()) != 0 ||
            !HoldsTheMusic(output, *music, info.bitsPerSample, index, block.samples)) {
            state.SkipWithError("decoded samples differ from the coded ones");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(samples));
}

TVQSoundInfo Info(u32 transformation, i32 architecture, u32 bits, u32 degree) {
    TVQSoundInfo info{};
    info.transformation = transformation;
    info.architecture = architecture;
    info.channelCount = kChannels;
    info.samplingRate = kRate;
    info.bitsPerSample = bits;
    info.blockDegree = degree;
    info.lappedBlockCount = 1;
    return info;
}

class RealTimeReporter : public FastestTimeReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nKWA decoding, multiple of real time (%u s of %u Hz stereo per run):\n",
                    kSeconds, kRate);
        for (const auto& [name, seconds] : times_)
            if (seconds > 0)
                std::printf("  %-28s %8.1f x\n", name.c_str(), kSeconds / (seconds * 1e-9));
    }
};

ZGLRotationTables g_standInTables;

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    nbxSetProcessorType(0);
    for (u32 d = 0; d < kZGLRotationTableCount; ++d)
        for (u32 i = 0; i < kZGLRotationTableLength; i += 2) {
            g_standInTables[d][i] = static_cast<float>(std::sin(0.05 * (i + d)));
            g_standInTables[d][i + 1] = static_cast<float>(std::cos(0.05 * (i + d)));
        }
    zglSetSoundRotationTables(&g_standInTables);

    static const std::vector<i16> music = Music();
    static const auto lossless16 = EncodeLossless(music, false);
    static const auto lossless8 = EncodeLossless(music, true);
    static const auto lossy = EncodeLossy(11);
    benchmark::RegisterBenchmark("kwa/lossless16/stereo", Decode, lossless16,
                                 Info(0x03020000, -4, 16, 0), &music);
    benchmark::RegisterBenchmark("kwa/lossless8/stereo", Decode, lossless8,
                                 Info(0x03020000, -4, 8, 0), &music);
    benchmark::RegisterBenchmark("kwa/lossy-gamma/stereo", Decode, lossy, Info(5, -2, 16, 11),
                                 nullptr);
    RealTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
