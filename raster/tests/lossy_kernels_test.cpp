// The lossy block kernels: dequantisation (both table forms, saturation,
// the block table), the inverse transforms (fast, x87, reduced), the lapped
// filter against a double-precision model, packing, macroblock assembly and
// block stores.
#include "raster/kernels/lossy_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "codec/transform/transform_idct.h"
#include "raster/tests/support/processor_word.h"
#include "testing/xorshift_random.h"

namespace {

namespace K = TAVIK::Kernels;

using raster_test::KernelForm;
using Form = KernelForm;

using LossyKernelsBlock = std::array<i16, 64>;

LossyKernelsBlock Filled(i16 v) {
    LossyKernelsBlock b;
    b.fill(v);
    return b;
}

// The constructor fills whole slots with this, blocks as well as gaps, so a block that a kernel
// fails to write still reads 23130 in all 64 elements instead of a plausible zero.
constexpr i16 kSentinel = 0x5A5A;

// A context whose sixteen blocks lie 80 bytes apart in reverse order, each
// followed by sentinel values.
struct Context {
    // The context receives raw pointers into this object's own arrays and vectors. A copied or
    // moved Context would still point into the old object, so the tests build each one in place as
    // a local.
    explicit Context(u32 blocks = 6, u32 sampling = K::kSamplingHalf, u32 planes = 3) {
        c.samplingCode = sampling;
        c.planeCount = planes;
        c.blocksPerMacroBlock = blocks;
        // An identity zigzag puts coefficient k at position k. Tests that do not replace it can
        // therefore compare results by plain coefficient index.
        std::iota(std::begin(c.zigzag), std::end(c.zigzag), 0u);
        for (auto& s : storage)
            s.fill(kSentinel);
        // Block 0 takes the last slot and block 15 the first. A kernel that walked upwards from
        // blocks[0] instead of reading the table would land on the wrong block or in the
        // sentinels.
        for (u32 b = 0; b < 16; ++b)
            c.blocks[b] = storage[15 - b].data();
        c.leftState = left.data();
        c.packed = packed.data();
        c.output = output.data();
    }
    // Reads through the block table, not through the storage index, so it returns the block the
    // kernel knows as b wherever that lies. The result is a copy that later kernel calls leave
    // unchanged.
    LossyKernelsBlock BlockAt(u32 b) const {
        LossyKernelsBlock out;
        std::memcpy(out.data(), c.blocks[b], sizeof out);
        return out;
    }
    void SetBlock(u32 b, const LossyKernelsBlock& v) {
        std::memcpy(c.blocks[b], v.data(), sizeof v);
    }
    // Looks at the eight values after each of the sixteen blocks, including blocks the test does
    // not use. Writes inside an unused block are not noticed here.
    bool SentinelsIntact() const {
        for (const auto& s : storage)
            for (std::size_t i = 64; i < s.size(); ++i)
                if (s[i] != kSentinel)
                    return false;
        return true;
    }

