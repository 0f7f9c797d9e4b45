// The runtime layer's XML document (SXMLDocument) reading and writing the
// same 10 MB document as the element-tree benchmark, against pugixml (a
// DOM: parse into a tree, save a tree) and expat (a streaming parser:
// callbacks only, no tree, no writer).
//
// Reading starts from the bytes in memory and ends with the tree freed
// again, on every side (pugixml frees its document at the end of each
// read; the engine's freeing is also shown alone); writing starts from the
// tree and ends with the bytes in memory. The summary gives
// each comparison as other library's time / engine time. Suggested run:
//   xml_document_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <expat.h>
#include "bench/fastest_time_reporter.h"
#include "bench/xml_fixture.h"
#include "bench/xml_reference_parsers.h"

#include <cstdio>
#include <pugixml.hpp>
#include <string>

#include "bench/bench_check.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/file/stream.h"
#include "runtime/parse/parser_error.h"
#include "runtime/xml/xml_document.h"

namespace {

using xml_reference::ExpatElementCount;
using xml_reference::ExpatRead;
using xml_reference::PugixmlElementCount;
using xml_reference::PugixmlRead;
using xml_reference::PugixmlWrite;
using xml_reference::RequireWrittenAlike;

using SSystem::SMemoryReferenceFile;
using SSystem::SParserErrorInterface;
using SSystem::SXMLDocument;

// Appends whatever is written to a byte string.
class StringStream final : public SSystem::SOutputStream {
public:
    explicit StringStream(std::string& out) : out_(out) {}
    u32 Write(const void* buffer, u32 bytes) override {
        out_.append(static_cast<const char*>(buffer), bytes);
        return bytes;
    }

private:
    std::string& out_;
};

// Counts what the reader reports.
class CountingSink final : public SParserErrorInterface {
public:
    void OutputError(SSystem::SStringParser*, const char16_t*) override { ++errors; }
    int errors = 0;
};

const std::string& Text() {
    return xml_fixture::Document().text;
}

// The engine's tree of the document, read once.
SXMLDocument& Tree() {
    static SXMLDocument* tree = [] {
        auto* document = new SXMLDocument;
        SMemoryReferenceFile file;
        file.Open(const_cast<char*>(Text().data()), static_cast<u32>(Text().size()));
        CountingSink sink;
        BenchRequire(document->Read(&file, &sink) == 0, "Read");
        return document;
    }();
    return *tree;
}

// The element nodes of a tree.
std::size_t ElementCount(const SXMLDocument& node) {
    std::size_t elements = 0;
    for (u32 i = 0; i < node.GetChildCount(); ++i) {
        const SXMLDocument& child = *node.GetChildAt(i);
        elements += child.GetKind() == SXMLDocument::typeElement;
        elements += ElementCount(child);
    }
    return elements;
}

// ---- reading ----

// Bytes to a tree, and the tree freed, as pugixml's read.
void EngineRead(benchmark::State& state) {
    const std::string& text = Text();
    for (auto _ : state) {
        SMemoryReferenceFile file;
        file.Open(const_cast<char*>(text.data()), static_cast<u32>(text.size()));
        auto* document = new SXMLDocument;
        CountingSink sink;
        if (document->Read(&file, &sink) != 0 || document->GetChildCount() != 1)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(document->GetChildAt(0));
        delete document;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Deleting the tree of the document: every node returns to the library heap.
void EngineFree(benchmark::State& state) {
    const std::string& text = Text();
    for (auto _ : state) {
        state.PauseTiming();
        SMemoryReferenceFile file;
        file.Open(const_cast<char*>(text.data()), static_cast<u32>(text.size()));
        auto* document = new SXMLDocument;
        CountingSink sink;
        BenchRequire(document->Read(&file, &sink) == 0, "Read");
        state.ResumeTiming();
        delete document;
    }
}

void EngineWrite(benchmark::State& state) {
    SXMLDocument& tree = Tree();
    std::string out;
    for (auto _ : state) {
        out.clear();
        StringStream sink(out);
        BenchRequire(tree.Write(&sink) == 0, "Write");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}

// Prints as usual and keeps each run's fastest time for the summary.
class RatioReporter : public FastestTimeReporter {
public:
    RatioReporter() : FastestTimeReporter(Clock::Real) {}

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\ndocument: %zu bytes\n", Text().size());
        std::printf("ratio = other library's time / engine time (above 1: the engine is faster)\n");
        const auto freeing = times_.find("nbx/free");
        if (freeing != times_.end())
            std::printf("engine: freeing the tree takes %.1f ms (part of the read figures)\n",
                        freeing->second);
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
    // The document and the engine's tree are built once, outside every
    // timing; the first read also shows whether the engine takes the text
    // without errors.
    {
        const std::string& text = Text();
        SMemoryReferenceFile file;
        file.Open(const_cast<char*>(text.data()), static_cast<u32>(text.size()));
        SXMLDocument check;
        CountingSink sink;
        BenchRequire(check.Read(&file, &sink) == 0, "Read");
        std::string written;
        StringStream out(written);
        BenchRequire(Tree().Write(&out) == 0, "Write");
        std::printf("engine: %d errors reading the document; it writes %zu bytes of it\n",
                    sink.errors, written.size());
        // Every reader sees the same elements, so each figure times a whole
        // read of the document.
        const std::size_t elements = ExpatElementCount(text);
        std::printf("document: %zu elements\n", elements);
        BenchRequire(elements > 0 && ElementCount(check) == elements, "the engine's element count");
        BenchRequire(PugixmlElementCount(text) == elements, "pugixml's element count");
        // Both writers write the document.
        RequireWrittenAlike(text, written);
    }
    benchmark::RegisterBenchmark("nbx/read", EngineRead)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("expat/read", ExpatRead)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pugixml/read", PugixmlRead)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("nbx/free", EngineFree)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("nbx/write", EngineWrite)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pugixml/write", PugixmlWrite)->Unit(benchmark::kMillisecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
