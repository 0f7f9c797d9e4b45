// Archives: a ~200 MB tree of mixed files archived and extracted again by
// nbx_archiver's commands (stored and TAVIK-N entries), stored extraction
// against `tar -x` of the same tree, both from the page cache; and listing a
// level of 10 000 entries with the older archive class. Every extraction
// is checked afterwards: the files and bytes of the tree, all of them.
//
// Ratio for the summary: tar's extraction time / ours (goal >= 0.8). Ours
// runs in this process, tar in a process of its own started through the
// shell: that start is timed apart (a tar that does nothing) and the
// summary gives the ratio with and without it.
// Everything lives in a scratch folder, removed at exit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/file/raw_file.h"
#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "codec/archive/tavik_archive.h"
#include "testing/scratch_folder.h"
#include "testing/xorshift_random.h"
#include "tools/archiver/archiver.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using nbx_test::Random;

// Returns exactly n characters of words picked at random. The random source is taken by reference,
// so each call moves it on and the content of a file depends on all calls made before it.
std::vector<char> Text(std::size_t n, Random& r) {
    static const char* const kWords[] = {"kitsune ", "window ", "cloud ", "archive ", "entry ",
                                         "the ",     "and ",    "of ",    "level ",   "record ",
                                         "\n",       "data ",   "name ",  "patch ",   "game "};
    std::vector<char> out;
    out.reserve(n);
    while (out.size() < n) {
        const char* w = kWords[r.Below(sizeof(kWords) / sizeof(kWords[0]))];
        // The size is checked at each character, so the last word may be cut: n = 10 with "kitsune
        // " first leaves room for two characters of the next word.
        for (; *w && out.size() < n; ++w)
            out.push_back(*w);
    }
    return out;
}

// Fills n bytes from the random source, one draw a byte, keeping bits 13 to 20 of each. Unlike the
// word text this has no repeated phrases for an encoder to use.
std::vector<char> Noise(std::size_t n, Random& r) {
    std::vector<char> out(n);
    for (char& c : out)
        c = static_cast<char>(r.Next() >> 13);
    return out;
}

void Write(const fs::path& path, const std::vector<char>& data) {
    nbx_test::ScratchFolder::WriteFile(path, std::string_view(data.data(), data.size()));
}

// Runs one archiver command inside this process and returns its status, 0 for success. Normal
// output is collected and dropped so that it does not mix with the benchmark table; error text is
// shown only when the command fails.
int Run(std::vector<std::u16string> arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = archiver::RunArchiver(arguments, out, err, false);
    if (status != 0)
        std::cerr << err.str();
    return status;
}

std::u16string Arg(const fs::path& path) {
    return archiver::NameOfPath(path);
}

// The tree, its tar file and its archives, made once.
struct Workspace {
    // Must stay ahead of root, which is initialised from it: members are set up in the order of
    // their declaration.
    nbx_test::ScratchFolder scratch{u"nbx_archive_bench"};
    const fs::path& root = scratch.Folder();
    fs::path tree;
    fs::path tarFile;
    fs::path stored;
    // Not made by the constructor. CreateTAVIKN writes it, and ExtractTAVIKN makes it when it is
    // absent.
    fs::path coded;
    fs::path wide;  // one level of 10 000 entries
    // Add() keeps this total and the file count while the tree is written. HoldsTheTree() compares
    // against both, and the throughput figures use the bytes, so a file put into the tree by other
    // means would make every check fail.
    u64 bytes = 0;
    u64 files = 0;

    Workspace() {
        tree = root / "tree";
        // A fixed seed with a fixed order of calls gives the same tree on each run. Adding or
        // reordering files changes the content of all that follow.
        Random r(2024);
        // Many small text files, a few hundred medium ones (half of them
        // noise), and some large ones, over nested folders.
        for (int folder = 0; folder < 20; ++folder) {
            // Folder 7, for example, becomes folder7/sub3/deep1. The first part is different for
            // each round, so no two rounds share a directory.
            const fs::path dir = tree / ("folder" + std::to_string(folder)) /
                                 ("sub" + std::to_string(folder % 4)) /
                                 ("deep" + std::to_string(folder % 3));
            fs::create_directories(dir);
            // Sizes run from 1 KiB to just under 32 KiB.
            for (int i = 0; i < 75; ++i)
                Add(dir / ("small" + std::to_string(i) + ".txt"),
                    Text(1024 + r.Below(31 * 1024), r));
            // Sizes run from 64 KiB to just under 512 KiB. Odd numbers are noise, which makes 7 of
            // the 15.
            for (int i = 0; i < 15; ++i) {
                const std::size_t n = 65536 + r.Below(448 * 1024);
                Add(dir / ("medium" + std::to_string(i) + ".bin"),
                    i % 2 ? Noise(n, r) : Text(n, r));
            }
            // Ten of the twenty folders get a file of 8 MiB. Folders 0, 4, 8, 12 and 16 hold text,
            // and 2, 6, 10, 14 and 18 hold noise. With 90 smaller files in each folder the tree
            // comes to 20 * 90 + 10 = 1810 files.
            if (folder % 2 == 0) {
                const std::size_t n = 8u << 20;
                Add(dir / "large.bin", folder % 4 ? Noise(n, r) : Text(n, r));
            }
        }
        tarFile = root / "tree.tar";
        stored = root / "stored.arc";
        coded = root / "coded.arc";
        // With -C and "." the stored names are relative to the tree, so unpacking puts its folders
        // directly into the target. The quotes keep a path with blanks in one piece for the shell.
        const std::string tar = "tar -cf '" + tarFile.string() + "' -C '" + tree.string() + "' .";
        if (std::system(tar.c_str()) != 0)
            std::cerr << "tar -c failed\n";
        Run({u"create", u"--encode", u"stored", Arg(tree), Arg(stored)});
        MakeWideLevel();
    }
    void Add(const fs::path& path, const std::vector<char>& data) {
        Write(path, data);
        bytes += data.size();
        ++files;
    }

