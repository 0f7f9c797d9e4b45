#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/entropy/gamma_context.h"
#include "codec/entropy/huffman_context.h"
#include "codec/entropy/order1_context.h"
#include "codec/entropy/tavik_decode_context.h"
#include "codec/entropy/tavik_encode_context.h"
#include "codec/entropy/tavik_n_bit_context.h"
#include "codec/tests/crypt_test_files.h"
#include "testing/adaptive_huffman_writer.h"
#include "testing/bit_writer.h"
#include "testing/memory_file_object.h"
#include "testing/xorshift_random.h"

namespace {

using nbx_test::MemoryFileObject;

using Bytes = std::vector<u8>;
using nbx_test::MemoryFile;
using TAVIK::ZGLAdaptiveTree;
using TAVIK::ZGLDecodeBitStream;
using TAVIK::ZGLEncodeBitStream;
using TAVIK::ZGLFrequencyModel;
using TAVIK::ZGLGammaDecodeContext;
using TAVIK::ZGLHuffmanDecodeContext;
using TAVIK::ZGLTAVIKDecodeContext;

// ---- bits ----

// A text of '0' and '1' (spaces ignored) packed into big-endian words.
Bytes PackBits(const std::string& text) {
    std::string bits;
    for (char c : text)
        if (c != ' ')
            bits += c;
    return nbx_test::PackBits(bits);
}

using nbx_test::Random;

// Skewed bytes with zero runs of every length, up to several hundred.
Bytes SampleBytes(std::size_t n, u32 seed) {
    Random r(seed);
    Bytes out;
    while (out.size() < n) {
        const u32 kind = r.Below(10);
        if (kind < 2) {
            out.insert(out.end(), r.Below(kind ? 400 : 4) + 1, 0);
        } else {
            const u32 x = r.Below(256);
            out.push_back(static_cast<u8>(kind < 8 ? 'a' + x % 8 : x));
        }
    }
    out.resize(n);
    return out;
}

// Reads `want` values through read(buffer, n) in requests of `request`,
// stopping at the first short result.
template <class T, class ReadFn>
std::vector<T> ReadAll(ReadFn read, std::size_t want, std::size_t request) {
    std::vector<T> out(want);
    std::size_t done = 0;
    while (done < want) {
        const u32 n = static_cast<u32>(std::min(request, want - done));
        const u32 got = read(out.data() + done, n);
        EXPECT_LE(got, n);
        done += got;
        if (got < n)
            break;
    }
    out.resize(done);
    return out;
}

// A decoding bit stream over bytes it owns.
struct BitSource {
    explicit BitSource(Bytes bytes, u32 readPiece = 0) : file(std::move(bytes)), stream(64) {
        file.SetReadPiece(readPiece);
        stream.source = &file;
    }
    MemoryFile file;
    ZGLDecodeBitStream stream;
};

// ---- gamma runs ----

// Writes values as the gamma context reads them: the first run's kind,
// then each run's length and its values (sign bit, magnitude).
std::string EncodeGammaRuns(const std::vector<int>& values) {
    nbx_test::BitWriter out;
    if (values.empty())
        return out.Text();
    out.Put(values[0] != 0 ? 1 : 0, 1);
    std::size_t i = 0;
    bool zeros = values[0] == 0;
    while (i < values.size()) {
        std::size_t j = i;
        while (j < values.size() && (values[j] == 0) == zeros)
            ++j;
        out.Gamma(static_cast<u32>(j - i));
        if (!zeros) {
            for (std::size_t k = i; k < j; ++k) {
                out.Put(values[k] < 0 ? 1 : 0, 1);
                out.Gamma(static_cast<u32>(values[k] < 0 ? -values[k] : values[k]));
            }
        }
        zeros = !zeros;
        i = j;
    }
    return out.Text();
}

TEST(GammaContext, HandComputedRuns) {
    // Kind 1, a run of 3 values (+5, -2, +7), then a run of 2 zeros.
    const std::string kBits = "1 110 0 10110 1 100 0 11110 100";
    auto spaceless = [](std::string s) {
        s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
        return s;
    };
    EXPECT_EQ(EncodeGammaRuns({5, -2, 7, 0, 0}), spaceless(kBits));

    BitSource in(PackBits(kBits));
    ZGLGammaDecodeContext context;
    context.bitStream = &in.stream;
    context.Initialize();
    i8 out[5] = {};
    EXPECT_EQ(context.DecodeBytes(out, 5), 5u);
    EXPECT_EQ(std::vector<i8>(out, out + 5), (std::vector<i8>{5, -2, 7, 0, 0}));
    // The zero run was used up: the next run is one of values again.
    EXPECT_EQ(context.runKind, ZGLGammaDecodeContext::kValueRun);
    EXPECT_EQ(context.remaining, 0u);
    // The rest of the word is padding zeros: a run of one value, sign 0,
    // magnitude 1.
    EXPECT_EQ(context.DecodeBytes(out, 1), 1u);
    EXPECT_EQ(out[0], 1);
}

TEST(GammaContext, RoundTripBytesAndWordsInAnyRequestSize) {
    Random r(7);
    std::vector<int> values(5000);
    for (int& v : values) {
        const u32 k = r.Below(6);
        v = k < 2 ? 0 : static_cast<int>(r.Below(k < 5 ? 9 : 127)) + 1;
        if (r.Below(2))
            v = -v;
    }
    const Bytes coded = PackBits(EncodeGammaRuns(values));
    for (std::size_t request : {1u, 3u, 64u, 5000u}) {
        BitSource in(coded, 5);
        ZGLGammaDecodeContext context;
        context.bitStream = &in.stream;
        context.Initialize();
        auto got =
            ReadAll<i8>([&](i8* b, u32 n) { return context.Read(b, n); }, values.size(), request);
        ASSERT_EQ(got.size(), values.size()) << request;
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(got[i], values[i]) << i;

        BitSource in16(coded);
        ZGLGammaDecodeContext words;
        words.bitStream = &in16.stream;
        words.Initialize();
        auto got16 = ReadAll<i16>([&](i16* b, u32 n) { return words.DecodeWords(b, n); },
                                  values.size(), request);
        ASSERT_EQ(got16.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(got16[i], values[i]) << i;
    }
}

TEST(GammaContext, DamagedAndMissingData) {
    struct Case {
        const char* name;
        std::vector<int> values;
        u32 want;
        bool words;
        std::vector<int> expected;
    };
    const Case cases[] = {
        // A magnitude of 256 is 0 in 8 bits: the call stops in front of it.
        {"byte magnitude 256", {3, 256, 4}, 3, false, {3}},
        {"word magnitude 65536", {3, 65536, 4}, 3, true, {3}},
        {"word magnitude 256 is fine", {3, -256, 4}, 3, true, {3, -256, 4}},
    };
    for (const Case& c : cases) {
        BitSource in(PackBits(EncodeGammaRuns(c.values)));
        ZGLGammaDecodeContext context;
        context.bitStream = &in.stream;
        context.Initialize();
        std::vector<int> got;
        if (c.words) {
            i16 out[8];
            const u32 n = context.DecodeWords(out, c.want);
            got.assign(out, out + n);
        } else {
            i8 out[8];
            const u32 n = context.DecodeBytes(out, c.want);
            got.assign(out, out + n);
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }

    // No data at all: kind 1 and nothing decoded.
    BitSource empty(Bytes{});
    ZGLGammaDecodeContext context;
    context.bitStream = &empty.stream;
    context.Initialize();
    EXPECT_EQ(context.runKind, ZGLGammaDecodeContext::kValueRun);
    i8 out[4];
    EXPECT_EQ(context.DecodeBytes(out, 4), 0u);

    // A stream cut inside a value keeps what came before it. A run of all
    // ones is a gamma code that never ends.
    BitSource ones(Bytes(8, 0xFF));
    ZGLGammaDecodeContext cut;
    cut.bitStream = &ones.stream;
    cut.Initialize();
    EXPECT_EQ(cut.DecodeBytes(out, 4), 0u);
}

// ---- adaptive Huffman ----

std::string HuffmanBits(const Bytes& data, bool independent) {
    nbx_test::BitWriter out;
    nbx_test::AdaptiveHuffmanWriter(independent).Write(out, data);
    return out.Text();
}

struct HuffmanReader {
    HuffmanReader(Bytes coded, bool independent, u32 readPiece = 0)
        : in(std::move(coded), readPiece) {
        context.bitStream = &in.stream;
        EXPECT_TRUE(context.ResetTrees(independent ? 1 : 0));
    }
    BitSource in;
    ZGLHuffmanDecodeContext context;
};

TEST(HuffmanContext, HandComputedSymbolsAndRuns) {
    // Shared trees. 'A' raw on the empty tree; 'A' as bit 0, after which it
    // outweighs the escape and the two swap places; the escape (now bit 0)
    // and 'B' raw; the escape (11), a zero raw and its run of 1 raw on the
    // empty run tree (gamma 1); 'B' (101); zero (110) and its run of 300:
    // the run tree's escape (1) and gamma(300).
    const std::string kBits =
        "01000001 0 0 01000010 "            // A A B
        "11 00000000 0 "                    // 0, run 1
        "101 "                              // B
        "110 1 1 01 01 11 01 11 11 01 00";  // 0, run 300
    Bytes expected = {'A', 'A', 'B', 0, 'B'};
    expected.insert(expected.end(), 300, 0);
    std::string spaceless = kBits;
    spaceless.erase(std::remove(spaceless.begin(), spaceless.end(), ' '), spaceless.end());
    EXPECT_EQ(HuffmanBits(expected, false), spaceless);

    HuffmanReader r(PackBits(kBits), false);
    u8 first;
    ASSERT_EQ(r.context.Read(&first, 1), 1u);
    EXPECT_EQ(first, 65);
    // The tree holds 'A' and the escape, one bit each.
    const ZGLAdaptiveTree& tree = r.context.treeBlock->trees[0];
    const i32 rootChild = tree.nodes[ZGLAdaptiveTree::kRoot].child;
    EXPECT_EQ(tree.nodes[rootChild].child, static_cast<i32>(ZGLAdaptiveTree::kLeafFlag | 65));
    EXPECT_EQ(tree.nodes[rootChild + 1].child, ZGLAdaptiveTree::kEscapeChild);
    // The rest across several reads, the long run split between them.
    auto rest =
        ReadAll<u8>([&](u8* b, u32 n) { return r.context.Read(b, n); }, expected.size() - 1, 7);
    EXPECT_EQ(rest, Bytes(expected.begin() + 1, expected.end()));
}

TEST(HuffmanContext, SharedTreesFreezeAndIndependentTreesNormalize) {
    // 'A' raw, then 'A' coded as bit 0 again and again.
    // After its second occurrence 'A' outweighs the escape and is bit 1.
    std::string bits = "01000001 0" + std::string(19999, '1');
    {
        HuffmanReader r(PackBits(bits), false);
        Bytes out(20001);
        EXPECT_EQ(r.context.Read(out.data(), 20001), 20001u);
        EXPECT_EQ(out, Bytes(20001, 'A'));
        EXPECT_EQ(r.context.treeBlock->trees[0].nodes[ZGLAdaptiveTree::kRoot].weight, 0x3FFF);
    }
    {
        // Independent: tree 0 learns 'A', then tree 'A' learns it too; from
        // then on tree 'A' codes it in one bit.
        bits = "01000001 01000001 0" + std::string(16380, '1');
        HuffmanReader r(PackBits(bits), true);
        const ZGLAdaptiveTree& tree = r.context.treeBlock->trees[static_cast<u8>('A')];
        Bytes out(16383);
        EXPECT_EQ(r.context.Read(out.data(), 16383), 16383u);
        // 'A' weighs 16382 and the escape 1.
        EXPECT_EQ(tree.nodes[ZGLAdaptiveTree::kRoot].weight, 0x3FFF);
        EXPECT_EQ(r.context.Read(out.data(), 1), 1u);
        // The root reached 16384: 'A' halved to 8192, the escape stays 1.
        EXPECT_EQ(tree.nodes[ZGLAdaptiveTree::kRoot].weight, 8193);
    }
}

TEST(HuffmanContext, RoundTripAndCutStreams) {
    for (bool independent : {false, true}) {
        const Bytes data = SampleBytes(20000, independent ? 3 : 4);
        const Bytes coded = PackBits(HuffmanBits(data, independent));
        for (std::size_t request : {1u, 100u, 20000u}) {
            HuffmanReader r(coded, independent, 13);
            auto got = ReadAll<u8>([&](u8* b, u32 n) { return r.context.Read(b, n); }, data.size(),
                                   request);
            ASSERT_EQ(got, data) << independent << " " << request;
        }
        // A stream cut at a word boundary gives a prefix. Escape symbols read
        // past the end (8 bits, no end check) add a few made-up bytes: the
        // last one, and a zero for the bits that were not there when its
        // tree is empty too.
        for (std::size_t words : {0u, 1u, 7u, 100u}) {
            Bytes cut(coded.begin(), coded.begin() + std::min(coded.size(), words * 4));
            HuffmanReader r(cut, independent);
            auto got =
                ReadAll<u8>([&](u8* b, u32 n) { return r.context.Read(b, n); }, data.size(), 4096);
            ASSERT_LT(got.size(), data.size());
            got.resize(got.size() > 3 ? got.size() - 3 : 0);
            const auto miss = std::mismatch(got.begin(), got.end(), data.begin());
            EXPECT_TRUE(miss.first == got.end())
                << words << " " << got.size() << " at " << (miss.first - got.begin());
        }
    }
}

TEST(HuffmanContext, ResetKeepsTheBlockAndStartsAgain) {
    const Bytes data = SampleBytes(3000, 9);
    const Bytes coded = PackBits(HuffmanBits(data, true));
    HuffmanReader r(coded, true);
    Bytes out(1000);
    ASSERT_EQ(r.context.Read(out.data(), 1000), 1000u);
    auto* block = r.context.treeBlock;
    // A new frame: same trees, reset, reading from the start again.
    BitSource again(coded);
    r.context.bitStream = &again.stream;
    ASSERT_TRUE(r.context.ResetTrees(1));
    EXPECT_EQ(r.context.treeBlock, block);
    auto got = ReadAll<u8>([&](u8* b, u32 n) { return r.context.Read(b, n); }, data.size(), 512);
    EXPECT_EQ(got, data);
    // Switching to shared trees after independent ones.
    BitSource shared(PackBits(HuffmanBits(data, false)));
    r.context.bitStream = &shared.stream;
    ASSERT_TRUE(r.context.ResetTrees(0));
    got = ReadAll<u8>([&](u8* b, u32 n) { return r.context.Read(b, n); }, data.size(), 512);
    EXPECT_EQ(got, data);
}

// ---- order-1 arithmetic ----

// Writes bytes or 16-bit values as the order-1 context reads them, through
// the range coder of the TAVIK codes.
class Order1Writer {
public:
    Order1Writer() {
        models_.resize(257);
        for (auto& m : models_)
            m.Initialize();
        low_.Initialize();
        high_.Initialize();
        run_.Initialize();
        current_ = &models_[0];
    }
    void Byte(const Bytes& data) {
        for (std::size_t i = 0; i < data.size();) {
            const u8 c = data[i++];
            Code(*current_, c);
            if (c == 0)
                i += ZeroRun(data, i);
            current_ = &models_[c];
        }
    }
    void Words(const std::vector<i16>& data) {
        for (std::size_t i = 0; i < data.size();) {
            const i16 v = data[i++];
            if (v < -128 || v > 127) {
                Code(*current_, ZGLFrequencyModel::kEscape);
                Code(high_, (v >> 8) & 0xFF);
                Code(low_, v & 0xFF);
                current_ = &models_[256];
                continue;
            }
            const u8 c = static_cast<u8>(v);
            Code(*current_, c);
            if (c == 0)
                i += ZeroRun(data, i);
            current_ = &models_[c];
        }
    }
    Bytes Finish() {
        coder_.Finish(out_);
        return PackBits(out_.Text());
    }

private:
    template <class V>
    std::size_t ZeroRun(const V& data, std::size_t from) {
        u32 r = 0;
        while (from + r < data.size() && data[from + r] == 0 && r < 255)
            ++r;
        Code(run_, static_cast<i32>(r));
        return r;
    }
    void Code(ZGLFrequencyModel& m, i32 symbol) {
        const i32 i = m.FindSymbol(symbol);
        ASSERT_GE(i, 0);
        coder_.EncodeSymbol(out_, m, static_cast<u32>(i), m.CumulativeCount(static_cast<u32>(i)));
    }

    std::vector<ZGLFrequencyModel> models_;
    ZGLFrequencyModel low_, high_, run_;
    ZGLFrequencyModel* current_;
    TAVIK::TAVIKRangeEncoder coder_;
    nbx_test::BitWriter out_;
};

struct Order1Reader {
    explicit Order1Reader(Bytes coded) : in(std::move(coded), 7), context(&in.stream) {
        EXPECT_TRUE(context.Prepare());
    }
    BitSource in;
    ZGLTAVIKDecodeContext context;
};

TEST(Order1Context, HandComputedCode) {
    // 'A' in the first model: low = ceil(65 * 0xFFFF / 257) = 0x40BF and
    // range 255, so eight bits leave the window; the code is those eight
    // zero bits, then high and low.
    Order1Writer w;
    w.Byte({'A'});
    EXPECT_EQ(w.Finish(), (Bytes{0x00, 0x00, 0x40, 0xBF, 0x00, 0x00, 0x00, 0x00}));

    // Code 0x40BF decodes 'A' and leaves 0; zeros then decode entry 0 of
    // each model: 0 in model 'A', a run of 0, and 'A' (now in front) in
    // model 0.
    Order1Reader r(Bytes{0x00, 0x00, 0x40, 0xBF, 0, 0, 0, 0, 0, 0, 0, 0});
    u8 out[3];
    ASSERT_EQ(r.context.Read(out, 3), 3u);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{'A', 0, 'A'}));
}

TEST(Order1Context, RoundTripAndMissingZeroBits) {
    const Bytes data = SampleBytes(30000, 5);
    Order1Writer w;
    w.Byte(data);
    const Bytes coded = w.Finish();
    for (std::size_t request : {1u, 77u, 30000u}) {
        Order1Reader r(coded);
        auto got =
            ReadAll<u8>([&](u8* b, u32 n) { return r.context.Read(b, n); }, data.size(), request);
        ASSERT_EQ(got, data) << request;
    }

    // Trailing zero bits may be missing: up to 255 of them are made up.
    Order1Writer z;
    z.Byte(Bytes{'x', 'y'});
    Bytes trimmed = z.Finish();
    while (!trimmed.empty() && trimmed.back() == 0)
        trimmed.pop_back();
    Order1Reader t(trimmed);
    u8 two[2];
    EXPECT_EQ(t.context.Read(two, 2), 2u);
    EXPECT_EQ(Bytes(two, two + 2), (Bytes{'x', 'y'}));

    // Without any data the code is all made-up zero bits: decoding stops
    // once 256 bits are missing, long before the request is met.
    Order1Reader none(Bytes{});
    Bytes out(10000);
    const u32 n = none.context.Read(out.data(), 10000);
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, 10000u);
    EXPECT_EQ(none.context.Read(out.data(), 10), 0u);
}

