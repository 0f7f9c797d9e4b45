// The ratio summary of a comparison benchmark: after the usual console
// output, a heading and one line per comparison, the other side's fastest
// time / the engine's fastest time (above 1: the engine is faster).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/fastest_time_reporter.h"

class RatioSummaryReporter : public FastestTimeReporter {
public:
    struct Comparison {
        std::string label;
        std::string engine;  // name prefix of the engine's benchmark
        std::string other;   // name prefix of the compared library's
    };

    // `width` pads the labels; `trailer`, when given, prints further lines.
    RatioSummaryReporter(std::string heading, std::vector<Comparison> comparisons, int width,
                         std::function<void()> trailer = {}, Clock clock = Clock::Cpu)
        : FastestTimeReporter(clock),
          heading_(std::move(heading)),
          comparisons_(std::move(comparisons)),
          width_(width),
          trailer_(std::move(trailer)) {}

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%s\n", heading_.c_str());
        for (const Comparison& c : comparisons_) {
            const double engine = Fastest(c.engine);
            const double other = Fastest(c.other);
            if (engine > 0 && other > 0)
                std::printf("  %-*s %.3f\n", width_, c.label.c_str(), other / engine);
        }
        if (trailer_)
            trailer_();
    }

private:
    std::string heading_;
    std::vector<Comparison> comparisons_;
    int width_;
    std::function<void()> trailer_;
};
