// Base64 of the runtime layer (UTF-16 text) against OpenSSL's
// EVP_EncodeBlock / EVP_DecodeBlock (8-bit text), on the same 64 KiB of
// bytes. Bytes per second count the binary side in both directions.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/ratio_summary_reporter.h"
#include "runtime/string/base64.h"

namespace {

// 65536 leaves a remainder of 1 when divided by 3, so the encoded text ends in two padding
// characters: (65536 + 2) / 3 * 4 = 87384 characters. The tail handling of both codecs is thus
// exercised too.
constexpr std::size_t kBytes = 64 * 1024;

// The bytes are built on the first call and shared by reference afterwards. CompareOutputs makes
// that call from main, so no benchmark pays for the generation.
const std::vector<unsigned char>& Input() {
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> v(kBytes);
        // The fixed seed gives every run the same bytes, which keeps figures comparable between
        // runs.
        std::mt19937 random(1);
        for (auto& b : v)
            b = static_cast<unsigned char>(random());
        return v;
    }();
    return bytes;
}

void RuntimeEncode(benchmark::State& state) {
    const auto& in = Input();
    SSystem::SString text;
    for (auto _ : state) {
        SSystem::EncodeBase64(text, in.data(), static_cast<unsigned>(in.size()));
        benchmark::DoNotOptimize(text.GetData());
    }
    // Checks only the length left by the last iteration; the characters themselves are compared in
    // CompareOutputs.
    if (text.GetLength() != (kBytes + 2) / 3 * 4)
        state.SkipWithError("encoded length");
    state.SetBytesProcessed(static_cast<i64>(state.iterations() * kBytes));
}
BENCHMARK(RuntimeEncode);

void OpenSslEncode(benchmark::State& state) {
    const auto& in = Input();
    // The extra byte holds the terminating NUL that EVP_EncodeBlock writes after the text but
    // leaves out of its return value.
    std::vector<unsigned char> text((kBytes + 2) / 3 * 4 + 1);
    int n = 0;
    for (auto _ : state) {
        n = EVP_EncodeBlock(text.data(), in.data(), static_cast<int>(in.size()));
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(text.data());
    }
    if (n != static_cast<int>((kBytes + 2) / 3 * 4))
        state.SkipWithError("encoded length");
    state.SetBytesProcessed(static_cast<i64>(state.iterations() * kBytes));
}
BENCHMARK(OpenSslEncode);

void RuntimeDecode(benchmark::State& state) {
    const auto& in = Input();
    SSystem::SString text;
    // Encoding happens once, outside the loop, so only decoding is timed.
    SSystem::EncodeBase64(text, in.data(), static_cast<unsigned>(in.size()));
    SSystem::SArray<unsigned char> out;
    for (auto _ : state) {
        // DecodeBase64 returns true on failure. The flag is not tested here; the comparison after
        // the loop judges the last result.
        const bool failed =
            SSystem::DecodeBase64(out, text.GetText(), static_cast<int>(text.GetLength()));
        benchmark::DoNotOptimize(failed);
        benchmark::DoNotOptimize(out.GetData());
    }
    // The length is tested first, so memcmp never reads past a shorter output.
    if (out.GetLength() != kBytes || std::memcmp(out.GetData(), in.data(), kBytes) != 0)
        state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(static_cast<i64>(state.iterations() * kBytes));
}
BENCHMARK(RuntimeDecode);

void OpenSslDecode(benchmark::State& state) {
    const auto& in = Input();
    std::vector<unsigned char> text((kBytes + 2) / 3 * 4 + 1);
    const int length = EVP_EncodeBlock(text.data(), in.data(), static_cast<int>(in.size()));
    // The decoder writes three bytes for every four characters, 87384 / 4 * 3 = 65538, two more
    // than the input, so kBytes alone would be too small.
    std::vector<unsigned char> out(kBytes + 3);
    int n = 0;
    for (auto _ : state) {
        n = EVP_DecodeBlock(out.data(), text.data(), length);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.data());
    }
    // The block form counts the padding's zero bytes in its length.
    if (n < static_cast<int>(kBytes) || std::memcmp(out.data(), in.data(), kBytes) != 0)
        state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(static_cast<i64>(state.iterations() * kBytes));
}
BENCHMARK(OpenSslDecode);

// Before timing: both encode the input to the same text (ours in UTF-16
// units, OpenSSL's in bytes) and decode that text to the input.
void CompareOutputs() {
    const auto& in = Input();
    SSystem::SString text;
    SSystem::EncodeBase64(text, in.data(), static_cast<unsigned>(in.size()));
    std::vector<unsigned char> theirs((kBytes + 2) / 3 * 4 + 1);
    const int length = EVP_EncodeBlock(theirs.data(), in.data(), static_cast<int>(in.size()));
    std::vector<unsigned char> ours(text.GetLength());
    // A unit outside ASCII becomes 0xFF, which no base64 text contains, so it shows as a
    // difference. A plain cast would turn 0x0141 into 0x41, an apparently valid 'A'.
    for (std::size_t i = 0; i < ours.size(); ++i)
        ours[i] = text.GetText()[i] < 0x80 ? static_cast<unsigned char>(text.GetText()[i]) : 0xFF;
    BenchRequireSameBytes(ours.data(), ours.size(), theirs.data(), static_cast<std::size_t>(length),
                          "base64 text");
    SSystem::SArray<unsigned char> decoded;
    BenchRequire(
        !SSystem::DecodeBase64(decoded, text.GetText(), static_cast<int>(text.GetLength())),
        "DecodeBase64");
    BenchRequireSameBytes(decoded.GetData(), decoded.GetLength(), in.data(), kBytes,
                          "our decoding");
    std::vector<unsigned char> out(kBytes + 3);
    // The block form counts the padding's zero bytes in its length.
    const int n = EVP_DecodeBlock(out.data(), theirs.data(), length);
    // A short result or the error value -1 is passed as length 0, which forces a mismatch.
    // Otherwise exactly kBytes are compared, leaving out the two padding zeros.
    BenchRequireSameBytes(out.data(), n < static_cast<int>(kBytes) ? 0 : kBytes, in.data(), kBytes,
                          "OpenSSL's decoding");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Aborts the process on any mismatch, so no ratio is printed for codecs that disagree.
    CompareOutputs();
    // Each row pairs two benchmarks by the names BENCHMARK takes from the functions, so renaming a
    // function means changing its string here.
    RatioSummaryReporter reporter(
        "OpenSSL time / engine time, 64 KiB (above 1: the engine is faster)",
        {{"encode", "RuntimeEncode", "OpenSslEncode"},
         {"decode", "RuntimeDecode", "OpenSslDecode"}},
        8);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