TEST(Order1Context, Words) {
    const std::vector<i16> values = {5,    -3,  0,   0,    0, -32767, 0x7FFF,
                                     -128, 127, 128, -129, 1, 0,      -1};
    Order1Writer w;
    w.Words(values);
    Order1Reader r(w.Finish());
    auto got =
        ReadAll<i16>([&](i16* b, u32 n) { return r.context.DecodeWords(b, n); }, values.size(), 3);
    EXPECT_EQ(got, values);

    // An escape with high byte 0x80 and low byte 0x01.
    Order1Writer e;
    e.Words({-32767});
    Order1Reader one(e.Finish());
    i16 v = 0;
    ASSERT_EQ(one.context.DecodeWords(&v, 1), 1u);
    EXPECT_EQ(v, -32767);
}

// ---- TAVIK-N over bit streams ----

Bytes EncodeOlder(const Bytes& data, std::size_t chunk) {
    MemoryFileObject out;
    auto context = std::make_unique<TAVIKEncodeContext>(0x4000);
    context->SetFile(&out);
    EXPECT_EQ(context->PrepareModelEncoding(), NBX_SUCCESS);
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        const u32 n = static_cast<u32>(std::min(chunk, data.size() - at));
        EXPECT_EQ(context->EncodeModelBytes(data.data() + at, n), n);
    }
    EXPECT_EQ(context->FinishModelCode(), NBX_SUCCESS);
    return out.Bytes();
}

