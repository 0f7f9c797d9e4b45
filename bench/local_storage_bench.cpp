// Local storage and mounted archives: bringing a 256 MB file into local
// storage (copy and CRC-32 in one pass, through PrepareLocalStorage)
// against `cp` followed by zlib's crc32 over the copy; and opening and
// reading 10 000 small files through two mounted archives against
// fopen/fread of the same files in a folder, both from the page cache.
//
// Ratios for the summary: peer time / ours. Everything lives in a scratch
// folder, removed at exit.
#include <benchmark/benchmark.h>

#include <zlib.h>
#include <algorithm>
#include <iterator>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "codec/checksum/crc32.h"
#include "environment/core/environment.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/scratch_folder.h"
#include "testing/xorshift_random.h"
#include "tools/archiver/archiver.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 268,435,456 bytes, a whole number of the 1 MB blocks that Workspace writes; the size checks
// depend on that.
constexpr std::size_t kBigSize = 256u << 20;
constexpr int kSmallFiles = 10000;

// Reports success at once, draws nothing and never cancels, so the copy is timed without the cost
// of an interface.
class QuietUi : public SSystem::SProgressiveUserInterface {
public:
    NBXError Begin() override { return NBX_SUCCESS; }
    void End() override {}
    NBXError SetCaption(const char16_t*) override { return NBX_SUCCESS; }
    NBXError SetMessage(const char16_t*) override { return NBX_SUCCESS; }
    NBXError SetStatus(u32, u32) override { return NBX_SUCCESS; }
    bool IsCanceled() override { return false; }
    int Ask(const char16_t*, const char16_t*, u32) override { return 0; }
};

// The text is taken by value, which gives Open writable memory that stays alive until the
// configuration has been read. Callers treat 0 as success.
int LoadSettings(SSystem::SEnvironment& environment, std::string text) {
    SSystem::SMemoryReferenceFile file;
    file.Open(text.data(), static_cast<u32>(text.size()));
    return environment.LoadConfiguration(&file, nullptr);
}

struct Workspace {
    nbx_test::ScratchFolder scratch{u"nbx_local_storage_bench"};
    // Declared after scratch because it is initialised from it; members are set up in the order of
    // declaration.
    const fs::path& root = scratch.Folder();
    fs::path big;
    u32 bigCrc = 0;
    std::vector<std::string> names;  // "a/0001.txt" ...
    std::u16string settings;
    std::uint64_t smallBytes = 0;

    // Writes the big file, the small files and the archives. CompareOutputs triggers it before any
    // benchmark runs, so none of this is timed.
    Workspace() {
        fs::create_directories(root / "media");
        fs::create_directories(root / "save");
        big = root / "media" / "big.bin";
        std::vector<char> block(1 << 20);
        nbx_test::Random random(2463534242u);
        std::ofstream out(big, std::ios::binary);
        u32 state = ZerovaCL::CRC32Context::kInitialState;
        for (std::size_t written = 0; written < kBigSize; written += block.size()) {
            // Pseudo-random bytes from a fixed seed, with bits 11 to 18 of each number kept.
            for (char& c : block)
                c = static_cast<char>(random.Next() >> 11);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            // The CRC state is carried from block to block and inverted only once, after the last
            // one. The result must equal zlib's crc32, as CpThenZlibCrc compares the two.
            state = ZerovaCL::CRC32Context::UpdateState(state, block.data(), block.size());
        }
        bigCrc = ~state;
        // Two folders of small files, each made into an archive.
        for (int i = 0; i < kSmallFiles; ++i) {
            // Even numbers go to "a" and odd ones to "b", 5,000 each. A number is used once, so a
            // file's name stays unique even without its folder, which the mounted lookups rely on.
            const std::string folder = i % 2 ? "b" : "a";
            char name[32];
            std::snprintf(name, sizeof name, "%05d.txt", i);
            fs::create_directories(root / "files" / folder);
            // Sizes run from 200 to 1999 bytes; file 50 has 200 + 1850 % 1800 = 250. No file is
            // empty, so a missing one shows up in the byte total.
            const std::string text(200 + (i * 37) % 1800, static_cast<char>('a' + i % 26));
            // The temporary stream closes at the end of the statement, so the file is complete
            // before the archiver reads it.
            std::ofstream(root / "files" / folder / name, std::ios::binary) << text;
            smallBytes += text.size();
            names.push_back(folder + "/" + name);
        }
        for (const char* folder : {"a", "b"}) {
            // The archiver runs inside this process with its messages caught in strings; the error
            // text is printed only if it fails.
            std::ostringstream out, err;
            const std::vector<std::u16string> arguments = {
                u"create", u"--class", u"newer", archiver::NameOfPath(root / "files" / folder),
                archiver::NameOfPath(root / (std::string(folder) + ".zgl"))};
            const int status = archiver::RunArchiver(arguments, out, err, false);
            if (status != 0)
                std::cerr << err.str();
            BenchRequire(status == 0, "archiving the small files");
        }
    }
};

