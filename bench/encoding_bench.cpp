// The engine's Shift_JIS, EUC-JP and UTF-8 converters against the C
// library's iconv (CP932, EUC-JP, UTF-8 <-> UTF-16LE), both ways, on the same
// Japanese text: kana, kanji, punctuation and runs of ASCII, made from the
// engine's own JIS table. The summary at the end gives the speed ratio
// (iconv time / engine time, goal >= 2) from the fastest repetition of each
// side. Suggested run:
//   encoding_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <iconv.h>
#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/encoding/encoding.h"
#include "testing/xorshift_random.h"

namespace {

// About 64 Ki characters of text: mostly hiragana and kanji, some katakana,
// Japanese punctuation and short ASCII words, picked by a fixed generator.
std::u16string JapaneseText() {
    // Fills three pools of characters, then draws from them by percentage: 45 hiragana, 30 kanji,
    // 10 katakana, 5 punctuation and 10 ASCII words. The percentages count draws, not characters,
    // since a word adds several at once.
    std::vector<char16_t> hiragana, katakana, kanji;
    for (int cell = 0x21; cell <= 0x73; ++cell) {
        // The high byte is the JIS row and the low byte the cell, so the first code is 0x2421. The
        // hiragana and katakana ranges used here are fully assigned, so their results need no
        // test.
        hiragana.push_back(static_cast<char16_t>(nbxJISToUnicode(static_cast<u16>(0x2400 | cell))));
    }
    for (int cell = 0x21; cell <= 0x76; ++cell) {
        katakana.push_back(static_cast<char16_t>(nbxJISToUnicode(static_cast<u16>(0x2500 | cell))));
    }
    for (int row = 0x30; row <= 0x4F; ++row) {  // the common kanji of level 1
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            int c = nbxJISToUnicode(static_cast<u16>(row << 8 | cell));
            // Row 0x4F is only partly assigned, so cells without a character are left out of the
            // pool.
            if (c > 0) {
                kanji.push_back(static_cast<char16_t>(c));
            }
        }
    }
    const char16_t punctuation[] = {0x3001, 0x3002, 0x300C, 0x300D, 0x30FC};
    std::u16string text;
    // The fixed seed gives the same text in every run, which keeps times from separate runs
    // comparable.
    nbx_test::Random random(12345);
    auto next = [&random](u32 n) { return random.Below(n); };
    // A word and its separator add up to nine characters in one pass, so the text may end slightly
    // past 65,536: from 65,535 it can reach 65,544.
    while (text.size() < 65536) {
        u32 kind = next(100);
        if (kind < 45) {
            text += hiragana[next(static_cast<u32>(hiragana.size()))];
        } else if (kind < 75) {
            text += kanji[next(static_cast<u32>(kanji.size()))];
        } else if (kind < 85) {
            text += katakana[next(static_cast<u32>(katakana.size()))];
        } else if (kind < 90) {
            text += punctuation[next(5)];
        } else {
            // One to eight letters, followed by a line feed one time in four and a space
            // otherwise.
            for (u32 k = 1 + next(8); k > 0; --k) {
                text += static_cast<char16_t>(u'a' + next(26));
            }
            text += next(4) == 0 ? u'\n' : u' ';
        }
    }
    return text;
}

// Both converters take source, source length, destination and room, and return the length
// produced. Lengths count bytes on the encoded side and UTF-16 units on the other.
struct Encoding {
    const char* name;
    const char* iconvName;
    int (*decode)(const char*, int, char16_t*, int);
    int (*encode)(const char16_t*, int, char*, int);
};
// This table drives both the comparison before timing and the registration in main, so a new row
// is checked and timed without further changes.
const Encoding kEncodings[] = {
    {"sjis", "CP932", nbxShiftJISToUTF16, nbxUTF16ToShiftJIS},
    {"eucjp", "EUC-JP", nbxEUCJPToUTF16, nbxUTF16ToEUCJP},
    {"utf8", "UTF-8", nbxUTF8ToUTF16, nbxUTF16ToUTF8},
};

// Built on the first call and shared by both sides. CompareOutputs makes that first call, so
// building the text falls outside the timed loops.
const std::u16string& Text() {
    static const std::u16string text = JapaneseText();
    return text;
}

