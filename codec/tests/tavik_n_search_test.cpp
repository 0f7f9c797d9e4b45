// The TAVIK-N encoder's phrase search against the plain search over every
// candidate: the same phrase at every step, and so the same code, on inputs
// that wrap the history several times.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/tests/tavik_n_search_model.h"
#include "testing/xorshift_random.h"

namespace tavik_n_search_test {
namespace {

using SearchBytes = std::vector<u8>;

// Every PutBits call, in order: two encoders that agree make the same calls.
struct PutBitsLog {
    std::vector<u64> calls;
    void PutBits(u32 bits, u32 n) { calls.push_back(u64{bits} << 8 | n); }
};

// n bytes drawn evenly from the first `symbols` bytes of alphabet.
SearchBytes Draw(std::size_t n, u32 seed, const char* alphabet, u32 symbols) {
    nbx_test::Random r(seed);
    SearchBytes out(n);
    for (u8& b : out)
        b = static_cast<u8>(alphabet[r.Below(symbols)]);
    return out;
}

SearchBytes Noise(std::size_t n, u32 seed) {
    nbx_test::Random r(seed);
    SearchBytes out(n);
    for (u8& b : out)
        b = static_cast<u8>(r.Next() >> 11);
    return out;
}

// Sixteen letters, 'y' every 300 bytes, and 'z' in the first 10,000 bytes
// and again only after 70,000: its oldest positions have been written over
// by then, with other bytes or, at a 'y' or 'z', by chance the same, and
// the later ones not yet.
SearchBytes RareBytes() {
    SearchBytes out = Draw(80000, 7, "abcdefghijklmnop", 16);
    nbx_test::Random r(8);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i % 300 == 0)
            out[i] = 'y';
        else if ((i < 10000 || i > 70000) && r.Below(40) == 0)
            out[i] = 'z';
    }
    return out;
}

// A 4 KiB block again and again with a few bytes changed each time: a
// position written over mostly gets its old byte back.
SearchBytes RepeatedBlock() {
    const SearchBytes block = Noise(4096, 9);
    nbx_test::Random r(10);
    SearchBytes out;
    for (u32 k = 0; k < 24; ++k) {
        SearchBytes copy = block;
        for (u32 j = 0; j < 40; ++j)
            copy[r.Below(4096)] = static_cast<u8>(r.Next());
        out.insert(out.end(), copy.begin(), copy.end());
    }
    return out;
}

SearchBytes Concat(SearchBytes a, const SearchBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(TavikNSearch, FindsThePlainSearchsPhraseAtEveryStep) {
    const struct {
        const char* name;
        SearchBytes data;
        u32 chunk;  // bytes per EncodeBytes call; phrases stop at its end
    } cases[] = {
        {"random bytes past the history's length", Noise(100000, 1), 1u << 20},
        {"four symbols", Draw(40000, 2, "abcd", 4), 777},
        {"text-like letters", Draw(40000, 3, "eeeeetttaaoinshrdlu  \n", 22), 4096},
        {"a rare byte back after the history wrapped", RareBytes(), 1u << 20},
        {"a block repeated with changes", RepeatedBlock(), 50000},
        {"zeros from the start, then noise", Concat(SearchBytes(3000, 0), Noise(3000, 4)),
         1u << 20},
        {"noise that starts with a zero", Concat(SearchBytes(1, 0), Noise(3000, 5)), 1u << 20},
        {"one value", SearchBytes(70000, 0xAB), 1000},
        {"three-byte calls", Draw(20000, 6, "abcab", 5), 3},
    };
    // The same two encoders for every case: preparing again must forget the
    // previous case.
    auto own = std::make_unique<TAVIK::TAVIKNEncoder>();
    auto plain = std::make_unique<TAVIK::TAVIKNEncoder>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(own->Prepare());
        ASSERT_TRUE(plain->Prepare());
        PutBitsLog ownLog;
        PutBitsLog plainLog;
        for (std::size_t at = 0; at < c.data.size(); at += c.chunk) {
            const u32 n = static_cast<u32>(std::min<std::size_t>(c.chunk, c.data.size() - at));
            own->EncodeBytes(ownLog, c.data.data() + at, n);
            const auto mismatch =
                nbx_test::EncodeWithPlainSearch(*plain, plainLog, c.data.data() + at, n);
            ASSERT_FALSE(mismatch.has_value())
                << "at byte " << at + mismatch->offset << ": length " << mismatch->length
                << " index " << mismatch->index << ", the plain search's length "
                << mismatch->plainLength << " index " << mismatch->plainIndex;
        }
        own->Finish(ownLog);
        plain->Finish(plainLog);
        EXPECT_TRUE(ownLog.calls == plainLog.calls);
        EXPECT_GT(ownLog.calls.size(), 0u);
    }
}

}  // namespace
}  // namespace tavik_n_search_test
