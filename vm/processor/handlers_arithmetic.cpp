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

// Implements the register, immediate and stack-pointer instructions as functions over raw 64-bit
// words, with doubles held in the same registers as their bit patterns. One handler template per
// operand layout takes such a function as its template argument, fetches the instruction's bytes,
// applies the function to c->r and advances IP by the layout's length. When Fetch returns null the
// handler leaves at once, writing no register and not advancing. InstallArithmeticHandlers binds
// each opcode to its pairing of template and function, so a new operation needs both a function
// and a table entry.
constexpr u64 kTrue = ~u64{0};

inline double AsDouble(u64 bits) {
    return std::bit_cast<double>(bits);
}
inline u64 AsBits(double value) {
    return std::bit_cast<u64>(value);
}

// ---- D, S forms (3 bytes): r[D] = op(r[D], r[S]) ----
template <u64 (*Op)(u64, u64)>
void TwoRegister(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kRegisters>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    // D is both the left operand and the destination: sub with 10 in D and 3 in S leaves 7 in D.
    c->r[p[1]] = Op(c->r[p[1]], c->r[p[2]]);
    Advance(c, kBytes);
}

// The same for operations that may fault: false leaves D and IP alone.
template <bool (*Op)(u64&, u64)>
void TwoRegisterChecked(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kRegisters>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    // Op works on a copy, so the register changes only after it has succeeded.
    u64 d = c->r[p[1]];
    if (!Op(d, c->r[p[2]])) {
        c->RaiseState(kStateDivideByZero);
        return;
    }
    c->r[p[1]] = d;
    Advance(c, kBytes);
}

// ---- D, S with an 8-bit shift count (4 bytes) ----
template <u64 (*Op)(u64, u32)>
void ShiftImmediate(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kRegistersImm8>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    // The count is the raw byte, 0 to 255, so Op itself must cope with 64 and above.
    c->r[p[1]] = Op(c->r[p[2]], p[3]);
    Advance(c, kBytes);
}

// ---- D, S, imm32 (7 bytes) ----
template <u64 (*Op)(u64, u64)>
void WithImmediate(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kRegistersImm32>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    // The immediate is sign-extended before use: 0xFFFFFFFF becomes -1, so adding it subtracts
    // one.
    c->r[p[1]] = Op(c->r[p[2]], static_cast<u64>(i64{Imm32(p + 3)}));
    Advance(c, kBytes);
}

// ---- one register (2 bytes) ----
template <u64 (*Op)(u64)>
void OneRegister(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kRegister>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    c->r[p[1]] = Op(c->r[p[1]]);
    Advance(c, kBytes);
}

// ---- D = f(S) (3 bytes) ----
template <u64 (*Op)(u64)>
void Convert(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kRegisters>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    c->r[p[1]] = Op(c->r[p[2]]);
    Advance(c, kBytes);
}