    // Builds the archive for ListTenThousand: a complete list of entries is handed to Open()
    // first, then the entries are opened and closed one by one under the same names.
    void MakeWideLevel() {
        wide = root / "wide.arc";
        ERawFile file;
        BenchRequire(file.Open(wide.string().c_str(),
                               NBX_FILE_CREATE | NBX_FILE_READ | NBX_FILE_WRITE) == NBX_SUCCESS,
                     "Open");
        TAVIKArchive archive;
        TAVIKArchive::EDirectory list;
        char name[32];
        for (int i = 0; i < 10000; ++i) {
            // Zero padding keeps the order of the names equal to that of the numbers. A name takes
            // 15 characters and its terminator, well within the buffer.
            std::snprintf(name, sizeof(name), "entry_%05d.dat", i);
            auto* info = new TAVIKArchive::FILE_INFO;
            BenchRequire(info->SetName(name), "SetName");
            info->size = 0;
            BenchRequire(list.SetAt(name, info) >= 0, "SetAt");
        }
        BenchRequire(archive.Open(&file, &list) == NBX_SUCCESS, "Open");
        // Nothing is written between opening and closing, in keeping with the size of 0 given in
        // the list.
        for (int i = 0; i < 10000; ++i) {
            std::snprintf(name, sizeof(name), "entry_%05d.dat", i);
            BenchRequire(archive.OpenEntry(name, nullptr, 0) == NBX_SUCCESS, "OpenEntry");
            BenchRequire(archive.CloseEntry() == NBX_SUCCESS, "CloseEntry");
        }
        // Closed explicitly while the list and the file still exist; on leaving the scope the list
        // would be destroyed before the archive.
        archive.Close();
    }
};

// The first call builds the whole workspace, which takes long. The benchmarks therefore call it
// ahead of their timed loops; later calls return the same object.
Workspace& Space() {
    static Workspace space;
    return space;
}

// Reads a file once so that it is in the page cache.
void Warm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    // The last, partly filled read ends the loop but has still gone through the file's tail. A
    // file that cannot be opened ends it at once.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())))
        ;
}

// Whether a folder holds as many files and bytes as the tree.
bool HoldsTheTree(const fs::path& folder, const Workspace& w) {
    u64 files = 0, bytes = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        // Directories are passed over, as Add() counts files only.
        if (entry.is_regular_file()) {
            ++files;
            bytes += entry.file_size();
        }
    }
    return files == w.files && bytes == w.bytes;
}

// ---- extraction: ours against tar ----

void ExtractStored(benchmark::State& state) {
    Workspace& w = Space();
    Warm(w.stored);
    const fs::path out = w.root / "out_stored";
    for (auto _ : state) {
        // Clearing the target stays outside the measured span, and it keeps files of an earlier
        // round from satisfying the check below.
        fs::remove_all(out);
        const auto start = Clock::now();
        // The target does not exist at this point, so creating it is part of our time, whereas
        // ExtractTar creates its folder before the clock starts.
        if (Run({u"extract", Arg(w.stored), Arg(out)}) != 0) {
            state.SkipWithError("extraction failed");
            break;
        }
        // The time is taken before the check, so walking the extracted tree is not counted.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        BenchRequire(HoldsTheTree(out, w), "stored extraction gives the whole tree");
    }
    fs::remove_all(out);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.bytes));
}

void ExtractTar(benchmark::State& state) {
    Workspace& w = Space();
    Warm(w.tarFile);
    const fs::path out = w.root / "out_tar";
    const std::string command = "tar -xf '" + w.tarFile.string() + "' -C '" + out.string() + "'";
    for (auto _ : state) {
        fs::remove_all(out);
        // tar -C needs a folder that exists.
        fs::create_directories(out);
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("tar -x failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        BenchRequire(HoldsTheTree(out, w), "tar -x gives the whole tree");
    }
    fs::remove_all(out);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.bytes));
}

