// The runtime helper routines: generated code calls them, on the addresses
// of VM registers in the context, for every operation an assembler does not
// compile inline. Each has the interpreter's effect for its opcode on the
// register values and nothing else (no state bits, no IP). Division by zero
// never reaches them: generated code tests the divisor first.
#pragma once

#include "base/types.h"

namespace ULCZerova2JIT {

// d is the destination (and left operand), s the source; `extra` is the
// immediate value or count where the routine has one, and the address of
// the mask register for the masked move.
using HelperRoutine = void (*)(u64* d, const u64* s, u64 extra);

inline constexpr int kHelperCount = 50;

enum HelperIndex : int {
    kHelperMove = 0,
    kHelperMaskedMove,
    kHelperDoubleToInt,
    kHelperIntToDouble,
    kHelperShiftRightValue,
    kHelperShiftArithmeticValue,
    kHelperShiftLeftValue,
    kHelperAddValue,
    kHelperMultiplyValue,
    kHelperNegate,
    kHelperNot,
    kHelperNegateDouble,
    kHelperAdd,
    kHelperSubtract,
    kHelperMultiply,
    kHelperDivide,
    kHelperRemainder,
    kHelperAnd,
    kHelperOr,
    kHelperXor,
    kHelperShiftRight,
    kHelperShiftArithmetic,
    kHelperShiftLeft,
    kHelperSignExtend32,
    kHelperSignExtend16,
    kHelperSignExtend8,
    kHelperAddDouble,
    kHelperSubtractDouble,
    kHelperMultiplyDouble,
    kHelperDivideDouble,
    kHelperMultiplyWide,
    kHelperMultiplyWideSigned,
    kHelperDivideNarrow,
    kHelperDivideNarrowSigned,
    kHelperRemainderNarrow,
    kHelperRemainderNarrowSigned,
    kHelperNotEqual,
    kHelperEqual,
    kHelperLess,
    kHelperLessOrEqual,
    kHelperGreater,
    kHelperGreaterOrEqual,
    kHelperBelow,
    kHelperBelowOrEqual,
    kHelperDoubleNotEqual,
    kHelperDoubleEqual,
    kHelperDoubleLess,
    kHelperDoubleLessOrEqual,
    kHelperDoubleGreater,
    kHelperDoubleGreaterOrEqual,
};

// The table of the 50 routines, in index order.
const HelperRoutine* HelperTable();

}  // namespace ULCZerova2JIT
