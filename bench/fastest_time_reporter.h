// Console output as usual, plus each benchmark's fastest repetition kept for
// the ratio summary that every comparison benchmark prints at the end. The
// fastest run is the fairest: the rest of the machine's load only adds time.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class FastestTimeReporter : public benchmark::ConsoleReporter {
public:
    enum class Clock { Cpu, Real };
    explicit FastestTimeReporter(Clock clock = Clock::Cpu) : clock_(clock) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            const double time =
                clock_ == Clock::Cpu ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
            auto [entry, added] = times_.emplace(run.benchmark_name(), time);
            if (!added && time < entry->second)
                entry->second = time;
        }
    }

protected:
    // The fastest run of the benchmarks whose names start with `prefix`, or
    // 0 when none ran.
    double Fastest(const std::string& prefix) const {
        double best = 0;
        for (const auto& [name, time] : times_) {
            if (name.rfind(prefix, 0) == 0 && (best == 0 || time < best))
                best = time;
        }
        return best;
    }

    std::map<std::string, double> times_;  // benchmark name -> fastest time

private:
    Clock clock_;
};
