// The write stages of both sets and the edge stages: first-pixel rules,
// depth tests, colour formulas, neutral fragments, and the edge blends,
// each on one row of a small target.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "raster/tests/support/span_bench.h"

namespace {

using raster_test::Bits;
using raster_test::Float;
using raster_test::SpanBench;

// One row of the first-pixel table. The span starts at left plus leftFrac / 0x10000 and its end is
// fixed at column 12; clipLeft becomes the device's left clip edge, and sse selects which kind of
// bench the stage runs on. expectedFirst is the lowest column the stage may change.
struct FirstPixelCase {
    const char* name;
    E3DSpanKernel stage;
    bool sse;
    i32 left;
    u32 leftFrac;
    i32 clipLeft;
    i32 expectedFirst;
};

// Every stage writes from its first pixel through spanRight and nothing
// else; opaque fragments nearer than the stored depth pass every stage.
TEST(SpanWriteStages, FirstPixelRules) {
    // Two rules are covered. Depth-tested, copy and alpha-tested stages skip the starting column
    // once its fraction exceeds 0x100, so 5 + 0x101 starts at 6. Blend and translucent stages keep
    // the starting column when the fraction is 0 and it lies at the left clip edge; otherwise they
    // begin one column later.
    const FirstPixelCase cases[] = {
        {"depth tested 0x100", e3dWriteDepthTested, true, 5, 0x100, 0, 5},
        {"depth tested 0x101", e3dWriteDepthTested, true, 5, 0x101, 0, 6},
        {"copy 0x100", e3dWriteCopy, true, 4, 0x100, 0, 4},
        {"alpha tested 0x101", e3dWriteAlphaTested, true, 4, 0x101, 0, 5},
        {"blend at 5, clip 0", e3dWriteBlendDepthTested, true, 5, 0, 0, 6},
        {"blend at 5, clip 5", e3dWriteBlendDepthTested, true, 5, 0, 5, 5},
        {"blend at 5, clip 5, fraction", e3dWriteBlend, true, 5, 1, 5, 6},
        {"translucent at 5, clip 5", e3dWriteTranslucentDepthTested, true, 5, 0, 5, 5},
        {"translucent at 5, clip 4", e3dWriteTranslucent, true, 5, 0, 4, 6},
        {"read-only blend at clip", e3dWriteBlendDepthReadOnly, true, 6, 0, 6, 6},
        {"x87 depth tested 0x100", e3dWriteDepthTestedX87, false, 5, 0x100, 0, 5},
        {"x87 depth tested 0x101", e3dWriteDepthTestedX87, false, 5, 0x101, 0, 6},
        {"x87 copy 0x101", e3dWriteCopyX87, false, 5, 0x101, 0, 6},
        {"x87 translucent at clip", e3dWriteTranslucentDepthTestedX87, false, 5, 0, 5, 5},
        {"x87 translucent off clip", e3dWriteTranslucentDepthTestedX87, false, 5, 0, 0, 6},
        {"x87 blend off clip", e3dWriteBlendDepthTestedX87, false, 6, 0, 0, 7},
    };
    for (const FirstPixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        SpanBench bench(c.sse);
        bench.d->imageDevice.left = c.clipLeft;
        bench.d->transparency = 128;
        // Transparency is set directly on the device here, so the tone tables are filled by hand.
        // At 128 both get the same argument, since 128 - 256 and -128 are equal.
        e3dMakeToneTable(bench.d->imageDevice.toneTables[1], 128 - 256, 0);
        e3dMakeToneTable(bench.d->imageDevice.toneTables[0], -128, 0);
        bench.Span(c.left, 12, c.leftFrac);
        // Fragments are stored in even/odd pairs, so whole pairs are filled, including the halves
        // outside the span. Factor 0 makes them opaque, and depth 1.0 is nearer than the bench's
        // starting depth.
        for (i32 x = bench.d->spanLeftEven; x <= bench.d->spanEndEven + 1; ++x)
            bench.Fragment(x, 0, 0x40506070, 1.0f);
        // No stage in the table can produce this value from the fragment colour, not even the
        // half-and-half translucent mix, so any difference from it means the pixel was written.
        const u32 canary = 0x11223344;
        for (i32 x = 0; x < 20; ++x)
            bench.Pixel(x) = canary;
        c.stage(bench.d);
        // Checks both directions: written columns must differ and all others must keep the canary.
        // Column 13 shares the last pair with column 12 and has a fragment, so a stage that stored
        // whole pairs at the end would be caught here.
        for (i32 x = 0; x < 20; ++x)
            EXPECT_EQ(bench.Pixel(x) != canary, x >= c.expectedFirst && x <= 12) << "x " << x;
    }
}

// Fraction 0x8000 exceeds 0x100, which moves the first pixel from 7 to 8, past the span's end at
// 7. The fragment would pass a depth test, so an unchanged row shows that the empty range was
// noticed.
TEST(SpanWriteStages, SpanWhoseFirstPixelIsBeyondItsEndWritesNothing) {
    SpanBench bench;
    bench.Span(7, 7, 0x8000);
    bench.Fragment(7, 0, 0xFFFFFFFF, 0.5f);
    bench.Pixel(7) = 3;
    e3dWriteDepthTested(bench.d);
    e3dWriteCopy(bench.d);
    EXPECT_EQ(bench.Pixel(7), 3u);
    // 0x7F000000 is the depth the bench starts with, as nothing in this test stores another one.
    EXPECT_EQ(bench.Depth(7), 0x7F000000u);
}

struct DepthCase {
    const char* name;
    E3DSpanKernel stage;
    u32 storedMinusFragment;  // stored bits - fragment bits, as a signed step
    bool passes;
};

// Equal depths fail every depth test but the read-only blend's, which
// also passes fragments fewer than 128 units in the last place behind.
TEST(SpanWriteStages, DepthTests) {
    // The steps are in units of the float's bit pattern, which orders like the value for positive
    // floats. A step of 1 puts the stored depth just behind the fragment. The read-only stage adds
    // 128 to the stored bits before a strict comparison: -127 + 128 = 1 passes, -128 + 128 = 0
    // does not.
    const i32 kEqual = 0, kNearer = 1, kBehind127 = -127, kBehind128 = -128;
    struct Row {
        E3DSpanKernel stage;
        const char* name;
        bool equal, nearer, behind127, behind128;
    };
    const Row rows[] = {
        {e3dWriteDepthTested, "depth tested", false, true, false, false},
        {e3dWriteAlphaTested, "alpha tested", false, true, false, false},
        {e3dWriteBlendDepthTested, "blend", false, true, false, false},
        {e3dWriteTranslucentDepthTested, "translucent", false, true, false, false},
        {e3dWriteTranslucentAlphaTested, "translucent alpha", false, true, false, false},
        {e3dWriteBlendTranslucent, "blend translucent", false, true, false, false},
        {e3dWriteBlendDepthReadOnly, "read-only", true, true, true, false},
    };
    for (const Row& r : rows) {
        const std::pair<i32, bool> steps[] = {{kEqual, r.equal},
                                              {kNearer, r.nearer},
                                              {kBehind127, r.behind127},
                                              {kBehind128, r.behind128}};
        for (auto [step, passes] : steps) {
            SCOPED_TRACE(std::string(r.name) + " step " + std::to_string(step));
            SpanBench bench;
            // With this value the translucent formulas still leave a visible result on a black
            // target: 128 - 128 x 32 / 128 = 96, and 128 x 96 / 128 = 96. That lets a nonzero
            // pixel stand for a passed test below.
            bench.d->transparency = 64;
            bench.Span(4, 5, 0);
            // Without the clip edge at the span's start, the blend and translucent stages would
            // skip column 4, and its pixel would stay 0 whatever the depth test said.
            bench.d->imageDevice.left = 4;
            const u32 fragmentBits = Bits(2.0f);
            for (i32 x = 4; x <= 5; ++x) {
                bench.Fragment(x, 0, 0x00808080, Float(fragmentBits));
                bench.Depth(x) = fragmentBits + static_cast<u32>(step);
                bench.Pixel(x) = 0;
            }
            r.stage(bench.d);
            EXPECT_EQ(bench.Pixel(4) != 0, passes);
            EXPECT_EQ(bench.Pixel(5) != 0, passes);
        }
    }
}

// A fragment is neutral when its B, G and R colour bytes are 0 and the matching factor bytes are
// 255. The fragment at column 5 also has colour 0, but its green and red factors are 0, so it
// darkens the target and must store its depth.
TEST(SpanWriteStages, NeutralFragmentsKeepTheDepthRow) {
    for (auto stage : {e3dWriteBlendDepthTested, e3dWriteBlendTranslucent}) {
        SpanBench bench;
        bench.d->transparency = 0;
        bench.Span(2, 9, 0);
        bench.d->imageDevice.left = 2;
        for (i32 x = 2; x <= 9; ++x) {
            // Fully transparent black texels, one visible fragment at 5.
            bench.Fragment(x, x == 5 ? 0x000000FF : 0xFFFFFFFF, 0, 1.0f);
            bench.Pixel(x) = 0x80C0E0F0;
        }
        stage(bench.d);
        for (i32 x = 2; x <= 9; ++x)
            EXPECT_EQ(bench.Depth(x), x == 5 ? Bits(1.0f) : 0x7F000000u) << x;
        // The check is limited to this stage because the results differ. It computes 0x80 x 255 >>
        // 8 = 0x7F, while the blend-translucent formula at transparency 0 adds a difference of 0
        // and leaves d as it was.
        if (stage == e3dWriteBlendDepthTested) {
            // d x 255 >> 8 in every channel of a neutral fragment.
            EXPECT_EQ(bench.Pixel(3), 0x7FBFDFEFu);
        }
    }
    // Without depth the neutral fragment keeps the pixel exactly.
    SpanBench bench;
    // This stage multiplies by factor + 1, so d x 256 >> 8 gives d back exactly. Pixel 1 is the
    // one examined because it is inside the range whether or not the first-pixel rule drops column
    // 0.
    bench.Span(0, 3, 0);
    for (i32 x = 0; x <= 3; ++x) {
        bench.Fragment(x, 0xFFFFFFFF, 0, 1.0f);
        bench.Pixel(x) = 0x80C0E0F0;
    }
    e3dWriteBlend(bench.d);
    EXPECT_EQ(bench.Pixel(1), 0x80C0E0F0u);
}

TEST(SpanWriteStages, ColourFormulas) {
    SpanBench bench;
    bench.Span(0, 3, 0);
    // Alpha 127 (factor 128) fails the alpha test, alpha 128 (factor 127) passes.
    bench.Fragment(0, 0x80808080, 0x00111111, 1.0f);
    // The test looks at the top bit of each factor byte: 0x7F has it clear and passes. The colour
    // is then copied, not blended, so the pixel becomes exactly 0x00222222 in spite of the nonzero
    // factor.
    bench.Fragment(1, 0x7F7F7F7F, 0x00222222, 1.0f);
    bench.Fragment(2, 0, 0x00333333, 1.0f);
    bench.Fragment(3, 0, 0x00444444, 1.0f);
    e3dWriteAlphaTested(bench.d);
    EXPECT_EQ(bench.Pixel(0), 0u);
    EXPECT_EQ(bench.Pixel(1), 0x00222222u);

    // Transparency 255 keeps almost all of d: c + floor((d - c) x 127 / 128).
    SpanBench t;
    // Transparency is halved to a 7-bit weight, 255 >> 1 = 127. The product is rounded down, not
    // toward zero: for green, (0 - 255) x 127 / 128 = -253.008 becomes -254, giving 255 - 254 = 1
    // where truncation would give 2.
    t.d->transparency = 255;
    t.d->imageDevice.left = 0;
    t.Span(0, 1, 0);
    t.Fragment(0, 0, 0x0000FF00, 1.0f);
    t.Fragment(1, 0, 0, 1.0f);
    t.Pixel(0) = 0x00C800FF;
    t.Pixel(1) = 0x000000FF;
    e3dWriteTranslucent(t.d);
    EXPECT_EQ(t.Pixel(0), 0x00C601FDu);  // 200 -> 198, 0 <- 255: 1, 255 -> 253
    EXPECT_EQ(t.Pixel(1), 0x000000FDu);

    // Blend then translucent: d + floor((c - (d (255 - f) >> 8)) x ((256 - t) >> 1) / 128).
    SpanBench b;
    b.d->transparency = 64;
    b.d->imageDevice.left = 0;
    b.Span(0, 0, 0);
    b.Fragment(0, 0x00000080, 0x00000040, 1.0f);
    b.Pixel(0) = 0x00000080;
    e3dWriteBlendTranslucent(b.d);
    // c - ((128 x 127) >> 8) = 64 - 63 = 1; x 96 / 128 -> 0; green: 0 - 0 = 0.
    EXPECT_EQ(b.Pixel(0) & 0xFF, 128u);
    // The fragment is not neutral, so its depth must have reached the depth row even though the
    // blended blue value came out unchanged.
    EXPECT_EQ(Bits(b.Pair(0).depth[0]), b.Depth(0));
}

// A span starting at an odd column tests, blends and stores its first
// pixel against its own column and its own fragment.
TEST(SpanWriteStages, OddStartUsesItsOwnFragment) {
    // Column 4 shares a pair with column 5 but lies outside the span. Its values are chosen so
    // that mixing up the halves shows: fragment depth 9.0 would fail against the stored 2.0, and
    // 1.0 would fail against the stored 0.5.
    SpanBench bench;
    bench.Span(5, 6, 0);
    bench.Fragment(4, 0, 0x00AAAAAA, 9.0f);
    bench.Fragment(5, 0, 0x00555555, 1.0f);
    bench.Fragment(6, 0, 0x00666666, 1.0f);
    bench.Depth(5) = Bits(2.0f);
    bench.Depth(4) = Bits(0.5f);
    e3dWriteDepthTested(bench.d);
    EXPECT_EQ(bench.Pixel(4), 0u);
    EXPECT_EQ(bench.Pixel(5), 0x00555555u);
    EXPECT_EQ(bench.Depth(5), Bits(1.0f));
}

TEST(SpanWriteStages, ConservativeWidensPairs) {
    SpanBench bench;
    bench.Span(0, 3, 0);
    bench.Fragment(0, 0, 0x010101, 1.0f);
    bench.Fragment(1, 0, 0x020202, 3.0f);
    bench.Fragment(2, 0, 0x030303, 2.0f);
    bench.Fragment(3, 0, 0x040404, 2.0f);
    for (i32 x = 0; x < 4; ++x)
        bench.Depth(x) = Bits(4.0f);
    e3dWriteDepthTestedConservative(bench.d);
    EXPECT_EQ(bench.Depth(0), Bits(3.0f));
    EXPECT_EQ(bench.Pixel(0), 0x010101u);
    EXPECT_EQ(bench.Depth(1), Bits(4.0f));  // 5.0 fails
    EXPECT_EQ(bench.Pixel(1), 0u);
    EXPECT_EQ(bench.Depth(2), Bits(2.0f));  // equal depths as before
    EXPECT_EQ(bench.Depth(3), Bits(2.0f));
}

// Random spans against the per-pixel rules of each SSE write stage.
TEST(SpanWriteStages, RandomSpansAgainstTheRules) {
    std::mt19937 random(49);
    auto sat = [](i32 v) { return static_cast<u32>(std::clamp(v, 0, 255)); };
    // Describes one stage to the reference model. rule2 selects the clip-edge first-pixel rule
    // over the 0x100 one, floatTest compares depths as floats instead of as integer bits, and
    // readOnly grants the allowance of 128. neutralKeepsDepth matters only together with
    // writesDepth.
    struct Model {
        E3DSpanKernel stage;
        bool rule2, test, floatTest, alphaTest, readOnly;
        int formula;  // 0 copy, 1 blend, 2 blend + 1, 3 translucent, 4 blend translucent
        bool writesDepth, neutralKeepsDepth;
    };
    const Model models[] = {
        {e3dWriteDepthTested, false, true, false, false, false, 0, true, false},
        {e3dWriteCopy, false, false, false, false, false, 0, false, false},
        {e3dWriteAlphaTested, false, true, false, true, false, 0, true, false},
        {e3dWriteBlendDepthTested, true, true, false, false, false, 1, true, true},
        {e3dWriteBlendDepthReadOnly, true, true, false, false, true, 1, false, false},
        {e3dWriteBlend, true, false, false, false, false, 2, false, false},
        {e3dWriteTranslucentDepthTested, true, true, true, false, false, 3, true, false},
        {e3dWriteTranslucent, true, false, false, false, false, 3, false, false},
        {e3dWriteTranslucentAlphaTested, true, true, true, true, false, 3, true, false},
        {e3dWriteBlendTranslucent, true, true, true, false, false, 4, true, true},
    };
    for (int round = 0; round < 40; ++round) {
        for (const Model& m : models) {
            SpanBench bench;
            const i32 left = static_cast<i32>(random() % 20);
            // The right end is at most 19 + 29 = 48, so the 64 columns compared below always
            // include some beyond the span.
            const i32 right = left + static_cast<i32>(random() % 30);
            const u32 frac = random() % 3 == 0 ? 0 : random() & 0xFFFF;
            // In about a quarter of the runs the clip edge meets the span's start, so both
            // outcomes of the blend stages' first-pixel rule occur.
            bench.d->imageDevice.left = static_cast<i32>(random() % 4) == 0 ? left : 0;
            bench.d->transparency = 1 + static_cast<i32>(random() % 255);
            const i32 t = bench.d->transparency;
            bench.Span(left, right, frac);
            // The stage overwrites the target in place, so the model needs copies of the pixels
            // and depths from before the call.
            std::vector<u32> before(64), depthBefore(64);
            for (i32 x = 0; x < 64; ++x) {
                before[x] = bench.Pixel(x) = random();
                // Whole-number depths from a small range make ties between stored and fragment
                // depths common enough to exercise the strict comparisons.
                depthBefore[x] = bench.Depth(x) = Bits(static_cast<float>(random() % 64));
            }
            // A factor of all ones and a colour of 0 are each forced about one time in four, since
            // random words would almost never form a neutral fragment. The model reads the
            // fragments back from the bench, so it does not depend on the order in which these
            // arguments are evaluated.
            for (i32 x = bench.d->spanLeftEven; x <= bench.d->spanEndEven + 1; ++x)
                bench.Fragment(x, random() % 4 == 0 ? 0xFFFFFFFF : random(),
                               random() % 4 == 0 ? 0 : random(), static_cast<float>(random() % 64));
            m.stage(bench.d);
            const i32 first =
                left + (m.rule2 ? (frac == 0 && left <= bench.d->imageDevice.left ? 0 : 1)
                                : (frac > 0x100 ? 1 : 0));
            for (i32 x = 0; x < 64; ++x) {
                SCOPED_TRACE("round " + std::to_string(round) + " x " + std::to_string(x));
                u32 pixel = before[x], depth = depthBefore[x];
                if (x >= first && x <= right) {
                    const u32 f = bench.Pair(x).factor[x & 1], c = bench.Pair(x).colour[x & 1];
                    const u32 z = Bits(bench.Pair(x).depth[x & 1]);
                    bool pass = true;
                    // Bit patterns of non-negative floats order like their values, so the integer
                    // and float forms agree for the depths used here. Both are strict: equal
                    // depths fail unless the read-only allowance applies.
                    if (m.test)
                        pass = m.floatTest ? Float(z) < Float(depth)
                                           : static_cast<i32>(depth) + (m.readOnly ? 128 : 0) >
                                                 static_cast<i32>(z);
                    if (m.alphaTest)
                        pass = pass && (f & 0x808080) == 0;
                    if (pass) {
                        u32 out = 0;
                        bool neutral = true;
                        for (int k = 0; k < 4; ++k) {
                            const i32 dk = (pixel >> (8 * k)) & 0xFF, ck = (c >> (8 * k)) & 0xFF,
                                      fk = (f >> (8 * k)) & 0xFF;
                            // Both ck and 255 - fk are at least 0, so the sum is 0 only for colour
                            // 0 with factor 255. Byte 3 has no say in this.
                            if (k < 3 && ck + 255 - fk != 0)
                                neutral = false;
                            // Formula 0 keeps this value. Formulas 1 and 2 differ for d = 128, f =
                            // 255, c = 0: 128 x 255 >> 8 = 127 against 128 x 256 >> 8 = 128.
                            // Formulas 3 and 4 use floor because their differences can be
                            // negative.
                            i32 v = ck;
                            if (m.formula == 1)
                                v = ((dk * fk) >> 8) + ck;
                            else if (m.formula == 2)
                                v = ((dk * (fk + 1)) >> 8) + ck;
                            else if (m.formula == 3)
                                v = ck + static_cast<i32>(std::floor((dk - ck) * (t >> 1) / 128.0));
                            else if (m.formula == 4)
                                v = dk +
                                    static_cast<i32>(std::floor((ck - ((dk * (255 - fk)) >> 8)) *
                                                                ((256 - t) >> 1) / 128.0));
                            // The blend sums can exceed a byte, for example 254 + 255, and must
                            // saturate without carrying into the next channel.
                            out |= sat(v) << (8 * k);
                        }
                        pixel = out;
                        // The pixel was already replaced above: a neutral fragment that passes
                        // still writes its colour result, and only its depth is held back.
                        if (m.writesDepth && !(m.neutralKeepsDepth && neutral))
                            depth = z;
                    }
                }
                ASSERT_EQ(bench.Pixel(x), pixel);
                ASSERT_EQ(bench.Depth(x), depth);
            }
        }
    }
}

// x87 write stages: the plain test passes equal depths, the biased one
// does not; a fragment with factor 0xFCFCFC and colour 0 changes nothing.
TEST(SpanWriteStagesX87, DepthTestsAndNoEffectRule) {
    SpanBench plain(false);
    plain.Span(0, 1, 0);
    plain.Fragment(0, 0, 0x00101010, 2.0f);
    plain.Fragment(1, 0, 0x00101010, 2.0f);
    plain.Depth(0) = plain.Depth(1) = Bits(2.0f);
    e3dWriteDepthTestedX87(plain.d);
    EXPECT_EQ(plain.Pixel(0), 0x00101010u);

    SpanBench biased(false);
    biased.Span(0, 1, 0);
    biased.Fragment(0, 0x00FFFFFF, 0x00101010, 2.0f);
    // By the blend arithmetic, factor 0xFC would darken 128 to 126, so an unchanged pixel after
    // the second run shows that the fragment was skipped, not blended.
    biased.Fragment(1, 0x00FCFCFC, 0, 2.0f);
    biased.Depth(0) = biased.Depth(1) = Bits(2.0f);
    biased.Pixel(0) = biased.Pixel(1) = 0x00808080;
    e3dWriteBlendDepthTestedX87(biased.d);
    EXPECT_EQ(biased.Pixel(0), 0x00808080u);  // same depth fails the biased test
    biased.Depth(0) = biased.Depth(1) = Bits(3.0f);
    e3dWriteBlendDepthTestedX87(biased.d);
    EXPECT_EQ(biased.Pixel(0), 0x00909090u);  // 128 x 256 >> 8 + 16
    EXPECT_EQ(biased.Depth(0), Bits(2.0f));
    EXPECT_EQ(biased.Pixel(1), 0x00808080u);  // no effect: pixel and depth kept
    EXPECT_EQ(biased.Depth(1), Bits(3.0f));
}

TEST(SpanWriteStagesX87, ConstantTranslucencyThroughTheTables) {
    SpanBench bench(false);
    E3DRenderEntry polygon = raster_test::SpanPolygon(0, 64, &bench.material, 0, nullptr);
    // Nothing here sets the transparency or the tone tables by hand, so the selection must run
    // before the write stage to carry the polygon's 64 over to the device.
    e3dSelectSpanStagesX87(bench.d, &polygon);
    bench.Span(0, 0, 0);
    bench.d->imageDevice.left = 0;
    bench.Fragment(0, 0, 0x00FF0000, 1.0f);
    bench.Fragment(1, 0, 0x00FF0000, 1.0f);
    bench.Pixel(0) = 0x000000FF;
    e3dWriteTranslucentDepthTestedX87(bench.d);
    // keep: 255 x 64 >> 8 = 63; pass: 255 x 192 >> 8 = 191.
    EXPECT_EQ(bench.Pixel(0), 0x00BF003Fu);
}

// The edge stage blends the pixel beside each end toward the end
// fragment's colour by the covered fraction, only where the end fragment
// kept its depth.
TEST(SpanEdgeStages, WideSpan) {
    // Pixel 3 is the partly covered left end, judged by its inner neighbour 4; pixel 10 lies just
    // past the right end and is judged by pixel 9. Weights run from 0 to 127. At fraction 0x8000
    // the right weight is 64, giving 255 x 64 / 128 = 127, and the left one is 127 - 64 = 63,
    // giving 125.
    struct Case {
        const char* name;
        u32 leftFrac, rightFrac;
        i32 clipLeft, clipRight;
        bool innerKeptDepth;
        u32 leftPixel, rightPixel;  // pixels 3 and 10 afterwards
    };
    // Fragment colour 0xFF (blue), target 0: result = 255 x w / 128.
    const Case cases[] = {
        {"fraction 0 gives 127", 0, 0, 0, 63, true, 253, 0},
        {"fraction 0xFFFF gives 0", 0xFFFF, 0xFFFF, 0, 63, true, 0, 253},
        {"half", 0x8000, 0x8000, 0, 63, true, 125, 127},
        {"inner pixel lost its test", 0, 0xFFFF, 0, 63, false, 0, 0},
        {"clip at the ends", 0, 0xFFFF, 4, 9, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpanBench bench;
        bench.d->imageDevice.left = c.clipLeft;
        bench.d->imageDevice.right = c.clipRight;
        bench.Span(3, 9, c.leftFrac, c.rightFrac);
        for (i32 x = 2; x <= 11; ++x) {
            bench.Fragment(x, 0, 0xFF, 1.0f);
            // A fragment that won its depth test left its own depth in the row, so equality marks
            // a kept pixel. A stored 0.5 stands for something nearer that hides the span's end.
            bench.Depth(x) = c.innerKeptDepth ? Bits(1.0f) : Bits(0.5f);
        }
        e3dSmoothSpanEdges(bench.d);
        EXPECT_EQ(bench.Pixel(3), c.leftPixel);
        EXPECT_EQ(bench.Pixel(10), c.rightPixel);
        EXPECT_EQ(bench.Pixel(2), 0u);
        EXPECT_EQ(bench.Pixel(11), 0u);
    }
}

TEST(SpanEdgeStages, NarrowAndEmptySpans) {
    // A one-pixel span blends its own pixel when the fragment is nearer,
    // using the farther depth of its pair.
    SpanBench one;
    // The pair holds depths 3.0 and 1.0, and the stage writes the farther one back into the
    // fragment. 3.0 is still nearer than the stored 3.5, so pixel 5 is blended at weight 127: 255
    // x 127 / 128 = 253.
    one.Span(5, 5, 0, 0);
    one.Fragment(4, 0, 0xFF, 3.0f);
    one.Fragment(5, 0, 0xFF, 1.0f);
    one.Depth(5) = Bits(3.5f);
    one.Depth(6) = Bits(2.0f);
    e3dSmoothSpanEdges(one.d);
    EXPECT_EQ(one.Pair(5).depth[1], 3.0f);
    EXPECT_EQ(one.Pixel(5), 253u);
    EXPECT_EQ(one.Pixel(6), 0u);  // stored 2.0 is nearer than 3.0
    // An empty span at an even column touches nothing.
    SpanBench empty;
    empty.Span(6, 5, 0, 0);
    empty.Fragment(6, 0, 0xFF, 1.0f);
    e3dSmoothSpanEdges(empty.d);
    for (i32 x = 0; x < 10; ++x)
        EXPECT_EQ(empty.Pixel(x), 0u);
    // The x87 edge stage leaves a one-pixel span alone.
    SpanBench x87(false);
    x87.Span(5, 5, 0, 0);
    x87.Fragment(4, 0, 0xFF, 1.0f);
    x87.Fragment(5, 0, 0xFF, 1.0f);
    // The stored depths equal the fragments' own, so hidden neighbours cannot be the reason that
    // nothing is drawn.
    x87.Depth(5) = x87.Depth(6) = Bits(1.0f);
    e3dSmoothSpanEdgesX87(x87.d);
    EXPECT_EQ(x87.Pixel(5), 0u);
    EXPECT_EQ(x87.Pixel(6), 0u);
}

TEST(SpanEdgeStages, X87BlendsWhereTheInnerPixelKeptItsDepth) {
    SpanBench bench(false);
    // The right fraction of one half would give pixel 9 a visible blend, so its staying 0 is due
    // to the nearer depth stored at column 8. On the left, column 4 holds the fragment's depth and
    // pixel 3 is blended.
    bench.Span(3, 8, 0, 0x8000);
    for (i32 x = 2; x <= 9; ++x)
        bench.Fragment(x, 0, 0x00FF00FF, 1.0f);
    bench.Depth(4) = Bits(1.0f);
    bench.Depth(8) = Bits(0.5f);
    bench.Pixel(3) = 0xAA000000;
    e3dSmoothSpanEdgesX87(bench.d);
    EXPECT_EQ(bench.Pixel(3), 0xAAFE00FEu);  // a = 255: 255 x 255 >> 8; alpha kept
    EXPECT_EQ(bench.Pixel(9), 0u);           // pixel 8 lost its test
}

}  // namespace
