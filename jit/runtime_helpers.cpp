/*
 * Defines the helpers from one macro over small conversion functions, and lists them in a constant
 * table. Callers pick a routine by its HelperIndex, so the table must keep the enum's order: all
 * entries share one signature, and two swapped ones would still compile. A new routine needs its
 * enum entry, its table entry and kHelperCount changed together, since a table that is too short
 * ends in null pointers.
 */
#include "jit/runtime_helpers.h"

#include <bit>

#include "vm/processor/conversions.h"
#include "vm/processor/double_arithmetic.h"

namespace ULCZerova2JIT {

namespace {

// All ones rather than 1, so a comparison result can serve directly as a mask for MaskedMove.
constexpr u64 kTrue = ~u64{0};

// Reinterprets the bits without converting the number; Bits is the inverse.
double D(u64 bits) {
    return std::bit_cast<double>(bits);
}
u64 Bits(double value) {
    return std::bit_cast<u64>(value);
}
u64 Flag(bool b) {
    return b ? kTrue : 0;
}
i64 I(u64 v) {
    return static_cast<i64>(v);
}
// Drops the upper half first: 0x1FFFFFFFE gives -2.
u64 SignExtend(u64 value32) {
    return static_cast<u64>(i64{static_cast<i32>(value32)});
}

// Signed 64-bit division without the undefined case: INT64_MIN / -1 wraps.
u64 SignedQuotient(u64 a, u64 b) {
    // Negating in unsigned arithmetic avoids the overflow. Other quotients truncate toward zero,
    // so 7 / -2 gives -3; b must not be zero.
    return I(b) == -1 ? 0 - a : static_cast<u64>(I(a) / I(b));
}
// The -1 case is split off because INT64_MIN % -1 is undefined too. The result takes the
// dividend's sign: -7 % 2 gives -1.
u64 SignedRemainder(u64 a, u64 b) {
    return I(b) == -1 ? 0 : static_cast<u64>(I(a) % I(b));
}

// Both operands are read before the store, so d and s may be the same register.
#define NBX_HELPER(name, expression)                              \
    void name(u64* d, const u64* s, [[maybe_unused]] u64 extra) { \
        [[maybe_unused]] const u64 a = *d;                        \
        [[maybe_unused]] const u64 b = *s;                        \
        *d = (expression);                                        \
    }

// Shift counts wrap at 64, so 64 leaves the value unchanged and 65 shifts by one. MaskedMove takes
// b's bits where the mask is set: 0x1111 and 0x2222 under 0x0F0F give 0x1212. The narrow divisions
// use just the low half of b, so 0x100000000 counts as a zero divisor. DoubleNotEqual negates
// equality and is therefore true for NaN, while the other double comparisons give 0.
NBX_HELPER(Move, b)
NBX_HELPER(MaskedMove,
           (a & ~*reinterpret_cast<const u64*>(extra)) | (b & *reinterpret_cast<const u64*>(extra)))
NBX_HELPER(DoubleToInt, static_cast<u64>(ULCZerova2Processor::RoundToI64(D(b))))
NBX_HELPER(IntToDouble, Bits(static_cast<double>(I(b))))
NBX_HELPER(ShiftRightValue, b >> (extra & 63))
NBX_HELPER(ShiftArithmeticValue, static_cast<u64>(I(b) >> (extra & 63)))
NBX_HELPER(ShiftLeftValue, b << (extra & 63))
NBX_HELPER(AddValue, b + SignExtend(extra))
NBX_HELPER(MultiplyValue, b* SignExtend(extra))
NBX_HELPER(Negate, 0 - b)
NBX_HELPER(Not, ~b)
NBX_HELPER(NegateDouble, b ^ (u64{1} << 63))
NBX_HELPER(Add, a + b)
NBX_HELPER(Subtract, a - b)
NBX_HELPER(Multiply, a* b)
NBX_HELPER(Divide, SignedQuotient(a, b))
NBX_HELPER(Remainder, SignedRemainder(a, b))
NBX_HELPER(And, a& b)
NBX_HELPER(Or, a | b)
NBX_HELPER(Xor, a ^ b)
NBX_HELPER(ShiftRight, a >> (b & 63))
NBX_HELPER(ShiftArithmetic, static_cast<u64>(I(a) >> (b & 63)))
NBX_HELPER(ShiftLeft, a << (b & 63))
NBX_HELPER(SignExtend32, SignExtend(b))
NBX_HELPER(SignExtend16, static_cast<u64>(i64{static_cast<i16>(b)}))
NBX_HELPER(SignExtend8, static_cast<u64>(i64{static_cast<i8>(b)}))
NBX_HELPER(AddDouble, ULCZerova2Processor::AddDoubleBits(a, b))
NBX_HELPER(SubtractDouble, ULCZerova2Processor::SubtractDoubleBits(a, b))
NBX_HELPER(MultiplyDouble, ULCZerova2Processor::MultiplyDoubleBits(a, b))
NBX_HELPER(DivideDouble, ULCZerova2Processor::DivideDoubleBits(a, b))
NBX_HELPER(MultiplyWide, u64{static_cast<u32>(a)} * static_cast<u32>(b))
NBX_HELPER(MultiplyWideSigned, static_cast<u64>(i64{static_cast<i32>(a)} * static_cast<i32>(b)))
NBX_HELPER(DivideNarrow, a / static_cast<u32>(b))
NBX_HELPER(DivideNarrowSigned, SignedQuotient(a, SignExtend(b)))
NBX_HELPER(RemainderNarrow, a % static_cast<u32>(b))
NBX_HELPER(RemainderNarrowSigned, SignedRemainder(a, SignExtend(b)))
NBX_HELPER(NotEqual, Flag(a != b))
NBX_HELPER(Equal, Flag(a == b))
NBX_HELPER(Less, Flag(I(a) < I(b)))
NBX_HELPER(LessOrEqual, Flag(I(a) <= I(b)))
NBX_HELPER(Greater, Flag(I(a) > I(b)))
NBX_HELPER(GreaterOrEqual, Flag(I(a) >= I(b)))
NBX_HELPER(Below, Flag(a < b))
NBX_HELPER(BelowOrEqual, Flag(a <= b))
NBX_HELPER(DoubleNotEqual, Flag(!(D(a) == D(b))))
NBX_HELPER(DoubleEqual, Flag(D(a) == D(b)))
NBX_HELPER(DoubleLess, Flag(D(a) < D(b)))
NBX_HELPER(DoubleLessOrEqual, Flag(D(a) <= D(b)))
NBX_HELPER(DoubleGreater, Flag(D(a) > D(b)))
NBX_HELPER(DoubleGreaterOrEqual, Flag(D(a) >= D(b)))

#undef NBX_HELPER

constexpr HelperRoutine kTable[kHelperCount] = {
    Move,
    MaskedMove,
    DoubleToInt,
    IntToDouble,
    ShiftRightValue,
    ShiftArithmeticValue,
    ShiftLeftValue,
    AddValue,
    MultiplyValue,
    Negate,
    Not,
    NegateDouble,
    Add,
    Subtract,
    Multiply,
    Divide,
    Remainder,
    And,
    Or,
    Xor,
    ShiftRight,
    ShiftArithmetic,
    ShiftLeft,
    SignExtend32,
    SignExtend16,
    SignExtend8,
    AddDouble,
    SubtractDouble,
    MultiplyDouble,
    DivideDouble,
    MultiplyWide,
    MultiplyWideSigned,
    DivideNarrow,
    DivideNarrowSigned,
    RemainderNarrow,
    RemainderNarrowSigned,
    NotEqual,
    Equal,
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    Below,
    BelowOrEqual,
    DoubleNotEqual,
    DoubleEqual,
    DoubleLess,
    DoubleLessOrEqual,
    DoubleGreater,
    DoubleGreaterOrEqual,
};

}  // namespace

// The table has static storage, so the pointer stays valid for the whole run.
const HelperRoutine* HelperTable() {
    return kTable;
}

}  // namespace ULCZerova2JIT
