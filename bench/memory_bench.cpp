// nbxFillMemory and nbxMoveMemory against the C library's memset and memmove,
// over block sizes from 16 bytes to 4 MiB and sampled alignments. The
// engine's routines call memset and memmove themselves, so this compares the
// C library with itself: a record that the forwarding costs nothing, with no
// goal. Each case runs both back to back; the summary at the end gives the
// ratio (C library time / engine time) from the processor time of the
// fastest repetition of each side. Suggested run:
//   memory_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/system/memory.h"
#include "base/system/processor.h"

namespace {

std::vector<std::size_t> Sizes() {
    std::vector<std::size_t> sizes;
    for (std::size_t n = 16; n <= (4u << 20); n *= 2)
        sizes.push_back(n);
    for (std::size_t n : {17u, 100u, 127u, 129u, 1000u, 4097u, 65537u, 1000003u}) {
        sizes.push_back(n);
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

struct Alignment {
    std::size_t destination, source;
};
constexpr Alignment kAlignments[] = {{0, 0}, {1, 5}, {13, 3}};

// A 64-aligned buffer with room for the largest block plus an offset.
class Buffer {
public:
    explicit Buffer(std::size_t bytes)
        : data_(static_cast<unsigned char*>(std::aligned_alloc(64, (bytes + 127) / 64 * 64))) {
        std::memset(data_, 0x5A, (bytes + 127) / 64 * 64);
    }
    ~Buffer() { std::free(data_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    unsigned char* At(std::size_t offset) const { return data_ + offset; }

private:
    unsigned char* data_;
};

// Function pointers keep the compiler from treating either side specially.
using FillFunction = void (*)(void*, int, std::size_t);
using MoveFunction = void (*)(void*, const void*, std::size_t);
void LibcFill(void* d, int v, std::size_t n) {
    std::memset(d, v, n);
}
void LibcMove(void* d, const void* s, std::size_t n) {
    std::memmove(d, s, n);
}

void RunFill(benchmark::State& state, FillFunction fill, std::size_t size, Alignment a) {
    Buffer buffer(size + 64);
    unsigned char* destination = buffer.At(a.destination);
    int value = 0;
    for (auto _ : state) {
        fill(destination, ++value, size);
        benchmark::DoNotOptimize(destination);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void RunMove(benchmark::State& state, MoveFunction move, std::size_t size, Alignment a) {
    Buffer source(size + 64), destination(size + 64);
    for (auto _ : state) {
        move(destination.At(a.destination), source.At(a.source), size);
        benchmark::DoNotOptimize(destination.At(0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Prints as usual and keeps each run's time for the ratio summary.
class RatioReporter : public FastestTimeReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratio = C library time / engine time (a record: both run the C library)\n");
        for (const char* op : {"fill", "move"}) {
            double logSum = 0, worst = 1e9;
            int count = 0;
            std::string worstCase;
            for (const auto& [name, engineTime] : times_) {
                const std::string prefix = std::string(op) + "/nbx/";
                if (name.rfind(prefix, 0) != 0)
                    continue;
                const std::string rest = name.substr(prefix.size());
                const auto libc = times_.find(std::string(op) + "/libc/" + rest);
                if (libc == times_.end() || engineTime <= 0)
                    continue;
                const double ratio = libc->second / engineTime;
                std::printf("  %s %-24s %6.3f\n", op, rest.c_str(), ratio);
                logSum += std::log(ratio);
                ++count;
                if (ratio < worst) {
                    worst = ratio;
                    worstCase = rest;
                }
            }
            if (count) {
                std::printf("%s: geometric mean %.3f, lowest %.3f (%s) over %d cases\n", op,
                            std::exp(logSum / count), worst, worstCase.c_str(), count);
            }
        }
    }
};

std::string CaseName(std::size_t size, Alignment a, bool move) {
    std::string name = "size:" + std::to_string(size) + "/dst:" + std::to_string(a.destination);
    if (move)
        name += "/src:" + std::to_string(a.source);
    return name;
}

// Bytes that differ from one position to the next.
void Scramble(unsigned char* bytes, std::size_t n, unsigned seed) {
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>((i * 2654435761u + seed) >> 13);
}

// Before timing, every case once on both sides from the same bytes: the
// whole buffers (the bytes around the block too) must be the same after.
void CompareOutputs() {
    for (std::size_t size : Sizes())
        for (Alignment a : kAlignments) {
            const std::size_t bytes = size + 64;
            Buffer ours(bytes), theirs(bytes), source(bytes);
            Scramble(ours.At(0), bytes, 1);
            Scramble(theirs.At(0), bytes, 1);
            Scramble(source.At(0), bytes, 2);
            const std::string name = CaseName(size, a, false);
            nbxFillMemory(ours.At(a.destination), 0xA7, size);
            LibcFill(theirs.At(a.destination), 0xA7, size);
            BenchRequireSameBytes(ours.At(0), bytes, theirs.At(0), bytes, ("fill " + name).c_str());
            nbxMoveMemory(ours.At(a.destination), source.At(a.source), size);
            LibcMove(theirs.At(a.destination), source.At(a.source), size);
            BenchRequireSameBytes(ours.At(0), bytes, theirs.At(0), bytes,
                                  ("move " + CaseName(size, a, true)).c_str());
        }
}

}  // namespace

int main(int argc, char** argv) {
    nbxSetProcessorType(0);
    benchmark::Initialize(&argc, argv);
    CompareOutputs();
    for (std::size_t size : Sizes()) {
        for (Alignment a : kAlignments) {
            const std::string fillCase = CaseName(size, a, false);
            benchmark::RegisterBenchmark(("fill/nbx/" + fillCase).c_str(), RunFill, nbxFillMemory,
                                         size, a);
            benchmark::RegisterBenchmark(("fill/libc/" + fillCase).c_str(), RunFill, LibcFill, size,
                                         a);
        }
        for (Alignment a : kAlignments) {
            const std::string moveCase = CaseName(size, a, true);
            benchmark::RegisterBenchmark(("move/nbx/" + moveCase).c_str(), RunMove, nbxMoveMemory,
                                         size, a);
            benchmark::RegisterBenchmark(("move/libc/" + moveCase).c_str(), RunMove, LibcMove, size,
                                         a);
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