    // Each slot is 64 coefficients plus 8 guard values, 72 x 2 = 144 bytes, so neighbouring blocks
    // are not contiguous.
    std::array<std::array<i16, 64 + 8>, 16> storage;
    // Room for eight state slots of 64 values. The largest slot number used in these tests is 5,
    // which leaves slots whose contents must stay as they were.
    std::vector<i16> left = std::vector<i16>(64 * 8);
    std::vector<u8> packed = std::vector<u8>(1024);
    // One assembled macroblock is 16 x 16 pixels of 4 bytes = 1024 bytes. The 64 bytes beyond it
    // keep 0xEE and reveal a store that runs too far.
    std::vector<u8> output = std::vector<u8>(1024 + 64, 0xEE);
    K::LossyContext c{};
};

// Coefficient bytes of B blocks: byte k x B + b is value(k, b).
template <typename Value>
std::vector<u8> Coefficients(u32 blocks, Value&& value) {
    // All blocks' values for one coefficient lie together: with 6 blocks, coefficient 2 of block 3
    // is byte 2 x 6 + 3 = 15. The cast keeps the low eight bits, so -1 is stored as 0xFF and the
    // kernel reads it back as a signed value.
    std::vector<u8> bytes(64 * blocks);
    for (u32 k = 0; k < 64; ++k)
        for (u32 b = 0; b < blocks; ++b)
            bytes[k * blocks + b] = static_cast<u8>(value(k, b));
    return bytes;
}

// ---------------------------------------------------------------------
// Dequantisation

TEST(LossyDequantize, ScalesByTheParameterInEveryForm) {
    // Every coefficient 10, every quantisation entry 1 (q + 1 = 2).
    const std::vector<u8> bytes = Coefficients(6, [](u32, u32) { return 10; });
    // An even parameter e scales by 2^(e/2), an odd one by 1.5 x 2^((e-1)/2). With 10 x 2 = 20 as
    // the base, e = 1 gives 20 x 1.5 = 30, e = -1 gives 20 x 0.75 = 15 and e = -4 gives 20 / 4 =
    // 5.
    const struct {
        i8 parameter;
        i16 expected;
    } cases[] = {{0, 20}, {1, 30}, {2, 40}, {-2, 10}, {-1, 15}, {4, 80}, {-4, 5}};
    raster_test::ProcessorWord word;
    for (const Form form : {Form::kPlain, Form::kMmx}) {
        word.Use(form);
        for (const auto& e : cases) {
            Context ctx;
            std::memset(ctx.c.quantisation, 1, sizeof ctx.c.quantisation);
            // The two parameters are for luma and chroma. They are equal here, so one expected
            // value covers the four luma blocks and the two chroma blocks alike.
            K::tavikDequantizeMacroBlock(&ctx.c, bytes.data(), e.parameter, e.parameter);
            for (u32 b = 0; b < 6; ++b)
                EXPECT_EQ(ctx.BlockAt(b), Filled(e.expected))
                    << raster_test::FormName(form) << " e " << int{e.parameter} << " block " << b;
        }
    }
}

// Each block has its own tens and the coefficients repeat with period 7, so a swapped block, a
// shifted coefficient or an unapplied zigzag all change the result. The largest value is 5 x 10 +
// 6 = 56, which fits a signed byte.
TEST(LossyDequantize, ReordersThroughTheZigzagAndTheBlockTable) {
    // Coefficient k of block b is b x 10 + (k % 7); the zigzag reverses.
    const std::vector<u8> bytes =
        Coefficients(6, [](u32 k, u32 b) { return static_cast<int>(b * 10 + k % 7); });
    raster_test::ProcessorWord word;
    for (const Form form : {Form::kPlain, Form::kMmx}) {
        word.Use(form);
        Context ctx;
        // Entry k names the position in the block where coefficient k is written. Reversing the
        // table tells this apart from the identity order the fixture sets up.
        for (u32 k = 0; k < 64; ++k)
            ctx.c.zigzag[k] = 63 - k;
        K::tavikDequantizeMacroBlock(&ctx.c, bytes.data(), 0, 0);  // q + 1 = 1: x 1
        for (u32 b = 0; b < 6; ++b) {
            LossyKernelsBlock expected;
            for (u32 k = 0; k < 64; ++k)
                expected[63 - k] = static_cast<i16>(b * 10 + k % 7);
            EXPECT_EQ(ctx.BlockAt(b), expected) << raster_test::FormName(form) << " block " << b;
        }
        // Blocks that are not 256 bytes apart are still written where the
        // table says, and nothing between them.
        EXPECT_TRUE(ctx.SentinelsIntact()) << raster_test::FormName(form);
    }
}

// Parameter 8 scales by 2^4 = 16 and an entry of 255 by 256, together 4096. The even coefficients
// are 127 and must stop at 32767; the odd ones are -128 and must stop at -32768.
TEST(LossyDequantize, LargeProductsSaturate) {
    // 127 x 4096 (fast) or 127 x 32767 >> 3 (scalar) exceed 16 bits: the
    // result saturates instead of keeping the low bits (-4096 and a sign
    // flip for 127).
    const std::vector<u8> bytes = Coefficients(6, [](u32 k, u32) { return k % 2 ? 0x80 : 0x7F; });
    raster_test::ProcessorWord word;
    for (const Form form : {Form::kPlain, Form::kMmx}) {
        word.Use(form);
        Context ctx;
        std::memset(ctx.c.quantisation, 255, sizeof ctx.c.quantisation);
        K::tavikDequantizeMacroBlock(&ctx.c, bytes.data(), 8, 8);
        for (u32 k = 0; k < 64; ++k)
            EXPECT_EQ(ctx.BlockAt(0)[k], k % 2 ? -32768 : 32767)
                << raster_test::FormName(form) << " " << k;
    }
}

// Compares the two forms with each other, without computed expected values, over random
// parameters, tables and coefficients; the last part pins down one input where they differ.
TEST(LossyDequantize, FastAndScalarTablesAgreeWhereBothAreExact) {
    nbx_test::Random random(0xDE0);
    raster_test::ProcessorWord word;
    for (int round = 0; round < 200; ++round) {
        // The lower end matters. At -4 the scale is 1/4 and at -3 it is 3/8, both whole eighths,
        // so the scalar table holds them exactly; -5 would give 3/16, which is not. Widening the
        // range downwards would make the comparison fail.
        const i8 luma = static_cast<i8>(static_cast<int>(random.Below(18)) - 4);  // -4 .. 13
        const i8 chroma = static_cast<i8>(static_cast<int>(random.Below(18)) - 4);
        u8 q[2][64];
        // Entries of 0 to 15 give factors of 1 to 16. At the top parameter, 13, the scale is 1.5 x
        // 2^6 = 96, so the largest product is 16 x 96 = 1536, or 12288 in eighths, still within 16
        // bits.
        for (auto& row : q)
            for (u8& v : row)
                v = static_cast<u8>(random.Below(16));
        // Drawn once per round, outside the loop over the forms, because both forms must see the
        // same coefficients. The lambda advances the shared generator, so calling it for each form
        // would give different bytes.
        const std::vector<u8> bytes =
            Coefficients(6, [&](u32, u32) { return static_cast<int>(random.Next()); });
        LossyKernelsBlock results[2][6];
        for (int f = 0; f < 2; ++f) {
            word.Use(f == 0 ? Form::kPlain : Form::kMmx);
            Context ctx;
            std::memcpy(ctx.c.quantisation, q, sizeof q);
            K::tavikDequantizeMacroBlock(&ctx.c, bytes.data(), luma, chroma);
            for (u32 b = 0; b < 6; ++b)
                results[f][b] = ctx.BlockAt(b);
        }
        for (u32 b = 0; b < 6; ++b)
            ASSERT_EQ(results[0][b], results[1][b]) << round << " block " << b;
    }
    // Below that the scalar table's halving drops a bit: e = -5, q + 1 = 3
    // scales by 4/8 there and by 9/16 in the fast table.
    const std::vector<u8> bytes = Coefficients(6, [](u32, u32) { return 64; });
    i16 first[2];
    for (int f = 0; f < 2; ++f) {
        word.Use(f == 0 ? Form::kPlain : Form::kMmx);
        Context ctx;
        // Entries of 2 make q + 1 = 3. The exact scale is 3 x 3/16 = 9/16, or 4.5 eighths, which
        // the scalar table cuts to 4. For a coefficient of 64 that is 64 x 4/8 = 32 against 64 x
        // 9/16 = 36.
        std::memset(ctx.c.quantisation, 2, sizeof ctx.c.quantisation);
        K::tavikDequantizeMacroBlock(&ctx.c, bytes.data(), -5, -5);
        first[f] = ctx.BlockAt(0)[0];
    }
    EXPECT_EQ(first[0], 32);
    EXPECT_EQ(first[1], 36);
}

// Each later block of a group is relative to the group's first block, not to its neighbour: {5, 1,
// 2, 3} becomes {5, 6, 7, 8}, where a running sum would give {5, 6, 8, 11}. Half-resolution chroma
// has one block per plane and its DC passes through unchanged.
TEST(LossyDequantize, RelativeDCValues) {
    raster_test::ProcessorWord word;
    const struct {
        const char* name;
        Form form;
        u32 blocks, sampling, planes;
        std::vector<i16> dc;
        std::vector<i16> expected;
    } cases[] = {
        {"4:2:0 fast",
         Form::kMmx,
         6,
         K::kSamplingHalf,
         3,
         {5, 1, 2, 3, 10, 20},
         {5, 6, 7, 8, 10, 20}},
        {"4:2:0 scalar",
         Form::kPlain,
         6,
         K::kSamplingHalf,
         3,
         {5, 1, 2, 3, 10, 20},
         {5, 6, 7, 8, 10, 20}},
        // Signed bytes wrap: 100 + 100 is -56.
        {"wraps",
         Form::kPlain,
         6,
         K::kSamplingHalf,
         3,
         {100, 100, 0, -1, 0, 0},
         {100, -56, 100, 99, 0, 0}},
        // Full-resolution planes: each group of four relative to its first.
        {"4:4:4 with alpha",
         Form::kPlain,
         16,
         K::kSamplingFull,
         4,
         {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4},
         {1, 2, 2, 2, 2, 4, 4, 4, 3, 6, 6, 6, 4, 8, 8, 8}},
        // Half-resolution chroma with alpha: the alpha group from block 6.
        {"4:2:0 with alpha",
         Form::kPlain,
         10,
         K::kSamplingHalf,
         4,
         {1, 1, 1, 1, 7, 7, 2, 2, 2, 2},
         {1, 2, 2, 2, 7, 7, 2, 4, 4, 4}},
    };
    for (const auto& c : cases) {
        word.Use(c.form);
        Context ctx(c.blocks, c.sampling, c.planes);
        // Without this type the DC bytes would be taken as absolute values. It has to be set
        // before the kernel call, since the default context holds zero here.
        ctx.c.transformType = K::kTransformDCRelative;
        // Everything but the DC is zero. The zeroed quantisation table with parameter 0 scales by
        // 1, so element 0 of each block shows the reconstructed DC itself.
        const std::vector<u8> bytes = Coefficients(
            c.blocks, [&](u32 k, u32 b) { return k == 0 ? static_cast<int>(c.dc[b]) : 0; });
        K::tavikDequantizeMacroBlock(&ctx.c, bytes.data(), 0, 0);
        for (u32 b = 0; b < c.blocks; ++b)
            EXPECT_EQ(ctx.BlockAt(b)[0], c.expected[b]) << c.name << " block " << b;
    }
}

// ---------------------------------------------------------------------
// Inverse transforms

LossyKernelsBlock RandomBlock(nbx_test::Random& random, int magnitude, bool lowOnly = false) {
    // The zero initialisation is part of the result: with lowOnly set, everything outside the
    // top-left 4 x 4 stays 0. Values run from -magnitude to magnitude inclusive, which is why the
    // bound passed to Below is 2 x magnitude + 1.
    LossyKernelsBlock b{};
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            if (!lowOnly || (r < 4 && c < 4))
                b[r * 8 + c] =
                    static_cast<i16>(static_cast<int>(random.Below(2 * magnitude + 1)) - magnitude);
    return b;
}

// A lone DC must spread evenly, so all 64 outputs are compared, for the full and the reduced
// transform in each of three forms.
TEST(LossyInverseDCT, DCOnlyGivesAQuarter) {
    raster_test::ProcessorWord word;
    for (const Form form : {Form::kPlain, Form::kMmx, Form::kSse}) {
        word.Use(form);
        LossyKernelsBlock b{};
        b[0] = 100;
        K::tavikInverseDCT8x8(b.data());
        EXPECT_EQ(b, Filled(25)) << raster_test::FormName(
            form);  // ((100 x 16385 >> 14) x 16385) >> 16
        LossyKernelsBlock reduced{};
        reduced[0] = 100;
        K::tavikInverseDCT8x8Reduced(reduced.data());
        EXPECT_EQ(reduced, Filled(25)) << raster_test::FormName(form);
    }
    // The codec's own transform gives its old bytes.
    LossyKernelsBlock codec{};
    codec[0] = 100;
    ::tavikInverseDCT8x8(codec.data());
    EXPECT_EQ(codec, Filled(25));
}

// Three relations are checked on random blocks: the fast form equals the codec's transform
// exactly, the x87 form stays within 2 of it, and the reduced transform equals the full one of the
// same form when the high coefficients are zero.
TEST(LossyInverseDCT, FormsAndReducedTransform) {
    nbx_test::Random random(0x1DC7);
    raster_test::ProcessorWord word;
    for (int round = 0; round < 300; ++round) {
        // The full transform uses all 64 coefficients, so it can match the reduced one exactly
        // only if those outside the top-left 4 x 4 contribute nothing.
        const LossyKernelsBlock low = RandomBlock(random, 1000, true);
        const LossyKernelsBlock full = RandomBlock(random, 1000);
        LossyKernelsBlock fast = full;
        word.Use(Form::kMmx);
        K::tavikInverseDCT8x8(fast.data());
        LossyKernelsBlock codec = full;
        ::tavikInverseDCT8x8(codec.data());
        ASSERT_EQ(fast, codec) << round;  // one code
        // The transforms overwrite their input, so each form starts from its own copy of the same
        // block.
        LossyKernelsBlock x87 = full;
        word.Use(Form::kPlain);
        K::tavikInverseDCT8x8(x87.data());
        for (int i = 0; i < 64; ++i)  // truncating shifts against rounding
            ASSERT_NEAR(x87[i], fast[i], 2) << round << " " << i;
        for (const Form form : {Form::kPlain, Form::kMmx}) {
            word.Use(form);
            LossyKernelsBlock whole = low;
            LossyKernelsBlock reduced = low;
            // Values past the top-left 4 x 4 do not take part in the reduced one.
            reduced[4] = 999;
            // Index 4 is row 0, column 4 and index 63 is row 7, column 7: one value just past the
            // corner in the first row and one at the far end. The copy named whole keeps zeros
            // there.
            reduced[63] = -999;
            K::tavikInverseDCT8x8(whole.data());
            K::tavikInverseDCT8x8Reduced(reduced.data());
            ASSERT_EQ(reduced, whole) << raster_test::FormName(form) << " " << round;
        }
    }
}

// The value 500 at index 63 shows which transform ran. The expected block is built from the DC
// alone, so a loop that ignored the flag and ran the full transform would differ. The DCs 100 to
// 600 tell the blocks apart.
TEST(LossyInverseDCT, MacroBlockLoopTakesTheDecodeFlag) {
    raster_test::ProcessorWord word;
    word.Use(Form::kMmx);
    Context ctx;
    for (u32 b = 0; b < 6; ++b) {
        LossyKernelsBlock v{};
        v[0] = static_cast<i16>(100 * (b + 1));
        v[63] = 500;
        ctx.SetBlock(b, v);
    }
    ctx.c.decodeFlags = K::kDecodeLowFrequencies;
    K::tavikInverseDCTMacroBlock(&ctx.c);
    for (u32 b = 0; b < 6; ++b) {
        LossyKernelsBlock expected{};
        expected[0] = static_cast<i16>(100 * (b + 1));
        ::tavikInverseDCT8x8(expected.data());
        EXPECT_EQ(ctx.BlockAt(b), expected) << b;
    }
    EXPECT_TRUE(ctx.SentinelsIntact());
}

// ---------------------------------------------------------------------
// The lapped filter against a model of the same steps in double precision
// (no rounding of any intermediate value).

struct LappedModel {
    // Each pair is a cosine and a sine scaled by 2^15: the squares of a pair sum to about 2^30.
    // Dividing a rotation by 2^15 therefore keeps its magnitude, and other divisors change the
    // scale.
    static constexpr double kC1 = 7931, kS1 = 31794, kC2 = 15103, kS2 = 29080, kC3 = 22236,
                            kS3 = 24068;

