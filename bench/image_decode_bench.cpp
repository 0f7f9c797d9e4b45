// The image decoder on 1280 x 720 pictures: a lossy key frame on one and on
// two threads (the speed-up of the parallel rows), and a lossless picture
// against PNG decoding of the same picture through libpng, in Mpixel/s.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/system/processor.h"
#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "codec/image/image_decoder.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/image_frame_encoder.h"
#include "testing/lossy_reference_decoder.h"

namespace {

using image_test::Bytes;

// Builds one synthetic picture and one synthetic lossy scene, codes them in memory with the test
// encoders and libpng, and times decoding them back. Inputs and coded streams sit in
// function-local statics: planes lead to block operations and then to coded bytes, made on first
// request and shared afterwards. main sets the processor type, then runs CompareOutputs, which
// checks results and fills those caches, and only then registers and runs the benchmarks.
// ImageReporter finds the fastest times by benchmark name, so the registered names and its
// prefixes must agree.
constexpr i32 kWidth = 1280;
constexpr i32 kHeight = 720;

// A picture with smooth gradients, soft shapes and a little noise, as three
// planes (red, green, blue).
const std::vector<std::vector<u8>>& Picture() {
    static const std::vector<std::vector<u8>> planes = [] {
        std::vector<std::vector<u8>> p(3, std::vector<u8>(kWidth * kHeight));
        // The fixed seed and the drawing order (row, column, channel) together fix the noise, so
        // reordering the loops would give a different picture and different coded sizes.
        image_test::Random r(7);
        for (i32 y = 0; y < kHeight; ++y)
            for (i32 x = 0; x < kWidth; ++x) {
                const double fx = x / 1280.0, fy = y / 720.0;
                const double wave =
                    std::sin(fx * 9 + fy * 4) * 40 + std::cos(fy * 13 - fx * 3) * 25;
                const double disc =
                    (x - 640) * (x - 640) + (y - 360) * (y - 360) < 200 * 200 ? 50 : 0;
                for (u32 c = 0; c < 3; ++c) {
                    // At the centre (640, 360) fx and fy are 0.5, wave is about 15.7 and disc is
                    // 50. Red is then 90 + 30 + 5.2 + 50, about 175, and blue 90 + 30 + 15.7 - 50,
                    // about 86, each before the noise.
                    const double v = 90 +
                                     60 * (c == 0   ? fx
                                           : c == 1 ? fy
                                                    : 1 - fx) +
                                     wave * (c + 1) / 3 + disc * (c == 2 ? -1 : 1) +
                                     static_cast<int>(r.Below(7)) - 3;
                    // The bounds of the terms let blue fall to 90 - 65 - 50 - 3 = -28, and
                    // converting a negative double to u8 is undefined, so the value is clamped
                    // first.
                    p[c][y * kWidth + x] = static_cast<u8>(std::clamp(v, 0.0, 255.0));
                }
            }
        return p;
    }();
    return planes;
}

// Operation codes chosen block by block as an encoder would: the candidate
// whose symbols are smallest.
std::vector<u32> ChooseOperations(const std::vector<std::vector<u8>>& planes) {
    // 160 blocks across and 90 down, which gives 14400 operations in row order. Both picture sides
    // are multiples of 8, so no block is partial.
    const u32 s = 8, across = kWidth / s, down = kHeight / s;
    image_test::LosslessBlockEncoder encoder(3, s, across);
    std::vector<u32> ops;
    const u32 candidates[] = {0x40, 0x45, 0x47, 0x4A, 0x4B, 0x4E, 0x4F, 0x80, 0x85, 0x87, 0x8A};
    for (u32 by = 0; by < down; ++by) {
        encoder.StartRow();
        for (u32 bx = 0; bx < across; ++bx) {
            std::vector<u8> block(3 * 64);
            // Gathers the block plane by plane, 64 bytes each. For c = 1, by = 1, bx = 2, y = 4, x
            // = 3, byte 64 + 35 = 99 comes from plane index 12 * 1280 + 19 = 15379.
            for (u32 c = 0; c < 3; ++c)
                for (u32 y = 0; y < s; ++y)
                    for (u32 x = 0; x < s; ++x)
                        block[c * 64 + y * s + x] = planes[c][(by * s + y) * kWidth + bx * s + x];
            u32 best = candidates[0];
            // -1 means no candidate has been measured yet; a real cost is a sum of magnitudes and
            // so at least 0.
            long bestCost = -1;
            for (u32 op : candidates) {
                // Each candidate is tried on a copy, so that a rejected trial leaves nothing
                // behind in the encoder that carries on to the next block.
                image_test::LosslessBlockEncoder trial = encoder;
                long cost = 0;
                // Symbols count by their distance from zero as signed bytes: 0xFF costs 1, not
                // 255. On equal costs the earlier candidate stays, because the comparison below is
                // strict.
                for (u8 v : trial.Encode(op, block, bx))
                    cost += std::abs(static_cast<int>(static_cast<i8>(v)));
                if (bestCost < 0 || cost < bestCost) {
                    bestCost = cost;
                    best = op;
                }
            }
            // Encodes the winner once more on the real encoder for its effect on the encoder's
            // state; the symbols it returns are not needed here.
            encoder.Encode(best, block, bx);
            ops.push_back(best);
        }
    }
    return ops;
}

const std::vector<u32>& Operations() {
    // The search runs 11 trial encodings per block, so its result is kept and shared by the three
    // architectures.
    static const std::vector<u32> ops = ChooseOperations(Picture());
    return ops;
}

// The picture coded with one architecture (-1 gamma, -4 Huffman, -16
// arithmetic); the gamma code's operations keep only their colour part.
const Bytes& LosslessFrame(i32 architecture) {
    static Bytes frames[3];
    // Any value other than -1 and -4 lands in slot 2, so a further architecture would need a slot
    // of its own or it would get the frame cached for -16.
    Bytes& frame = frames[architecture == -1 ? 0 : architecture == -4 ? 1 : 2];
    // An empty slot means not coded yet. A filled one is not written again, so the returned
    // references stay valid.
    if (frame.empty()) {
        image_test::LosslessSetup setup;
        setup.architecture = architecture;
        // A copy, since the rewrite below must not reach the shared list that the other two
        // architectures use. It turns both 0x4A and 0x8A into 0xCA.
        std::vector<u32> ops = Operations();
        if (architecture == -1)
            for (u32& op : ops)
                op = 0xC0 | (op & 15);
        frame = image_test::EncodeLossless(setup, Picture(), kWidth, kHeight, ops);
    }
    return frame;
}

const image_test::LossyScene& LossyScene() {
    static const image_test::LossyScene scene = [] {
        image_test::LossyScene s;
        // Sampling, width and height must match what LossyInfo tells the decoder.
        s.sampling = TVQImageInfo::kSamplingHalf;
        s.width = kWidth;
        s.height = kHeight;
        image_test::Random r(720);
        image_test::FillScene(s, r, 8);
        return s;
    }();
    return scene;
}

const Bytes& LossyFrame() {
    // Coded once; timed runs and the reference decoding read the same bytes.
    static const Bytes frame = image_test::EncodeScene(LossyScene());
    return frame;
}

// Decodes one coded frame into `pixels` and returns the decoder's result, which callers take as
// success when 0. The file and stream are new on each call, so decoding starts at the first byte
// every time, and their set-up is part of the timed work. `pixels` must already hold pitchLine *
// height bytes for `info`; its size is not checked here.
int Decode(TAVIK::ZGLImageDecoder& decoder, const Bytes& coded, const ZGLImageBufferInfo& info,
           std::vector<u8>& pixels) {
    SSystem::SMemoryReferenceFile file;
    file.Open(const_cast<u8*>(coded.data()), static_cast<u32>(coded.size()));
    TAVIK::ZGLDecodeBitStream stream(0x10000);
    stream.source = &file;
    return decoder.DecodeImage(info, pixels.data(), &stream, 0);
}

// Describes a tightly packed destination without row padding. Depth 32 gives 4 bytes per pixel and
// 5120 per line, depth 24 gives 3 and 3840. The callers size their buffers by the same products.
ZGLImageBufferInfo Destination(u32 depth) {
    ZGLImageBufferInfo info;
    info.format = formatRGB;
    info.depth = depth;
    info.width = kWidth;
    info.height = kHeight;
    info.pitchPixel = static_cast<i32>(depth / 8);
    info.pitchLine = kWidth * info.pitchPixel;
    return info;
}

// Header for the frame from LossyFrame. It states 24 bits per pixel although the lossy decodings
// write to a 32-bit destination.
TVQImageInfo LossyInfo() {
    TVQImageInfo info = {};
    info.transformation = 1;
    info.architecture = -4;
    info.format = formatRGB;
    info.width = kWidth;
    info.height = kHeight;
    info.bitsPerPixel = 24;
    info.samplingFlags = TVQImageInfo::kSamplingHalf;
    info.blockingDegree = 3;
    return info;
}

// The key frame decoded on the calling thread alone: what every timed
// decoding must give (the decoder's tests prove it against a plain
// reference decoder).
const std::vector<u8>& LossyPixelsInTurn() {
    static const std::vector<u8> pixels = [] {
        TAVIK::ZGLImageDecoder decoder;
        decoder.SetWorkerLimit(1);
        std::vector<u8> out(static_cast<std::size_t>(kWidth) * kHeight * 4);
        // Failure is recorded as an empty vector. CompareOutputs rejects that, and it can never
        // equal a timed run's full-sized buffer.
        if (decoder.Initialize(LossyInfo()) != 0 ||
            Decode(decoder, LossyFrame(), Destination(32), out) != 0)
            out.clear();
        return out;
    }();
    return pixels;
}

void LossyKeyFrame(benchmark::State& state) {
    TAVIK::ZGLImageDecoder decoder;
    const u32 threads = static_cast<u32>(state.range(0));
    // The limit is set before Initialize, and the worker count is read after it.
    decoder.SetWorkerLimit(threads);
    if (decoder.Initialize(LossyInfo()) != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    // One thread decodes rows in turn; more use that many worker records.
    if (decoder.GetWorkerCount() != (threads > 1 ? threads : 0)) {
        state.SkipWithError("fewer processors than threads: pin the run to enough cores");
        return;
    }
    const ZGLImageBufferInfo destination = Destination(32);
    std::vector<u8> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    // Fetched ahead of the loop so that coding the frame can never fall into the measured time.
    const Bytes& frame = LossyFrame();
    for (auto _ : state) {
        if (Decode(decoder, frame, destination, pixels) != 0) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    // Compares whole buffers, all four bytes of each pixel, outside the timed loop. The buffer
    // holds the last iteration's output.
    if (pixels != LossyPixelsInTurn())
        state.SkipWithError("decoded pixels differ from the calling thread's");
    state.counters["workers"] = decoder.GetWorkerCount();
    // Items are pixels, so the reported items per second are pixels per second.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Header for the frames from LosslessFrame; `architecture` must be the one the frame was coded
// with.
TVQImageInfo LosslessInfo(i32 architecture) {
    TVQImageInfo info = {};
    info.version = TVQImageInfo::kVersionLossless2;
    info.transformation = TVQImageInfo::kTransformLossless;
    info.architecture = architecture;
    info.format = formatRGB;
    info.width = kWidth;
    info.height = kHeight;
    info.bitsPerPixel = 24;
    info.blockingDegree = 3;
    return info;
}

// Times one lossless architecture, given as the benchmark's argument. Initialize stays outside the
// loop and the decoder is reused across iterations. Pixels are not compared here, because
// CompareOutputs has already checked this architecture's frame.
void LosslessNbx(benchmark::State& state) {
    TAVIK::ZGLImageDecoder decoder;
    const TVQImageInfo info = LosslessInfo(static_cast<i32>(state.range(0)));
    if (decoder.Initialize(info) != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    const ZGLImageBufferInfo destination = Destination(24);
    std::vector<u8> pixels(static_cast<std::size_t>(kWidth) * kHeight * 3);
    const Bytes& frame = LosslessFrame(info.architecture);
    for (auto _ : state) {
        if (Decode(decoder, frame, destination, pixels) != 0) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    // Coded size, to be read beside the same counter of the PNG benchmark.
    state.counters["bytes"] = static_cast<double>(frame.size());
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Codes the picture as an 8-bit RGB PNG in memory, once. The write callback captures nothing, as a
// C function pointer requires, and reaches the output through libpng's io pointer.
const Bytes& PngFile() {
    static const Bytes file = [] {
        Bytes out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(
            png, &out,
            [](png_structp p, png_bytep data, png_size_t n) {
                Bytes* o = static_cast<Bytes*>(png_get_io_ptr(p));
                o->insert(o->end(), data, data + n);
            },
            nullptr);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<u8> row(kWidth * 3);
        for (i32 y = 0; y < kHeight; ++y) {
            // Interleaves the three planes into one R, G, B row, the layout that the RGB colour
            // type expects.
            for (i32 x = 0; x < kWidth; ++x)
                for (u32 c = 0; c < 3; ++c)
                    row[3 * x + c] = Picture()[c][y * kWidth + x];
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return out;
    }();
    return file;
}

// Read cursor over a PNG in memory, handed to libpng's read callback. It borrows the bytes, which
// must outlive the reading.
struct PngSource {
    const Bytes* bytes;
    // Index of the next unread byte. The callback advances it by at most what remains, so it never
    // passes the size.
    std::size_t position;
};

// One PNG decoding of the file into `rows`.
void ReadPng(const Bytes& file, png_bytep* rows) {
    // `rows` must hold kHeight pointers to kWidth * 3 bytes each. No transformations are
    // requested, so libpng delivers the stored 8-bit RGB samples.
    PngSource source{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &source, [](png_structp p, png_bytep data, png_size_t n) {
        PngSource* s = static_cast<PngSource*>(png_get_io_ptr(p));
        const std::size_t take = std::min(n, s->bytes->size() - s->position);
        std::memcpy(data, s->bytes->data() + s->position, take);
        s->position += take;
    });
    png_read_info(png, info);
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

void LosslessPng(benchmark::State& state) {
    std::vector<u8> pixels(static_cast<std::size_t>(kWidth) * kHeight * 3);
    std::vector<png_bytep> rows(kHeight);
    // libpng writes through row pointers; aiming them into one buffer gives the same packed layout
    // as Destination(24). Row 2 starts at byte 7680.
    for (i32 y = 0; y < kHeight; ++y)
        rows[y] = pixels.data() + y * kWidth * 3;
    const Bytes& file = PngFile();
    for (auto _ : state) {
        // Creates and destroys libpng's read structures in every iteration, so their cost is
        // included in the PNG time.
        ReadPng(file, rows.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["bytes"] = static_cast<double>(PngFile().size());
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The picture as interleaved bytes, R, G, B: what both lossless sides
// must decode.
std::vector<u8> PictureBytes() {
    std::vector<u8> bytes(static_cast<std::size_t>(kWidth) * kHeight * 3);
    // A plane index doubles as the pixel number: pixel 1281, at x = 1 and y = 1, fills bytes 3843
    // to 3845.
    for (i32 i = 0; i < kWidth * kHeight; ++i)
        for (u32 c = 0; c < 3; ++c)
            bytes[3 * i + c] = Picture()[c][i];
    return bytes;
}

// Before timing: the lossy key frame decodes, and every lossless decoding
// (the engine's three architectures and libpng) gives the picture's bytes.
void CompareOutputs() {
    // Also makes the lossy frame and its reference pixels before anything is timed.
    BenchRequire(!LossyPixelsInTurn().empty(), "the lossy key frame decodes");
    const std::vector<u8> expected = PictureBytes();
    std::vector<u8> pixels(expected.size());
    for (i32 architecture : {-1, -4, -16}) {
        TAVIK::ZGLImageDecoder decoder;
        BenchRequire(decoder.Initialize(LosslessInfo(architecture)) == 0, "lossless set-up");
        BenchRequire(Decode(decoder, LosslessFrame(architecture), Destination(24), pixels) == 0,
                     "lossless decoding");
        BenchRequireSameBytes(pixels.data(), pixels.size(), expected.data(), expected.size(),
                              ("lossless architecture " + std::to_string(architecture)).c_str());
    }
    // The buffer still holds the engine's last decoding, which equals the expected bytes. Clearing
    // it keeps those leftovers from passing as libpng's output.
    std::fill(pixels.begin(), pixels.end(), 0);
    std::vector<png_bytep> rows(kHeight);
    for (i32 y = 0; y < kHeight; ++y)
        rows[y] = pixels.data() + y * kWidth * 3;
    ReadPng(PngFile(), rows.data());
    BenchRequireSameBytes(pixels.data(), pixels.size(), expected.data(), expected.size(),
                          "libpng's decoding");
}

// Prints the comparisons after the usual console table. It uses wall-clock times, to match the
// UseRealTime registrations in main.
class ImageReporter : public FastestTimeReporter {
public:
    ImageReporter() : FastestTimeReporter(Clock::Real) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        // The fastest run (in milliseconds) of the benchmark whose name
        // starts with `prefix` (the framework appends the argument and
        // "real_time").
        const auto time = [&](const std::string& prefix) {
            double best = 0;
            // The added slash keeps names apart: without it "arch:-1" would also match
            // "arch:-16/...". A result of 0 means no matching run, for instance when a filter left
            // it out, and the summary line is then dropped.
            for (const auto& [name, t] : times_)
                if (name.rfind(prefix + "/", 0) == 0 && (best == 0 || t < best))
                    best = t;
            return best;
        };
        const double one = time("lossy720/threads:1"), two = time("lossy720/threads:2");
        const double png = time("lossless720/png");
        // 0.9216 Mpixel. A time of 10 ms is 0.01 s and so prints as 92.2 Mpixel/s.
        const double mpixels = kWidth * kHeight / 1e6;
        if (one > 0 && two > 0)
            std::printf(
                "\nlossy 1280x720 key frame: %.2f ms on 1 thread, %.2f ms on 2, "
                "speed-up %.2f\n",
                one, two, one / two);
        // A ratio above 1 means the engine is faster than libpng: 20 ms for PNG against 10 ms
        // gives 2.00.
        for (const char* arch : {"-1", "-4", "-16"}) {
            const double nbx = time(std::string("lossless720/nbx/arch:") + arch);
            if (nbx > 0 && png > 0)
                std::printf(
                    "lossless 1280x720, architecture %s: %.1f Mpixel/s, libpng %.1f "
                    "Mpixel/s, ratio %.2f (png time / engine time)\n",
                    arch, mpixels / (nbx / 1e3), mpixels / (png / 1e3), png / nbx);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    nbxSetProcessorType(0);  // as the library start-up does: the SSE2 kernels
    // The pictures are built, coded and decoded once before any timing.
    CompareOutputs();
    // Wall time matters here because the framework's default CPU time covers the main thread and
    // would miss work done on other threads. The argument reaches LossyKeyFrame as range(0).
    for (int threads : {1, 2})
        benchmark::RegisterBenchmark(("lossy720/threads:" + std::to_string(threads)).c_str(),
                                     LossyKeyFrame)
            ->Arg(threads)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    for (int architecture : {-1, -4, -16})
        benchmark::RegisterBenchmark(
            ("lossless720/nbx/arch:" + std::to_string(architecture)).c_str(), LosslessNbx)
            ->Arg(architecture)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("lossless720/png", LosslessPng)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    ImageReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