u64 AddWords(u64 a, u64 b) {
    return a + b;
}
u64 SubWords(u64 a, u64 b) {
    return a - b;
}
// The low 64 bits of a product are the same for signed and unsigned operands, so one multiply
// serves both.
u64 MulWords(u64 a, u64 b) {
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
// The count is taken modulo 64, since C++ leaves larger shifts undefined: a count of 65 shifts by
// 1 and a count of 64 leaves the value as it was. The immediate forms below differ.
u64 Srl(u64 a, u64 b) {
    return a >> (b & 63);
}
// The signed cast makes the shift copy the sign bit: -8 shifted by 1 gives -4.
u64 Sra(u64 a, u64 b) {
    return static_cast<u64>(static_cast<i64>(a) >> (b & 63));
}
u64 Sll(u64 a, u64 b) {
    return a << (b & 63);
}
// Here a count of 64 or more clears the result instead of being masked.
u64 SrlImm(u64 a, u32 n) {
    return n >= 64 ? 0 : a >> n;
}
// Large counts are clamped to 63, which leaves only copies of the sign: by 200, -5 gives -1 and 5
// gives 0.
u64 SraImm(u64 a, u32 n) {
    return static_cast<u64>(static_cast<i64>(a) >> (n >= 64 ? 63 : n));
}
u64 SllImm(u64 a, u32 n) {
    return n >= 64 ? 0 : a << n;
}
// The old value of D is ignored; the parameter exists so that a move fits TwoRegister.
u64 Move(u64, u64 b) {
    return b;
}
// The upper half of the source is dropped, not checked: 0x180000000 becomes 0xFFFFFFFF80000000.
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
// Flipping the sign bit alone turns 0.0 into -0.0, which subtracting from zero would not do.
u64 FloatNegate(u64 a) {
    return a ^ (u64{1} << 63);
}
// The conversion goes through RoundToI64 because a plain C++ cast is undefined for doubles outside
// the i64 range.
u64 FloatToInt(u64 a) {
    return static_cast<u64>(RoundToI64(AsDouble(a)));
}
// The word is read as signed. Beyond 2^53 not every integer has a double, so the result may be
// rounded.
u64 IntToFloat(u64 a) {
    return AsBits(static_cast<double>(static_cast<i64>(a)));
}

// The dispatch loop's inline form calls the same helper, which keeps both paths bit for bit alike;
// the other three operations follow the same rule.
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

// Only the low halves count, and both are widened before multiplying, so the full product
// survives: 0xFFFFFFFF times 2 gives 0x1FFFFFFFE.
u64 MulDQ(u64 a, u64 b) {
    return u64{static_cast<u32>(a)} * static_cast<u32>(b);
}
// The signed twin: 0xFFFFFFFF times 2 is -2 here. The product's magnitude is at most 2^62, so the
// i64 multiply cannot overflow.
u64 IMulDQ(u64 a, u64 b) {
    return static_cast<u64>(i64{static_cast<i32>(a)} * i64{static_cast<i32>(b)});
}

// Signed 64-bit quotient and remainder without the undefined case.
bool SignedDiv(u64& d, u64 s) {
    const i64 a = static_cast<i64>(d);
    const i64 b = static_cast<i64>(s);
    if (b == 0)
        return false;
    // Dividing by -1 is done as an unsigned negation, because the most negative i64 divided by -1
    // overflows in C++. Other quotients truncate toward zero: -7 / 2 gives -3.
    d = (b == -1) ? 0 - d : static_cast<u64>(a / b);
    return true;
}
bool SignedMod(u64& d, u64 s) {
    const i64 a = static_cast<i64>(d);
    const i64 b = static_cast<i64>(s);
    if (b == 0)
        return false;
    // A remainder by -1 is 0 for every dividend, so the overflowing case is never computed.
    // Otherwise the sign follows the dividend: -7 % 2 gives -1.
    d = (b == -1) ? 0 : static_cast<u64>(a % b);
    return true;
}
// The divisor is the low half of S alone, while dividend and quotient keep 64 bits. S =
// 0x100000000 therefore counts as zero and faults.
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
// Sign-extending the low half lets SignedDiv do the rest: 0xFFFFFFFF becomes -1 and takes its
// negation branch.
bool IDivQD(u64& d, u64 s) {
    return SignedDiv(d, static_cast<u64>(i64{static_cast<i32>(s)}));
}
bool IModQD(u64& d, u64 s) {
    return SignedMod(d, static_cast<u64>(i64{static_cast<i32>(s)}));
}

// True is all ones, so a result can serve directly as a MaskMove mask, and its bit 0 is what the
// conditional jumps test.
inline u64 Flag(bool b) {
    return b ? kTrue : 0;
}
u64 CmpNe(u64 a, u64 b) {
    return Flag(a != b);
}
u64 CmpEq(u64 a, u64 b) {
    return Flag(a == b);
}
// The casts make this a signed order: all ones is -1 and lies below 0. CmpC, on the unsigned
// words, says the opposite.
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
// True exactly when a - b would borrow.
u64 CmpC(u64 a, u64 b) {
    return Flag(a < b);
}
u64 CmpCz(u64 a, u64 b) {
    return Flag(a <= b);
}
// A NaN operand makes this true even against itself, while 0.0 and -0.0 count as equal although
// their bits differ.
u64 FCmpNe(u64 a, u64 b) {
    return Flag(!(AsDouble(a) == AsDouble(b)));
}
u64 FCmpEq(u64 a, u64 b) {
    return Flag(AsDouble(a) == AsDouble(b));
}
// With a NaN operand all four orderings are false, so FCmpGe is not the inverse of FCmpLt.
u64 FCmpLt(u64 a, u64 b) {
    return Flag(AsDouble(a) < AsDouble(b));
}
u64 FCmpLe(u64 a, u64 b) {
    return Flag(AsDouble(a) <= AsDouble(b));
}
u64 FCmpGt(u64 a, u64 b) {
    return Flag(AsDouble(a) > AsDouble(b));
}
u64 FCmpGe(u64 a, u64 b) {
    return Flag(AsDouble(a) >= AsDouble(b));
}

// Takes S where the mask has a 1 and keeps D where it has a 0: a mask of 0xFF replaces only the
// low byte, and a comparison result as mask gives a conditional move.
void MaskMove(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kThreeRegisters>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    const u64 d = c->r[p[1]];
    const u64 s = c->r[p[2]];
    const u64 k = c->r[p[3]];
    c->r[p[1]] = (s & k) | (d & ~k);
    Advance(c, kBytes);
}

void MoveImmediate64(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kRegisterImm64>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    c->r[p[1]] = nbxLoadLE64(p + 2);
    Advance(c, kBytes);
}

void AddSp(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kImm32>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    // SP and IP both move before the checks, so when a bit is raised the adjustment has already
    // been done and must not be run again.
    c->SetSpOffset(c->SpOffset() + static_cast<u32>(Imm32(p + 1)));
    Advance(c, kBytes);
    // The distance is unsigned, so an SP below the base wraps to a huge value and fails the same
    // test: base 0x1000 and SP 0xFF8 give 0xFFFFFFF8. A distance equal to the length is allowed.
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

// Writes only the entries named here and leaves the others as they were, so the caller's table
// must already hold something valid for them.
void InstallArithmeticHandlers(Handler* table) {
    namespace Op = ULCZerova2::Op;
    table[Op::kMove] = TwoRegister<Move>;
    table[Op::kCvtF2I] = Convert<FloatToInt>;
    table[Op::kCvtI2F] = Convert<IntToFloat>;
    table[Op::kSrlImmediate] = ShiftImmediate<SrlImm>;
    table[Op::kSraImmediate] = ShiftImmediate<SraImm>;
    table[Op::kSllImmediate] = ShiftImmediate<SllImm>;
    table[Op::kMaskMove] = MaskMove;
    table[Op::kAddImmediate] = WithImmediate<AddWords>;
    table[Op::kMulImmediate] = WithImmediate<MulWords>;
    table[Op::kAddSp] = AddSp;
    table[Op::kMoveImmediate] = MoveImmediate64;
    table[Op::kNeg] = OneRegister<Negate>;
    table[Op::kNot] = OneRegister<Not>;
    table[Op::kFNeg] = OneRegister<FloatNegate>;
    table[Op::kAdd] = TwoRegister<AddWords>;
    table[Op::kSub] = TwoRegister<SubWords>;
    table[Op::kMul] = TwoRegister<MulWords>;
    table[Op::kDiv] = TwoRegisterChecked<SignedDiv>;
    table[Op::kMod] = TwoRegisterChecked<SignedMod>;
    table[Op::kAnd] = TwoRegister<And>;
    table[Op::kOr] = TwoRegister<Or>;
    table[Op::kXor] = TwoRegister<Xor>;
    table[Op::kSrl] = TwoRegister<Srl>;
    table[Op::kSra] = TwoRegister<Sra>;
    table[Op::kSll] = TwoRegister<Sll>;
    table[Op::kMovSxDq] = Convert<SignExtend32>;
    table[Op::kMovSxWq] = Convert<SignExtend16>;
    table[Op::kMovSxBq] = Convert<SignExtend8>;
    table[Op::kFAdd] = TwoRegister<FAdd>;
    table[Op::kFSub] = TwoRegister<FSub>;
    table[Op::kFMul] = TwoRegister<FMul>;
    table[Op::kFDiv] = TwoRegister<FDiv>;
    table[Op::kMulDq] = TwoRegister<MulDQ>;
    table[Op::kIMulDq] = TwoRegister<IMulDQ>;
    table[Op::kDivQd] = TwoRegisterChecked<DivQD>;
    table[Op::kIDivQd] = TwoRegisterChecked<IDivQD>;
    table[Op::kModQd] = TwoRegisterChecked<ModQD>;
    table[Op::kIModQd] = TwoRegisterChecked<IModQD>;
    table[Op::kCmpNe] = TwoRegister<CmpNe>;
    table[Op::kCmpEq] = TwoRegister<CmpEq>;
    table[Op::kCmpLt] = TwoRegister<CmpLt>;
    table[Op::kCmpLe] = TwoRegister<CmpLe>;
    table[Op::kCmpGt] = TwoRegister<CmpGt>;
    table[Op::kCmpGe] = TwoRegister<CmpGe>;
    table[Op::kCmpC] = TwoRegister<CmpC>;
    table[Op::kCmpCz] = TwoRegister<CmpCz>;
    table[Op::kFCmpNe] = TwoRegister<FCmpNe>;
    table[Op::kFCmpEq] = TwoRegister<FCmpEq>;
    table[Op::kFCmpLt] = TwoRegister<FCmpLt>;
    table[Op::kFCmpLe] = TwoRegister<FCmpLe>;
    table[Op::kFCmpGt] = TwoRegister<FCmpGt>;
    table[Op::kFCmpGe] = TwoRegister<FCmpGe>;
}

}  // namespace ULCZerova2Processor
