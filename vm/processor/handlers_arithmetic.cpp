// Register moves, integer and double arithmetic, shifts, conversions and
// comparisons. Everything wraps on 64 bits; division faults on a zero
// divisor, and the most negative value divided by -1 wraps to itself.
#include <bit>
#include <limits>

#include "vm/processor/conversions.h"
#include "vm/processor/dispatch.h"
#include "vm/processor/double_arithmetic.h"

namespace ULCZerova2Processor {

namespace {

constexpr u64 kTrue = ~u64{0};

inline double D(u64 bits) {
    return std::bit_cast<double>(bits);
}
inline u64 Bits(double value) {
    return std::bit_cast<u64>(value);
}

// ---- D, S forms (3 bytes): r[D] = op(r[D], r[S]) ----
template <u64 (*Op)(u64, u64)>
void TwoRegister(Context* c) {
    const unsigned char* p = Fetch(c, 3);
    if (!p)
        return;
    c->r[p[1]] = Op(c->r[p[1]], c->r[p[2]]);
    Advance(c, 3);
}

// The same for operations that may fault: false leaves D and IP alone.
template <bool (*Op)(u64&, u64)>
void TwoRegisterChecked(Context* c) {
    const unsigned char* p = Fetch(c, 3);
    if (!p)
        return;
    u64 d = c->r[p[1]];
    if (!Op(d, c->r[p[2]])) {
        c->RaiseState(kStateDivideByZero);
        return;
    }
    c->r[p[1]] = d;
    Advance(c, 3);
}

// ---- D, S with an 8-bit shift count (4 bytes) ----
template <u64 (*Op)(u64, u32)>
void ShiftImmediate(Context* c) {
    const unsigned char* p = Fetch(c, 4);
    if (!p)
        return;
    c->r[p[1]] = Op(c->r[p[2]], p[3]);
    Advance(c, 4);
}

// ---- D, S, imm32 (7 bytes) ----
template <u64 (*Op)(u64, u64)>
void WithImmediate(Context* c) {
    const unsigned char* p = Fetch(c, 7);
    if (!p)
        return;
    c->r[p[1]] = Op(c->r[p[2]], static_cast<u64>(i64{Imm32(p + 3)}));
    Advance(c, 7);
}

// ---- one register (2 bytes) ----
template <u64 (*Op)(u64)>
void OneRegister(Context* c) {
    const unsigned char* p = Fetch(c, 2);
    if (!p)
        return;
    c->r[p[1]] = Op(c->r[p[1]]);
    Advance(c, 2);
}

// ---- D = f(S) (3 bytes) ----
template <u64 (*Op)(u64)>
void Convert(Context* c) {
    const unsigned char* p = Fetch(c, 3);
    if (!p)
        return;
    c->r[p[1]] = Op(c->r[p[2]]);
    Advance(c, 3);
}

u64 Add(u64 a, u64 b) {
    return a + b;
}
u64 Sub(u64 a, u64 b) {
    return a - b;
}
u64 Mul(u64 a, u64 b) {
    return a * b;
}
u64 And(u64 a, u64 b) {
    return a & b;
}
u64 Or(u64 a, u64 b) {
    return a | b;
}
u64 Xor(u64 a, u64 b) {
    return a ^ b;
}
u64 Srl(u64 a, u64 b) {
    return a >> (b & 63);
}
u64 Sra(u64 a, u64 b) {
    return static_cast<u64>(static_cast<i64>(a) >> (b & 63));
}
u64 Sll(u64 a, u64 b) {
    return a << (b & 63);
}
u64 SrlImm(u64 a, u32 n) {
    return n >= 64 ? 0 : a >> n;
}
u64 SraImm(u64 a, u32 n) {
    return static_cast<u64>(static_cast<i64>(a) >> (n >= 64 ? 63 : n));
}
u64 SllImm(u64 a, u32 n) {
    return n >= 64 ? 0 : a << n;
}
u64 Move(u64, u64 b) {
    return b;
}
u64 SignExtend32(u64 a) {
    return static_cast<u64>(i64{static_cast<i32>(a)});
}
u64 SignExtend16(u64 a) {
    return static_cast<u64>(i64{static_cast<i16>(a)});
}
u64 SignExtend8(u64 a) {
    return static_cast<u64>(i64{static_cast<i8>(a)});
}
u64 Negate(u64 a) {
    return 0 - a;
}
u64 Not(u64 a) {
    return ~a;
}
u64 FloatNegate(u64 a) {
    return a ^ (u64{1} << 63);
}
u64 FloatToInt(u64 a) {
    return static_cast<u64>(RoundToI64(D(a)));
}
u64 IntToFloat(u64 a) {
    return Bits(static_cast<double>(static_cast<i64>(a)));
}

u64 FAdd(u64 a, u64 b) {
    return AddDoubleBits(a, b);
}
u64 FSub(u64 a, u64 b) {
    return SubtractDoubleBits(a, b);
}
u64 FMul(u64 a, u64 b) {
    return MultiplyDoubleBits(a, b);
}
u64 FDiv(u64 a, u64 b) {
    return DivideDoubleBits(a, b);
}

u64 MulDQ(u64 a, u64 b) {
    return u64{static_cast<u32>(a)} * static_cast<u32>(b);
}
u64 IMulDQ(u64 a, u64 b) {
    return static_cast<u64>(i64{static_cast<i32>(a)} * i64{static_cast<i32>(b)});
}

// Signed 64-bit quotient and remainder without the undefined case.
bool SignedDiv(u64& d, u64 s) {
    const i64 a = static_cast<i64>(d);
    const i64 b = static_cast<i64>(s);
    if (b == 0)
        return false;
    d = (b == -1) ? 0 - d : static_cast<u64>(a / b);
    return true;
}
bool SignedMod(u64& d, u64 s) {
    const i64 a = static_cast<i64>(d);
    const i64 b = static_cast<i64>(s);
    if (b == 0)
        return false;
    d = (b == -1) ? 0 : static_cast<u64>(a % b);
    return true;
}
bool DivQD(u64& d, u64 s) {
    const u32 b = static_cast<u32>(s);
    if (b == 0)
        return false;
    d /= b;
    return true;
}
bool ModQD(u64& d, u64 s) {
    const u32 b = static_cast<u32>(s);
    if (b == 0)
        return false;
    d %= b;
    return true;
}
bool IDivQD(u64& d, u64 s) {
    return SignedDiv(d, static_cast<u64>(i64{static_cast<i32>(s)}));
}
bool IModQD(u64& d, u64 s) {
    return SignedMod(d, static_cast<u64>(i64{static_cast<i32>(s)}));
}

inline u64 Flag(bool b) {
    return b ? kTrue : 0;
}
u64 CmpNe(u64 a, u64 b) {
    return Flag(a != b);
}
u64 CmpEq(u64 a, u64 b) {
    return Flag(a == b);
}
u64 CmpLt(u64 a, u64 b) {
    return Flag(static_cast<i64>(a) < static_cast<i64>(b));
}
u64 CmpLe(u64 a, u64 b) {
    return Flag(static_cast<i64>(a) <= static_cast<i64>(b));
}
u64 CmpGt(u64 a, u64 b) {
    return Flag(static_cast<i64>(a) > static_cast<i64>(b));
}
u64 CmpGe(u64 a, u64 b) {
    return Flag(static_cast<i64>(a) >= static_cast<i64>(b));
}
u64 CmpC(u64 a, u64 b) {
    return Flag(a < b);
}
u64 CmpCz(u64 a, u64 b) {
    return Flag(a <= b);
}
u64 FCmpNe(u64 a, u64 b) {
    return Flag(!(D(a) == D(b)));
}
u64 FCmpEq(u64 a, u64 b) {
    return Flag(D(a) == D(b));
}
u64 FCmpLt(u64 a, u64 b) {
    return Flag(D(a) < D(b));
}
u64 FCmpLe(u64 a, u64 b) {
    return Flag(D(a) <= D(b));
}
u64 FCmpGt(u64 a, u64 b) {
    return Flag(D(a) > D(b));
}
u64 FCmpGe(u64 a, u64 b) {
    return Flag(D(a) >= D(b));
}

void MaskMove(Context* c) {
    const unsigned char* p = Fetch(c, 4);
    if (!p)
        return;
    const u64 d = c->r[p[1]];
    const u64 s = c->r[p[2]];
    const u64 k = c->r[p[3]];
    c->r[p[1]] = (s & k) | (d & ~k);
    Advance(c, 4);
}

void MoveImmediate64(Context* c) {
    const unsigned char* p = Fetch(c, 10);
    if (!p)
        return;
    c->r[p[1]] = nbxLoadLE64(p + 2);
    Advance(c, 10);
}

void AddSp(Context* c) {
    const unsigned char* p = Fetch(c, 5);
    if (!p)
        return;
    c->SetSpOffset(c->SpOffset() + static_cast<u32>(Imm32(p + 1)));
    Advance(c, 5);
    const u32 o = c->SpOffset() - c->stackWindow.base;
    u32 bits = 0;
    if (o > c->stackWindow.length)
        bits |= kStateStackExtension;
    if (o % 8)
        bits |= kStateMisalignedStack;
    if (bits)
        c->RaiseState(bits);
}

}  // namespace

void InstallArithmeticHandlers(Handler* table) {
    table[0x90] = TwoRegister<Move>;
    table[0x92] = Convert<FloatToInt>;
    table[0x93] = Convert<IntToFloat>;
    table[0x94] = ShiftImmediate<SrlImm>;
    table[0x95] = ShiftImmediate<SraImm>;
    table[0x96] = ShiftImmediate<SllImm>;
    table[0x97] = MaskMove;
    table[0x98] = WithImmediate<Add>;
    table[0x99] = WithImmediate<Mul>;
    table[0x9A] = AddSp;
    table[0x9B] = MoveImmediate64;
    table[0x9C] = OneRegister<Negate>;
    table[0x9D] = OneRegister<Not>;
    table[0x9E] = OneRegister<FloatNegate>;
    table[0xA0] = TwoRegister<Add>;
    table[0xA1] = TwoRegister<Sub>;
    table[0xA2] = TwoRegister<Mul>;
    table[0xA3] = TwoRegisterChecked<SignedDiv>;
    table[0xA4] = TwoRegisterChecked<SignedMod>;
    table[0xA5] = TwoRegister<And>;
    table[0xA6] = TwoRegister<Or>;
    table[0xA7] = TwoRegister<Xor>;
    table[0xA8] = TwoRegister<Srl>;
    table[0xA9] = TwoRegister<Sra>;
    table[0xAA] = TwoRegister<Sll>;
    table[0xAB] = Convert<SignExtend32>;
    table[0xAC] = Convert<SignExtend16>;
    table[0xAD] = Convert<SignExtend8>;
    table[0xB0] = TwoRegister<FAdd>;
    table[0xB1] = TwoRegister<FSub>;
    table[0xB2] = TwoRegister<FMul>;
    table[0xB3] = TwoRegister<FDiv>;
    table[0xB8] = TwoRegister<MulDQ>;
    table[0xB9] = TwoRegister<IMulDQ>;
    table[0xBA] = TwoRegisterChecked<DivQD>;
    table[0xBB] = TwoRegisterChecked<IDivQD>;
    table[0xBC] = TwoRegisterChecked<ModQD>;
    table[0xBD] = TwoRegisterChecked<IModQD>;
    table[0xC0] = TwoRegister<CmpNe>;
    table[0xC1] = TwoRegister<CmpEq>;
    table[0xC2] = TwoRegister<CmpLt>;
    table[0xC3] = TwoRegister<CmpLe>;
    table[0xC4] = TwoRegister<CmpGt>;
    table[0xC5] = TwoRegister<CmpGe>;
    table[0xC6] = TwoRegister<CmpC>;
    table[0xC7] = TwoRegister<CmpCz>;
    table[0xC8] = TwoRegister<FCmpNe>;
    table[0xC9] = TwoRegister<FCmpEq>;
    table[0xCA] = TwoRegister<FCmpLt>;
    table[0xCB] = TwoRegister<FCmpLe>;
    table[0xCC] = TwoRegister<FCmpGt>;
    table[0xCD] = TwoRegister<FCmpGe>;
}

}  // namespace ULCZerova2Processor