    // Three chained rotations on the odd elements: 5 with 7, then that result with 3, then that
    // one with 1. The stride picks the direction, 8 down a column and 1 along a row. In the column
    // pass pre = 16 and the larger divisors leave all four results at 4 times their scale: v1 gets
    // 16 x 2^15 / 2^17 = 4. The row pass has no gain.
    static void RotateOdd(double* v, int stride, double t1, double s7, double tu, double s5,
                          double s1, double s3, double pre) {
        double& v1 = v[stride];
        double& v3 = v[3 * stride];
        double& v5 = v[5 * stride];
        double& v7 = v[7 * stride];
        // v7 is overwritten before v5, and both results need the old pair, so the inputs are
        // copied first. For the same reason t and u carry the intermediate values forward instead
        // of being read back from v5 and v3.
        const double a = v5, b = v7;
        const double t = (a * kC1 + b * kS1) / t1;
        v7 = (b * kC1 - a * kS1) / s7;
        const double c = v3 * pre;
        const double u = (c * kC2 + t * kS2) / tu;
        v5 = (t * kC2 - c * kS2) / s5;
        const double e = v1 * pre;
        v1 = (e * kC3 + u * kS3) / s1;
        v3 = (u * kC3 - e * kS3) / s3;
    }

    // block, left state and upper state, all updated.
    static void Run(double* x, double* left, double* upper) {
        // The steps must keep this order, as each works in place on the last one's output: rotate
        // columns, combine rows with the upper state, rotate rows, combine columns with the left
        // state, then a plain two-pass inverse DCT.
        for (int c = 0; c < 8; ++c)
            RotateOdd(x + c, 8, 0x1p11, 0x1p13, 0x1p15, 0x1p17, 0x1p17, 0x1p17, 16);
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 8; ++c) {
                // The even row is multiplied by 4 to match the gain the column rotation gave the
                // odd rows; otherwise sum and difference would mix two scales.
                const double e = x[(2 * i) * 8 + c] * 4, o = x[(2 * i + 1) * 8 + c];
                // The stored sum n must be read before the next line replaces it. The output joins
                // the earlier block's sum with this block's difference: with e = 40, o = 8 and n =
                // 20 the state becomes 48 and 32, and the rows become 20 + 32 = 52 and 20 - 32 =
                // -12.
                const double s = e + o, d = e - o, n = upper[(2 * i) * 8 + c];
                upper[(2 * i) * 8 + c] = s;
                // The model reads back just the sum rows. The differences are kept so that the
                // whole state can be compared with the kernel's.
                upper[(2 * i + 1) * 8 + c] = d;
                x[(2 * i) * 8 + c] = n + d;
                x[(2 * i + 1) * 8 + c] = n - d;
            }
        for (int r = 0; r < 8; ++r)
            RotateOdd(x + 8 * r, 1, 0x1p15, 0x1p15, 0x1p15, 0x1p15, 0x1p15, 0x1p15, 1);
        for (int r = 0; r < 8; ++r)
            for (int j = 0; j < 4; ++j) {
                const double e = x[r * 8 + 2 * j], o = x[r * 8 + 2 * j + 1];
                // The same overlap across columns, with the left state indexed by row. Here the
                // outputs are halved while the stored sum and difference are not.
                const double s = e + o, d = e - o, n = left[r * 8 + 2 * j];
                left[r * 8 + 2 * j] = s;
                left[r * 8 + 2 * j + 1] = d;
                x[r * 8 + 2 * j] = (n + d) / 2;
                x[r * 8 + 2 * j + 1] = (n - d) / 2;
            }
        // The first pass needs a separate buffer: each output row sums over all eight input rows,
        // so writing into x would destroy values that later rows still need.
        double t[64];
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i) {
                double sum = 0;
                for (int k = 0; k < 8; ++k)
                    sum += kTavikInverseDCTMatrix[j][k] / 16384.0 * x[k * 8 + i];
                t[j * 8 + i] = sum;
            }
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i) {
                double sum = 0;
                for (int k = 0; k < 8; ++k)
                    sum += t[j * 8 + k] * kTavikInverseDCTMatrix[i][k] / 16384.0;
                // The matrix entries are divided by 16384 in both passes, and this 32 is the
                // remaining scale of the result.
                x[j * 8 + i] = sum / 32;
            }
    }
};

