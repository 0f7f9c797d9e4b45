// SString against std::u16string: appending (one unit at a time, and texts),
// refilling a string that is reused, and comparison.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_check.h"
#include "bench/ratio_summary_reporter.h"
#include "runtime/string/string.h"

namespace {

using SSystem::SString;

// Length in UTF-16 units of the texts that are appended and compared. It has to stay a multiple of
// 16, because the text benchmarks append kUnits / 16 pieces and then require exactly kUnits: 64 *
// 16 = 1024.
constexpr int kUnits = 1024;
const char16_t kPiece[] = u"sixteen units ok";  // 16 units

// Each round starts from a new, empty string, so the time covers its growth to 1024 units and its
// destruction as well as the appends.
void SStringAppendChar(benchmark::State& state) {
    for (auto _ : state) {
        SString s;
        // The low four bits of i cycle through 'a' to 'p': i = 17 gives 1, which is 'b'.
        for (int i = 0; i < kUnits; ++i)
            BenchRequire(s.AppendChar(static_cast<char16_t>(u'a' + (i & 15))), "AppendChar");
        BenchRequire(s.GetLength() == u32{kUnits}, "length after the appends");
        // Handing the pointer to DoNotOptimize keeps the compiler from dropping the string as an
        // unused result.
        benchmark::DoNotOptimize(s.GetData());
    }
    // One item is one UTF-16 unit, so the reported rate is units per second whatever the size of
    // the single appends.
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(SStringAppendChar);

// Baseline with the same units in the same order. push_back returns nothing, so only the SString
// loop also tests a result for each unit.
void U16StringAppendChar(benchmark::State& state) {
    for (auto _ : state) {
        std::u16string s;
        for (int i = 0; i < kUnits; ++i)
            s.push_back(static_cast<char16_t>(u'a' + (i & 15)));
        BenchRequire(s.size() == kUnits, "length after the appends");
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(U16StringAppendChar);

// Reaches the same 1024 units in 64 calls, so against SStringAppendChar it shows the cost per
// call.
void SStringAppendText(benchmark::State& state) {
    for (auto _ : state) {
        SString s;
        for (int i = 0; i < kUnits / 16; ++i)
            BenchRequire(s.Append(kPiece), "Append");
        BenchRequire(s.GetLength() == u32{kUnits}, "length after the appends");
        benchmark::DoNotOptimize(s.GetData());
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(SStringAppendText);

void U16StringAppendText(benchmark::State& state) {
    for (auto _ : state) {
        std::u16string s;
        for (int i = 0; i < kUnits / 16; ++i)
            s.append(kPiece);
        BenchRequire(s.size() == kUnits, "length after the appends");
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(U16StringAppendText);

// A string reused for many texts keeps its buffer: no allocation after the
// first round.
void SStringRefill(benchmark::State& state) {
    // Declared outside the timed loop, unlike in the append benchmarks; inside it, each round
    // would measure growth from empty again.
    SString s;
    for (auto _ : state) {
        // Assign has to replace the text of the previous round. If it added to it, the second
        // round would end at 270 units and fail the length check.
        BenchRequire(s.Assign(u"prefix/") != nullptr, "Assign");
        for (int i = 0; i < 8; ++i)
            BenchRequire(s.Append(kPiece), "Append");
        // "prefix/" has 7 units and the eight pieces have 128, so each round ends at 135.
        BenchRequire(s.GetLength() == u32{7 + 8 * 16}, "length after the refill");
        benchmark::DoNotOptimize(s.GetData());
    }
    state.SetItemsProcessed(state.iterations() * (7 + 8 * 16));
}
BENCHMARK(SStringRefill);

void U16StringRefill(benchmark::State& state) {
    std::u16string s;
    for (auto _ : state) {
        s.assign(u"prefix/");
        for (int i = 0; i < 8; ++i)
            s.append(kPiece);
        BenchRequire(s.size() == 7 + 8 * 16, "length after the refill");
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * (7 + 8 * 16));
}
BENCHMARK(U16StringRefill);

// Builds kUnits - 1 letters that cycle through the alphabet, then the given last unit. Two texts
// with different last units share their first 1023, so a comparison from the front meets the
// difference only at the end. No unit is zero, so c_str() passes the whole text on.
std::u16string LongText(char16_t last) {
    std::u16string text;
    for (int i = 0; i < kUnits - 1; ++i)
        text.push_back(static_cast<char16_t>(u'a' + i % 26));
    text.push_back(last);
    return text;
}

void SStringCompare(benchmark::State& state) {
    const std::u16string a = LongText(u'x'), b = LongText(u'y');
    SString sa(a.c_str()), sb(b.c_str());
    // 'x' sorts before 'y', so the result must be negative. This runs before the loop and is not
    // timed.
    BenchRequire(sa.Compare(sb) < 0 && !sa.IsEqual(sb), "the texts differ in the last unit");
    for (auto _ : state) {
        benchmark::DoNotOptimize(sa.Compare(sb));
        benchmark::DoNotOptimize(sa.IsEqual(sb));
    }
    // Each round makes two comparisons of 1024 units, hence 2048 items.
    state.SetItemsProcessed(state.iterations() * 2 * kUnits);
}
BENCHMARK(SStringCompare);

// The lengths are equal, so operator== cannot settle the answer by size and has to look at the
// units.
void U16StringCompare(benchmark::State& state) {
    const std::u16string a = LongText(u'x'), b = LongText(u'y');
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.compare(b));
        benchmark::DoNotOptimize(a == b);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kUnits);
}
BENCHMARK(U16StringCompare);

// The right side is a bare zero-terminated pointer, so no length comes with it.
void SStringCompareWide(benchmark::State& state) {
    const std::u16string a = LongText(u'x'), b = LongText(u'y');
    SString sa(a.c_str());
    BenchRequire(sa.CompareWide(b.c_str()) < 0, "the texts differ in the last unit");
    for (auto _ : state)
        benchmark::DoNotOptimize(sa.CompareWide(b.c_str()));
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(SStringCompareWide);

void U16StringCompareWide(benchmark::State& state) {
    const std::u16string a = LongText(u'x'), b = LongText(u'y');
    for (auto _ : state)
        benchmark::DoNotOptimize(a.compare(b.c_str()));
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(U16StringCompareWide);

// The byte comparison takes sizes in bytes and a unit has two: 1024 units are 2048 bytes.
void RequireSameText(const SString& ours, const std::u16string& theirs, const char* what) {
    BenchRequireSameBytes(ours.GetText(), 2 * ours.GetLength(), theirs.data(), 2 * theirs.size(),
                          what);
}

// Reduces a comparison result to -1, 0 or 1, since two implementations may return different
// magnitudes for the same order: -7 gives 0 - 1 = -1.
int Sign(int value) {
    return (value > 0) - (value < 0);
}

// Before timing, each case once on both sides: the same texts, and
// comparisons of the same sign.
void CompareOutputs() {
    SString chars, texts, refilled;
    std::u16string wideChars, wideTexts, wideRefilled;
    for (int i = 0; i < kUnits; ++i) {
        BenchRequire(chars.AppendChar(static_cast<char16_t>(u'a' + (i & 15))), "AppendChar");
        wideChars.push_back(static_cast<char16_t>(u'a' + (i & 15)));
    }
    RequireSameText(chars, wideChars, "AppendChar");
    for (int i = 0; i < kUnits / 16; ++i) {
        BenchRequire(texts.Append(kPiece), "Append");
        wideTexts.append(kPiece);
    }
    RequireSameText(texts, wideTexts, "Append");
    // The second round assigns over a string that already holds text, which is the state the timed
    // refill is in after its first round.
    for (int round = 0; round < 2; ++round) {
        BenchRequire(refilled.Assign(u"prefix/") != nullptr, "Assign");
        wideRefilled.assign(u"prefix/");
        for (int i = 0; i < 8; ++i) {
            BenchRequire(refilled.Append(kPiece), "Append");
            wideRefilled.append(kPiece);
        }
    }
    RequireSameText(refilled, wideRefilled, "the refill");
    const std::u16string a = LongText(u'x'), b = LongText(u'y');
    const SString sa(a.c_str()), sb(b.c_str());
    BenchRequireEqual(Sign(sa.Compare(sb)), Sign(a.compare(b)), "Compare's sign");
    BenchRequireEqual(sa.IsEqual(sb), a == b, "IsEqual");
    BenchRequireEqual(Sign(sa.CompareWide(b.c_str())), Sign(a.compare(b.c_str())),
                      "CompareWide's sign");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Runs before the benchmarks, so a mismatch is found before any time is reported.
    CompareOutputs();
    // The names in each row must match the registered function names, SString's first; a renamed
    // benchmark has to be renamed here too.
    RatioSummaryReporter reporter(
        "std::u16string time / SString time (above 1: SString is faster)",
        {{"AppendChar, 1024 units", "SStringAppendChar", "U16StringAppendChar"},
         {"Append 16-unit text x64", "SStringAppendText", "U16StringAppendText"},
         {"refill a reused string", "SStringRefill", "U16StringRefill"},
         {"Compare + IsEqual, 1 K units", "SStringCompare", "U16StringCompare"},
         {"CompareWide, 1 K units", "SStringCompareWide", "U16StringCompareWide"}},
        30);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