// Built at the first call and shared by the check and all four benchmarks, so they work on the
// same files.
Workspace& Space() {
    static Workspace space;
    return space;
}

std::string Hex(u32 value) {
    char text[16];
    // Upper case without leading zeros: 0x00AB gives "AB". Eight digits and the end mark fit
    // easily.
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// The settings that bring the big file into local storage.
std::string CopySettings(const Workspace& space) {
    // "big.bin" is the name the copy gets under the save folder, where the benchmark and the check
    // look for it. The file element gives the source with its expected CRC and size.
    return "<vantrel><save_dir path=\"" + (space.root / "save").string() +
           "\"/><archive id=\"big\" path=\"big.bin\"><file path=\"" + space.big.string() +
           "\" crc=\"" + Hex(space.bigCrc) + "\" size=\"" + std::to_string(kBigSize) +
           "\"/></archive></vantrel>";
}

// The settings that mount the two archives of small files.
std::string MountSettings(const Workspace& space) {
    return "<vantrel><save_dir path=\"" + (space.root / "save").string() +
           "\"/><archive id=\"a\" path=\"" + (space.root / "a.zgl").string() +
           "\"/><archive id=\"b\" path=\"" + (space.root / "b.zgl").string() + "\"/></vantrel>";
}

void LocalStorageCopy(benchmark::State& state) {
    Workspace& space = Space();
    const std::string settings = CopySettings(space);
    QuietUi ui;
    for (auto _ : state) {
        // What an earlier pass left in the save folder is removed, so each pass starts without a
        // finished copy.
        fs::remove(space.root / "save" / "big.bin");
        fs::remove(space.root / "save" / "downloaded.xml");
        SSystem::SEnvironment environment;
        // The environment is made current before its settings are loaded and stays so until the
        // copy is done.
        SSystem::SetCurrentEnvironment(&environment);
        BenchRequire(LoadSettings(environment, settings) == 0, "local storage settings");
        // Only PrepareLocalStorage lies between the two clock readings; removing files and loading
        // settings are left out.
        const auto start = Clock::now();
        const int result = environment.PrepareLocalStorage(true, &ui);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Must happen before the environment goes out of scope at the end of the pass, or the
        // current environment would be a dangling pointer.
        SSystem::SetCurrentEnvironment(nullptr);
        if (result != 0 || fs::file_size(space.root / "save" / "big.bin") != kBigSize) {
            state.SkipWithError("local storage copy failed");
            break;
        }
    }
}

void CpThenZlibCrc(benchmark::State& state) {
    Workspace& space = Space();
    const fs::path copy = space.root / "save" / "cp.bin";
    const std::string command = "cp '" + space.big.string() + "' '" + copy.string() + "'";
    std::vector<unsigned char> block(65536);
    for (auto _ : state) {
        fs::remove(copy);
        const auto start = Clock::now();
        // system returns once cp has ended, so the time includes starting the shell and cp, and
        // the CRC loop reads a finished file.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cp failed");
            break;
        }
        std::FILE* file = std::fopen(copy.c_str(), "rb");
        // zlib returns its starting value when given a null buffer.
        uLong crc = crc32(0, nullptr, 0);
        std::size_t got;
        // If the copy cannot be opened, the loop is skipped and the CRC keeps its starting value,
        // which the comparison below then tests.
        while (file && (got = std::fread(block.data(), 1, block.size(), file)) > 0)
            crc = crc32(crc, block.data(), static_cast<uInt>(got));
        if (file)
            std::fclose(file);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (crc != space.bigCrc) {
            state.SkipWithError("crc differs");
            break;
        }
    }
}

