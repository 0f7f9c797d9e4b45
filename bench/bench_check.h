// A benchmark step that fails stops the run with a message: a figure timed
// over failed calls would measure nothing. Likewise the engine's output and
// its peer's are compared once before anything is timed: a ratio between
// two routines that give different results compares different work.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline void BenchRequire(bool ok, const char* step) {
    if (!ok) {
        std::fprintf(stderr, "benchmark step failed: %s\n", step);
        std::abort();
    }
}

// Stops the run when the two sides' outputs differ; the message says what
// was compared and how it differs (printf-style), and that nothing was timed.
[[gnu::format(printf, 2, 3)]] inline void BenchRequireSame(bool same, const char* format, ...) {
    if (same)
        return;
    std::fprintf(stderr, "outputs differ before timing: ");
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "\nnothing timed: the ratio would compare different work\n");
    std::abort();
}

// An integer that must be equal to another (counts, sums, checksums,
// lengths): what one side found, what the other side or the input says.
inline void BenchRequireEqual(long long found, long long expected, const char* what) {
    BenchRequireSame(found == expected, "%s: %lld, expected %lld", what, found, expected);
}

// Two byte strings that must be equal, with the first differing offset.
inline void BenchRequireSameBytes(const void* ours, std::size_t ourBytes, const void* theirs,
                                  std::size_t theirBytes, const char* what) {
    const auto* a = static_cast<const unsigned char*>(ours);
    const auto* b = static_cast<const unsigned char*>(theirs);
    std::size_t i = 0;
    while (i < ourBytes && i < theirBytes && a[i] == b[i])
        ++i;
    BenchRequireSame(i == ourBytes && i == theirBytes,
                     "%s: %zu bytes against %zu, first difference at byte %zu", what, ourBytes,
                     theirBytes, i);
}

// How two 32-bit pictures of the same size differ: the largest difference
// of one 8-bit channel, the mean difference over all channels, and how many
// pixels differ by more than `rounding` steps in some channel (two
// libraries that round their products differently differ by a step or two
// everywhere; a fault shows as more).
struct PixelDifference {
    int maxChannel = 0;
    double meanChannel = 0;
    std::size_t pixels = 0;              // differing by more than the rounding
    std::size_t firstX = 0, firstY = 0;  // the first of them
};

inline PixelDifference ComparePixels32(const void* ours, std::size_t ourPitch, const void* theirs,
                                       std::size_t theirPitch, std::size_t width,
                                       std::size_t height, int rounding) {
    PixelDifference d;
    double sum = 0;
    for (std::size_t y = 0; y < height; ++y) {
        const auto* a = static_cast<const unsigned char*>(ours) + y * ourPitch;
        const auto* b = static_cast<const unsigned char*>(theirs) + y * theirPitch;
        for (std::size_t x = 0; x < width; ++x) {
            int most = 0;
            for (int c = 0; c < 4; ++c) {
                const int step = std::abs(a[4 * x + c] - b[4 * x + c]);
                sum += step;
                most = step > most ? step : most;
            }
            d.maxChannel = most > d.maxChannel ? most : d.maxChannel;
            if (most <= rounding)
                continue;
            if (d.pixels++ == 0) {
                d.firstX = x;
                d.firstY = y;
            }
        }
    }
    if (width && height)
        d.meanChannel = sum / (4.0 * static_cast<double>(width) * static_cast<double>(height));
    return d;
}

// Stops the run when two pictures differ by more than the stated tolerance:
// at most `maxPixels` pixels beyond the rounding and a mean channel
// difference of at most `maxMean`. Prints what was found either way, so
// the run's log records how near the two pictures are.
inline void BenchRequireNearPixels(const PixelDifference& d, std::size_t maxPixels, double maxMean,
                                   const char* what) {
    std::fprintf(stderr,
                 "compared %s: %zu pixels beyond the rounding (at most %zu), mean channel "
                 "difference %.3f (at most %.3f), largest %d\n",
                 what, d.pixels, maxPixels, d.meanChannel, maxMean, d.maxChannel);
    BenchRequireSame(d.pixels <= maxPixels && d.meanChannel <= maxMean,
                     "%s: %zu pixels beyond the rounding (first at %zu,%zu), mean %.3f; allowed "
                     "%zu pixels, mean %.3f",
                     what, d.pixels, d.firstX, d.firstY, d.meanChannel, maxPixels, maxMean);
}
