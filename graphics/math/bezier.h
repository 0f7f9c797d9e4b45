// Piecewise cubic Bezier curves over control-point arrays of one, two or
// three f64 components: a curve of n segments has 3n + 1 points, segment i
// using the points 3i to 3i + 3. Sprite actions and scene animations
// evaluate their curves with these.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "base/types.h"

namespace ZerovaGL {

// The segment of a curve of `count` points that holds t (in [0, 1]), with t
// turned into the segment's own parameter. Fewer than 4 points make no
// segment: the result is 0 and t stays as it is.
inline int zglBezierFindSegment(u64 count, double& t) {
    if (count < 4)
        return 0;
    const u64 n = (count - 1) / 3;
    u64 i = 0;
    while (i + 1 < n && !(t <= static_cast<double>(i + 1) / static_cast<double>(n)))
        ++i;
    t = (t - static_cast<double>(i) / static_cast<double>(n)) * static_cast<double>(n);
    return static_cast<int>(i);
}

template <size_t N>
int zglBezierFindSegment(const std::vector<std::array<double, N>>& points, double& t) {
    return zglBezierFindSegment(points.size(), t);
}

// The curve at t: u^3 P0 + 3 t u^2 P1 + 3 t^2 u P2 + t^3 P3 with u = 1 - t
// over the segment that holds t. With fewer than 4 points a 1-D curve gives
// t itself and the others 0.
template <size_t N>
std::array<double, N> zglBezierEvaluate(const std::vector<std::array<double, N>>& points,
                                        double t) {
    std::array<double, N> out{};
    if (points.size() < 4) {
        if constexpr (N == 1)
            out[0] = t;
        return out;
    }
    const size_t first = 3 * static_cast<size_t>(zglBezierFindSegment(points, t));
    const double u = 1 - t;
    const double w0 = u * u * u;
    const double w1 = 3 * t * u * u;
    const double w2 = 3 * t * t * u;
    const double w3 = t * t * t;
    for (size_t k = 0; k < N; ++k) {
        out[k] = w0 * points[first][k] + w1 * points[first + 1][k] + w2 * points[first + 2][k] +
                 w3 * points[first + 3][k];
    }
    return out;
}

// The four control points of one segment from `from` to `to` whose inner
// points lie a0 and a1 thirds of the way along from either end: 1 and 1 a
// straight, even motion, 0 and 0 one that starts and ends slowly.
template <size_t N>
std::vector<std::array<double, N>> zglBezierEased(const std::array<double, N>& from,
                                                  const std::array<double, N>& to, double a0,
                                                  double a1) {
    std::array<double, N> p1;
    std::array<double, N> p2;
    for (size_t k = 0; k < N; ++k) {
        const double third = (to[k] - from[k]) / 3;
        p1[k] = from[k] + third * a0;
        p2[k] = to[k] - third * a1;
    }
    return {from, p1, p2, to};
}

}  // namespace ZerovaGL