TEST(LossyLappedTransform, FollowsTheModelInEveryForm) {
    // Tolerances: the integer forms floor every shift (and the fast one has
    // its own constants). Seen: outputs within 1.8, upper states within 1.5
    // (sums of row values rounded once), left states within 5 (sums of
    // values rounded in both rotations, the row one scaled by 4).
    constexpr double kOutputTolerance = 2.5;
    constexpr double kUpperTolerance = 2;
    constexpr double kLeftTolerance = 6;
    nbx_test::Random random(0x107);
    raster_test::ProcessorWord word;
    for (const Form form : {Form::kPlain, Form::kMmx, Form::kSse}) {
        word.Use(form);
        for (int round = 0; round < 200; ++round) {
            LossyKernelsBlock left = RandomBlock(random, 400);
            LossyKernelsBlock upper = RandomBlock(random, 400);
            double modelLeft[64], modelUpper[64];
            for (int i = 0; i < 64; ++i) {
                modelLeft[i] = left[i];
                modelUpper[i] = upper[i];
            }
            // Two blocks in a row: the second sees the states the first left.
            for (int step = 0; step < 2; ++step) {
                // A fresh block meets the states left by the first step, so the second step checks
                // values the kernel stored itself and not just the random starting states.
                LossyKernelsBlock block = RandomBlock(random, 400);
                double model[64];
                for (int i = 0; i < 64; ++i)
                    model[i] = block[i];
                // All three arrays are updated in place: the block becomes the output, and both
                // states are replaced for the next call.
                K::tavikInverseLOT8x8(block.data(), left.data(), upper.data());
                LappedModel::Run(model, modelLeft, modelUpper);
                for (int i = 0; i < 64; ++i) {
                    ASSERT_NEAR(block[i], model[i], kOutputTolerance)
                        << raster_test::FormName(form) << " round " << round << " step " << step
                        << " at " << i;
                    ASSERT_NEAR(left[i], modelLeft[i], kLeftTolerance)
                        << raster_test::FormName(form) << " " << i;
                    ASSERT_NEAR(upper[i], modelUpper[i], kUpperTolerance)
                        << raster_test::FormName(form) << " " << i;
                    // Copying happens after the comparison of the same element. Otherwise the
                    // difference allowed in the first step, up to 6 in a left state, would feed
                    // the second step and use up its tolerance.
                    modelLeft[i] = left[i];  // carry the kernel's own states on
                    modelUpper[i] = upper[i];
                }
            }
        }
    }
}

