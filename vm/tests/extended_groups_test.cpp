// The extended groups 0xE1 to 0xE5: every sub-code with results written
// from the group tables' rules, the integer-indefinite conversions, and
// pair operands that would reach past r255.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "vm/processor/context_layout.h"
#include "vm/tests/support/program.h"

namespace extended_groups_test {
namespace {

using namespace ULCZerova2Processor;
using ULCZerova2::Testing::RegisterCase;
using ULCZerova2::Testing::RunRegisterCase;

// Runs one instruction per table row on registers preset to given values and compares the
// registers named in the row's expected list, or the illegal-instruction state. Registers are
// 64-bit words, so the helpers here build their contents from a double, bytes, words, dwords or
// floats, with the first argument in the lowest lane. Each test holds a table of RegisterCase rows
// for one group, listing the source text, the inputs and the results, and hands them one by one to
// RunRegisterCase. A last table covers encodings that must be refused.
u64 F(double d) {
    return std::bit_cast<u64>(d);
}
// Copies the bytes in memory order, so b0 becomes the low byte on a little-endian host, which is
// what makes it agree with Words and Dwords, where lanes are placed by shifting. For example
// Bytes(0xFB, 0x7F, 0x80, 5, 1, 2, 3, 4) is 0x0403020105807FFB.
u64 Bytes(u8 b0, u8 b1, u8 b2, u8 b3, u8 b4, u8 b5, u8 b6, u8 b7) {
    const u8 b[8] = {b0, b1, b2, b3, b4, b5, b6, b7};
    u64 v;
    std::memcpy(&v, b, 8);
    return v;
}
u64 Words(u16 w0, u16 w1, u16 w2, u16 w3) {
    // Each word is widened before its shift; a u16 would otherwise be promoted to int, where
    // shifting by 32 or 48 is undefined.
    return u64{w0} | u64{w1} << 16 | u64{w2} << 32 | u64{w3} << 48;
}
u64 Dwords(u32 d0, u32 d1) {
    // Widening comes first here too, since shifting a 32-bit value by 32 is undefined.
    return u64{d0} | u64{d1} << 32;
}
u32 FB(float f) {
    return std::bit_cast<u32>(f);
}
// Gives f0 the low half and f1 the high half, so a four-lane vector takes two of these in
// consecutive registers.
u64 Floats(float f0, float f1) {
    return Dwords(FB(f0), FB(f1));
}
// Serves both as -1 in an integer result and as a full mask in a compare result.
constexpr u64 kAll = ~u64{0};
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const float kNaNf = std::numeric_limits<float>::quiet_NaN();

TEST(ExtendedGroupE1, DoubleFunctions) {
    // In rows with two inputs r1 is also the first operand: fpow raises r1 to r2, 2^10 = 1024. The
    // fround rows pin ties to the even neighbour, 2.5 to 2 and -3.5 to -4, while ffloor goes
    // towards minus infinity, so -0.5 gives -1. Both write an integer to r1, not a double. 9.3e18
    // is out of range because the largest signed 64-bit value is about 9.22e18.
    const RegisterCase cases[] = {
        {"fabs r1,r2", {{2, F(-2.5)}}, {{1, F(2.5)}}},
        {"flog r1,r2", {{2, F(1.0)}}, {{1, F(0.0)}}},
        {"fpow r1,r2", {{1, F(2.0)}, {2, F(10.0)}}, {{1, F(1024.0)}}},
        {"fsqrt r1,r2", {{2, F(6.25)}}, {{1, F(2.5)}}},
        {"fsin r1,r2", {{2, F(0.0)}}, {{1, F(0.0)}}},
        {"fcos r1,r2", {{2, F(0.0)}}, {{1, F(1.0)}}},
        {"ftan r1,r2", {{2, F(0.0)}}, {{1, F(0.0)}}},
        {"fasin r1,r2", {{2, F(1.0)}}, {{1, F(std::asin(1.0))}}},
        {"facos r1,r2", {{2, F(1.0)}}, {{1, F(0.0)}}},
        // The two-argument arc tangent of D (y) and S (x): 3π/4.
        {"fatan r1,r2", {{1, F(1.0)}, {2, F(-1.0)}}, {{1, F(2.356194490192345)}}},
        {"fround r1,r2", {{2, F(2.5)}}, {{1, 2}}},
        {"fround r1,r2", {{2, F(-3.5)}}, {{1, static_cast<u64>(-4)}}},
        {"ffloor r1,r2", {{2, F(-0.5)}}, {{1, kAll}}},
        {"ffloor r1,r2", {{2, F(7.9)}}, {{1, 7}}},
        // NaN and out of range give the integer-indefinite value.
        {"fround r1,r2", {{2, F(kNaN)}}, {{1, u64{1} << 63}}},
        {"ffloor r1,r2", {{2, F(-1e19)}}, {{1, u64{1} << 63}}},
        {"fround r1,r2", {{2, F(9.3e18)}}, {{1, u64{1} << 63}}},
    };
    // EXPECT_EQ does not end the test, so the remaining rows still run after one fails.
    for (const RegisterCase& c : cases)
        EXPECT_EQ(RunRegisterCase(c), "");
}

// Separates three kinds of overflow on the same inputs: 0xF0 + 0x20 is 0x110, which the .ub form
// clamps to 0xFF and the .b form wraps to 0x10, while 0x70 + 0x20 clamps to 0x7F in the .sb form.
// Subtraction mirrors this. Compares fill a true lane with ones and a false one with zeros, and
// they order lanes as signed: 0x80 is -128 and so less than 0x7F. Lanes that a row leaves at zero
// on both sides take part too, which is why the eq, le and ge rows expect ones there.
TEST(ExtendedGroupE2, PackedIntegers) {
    // The r240 rows give that register no input and expect it to compare as zero in both lanes.
    // The multiplies keep half of each 32-bit product: 0x1234 * 0x100 = 0x123400 has low word
    // 0x3400, and -32768 * 2 = 0xFFFF0000 has high word 0xFFFF. pmadd.wd adds neighbouring
    // products, 2*10 + 3*100 = 320 and -1*5 + 4*6 = 19. The pcvt rows put the lanes of r1 in the
    // low half and those of r2 in the high half, clamping each: as signed bytes -5 stays 0xFB and
    // 300 becomes 0x7F, as unsigned bytes they become 0 and 0xFF.
    const RegisterCase cases[] = {
        {"padd.ub r1,r2", {{1, 0xF0}, {2, 0x20}}, {{1, 0xFF}}},
        {"padd.sb r1,r2", {{1, 0x70}, {2, 0x20}}, {{1, 0x7F}}},
        {"padd.b r1,r2", {{1, 0xF0}, {2, 0x20}}, {{1, 0x10}}},
        {"padd.uw r1,r2",
         {{1, Words(0xFFF0, 1, 0, 0)}, {2, Words(0x20, 2, 0, 0)}},
         {{1, Words(0xFFFF, 3, 0, 0)}}},
        {"padd.sw r1,r2",
         {{1, Words(0x8000, 0x7FFF, 0, 0)}, {2, Words(0xFFFF, 1, 0, 0)}},
         {{1, Words(0x8000, 0x7FFF, 0, 0)}}},
        {"padd.w r1,r2",
         {{1, Words(0xFFFF, 0, 0, 0)}, {2, Words(2, 0, 0, 0)}},
         {{1, Words(1, 0, 0, 0)}}},
        {"padd.d r1,r2", {{1, Dwords(0xFFFFFFFF, 5)}, {2, Dwords(2, 6)}}, {{1, Dwords(1, 11)}}},
        {"psub.ub r1,r2", {{1, 0x10}, {2, 0x20}}, {{1, 0}}},
        {"psub.sb r1,r2", {{1, 0x80}, {2, 0x01}}, {{1, 0x80}}},
        {"psub.b r1,r2", {{1, 0x10}, {2, 0x20}}, {{1, 0xF0}}},
        {"psub.uw r1,r2", {{1, Words(5, 0, 0, 0)}, {2, Words(9, 0, 0, 0)}}, {{1, 0}}},
        {"psub.sw r1,r2",
         {{1, Words(0x7FFF, 0, 0, 0)}, {2, Words(0xFFFF, 0, 0, 0)}},
         {{1, Words(0x7FFF, 0, 0, 0)}}},
        {"psub.w r1,r2", {{1, 0}, {2, Words(1, 0, 0, 0)}}, {{1, Words(0xFFFF, 0, 0, 0)}}},
        {"psub.d r1,r2", {{1, 0}, {2, Dwords(1, 1)}}, {{1, kAll}}},
        // Shift counts are the source register masked to the lane width:
        // 17 shifts every word by 1.
        {"psrl.w r1,r2", {{1, Words(0x8000, 2, 4, 6)}, {2, 17}}, {{1, Words(0x4000, 1, 2, 3)}}},
        {"psrl.d r1,r2", {{1, Dwords(0x80000000, 8)}, {2, 33}}, {{1, Dwords(0x40000000, 4)}}},
        {"psra.w r1,r2", {{1, Words(0x8000, 2, 0, 0)}, {2, 1}}, {{1, Words(0xC000, 1, 0, 0)}}},
        {"psra.d r1,r2", {{1, Dwords(0x80000000, 8)}, {2, 31}}, {{1, Dwords(0xFFFFFFFF, 0)}}},
        {"psll.w r1,r2", {{1, Words(0x8001, 1, 0, 0)}, {2, 1}}, {{1, Words(2, 2, 0, 0)}}},
        {"psll.d r1,r2", {{1, Dwords(1, 0x80000000)}, {2, 4}}, {{1, Dwords(16, 0)}}},
        {"pcmp.ne.sb r1,r2", {{1, 0x0100}, {2, 0x0200}}, {{1, 0xFF00}}},
        {"pcmp.ne.sw r1,r2", {{1, 0x1234}, {2, 0x1234}}, {{1, 0}}},
        {"pcmp.ne.sd r1,r240", {{1, 3}}, {{1, 0x00000000FFFFFFFF}}},
        {"pcmp.ne.sd r1,r240", {{1, 0}}, {{1, 0}}},
        {"pcmp.eq.sb r1,r2",
         {{1, 0x0101}, {2, 0x0201}},
         {{1, Bytes(0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF)}}},
        {"pcmp.eq.sw r1,r2",
         {{1, Words(1, 2, 3, 4)}, {2, Words(1, 0, 3, 0)}},
         {{1, Words(0xFFFF, 0, 0xFFFF, 0)}}},
        {"pcmp.eq.sd r1,r240", {{1, 3}}, {{1, 0xFFFFFFFF00000000}}},
        {"pcmp.eq.sd r1,r240", {{1, 0}}, {{1, kAll}}},
        {"pcmp.lt.sb r1,r2", {{1, 0x80}, {2, 0x7F}}, {{1, 0xFF}}},
        {"pcmp.lt.sw r1,r2",
         {{1, Words(0xFFFF, 1, 0, 0)}, {2, Words(0, 1, 0, 0)}},
         {{1, Words(0xFFFF, 0, 0, 0)}}},
        {"pcmp.lt.sd r1,r2",
         {{1, Dwords(0x80000000, 1)}, {2, Dwords(0, 1)}},
         {{1, Dwords(0xFFFFFFFF, 0)}}},
        {"pcmp.le.sb r1,r2",
         {{1, 0x0505}, {2, 0x0605}},
         {{1, Bytes(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF)}}},
        {"pcmp.le.sw r1,r2",
         {{1, Words(2, 0, 0, 0)}, {2, Words(1, 0, 0, 0)}},
         {{1, Words(0, 0xFFFF, 0xFFFF, 0xFFFF)}}},
        {"pcmp.le.sd r1,r2", {{1, Dwords(5, 6)}, {2, Dwords(5, 5)}}, {{1, Dwords(0xFFFFFFFF, 0)}}},
        {"pcmp.gt.sb r1,r2", {{1, 0x7F}, {2, 0x80}}, {{1, 0xFF}}},
        {"pcmp.gt.sw r1,r2",
         {{1, Words(1, 0, 0, 0)}, {2, Words(0xFFFF, 0, 0, 0)}},
         {{1, Words(0xFFFF, 0, 0, 0)}}},
        {"pcmp.gt.sd r1,r2",
         {{1, Dwords(1, 0)}, {2, Dwords(0xFFFFFFFF, 0)}},
         {{1, Dwords(0xFFFFFFFF, 0)}}},
        {"pcmp.ge.sb r1,r2",
         {{1, 0x80}, {2, 0x7F}},
         {{1, Bytes(0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF)}}},
        {"pcmp.ge.sw r1,r2",
         {{1, Words(3, 2, 0, 0)}, {2, Words(3, 3, 0, 0)}},
         {{1, Words(0xFFFF, 0, 0xFFFF, 0xFFFF)}}},
        {"pcmp.ge.sd r1,r2",
         {{1, Dwords(0, 0x80000000)}, {2, Dwords(0, 0)}},
         {{1, Dwords(0xFFFFFFFF, 0)}}},
        {"pmul.lw r1,r2",
         {{1, Words(0x1234, 3, 0, 0)}, {2, Words(0x100, 0xFFFF, 0, 0)}},
         {{1, Words(0x3400, 0xFFFD, 0, 0)}}},
        {"pmul.hsw r1,r2",
         {{1, Words(0x8000, 0x4000, 0, 0)}, {2, Words(2, 4, 0, 0)}},
         {{1, Words(0xFFFF, 1, 0, 0)}}},
        {"pmul.husw r1,r2",
         {{1, Words(0x8000, 0xFFFF, 0, 0)}, {2, Words(2, 0xFFFF, 0, 0)}},
         {{1, Words(1, 0xFFFE, 0, 0)}}},
        {"pmadd.wd r1,r2",
         {{1, Words(2, 3, 0xFFFF, 4)}, {2, Words(10, 100, 5, 6)}},
         {{1, Dwords(320, 19)}}},
        {"punpack.lbw r1,r2",
         {{1, Bytes(1, 2, 3, 4, 9, 9, 9, 9)}, {2, Bytes(5, 6, 7, 8, 9, 9, 9, 9)}},
         {{1, Bytes(1, 5, 2, 6, 3, 7, 4, 8)}}},
        {"punpack.lwd r1,r2",
         {{1, Words(1, 2, 9, 9)}, {2, Words(3, 4, 9, 9)}},
         {{1, Words(1, 3, 2, 4)}}},
        {"punpack.ldq r1,r2", {{1, Dwords(1, 9)}, {2, Dwords(2, 9)}}, {{1, Dwords(1, 2)}}},
        {"pcvt.swb r1,r2",
         {{1, Words(0xFFFB, 300, 0x8000, 5)}, {2, Words(1, 2, 3, 4)}},
         {{1, Bytes(0xFB, 0x7F, 0x80, 5, 1, 2, 3, 4)}}},
        {"pcvt.uswb r1,r2",
         {{1, Words(0xFFFB, 300, 128, 5)}, {2, Words(1, 2, 3, 0xFFFF)}},
         {{1, Bytes(0, 0xFF, 128, 5, 1, 2, 3, 0)}}},
        {"pcvt.sdw r1,r2",
         {{1, Dwords(0x00012345, 0xFFFF0000)}, {2, Dwords(7, 0xFFFFFFFF)}},
         {{1, Words(0x7FFF, 0x8000, 7, 0xFFFF)}}},
    };
    for (const RegisterCase& c : cases)
        EXPECT_EQ(RunRegisterCase(c), "");
}

TEST(ExtendedGroupE3, ShiftsAndShuffleByImmediate) {
    // Immediate counts are masked to the lane width like register counts. In a dword shift -1
    // therefore means 31, which spreads the sign of 0x80000000 over the lane, and 32 means 0,
    // which returns the source unchanged. pshuf.w reads its immediate as four 2-bit source
    // indices, lowest field first: 27 is 00 01 10 11 in binary, so lane 0 takes word 3, lane 1
    // word 2, lane 2 word 1 and lane 3 word 0.
    const RegisterCase cases[] = {
        {"psrl.w r1,r2,17", {{2, Words(0x8000, 2, 4, 6)}}, {{1, Words(0x4000, 1, 2, 3)}}},
        {"psrl.d r1,r2,4", {{2, Dwords(0x80, 0x100)}}, {{1, Dwords(8, 0x10)}}},
        {"psra.w r1,r2,15", {{2, Words(0x8000, 0x7FFF, 0, 0)}}, {{1, Words(0xFFFF, 0, 0, 0)}}},
        {"psra.d r1,r2,-1", {{2, Dwords(0x80000000, 1)}}, {{1, Dwords(0xFFFFFFFF, 0)}}},
        {"psll.w r1,r2,4", {{2, Words(0x1001, 0, 0, 0)}}, {{1, Words(0x0010, 0, 0, 0)}}},
        {"psll.d r1,r2,32", {{2, Dwords(3, 5)}}, {{1, Dwords(3, 5)}}},
        // 0x1B reverses the four words, also in place.
        {"pshuf.w r1,r2,27", {{2, Words(1, 2, 3, 4)}}, {{1, Words(4, 3, 2, 1)}}},
        {"pshuf.w r2,r2,27", {{2, Words(1, 2, 3, 4)}}, {{2, Words(4, 3, 2, 1)}}},
    };
    for (const RegisterCase& c : cases)
        EXPECT_EQ(RunRegisterCase(c), "");
}

// Covers scalar forms, which work on lane 0 of one register, four-lane forms, which work on a
// register pair such as r2 and r3, and the conversions between floats, doubles and integers.
TEST(ExtendedGroupE4, SingleFloats) {
    // The pattern is nonzero so that an instruction that clears or computes lane 1 fails the row;
    // the 9.0f in some sources would show up there as well.
    constexpr u64 keep = 0xABCD123400000000ull;  // lane 1 of D stays
    auto scalar = [](float f) { return keep | FB(f); };
    // A NaN lane makes ne true and the other five compares false. Float to integer conversion
    // rounds ties to even, -1.5 to -2 (0xFFFFFFFE), and gives 0x80000000 for NaN or a value out of
    // range such as 3e9. The word form clamps instead, so 40000 becomes 0x7FFF and -70000 becomes
    // 0x8000. Where a conversion fills just one register, the other one of the destination pair
    // must be cleared; r3 starts at 7 in several rows to prove it. Inputs of the reciprocal forms
    // are powers of two with exact results.
    const RegisterCase cases[] = {
        {"fadd.32 r1,r2", {{1, scalar(1.5f)}, {2, Floats(2.0f, 9.0f)}}, {{1, scalar(3.5f)}}},
        {"fsub.32 r1,r2", {{1, scalar(1.5f)}, {2, Floats(2.0f, 9.0f)}}, {{1, scalar(-0.5f)}}},
        {"fmul.32 r1,r2", {{1, scalar(1.5f)}, {2, Floats(2.0f, 9.0f)}}, {{1, scalar(3.0f)}}},
        {"fdiv.32 r1,r2", {{1, scalar(1.5f)}, {2, Floats(2.0f, 9.0f)}}, {{1, scalar(0.75f)}}},
        {"fsqrt.32 r1,r2", {{1, keep}, {2, Floats(9.0f, 0)}}, {{1, scalar(3.0f)}}},
        {"frcp.32 r1,r2", {{1, keep}, {2, Floats(4.0f, 0)}}, {{1, scalar(0.25f)}}},
        {"frsqrt.32 r1,r2", {{1, keep}, {2, Floats(16.0f, 0)}}, {{1, scalar(0.25f)}}},
        {"fabs.32 r1,r2", {{1, keep}, {2, Floats(-7.0f, 0)}}, {{1, scalar(7.0f)}}},
        {"fmax.32 r1,r2", {{1, scalar(1.0f)}, {2, Floats(2.0f, 0)}}, {{1, scalar(2.0f)}}},
        {"fmin.32 r1,r2", {{1, scalar(1.0f)}, {2, Floats(2.0f, 0)}}, {{1, scalar(1.0f)}}},
        // With a NaN in D the comparison fails and S is taken.
        {"fmax.32 r1,r2", {{1, scalar(kNaNf)}, {2, Floats(2.0f, 0)}}, {{1, scalar(2.0f)}}},
        {"vadd.32 r2,r4",
         {{2, Floats(1, 2)}, {3, Floats(3, 4)}, {4, Floats(10, 20)}, {5, Floats(30, 40)}},
         {{2, Floats(11, 22)}, {3, Floats(33, 44)}}},
        {"vsub.32 r2,r4",
         {{2, Floats(1, 2)}, {3, Floats(3, 4)}, {4, Floats(10, 20)}, {5, Floats(30, 40)}},
         {{2, Floats(-9, -18)}, {3, Floats(-27, -36)}}},
        {"vmul.32 r2,r4",
         {{2, Floats(1, 2)}, {3, Floats(3, 4)}, {4, Floats(10, 20)}, {5, Floats(30, 40)}},
         {{2, Floats(10, 40)}, {3, Floats(90, 160)}}},
        {"vdiv.32 r2,r4",
         {{2, Floats(10, 20)}, {3, Floats(30, 40)}, {4, Floats(10, 4)}, {5, Floats(3, 8)}},
         {{2, Floats(1, 5)}, {3, Floats(10, 5)}}},
        {"vsqrt.32 r2,r4",
         {{4, Floats(4, 9)}, {5, Floats(16, 25)}},
         {{2, Floats(2, 3)}, {3, Floats(4, 5)}}},
        {"vrcp.32 r2,r4",
         {{4, Floats(4, 2)}, {5, Floats(0.5f, 1)}},
         {{2, Floats(0.25f, 0.5f)}, {3, Floats(2, 1)}}},
        {"vrsqrt.32 r2,r4",
         {{4, Floats(4, 16)}, {5, Floats(0.25f, 1)}},
         {{2, Floats(0.5f, 0.25f)}, {3, Floats(2, 1)}}},
        {"vabs.32 r2,r4",
         {{4, Floats(-1, 2)}, {5, Floats(-3, -0.0f)}},
         {{2, Floats(1, 2)}, {3, Floats(3, 0)}}},
        {"vmax.32 r2,r4",
         {{2, Floats(1, 5)}, {3, Floats(3, 0)}, {4, Floats(2, 4)}, {5, Floats(3, 1)}},
         {{2, Floats(2, 5)}, {3, Floats(3, 1)}}},
        {"vmin.32 r2,r4",
         {{2, Floats(1, 5)}, {3, Floats(3, 0)}, {4, Floats(2, 4)}, {5, Floats(3, 1)}},
         {{2, Floats(1, 4)}, {3, Floats(3, 0)}}},
        {"vcmp.ne.32 r2,r4",
         {{2, Floats(1, kNaNf)}, {3, Floats(3, 4)}, {4, Floats(1, kNaNf)}, {5, Floats(2, 4)}},
         {{2, Dwords(0, 0xFFFFFFFF)}, {3, Dwords(0xFFFFFFFF, 0)}}},
        {"vcmp.eq.32 r2,r4",
         {{2, Floats(1, kNaNf)}, {3, Floats(3, 4)}, {4, Floats(1, kNaNf)}, {5, Floats(2, 4)}},
         {{2, Dwords(0xFFFFFFFF, 0)}, {3, Dwords(0, 0xFFFFFFFF)}}},
        {"vcmp.lt.32 r2,r4",
         {{2, Floats(1, kNaNf)}, {3, Floats(3, 4)}, {4, Floats(2, 1)}, {5, Floats(3, 5)}},
         {{2, Dwords(0xFFFFFFFF, 0)}, {3, Dwords(0, 0xFFFFFFFF)}}},
        {"vcmp.le.32 r2,r4",
         {{2, Floats(1, kNaNf)}, {3, Floats(3, 6)}, {4, Floats(2, 1)}, {5, Floats(3, 5)}},
         {{2, Dwords(0xFFFFFFFF, 0)}, {3, Dwords(0xFFFFFFFF, 0)}}},
        {"vcmp.gt.32 r2,r4",
         {{2, Floats(3, kNaNf)}, {3, Floats(3, 6)}, {4, Floats(2, 1)}, {5, Floats(3, 5)}},
         {{2, Dwords(0xFFFFFFFF, 0)}, {3, Dwords(0, 0xFFFFFFFF)}}},
        {"vcmp.ge.32 r2,r4",
         {{2, Floats(3, kNaNf)}, {3, Floats(3, 4)}, {4, Floats(2, 1)}, {5, Floats(3, 5)}},
         {{2, Dwords(0xFFFFFFFF, 0)}, {3, Dwords(0xFFFFFFFF, 0)}}},
        {"vmove r2,r4", {{4, 1}, {5, 2}}, {{2, 1}, {3, 2}}},
        {"vand r2,r4", {{2, 0xFF}, {3, 0xF0}, {4, 0x0F}, {5, 0xFF}}, {{2, 0x0F}, {3, 0xF0}}},
        {"vor r2,r4", {{2, 0xF0}, {3, 0x01}, {4, 0x0F}, {5, 0x10}}, {{2, 0xFF}, {3, 0x11}}},
        {"vxor r2,r4", {{2, 0xFF}, {3, 0x11}, {4, 0x0F}, {5, 0x11}}, {{2, 0xF0}, {3, 0}}},
        {"dcvt.f2i r2,r4",
         {{3, 7}, {4, Floats(2.5f, -1.5f)}},
         {{2, Dwords(2, 0xFFFFFFFE)}, {3, 0}}},
        {"dcvt.f2i r2,r4",
         {{4, Floats(kNaNf, 3e9f)}},
         {{2, Dwords(0x80000000, 0x80000000)}, {3, 0}}},
        {"dcvt.i2f r2,r4", {{3, 7}, {4, Dwords(3, 0xFFFFFFFF)}}, {{2, Floats(3, -1)}, {3, 0}}},
        {"dcvt.d2f r2,r4", {{4, F(0.5)}, {5, F(-2.0)}}, {{2, Floats(0.5f, -2.0f)}, {3, 0}}},
        {"dcvt.f2d r2,r4", {{4, Floats(0.5f, -2.0f)}}, {{2, F(0.5)}, {3, F(-2.0)}}},
        {"vcvt.f2w r2,r4",
         {{3, 7}, {4, Floats(1.5f, -70000.0f)}, {5, Floats(40000.0f, kNaNf)}},
         {{2, Words(2, 0x8000, 0x7FFF, 0x8000)}, {3, 0}}},
        {"vcvt.w2f r2,r4",
         {{4, Words(1, 0xFFFF, 300, 0x8000)}},
         {{2, Floats(1, -1)}, {3, Floats(300, -32768)}}},
        {"vcvt.f2i r2,r4",
         {{4, Floats(0.5f, 1.5f)}, {5, Floats(-2.5f, 1e10f)}},
         {{2, Dwords(0, 2)}, {3, Dwords(0xFFFFFFFE, 0x80000000)}}},
        {"vcvt.i2f r2,r4",
         {{4, Dwords(1, 0xFFFFFFFF)}, {5, Dwords(16, 0x80000000)}},
         {{2, Floats(1, -1)}, {3, Floats(16, -2147483648.0f)}}},
    };
    for (const RegisterCase& c : cases)
        EXPECT_EQ(RunRegisterCase(c), "");
}

TEST(ExtendedGroupE5, PairMasksAndShuffles) {
    // The mask works bit by bit, not lane by lane. Its last dword 0xFFFF0000 takes the high half
    // of 0x80000 and keeps the low half of 4, giving 0x00080004; zero mask dwords leave 2 and 3
    // alone. The in-place shuffle needs the whole source read before anything is written, since
    // lane 0 is overwritten with 4 while lane 3 still needs the old 1. In the overlapping row r5
    // is both the upper source register and the lower destination.
    const RegisterCase cases[] = {
        // The mask pair is K AND 0xFE: r7 names r6, r7.
        {"vmaskmove r2,r4,r7",
         {{2, Dwords(1, 2)},
          {3, Dwords(3, 4)},
          {4, Dwords(5, 6)},
          {5, Dwords(7, 0x80000)},
          {6, Dwords(0xFFFFFFFF, 0)},
          {7, Dwords(0, 0xFFFF0000)}},
         {{2, Dwords(5, 2)}, {3, Dwords(3, 0x00080004)}}},
        // 0x1B reverses the four lanes, even when D = S.
        {"vshuf.32 r4,r6,27",
         {{6, Dwords(1, 2)}, {7, Dwords(3, 4)}},
         {{4, Dwords(4, 3)}, {5, Dwords(2, 1)}}},
        {"vshuf.32 r4,r4,27",
         {{4, Dwords(1, 2)}, {5, Dwords(3, 4)}},
         {{4, Dwords(4, 3)}, {5, Dwords(2, 1)}}},
        // Overlapping pairs: D = S + 1.
        {"vshuf.32 r5,r4,0",
         {{4, Dwords(1, 2)}, {5, Dwords(3, 4)}},
         {{5, Dwords(1, 1)}, {6, Dwords(1, 1)}}},
    };
    for (const RegisterCase& c : cases)
        EXPECT_EQ(RunRegisterCase(c), "");
}

// A pair that starts at r255 would need a register 256, so it must be refused whether it is a
// destination or a source.
TEST(ExtendedGroups, EmptySubcodesAndPairsPastR255AreIllegal) {
    // Raw bytes reach the sub-codes that have no instruction. The E3 and E5 rows carry three
    // operand bytes, since instructions of those groups take an immediate or a third register; the
    // others carry two. The closing rows mark the limit from the legal side: fadd.32 touches r255
    // alone, and dcvt.f2d reads both of its floats from one register, whereas dcvt.d2f needs two
    // registers for its two doubles and is refused with r255 as source.
    const RegisterCase cases[] = {
        {".byte 0xE1, 0x0C, 1, 2", {}, {}, kStateIllegalInstruction, 0},
        {".byte 0xE2, 0x07, 1, 2", {}, {}, kStateIllegalInstruction, 0},
        {".byte 0xE3, 0x02, 1, 2, 3", {}, {}, kStateIllegalInstruction, 0},
        {".byte 0xE4, 0x0A, 1, 2", {}, {}, kStateIllegalInstruction, 0},
        {".byte 0xE5, 0x02, 1, 2, 3", {}, {}, kStateIllegalInstruction, 0},
        {"vadd.32 r255,r2", {}, {}, kStateIllegalInstruction, 0},
        {"vadd.32 r2,r255", {}, {}, kStateIllegalInstruction, 0},
        {"dcvt.d2f r2,r255", {}, {}, kStateIllegalInstruction, 0},
        {"vshuf.32 r255,r2,0", {}, {}, kStateIllegalInstruction, 0},
        {"vmaskmove r2,r255,r3", {}, {}, kStateIllegalInstruction, 0},
        // Scalar forms and single-register sources may use r255.
        {"fadd.32 r255,r255", {}, {}},
        {"dcvt.f2d r2,r255", {}, {}},
    };
    for (const RegisterCase& c : cases)
        EXPECT_EQ(RunRegisterCase(c), "");
}

}  // namespace
}  // namespace extended_groups_test