Bytes EncodeNewer(const Bytes& data, std::size_t chunk) {
    MemoryFile out;
    ZGLEncodeBitStream bits(0x1000);
    bits.sink = &out;
    auto context = std::make_unique<TAVIK::ZGLTAVIKNEncodeContext>(&bits);
    EXPECT_TRUE(context->Prepare());
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        const u32 n = static_cast<u32>(std::min(chunk, data.size() - at));
        EXPECT_EQ(context->Write(data.data() + at, n), n);
    }
    EXPECT_EQ(context->Flush(), NBX_SUCCESS);
    return out.Bytes();
}

Bytes DecodeOlder(const Bytes& coded, std::size_t want) {
    MemoryFileObject in(coded);
    auto context = std::make_unique<TAVIKDecodeContext>();
    context->SetFile(&in);
    EXPECT_EQ(context->PrepareModelDecoding(), NBX_SUCCESS);
    return ReadAll<u8>([&](u8* b, u32 n) { return context->DecodeModelBytes(b, n); }, want, 4096);
}

Bytes DecodeNewer(const Bytes& coded, std::size_t want, std::size_t request = 4096) {
    BitSource in(coded, 11);
    auto context = std::make_unique<ZGLTAVIKNDecodeContext>(&in.stream);
    EXPECT_TRUE(context->Prepare());
    return ReadAll<u8>([&](u8* b, u32 n) { return context->Read(b, n); }, want, request);
}