// In a plane of 2 x 2 blocks the block row picks the left slot and the block column the upper
// slot, so block 2 is (1, 0). A half-resolution chroma plane takes one slot of each state. The
// advance is the number of upper slots one macroblock uses: 2 + 1 + 1 = 4 for half resolution
// without alpha, 6 with it.
TEST(LossyLappedTransform, MacroBlockWalksTheStateSlots) {
    const struct {
        u32 sampling, planes, blocks;
        std::vector<std::pair<u32, u32>> slots;  // (left, upper) slot of each block
        u32 upperAdvance;
    } cases[] = {
        {K::kSamplingHalf, 3, 6, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 2}, {3, 3}}, 4},
        {K::kSamplingHalf,
         4,
         10,
         {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {4, 5}, {5, 4}, {5, 5}},
         6},
        {K::kSamplingFull,
         3,
         12,
         {{0, 0},
          {0, 1},
          {1, 0},
          {1, 1},
          {2, 2},
          {2, 3},
          {3, 2},
          {3, 3},
          {4, 4},
          {4, 5},
          {5, 4},
          {5, 5}},
         6},
        {0x10101, 3, 4, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, 2},  // other codes: luma only
    };
    nbx_test::Random random(0x5107);
    raster_test::ProcessorWord word;
    word.Use(Form::kSse);
    for (const auto& c : cases) {
        Context ctx(c.blocks, c.sampling, c.planes);
        std::vector<i16> upper(64 * 8);
        std::vector<LossyKernelsBlock> expected(c.blocks);
        std::vector<i16> expectedLeft(64 * 8), expectedUpper(64 * 8);
        // All eight slots get random values and are compared whole afterwards, so a write to a
        // slot outside the case's list shows up as well.
        for (auto* state : {&ctx.left, &upper})
            for (i16& v : *state)
                v = static_cast<i16>(static_cast<int>(random.Below(201)) - 100);
        expectedLeft = ctx.left;
        expectedUpper = upper;
        // The order of the blocks counts, because they share states: block 1 reads the left slot
        // that block 0 has just updated, and block 2 reads the upper slot 0 that block 0 wrote.
        // The single-block kernel, given the slots by hand, supplies the expected result.
        for (u32 b = 0; b < c.blocks; ++b) {
            expected[b] = RandomBlock(random, 300);
            ctx.SetBlock(b, expected[b]);
            K::tavikInverseLOT8x8(expected[b].data(), expectedLeft.data() + 64 * c.slots[b].first,
                                  expectedUpper.data() + 64 * c.slots[b].second);
        }
        // The returned pointer is where the next macroblock's upper state begins.
        i16* end = K::tavikInverseLOTMacroBlock(&ctx.c, upper.data());
        EXPECT_EQ(end, upper.data() + 64 * c.upperAdvance);
        for (u32 b = 0; b < c.blocks; ++b)
            EXPECT_EQ(ctx.BlockAt(b), expected[b]) << c.sampling << " block " << b;
        EXPECT_EQ(ctx.left, expectedLeft);
        EXPECT_EQ(upper, expectedUpper);
        EXPECT_TRUE(ctx.SentinelsIntact());
    }
}

