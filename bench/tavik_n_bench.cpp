// TAVIK-N against bzip2 and xz on the same few MB of generated text: encode
// and decode speed, and the coded size as a ratio of the plain size.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <lzma.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/ratio_summary_reporter.h"
#include "codec/entropy/tavik_decode_context.h"
#include "codec/entropy/tavik_encode_context.h"
#include "testing/memory_file_object.h"
#include "testing/xorshift_random.h"

namespace {

using Bytes = std::vector<u8>;

using nbx_test::Random;

// Words of a fixed vocabulary (frequent ones more often) in sentences and
// lines: deterministic, so every run codes the same bytes.
const Bytes& Corpus() {
    // Built on the first call and then shared by reference. CompareOutputs makes that call before
    // the benchmarks run, so generating the text is not timed.
    static const Bytes corpus = [] {
        static const char* const kSyllables[] = {
            "ka",  "ne",   "shi", "to",  "ri",  "ma",  "den", "so",  "ru",  "the",
            "and", "ing",  "er",  "on",  "al",  "pro", "con", "ver", "sta", "tion",
            "re",  "ment", "ly",  "ful", "ex",  "in",  "tra", "mo",  "lu",  "gi",
            "ba",  "zen",  "qua", "ot",  "ple", "di",  "fe",  "wa"};
        constexpr u32 kCount = sizeof(kSyllables) / sizeof(kSyllables[0]);
        // The vocabulary and the text have a generator each, both with fixed seeds, so a change in
        // how words are built does not shift the draws that pick them.
        Random vocabRandom(99);
        std::vector<std::string> vocabulary(5000);
        for (std::string& word : vocabulary) {
            // One to four syllables, so no word is empty and word[0] below is valid.
            const u32 syllables = 1 + vocabRandom.Below(4);
            for (u32 i = 0; i < syllables; ++i)
                word += kSyllables[vocabRandom.Below(kCount)];
        }
        Random r(2024);
        std::string text;
        u32 sentence = 0;
        const std::size_t size = 4u << 20;
        while (text.size() < size) {
            const u32 words = 4 + r.Below(14);
            for (u32 w = 0; w < words; ++w) {
                const double u = r.Next() / 4294967296.0;
                // u lies from 0 up to but not including 1, so the index stays below 5000. Cubing
                // favours the front of the vocabulary: u = 0.5 gives 0.125 * 5000 = 625, so about
                // half of the words come from the first 625 entries.
                std::string word = vocabulary[static_cast<std::size_t>(u * u * u * 5000)];
                // Each syllable starts with a lower-case ASCII letter, so the shift gives its
                // capital. word is a copy; the vocabulary stays as it is.
                if (w == 0)
                    word[0] = static_cast<char>(word[0] - 'a' + 'A');
                text += word;
                // The last word of a sentence gets a full stop, or a question mark about one time
                // in five; the others get a space, or a comma and a space about one time in nine.
                text +=
                    w + 1 == words ? (r.Below(5) == 0 ? "?" : ".") : (r.Below(9) == 0 ? ", " : " ");
            }
            text += ++sentence % 5 == 0 ? "\n" : " ";
        }
        // The loop stops only after a whole sentence and may overshoot, so the text is cut to
        // exactly 4 MiB, even inside a word.
        text.resize(size);
        return Bytes(text.begin(), text.end());
    }();
    return corpus;
}

// Makes a new context for each call, so its setup counts in the encoding time. The file is set
// before the model is prepared, and the output is read only after FinishModelCode has succeeded.
Bytes TavikEncode(const Bytes& plain) {
    nbx_test::MemoryFileObject out;
    std::unique_ptr<TAVIKEncodeContext> context(new TAVIKEncodeContext(0x4000));
    context->SetFile(&out);
    BenchRequire(context->PrepareModelEncoding() == NBX_SUCCESS, "PrepareModelEncoding");
    // In 64 KiB writes, as an archive writer passes its blocks on.
    for (std::size_t at = 0; at < plain.size(); at += 0x10000) {
        // The last write takes what is left. The 4 MiB corpus divides into exactly 64 full blocks.
        const u32 n = static_cast<u32>(std::min<std::size_t>(0x10000, plain.size() - at));
        BenchRequire(context->EncodeModelBytes(plain.data() + at, n) == n, "EncodeModelBytes");
    }
    BenchRequire(context->FinishModelCode() == NBX_SUCCESS, "FinishModelCode");
    return out.Bytes();
}

// The caller sizes plain beforehand, and that size alone says how many bytes to decode. A short
// count returns false, while a failed preparation goes to BenchRequire.
bool TavikDecode(const Bytes& coded, Bytes& plain) {
    nbx_test::MemoryFileObject in(coded);
    std::unique_ptr<TAVIKDecodeContext> context(new TAVIKDecodeContext);
    context->SetFile(&in);
    BenchRequire(context->PrepareModelDecoding() == NBX_SUCCESS, "PrepareModelDecoding");
    for (std::size_t at = 0; at < plain.size(); at += 0x10000) {
        const u32 n = static_cast<u32>(std::min<std::size_t>(0x10000, plain.size() - at));
        if (context->DecodeModelBytes(plain.data() + at, n) != n)
            return false;
    }
    return true;
}

Bytes Bzip2Encode(const Bytes& plain) {
    // libbz2 guarantees that the output fits in the input size plus 1% plus 600 bytes. The
    // variable is the capacity going in and the coded length coming out.
    unsigned int size = static_cast<unsigned int>(plain.size() + plain.size() / 100 + 600);
    Bytes out(size);
    // 9 selects the largest block size; the zeros mean no messages and the default work factor.
    // The const_cast is there because the C interface takes a non-const source, which it only
    // reads.
    BenchRequire(
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                                 const_cast<char*>(reinterpret_cast<const char*>(plain.data())),
                                 static_cast<unsigned int>(plain.size()), 9, 0, 0) == BZ_OK,
        "BZ2_bzBuffToBuffCompress");
    out.resize(size);
    return out;
}

