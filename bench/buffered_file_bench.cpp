// Line reading over a 100 MB text file: SBufferedFile::ReadLine on an SFile
// (each line decoded from UTF-8 into an SString) against std::getline on a
// std::ifstream (bytes into a std::string), the file in the page cache.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/encoding/encoding.h"
#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "runtime/file/buffered_file.h"
#include "runtime/file/file.h"
#include "testing/scratch_folder.h"
#include "testing/xorshift_random.h"

namespace {

constexpr std::size_t kFileBytes = 100u << 20;

// Lines of 20 to 140 characters, some of them with non-ASCII text.
// The file lies in a scratch folder, removed at exit.
const std::filesystem::path& TextFile() {
    static const nbx_test::ScratchFolder folder(u"nbx_buffered_file_bench");
    static const std::filesystem::path path = [] {
        const std::filesystem::path name = folder.Folder() / "lines.txt";
        std::ofstream out(name, std::ios::binary);
        std::string line;
        std::size_t written = 0;
        nbx_test::Random random(1);
        while (written < kFileBytes) {
            const u32 x = random.Next();
            const std::size_t length = 20 + (x >> 16) % 121;
            line.clear();
            while (line.size() < length)
                line += (x & 0x100) ? "word \xE3\x81\x82 " : "plain text ";
            line.resize(length);
            // A character cut at the end becomes blanks: the file is valid
            // UTF-8, so both sides read the same text.
            for (std::size_t i = line.size() >= 3 ? line.size() - 2 : 0; i < line.size(); ++i)
                if (static_cast<unsigned char>(line[i]) >= 0xC0)
                    line.replace(i, std::string::npos, line.size() - i, ' ');
            line += (x & 0x200) ? "\r\n" : "\n";
            out << line;
            written += line.size();
        }
        return name;
    }();
    return path;
}

void ReadLinesEngine(benchmark::State& state) {
    const std::u16string path = TextFile().u16string();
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
    const std::filesystem::path& path = TextFile();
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

// Before timing, one pass of both over the file in step: each line the
// engine reads, turned back into UTF-8, is the line std::getline reads
// with its line feed (the engine keeps line ends, getline drops the feed).
void CompareOutputs() {
    SSystem::SFile* file = new SSystem::SFile;
    if (file->Open(TextFile().u16string().c_str(), SSystem::kOpenRead | SSystem::kOpenShareRead) !=
        0) {
        delete file;
        BenchRequire(false, "opening the text file");
    }
    SSystem::SBufferedFile reader(nullptr, file, true);
    std::ifstream in(TextFile(), std::ios::binary);
    SSystem::SString line;
    std::string theirs, ours;
    std::size_t lines = 0;
    while (reader.ReadLine(line)) {
        BenchRequire(static_cast<bool>(std::getline(in, theirs)), "getline ended first");
        theirs += '\n';
        const int length = static_cast<int>(line.GetLength());
        ours.resize(static_cast<std::size_t>(length) * 3);
        const int n = nbxUTF16ToUTF8(line.GetText(), length, ours.data(), length * 3);
        ours.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        BenchRequireSameBytes(ours.data(), ours.size(), theirs.data(), theirs.size(),
                              ("line " + std::to_string(lines + 1)).c_str());
        ++lines;
    }
    BenchRequire(!std::getline(in, theirs), "the engine's lines ended first");
    std::fprintf(stderr, "compared %zu lines\n", lines);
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
    CompareOutputs();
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
    return 0;
}