// ---------------------------------------------------------------------
// Packing, assembly and stores

TEST(LossyPackers, SaturateInEveryForm) {
    LossyKernelsBlock values{};
    // The values sit on both sides of each limit: 127 and 128, -128 and -129, 255 and 256, and 0
    // and -1. Thus 128 becomes 127 when packed signed but stays 128 when packed unsigned.
    const i16 in[] = {200, -200, -5, 300, 0, 127, 128, -128, -129, 255, 256, -1};
    std::copy(std::begin(in), std::end(in), values.begin());
    const u8 signedBytes[] = {127, 0x80, 0xFB, 127, 0, 127, 127, 0x80, 0x80, 127, 127, 0xFF};
    const u8 unsignedBytes[] = {200, 0, 0, 255, 0, 127, 128, 0, 0, 255, 255, 0};
    using Packer = void (*)(const i16*, u8*);
    const struct {
        const char* name;
        Packer packer;
        const u8* expected;
    } cases[] = {{"signed", &K::tavikPackSignedBlock, signedBytes},
                 {"signed fast", &K::tavikPackSignedBlockFast, signedBytes},
                 {"unsigned", &K::tavikPackUnsignedBlock, unsignedBytes},
                 {"unsigned fast", &K::tavikPackUnsignedBlockFast, unsignedBytes}};
    for (const auto& c : cases) {
        // The bytes past the 64 outputs are a guard; the first of them shows whether a packer
        // wrote more than one block.
        u8 out[64 + 8];
        std::memset(out, 0xEE, sizeof out);
        c.packer(values.data(), out);
        for (std::size_t i = 0; i < std::size(in); ++i)
            EXPECT_EQ(out[i], c.expected[i]) << c.name << " " << in[i];
        EXPECT_EQ(out[64], 0xEE) << c.name;
    }
}

