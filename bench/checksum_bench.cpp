// CRC-32 against zlib's crc32 and MD5 against OpenSSL's, over buffer sizes
// from 64 bytes to 1 MiB. Each case runs the engine routine and the library
// back to back; the summary at the end gives the speed ratio (library time /
// engine time; goals: CRC-32 >= 1.0, MD5 >= 0.8) from the processor time of
// the fastest repetition of each side. Suggested run:
//   checksum_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <zlib.h>
#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "codec/checksum/crc32.h"
#include "codec/checksum/md5.h"
#include "testing/xorshift_random.h"

namespace {

// Both the output check and the registration in main loop over this list, so a size added here is
// also checked before it is timed. Sizes have to fit in 32 bits, because the update calls take
// them cast to u32 or uInt.
constexpr std::size_t kSizes[] = {64, 1024, 16384, 65536, 1 << 20};

std::vector<u8> TestData(std::size_t n) {
    std::vector<u8> bytes(n);
    // The fixed seed gives the same bytes for a given size on every call, so the engine and
    // library cases, which each build their own data, work on equal input.
    nbx_test::Random random(0x9E3779B9u);
    for (auto& b : bytes)
        b = static_cast<u8>(random.Next() >> 24);
    return bytes;
}

void CrcEngine(benchmark::State& state, std::size_t size) {
    const std::vector<u8> data = TestData(size);
    u32 value = 0;
    for (auto _ : state) {
        // A new context for every pass keeps the value the CRC of the data taken once, not of all
        // passes chained together.
        ZerovaCL::CRC32Context context;
        context.Update(data.data(), static_cast<u32>(size));
        value = context.GetValue();
        benchmark::DoNotOptimize(value);
    }
    // Checked after the loop, so zlib's run adds nothing to the engine's time; the value is the
    // one from the last pass.
    if (value != crc32(0, data.data(), static_cast<uInt>(size)))
        state.SkipWithError("the CRC differs from zlib's");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void CrcZlib(benchmark::State& state, std::size_t size) {
    const std::vector<u8> data = TestData(size);
    for (auto _ : state) {
        // zlib takes the running CRC as its first argument, and 0 starts a new one.
        uLong crc = crc32(0, data.data(), static_cast<uInt>(size));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void Md5Engine(benchmark::State& state, std::size_t size) {
    const std::vector<u8> data = TestData(size);
    u8 digest[16];
    for (auto _ : state) {
        ZerovaCL::MD5Context context;
        context.Update(data.data(), static_cast<u32>(size));
        // Finish has to come before GetDigest and is timed with the rest. MD5 pads a 64-byte input
        // to 128 bytes, so at the smallest size half of the blocks hashed are padding.
        context.Finish();
        context.GetDigest(digest);
        benchmark::DoNotOptimize(digest);
    }
    unsigned char expected[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The tests run from left to right, so the digests are compared only once OpenSSL has
    // succeeded and reported 16 bytes.
    if (EVP_Digest(data.data(), size, expected, &length, EVP_md5(), nullptr) != 1 || length != 16 ||
        std::memcmp(digest, expected, 16) != 0)
        state.SkipWithError("the digest differs from OpenSSL's");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The usual OpenSSL 3 way: a context reused across digests.
void Md5OpenSsl(benchmark::State& state, std::size_t size) {
    const std::vector<u8> data = TestData(size);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const EVP_MD* md5 = EVP_md5();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        // EVP_DigestFinal_ex ends a digest, so each pass has to initialise the context again
        // before it can update it.
        EVP_DigestInit_ex(context, md5, nullptr);
        EVP_DigestUpdate(context, data.data(), size);
        EVP_DigestFinal_ex(context, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Prints as usual and keeps each run's fastest time for the ratio summary.
class RatioReporter : public FastestTimeReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratio = library time / engine time\n");
        struct Pair {
            const char* engine;
            const char* library;
            const char* title;
        };
        for (const Pair& pair :
             {Pair{"crc32/nbx/", "crc32/zlib/", "crc32 vs zlib (goal >= 1.0)"},
              Pair{"md5/nbx/", "md5/openssl/", "md5 vs OpenSSL (goal >= 0.8)"}}) {
            // The lowest ratio starts at a huge value so that the first real ratio replaces it.
            double logSum = 0, worst = 1e9;
            int count = 0;
            for (const auto& [name, engineTime] : times_) {
                // Searching backwards from position 0 can match only at the start of the name, so
                // this is a prefix test that picks the engine's runs of this pair.
                if (name.rfind(pair.engine, 0) != 0)
                    continue;
                // What follows the prefix pairs the two sides: "crc32/nbx/size:64" leaves
                // "size:64", which leads to "crc32/zlib/size:64".
                const std::string rest = name.substr(std::string(pair.engine).size());
                const auto library = times_.find(pair.library + rest);
                // A benchmark filter can leave the library side out; such a size is skipped, as is
                // a time of zero that could not be divided by.
                if (library == times_.end() || engineTime <= 0)
                    continue;
                const double ratio = library->second / engineTime;
                std::printf("  %-8s %-12s %6.3f\n", pair.engine, rest.c_str(), ratio);
                // Summing logarithms gives the geometric mean, in which opposite ratios cancel:
                // 2.0 and 0.5 give 1.0, where a plain average would give 1.25.
                logSum += std::log(ratio);
                worst = std::min(worst, ratio);
                ++count;
            }
            if (count)
                std::printf("%s: geometric mean %.3f, lowest %.3f over %d sizes\n", pair.title,
                            std::exp(logSum / count), worst, count);
        }
    }
};

// Before timing, at every size: the engine's CRC-32 is zlib's and its MD5
// digest OpenSSL's.
void CompareOutputs() {
    for (std::size_t size : kSizes) {
        const std::vector<u8> data = TestData(size);
        ZerovaCL::CRC32Context crc;
        crc.Update(data.data(), static_cast<u32>(size));
        BenchRequireEqual(crc.GetValue(), crc32(0, data.data(), static_cast<uInt>(size)),
                          ("CRC-32 of " + std::to_string(size) + " bytes").c_str());
        ZerovaCL::MD5Context md5;
        md5.Update(data.data(), static_cast<u32>(size));
        md5.Finish();
        u8 digest[16];
        md5.GetDigest(digest);
        unsigned char expected[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        BenchRequire(EVP_Digest(data.data(), size, expected, &length, EVP_md5(), nullptr) == 1,
                     "EVP_Digest");
        BenchRequireSameBytes(digest, sizeof digest, expected, length,
                              ("MD5 of " + std::to_string(size) + " bytes").c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CompareOutputs();
    for (std::size_t size : kSizes) {
        // Both sides of a pair need the same suffix, since the summary matches them by it.
        const std::string suffix = "size:" + std::to_string(size);
        benchmark::RegisterBenchmark(("crc32/nbx/" + suffix).c_str(), CrcEngine, size);
        benchmark::RegisterBenchmark(("crc32/zlib/" + suffix).c_str(), CrcZlib, size);
        benchmark::RegisterBenchmark(("md5/nbx/" + suffix).c_str(), Md5Engine, size);
        benchmark::RegisterBenchmark(("md5/openssl/" + suffix).c_str(), Md5OpenSsl, size);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