// Mounting and name conversion come before the loop, so the time covers opening, reading and
// closing only.
void MountedOpenRead(benchmark::State& state) {
    Workspace& space = Space();
    SSystem::SEnvironment environment;
    const int loaded = LoadSettings(environment, MountSettings(space));
    // One opener is expected for each archive; any other count means the settings did not mount
    // both.
    BenchRequire(loaded == 0 && environment.GetFileOpenerCount() == 2, "mounting the archives");
    std::vector<std::u16string> names;
    // Drops the two-character folder prefix, so "b/00001.txt" is looked up as "00001.txt".
    // Neighbouring names lie in different archives, so the lookups alternate between the two.
    for (const std::string& name : space.names)
        names.push_back(std::u16string(name.begin() + 2, name.end()));  // inside its archive
    std::vector<unsigned char> block(4096);
    for (auto _ : state) {
        std::uint64_t bytes = 0;
        for (const std::u16string& name : names) {
            SSystem::SFileInterface* file =
                environment.OpenFile(name.c_str(), SSystem::SEnvironment::kOpenRead);
            // A file that does not open is passed over here; the byte total then falls short and
            // ends the benchmark with an error.
            if (!file)
                continue;
            u32 got;
            // The buffer is larger than the biggest small file (1999 bytes), and a read of 0 marks
            // the end.
            while ((got = file->Read(block.data(), static_cast<u32>(block.size()))) > 0)
                bytes += got;
            // The caller owns the file that OpenFile returns.
            delete file;
        }
        if (bytes != space.smallBytes) {
            state.SkipWithError("mounted files missing");
            break;
        }
    }
}

// The peer of MountedOpenRead: same files, same order and same buffer size, with the paths built
// before timing.
void FolderFopenRead(benchmark::State& state) {
    Workspace& space = Space();
    std::vector<std::string> paths;
    for (const std::string& name : space.names)
        paths.push_back((space.root / "files" / name).string());
    std::vector<unsigned char> block(4096);
    for (auto _ : state) {
        std::uint64_t bytes = 0;
        for (const std::string& path : paths) {
            std::FILE* file = std::fopen(path.c_str(), "rb");
            if (!file)
                continue;
            std::size_t got;
            while ((got = std::fread(block.data(), 1, block.size(), file)) > 0)
                bytes += got;
            std::fclose(file);
        }
        if (bytes != space.smallBytes) {
            state.SkipWithError("folder files missing");
            break;
        }
    }
}

// True when two files hold the same bytes (read in blocks, as the big file
// is too large to hold twice).
bool SameFiles(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 20), q(1 << 20);
    // A read that comes up short puts its stream in a failed state, which ends the loop. For 256
    // MB, 256 full blocks are compared, then a read of 0 bytes on both sides stops it.
    while (x && y) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        // The counts are compared first, so that only bytes just read take part and not what an
        // earlier block left in the buffers.
        if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin()))
            return false;
    }
    // Both streams must have run out together; if one could still go on, the files count as
    // different.
    return !x && !y;
}

