// Double arithmetic on register bits with one answer for NaN operands on
// every compiler: a NaN result carries the left operand's payload when it
// is a NaN, else the right one's, quieted (the processor's rule for
// "op left, right"). Left alone, a compiler may swap the operands of an
// addition or multiplication and pick the other payload, so the
// interpreter, the helper routines and compiled code would disagree.
#pragma once

#include <bit>
#include <cmath>

#include "base/types.h"

namespace ULCZerova2Processor {

inline constexpr u64 kQuietBit = u64{1} << 51;

inline bool IsNaNBits(u64 v) {
    return (v & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull;
}

// `result` unless an operand is a NaN.
inline u64 WithNaNOrder(u64 a, u64 b, double result) {
    if (IsNaNBits(a))
        return a | kQuietBit;
    if (IsNaNBits(b))
        return b | kQuietBit;
    return std::bit_cast<u64>(result);
}

inline u64 AddDoubleBits(u64 a, u64 b) {
    return WithNaNOrder(a, b, std::bit_cast<double>(a) + std::bit_cast<double>(b));
}
inline u64 SubtractDoubleBits(u64 a, u64 b) {
    return WithNaNOrder(a, b, std::bit_cast<double>(a) - std::bit_cast<double>(b));
}
inline u64 MultiplyDoubleBits(u64 a, u64 b) {
    return WithNaNOrder(a, b, std::bit_cast<double>(a) * std::bit_cast<double>(b));
}
inline u64 DivideDoubleBits(u64 a, u64 b) {
    return WithNaNOrder(a, b, std::bit_cast<double>(a) / std::bit_cast<double>(b));
}

}  // namespace ULCZerova2Processor