std::string EngineBytes(const Encoding& e) {
    const std::u16string& text = Text();
    // The first pass has no destination and only asks for the size; the second writes into a
    // string of exactly that size.
    int n = e.encode(text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    e.encode(text.data(), static_cast<int>(text.size()), bytes.data(), n);
    return bytes;
}

// Converts with iconv; false when iconv refuses any of it.
bool Iconv(iconv_t cd, const void* source, std::size_t bytes, void* out, std::size_t room,
           std::size_t* produced) {
    // Puts the descriptor back into its initial state, since callers use the same one for many
    // conversions.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(static_cast<const char*>(source));
    char* to = static_cast<char*>(out);
    std::size_t inLeft = bytes;
    std::size_t outLeft = room;
    // iconv moves the pointers and lowers both counts as it goes, so input left over means an
    // incomplete conversion, and the room used up is the output size in bytes.
    if (iconv(cd, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) {
        return false;
    }
    *produced = room - outLeft;
    return true;
}

void EngineDecode(benchmark::State& state, const Encoding* e) {
    const std::string bytes = EngineBytes(*e);
    // No character takes fewer bytes in these encodings than it has UTF-16 units, so one unit per
    // byte is enough room.
    std::u16string out(bytes.size() + 1, u'\0');
    for (auto _ : state) {
        int n = e->decode(bytes.data(), static_cast<int>(bytes.size()), out.data(),
                          static_cast<int>(out.size()));
        // These two calls keep the compiler from dropping the conversion or its writes as unused.
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    // Decoding counts the encoded bytes read, on both sides, so the reported rates compare
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void IconvDecode(benchmark::State& state, const Encoding* e) {
    const std::string bytes = EngineBytes(*e);
    std::u16string out(bytes.size() + 1, u'\0');
    // Naming the byte order keeps iconv from writing a byte order mark, which would make the
    // result differ from the text.
    iconv_t cd = iconv_open("UTF-16LE", e->iconvName);
    std::size_t produced = 0;
    // The order matters: a failed iconv_open must be noticed before the descriptor is used. The
    // produced count is in bytes, hence the division by 2.
    if (cd == reinterpret_cast<iconv_t>(-1) ||
        !Iconv(cd, bytes.data(), bytes.size(), out.data(), out.size() * 2, &produced) ||
        std::u16string(out.data(), produced / 2) != Text()) {
        // After this call the loop below runs no iterations, so an invalid descriptor is not used
        // there either.
        state.SkipWithError("iconv does not give the same text");
    }
    for (auto _ : state) {
        Iconv(cd, bytes.data(), bytes.size(), out.data(), out.size() * 2, &produced);
        benchmark::DoNotOptimize(produced);
        benchmark::ClobberMemory();
    }
    // Only a descriptor that was really opened may be closed.
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(cd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void EngineEncode(benchmark::State& state, const Encoding* e) {
    const std::u16string& text = Text();
    // Four bytes per UTF-16 unit is ample: a single unit takes at most three in UTF-8 or EUC-JP
    // and two in Shift_JIS.
    std::string out(text.size() * 4, '\0');
    for (auto _ : state) {
        int n = e->encode(text.data(), static_cast<int>(text.size()), out.data(),
                          static_cast<int>(out.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    // Encoding counts its UTF-16 input, two bytes a unit, so 65,536 units count as 131,072 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
}

void IconvEncode(benchmark::State& state, const Encoding* e) {
    const std::u16string& text = Text();
    std::string out(text.size() * 4, '\0');
    iconv_t cd = iconv_open(e->iconvName, "UTF-16LE");
    std::size_t produced = 0;
    // The output buffer is larger than the result, so only the produced part is compared with the
    // engine's bytes.
    if (cd == reinterpret_cast<iconv_t>(-1) ||
        !Iconv(cd, text.data(), text.size() * 2, out.data(), out.size(), &produced) ||
        out.substr(0, produced) != EngineBytes(*e)) {
        state.SkipWithError("iconv does not give the same bytes");
    }
    for (auto _ : state) {
        Iconv(cd, text.data(), text.size() * 2, out.data(), out.size(), &produced);
        benchmark::DoNotOptimize(produced);
        benchmark::ClobberMemory();
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(cd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
}

// Before timing, for each encoding: iconv encodes the text to the engine's
// bytes, and both decode those bytes to the text.
void CompareOutputs() {
    const std::u16string& text = Text();
    for (const Encoding& e : kEncodings) {
        const std::string bytes = EngineBytes(e);
        std::u16string ours(bytes.size() + 1, u'\0');
        const int n = e.decode(bytes.data(), static_cast<int>(bytes.size()), ours.data(),
                               static_cast<int>(ours.size()));
        // A negative result counts as zero bytes, so a failed decode shows up as a mismatch
        // instead of turning into a huge unsigned length.
        BenchRequireSameBytes(ours.data(), n < 0 ? 0 : 2 * static_cast<std::size_t>(n), text.data(),
                              2 * text.size(), (std::string("decoding ") + e.name).c_str());
        iconv_t cd = iconv_open(e.iconvName, "UTF-16LE");
        BenchRequire(cd != reinterpret_cast<iconv_t>(-1), "iconv_open");
        std::string theirs(text.size() * 4, '\0');
        std::size_t produced = 0;
        BenchRequire(
            Iconv(cd, text.data(), text.size() * 2, theirs.data(), theirs.size(), &produced),
            "iconv encoding");
        iconv_close(cd);
        BenchRequireSameBytes(bytes.data(), bytes.size(), theirs.data(), produced,
                              (std::string("encoding ") + e.name).c_str());
        // The second descriptor converts the other way; the first is closed before its variable is
        // reused.
        cd = iconv_open("UTF-16LE", e.iconvName);
        BenchRequire(cd != reinterpret_cast<iconv_t>(-1), "iconv_open");
        std::u16string decoded(bytes.size() + 1, u'\0');
        BenchRequire(
            Iconv(cd, bytes.data(), bytes.size(), decoded.data(), decoded.size() * 2, &produced),
            "iconv decoding");
        iconv_close(cd);
        BenchRequireSameBytes(decoded.data(), produced, text.data(), 2 * text.size(),
                              (std::string("iconv decoding ") + e.name).c_str());
    }
}

// Prints as usual and keeps each run's fastest time for the ratio summary.
class RatioReporter : public FastestTimeReporter {
public:
    RatioReporter() : FastestTimeReporter(Clock::Real) {}

    void Finalize() override {
        // The usual closing output comes first, so the ratios stand last.
        ConsoleReporter::Finalize();
        std::printf("\nratio = iconv time / engine time (goal >= 2)\n");
        for (const auto& [name, engineTime] : times_) {
            const std::string prefix = "nbx/";
            // Starts from the engine's entries only, so each pair is printed once, and leaves out
            // times that cannot serve as a divisor.
            if (name.rfind(prefix, 0) != 0 || engineTime <= 0) {
                continue;
            }
            // The part after the prefix is the key to the other side: "nbx/decode/sjis" leaves
            // "decode/sjis", which is looked up as "iconv/decode/sjis".
            const std::string rest = name.substr(prefix.size());
            const auto other = times_.find("iconv/" + rest);
            // The other side is missing when a filter left it out or when it was skipped with an
            // error.
            if (other == times_.end()) {
                continue;
            }
            std::printf("  %-16s %6.2f\n", rest.c_str(), other->second / engineTime);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CompareOutputs();
    for (const Encoding& e : kEncodings) {
        const std::string decode = std::string("decode/") + e.name;
        const std::string encode = std::string("encode/") + e.name;
        // The address stays valid during the run because e refers to an element of the static
        // table, not to a copy. The names must keep the "nbx/" and "iconv/" prefixes that the
        // summary pairs up.
        benchmark::RegisterBenchmark(("nbx/" + decode).c_str(), EngineDecode, &e);
        benchmark::RegisterBenchmark(("iconv/" + decode).c_str(), IconvDecode, &e);
        benchmark::RegisterBenchmark(("nbx/" + encode).c_str(), EngineEncode, &e);
        benchmark::RegisterBenchmark(("iconv/" + encode).c_str(), IconvEncode, &e);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
