/*
 * Checks the inverse DCT, the inverse lapped transform, the cosine transforms and the sample
 * conversions against slow reference code written here with 64-bit or double arithmetic. Integer
 * kernels must match their reference bit for bit, and the float transforms must come within a
 * tolerance that grows with the size. The lapped reference ends in the DCT reference, so a mistake
 * in that one shows up in both groups. Named kernel tables run the variants on the same input.
 * Some tests change the process-wide processor word, and a scoped object puts it back when they
 * end, even on a failed assertion.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "base/system/library.h"
#include "base/system/processor.h"
#include "codec/transform/transform_cosine.h"
#include "codec/transform/transform_idct.h"
#include "codec/transform/transform_samples.h"

namespace {

using Block = std::array<i16, 64>;

// Restores the processor-feature word a test changed.
class ProcessorWord {
public:
    ProcessorWord() : saved_(vksGetEnabledProcessorType()) {}
    // A saved word of 0 is not written back. Detection runs instead, so the tests that follow
    // start with a filled-in feature word.
    ~ProcessorWord() { nbxSetProcessorType(saved_ ? saved_ : nbxDetectProcessorFeatures()); }
    void Set(u32 word) { nbxSetProcessorType(word); }

private:
    u32 saved_;
};

// ---- inverse DCT ----

i16 Saturate(i64 v) {
    // The clamp comes before the narrowing: 64906 gives 32767, where a bare cast would give -630.
    return static_cast<i16>(std::clamp<i64>(v, -32768, 32767));
}

// The two-pass formula with 64-bit sums. `wrap32` cuts each sum to 32 bits
// first, as the kernels' 32-bit accumulation does.
Block ReferenceIDCT(const Block& in, bool wrap32) {
    // Going through u32 keeps the low 32 bits, and the cast to i32 restores the sign, so a sum of
    // 2^31 comes back as -2^31. The shift that follows then works on the wrapped value.
    auto sum = [wrap32](i64 s) {
        return wrap32 ? static_cast<i64>(static_cast<i32>(static_cast<u32>(s))) : s;
    };
    Block temp{}, out{};
    for (int r = 0; r < 8; ++r)
        for (int n = 0; n < 8; ++n) {
            i64 s = 0;
            for (int k = 0; k < 8; ++k)
                s += static_cast<i64>(in[r * 8 + k]) * kTavikInverseDCTMatrix[n][k];
            // Output n of row r lands in row n, column r, so temp is transposed. The second pass
            // can then read along rows again while it really combines the input's rows, and its
            // own transposed store brings the block back to the original orientation.
            temp[n * 8 + r] = Saturate(sum(s) >> 14);
        }
    for (int r = 0; r < 8; ++r)
        for (int n = 0; n < 8; ++n) {
            i64 s = 0;
            for (int k = 0; k < 8; ++k)
                s += static_cast<i64>(temp[r * 8 + k]) * kTavikInverseDCTMatrix[n][k];
            out[n * 8 + r] = Saturate(sum(s) >> 16);
        }
    return out;
}

using BlockKernel = void (*)(i16*);

struct NamedKernel {
    const char* name;
    BlockKernel kernel;
};

std::vector<NamedKernel> IDCTKernels() {
    std::vector<NamedKernel> kernels = {{"plain", tavikInverseDCT8x8Plain},
                                        {"dispatch", tavikInverseDCT8x8}};
#if defined(__SSE2__)
    kernels.push_back({"sse2", tavikInverseDCT8x8SSE2});
#endif
    return kernels;
}

// Kernels work in place, so the block is taken by value. The caller's input stays intact for the
// next kernel in the table.
Block Transformed(BlockKernel kernel, Block b) {
    kernel(b.data());
    return b;
}

// Values lie in [-limit, limit - 1], so 32768 is the largest limit that fits i16 and it covers the
// whole range. Density is the rough percentage of nonzero coefficients. A value is drawn only for
// a chosen position, so changing the density also changes the random sequence that follows.
Block RandomBlock(std::mt19937& rng, int limit, int density) {
    std::uniform_int_distribution<int> value(-limit, limit - 1), pick(0, 99);
    Block b{};
    for (auto& v : b)
        v = pick(rng) < density ? static_cast<i16>(value(rng)) : 0;
    return b;
}

TEST(InverseDCTTest, MatchesTheTwoPassFormulaOnRandomBlocks) {
    std::mt19937 rng(1234);
    // Coefficients of at most 4096 in size keep both passes' sums within 32
    // bits (4096 x 91370 / 2^14 x 91370 < 2^31): the plain 64-bit formula is
    // the reference.
    for (int trial = 0; trial < 3000; ++trial) {
        // The limit cycles with period 3 and the density with period 2, so six trials in a row
        // cover each pairing of size with sparse and dense blocks.
        const int limit = trial % 3 == 0 ? 256 : (trial % 3 == 1 ? 1024 : 4096);
        const Block in = RandomBlock(rng, limit, trial % 2 ? 100 : 20);
        const Block expected = ReferenceIDCT(in, false);
        for (const auto& k : IDCTKernels())
            ASSERT_EQ(Transformed(k.kernel, in), expected) << k.name << " trial " << trial;
    }
}

// Full-range coefficients can pass 32 bits in a single sum: 32768 x 91370 is about 2.99e9, above
// 2^31. The reference therefore wraps the sums here, and a kernel that widened or saturated its
// accumulator would differ.
TEST(InverseDCTTest, FullRangeBlocksSumInThirtyTwoBitsAndSaturate) {
    std::mt19937 rng(99);
    ProcessorWord word;
    for (u32 features : {0u, NBX_CPU_SSE | NBX_CPU_SSE2}) {
        // The zero entry stands for "no SSE bits" and is set as the MMX word, so the word itself
        // is never 0 during the test.
        word.Set(features ? features : NBX_CPU_MMX);
        for (int trial = 0; trial < 2000; ++trial) {
            const Block in = RandomBlock(rng, 32768, 100);
            const Block expected = ReferenceIDCT(in, true);
            for (const auto& k : IDCTKernels())
                ASSERT_EQ(Transformed(k.kernel, in), expected) << k.name << " trial " << trial;
        }
    }
}

// By hand for output 0: (64 x 16385) >> 14 = 64 after the first pass, then (64 x 16385) >> 16 =
// 16. Both shifts drop the small excess of 16385 over 16384.
TEST(InverseDCTTest, DCOfSixtyFourGivesSixteenEverywhere) {
    Block in{};
    in[0] = 64;
    for (const auto& k : IDCTKernels()) {
        const Block out = Transformed(k.kernel, in);
        for (i16 v : out)
            ASSERT_EQ(v, 16) << k.name;
    }
}

TEST(InverseDCTTest, FirstPassOverflowSaturatesInsteadOfWrapping) {
    // Row 0 = (32767, 32767, 0...): the first pass gives (32767 x 32454) >> 14
    // = 64906 for output 0, which must become 32767 (a wrap would give -630).
    Block in{};
    in[0] = 32767;
    in[1] = 32767;
    // Output 0's sum, 1063420218, still fits 32 bits, so what overflows is the narrowing to 16
    // bits and the unwrapped reference applies.
    const Block expected = ReferenceIDCT(in, false);
    for (const auto& k : IDCTKernels())
        EXPECT_EQ(Transformed(k.kernel, in), expected) << k.name;
    // Output (0, 0) is then (32767 x 16385) >> 16 = 8191.
    const Block out = Transformed(tavikInverseDCT8x8, in);
    EXPECT_EQ(out[0], (32767 * 16385) >> 16);
}

// ---- inverse lapped transform ----

// The steps with wide arithmetic and explicit 16-bit cuts.
struct ReferenceLOT {
    // Keeps the low 16 bits, so 32768 becomes -32768. The lapped steps wrap in this way, unlike
    // the DCT passes, which saturate.
    static i16 Cut(i64 v) { return static_cast<i16>(static_cast<u16>(static_cast<u64>(v))); }
    static i16 Mul(i64 a, i64 x, i64 b, i64 y) {
        const i64 p = a * x + b * y;
        // floor division by 2^14
        return Cut(p >= 0 ? p / 16384 : -((-p + 16383) / 16384));
    }
    // Turns the odd entries 1, 3, 5 and 7 of a line in place; s is 8 for a column and 1 for a row.
    // Three plane rotations run in a fixed order, (5, 7), (3, 5), (1, 3), each using a result of
    // the one before. The copies a, b, c and n1 hold values that would otherwise be overwritten
    // before their second use. Each result is cut to 16 bits at once, so rounding and wrapping
    // build up step by step.
    static void Rotate(i16* v, int s) {
        i64 r1 = v[s], r3 = v[3 * s], r5 = v[5 * s], r7 = v[7 * s];
        const i64 a = r5;
        r5 = Mul(15897, r7, 3965, a);
        r7 = Mul(3965, r7, -15897, a);
        const i64 b = r5;
        r5 = Mul(7552, b, -14540, r3);
        r3 = Mul(14540, b, 7552, r3);
        const i64 c = r3;
        const i64 n1 = Mul(12034, c, 11118, r1);
        r3 = Mul(11118, c, -12034, r1);
        r1 = n1;
        v[s] = static_cast<i16>(r1);
        v[3 * s] = static_cast<i16>(r3);
        v[5 * s] = static_cast<i16>(r5);
        v[7 * s] = static_cast<i16>(r7);
    }
    // Halves with rounding down: -1 gives -1 and -3 gives -2.
    static i64 Half(i64 v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }
    // Overlaps one pair with the value carried from the neighbouring block. The old entry must be
    // read before the pair's sum replaces it for the next block. With e = 3, o = 0 and entry = 0,
    // the entry becomes 3, e becomes 1 and o becomes -2. The halving is done on the wide value,
    // and the cut to 16 bits comes last.
    static void Pair(i16& e, i16& o, i16& entry) {
        const i64 s = i64{e} + o, d = i64{e} - o, t = entry;
        entry = Cut(s);
        e = Cut(Half(t + d));
        o = Cut(Half(t - d));
    }
    // The order matters: columns are rotated and overlapped with top before rows are rotated and
    // overlapped with left, so left receives values that top has already changed. Of the 64
    // entries in each array, top uses its even rows and left its even columns; the others stay
    // untouched.
    static void Apply(Block& b, i16* left, i16* top) {
        for (int k = 0; k < 8; ++k)
            Rotate(&b[k], 8);
        for (int p = 0; p < 4; ++p)
            for (int k = 0; k < 8; ++k)
                Pair(b[16 * p + k], b[16 * p + 8 + k], top[16 * p + k]);
        for (int j = 0; j < 8; ++j)
            Rotate(&b[8 * j], 1);
        for (int j = 0; j < 8; ++j)
            for (int q = 0; q < 4; ++q)
                Pair(b[8 * j + 2 * q], b[8 * j + 2 * q + 1], left[8 * j + 2 * q]);
        b = ReferenceIDCT(b, true);
    }
};

TEST(InverseLOTTest, ZeroEntriesHalveEachPairAndCarryTheSums) {
    // Only in[0][0] = 64: rows (0, 1) of column 0 become (32, -32) with top[0]
    // = 64; then columns (0, 1) of row 0 become (16, -16) with left[0] = 32
    // and of row 1 (-16, 16) with left[8] = -32.
    std::array<i16, 64> left{}, top{};
    Block b{};
    b[0] = 64;
    tavikInverseLOT8x8(b.data(), left.data(), top.data());
    // The expected block is passed through the library's own DCT, so this test pins down the
    // overlap arithmetic and the carried entries, not the DCT.
    Block pre{};
    pre[0] = 16;
    pre[1] = -16;
    pre[8] = -16;
    pre[9] = 16;
    EXPECT_EQ(b, Transformed(tavikInverseDCT8x8, pre));
    std::array<i16, 64> expectedTop{}, expectedLeft{};
    expectedTop[0] = 64;
    expectedLeft[0] = 32;
    expectedLeft[8] = -32;
    EXPECT_EQ(top, expectedTop);
    EXPECT_EQ(left, expectedLeft);

    // An empty next block takes the carried sums: rows (0, 1) of column 0 are
    // (32, 32); row 0 becomes (32, 0) with t = 32, row 1 (0, -32) with t = -32.
    Block next{};
    tavikInverseLOT8x8(next.data(), left.data(), top.data());
    Block pre2{};
    pre2[0] = 32;
    pre2[9] = -32;
    EXPECT_EQ(next, Transformed(tavikInverseDCT8x8, pre2));
    // The empty block has no column sums of its own, so top drops to 0. The left entries are 32 +
    // 0 in both rows, because column 0 was already filled from top when the rows were paired.
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(left[0], 32);
    EXPECT_EQ(left[8], 32);
}

TEST(InverseLOTTest, OddRowRotationsByHand) {
    // Column 0, row 7 = 1000: r5 = 15897000 >> 14 = 970, r7 = 3965000 >> 14 =
    // 242; r5 = 7325440 >> 14 = 447, r3 = 14103800 >> 14 = 860; r1 =
    // 10349240 >> 14 = 631, r3 = 9561480 >> 14 = 583. Rows 1, 3, 5, 7 then
    // meet rows 0, 2, 4, 6 (zero) in the overlap step.
    std::array<i16, 64> left{}, top{};
    Block b{};
    b[56] = 1000;
    tavikInverseLOT8x8(b.data(), left.data(), top.data());
    // With the even rows zero, each pair's sum is just its rotated odd row, so top exposes the
    // four rotation results directly, before any halving or DCT.
    EXPECT_EQ(top[0], 631);
    EXPECT_EQ(top[16], 583);
    EXPECT_EQ(top[32], 447);
    EXPECT_EQ(top[48], 242);
}

TEST(InverseLOTTest, MatchesTheStepsOnRandomBlockRows) {
    std::mt19937 rng(77);
    for (int trial = 0; trial < 200; ++trial) {
        const int limit = trial % 2 ? 32768 : 1024;
        // Both carried arrays start at zero and pass from block to block within a trial. They are
        // compared after each block, so a wrong carry is reported where it arises. The full-range
        // trials also reach the 16-bit wraps.
        std::array<i16, 64> left{}, top{}, refLeft{}, refTop{};
        // A row of blocks sharing the left entry, each with its own top entry
        // carried from a block above.
        for (int block = 0; block < 6; ++block) {
            Block b = RandomBlock(rng, limit, 60);
            Block expected = b;
            ReferenceLOT::Apply(expected, refLeft.data(), refTop.data());
            tavikInverseLOT8x8(b.data(), left.data(), top.data());
            ASSERT_EQ(b, expected) << "trial " << trial << " block " << block;
            ASSERT_EQ(left, refLeft);
            ASSERT_EQ(top, refTop);
        }
    }
}

// ---- cosine tables and float transforms ----

TEST(CosineTablesTest, HoldTheCosinesTheyStandFor) {
    const TavikCosineTables& t = tavikGetCosineTables();
    const double pi = std::numbers::pi;
    EXPECT_DOUBLE_EQ(t.cosQuarterPi, std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(t.twoCosQuarterPi, std::sqrt(2.0));
    for (u32 i = 1; i <= 11; ++i)
        for (u32 k = 0; k < (1u << i); ++k)
            ASSERT_NEAR(t.Table(i)[k], std::cos((2 * k + 1) * pi / std::ldexp(1.0, i + 2)), 2e-7)
                << "T" << i << "[" << k << "]";
    // The table ends get a relative check. The last cosine is about 3.8e-4, where the absolute
    // 2e-7 above would let through an error of one part in about 2000.
    EXPECT_FLOAT_EQ(t.Table(1)[0], static_cast<float>(std::cos(pi / 8)));
    EXPECT_FLOAT_EQ(t.Table(11)[2047], static_cast<float>(std::cos(4095 * pi / 8192)));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Column 0 of p holds 0.5 instead of 1. Apart from that halving, q is p transposed.
            EXPECT_NEAR(t.p[i][j], std::cos((2 * i + 1) * j * pi / 8) * (j ? 1 : 0.5), 1e-7);
            EXPECT_NEAR(t.q[i][j], std::cos(i * (2 * j + 1) * pi / 8), 1e-7);
        }
    EXPECT_EQ(&tavikGetCosineTables(), &t);
}

TEST(CosineTablesTest, TheLibraryStartUpBuildsThem) {
    // The codec registers its table builder with the start-up.
    const NBXStartupTableHook hook = nbxSetStartupTableHook(nullptr);
    EXPECT_NE(hook, nullptr);
    nbxSetStartupTableHook(hook);
    if (hook)
        hook();
    EXPECT_DOUBLE_EQ(tavikGetCosineTables().cosQuarterPi, std::sqrt(0.5));
}

// Plain O(N^2) cosine sum with full weight on the k = 0 term and no scaling.
std::vector<double> BruteInverse(const std::vector<float>& X) {
    const std::size_t N = X.size();
    std::vector<double> x(N);
    for (std::size_t l = 0; l < N; ++l) {
        double s = 0;
        for (std::size_t k = 0; k < N; ++k)
            s += X[k] * std::cos((2.0 * l + 1) * k * std::numbers::pi / (2.0 * N));
        x[l] = s;
    }
    return x;
}

// Halving the k = 0 term gives all terms the same weight, so BruteInverse of this result is x
// times N/2. For x = (1, 0): X = (0.5, 0.7071), and the inverse gives (1, 0), as N/2 is 1.
std::vector<double> BruteForward(const std::vector<float>& x) {
    const std::size_t N = x.size();
    std::vector<double> X(N);
    for (std::size_t k = 0; k < N; ++k) {
        double s = 0;
        for (std::size_t l = 0; l < N; ++l)
            s += x[l] * std::cos((2.0 * l + 1) * k * std::numbers::pi / (2.0 * N));
        X[k] = k == 0 ? s / 2 : s;
    }
    return X;
}

std::vector<float> RandomFloats(std::mt19937& rng, std::size_t n) {
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    std::vector<float> v(n);
    for (auto& x : v)
        x = d(rng);
    return v;
}

using InverseKernel = void (*)(float*, const float*, i32, float*, u32);
using ForwardKernel = void (*)(float*, i32, float*, float*, u32);

TEST(CosineTransformTest, InverseMatchesTheCosineSumAtEverySize) {
    std::mt19937 rng(5);
    const std::pair<const char*, InverseKernel> kernels[] = {{"plain", tavikCosineTransformPlain},
                                                             {"sse", tavikCosineTransformSSE},
                                                             {"dispatch", tavikCosineTransform}};
    for (u32 n = 1; n <= kTavikCosineMaxDegree; ++n) {
        const std::size_t N = std::size_t{1} << n;
        for (i32 stride : {1, 3}) {
            const std::vector<float> X = RandomFloats(rng, N);
            // The gaps hold 12345, so a kernel that ignores the stride picks up values far outside
            // the tolerance.
            std::vector<float> strided(N * stride, 12345.0f);
            for (std::size_t k = 0; k < N; ++k)
                strided[k * stride] = X[k];
            const std::vector<double> expected = BruteInverse(X);
            // Inputs reach 1000 in size, so a sum can reach 1000 x N; the tolerance is 1e-5 of
            // that, or 0.08 for N = 8.
            const double tolerance = 1e-5 * 1000 * N;
            for (const auto& [name, kernel] : kernels) {
                std::vector<float> out(N + 1, -7.0f), work(N);
                kernel(out.data(), strided.data(), stride, work.data(), n);
                for (std::size_t l = 0; l < N; ++l)
                    ASSERT_NEAR(out[l], expected[l], tolerance) << name << " n=" << n << " " << l;
                EXPECT_EQ(out[N], -7.0f) << name << ": wrote past N values";
            }
        }
    }
}

TEST(CosineTransformTest, ForwardMatchesTheCosineSumAndInvertsToHalfN) {
    std::mt19937 rng(6);
    const std::pair<const char*, ForwardKernel> kernels[] = {
        {"plain", tavikForwardCosineTransformPlain},
        {"sse", tavikForwardCosineTransformSSE},
        {"dispatch", tavikForwardCosineTransform}};
    for (u32 n = 1; n <= kTavikCosineMaxDegree; ++n) {
        const std::size_t N = std::size_t{1} << n;
        for (i32 stride : {1, 2}) {
            const std::vector<float> x = RandomFloats(rng, N);
            const std::vector<double> expected = BruteForward(x);
            const double tolerance = 1e-5 * 1000 * N;
            for (const auto& [name, kernel] : kernels) {
                // The forward kernels take a non-const input pointer, so each one gets a fresh
                // copy of x.
                std::vector<float> in = x, work(N), out(N * stride, 999.0f);
                kernel(out.data(), stride, in.data(), work.data(), n);
                std::vector<float> packed(N);
                for (std::size_t k = 0; k < N; ++k)
                    packed[k] = out[k * stride];
                for (std::size_t k = 0; k < N; ++k)
                    ASSERT_NEAR(packed[k], expected[k], tolerance)
                        << name << " n=" << n << " " << k;
                if (stride == 2) {
                    EXPECT_EQ(out[1], 999.0f) << name << ": wrote between the strided outputs";
                }
                std::vector<float> back(N);
                tavikCosineTransform(back.data(), packed.data(), 1, work.data(), n);
                // Each coefficient may be off by the tolerance and the inverse adds up N of them,
                // hence the extra factor N.
                for (std::size_t l = 0; l < N; ++l)
                    ASSERT_NEAR(back[l], x[l] * (N / 2.0), tolerance * N) << name << " n=" << n;
            }
        }
    }
}

// ---- sample routines ----

std::vector<float> AwkwardFloats(std::mt19937& rng, std::size_t n) {
    // Rounding ties, values on both sides of the 8-bit and 16-bit limits, magnitudes beyond i32,
    // infinities and NaN.
    const float special[] = {0.5f,
                             1.5f,
                             2.5f,
                             -0.5f,
                             -1.5f,
                             127.5f,
                             128.5f,
                             254.5f,
                             255.5f,
                             -128.5f,
                             -129.0f,
                             32767.4f,
                             32767.6f,
                             -32768.6f,
                             1e10f,
                             -1e10f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    std::uniform_real_distribution<float> wide(-40000.0f, 40000.0f), narrow(-300.0f, 300.0f);
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        // About a quarter of the values are special, a quarter span past the 16-bit range, and
        // half span just past the byte ranges.
        const u32 r = rng() % 4;
        v[i] = r == 0 ? special[rng() % std::size(special)] : (r == 1 ? wide(rng) : narrow(rng));
    }
    return v;
}

TEST(SampleRoutinesTest, RoundingAndClampingEdgeCases) {
    const float in[] = {
        32767.4f, 32767.6f, -32768.6f, 0.5f, 1.5f, -2.5f, std::numeric_limits<float>::quiet_NaN()};
    // Ties go to the even neighbour: 0.5 gives 0, 1.5 gives 2 and -2.5 gives -2. NaN converts to
    // INT32_MIN, which then saturates to -32768.
    const i16 expected16[] = {32767, 32767, -32768, 0, 2, -2, -32768};
    const float bytesIn[] = {-0.6f, 0.5f, 254.5f, 255.7f, 300.0f, -1.0f, 127.5f, -128.5f};
    // Rounding comes before clamping: 255.7 becomes 256 and then 255, and -0.6 becomes -1, which
    // is 0 as u8 but stays -1 as i8.
    const u8 expectedU8[] = {0, 0, 254, 255, 255, 0, 128, 0};
    const i8 expectedI8[] = {-1, 0, 127, 127, 127, -1, 127, -128};
    for (u32 features : {u32{NBX_CPU_MMX}, NBX_CPU_SSE | NBX_CPU_SSE2}) {
        ProcessorWord word;
        word.Set(features);
        i16 out16[7];
        tavikFloatToInt16(out16, 1, in, 7);
        EXPECT_EQ(0, std::memcmp(out16, expected16, sizeof out16)) << features;
        u8 u[8];
        i8 s[8];
        tavikFloatToUint8(u, bytesIn, 8);
        tavikFloatToInt8(s, bytesIn, 8);
        EXPECT_EQ(0, std::memcmp(u, expectedU8, 8)) << features;
        EXPECT_EQ(0, std::memcmp(s, expectedI8, 8)) << features;
        EXPECT_EQ(tavikRoundFloat(2.5f), 2);
        EXPECT_EQ(tavikRoundFloat(-3.5f), -4);
        EXPECT_EQ(tavikRoundFloat(3e9f), INT32_MIN);
        EXPECT_EQ(tavikRoundFloat(std::numeric_limits<float>::quiet_NaN()), INT32_MIN);
        EXPECT_EQ(tavikRoundDouble(2.5), 2);
        // This is 2^52 + 1, where neighbouring doubles are 1 apart. Rounding by adding 0.5 would
        // itself tie and give 2^52 + 2.
        EXPECT_EQ(tavikRoundDouble(4503599627370497.0), 4503599627370497);
        EXPECT_EQ(tavikRoundDouble(-0.5), 0);
        // 1e19 is above 2^63, so the out-of-range result INT64_MIN is expected.
        EXPECT_EQ(tavikRoundDouble(1e19), INT64_MIN);
    }
}

TEST(SampleRoutinesTest, SSEKernelsGiveThePlainResults) {
    using namespace tavik_samples;
    std::mt19937 rng(8);
    // Counts of zero, below, at and just past multiples of 8 cover empty input, whole groups and
    // leftover tails.
    for (u32 count : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 63u, 200u}) {
        const std::vector<float> in = AwkwardFloats(rng, count);
        for (i32 step : {1, 3}) {
            // The extra last element and the gaps between strided outputs start at 77 in both
            // buffers, so a stray write by one kernel breaks the comparison.
            std::vector<i16> a(count * step + 1, 77), b(count * step + 1, 77);
            FloatToInt16Plain(a.data(), step, in.data(), count);
            FloatToInt16SSE(b.data(), step, in.data(), count);
            ASSERT_EQ(a, b) << count << " step " << step;
        }
        std::vector<u8> ua(count + 1, 5), ub(count + 1, 5);
        FloatToUint8Plain(ua.data(), in.data(), count);
        FloatToUint8SSE(ub.data(), in.data(), count);
        ASSERT_EQ(ua, ub) << count;
        std::vector<i8> sa(count + 1, 5), sb(count + 1, 5);
        FloatToInt8Plain(sa.data(), in.data(), count);
        FloatToInt8SSE(sb.data(), in.data(), count);
        ASSERT_EQ(sa, sb) << count;

        std::vector<u8> bytes(count);
        for (auto& v : bytes)
            v = static_cast<u8>(rng());
        std::vector<float> fa(count + 1, 3.0f), fb(count + 1, 3.0f);
        Uint8ToFloatPlain(fa.data(), bytes.data(), count);
        Uint8ToFloatSSE(fb.data(), bytes.data(), count);
        ASSERT_EQ(fa, fb);
        for (u32 i = 0; i < count; ++i)
            ASSERT_EQ(fa[i], static_cast<float>(bytes[i]));
        // The same bytes are read again as signed values, so 200 becomes -56. The float buffers
        // are reused, and their last element still guards the end.
        Int8ToFloatPlain(fa.data(), reinterpret_cast<const i8*>(bytes.data()), count);
        Int8ToFloatSSE(fb.data(), reinterpret_cast<const i8*>(bytes.data()), count);
        ASSERT_EQ(fa, fb);
        for (u32 i = 0; i < count; ++i)
            ASSERT_EQ(fa[i], static_cast<float>(static_cast<i8>(bytes[i])));

        // These inputs contain no NaN, which would never compare equal to itself. The products are
        // compared exactly, and the scaled values feed the second multiplication.
        std::vector<float> va = RandomFloats(rng, count), vb = va,
                           factors = RandomFloats(rng, count);
        ScaleFloatsPlain(va.data(), 0.37f, count);
        ScaleFloatsSSE(vb.data(), 0.37f, count);
        ASSERT_EQ(va, vb);
        MultiplyFloatsPlain(va.data(), factors.data(), count);
        MultiplyFloatsSSE(vb.data(), factors.data(), count);
        ASSERT_EQ(va, vb);
    }
}

}  // namespace