// The size is compared as well, because a stream that decodes to fewer bytes also returns BZ_OK.
bool Bzip2Decode(const Bytes& coded, Bytes& plain) {
    unsigned int size = static_cast<unsigned int>(plain.size());
    return BZ2_bzBuffToBuffDecompress(
               reinterpret_cast<char*>(plain.data()), &size,
               const_cast<char*>(reinterpret_cast<const char*>(coded.data())),
               static_cast<unsigned int>(coded.size()), 0, 0) == BZ_OK &&
           size == plain.size();
}

Bytes XzEncode(const Bytes& plain) {
    Bytes out(lzma_stream_buffer_bound(plain.size()));
    // Serves as the write position: the encoder starts at 0 and moves it to the end of the coded
    // data.
    std::size_t size = 0;
    BenchRequire(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC32, nullptr, plain.data(), plain.size(),
                                         out.data(), &size, out.size()) == LZMA_OK,
                 "lzma_easy_buffer_encode");
    out.resize(size);
    return out;
}

bool XzDecode(const Bytes& coded, Bytes& plain) {
    // The largest value lifts the memory limit. It is a variable because liblzma takes it by
    // pointer.
    uint64_t memlimit = UINT64_MAX;
    std::size_t in = 0;
    std::size_t out = 0;
    return lzma_stream_buffer_decode(&memlimit, 0, nullptr, coded.data(), &in, coded.size(),
                                     plain.data(), &out, plain.size()) == LZMA_OK &&
           out == plain.size();
}

