// Double (and float) arithmetic on register bits with one answer for NaN operands on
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

// The square root by the same rule: a NaN keeps its payload, quieted (C
// libraries differ there: some hand a signalling NaN back unchanged), and a
// negative number gives the processor's default NaN.
inline u64 SqrtDoubleBits(u64 a) {
    if (IsNaNBits(a))
        return a | kQuietBit;
    const double x = std::bit_cast<double>(a);
    if (x < 0)
        return 0xFFF8000000000000ull;
    return std::bit_cast<u64>(std::sqrt(x));
}

// The same rules for single floats.
inline constexpr u32 kQuietBit32 = u32{1} << 22;

inline bool IsNaNBits32(u32 v) {
    return (v & 0x7FFFFFFFu) > 0x7F800000u;
}

inline float WithNaNOrder32(float a, float b, float result) {
    const u32 x = std::bit_cast<u32>(a);
    const u32 y = std::bit_cast<u32>(b);
    if (IsNaNBits32(x))
        return std::bit_cast<float>(x | kQuietBit32);
    if (IsNaNBits32(y))
        return std::bit_cast<float>(y | kQuietBit32);
    return result;
}

inline float SqrtFloat(float a) {
    const u32 x = std::bit_cast<u32>(a);
    if (IsNaNBits32(x))
        return std::bit_cast<float>(x | kQuietBit32);
    if (a < 0)
        return std::bit_cast<float>(0xFFC00000u);
    return std::sqrt(a);
}

}  // namespace ULCZerova2Processor
