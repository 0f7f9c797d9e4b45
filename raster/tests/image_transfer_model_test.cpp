// Whole transfers against a naive per-pixel model of the rules, on random
// pixels, for every colour mode and operator, with and without
// transparency and depth, under the feature words of an SSE, an MMX and a
// plain processor; and transformed transfers through the span list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pixel/image_buffer.h"
#include "raster/tests/support/processor_word.h"
#include "raster/tests/support/transfer_fixture.h"
#include "testing/xorshift_random.h"

namespace {

using raster_test::Bgra;
using raster_test::ByteAt;
using raster_test::TestImage;
using raster_test::TestTransfer;

// Predicts in plain integer arithmetic what a transfer must leave in the target and depth images,
// then runs the selected routines and compares bit for bit. ModelPixel takes a pixel through
// ColourMode and then Over or Operator; ModelAnyDepth widens other source depths first and passes
// 32-bit targets on to it. Expectations are computed while the images are filled, because the run
// overwrites the target. A transfer's fields must be set before e3dSelectTransferRoutines, which
// picks the routines from them. The feature word enters the model as well, since the MMX
// arithmetic rounds differently from the plain one.
u32 Sat(int v) {
    return static_cast<u32>(std::clamp(v, 0, 255));
}
// Runs f on the lowest `bytes` bytes and leaves the higher ones as they are in p, so 3 spares the
// alpha byte and 4 includes it. f is fed from p and not from the half-built out, so the order of
// the bytes does not matter. The result is cut to eight bits, not clamped: a sum that can pass 255
// has to go through Sat or min first, or 260 would come out as 4.
u32 Map(u32 p, int bytes, auto f) {
    u32 out = p;
    for (int k = 0; k < bytes; ++k)
        out = (out & ~(0xFFu << (8 * k))) | (f(ByteAt(p, k), k) & 0xFF) << (8 * k);
    return out;
}

// modeByte and opByte are bits 16 to 23 and 24 to 31 of the paint mode. Their top bit tells entry
// 0 from no entry: 0x80 picks number 0, while a zero byte picks nothing. t is a transparency, 0
// for full strength and 256 for invisible.
struct Transfer32 {
    bool sourceAlpha, targetAlpha, depthTest;
    u32 modeByte, opByte, t, colour;
};

// Applies the colour mode and the fade together, so the caller must not fade the result again. The
// mmx forms differ in where the + 1 goes or when the fade happens, which can shift a byte by one.
u32 ColourMode(u32 p, const Transfer32& s, bool mmx) {
    const u32 c = s.colour, t = s.t, a = ByteAt(p, 3);
    // Alpha is scaled along with the colours, which keeps a premultiplied pixel premultiplied.
    // With t = 100, a byte of 200 becomes 200 * 156 >> 8 = 121.
    auto fade = [&](u32 q) {
        return t == 0 ? q : Map(q, 4, [&](u32 b, int) { return (b * (256 - t)) >> 8; });
    };
    switch (s.modeByte & 0x7F) {
        case 0:
            // A pixel with zero alpha takes none of the added colour; elsewhere the colour is
            // weighted by alpha before it is added.
            if (a == 0)
                return fade(p);
            // The two forms put the + 1 on different factors. With alpha 200 and a colour byte of
            // 1, this one adds 200 * 2 >> 8 = 1 and the plain one 1 * 201 >> 8 = 0.
            if (mmx)
                return fade(Map(
                    p, 3, [&](u32 b, int k) { return Sat(b + ((a * (ByteAt(c, k) + 1)) >> 8)); }));
            return fade(Map(p, 3, [&](u32 b, int k) {
                return Sat(b + (a == 255 ? ByteAt(c, k) : (ByteAt(c, k) * (a + 1)) >> 8));
            }));
        case 2:
            // The fade goes into the colour here, not onto the product. For b = 200, colour 128
            // and t = 100: 128 * 156 >> 8 = 78, then 200 * 79 >> 8 = 61. The plain form gives 201
            // * 128 >> 8 = 100, then 100 * 156 >> 8 = 60.
            if (mmx)
                return Map(p, 4, [&](u32 b, int k) {
                    return (b * (((ByteAt(c, k) * (256 - t)) >> 8) + 1)) >> 8;
                });
            return fade(Map(p, 4, [&](u32 b, int k) { return ((b + 1) * ByteAt(c, k)) >> 8; }));
        case 8:
            if (a == 0)
                return 0;
            // The fade comes first, yet the multiplier is the alpha read before it. For b = 100,
            // alpha 254 and t = 100 that makes 60, then 60 * 255 >> 8 = 59; multiplying first
            // gives 99, then 60.
            if (mmx && t > 0) {
                const u32 q = fade(p);
                return Map(q, 3, [&](u32 b, int) { return (b * (a + 1)) >> 8; });
            }
            return fade(a == 255 ? p : Map(p, 3, [&](u32 b, int) { return (b * (a + 1)) >> 8; }));
        case 9:
            // The compare takes all 32 bits. Alpha is already forced to 255 for an opaque source,
            // so a key with another alpha matches nothing there. A match becomes 0, which Over
            // treats as nothing to draw.
            return fade(p == c ? 0 : p);
        default:
            return p;
    }
}

// Puts a premultiplied p, faded by t, over d. The target's share w is 256 less the alpha, not 255
// less it: at alpha 255 it is 1, and b * 1 >> 8 is 0, so an opaque pixel replaces the colours
// outright. At alpha 128, a target byte of 200 under a source byte of 100 gives 100 + 100 = 200.
u32 Over(u32 p, u32 d, u32 t) {
    auto P = [&](u32 x) { return (x * (256 - t)) >> 8; };
    // This return and the one for zero alpha agree with the general formula: w would be 256, which
    // leaves the target whole, so colour without alpha is simply added.
    if (p == 0)
        return d;
    const u32 a = ByteAt(p, 3);
    if (a == 0)
        return Map(d, 3, [&](u32 b, int k) { return Sat(b + P(ByteAt(p, k))); });
    const u32 w = 256 - P(a);
    u32 out = Map(d, 3, [&](u32 b, int k) { return Sat(((b * w) >> 8) + P(ByteAt(p, k))); });
    // Alpha is combined through its complement. Over an empty target, alpha 128 gives 255 - (255 *
    // 128 >> 8) = 128, and a target already at 255 stays there.
    return (out & 0xFFFFFF) | (255 - (((255 - ByteAt(d, 3)) * w) >> 8)) << 24;
}

// idx is the operator byte without its top bit. Where Map gets 3 the target's alpha is left alone;
// 4, 5 and 8 treat it like a colour, and 9 works it out apart. p must arrive already faded, as t
// is used by operator 8 alone. The tests reach the last formula only with 10.
u32 Operator(u32 idx, u32 p, u32 d, u32 t) {
    // Entry 255 is given by hand to avoid a division by zero. Operator 3 shifts the product down
    // by 6, so source 0, with 16384 / 255 = 64, leaves b unchanged, and source 127, with 128,
    // doubles it up to the cap.
    static const auto V = [](u32 s) { return s == 255 ? 16384u : 16384u / (255 - s); };
    switch (idx) {
        case 0:
            return Map(d, 3, [&](u32 b, int k) { return Sat(b + ByteAt(p, k)); });
        case 1:
            return Map(d, 3, [&](u32 b, int k) { return Sat(int(b) - int(ByteAt(p, k))); });
        case 2:
            // The + 1 makes 255 the neutral source, since 256 * b >> 8 is b.
            return Map(d, 3, [&](u32 b, int k) { return ((ByteAt(p, k) + 1) * b) >> 8; });
        case 3:
            return Map(d, 3,
                       [&](u32 b, int k) { return std::min(255u, (b * V(ByteAt(p, k))) >> 6); });
        case 4:
            return Map(d, 4, [&](u32 b, int k) { return std::max(b, ByteAt(p, k)); });
        case 5:
            return Map(d, 4, [&](u32 b, int k) { return std::min(b, ByteAt(p, k)); });
        case 6:
            return Map(d, 3, [&](u32 b, int k) {
                // Source 0 gives b back, because 256 * (255 - b) >> 8 is 255 - b; source 255 gives
                // 255 whatever b is.
                return 255 - (((256 - ByteAt(p, k)) * (255 - b)) >> 8);
            });
        case 8:
            // The target is kept in proportion to t while ModelPixel has scaled p by 256 - t, so
            // the two crossfade. With t = 100 and 200 on both sides the sum is 78 + 121 = 199. At
            // t = 0 nothing of the target remains.
            return Map(d, 4, [&](u32 b, int k) { return Sat(((b * t) >> 8) + ByteAt(p, k)); });
        case 9: {
            // Source alpha is the share of the target that stays, the reverse of Over: 255 keeps
            // it whole and 0 drops it.
            const u32 a = ByteAt(p, 3) + 1;
            const u32 c =
                Map(d, 3, [&](u32 b, int k) { return Sat(((b * a) >> 8) + ByteAt(p, k)); });
            return (c & 0xFFFFFF) | ((ByteAt(d, 3) * a) >> 8) << 24;
        }
        default: {
            // The target's alpha limits how much of the source gets in. At 0, k1 is 1, the source
            // terms shift down to 0 and the target stays as it was.
            const u32 k1 = ByteAt(d, 3) + 1, a = (ByteAt(p, 3) * k1) >> 8;
            return Map(d, 3, [&](u32 b, int k) {
                return Sat(((ByteAt(p, k) * k1) >> 8) + ((b * (256 - a)) >> 8));
            });
        }
    }
}

// One pixel of an untransformed 32-bit transfer.
u32 ModelPixel(u32 src, u32 d, u32& z, u32 depth, const Transfer32& s, u32 features) {
    // This bit is set in the word 0x1A as well, so the SSE processor is held to the MMX arithmetic
    // too.
    const bool mmx = (features & 2) != 0;
    bool blend = s.sourceAlpha && !s.targetAlpha;
    // This has to come before alpha is forced to 255 below, because a copy between two images
    // without alpha carries the top byte over unchanged.
    if (s.modeByte == 0 && s.opByte == 0 && s.t == 0 && !blend && !s.depthTest) {
        // The copy kernels: bytes as they are, alpha 255 only where the
        // target carries alpha and the source does not.
        return s.targetAlpha && !s.sourceAlpha ? src | 0xFF000000u : src;
    }
    u32 p = s.sourceAlpha ? src : src | 0xFF000000u;
    // Keyed pixels come out of ColourMode as 0, and Over skips them. Without the blend they would
    // be written over the target.
    if (s.modeByte == 0x89)
        blend = true;
    // 0x80 and 0 share the same low bits, so the test against 0 is what separates adding a colour
    // from having no colour mode.
    const bool colourMode = s.modeByte != 0 && (s.modeByte & 0x7F) < 16 &&
                            ((s.modeByte & 0x7F) == 0 || (s.modeByte & 0x7F) == 2 ||
                             (s.modeByte & 0x7F) == 8 || (s.modeByte & 0x7F) == 9);
    if (colourMode)
        p = ColourMode(p, s, mmx);
    // The depths are float bit patterns compared as integers, which order like the numbers while
    // these are not negative. A tie passes.
    const bool pass = !s.depthTest || depth <= z;
    if (s.opByte == 0) {
        // ColourMode has applied the fade already, so t is dropped here to keep it from counting
        // twice.
        const u32 t = colourMode ? 0 : s.t;
        if (!pass)
            return d;
        if (s.depthTest || t > 0 || blend) {
            const u32 out = Over(p, d, t);
            // Depth is written only where the pixel covers the target fully. The slightest fade
            // rules that out: with t = 1, 255 * 255 >> 8 is 254.
            if (s.depthTest && ((ByteAt(p, 3) * (256 - t)) >> 8) == 255)
                z = depth;
            return out;
        }
        return p;
    }
    const u32 idx = s.opByte & 0x7F;
    // Operator 2 fades toward white, as 255 is the source that leaves the target alone when
    // multiplying: a black byte at t = 100 becomes 255 - 155 = 100. The others fade toward 0.
    if (s.t > 0 && !colourMode) {
        if (idx == 2)
            p = Map(p, 4, [&](u32 b, int) { return 255 - (((255 - b) * (256 - s.t)) >> 8); });
        else
            p = Map(p, 4, [&](u32 b, int) { return (b * (256 - s.t)) >> 8; });
    }
    if (!pass)
        return d;
    // From 8 up the operators write depth for a passing pixel whatever its alpha; the lower ones
    // leave it alone.
    if (idx >= 8)
        z = depth;
    return Operator(idx, p, d, s.t);
}

// Makes 3960 transfers: 3 feature words, 5 modes, 11 operators, 3 fades and 8 mixes of source
// alpha, target alpha and depth test. The seed is fixed and the trace names the combination, so a
// failing one can be found again.
TEST(TransferModel, RandomPixelsMatchTheRulesUnderEveryFeatureWord) {
    raster_test::ProcessorWord word;
    nbx_test::Random random(4343);
    const u32 modes[] = {0, 0x80, 0x82, 0x88, 0x89};
    const u32 ops[] = {0, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x88, 0x89, 0x8A};
    for (u32 features : {0x1Au, 0x02u, 0u}) {
        word.UseWord(features);
        for (u32 modeByte : modes)
            for (u32 opByte : ops)
                for (u32 t : {0u, 100u, 255u})
                    for (int flags = 0; flags < 8; ++flags) {
                        const Transfer32 s{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0,
                                           modeByte,         opByte,           t,
                                           random.Next()};
                        SCOPED_TRACE(testing::Message()
                                     << "features " << features << " mode " << modeByte << " op "
                                     << opByte << " t " << t << " flags " << flags);
                        // 13 is no multiple of 2, 4 or 8, so a routine that takes pixels in such
                        // groups must also finish a remainder.
                        const i32 w = 13, h = 3;
                        TestImage source(w, h, 32, s.sourceAlpha ? formatFlagAlpha : 0);
                        TestImage target(w, h, 32, s.targetAlpha ? formatFlagAlpha : 0);
                        TestImage depth(w, h, 32);
                        const float d = 1.5f;
                        u32 dBits;
                        std::memcpy(&dBits, &d, 4);
                        std::vector<u32> expected(w * h), expectedZ(w * h);
                        for (i32 y = 0; y < h; ++y)
                            for (i32 x = 0; x < w; ++x) {
                                // Some premultiplied pixels, some special
                                // alphas, some equal to the key colour.
                                u32 p = random.Next();
                                // Evenly random words would hardly ever equal 0 or the key colour,
                                // so these are forced; draws 4 and 5 keep the random pixel.
                                switch (random.Below(6)) {
                                    case 0:
                                        p &= 0x00FFFFFF;
                                        break;
                                    case 1:
                                        p |= 0xFF000000;
                                        break;
                                    case 2:
                                        p = 0;
                                        break;
                                    case 3:
                                        p = s.colour;
                                        break;
                                    default:
                                        break;
                                }
                                const u32 q = random.Next();
                                // Stored depths lie within one unit of the incoming one, so a
                                // compare that is wrong at the tie shows up. Only dBits - 1 makes
                                // the pixel fail.
                                const u32 z =
                                    random.Below(3) == 0 ? dBits : dBits + random.Below(3) - 1;
                                source.Set(x, y, p);
                                target.Set(x, y, q);
                                depth.Set(x, y, z);
                                u32 zz = z;
                                expected[y * w + x] = ModelPixel(p, q, zz, dBits, s, features);
                                expectedZ[y * w + x] = zz;
                            }
                        TestTransfer transfer;
                        ASSERT_TRUE(
                            transfer.Untransformed(source, target, s.depthTest ? &depth : nullptr));
                        transfer->paintMode = s.modeByte << 16 | s.opByte << 24 |
                                              (s.depthTest ? transferDepthTest : 0);
                        transfer->opacity = t;
                        transfer->zOrder = d;
                        transfer->colourParameter = s.colour;
                        ASSERT_EQ(e3dSelectTransferRoutines(transfer.Get()), 0);
                        ASSERT_EQ(transfer->entries.ExecuteDrawImage(transfer.Get()), 0);
                        for (i32 i = 0; i < w * h; ++i) {
                            ASSERT_EQ(target.Get(i % w, i / w), expected[i])
                                << std::hex << "pixel " << i;
                            // The model changes z for operators from 8 up even without a depth
                            // test, but no depth image is attached then.
                            if (s.depthTest) {
                                ASSERT_EQ(depth.Get(i % w, i / w), expectedZ[i]) << "pixel " << i;
                            }
                        }
                    }
    }
}

// Source pixels of every depth as the fetch stages widen them.
u32 Widen(u32 raw, u32 depth, bool alpha) {
    // Spreads five bits over the full byte, rounding down: 31 gives 255 and 16 gives 131.
    static const auto e = [](u32 n) { return n * 255 / 31; };
    switch (depth) {
        // Bit 15 plays no part; a 16-bit pixel counts as opaque.
        case 16:
            return Bgra(e(raw & 31), e((raw >> 5) & 31), e((raw >> 10) & 31), 255);
        case 24:
            return raw | 0xFF000000u;
        default:
            return alpha ? raw : raw | 0xFF000000u;
    }
}

// The transfer settings with both depths, in bits per pixel. colour has to be widened to 32 bits
// in the same way as the source pixels, or the key could not match.
struct DepthCase {
    u32 sourceDepth, targetDepth;
    bool sourceAlpha, targetAlpha, depthTest;
    u32 modeByte, opByte, t, colour;
};

// One target pixel (`d` its bytes) of an untransformed transfer; false
// when the combination is refused.
bool ModelAnyDepth(const DepthCase& c, u32 raw, u32& d, u32& z, u32 depth, u32 features) {
    const bool mmx = (features & 2) != 0;
    const u32 idx = c.opByte & 0x7F;
    // A 24-bit target takes no operator, and an 8-bit one only 0 to 5. d and z are left untouched
    // on refusal.
    if (c.opByte != 0 && (c.targetDepth == 24 || (c.targetDepth == 8 && idx > 5)))
        return false;
    bool blend = c.sourceAlpha && !c.targetAlpha;
    // Equal depths carry raw over as it is, so this is settled before Widen can set the alpha
    // byte. A 16-bit source going to another depth is not a copy and continues below.
    if (c.modeByte == 0 && c.opByte == 0 && c.t == 0 && !blend && !c.depthTest &&
        (c.sourceDepth == c.targetDepth ||
         (c.sourceDepth != 16 && c.targetDepth != 8 && c.targetDepth != 16))) {
        if (c.sourceDepth == c.targetDepth &&
            !(c.targetDepth == 32 && c.targetAlpha && !c.sourceAlpha)) {
            d = raw;
            return true;
        }
        const u32 p = Widen(raw, c.sourceDepth, c.sourceAlpha);
        d = c.targetDepth == 24 ? p & 0xFFFFFF : p;
        return true;
    }
    const Transfer32 s{c.sourceAlpha, c.targetAlpha, c.depthTest, c.modeByte,
                       c.opByte,      c.t,           c.colour};
    if (c.targetDepth == 32) {
        d = ModelPixel(
            Widen(raw, c.sourceDepth, c.sourceAlpha) & (c.sourceDepth == 32 ? 0xFFFFFFFFu : ~0u), d,
            z, depth, s, features);
        return true;
    }
    u32 p = Widen(raw, c.sourceDepth, c.sourceAlpha);
    if (c.modeByte == 0x89)
        blend = true;
    const bool colourMode = c.modeByte == 0x80 || c.modeByte == 0x89;
    if (colourMode)
        p = ColourMode(p, s, mmx);
    const bool pass = !c.depthTest || depth <= z;
    if (c.targetDepth == 8) {
        if (c.opByte == 0) {
            // Green counts double. The target's share uses d + 1 so that alpha 0 keeps it exactly,
            // 255 * (d + 1) >> 8 being d, while alpha 255 leaves nothing of it. This branch
            // returns without looking at pass, and t acts only through a colour mode.
            const u32 grey = (ByteAt(p, 0) + 2 * ByteAt(p, 1) + ByteAt(p, 2)) >> 2;
            d = Sat(static_cast<int>((((255 - ByteAt(p, 3)) * (d + 1)) >> 8) + grey));
            return true;
        }
        if (c.t > 0 && !colourMode)
            p = Map(p, 4, [&](u32 b, int) {
                return idx == 2 ? 255 - (((255 - b) * (256 - c.t)) >> 8) : (b * (256 - c.t)) >> 8;
            });
        if (!pass)
            return true;
        // Operators onto grey read the lowest byte alone, not the weighted mean used without an
        // operator. Their formulas match those in Operator.
        const u32 b = ByteAt(p, 0);
        switch (idx) {
            case 0:
                d = std::min(255u, d + b);
                break;
            case 1:
                d = d > b ? d - b : 0;
                break;
            case 2:
                d = ((b + 1) * d) >> 8;
                break;
            case 3:
                d = std::min(255u, (d * (b == 255 ? 16384u : 16384u / (255 - b))) >> 6);
                break;
            case 4:
                d = std::max(d, b);
                break;
            default:
                d = std::min(d, b);
                break;
        }
        return true;
    }
    // 24-bit targets.
    const u32 t = colourMode ? 0 : c.t;
    // Operators were refused at the top for this depth, so only replacing or Over is left.
    if (!pass)
        return true;
    if (c.depthTest || t > 0 || blend) {
        d = Over(p, d, t) & 0xFFFFFF;
        if (c.depthTest && ((ByteAt(p, 3) * (256 - t)) >> 8) == 255)
            z = depth;
    } else {
        d = p & 0xFFFFFF;
    }
    return true;
}

// Besides pixels, this checks that the selection refuses the same combinations as the model.
TEST(TransferModel, EverySourceAndTargetDepth) {
    raster_test::ProcessorWord word;
    nbx_test::Random random(31337);
    for (u32 features : {0x1Au, 0x02u, 0u}) {
        word.UseWord(features);
        for (u32 sourceDepth : {16u, 24u, 32u})
            for (u32 targetDepth : {8u, 24u, 32u})
                for (int flags = 0; flags < 8; ++flags)
                    for (u32 modeByte : {0u, 0x80u, 0x89u})
                        for (u32 opByte : {0u, 0x80u, 0x82u, 0x84u, 0x86u})
                            for (u32 t : {0u, 77u}) {
                                // Only 32-bit sources carry alpha here, so for the other depths
                                // the lowest flag repeats a case with new pixels.
                                const DepthCase c{sourceDepth,
                                                  targetDepth,
                                                  sourceDepth == 32 && (flags & 1) != 0,
                                                  (flags & 2) != 0,
                                                  (flags & 4) != 0,
                                                  modeByte,
                                                  opByte,
                                                  t,
                                                  0};
                                SCOPED_TRACE(testing::Message()
                                             << "features " << features << " " << sourceDepth
                                             << " -> " << targetDepth << " flags " << flags
                                             << " mode " << modeByte << " op " << opByte << " t "
                                             << t);
                                const i32 w = 9, h = 2;
                                TestImage source(w, h, sourceDepth,
                                                 c.sourceAlpha ? formatFlagAlpha : 0);
                                TestImage target(w, h, targetDepth,
                                                 c.targetAlpha ? formatFlagAlpha : 0);
                                TestImage depth(w, h, 32);
                                const float dz = 3.0f;
                                u32 dBits;
                                std::memcpy(&dBits, &dz, 4);
                                // Shifting a 32-bit value by 32 is undefined, so the full mask is
                                // a case of its own.
                                const u32 sourceMask =
                                    sourceDepth == 32 ? ~0u : (1u << sourceDepth) - 1;
                                const u32 targetMask =
                                    targetDepth == 32 ? ~0u : (1u << targetDepth) - 1;
                                std::vector<u32> expected(w * h), expectedZ(w * h);
                                bool supported = true;
                                // The key is cut to the source depth and later widened like the
                                // pixels, so raw values set to it still match after the fetch.
                                const u32 colour = random.Next() & sourceMask;
                                for (i32 i = 0; i < w * h; ++i) {
                                    u32 raw = random.Next() & sourceMask;
                                    if (random.Below(5) == 0)
                                        raw = 0;
                                    if (random.Below(5) == 0)
                                        raw = colour;
                                    u32 q = random.Next() & targetMask;
                                    u32 z = dBits + random.Below(3) - 1;
                                    source.Set(i % w, i / w, raw);
                                    target.Set(i % w, i / w, q);
                                    depth.Set(i % w, i / w, z);
                                    DepthCase withColour = c;
                                    withColour.colour = Widen(colour, sourceDepth, c.sourceAlpha);
                                    // Refusal depends on the depths and the operator, not on the
                                    // pixel, so the last answer holds for the whole image.
                                    supported =
                                        ModelAnyDepth(withColour, raw, q, z, dBits, features);
                                    expected[i] = q;
                                    expectedZ[i] = z;
                                }
                                TestTransfer transfer;
                                ASSERT_TRUE(transfer.Untransformed(source, target,
                                                                   c.depthTest ? &depth : nullptr));
                                transfer->paintMode = modeByte << 16 | opByte << 24 |
                                                      (c.depthTest ? transferDepthTest : 0);
                                transfer->opacity = t;
                                transfer->zOrder = dz;
                                transfer->colourParameter =
                                    Widen(colour, sourceDepth, c.sourceAlpha);
                                const i32 result = e3dSelectTransferRoutines(transfer.Get());
                                ASSERT_EQ(result, supported ? 0 : 1);
                                if (!supported)
                                    continue;
                                ASSERT_EQ(transfer->entries.ExecuteDrawImage(transfer.Get()), 0);
                                for (i32 i = 0; i < w * h; ++i) {
                                    ASSERT_EQ(target.Get(i % w, i / w), expected[i])
                                        << std::hex << "pixel " << i;
                                    if (c.depthTest) {
                                        ASSERT_EQ(depth.Get(i % w, i / w), expectedZ[i])
                                            << "pixel " << i;
                                    }
                                }
                            }
    }
}

// An 8-bit source picks colours from a table of 256. Target format, blend flag and SSE decide
// which arithmetic applies, and the variants round differently, so the expectation is chosen along
// the same lines.
TEST(TransferModel, CoverageSourcesByKernelOrPipeline) {
    raster_test::ProcessorWord word;
    nbx_test::Random random(808);
    for (u32 features : {0x1Au, 0x02u, 0u}) {
        word.UseWord(features);
        const bool sse = (features & 8) != 0;
        for (u32 targetDepth : {24u, 32u})
            for (bool targetAlpha : {false, true})
                for (bool blend : {false, true}) {
                    if (targetDepth == 24 && targetAlpha)
                        continue;
                    SCOPED_TRACE(testing::Message()
                                 << "features " << features << " target " << targetDepth
                                 << " alpha " << targetAlpha << " blend " << blend);
                    const i32 w = 11, h = 3;
                    TestImage source(w, h, 8);
                    TestImage target(w, h, targetDepth, targetAlpha ? formatFlagAlpha : 0);
                    TestTransfer transfer;
                    ASSERT_TRUE(transfer.Untransformed(source, target, nullptr));
                    // Entry 0 stays 0 while the others are random; coverage 0 must leave the
                    // target as it was.
                    std::vector<u32> table(256);
                    for (u32 i = 1; i < 256; ++i)
                        table[i] = random.Next();
                    std::copy(table.begin(), table.end(), transfer->gradientTable);
                    const u32 mask = targetDepth == 32 ? ~0u : 0xFFFFFFu;
                    std::vector<u32> expected(w * h);
                    for (i32 i = 0; i < w * h; ++i) {
                        const u32 cover = random.Below(3) == 0 ? 0 : random.Below(256);
                        const u32 d = random.Next() & mask;
                        source.Set(i % w, i / w, cover);
                        target.Set(i % w, i / w, d);
                        const u32 e = table[cover];
                        const u32 a = ByteAt(e, 3);
                        u32 out = d;
                        if (cover != 0) {
                            const bool overAlpha = targetDepth == 32 && (targetAlpha || blend);
                            // Without SSE the colours are rounded to nearest: a target byte of 101
                            // under alpha 127 keeps (101 * 129 + 128) >> 8 = 51, where Over would
                            // keep 50. Table alpha counts here even with blend off.
                            if (overAlpha && !sse) {
                                const u32 wgt = 256 - a;
                                out = Map(d, 3, [&](u32 b, int k) {
                                    return Sat(((b * wgt + 128) >> 8) + ByteAt(e, k));
                                });
                                out = (out & 0xFFFFFF) | (255 - (((255 - ByteAt(d, 3)) * wgt) >> 8))
                                                             << 24;
                            } else if (overAlpha) {
                                // With the alpha cleared, Over becomes a saturating add that keeps
                                // the target's alpha.
                                out = Over(blend ? e : e & 0xFFFFFF, d, 0);
                            } else if (blend) {
                                // The lowest byte gets a smaller bias than the other two. At alpha
                                // 0, a target byte of 200 keeps 51127 >> 8 = 199 in the lowest
                                // byte and 51255 >> 8 = 200 in the others.
                                const u32 bias[3] = {127, 255, 255};
                                out = Map(d, 3, [&](u32 b, int k) {
                                    return Sat(((b * (255 - a) + bias[k]) >> 8) + ByteAt(e, k));
                                });
                            } else {
                                out =
                                    Map(d, 3, [&](u32 b, int k) { return Sat(b + ByteAt(e, k)); });
                            }
                        }
                        expected[i] = out & mask;
                    }
                    transfer->paintMode = transferCoverage | (blend ? transferBlendAlpha : 0);
                    ASSERT_EQ(e3dSelectTransferRoutines(transfer.Get()), 0);
                    ASSERT_EQ(transfer->entries.ExecuteDrawImage(transfer.Get()), 0);
                    for (i32 i = 0; i < w * h; ++i)
                        ASSERT_EQ(target.Get(i % w, i / w), expected[i])
                            << std::hex << "pixel " << i;
                }
    }
}

}  // namespace
