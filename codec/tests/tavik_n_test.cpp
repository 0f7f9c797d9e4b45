/*
 * Drives the TAVIK-N coder and the bit-shuffle through their encode and decode contexts, with
 * in-memory files at both ends. Input comes mostly from seeded generators, so a failure repeats;
 * Encode turns it into a stream and Decode turns that back for comparison. For streams the encoder
 * would not choose, Crafter sends single symbols to a TAVIKNEncoder and keeps its model in step by
 * hand, while BitCollector gathers the bits. A context needs its file or neighbour context first,
 * then a prepare call, then data; an encoder's output is complete only after its finish call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/entropy/tavik_decode_context.h"
#include "codec/entropy/tavik_encode_context.h"
#include "testing/memory_file_object.h"
#include "testing/xorshift_random.h"

namespace {

using nbx_test::MemoryFileObject;

using Bytes = std::vector<u8>;
using TAVIK::ZGLFrequencyModel;

// ---- inputs ----

using nbx_test::Random;

Bytes RandomBytes(std::size_t n, u32 seed) {
    Random r(seed);
    Bytes out(n);
    for (u8& b : out)
        b = static_cast<u8>(r.Next() >> 7);
    return out;
}

// Text-like data: words of a fixed vocabulary, frequent ones more often, in
// sentences and lines.
Bytes MakeText(std::size_t n, u32 seed) {
    // Every syllable starts with a lower-case letter, which the capital at the start of a sentence
    // relies on.
    static const char* const kSyllables[] = {
        "ka",  "ne", "shi", "to",  "ri",  "ma",  "den",  "so", "ru",   "the", "and", "ing", "er",
        "on",  "al", "pro", "con", "ver", "sta", "tion", "re", "ment", "ly",  "ful", "ex",  "in",
        "tra", "mo", "lu",  "gi",  "ba",  "zen", "qua",  "ot", "ple",  "di",  "fe",  "wa"};
    constexpr u32 kSyllableCount = sizeof(kSyllables) / sizeof(kSyllables[0]);
    // The vocabulary has its own fixed seed, so texts made with different seeds share the same
    // 1500 words and differ only in how these are chosen and joined.
    Random vocabRandom(99);
    std::vector<std::string> vocabulary(1500);
    for (std::string& word : vocabulary) {
        const u32 syllables = 1 + vocabRandom.Below(3);
        for (u32 i = 0; i < syllables; ++i)
            word += kSyllables[vocabRandom.Below(kSyllableCount)];
    }
    Random r(seed);
    std::string text;
    u32 sentence = 0;
    while (text.size() < n) {
        const u32 words = 4 + r.Below(14);
        for (u32 w = 0; w < words; ++w) {
            // Cubing a uniform value favours the first words (roughly Zipf).
            const double u = r.Next() / 4294967296.0;
            // The index stays below 1500 because u is below 1. For u = 0.5 it is 0.125 * 1500 =
            // 187, so about half of the draws fall on the first 188 words. The word is a copy:
            // giving it a capital leaves the vocabulary as it was.
            std::string word = vocabulary[static_cast<std::size_t>(u * u * u * 1500)];
            if (w == 0)
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
            text += word;
            text += w + 1 == words ? (r.Below(5) == 0 ? "?" : ".") : (r.Below(9) == 0 ? ", " : " ");
        }
        text += ++sentence % 5 == 0 ? "\n" : " ";
    }
    // The loop stops only after a whole sentence, so the text is cut back to exactly n bytes,
    // perhaps in the middle of a word. For n = 0 the loop does not run and the result is empty.
    text.resize(n);
    return Bytes(text.begin(), text.end());
}

// ---- byte ends ----

Bytes Encode(const Bytes& data, std::size_t chunk = 1 << 20) {
    // One context takes all the data in calls of at most `chunk` bytes, so what the model learned
    // in one call carries over to the next. Empty data makes no call at all, yet the finish still
    // writes the coder's four-byte window.
    MemoryFileObject out;
    std::unique_ptr<TAVIKEncodeContext> context(new TAVIKEncodeContext(0x4000));
    context->SetFile(&out);
    EXPECT_EQ(context->PrepareModelEncoding(), NBX_SUCCESS);
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        const u32 n = static_cast<u32>(std::min(chunk, data.size() - at));
        EXPECT_EQ(context->EncodeModelBytes(data.data() + at, n), n);
    }
    // The finish has to come before the bytes are read from the file: until then the end of the
    // code is still inside the context.
    EXPECT_EQ(context->FinishModelCode(), NBX_SUCCESS);
    return out.Bytes();
}

// Decodes `want` bytes in requests of `request` bytes; stops at the first
// short result.
Bytes Decode(const Bytes& coded, std::size_t want, std::size_t request = 1 << 16,
             std::size_t readLimit = ~std::size_t{0}) {
    MemoryFileObject in(coded);
    // Limits how much a single read delivers; the default, the largest size_t, sets no limit in
    // practice.
    in.readPiece = readLimit;
    std::unique_ptr<TAVIKDecodeContext> context(new TAVIKDecodeContext);
    context->SetFile(&in);
    EXPECT_EQ(context->PrepareModelDecoding(), NBX_SUCCESS);
    Bytes out(want);
    std::size_t done = 0;
    while (done < want) {
        const u32 n = static_cast<u32>(std::min(request, want - done));
        const u32 got = context->DecodeModelBytes(out.data() + done, n);
        done += got;
        if (got < n)
            break;
    }
    // Drops the part that was never filled, so a decode that stops early differs from the expected
    // data in length instead of ending in zeros that might match.
    out.resize(done);
    return out;
}

std::string Hex(const Bytes& b) {
    std::string s;
    // Room for two digits, the space and the terminating zero. The space after the last byte
    // stays, so expected strings end in one too.
    char part[4];
    for (u8 byte : b) {
        std::snprintf(part, sizeof(part), "%02X ", byte);
        s += part;
    }
    return s;
}

// ---- a test-side driver that writes chosen symbol sequences ----

// Collects bits most significant first into whole 32-bit words.
struct BitCollector {
    Bytes bytes;
    // Between calls `count` is 0 to 31, the number of bits waiting in the low end of the
    // accumulator; a full word is moved to `bytes` at once.
    u32 accumulator = 0;
    u32 count = 0;
    void PutBits(u32 bits, u32 n) {
        for (u32 i = 0; i < n; ++i) {
            // The n bits are taken from the top of `bits`, not from the bottom:
            // PutBits(0xA0000000, 3) appends 1, 0, 1. n may be at most 32, or the shift count
            // would go below zero.
            accumulator = accumulator << 1 | (bits >> (31 - i) & 1);
            if (++count == 32) {
                for (int s = 24; s >= 0; s -= 8)
                    bytes.push_back(static_cast<u8>(accumulator >> s));
                count = 0;
                accumulator = 0;
            }
        }
    }
    Bytes Flush() {
        // Zeros fill up the last word: with 5 bits waiting, 27 are added and PutBits itself moves
        // the word out. With none waiting nothing is added, so a second call returns the same
        // bytes.
        if (count)
            PutBits(0, 32 - count);
        return bytes;
    }
};

// Writes literals and phrases as chosen by the test, keeping the model
// state exactly as a decoder evolves it, including forms that the encoder
// never writes.
class Crafter {
public:
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function with a value,
    // which a constructor does not allow.
    Crafter() { EXPECT_TRUE(encoder_.Prepare()); }

    void Literal(u8 b) {
        u32 depth;
        // The context has to be selected before the byte is appended: a decoder must choose the
        // same one while it does not yet know the byte.
        ZGLFrequencyModel* d = Model().SelectContext(&depth);
        if (d->FindSymbol(b) >= 0) {
            encoder_.EncodeSymbol(sink_, *d, b);
        } else {
            // A byte new to the context takes two symbols, the context's escape and then the byte
            // in the root. The context learns the byte only after that, since the decoder too
            // reads the escape from a model that lacks it.
            encoder_.EncodeSymbol(sink_, *d, ZGLFrequencyModel::kEscape);
            encoder_.EncodeSymbol(sink_, Model().Root(), b);
            EXPECT_TRUE(d->LearnSymbol(b));
        }
        Model().Append(b);
        // Grow gets the context and depth that were selected before the byte, and runs after
        // Append, the same order as in EncodeWithPlainSearch.
        Model().Grow(d, depth, b);
    }
    void Literals(const std::string& text) {
        for (char c : text)
            Literal(static_cast<u8>(c));
    }
    // The escapes that open a phrase; true when the context held more than
    // the root.
    void PhraseEscapes() {
        u32 depth;
        ZGLFrequencyModel* d = Model().SelectContext(&depth);
        // If the selected context is the root itself, this one escape is enough; otherwise the
        // root needs its own escape before the phrase index can follow.
        encoder_.EncodeSymbol(sink_, *d, ZGLFrequencyModel::kEscape);
        if (d != &Model().Root())
            encoder_.EncodeSymbol(sink_, Model().Root(), ZGLFrequencyModel::kEscape);
    }
    // A phrase as the decoder reads it: x = 0 repeats the last byte.
    void Phrase(u32 x, u32 length) {
        PhraseEscapes();
        encoder_.EncodeSymbol(sink_, Model().PhraseIndexModel(), static_cast<i32>(x));
        // The index decides which model codes the length: copies and runs keep separate length
        // models, so the index has to be written first.
        encoder_.EncodeSymbol(sink_, x ? Model().PhraseLengthModel() : Model().RunLengthModel(),
                              static_cast<i32>(length));
        // Taken before the loop, because each Append changes the last byte and the history that
        // the source position is looked up in.
        const u8 last = Model().LastByte();
        // The recent position is that of an earlier copy of the last byte, so the phrase starts
        // one byte after it; the mask wraps this at the end of the history. For x = 0 the loop
        // does not use the history.
        u32 from = (Model().RecentPosition(last, x) + 1) & TAVIK::kTAVIKNHistoryMask;
        for (u32 i = 0; i < length; ++i) {
            // Reading and appending go byte by byte, so a phrase longer than the distance to its
            // source reads bytes that it has just written. Phrases only append; Grow is called for
            // literals alone.
            const u8 b = x ? Model().History()[from] : last;
            from = (from + 1) & TAVIK::kTAVIKNHistoryMask;
            Model().Append(b);
        }
    }
    // The escape in the phrase-index model: the end of the code.
    void End() {
        PhraseEscapes();
        encoder_.EncodeSymbol(sink_, Model().PhraseIndexModel(), ZGLFrequencyModel::kEscape);
    }
    // The context's escape followed by a root literal, whether or not the
    // context already holds it.
    void EscapeTo(u8 b) {
        u32 depth;
        ZGLFrequencyModel* d = Model().SelectContext(&depth);
        // Leaves out the LearnSymbol, Append and Grow of Literal, so the history does not move
        // however often this is called.
        encoder_.EncodeSymbol(sink_, *d, ZGLFrequencyModel::kEscape);
        encoder_.EncodeSymbol(sink_, Model().Root(), b);
    }
    bool ContextHolds(u8 b) {
        u32 depth;
        // `depth` is set by the call on the left, which && evaluates first. A symbol found at
        // depth 0 does not count as held.
        return Model().SelectContext(&depth)->FindSymbol(b) >= 0 && depth > 0;
    }
    Bytes Finish() {
        // The encoder first puts its remaining bits into the sink; only then can the sink be
        // padded to a whole word.
        encoder_.Finish(sink_);
        return sink_.Flush();
    }
    // This is the encoder's own model, not a copy: what Crafter appends or grows here changes how
    // the next symbol is coded.
    TAVIK::TAVIKNModel& Model() { return encoder_.Model(); }

private:
    TAVIK::TAVIKNEncoder encoder_;
    BitCollector sink_;
};

std::string AsText(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// ---- the bit writer and reader ----

TEST(TavikContextTest, ClassRecords) {
    TAVIKEncodeContext encoder(16);
    TAVIKDecodeContext decoder;
    EXPECT_STREQ(encoder.GetClassName(), "TAVIKEncodeContext");
    EXPECT_STREQ(decoder.GetClassName(), "TAVIKDecodeContext");
}

TEST(TavikContextTest, BitWriterPacksBigEndianWords) {
    struct Case {
        std::vector<std::pair<u32, u32>> puts;
        Bytes expected;
    };
    // In the third case 3 + 16 bits leave room for 13 in the first word, so 0x12345678 is split:
    // its top 13 bits complete BF FF E2 46, and the other 19 give 8A CF 00 plus zero padding.
    // Without any bits the flush writes nothing.
    const Case cases[] = {
        {{{0x80000000u, 1}}, {0x80, 0, 0, 0}},
        {{{0x12345678u, 32}}, {0x12, 0x34, 0x56, 0x78}},
        {{{0xA0000000u, 3}, {0xFFFF0000u, 16}, {0x12345678u, 32}},
         {0xBF, 0xFF, 0xE2, 0x46, 0x8A, 0xCF, 0x00, 0x00}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        MemoryFileObject out;
        TAVIKEncodeContext context(16);
        context.SetFile(&out);
        for (const auto& [bits, n] : c.puts) {
            EXPECT_EQ(context.PutBits(bits, n), NBX_SUCCESS);
        }
        EXPECT_EQ(context.FlushBits(), NBX_SUCCESS);
        EXPECT_EQ(out.Bytes(), c.expected);
    }
}

TEST(TavikContextTest, ShortWritesAreReportedByTheFinish) {
    const Bytes text = MakeText(50000, 1);
    MemoryFileObject out;
    out.writeBudget = 100;
    TAVIKEncodeContext context(64);
    context.SetFile(&out);
    ASSERT_EQ(context.PrepareModelEncoding(), NBX_SUCCESS);
    // The count tells how many bytes were taken in, not how many reached the file, so it is
    // complete even though the file stops at 100 bytes. A caller learns of the loss from the
    // finish.
    EXPECT_EQ(context.EncodeModelBytes(text.data(), static_cast<u32>(text.size())), text.size());
    EXPECT_EQ(context.FinishModelCode(), NBX_FAILURE);
    EXPECT_LE(out.Bytes().size(), 100u);
}

TEST(TavikContextTest, BitReaderPadsShortDeliveries) {
    // Six bytes are one whole word and half of another. The second is read as 9A BC 00 00, so
    // after the 4 bits of 0x9 the other 28 are ABC0000, the last 16 of them padding.
    MemoryFileObject in(Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
    TAVIKDecodeContext context;
    context.SetFile(&in);
    EXPECT_EQ(context.GetBits(32), 0x12345678u);
    EXPECT_EQ(context.GetBits(4), 0x9u);
    EXPECT_EQ(context.GetBits(28), 0xABC0000u);
    EXPECT_EQ(context.GetBits(1), 0u);  // no data left
}

// ---- TAVIK-N ----

TEST(TavikNTest, HandComputedStreams) {
    // Empty: only the window, 16 bits of high and 16 of low.
    EXPECT_EQ(Hex(Encode({})), "00 00 00 00 ");
    // 'A' is entry 65 of 257 in the root: low = 65 * 0xFFFF / 257 = 0x40BF,
    // range 255; eight shifts move out eight 0-bits, leaving high 0x0040 and
    // low 0xBF00.
    EXPECT_EQ(Hex(Encode({'A'})), "00 00 40 BF 00 00 00 00 ");
    // Eight 0-bits, high 0x0040 and low 0xBF00 make the five bytes 00 00 40 BF 00, and three zero
    // bytes fill the second word. Given as literal bytes, the stream checks the decoder without
    // the encoder.
    EXPECT_EQ(Decode({0x00, 0x00, 0x40, 0xBF, 0x00, 0x00, 0x00, 0x00}, 1), Bytes({'A'}));
}

TEST(TavikNTest, CorpusRoundTrips) {
    const Bytes text = MakeText(300000, 2);
    Bytes runs;
    for (u32 i = 0; i < 70000; ++i)
        runs.push_back(static_cast<u8>("aaaaaaaaaabbbbbbbbbbbbbbbbccd"[i % 29]));
    const struct {
        const char* name;
        Bytes data;
        double maxRatio;  // coded size / plain size
    } corpus[] = {
        {"one byte", {0x7F}, 8.0},
        {"MiB of one byte", Bytes(1 << 20, 0xAB), 0.01},
        {"MiB random", RandomBytes(1 << 20, 3), 1.1},
        {"text", text, 0.45},
        {"runs over 64 KiB", runs, 0.02},
        {"zeros", Bytes(5000, 0), 0.05},
    };
    for (const auto& c : corpus) {
        const Bytes coded = Encode(c.data);
        EXPECT_EQ(coded.size() % 4, 0u) << c.name;
        ASSERT_GE(coded.size(), 4u);
        EXPECT_EQ(coded[0], 0) << c.name;  // the value never leaves the first interval
        EXPECT_EQ(coded[1], 0) << c.name;
        // The 8 extra bytes cover the window and the padding, which dominate short inputs: one
        // byte codes to 8 bytes and may take 8.0 * 1 + 8 = 16. For the text the limit is 0.45 *
        // 300000 + 8 = 135008.
        EXPECT_LE(static_cast<double>(coded.size()), c.maxRatio * c.data.size() + 8) << c.name;
        EXPECT_TRUE(Decode(coded, c.data.size()) == c.data) << c.name;
    }
}

// Every prefix decodes from exactly its own stream, also those whose last
// symbol needs no further bit after a word boundary.
TEST(TavikNTest, EveryPrefixDecodesFromItsExactStream) {
    const Bytes text = MakeText(1000, 4);
    // Each length up to 300 is tried, then every seventh; 300 + 100 * 7 = 1000, so the whole text
    // is tried as well.
    for (std::size_t n = 0; n <= text.size(); n += (n < 300 ? 1 : 7)) {
        const Bytes prefix(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(Decode(Encode(prefix), n), prefix) << n;
    }
}

// Long runs of a likely literal need no new bit per symbol; such a run may
// start right at a word boundary of the stream and must still decode.
TEST(TavikNTest, SymbolsNeedingNoBitsDecodeAtTheEndOfTheData) {
    for (u32 n = 1; n <= 400; ++n) {
        Crafter c;
        for (u32 i = 0; i < n; ++i)
            c.Literal(i % 50 == 7 ? 'b' : 'a');
        const Bytes coded = c.Finish();
        // Asks for exactly n bytes, since a larger request could also return bytes made up from
        // the padding after the last symbol.
        const Bytes decoded = Decode(coded, n);
        ASSERT_EQ(decoded.size(), n) << "stream of " << coded.size() << " bytes";
        for (u32 i = 0; i < n; ++i) {
            ASSERT_EQ(decoded[i], i % 50 == 7 ? 'b' : 'a') << n;
        }
    }
}

TEST(TavikNTest, ChunkingOfWritesAndReads) {
    const Bytes text = MakeText(90000, 5);
    for (const std::size_t writes : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        // The chunk size may change the code, as phrases stop at the end of a call, but each
        // stream must decode to the same text whatever the size of the read requests.
        const Bytes coded = Encode(text, writes);
        for (const std::size_t reads : {std::size_t{1}, std::size_t{333}, std::size_t{65536}}) {
            ASSERT_EQ(Decode(coded, text.size(), reads), text) << writes << " " << reads;
        }
    }
    // A source that delivers in small pieces pads each one: words only.
    const Bytes coded = Encode(text);
    // 20 bytes are five whole words, so no padding lands inside the stream. Pieces of 6 bytes
    // would each gain two zero bytes and shift everything after them out of place.
    EXPECT_EQ(Decode(coded, text.size(), 1 << 16, 4 * 5), text);
}

TEST(TavikNTest, ThreeByteTailIsPaddedWithZero) {
    // Find a stream that ends in a zero byte; without that byte the decoder
    // gets 3 bytes at the end and pads them.
    const Bytes text = MakeText(4000, 6);
    int checked = 0;
    for (std::size_t n = 100; n < text.size() && checked < 5; n += 37) {
        const Bytes prefix(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
        Bytes coded = Encode(prefix);
        if (coded.back() != 0)
            continue;
        coded.pop_back();
        EXPECT_EQ(Decode(coded, n), prefix) << n;
        ++checked;
    }
    // Makes sure that five such streams were really found; otherwise the loop could end without
    // having tested anything.
    EXPECT_EQ(checked, 5);
}

TEST(TavikNTest, PoolStopsAt2048Models) {
    const Bytes data = RandomBytes(1 << 19, 8);
    MemoryFileObject out;
    TAVIKEncodeContext encoder(0x4000);
    encoder.SetFile(&out);
    ASSERT_EQ(encoder.PrepareModelEncoding(), NBX_SUCCESS);
    EXPECT_EQ(encoder.EncodeModelBytes(data.data(), static_cast<u32>(data.size())), data.size());
    EXPECT_EQ(encoder.GetModelEncoder()->Model().PoolCount(), 2048u);
    // The pool is full by now, so this text must be coded with the models that exist: the count
    // stays at 2048 while coding goes on.
    const Bytes more = MakeText(100000, 9);
    EXPECT_EQ(encoder.EncodeModelBytes(more.data(), static_cast<u32>(more.size())), more.size());
    EXPECT_EQ(encoder.GetModelEncoder()->Model().PoolCount(), 2048u);
    ASSERT_EQ(encoder.FinishModelCode(), NBX_SUCCESS);

    MemoryFileObject in(out.Bytes());
    TAVIKDecodeContext decoder;
    decoder.SetFile(&in);
    ASSERT_EQ(decoder.PrepareModelDecoding(), NBX_SUCCESS);
    Bytes decoded(data.size() + more.size());
    ASSERT_EQ(decoder.DecodeModelBytes(decoded.data(), static_cast<u32>(decoded.size())),
              decoded.size());
    // The decoder has to stop at the same count as the encoder. If one side went on adding models,
    // the two would select different contexts and the rest would decode wrongly.
    EXPECT_EQ(decoder.GetModelDecoder()->Model().PoolCount(), 2048u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), decoded.begin()));
    EXPECT_TRUE(std::equal(more.begin(), more.end(), decoded.begin() + data.size()));
}

TEST(TavikNTest, RepeatsBecomePhrases) {
    std::string repeated;
    for (int i = 0; i < 200; ++i)
        repeated += "The quick brown fox jumps over the lazy dog. ";
    const Bytes data(repeated.begin(), repeated.end());
    const Bytes coded = Encode(data);
    // The input is 200 * 45 = 9000 bytes, so the limit is below 4.5 percent of it.
    EXPECT_LT(coded.size(), 400u);
    EXPECT_EQ(Decode(coded, data.size()), data);
}

TEST(TavikNTest, DecodingPastTheEndReturnsFewerBytes) {
    const Bytes text = MakeText(20000, 10);
    const Bytes coded = Encode(text);
    MemoryFileObject in(coded);
    TAVIKDecodeContext context;
    context.SetFile(&in);
    ASSERT_EQ(context.PrepareModelDecoding(), NBX_SUCCESS);
    Bytes out(text.size() + 100000);
    const u32 got = context.DecodeModelBytes(out.data(), static_cast<u32>(out.size()));
    // The stream holds no end mark, so the decoder may go on into the padding and return a few
    // bytes more than were coded. A caller has to know the plain length itself.
    ASSERT_GE(got, text.size());
    EXPECT_LT(got, out.size());
    EXPECT_TRUE(std::equal(text.begin(), text.end(), out.begin()));
    // Further requests dry up.
    u32 later = 0;
    for (int i = 0; i < 10; ++i)
        later += context.DecodeModelBytes(out.data(), 1000);
    // Ten full requests would give 10000 bytes, so a smaller sum proves that at least one came
    // back short; from then on the result must be 0.
    EXPECT_LT(later, 10000u);
    EXPECT_EQ(context.DecodeModelBytes(out.data(), 1000), 0u);
}

TEST(TavikNTest, DecoderReadsFormsTheEncoderNeverWrites) {
    {
        // The run form repeats the last byte.
        Crafter c;
        c.Literals("xQ");
        c.Phrase(0, 5);
        c.Literal('!');
        EXPECT_EQ(AsText(Decode(c.Finish(), 8)), "xQQQQQQ!");
    }
    {
        // A copy that overlaps what it produces repeats a pattern.
        Crafter c;
        c.Literals("abab");
        // Only two bytes, "ab", follow the first 'b' when the copy starts. The other four of the
        // six are read from the copy's own output.
        c.Phrase(2, 6);
        c.Literals("ok");
        EXPECT_EQ(AsText(Decode(c.Finish(), 12)),
                  "ababababab"
                  "ok");
    }
    {
        // Phrases may copy history that was never written: zeros.
        Crafter c;
        c.Phrase(1, 3);
        c.Literal('z');
        EXPECT_EQ(Decode(c.Finish(), 4), Bytes({0, 0, 0, 'z'}));
    }
}

TEST(TavikNTest, EscapeInThePhraseIndexEndsTheCode) {
    Crafter c;
    c.Literals("hello");
    c.End();
    const Bytes coded = c.Finish();
    MemoryFileObject in(coded);
    TAVIKDecodeContext context;
    context.SetFile(&in);
    ASSERT_EQ(context.PrepareModelDecoding(), NBX_SUCCESS);
    Bytes out(100);
    // The literals before the end code are all delivered, and the short count is the only sign of
    // the end in the result itself.
    EXPECT_EQ(context.DecodeModelBytes(out.data(), 100), 5u);
    EXPECT_TRUE(context.IsEnded());
    EXPECT_EQ(context.DecodeModelBytes(out.data(), 100), 0u);
    // Preparing again starts over (on the rest of the source: nothing).
    ASSERT_EQ(context.PrepareModelDecoding(), NBX_SUCCESS);
    EXPECT_FALSE(context.IsEnded());
}

TEST(TavikNTest, EscapeToASymbolTheContextHoldsIsDamage) {
    Crafter c;
    c.Literals("aa");
    // Checks the premise of the test: if the context did not hold 'a', the escape below would be a
    // normal way to code it.
    ASSERT_TRUE(c.ContextHolds('a'));
    for (int i = 0; i < 300; ++i)
        c.EscapeTo('a');  // the state is not advanced: the decoder must stop at the first
    const Bytes coded = c.Finish();
    MemoryFileObject in(coded);
    TAVIKDecodeContext context;
    context.SetFile(&in);
    ASSERT_EQ(context.PrepareModelDecoding(), NBX_SUCCESS);
    Bytes out(1000);
    // The two literals before the bad escape still count. IsEnded is true for damage as well as
    // for a proper end code, so only IsDamaged tells the two apart.
    EXPECT_EQ(context.DecodeModelBytes(out.data(), 1000), 2u);
    EXPECT_TRUE(context.IsEnded());
    EXPECT_TRUE(context.GetModelDecoder()->IsDamaged());
    EXPECT_EQ(context.DecodeModelBytes(out.data(), 1000), 0u);
}

TEST(TavikNTest, GarbageStreamsEndWithoutHarm) {
    Random r(12);
    for (int i = 0; i < 200; ++i) {
        Bytes garbage = RandomBytes(1 + r.Below(3000), r.Next());
        if (i % 2)
            garbage[0] = garbage[1] = 0;  // a plausible start
        MemoryFileObject in(garbage);
        TAVIKDecodeContext context;
        context.SetFile(&in);
        ASSERT_EQ(context.PrepareModelDecoding(), NBX_SUCCESS);
        Bytes out(1 << 16);
        bool shortResult = false;
        // 64 requests of 65536 bytes make up the 4 MiB, so a decoder that never ran dry would fail
        // the test instead of looping forever.
        for (int call = 0; call < 64 && !shortResult; ++call) {
            const u32 got = context.DecodeModelBytes(out.data(), static_cast<u32>(out.size()));
            ASSERT_LE(got, out.size());
            shortResult = got < out.size();
        }
        // A few KiB of noise run dry long before 4 MiB come out.
        EXPECT_TRUE(shortResult) << i;
    }
}

// ---- the bit-shuffle contexts and the chain of both ----

constexpr TVQBshfSettings kSettings{'#', 0xC3};

TEST(TavikShuffleTest, PartialBlockIsPaddedWithZeros) {
    Bytes plain(33);
    for (u32 i = 0; i < 33; ++i)
        plain[i] = static_cast<u8>(i * 7 + 1);
    MemoryFileObject out;
    TAVIKEncodeContext encoder(0x4000);
    encoder.SetFile(&out);
    ASSERT_EQ(encoder.PrepareBitShuffle("pw", kSettings), NBX_SUCCESS);
    EXPECT_EQ(encoder.EncodeShuffleBytes(plain.data(), 33), 33u);
    EXPECT_EQ(encoder.FinishShuffle(), NBX_SUCCESS);
    // 33 bytes are one block of 32 and one byte over; the finish fills the second block with 31
    // zeros. The decoder returns these as data, 64 bytes in all, so the true length has to be kept
    // elsewhere.
    ASSERT_EQ(out.Bytes().size(), 64u);
    EXPECT_NE(Bytes(out.Bytes().begin(), out.Bytes().begin() + 32),
              Bytes(plain.begin(), plain.begin() + 32));

    MemoryFileObject in(out.Bytes());
    TAVIKDecodeContext decoder;
    decoder.SetFile(&in);
    ASSERT_EQ(decoder.PrepareBitShuffle("pw", kSettings), NBX_SUCCESS);
    Bytes back(100);
    EXPECT_EQ(decoder.DecodeShuffleBytes(back.data(), 100), 64u);
    Bytes expected = plain;
    expected.resize(64, 0);
    back.resize(64);
    EXPECT_EQ(back, expected);
}

TEST(TavikShuffleTest, IncompleteLastBlockIsLost) {
    // 70 = 2 * 32 + 6: two blocks decode and the last 6 bytes are dropped without an error. A null
    // password is accepted here.
    Bytes coded(70, 0x5A);
    MemoryFileObject in(coded);
    TAVIKDecodeContext decoder;
    decoder.SetFile(&in);
    ASSERT_EQ(decoder.PrepareBitShuffle(nullptr, kSettings), NBX_SUCCESS);
    Bytes back(100);
    EXPECT_EQ(decoder.DecodeShuffleBytes(back.data(), 100), 64u);
    EXPECT_EQ(decoder.DecodeShuffleBytes(back.data(), 100), 0u);
}

TEST(TavikShuffleTest, WrongPasswordOrSettingsGiveOtherBytes) {
    const Bytes text = MakeText(1000, 13);
    MemoryFileObject out;
    TAVIKEncodeContext encoder(0x4000);
    encoder.SetFile(&out);
    ASSERT_EQ(encoder.PrepareBitShuffle("right", kSettings), NBX_SUCCESS);
    EXPECT_EQ(encoder.EncodeShuffleBytes(text.data(), static_cast<u32>(text.size())), text.size());
    ASSERT_EQ(encoder.FinishShuffle(), NBX_SUCCESS);
    const struct {
        const char* password;
        TVQBshfSettings settings;
        bool same;
    } cases[] = {
        {"right", kSettings, true},
        {"wrong", kSettings, false},
        {"right", TVQBshfSettings{'#', 0x00}, false},
    };
    for (const auto& c : cases) {
        MemoryFileObject in(out.Bytes());
        TAVIKDecodeContext decoder;
        decoder.SetFile(&in);
        // A wrong password or setting is not reported: preparing succeeds and the full count comes
        // back, and only the bytes differ.
        ASSERT_EQ(decoder.PrepareBitShuffle(c.password, c.settings), NBX_SUCCESS);
        Bytes back(text.size());
        ASSERT_EQ(decoder.DecodeShuffleBytes(back.data(), static_cast<u32>(back.size())),
                  back.size());
        EXPECT_EQ(back == text, c.same) << c.password;
    }
}

// The enciphered compressed form: TAVIK-N -> bit-shuffle -> file, and back.
TEST(TavikShuffleTest, CompressedThenEncipheredRoundTrip) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{200000}}) {
        const Bytes text = MakeText(size, 14);
        MemoryFileObject out;
        TAVIKEncodeContext shuffle(0x4000);
        shuffle.SetFile(&out);
        ASSERT_EQ(shuffle.PrepareBitShuffle("key", kSettings), NBX_SUCCESS);
        TAVIKEncodeContext model(0x4000);
        // The model context now passes its coded words to the shuffle context, which alone writes
        // to the file.
        model.SetNextContext(&shuffle);
        ASSERT_EQ(model.PrepareModelEncoding(), NBX_SUCCESS);
        EXPECT_EQ(model.Code(text.data(), static_cast<u32>(text.size())), text.size());
        // The order matters: finishing the model still sends its last words to the shuffle
        // context, whose own finish then pads and writes the last block.
        EXPECT_EQ(model.Finish(), NBX_SUCCESS);
        EXPECT_EQ(shuffle.Finish(), NBX_SUCCESS);
        EXPECT_EQ(out.Bytes().size() % 32, 0u);
        EXPECT_EQ(Decode(Encode(text), size).size(), size);

        MemoryFileObject in(out.Bytes());
        TAVIKDecodeContext unshuffle;
        unshuffle.SetFile(&in);
        ASSERT_EQ(unshuffle.PrepareBitShuffle("key", kSettings), NBX_SUCCESS);
        TAVIKDecodeContext unmodel;
        unmodel.SetSourceContext(&unshuffle);
        ASSERT_EQ(unmodel.PrepareModelDecoding(), NBX_SUCCESS);
        Bytes back(size);
        // The zeros that pad the last block follow the coded stream, so the request asks for
        // exactly `size` bytes and does not decode them as further symbols.
        EXPECT_EQ(unmodel.Decode(back.data(), static_cast<u32>(size)), size);
        EXPECT_EQ(back, text) << size;
    }
}

}  // namespace