// Before timing, each side once: the local-storage copy and cp's copy hold
// the big file's bytes (each timed run checks the CRC-32 again); every
// small file read through the mounted archives holds the bytes fopen reads
// from the folder.
void CompareOutputs() {
    // The first use of Space(), which also brings the files into the page cache before the timed
    // runs.
    Workspace& space = Space();
    const fs::path ours = space.root / "save" / "big.bin", theirs = space.root / "save" / "cp.bin";
    fs::remove(ours);
    fs::remove(space.root / "save" / "downloaded.xml");
    {
        // The block ends this environment's life before another is created for the archives; it is
        // also taken out of use as the current one first.
        SSystem::SEnvironment environment;
        SSystem::SetCurrentEnvironment(&environment);
        BenchRequire(LoadSettings(environment, CopySettings(space)) == 0, "local storage settings");
        QuietUi ui;
        const int result = environment.PrepareLocalStorage(true, &ui);
        SSystem::SetCurrentEnvironment(nullptr);
        BenchRequire(result == 0, "PrepareLocalStorage");
    }
    BenchRequireSame(SameFiles(ours, space.big), "the local-storage copy of the big file");
    // A leftover copy is removed, so the comparison sees what this cp wrote.
    fs::remove(theirs);
    BenchRequire(
        std::system(("cp '" + space.big.string() + "' '" + theirs.string() + "'").c_str()) == 0,
        "cp");
    BenchRequireSame(SameFiles(theirs, space.big), "cp's copy of the big file");
    SSystem::SEnvironment environment;
    BenchRequire(LoadSettings(environment, MountSettings(space)) == 0 &&
                     environment.GetFileOpenerCount() == 2,
                 "mounting the archives");
    std::vector<unsigned char> block(4096);
    // Every small file is read whole from both places, since the timed loops compare only byte
    // totals and would miss changed contents.
    for (const std::string& name : space.names) {
        const std::u16string inside(name.begin() + 2, name.end());
        SSystem::SFileInterface* file =
            environment.OpenFile(inside.c_str(), SSystem::SEnvironment::kOpenRead);
        BenchRequireSame(file != nullptr, "%s is not in the mounted archives", name.c_str());
        std::string mounted;
        u32 got;
        while ((got = file->Read(block.data(), static_cast<u32>(block.size()))) > 0)
            mounted.append(reinterpret_cast<const char*>(block.data()), got);
        delete file;
        std::ifstream in(space.root / "files" / name, std::ios::binary);
        const std::string folder((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
        BenchRequireSameBytes(mounted.data(), mounted.size(), folder.data(), folder.size(),
                              name.c_str());
    }
}

class RatioReporter : public FastestTimeReporter {
public:
    // Real time is needed because cp runs as a separate process, whose work this process's CPU
    // time leaves out. Inside the class, Clock means the base class's type and not the
    // steady_clock alias above.
    RatioReporter() : FastestTimeReporter(Clock::Real) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double ours = Fastest("LocalStorageCopy");
        const double cp = Fastest("CpThenZlibCrc");
        // Both times must be above zero, so a benchmark that a filter left out prints no ratio. A
        // peer at 300 ms against 150 ms prints 2.000.
        if (ours > 0 && cp > 0)
            std::printf("\n256 MB local-storage copy vs cp + zlib crc32 (peer / ours): %.3f\n",
                        cp / ours);
        const double mounted = Fastest("MountedOpenRead");
        const double folder = Fastest("FolderFopenRead");
        if (mounted > 0 && folder > 0)
            std::printf(
                "10 000 files through two mounted archives vs fopen/fread "
                "(peer / ours): %.3f\n",
                folder / mounted);
    }
};

// UseManualTime makes the library use the values from SetIterationTime. The count is fixed at 3
// because each pass moves 256 MB.
BENCHMARK(LocalStorageCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CpThenZlibCrc)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(MountedOpenRead)->Unit(benchmark::kMillisecond);
BENCHMARK(FolderFopenRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Runs before any timing and whatever benchmark filter is given, so wrong output is found
    // before speeds are reported.
    CompareOutputs();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
