// Groups 0xE4 and 0xE5: single-precision floats on float lane 0 of one
// register (lane 1 kept) or on the four lanes of a register pair, with
// compares, bit operations, conversions, masks and shuffles. Rounding to an
// integer is to nearest, ties to even; NaN and out-of-range values give
// 0x80000000.
#include <array>
#include <cmath>
#include <cstring>

#include "vm/processor/conversions.h"
#include "vm/processor/double_arithmetic.h"
#include "vm/processor/groups.h"

namespace ULCZerova2Processor {

namespace {

using Quad = std::array<float, 4>;
using QuadInt = std::array<i32, 4>;

// The copy covers both registers of the pair: pair[0] holds lanes 0 and 1, pair[1] lanes 2 and 3.
// Going through memcpy avoids reading a u64 through a float pointer.
inline Quad ReadQuad(const u64* pair) {
    Quad q;
    std::memcpy(q.data(), pair, 16);
    return q;
}
inline void WriteQuad(u64* pair, const Quad& q) {
    std::memcpy(pair, q.data(), 16);
}
inline QuadInt ReadQuadInt(const u64* pair) {
    QuadInt q;
    std::memcpy(q.data(), pair, 16);
    return q;
}
inline void WriteQuadInt(u64* pair, const QuadInt& q) {
    std::memcpy(pair, q.data(), 16);
}
// Takes the first four bytes in memory, which are the low 32 bits on a little-endian machine;
// SetLane0 replaces the same half by mask.
inline float Lane0(u64 v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
inline void SetLane0(u64* d, float f) {
    u32 bits;
    std::memcpy(&bits, &f, 4);
    *d = (*d & 0xFFFFFFFF00000000ull) | bits;
}

// NaN operands give the processor's answer on every compiler (see
// double_arithmetic.h), so compiled code can match these routines.
float Add(float a, float b) {
    return WithNaNOrder32(a, b, a + b);
}
float Sub(float a, float b) {
    return WithNaNOrder32(a, b, a - b);
}
float Mul(float a, float b) {
    return WithNaNOrder32(a, b, a * b);
}
float Div(float a, float b) {
    return WithNaNOrder32(a, b, a / b);
}
// When the comparison is false the answer is b, the S operand. So a NaN on either side gives b
// with its bits unchanged, and zeros of opposite sign also give b. Swapping the operands or using
// std::fmax would change these cases.
float Max(float a, float b) {
    return a > b ? a : b;
}
// Like Max, falls back to b for a NaN on either side and for equal values, so operand order
// matters here too.
float Min(float a, float b) {
    return a < b ? a : b;
}
float Sqrt(float x) {
    return SqrtFloat(x);
}
// A full division, not an estimate. Going through Div quiets a NaN x and keeps its payload, since
// the left operand 1.0 is not a NaN.
float Reciprocal(float x) {
    return Div(1.0f, x);
}
// Rounds twice, once for the root and once for the quotient. For x = 4 the root is 2 and the
// result 0.5; a negative x gives the default NaN in SqrtFloat, which Div then passes on.
float ReciprocalSqrt(float x) {
    return Div(1.0f, SqrtFloat(x));
}
float Abs(float x) {
    return std::fabs(x);
}

// D is the left operand, which matters for Sub and Div and for the choice of NaN payload. Only the
// low half of one register changes.
template <float (*Op)(float, float)>
void Scalar(u64* d, const u64* s) {
    SetLane0(d, Op(Lane0(*d), Lane0(*s)));
}
// D's old lane 0 is not an input; D contributes only the upper half that SetLane0 keeps.
template <float (*Op)(float)>
void ScalarUnary(u64* d, const u64* s) {
    SetLane0(d, Op(Lane0(*s)));
}
// Both pairs are copied to locals before the write, so D and S may be the same pair or overlap by
// one register.
template <float (*Op)(float, float)>
void Vector(u64* d, const u64* s) {
    Quad a = ReadQuad(d);
    const Quad b = ReadQuad(s);
    for (int i = 0; i < 4; ++i)
        a[static_cast<std::size_t>(i)] =
            Op(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)]);
    WriteQuad(d, a);
}
template <float (*Op)(float)>
void VectorUnary(u64* d, const u64* s) {
    Quad b = ReadQuad(s);
    for (float& lane : b)
        lane = Op(lane);
    WriteQuad(d, b);
}

// Written as the negation of equality, so it is true when either operand is a NaN. The other five
// compares are false in that case.
bool Ne(float a, float b) {
    return !(a == b);
}
bool Eq(float a, float b) {
    return a == b;
}
bool Lt(float a, float b) {
    return a < b;
}
bool Le(float a, float b) {
    return a <= b;
}
bool Gt(float a, float b) {
    return a > b;
}
bool Ge(float a, float b) {
    return a >= b;
}

// A true lane becomes -1, that is 32 one bits, and a false lane 0. The result can serve directly
// as the mask pair of MaskMovePair or as an operand of AndPair.
template <bool (*Op)(float, float)>
void Compare(u64* d, const u64* s) {
    const Quad a = ReadQuad(d);
    const Quad b = ReadQuad(s);
    QuadInt out;
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = Op(a[i], b[i]) ? -1 : 0;
    WriteQuadInt(d, out);
}

// Both halves are read before the first write. If d is s + 1, then d[0] is the same register as
// s[1], and storing d[0] first would destroy the high half before it is copied. The three bit
// operations below load S first for the same reason.
void MovePair(u64* d, const u64* s) {
    const u64 low = s[0], high = s[1];
    d[0] = low;
    d[1] = high;
}
void AndPair(u64* d, const u64* s) {
    const u64 low = s[0], high = s[1];
    d[0] &= low;
    d[1] &= high;
}
void OrPair(u64* d, const u64* s) {
    const u64 low = s[0], high = s[1];
    d[0] |= low;
    d[1] |= high;
}
void XorPair(u64* d, const u64* s) {
    const u64 low = s[0], high = s[1];
    d[0] ^= low;
    d[1] ^= high;
}

// Pair D = {round(S.f0), round(S.f1)} as int32, then two zero dwords.
void FloatToIntLow(u64* d, const u64* s) {
    // Only the one register at S is read, though two are written at D.
    float f[2];
    std::memcpy(f, s, 8);
    const QuadInt out = {RoundToI32(f[0]), RoundToI32(f[1]), 0, 0};
    WriteQuadInt(d, out);
}
// An int32 beyond 24 significant bits may not fit a float exactly: 16777217 becomes 16777216 under
// round-to-nearest.
void IntToFloatLow(u64* d, const u64* s) {
    i32 v[2];
    std::memcpy(v, s, 8);
    const Quad out = {static_cast<float>(v[0]), static_cast<float>(v[1]), 0.0f, 0.0f};
    WriteQuad(d, out);
}
// Reads the full pair at S, one double in each register. Both narrowed floats land in d[0], and
// d[1] becomes zero.
void DoubleToFloat(u64* d, const u64* s) {
    double v[2];
    std::memcpy(v, s, 16);
    const Quad out = {static_cast<float>(v[0]), static_cast<float>(v[1]), 0.0f, 0.0f};
    WriteQuad(d, out);
}
// Reads one register and writes two, so the floats are copied out first: with d equal to s, the
// first double would overwrite both of them. Each float widens to a double without loss of value.
void FloatToDouble(u64* d, const u64* s) {
    float f[2];
    std::memcpy(f, s, 8);
    const double out[2] = {f[0], f[1]};
    std::memcpy(d, out, 16);
}
// Narrows in two steps, first to int32 and then to int16: 40000.0 becomes 40000, then 32767. A NaN
// or a value outside int32 is already 0x80000000 after the first step, so 1e10 ends as -32768, not
// 32767.
void FloatToWords(u64* d, const u64* s) {
    const Quad in = ReadQuad(s);
    std::array<i16, 4> words;
    for (std::size_t i = 0; i < 4; ++i)
        words[i] = SaturateToI16(RoundToI32(in[i]));
    std::memcpy(&d[0], words.data(), 8);
    d[1] = 0;
}
// The words are read as signed, and each int16 value fits a float exactly. One source register
// fills the whole pair at D.
void WordsToFloat(u64* d, const u64* s) {
    std::array<i16, 4> words;
    std::memcpy(words.data(), s, 8);
    const Quad out = {static_cast<float>(words[0]), static_cast<float>(words[1]),
                      static_cast<float>(words[2]), static_cast<float>(words[3])};
    WriteQuad(d, out);
}
void FloatToIntQuad(u64* d, const u64* s) {
    const Quad in = ReadQuad(s);
    QuadInt out;
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = RoundToI32(in[i]);
    WriteQuadInt(d, out);
}
void IntToFloatQuad(u64* d, const u64* s) {
    const QuadInt in = ReadQuadInt(s);
    Quad out;
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = static_cast<float>(in[i]);
    WriteQuad(d, out);
}

// The codes 0x10 to 0x19 are the four-lane forms of 0x00 to 0x09, in the same order. Codes left
// unassigned stay null and so illegal.
std::array<GroupRoutine, 256> MakeE4() {
    std::array<GroupRoutine, 256> t{};
    t[0x00] = Scalar<Add>;
    t[0x01] = Scalar<Sub>;
    t[0x02] = Scalar<Mul>;
    t[0x03] = Scalar<Div>;
    t[0x04] = ScalarUnary<Sqrt>;
    t[0x05] = ScalarUnary<Reciprocal>;
    t[0x06] = ScalarUnary<ReciprocalSqrt>;
    t[0x07] = ScalarUnary<Abs>;
    t[0x08] = Scalar<Max>;
    t[0x09] = Scalar<Min>;
    t[0x10] = Vector<Add>;
    t[0x11] = Vector<Sub>;
    t[0x12] = Vector<Mul>;
    t[0x13] = Vector<Div>;
    t[0x14] = VectorUnary<Sqrt>;
    t[0x15] = VectorUnary<Reciprocal>;
    t[0x16] = VectorUnary<ReciprocalSqrt>;
    t[0x17] = VectorUnary<Abs>;
    t[0x18] = Vector<Max>;
    t[0x19] = Vector<Min>;
    t[0x20] = Compare<Ne>;
    t[0x21] = Compare<Eq>;
    t[0x22] = Compare<Lt>;
    t[0x23] = Compare<Le>;
    t[0x24] = Compare<Gt>;
    t[0x25] = Compare<Ge>;
    t[0x28] = MovePair;
    t[0x29] = AndPair;
    t[0x2A] = OrPair;
    t[0x2B] = XorPair;
    t[0x30] = FloatToIntLow;
    t[0x31] = IntToFloatLow;
    t[0x32] = DoubleToFloat;
    t[0x33] = FloatToDouble;
    t[0x34] = FloatToWords;
    t[0x35] = WordsToFloat;
    t[0x36] = FloatToIntQuad;
    t[0x37] = IntToFloatQuad;
    return t;
}

// Each 32-bit lane of pair D = (D AND NOT mask) OR (S AND mask), the mask
// being the pair at K AND 0xFE.
void MaskMovePair(Context* c, u64* d, const u64* s, u8 k) {
    // Clearing the low bit of K makes the pair start at an even register: K = 5 selects r[4] and
    // r[5]. The mask and S are loaded before D changes, because either may share registers with D.
    const u64* mask = &c->r[k & 0xFE];
    const u64 m0 = mask[0], m1 = mask[1], s0 = s[0], s1 = s[1];
    d[0] = (d[0] & ~m0) | (s0 & m0);
    d[1] = (d[1] & ~m1) | (s1 & m1);
}

// Lane i of pair D = lane ((K >> 2i) AND 3) of pair S; S is read first.
void ShufflePair(Context*, u64* d, const u64* s, u8 k) {
    // Two bits of K choose each source lane, and a lane may be chosen more than once. K = 0x1B
    // picks lanes 3, 2, 1, 0 and reverses the pair; K = 0 copies lane 0 to all four.
    std::array<u32, 4> in;
    std::memcpy(in.data(), s, 16);
    std::array<u32, 4> out;
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = in[(k >> (2 * i)) & 3];
    std::memcpy(d, out.data(), 16);
}

std::array<PairRoutine, 256> MakeE5() {
    std::array<PairRoutine, 256> t{};
    t[0x00] = MaskMovePair;
    t[0x01] = ShufflePair;
    return t;
}

}  // namespace

const GroupRoutine* GroupE4Routines() {
    // Built once, on the first call, under the language's thread-safe initialization of local
    // statics. The returned pointer stays valid after the call because the array is static.
    static const std::array<GroupRoutine, 256> table = MakeE4();
    return table.data();
}

const PairRoutine* GroupE5Routines() {
    static const std::array<PairRoutine, 256> table = MakeE5();
    return table.data();
}

}  // namespace ULCZerova2Processor
