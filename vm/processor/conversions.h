// Float-to-integer conversions with the processor's answer where C++ has
// none: NaN and values out of range give the integer-indefinite value
// (0x8000000000000000, or 0x80000000 for 32 bits). Rounding is to nearest,
// ties to even (the default rounding mode).
#pragma once

#include <cmath>
#include <limits>

#include "base/types.h"

namespace ULCZerova2Processor {

inline constexpr i64 kIndefinite64 = std::numeric_limits<i64>::min();
inline constexpr i32 kIndefinite32 = std::numeric_limits<i32>::min();

// An integral double to i64, or the indefinite value.
inline i64 IntegralToI64(double integral) {
    if (!(integral >= -9223372036854775808.0 && integral < 9223372036854775808.0))
        return kIndefinite64;
    return static_cast<i64>(integral);
}

inline i32 IntegralToI32(double integral) {
    if (!(integral >= -2147483648.0 && integral < 2147483648.0))
        return kIndefinite32;
    return static_cast<i32>(integral);
}

inline i64 RoundToI64(double x) {
    return IntegralToI64(std::nearbyint(x));
}

inline i64 FloorToI64(double x) {
    return IntegralToI64(std::floor(x));
}

inline i32 RoundToI32(double x) {
    return IntegralToI32(std::nearbyint(x));
}

inline i16 SaturateToI16(i32 v) {
    return static_cast<i16>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

}  // namespace ULCZerova2Processor
