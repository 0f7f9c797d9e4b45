// The C library's functions of one double as plain functions: the
// library's names are overloaded, so they cannot be template arguments
// themselves. The math instruction group and the built-in natives share
// them.
#pragma once

#include <cmath>

namespace ULCZerova2Processor::DoubleFunctions {

inline double Log(double x) {
    return std::log(x);
}
inline double Log10(double x) {
    return std::log10(x);
}
inline double Sqrt(double x) {
    return std::sqrt(x);
}
inline double Sin(double x) {
    return std::sin(x);
}
inline double Cos(double x) {
    return std::cos(x);
}
inline double Tan(double x) {
    return std::tan(x);
}
inline double Asin(double x) {
    return std::asin(x);
}
inline double Acos(double x) {
    return std::acos(x);
}
inline double Atan(double x) {
    return std::atan(x);
}

}  // namespace ULCZerova2Processor::DoubleFunctions