// The encoder is a template argument, so each coder gets its own benchmark function to register.
// Every round returns a new buffer, and its allocation is part of the time.
template <Bytes (*Encoder)(const Bytes&)>
void Encode(benchmark::State& state) {
    const Bytes& plain = Corpus();
    std::size_t coded = 0;
    for (auto _ : state) {
        const Bytes out = Encoder(plain);
        coded = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // Counts plain bytes, not coded ones, so the speeds of coders with different ratios have the
    // same base.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
    state.counters["ratio"] = static_cast<double>(coded) / static_cast<double>(plain.size());
}

// Coded size / plain size of each coder, kept by its decoding benchmark
// (which proves the coded bytes decode to the plain ones) for the summary.
std::map<std::string, double>& CodedShares() {
    static std::map<std::string, double> shares;
    return shares;
}

// The corpus coded once by each coder, for the check and the decoding.
template <Bytes (*Encoder)(const Bytes&)>
const Bytes& Coded() {
    // Each instantiation has its own static, so each encoder runs once here. CompareOutputs fills
    // all three before the decoding benchmarks need them.
    static const Bytes coded = Encoder(Corpus());
    return coded;
}

template <Bytes (*Encoder)(const Bytes&), bool (*Decoder)(const Bytes&, Bytes&), const char* Name>
void Decode(benchmark::State& state) {
    const Bytes& plain = Corpus();
    const Bytes& coded = Coded<Encoder>();
    // The library may call this function several times to settle the iteration count; the same key
    // is then simply overwritten with the same value.
    CodedShares()[Name] = static_cast<double>(coded.size()) / static_cast<double>(plain.size());
    // Allocated once outside the loop, so the decoding times hold no allocation of the output
    // buffer.
    Bytes out(plain.size());
    for (auto _ : state) {
        if (!Decoder(coded, out)) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Compared after the loop to stay out of the time; it sees the bytes of the last round.
    if (out != plain)
        state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
    state.counters["ratio"] = static_cast<double>(coded.size()) / static_cast<double>(plain.size());
}

// Named arrays, because a string literal cannot be a template argument and Decode takes its name
// as one.
constexpr char kTavikName[] = "TAVIK-N";
constexpr char kBzip2Name[] = "bzip2 -9";
constexpr char kXzName[] = "xz -6";

// The explicit names are what the summary rows in main refer to.
BENCHMARK(Decode<TavikEncode, TavikDecode, kTavikName>)
    ->Name("TavikNDecode")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Decode<Bzip2Encode, Bzip2Decode, kBzip2Name>)
    ->Name("Bzip2Decode")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Decode<XzEncode, XzDecode, kXzName>)->Name("XzDecode")->Unit(benchmark::kMillisecond);
BENCHMARK(Encode<TavikEncode>)->Name("TavikNEncode")->Unit(benchmark::kMillisecond);
BENCHMARK(Encode<Bzip2Encode>)->Name("Bzip2Encode")->Unit(benchmark::kMillisecond);
BENCHMARK(Encode<XzEncode>)->Name("XzEncode")->Unit(benchmark::kMillisecond);

// Before timing, one round trip through each coder: the decoded bytes are
// the plain text. The coded bytes differ by nature (three formats); what
// the coders share is the text they give back.
void CompareOutputs() {
    const Bytes& plain = Corpus();
    // Holds functions rather than coded bytes, so each encoder runs only when the loop reaches its
    // row.
    const struct {
        const char* name;
        const Bytes& (*coded)();
        bool (*decode)(const Bytes&, Bytes&);
    } coders[] = {{kTavikName, Coded<TavikEncode>, TavikDecode},
                  {kBzip2Name, Coded<Bzip2Encode>, Bzip2Decode},
                  {kXzName, Coded<XzEncode>, XzDecode}};
    for (const auto& coder : coders) {
        Bytes out(plain.size());
        BenchRequire(coder.decode(coder.coded(), out), coder.name);
        BenchRequireSameBytes(out.data(), out.size(), plain.data(), plain.size(), coder.name);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CompareOutputs();
    RatioSummaryReporter reporter(
        "4 MiB of text; other coder's time / TAVIK-N time (above 1: TAVIK-N is faster)",
        {{"decode vs bzip2 -9", "TavikNDecode", "Bzip2Decode"},
         {"decode vs xz -6", "TavikNDecode", "XzDecode"},
         {"encode vs bzip2 -9", "TavikNEncode", "Bzip2Encode"},
         {"encode vs xz -6", "TavikNEncode", "XzEncode"}},
        20, [] {
            // Lists only coders whose decoding benchmark ran, in the map's byte order: capitals
            // first, so TAVIK-N, bzip2, xz.
            for (const auto& [name, share] : CodedShares())
                std::printf("  coded size / plain, %-12s %.3f\n", name.c_str(), share);
        });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