TEST(TAVIKNBitContexts, BothGenerationsWriteTheSameBytesAndReadEachOther) {
    Bytes text;
    for (int i = 0; i < 400; ++i) {
        const std::string line =
            "line " + std::to_string(i % 37) + " of the stream, again and again\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    const Bytes inputs[] = {Bytes{}, Bytes{'x'}, text, SampleBytes(40000, 8), Bytes(5000, 0x55)};
    for (const Bytes& data : inputs) {
        for (std::size_t chunk : {std::size_t{1000}, std::size_t{1} << 20}) {
            const Bytes older = EncodeOlder(data, chunk);
            const Bytes newer = EncodeNewer(data, chunk);
            ASSERT_EQ(newer, older) << data.size() << " " << chunk;
            EXPECT_EQ(DecodeNewer(older, data.size(), 333), data);
            EXPECT_EQ(DecodeOlder(newer, data.size()), data);
        }
    }
}

TEST(TAVIKNBitContexts, EndsAndDamage) {
    const Bytes data = SampleBytes(10000, 2);
    const Bytes coded = EncodeNewer(data, 1 << 20);
    // The code carries no end mark: past its last bits the decoder goes on
    // with made-up zero bits, but only for a while.
    {
        BitSource in(coded);
        ZGLTAVIKNDecodeContext context(&in.stream);
        ASSERT_TRUE(context.Prepare());
        Bytes out(data.size() + 200000);
        const u32 n = context.Read(out.data(), static_cast<u32>(out.size()));
        ASSERT_GE(n, data.size());
        EXPECT_LT(n, out.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    }
    // Cut streams stop after at most 255 made-up bits.
    for (std::size_t keep : {0u, 4u, 100u, 1000u}) {
        const Bytes cut(coded.begin(), coded.begin() + std::min(keep, coded.size()));
        const Bytes got = DecodeNewer(cut, data.size() + 200000);
        EXPECT_LT(got.size(), data.size() + 200000) << keep;
    }
    Random r(3);
    for (int trial = 0; trial < 20; ++trial) {
        Bytes damaged = coded;
        damaged[r.Below(static_cast<u32>(damaged.size()))] ^= static_cast<u8>(1u << r.Below(8));
        const Bytes got = DecodeNewer(damaged, data.size() + 1000);
        EXPECT_LE(got.size(), data.size() + 1000);
    }
}

TEST(NewerContexts, ClassRecords) {
    ZGLTAVIKNDecodeContext decoder(nullptr);
    EXPECT_STREQ(decoder.GetClassName(), "ZGLTAVIKNDecodeContext");
    EXPECT_TRUE(decoder.IsKindOf(&ZGLTAVIKDecodeContext::classInfo));
    EXPECT_TRUE(decoder.IsKindOf(&TAVIK::ZGLAbstractDecodeContext::classInfo));
    EXPECT_TRUE(decoder.IsKindOf(&SSystem::SInputStream::classInfo));
    ZGLHuffmanDecodeContext huffman;
    EXPECT_STREQ(huffman.GetClassName(), "TAVIK::ZGLHuffmanDecodeContext");
    EXPECT_TRUE(huffman.IsKindOf(&ZGLGammaDecodeContext::classInfo));
    TAVIK::ZGLTAVIKNEncodeContext encoder(nullptr);
    EXPECT_STREQ(encoder.GetClassName(), "TAVIK::ZGLTAVIKNEncodeContext");
    EXPECT_TRUE(encoder.IsKindOf(&TAVIK::ZGLTAVIKEncodeContext::classInfo));
    EXPECT_TRUE(encoder.IsKindOf(&SSystem::SOutputStream::classInfo));
    // Nothing is decoded or encoded before preparation.
    u8 b[4];
    EXPECT_EQ(decoder.Read(b, 4), 0u);
    EXPECT_EQ(huffman.Read(b, 4), 0u);
    EXPECT_EQ(encoder.Write(b, 4), 0u);
}

}  // namespace