// Position of plane p's sample at (x, y) in an assembled macroblock.
std::size_t SampleAt(Form form, u32 p, u32 x, u32 y) {
    // Rows are 64 bytes in both layouts. The plain form interleaves single bytes pixel by pixel;
    // the others store four pixels as 16 bytes, four per plane. Plane 1 at (6, 2) is byte 128 + 24
    // + 1 = 153 in the first and 128 + 16 + 4 + 2 = 150 in the second.
    return form == Form::kPlain ? y * 64 + x * 4 + p : y * 64 + (x / 4) * 16 + p * 4 + x % 4;
}

TEST(LossyMacroBlockStore, FullResolutionLayout) {
    raster_test::ProcessorWord word;
    for (const Form form : {Form::kPlain, Form::kMmx}) {
        word.Use(form);
        for (const u32 flags : {0u, K::kStoreSignedLuma}) {
            Context ctx(16, K::kSamplingFull, 4);
            // LossyKernelsBlock b holds b x 8 + (sample index % 8) - 20, so that luma
            // and alpha show the packer in use.
            for (u32 b = 0; b < 16; ++b) {
                LossyKernelsBlock v;
                // The sum is unsigned and wraps below zero, and the cast to i16 brings the
                // negative value back: block 0 runs from -20 to -13. Negative samples are what
                // separates the packers here, as no value exceeds 107.
                for (int i = 0; i < 64; ++i)
                    v[i] = static_cast<i16>(b * 8 + i % 8 - 20);
                ctx.SetBlock(b, v);
            }
            K::tavikStoreMacroBlock444(&ctx.c, 3, 2, flags);
            // The store moves the output pointer on by one whole macroblock, so consecutive calls
            // append to each other.
            EXPECT_EQ(ctx.c.output, ctx.output.data() + 1024);
            EXPECT_EQ(ctx.output[1024], 0xEE);
            for (u32 p = 0; p < 4; ++p)
                for (u32 y = 0; y < 16; ++y)
                    for (u32 x = 0; x < 16; ++x) {
                        // Each plane owns four consecutive blocks, two across and two down. Plane
                        // 3 at (9, 8) is block 12 + 2 + 1 = 15, with the value 15 x 8 + 1 - 20 =
                        // 101.
                        const u32 b = 4 * p + (y / 8) * 2 + x / 8;
                        const i32 v = static_cast<i32>(b * 8 + x % 8) - 20;
                        // The two chroma planes are packed signed whatever the flags say; luma and
                        // alpha follow the flag.
                        const bool isSigned = (p == 1 || p == 2) || flags;
                        const u8 expected = isSigned ? static_cast<u8>(std::clamp(v, -128, 127))
                                                     : static_cast<u8>(std::clamp(v, 0, 255));
                        ASSERT_EQ(ctx.output[SampleAt(form, p, x, y)], expected)
                            << raster_test::FormName(form) << " flags " << flags << " plane " << p
                            << " at " << x << "," << y;
                    }
        }
    }
}

// With the lapped transform nothing is written for macroblocks in the first column or first row,
// and the output pointer must stay put as well. From (1, 1) on the store writes.
TEST(LossyMacroBlockStore, LappedOutputLagsOneMacroBlock) {
    const struct {
        u32 x, y;
        bool writes;
    } cases[] = {{0, 0, false}, {0, 3, false}, {3, 0, false}, {1, 1, true}};
    for (const bool halfResolution : {false, true}) {
        for (const auto& c : cases) {
            Context ctx(halfResolution ? 6 : 12,
                        halfResolution ? K::kSamplingHalf : K::kSamplingFull, 3);
            ctx.c.transformType = K::kTransformLapped;
            if (halfResolution)
                K::tavikStoreMacroBlock420(&ctx.c, c.x, c.y, 0);
            else
                K::tavikStoreMacroBlock444(&ctx.c, c.x, c.y, 0);
            EXPECT_EQ(ctx.c.output != ctx.output.data(), c.writes) << c.x << "," << c.y;
            // The blocks still hold the sentinel 23130, which saturates when packed, so a real
            // write cannot leave the 0xEE fill in byte 0.
            EXPECT_EQ(ctx.output[0] != 0xEE, c.writes) << c.x << "," << c.y;
        }
    }
}

