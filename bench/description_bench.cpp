// The XML element tree's reader and writer against pugixml (a DOM: parse
// into a tree, save a tree) and expat (a streaming parser: callbacks only,
// no tree) on one generated document of about 10 MB in UTF-8: an
// installation-log-like layout that is both deep (chains of nested
// directories) and wide (folders with hundreds of files), with attribute
// paths, Japanese names, text runs and character references.
//
// The summary gives each reader's throughput as a ratio to the engine's
// (goal: the engine reads at least 0.35 times as fast as expat). Suggested run:
//   description_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <expat.h>
#include "bench/fastest_time_reporter.h"
#include "bench/xml_fixture.h"
#include "bench/xml_reference_parsers.h"

#include <cstdio>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <random>
#include <string>
#include <vector>

#include "base/encoding/encoding.h"
#include "base/file/file_object.h"
#include "base/file/stream_buffer.h"
#include "base/xml/description.h"
#include "bench/bench_check.h"

namespace {

using xml_fixture::Document;
using xml_fixture::Fixture;
using xml_reference::ExpatElementCount;
using xml_reference::ExpatRead;
using xml_reference::PugixmlElementCount;
using xml_reference::PugixmlRead;
using xml_reference::PugixmlWrite;
using xml_reference::RequireWrittenAlike;

// The elements of a tree (text runs, comments and the declaration are not
// elements).
std::size_t ElementCount(const EDescription& node) {
    std::size_t elements = 0;
    for (u32 i = 0; i < node.GetContentCount(); ++i) {
        const EDescription& child = *node.GetContentAt(i);
        const char16_t first = child.GetTag().GetText()[0];
        if (first != 0 && first != u'?' && first != u'!')
            ++elements;
        elements += ElementCount(child);
    }
    return elements;
}

// ---- reading ----

// Bytes in memory to a tree and the tree freed, as the other libraries'
// reads; filling the source buffer (the reader takes its bytes out of it)
// is not timed.
void EngineRead(benchmark::State& state) {
    const std::string& text = Document().text;
    for (auto _ : state) {
        state.PauseTiming();
        EStreamBuffer source;
        BenchRequire(source.Write(text.data(), static_cast<u32>(text.size())) ==
                         static_cast<u32>(text.size()),
                     "Write");
        state.ResumeTiming();
        EDescription document;
        const NBXError result =
            document.ReadDescription(source, EDescription::kModeDeclared, NBX_ENCODING_UTF8);
        if (result != NBX_SUCCESS || document.GetContentCount() != 1)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(document.GetContentAt(0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// ---- writing ----

void EngineWrite(benchmark::State& state) {
    const Fixture& fixture = Document();
    nbx_test::MemoryFileObject sink;
    for (auto _ : state) {
        sink.Clear();
        BenchRequire(fixture.tree->WriteDescription(sink, 0, EDescription::kModeDeclared,
                                                    NBX_ENCODING_UTF8) == NBX_SUCCESS,
                     "WriteDescription");
        benchmark::DoNotOptimize(sink.Bytes().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.text.size()));
}

// Prints as usual and keeps each run's fastest time for the summary.
class RatioReporter : public FastestTimeReporter {
public:
    RatioReporter() : FastestTimeReporter(Clock::Real) {}

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\ndocument: %zu bytes\n", Document().text.size());
        std::printf("ratio = other library's time / engine time (reading goal vs expat >= 0.35)\n");
        for (const char* operation : {"read", "write"}) {
            const auto engine = times_.find(std::string("nbx/") + operation);
            if (engine == times_.end() || engine->second <= 0)
                continue;
            for (const char* other : {"expat", "pugixml"}) {
                const auto found = times_.find(std::string(other) + "/" + operation);
                if (found != times_.end())
                    std::printf("  %-6s vs %-8s %6.2f\n", operation, other,
                                found->second / engine->second);
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The document is built once, outside every timing; one untimed read
    // by each library lets the allocators reach their working size first.
    {
        const std::string& text = Document().text;
        EStreamBuffer source;
        BenchRequire(source.Write(text.data(), static_cast<u32>(text.size())) ==
                         static_cast<u32>(text.size()),
                     "Write");
        EDescription warm;
        BenchRequire(warm.ReadDescription(source, EDescription::kModeDeclared, NBX_ENCODING_UTF8) ==
                         NBX_SUCCESS,
                     "ReadDescription");
        // Every reader sees the same elements, so each figure times a whole
        // read of the document.
        const std::size_t elements = ExpatElementCount(text);
        std::printf("document: %zu elements\n", elements);
        BenchRequire(elements > 0 && ElementCount(warm) == elements, "the engine's element count");
        BenchRequire(PugixmlElementCount(text) == elements, "pugixml's element count");
        // Both writers write the document.
        nbx_test::MemoryFileObject sink;
        BenchRequire(Document().tree->WriteDescription(sink, 0, EDescription::kModeDeclared,
                                                       NBX_ENCODING_UTF8) == NBX_SUCCESS,
                     "WriteDescription");
        RequireWrittenAlike(text, std::string(sink.Bytes().begin(), sink.Bytes().end()));
    }
    benchmark::RegisterBenchmark("nbx/read", EngineRead)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("expat/read", ExpatRead)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pugixml/read", PugixmlRead)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("nbx/write", EngineWrite)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pugixml/write", PugixmlWrite)->Unit(benchmark::kMillisecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