// The part of ExtractTar that is not extraction: the shell and tar started
// and ended, reading an empty list of names.
void TarStart(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        if (std::system("tar -cf /dev/null -T /dev/null") != 0) {
            state.SkipWithError("tar failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// ---- archiving, and the TAVIK-N round trip ----

void CreateStored(benchmark::State& state) {
    Workspace& w = Space();
    // A file of its own, so that the archive ExtractStored reads is left alone.
    const fs::path archive = w.root / "again.arc";
    for (auto _ : state) {
        const auto start = Clock::now();
        if (Run({u"create", u"--encode", u"stored", Arg(w.tree), Arg(archive)}) != 0) {
            state.SkipWithError("create failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Removed after the time is taken, so each round writes a new file.
        fs::remove(archive);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.bytes));
}

void CreateTAVIKN(benchmark::State& state) {
    Workspace& w = Space();
    for (auto _ : state) {
        fs::remove(w.coded);
        const auto start = Clock::now();
        if (Run({u"create", u"--encode", u"tavik-n", Arg(w.tree), Arg(w.coded)}) != 0) {
            state.SkipWithError("create failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    // With an error code, file_size() does not throw when a failed create has left no archive.
    std::error_code error;
    // Size of the archive relative to the tree: 80 MB made from 200 MB would show as 0.4.
    state.counters["coded/plain"] =
        static_cast<double>(fs::file_size(w.coded, error)) / static_cast<double>(w.bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.bytes));
}

void ExtractTAVIKN(benchmark::State& state) {
    Workspace& w = Space();
    // Needed when a filter selects this benchmark without CreateTAVIKN. The archive is then made
    // here, before any timing.
    if (!fs::exists(w.coded))
        Run({u"create", u"--encode", u"tavik-n", Arg(w.tree), Arg(w.coded)});
    Warm(w.coded);
    const fs::path out = w.root / "out_coded";
    for (auto _ : state) {
        fs::remove_all(out);
        const auto start = Clock::now();
        if (Run({u"extract", Arg(w.coded), Arg(out)}) != 0) {
            state.SkipWithError("extraction failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        BenchRequire(HoldsTheTree(out, w), "TAVIK-N extraction gives the whole tree");
    }
    fs::remove_all(out);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.bytes));
}

// ---- listing ----

void ListTenThousand(benchmark::State& state) {
    Workspace& w = Space();
    Warm(w.wide);
    for (auto _ : state) {
        // The body has no clock of its own, so the library times all of it: opening the file,
        // opening the archive, listing and the clean-up at the end of the round.
        ERawFile file;
        BenchRequire(file.Open(w.wide.string().c_str(), NBX_FILE_READ) == NBX_SUCCESS, "Open");
        TAVIKArchive archive;
        TAVIKArchive::EDirectory list;
        if (archive.Open(&file, nullptr) != NBX_SUCCESS ||
            archive.ListCurrentDirectory(list) != NBX_SUCCESS || list.GetCount() != 10000) {
            state.SkipWithError("listing failed");
            break;
        }
        // Uses the last of the 10 000 entries, so that the compiler cannot drop the listing as
        // unused.
        benchmark::DoNotOptimize(list.GetInfo(9999));
    }
}

// Prints as usual, then the extraction ratio and the listing time.
class RatioReporter : public FastestTimeReporter {
public:
    // Clock is here a name inherited from the base class, not the steady_clock alias above, which
    // has no member Real.
    RatioReporter() : FastestTimeReporter(Clock::Real) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        // The keys are full benchmark names, including the suffixes the library adds for
        // Iterations() and UseManualTime(). When a registration below changes, its key must change
        // too, or the lookup finds nothing and the line is silently left out.
        const auto ours = times_.find("ExtractStored/iterations:5/manual_time");
        const auto tar = times_.find("ExtractTar/iterations:5/manual_time");
        const auto start = times_.find("TarStart/iterations:20/manual_time");
        // A filtered run may lack either time, and a zero time must not be divided by. With tar at
        // 500 ms, ours at 400 ms and a process start of 20 ms, the two ratios are 1.250 and 1.200.
        if (ours != times_.end() && tar != times_.end() && ours->second > 0) {
            std::printf("\nstored extraction vs tar -x (tar time / ours, goal >= 0.8): %.3f\n",
                        tar->second / ours->second);
            if (start != times_.end())
                std::printf("  tar's process start %.1f ms is in its time; without it: %.3f\n",
                            start->second, (tar->second - start->second) / ours->second);
        }
        const auto list = times_.find("ListTenThousand");
        if (list != times_.end())
            std::printf("listing 10 000 entries (goal < 5 ms): %.3f ms\n", list->second);
        std::printf("tree: %llu files, %.1f MB\n", static_cast<unsigned long long>(Space().files),
                    static_cast<double>(Space().bytes) / 1e6);
    }
};

BENCHMARK(ExtractStored)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ExtractTar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(TarStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(CreateStored)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
// No UseManualTime() here, since the function never sets an iteration time. The number of rounds
// is left to the library, so the name carries no suffix.
BENCHMARK(ListTenThousand)->Unit(benchmark::kMillisecond);
// Registered ahead of ExtractTAVIKN, which then finds the archive already made.
BENCHMARK(CreateTAVIKN)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ExtractTAVIKN)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // Takes the library's own options, such as the filter, from the command line, so it has to
    // come before the run.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
