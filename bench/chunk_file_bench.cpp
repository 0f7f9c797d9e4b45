// Walking a 100 MB chunk file with SChunkFile (descend into every chunk,
// read its content, ascend) against fread of the same file in pieces of the
// same size, the file in the page cache. Two layouts: 1600 flat chunks of
// 64 KiB, and 400 groups of 64 chunks of 4 KiB.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "runtime/file/chunk_file.h"
#include "runtime/file/file.h"
#include "testing/scratch_folder.h"

namespace {

using SSystem::SChunkFile;

// A nonzero group count selects the nested form everywhere below. The name goes into the file's
// name, the benchmarks' names and the summary's lookups, so it has to differ between layouts.
struct Layout {
    const char* name;
    u32 groups;  // 0: flat
    u32 chunks;  // per group, or in all when flat
    u32 chunkBytes;
};

// Both layouts hold 104,857,600 bytes of leaf content (1600 x 65536 and 400 x 64 x 4096) and
// differ in the number of chunk headers: 1600 here against 26,000 in the nested file, counting the
// groups' own.
constexpr Layout kFlat = {"flat_64k", 0, 1600, 64 << 10};
constexpr Layout kNested = {"nested_4k", 400, 64, 4 << 10};

// A chunk header is 16 bytes: an id of 8 characters padded with spaces, then the length of the
// content that follows, without the header itself.
void PutChunkHeader(std::FILE* out, const char* id, u64 length) {
    char header[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    for (int i = 0; i < 8 && id[i]; ++i)
        header[i] = id[i];
    // The length is stored lowest byte first, whatever the machine's byte order: 4096 (0x1000)
    // becomes 00 10 followed by six zero bytes.
    for (int i = 0; i < 8; ++i)
        header[8 + i] = static_cast<char>(length >> (8 * i));
    std::fwrite(header, 1, 16, out);
}

// The files lie in a scratch folder, removed at exit.
const nbx_test::ScratchFolder& Scratch() {
    static const nbx_test::ScratchFolder folder(u"nbx_chunk_file_bench");
    return folder;
}

std::string MakeFile(const Layout& layout) {
    const std::string name = (Scratch().Folder() / layout.name).string();
    std::FILE* out = std::fopen(name.c_str(), "wb");
    unsigned char header[SChunkFile::kHeaderSize];
    SChunkFile::MakeFileHeader(header, 0x03001201, "chunk file benchmark");
    std::fwrite(header, 1, sizeof header, out);
    std::vector<char> content(layout.chunkBytes);
    // Neighbouring bytes differ (0, 31, 62 and so on, modulo 256), so content read 16 bytes off,
    // as after a miscounted header, would change the hash in the comparison.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 31);
    auto leaf = [&] {
        PutChunkHeader(out, "leaf", layout.chunkBytes);
        std::fwrite(content.data(), 1, content.size(), out);
    };
    if (layout.groups == 0) {
        for (u32 i = 0; i < layout.chunks; ++i)
            leaf();
    } else {
        for (u32 g = 0; g < layout.groups; ++g) {
            // A group's length covers its leaves with their headers: 64 x (16 + 4096) = 263,168
            // bytes. It is written before the leaves, so it must agree with what the loop below
            // then writes.
            PutChunkHeader(out, "group", u64{layout.chunks} * (16 + layout.chunkBytes));
            for (u32 i = 0; i < layout.chunks; ++i)
                leaf();
        }
    }
    std::fclose(out);
    return name;
}

const std::string& FileOf(const Layout& layout) {
    // The first call builds both files, whichever layout it asks for; later calls only pick a
    // path. The returned reference stays good until the program exits.
    static const std::string flat = MakeFile(kFlat);
    static const std::string nested = MakeFile(kNested);
    return layout.groups ? nested : flat;
}

u64 TotalBytes(const Layout& layout) {
    return std::filesystem::file_size(FileOf(layout));
}

void WalkEngine(benchmark::State& state, const Layout* layout) {
    const std::string& path = FileOf(*layout);
    // Each byte of the path becomes one UTF-16 unit, which gives the right name only for an ASCII
    // path.
    const std::u16string wide(path.begin(), path.end());
    std::vector<unsigned char> buffer(layout->chunkBytes);
    u64 leaves = 0;
    for (auto _ : state) {
        // The file is opened anew in every pass, inside the timing, just as the fread side opens
        // and closes its file in every pass.
        auto* file = new SSystem::SFile;
        SChunkFile chunks;
        if (file->Open(wide.c_str(), SSystem::kOpenRead | SSystem::kOpenShareRead) != 0 ||
            chunks.Open(file, true, 0, nullptr) != 0) {
            state.SkipWithError("cannot open the chunk file");
            delete file;
            break;
        }
        // Reset for each pass, so the counter reports the leaves of one walk: 1600 flat, 25,600
        // nested.
        leaves = 0;
        auto readLeaves = [&] {
            // With no id given, any chunk is entered. The loop ends when no further chunk can be
            // entered at this level, and the ascent after each read is what makes the next leaf
            // reachable.
            while (chunks.DescendChunk(nullptr) == 0) {
                benchmark::DoNotOptimize(chunks.Read(buffer.data(), layout->chunkBytes));
                chunks.AscendChunk();
                ++leaves;
            }
        };
        if (layout->groups == 0) {
            readLeaves();
        } else {
            // The leaves of a group are used up before the ascent, which returns to the level
            // where the next group is looked for.
            while (chunks.DescendChunk("group") == 0) {
                readLeaves();
                BenchRequire(chunks.AscendChunk() == NBX_SUCCESS, "AscendChunk");
            }
        }
    }
    state.counters["leaves"] = static_cast<double>(leaves);
    // The whole file's size is counted, headers included, as on the fread side, so the two
    // throughputs have the same base.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes(*layout)));
}

void ReadFread(benchmark::State& state, const Layout* layout) {
    const std::string& path = FileOf(*layout);
    std::vector<unsigned char> buffer(layout->chunkBytes);
    for (auto _ : state) {
        std::FILE* in = std::fopen(path.c_str(), "rb");
        // The pieces do not line up with the chunks, because headers lie in between. A short last
        // piece is still counted as read, and the next call returns 0 and ends the loop.
        while (std::fread(buffer.data(), 1, buffer.size(), in) > 0)
            benchmark::DoNotOptimize(buffer.data());
        std::fclose(in);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes(*layout)));
}

// FNV-1a over bytes, carried on from `hash`.
u64 Hash(u64 hash, const unsigned char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}

// Before timing, for each layout: the leaves the engine walks, in order,
// hold the bytes that lie at the leaves' places in what fread reads (the
// file header, then 16-byte chunk headers before each group and leaf), and
// fread reads the whole file. The two do not do the same work: the engine
// parses the chunks and reads their contents, fread reads every byte in
// pieces of a chunk's size.
void CompareOutputs() {
    for (const Layout* layout : {&kFlat, &kNested}) {
        const std::string& path = FileOf(*layout);
        const std::u16string wide(path.begin(), path.end());
        auto* file = new SSystem::SFile;
        SChunkFile chunks;
        if (file->Open(wide.c_str(), SSystem::kOpenRead | SSystem::kOpenShareRead) != 0) {
            delete file;
            BenchRequire(false, "opening the chunk file");
        }
        BenchRequire(chunks.Open(file, true, 0, nullptr) == 0, "SChunkFile::Open");
        std::vector<unsigned char> buffer(layout->chunkBytes);
        // Both hashes have to start from the same value, here and for the fread side below, or
        // equal bytes would give different results.
        u64 ours = 0xCBF29CE484222325ull, leaves = 0;
        const auto readLeaves = [&] {
            while (chunks.DescendChunk(nullptr) == 0) {
                // The hash below covers the whole buffer, so a short read must not pass: bytes of
                // the leaf before would still lie in its tail.
                BenchRequireEqual(chunks.Read(buffer.data(), layout->chunkBytes),
                                  layout->chunkBytes, "a leaf's bytes read");
                ours = Hash(ours, buffer.data(), buffer.size());
                BenchRequire(chunks.AscendChunk() == NBX_SUCCESS, "AscendChunk");
                ++leaves;
            }
        };
        if (layout->groups == 0) {
            readLeaves();
        } else {
            while (chunks.DescendChunk("group") == 0) {
                readLeaves();
                BenchRequire(chunks.AscendChunk() == NBX_SUCCESS, "AscendChunk");
            }
        }
        std::vector<unsigned char> bytes;
        std::FILE* in = std::fopen(path.c_str(), "rb");
        BenchRequire(in != nullptr, "fopen");
        while (true) {
            const std::size_t at = bytes.size();
            // The vector grows by one piece, then shrinks to what arrived, so the last, empty read
            // leaves no padding behind.
            bytes.resize(at + layout->chunkBytes);
            const std::size_t n = std::fread(bytes.data() + at, 1, layout->chunkBytes, in);
            bytes.resize(at + n);
            if (n == 0)
                break;
        }
        std::fclose(in);
        BenchRequireEqual(static_cast<long long>(bytes.size()),
                          static_cast<long long>(TotalBytes(*layout)), "bytes fread read");
        u64 theirs = 0xCBF29CE484222325ull;
        std::size_t at = SChunkFile::kHeaderSize;
        // A flat file is walked as a single group that has no header of its own.
        const u32 groups = layout->groups ? layout->groups : 1;
        for (u32 g = 0; g < groups; ++g) {
            at += layout->groups ? 16 : 0;
            // Here the position is at a leaf's header, so the content starts 16 bytes on, and the
            // step to the next leaf is 16 + 4096 = 4112 bytes in the nested file.
            for (u32 i = 0; i < layout->chunks; ++i, at += 16 + layout->chunkBytes)
                theirs = Hash(theirs, bytes.data() + at + 16, layout->chunkBytes);
        }
        BenchRequireEqual(static_cast<long long>(leaves),
                          static_cast<long long>(groups) * layout->chunks, layout->name);
        BenchRequireSame(ours == theirs, "%s: the leaves' bytes differ from the file's",
                         layout->name);
    }
}

class RatioReporter : public FastestTimeReporter {
public:
    // Wall-clock time is kept, in line with UseRealTime on the benchmarks registered in main.
    RatioReporter() : FastestTimeReporter(Clock::Real) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nfread time / SChunkFile time\n");
        for (const Layout* layout : {&kFlat, &kNested}) {
            // The names are put together as in main; a prefix changed there has to be changed here
            // too.
            const double engine = Fastest(std::string("chunk_walk/SChunkFile/") + layout->name);
            const double library = Fastest(std::string("chunk_walk/fread/") + layout->name);
            if (engine > 0 && library > 0)
                std::printf("  %-10s %.3f\n", layout->name, library / engine);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // This also creates both files and reads them through once, so no timed pass has to build its
    // input.
    CompareOutputs();
    for (const Layout* layout : {&kFlat, &kNested}) {
        // The benchmarks run after this loop, but the layout pointers stay valid because they
        // point at the constants of the file, not at the loop's list.
        benchmark::RegisterBenchmark((std::string("chunk_walk/SChunkFile/") + layout->name).c_str(),
                                     WalkEngine, layout)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(3);
        benchmark::RegisterBenchmark((std::string("chunk_walk/fread/") + layout->name).c_str(),
                                     ReadFread, layout)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(3);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