TEST(LossyMacroBlockStore, HalfResolutionChroma) {
    // Chroma row k of plane 1: -60 + 17 i + 3 k at column i; plane 2 constant 3;
    // luma 50.
    LossyKernelsBlock chroma;
    // The slopes differ by direction, 17 per column and 3 per row, so mixed-up axes would show.
    // The range is -60 to 80, so no sample saturates.
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 8; ++i)
            chroma[k * 8 + i] = static_cast<i16>(-60 + 17 * i + 3 * k);
    auto averaged = [&](int x, int y) {
        // Even output columns copy a sample; odd ones average it with the sample to its left,
        // rounding up, and column 1 has no left neighbour and repeats itself. At x = 3 in row 0:
        // (85 + 68 + 1) >> 1 = 77, which is -51 after removing 128.
        auto wide = [&](int k, int col) {
            const int i = col / 2;
            const int c = chroma[k * 8 + i] + 128;
            if (col % 2 == 0)
                return c;
            return (c + chroma[k * 8 + (i == 0 ? 0 : i - 1)] + 128 + 1) >> 1;
        };
        const int k = y / 2;
        // Odd output rows average the widened row with the one below, and the last row uses
        // itself. Widening comes first and each step rounds up, so combining both into one average
        // could differ by one. At (0, 1): (68 + 71 + 1) >> 1 = 70, stored as -58.
        const int v = y % 2 == 0 ? wide(k, x) : (wide(k, x) + wide(k == 7 ? 7 : k + 1, x) + 1) >> 1;
        return static_cast<u8>(v - 128);
    };
    auto repeated = [&](int x, int y) { return static_cast<u8>(chroma[(y / 2) * 8 + x / 2]); };
    raster_test::ProcessorWord word;
    // Averaging needs both the kSse form and a decode flag of 0. The low-frequency flag or another
    // form falls back to repeating each sample in a 2 x 2 square.
    const struct {
        Form form;
        u32 decodeFlags;
        bool averages;
    } cases[] = {{Form::kSse, 0, true},
                 {Form::kSse, K::kDecodeLowFrequencies, false},
                 {Form::kMmx, 0, false},
                 {Form::kPlain, 0, false}};
    for (const auto& c : cases) {
        word.Use(c.form);
        Context ctx;
        ctx.c.decodeFlags = c.decodeFlags;
        for (u32 b = 0; b < 4; ++b)
            ctx.SetBlock(b, Filled(50));
        ctx.SetBlock(4, chroma);
        // A constant plane gives 3 under averaging and repetition alike, so one expected value
        // serves all cases.
        ctx.SetBlock(5, Filled(3));
        K::tavikStoreMacroBlock420(&ctx.c, 0, 0, 0);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                ASSERT_EQ(ctx.output[SampleAt(c.form, 0, x, y)], 50);
                ASSERT_EQ(ctx.output[SampleAt(c.form, 1, x, y)],
                          c.averages ? averaged(x, y) : repeated(x, y))
                    << raster_test::FormName(c.form) << " " << x << "," << y;
                ASSERT_EQ(ctx.output[SampleAt(c.form, 2, x, y)], 3);
                ASSERT_EQ(ctx.output[SampleAt(c.form, 3, x, y)], 0);  // no alpha plane
            }
    }
}

TEST(LossyBlockStore, EachStoreItsPixels) {
    // An image of 24 x 24 pixels of 4 bytes; the packed block holds 1 .. 64.
    constexpr u32 kPitch = 24 * 4;
    using Store = void (*)(K::LossyContext*, u32, u32, u32);
    // The group stores are called with channel 0, the others with a different channel each, so the
    // channel offset is checked too.
    const struct {
        const char* name;
        Store store;
        u32 channel;
        bool doubled;
        bool groups;
    } cases[] = {{"generic", &K::tavikStoreBlock, 2, false, false},
                 {"groups", &K::tavikStoreBlockGroups, 0, false, true},
                 {"doubled", &K::tavikStoreBlockDoubled, 1, true, false},
                 {"doubled groups", &K::tavikStoreBlockDoubledGroups, 0, true, true}};
    for (const auto& c : cases) {
        // The block position (1, 1) counts in units of 8 pixels even when the output is doubled. A
        // doubled block covers rows and columns 8 to 23, exactly up to the edge of the image.
        std::vector<u8> image(kPitch * 24, 0);
        Context ctx;
        std::iota(ctx.packed.begin(), ctx.packed.begin() + 64, u8{1});
        ctx.c.imageBase = image.data();
        ctx.c.linePitch = kPitch;
        ctx.c.pixelBytes = 4;
        c.store(&ctx.c, 1, 1, c.channel);
        std::vector<u8> expected(image.size(), 0);
        const u32 side = c.doubled ? 16 : 8;
        for (u32 r = 0; r < side; ++r)
            for (u32 i = 0; i < side; ++i) {
                // Doubling repeats each sample over 2 x 2 pixels, so halving the output
                // coordinates finds its source.
                const u32 row = c.doubled ? r / 2 : r;
                const u32 column = c.doubled ? i / 2 : i;
                const u8 v = static_cast<u8>(row * 8 + column + 1);
                // Groups put four consecutive samples in four consecutive
                // bytes; the next group lies four pixels on.
                const std::size_t x = c.groups ? (i / 4) * 16 + i % 4 : i * 4;
                // In the doubled groups case, r = 0 and i = 5 read sample column 2, value 3, and
                // place it at byte 8 x 96 + 32 + 17 = 817. The generic store puts i = 5, value 6,
                // at 768 + 32 + 20 + 2 = 822.
                expected[(8 + r) * kPitch + 8 * 4 + x + c.channel] = v;
            }
        // Comparing the whole image also proves that the other channels and the pixels around the
        // block stayed zero.
        EXPECT_EQ(image, expected) << c.name;
    }
}

}  // namespace
