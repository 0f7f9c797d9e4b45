// Line reading over a 100 MB text file: SBufferedFile::ReadLine on an SFile
// (each line decoded from UTF-8 into an SString) against std::getline on a
// std::ifstream (bytes into a std::string), the file in the page cache.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/fastest_time_reporter.h"
#include "runtime/file/buffered_file.h"
#include "runtime/file/file.h"

namespace {

constexpr std::size_t kFileBytes = 100u << 20;

// Lines of 20 to 140 characters, some of them with non-ASCII text.
const std::string& TextFile() {
    static const std::string path = [] {
        const std::string name =
            (std::filesystem::temp_directory_path() / "nbx_buffered_file_bench.txt").string();
        std::FILE* out = std::fopen(name.c_str(), "wb");
        std::string line;
        std::size_t written = 0;
        unsigned x = 1;
        while (written < kFileBytes) {
            x = x * 1103515245u + 12345u;
            const std::size_t length = 20 + (x >> 16) % 121;
            line.clear();
            while (line.size() < length)
                line += (x & 0x100) ? "word \xE3\x81\x82 " : "plain text ";
            line.resize(length);
            line += (x & 0x200) ? "\r\n" : "\n";
            std::fwrite(line.data(), 1, line.size(), out);
            written += line.size();
        }
        std::fclose(out);
        return name;
    }();
    return path;
}

std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

void ReadLinesEngine(benchmark::State& state) {
    const std::u16string path = Wide(TextFile());
    std::size_t lines = 0;
    for (auto _ : state) {
        auto* file = new SSystem::SFile;
        if (file->Open(path.c_str(), SSystem::kOpenRead | SSystem::kOpenShareRead) != 0) {
            state.SkipWithError("cannot open the text file");
            delete file;
            break;
        }
        SSystem::SBufferedFile reader(nullptr, file, true);
        SSystem::SString line;
        lines = 0;
        while (reader.ReadLine(line))
            ++lines;
        benchmark::DoNotOptimize(line.GetData());
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void ReadLinesIfstream(benchmark::State& state) {
    const std::string& path = TextFile();
    std::size_t lines = 0;
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        lines = 0;
        while (std::getline(in, line))
            ++lines;
        benchmark::DoNotOptimize(line.data());
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

class RatioReporter : public FastestTimeReporter {
public:
    RatioReporter() : FastestTimeReporter(Clock::Real) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double engine = Fastest("read_lines/SBufferedFile");
        const double library = Fastest("read_lines/ifstream_getline");
        if (engine > 0 && library > 0)
            std::printf("\nline reading, ifstream time / SBufferedFile time: %.3f\n",
                        library / engine);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TextFile();
    benchmark::RegisterBenchmark("read_lines/SBufferedFile", ReadLinesEngine)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(3);
    benchmark::RegisterBenchmark("read_lines/ifstream_getline", ReadLinesIfstream)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(3);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove(TextFile());
    return 0;
}
