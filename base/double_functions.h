// The C library's functions of doubles as plain functions: the library's
// names are overloaded, so they cannot be template arguments themselves.
// The machine's math group, its built-in natives and the script Math class
// share them.
#pragma once

#include <cmath>

namespace nbx::DoubleFunctions {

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
inline double Atan2(double y, double x) {
    return std::atan2(y, x);
}
inline double Abs(double x) {
    return std::fabs(x);
}
inline double Pow(double x, double y) {
    return std::pow(x, y);
}
inline double Floor(double x) {
    return std::floor(x);
}

}  // namespace nbx::DoubleFunctions
