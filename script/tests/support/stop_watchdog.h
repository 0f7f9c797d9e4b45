// Test support: asks contexts to stop when a run takes longer than a bound,
// so fuzz targets and tests that evaluate outside text cannot hang. Script
// code runs while tokenising too (directive conditions and definitions run
// in the parse context), so callers list every context that may evaluate.
//
// The bound is on the processor time of the thread that made the watchdog
// (the one that runs the script), so a loaded machine does not stop a run
// that an idle one finishes. A run that waits instead of computing is
// stopped on the wall clock, after twenty times the bound (ten seconds at
// least).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include "script/core/context.h"
#include "testing/thread_processor_clock.h"

namespace script_test {

class StopWatchdog {
public:
    StopWatchdog(std::initializer_list<Pellion::PLContext*> contexts, int milliseconds)
        : contexts_(contexts) {
        using namespace std::chrono;
        const microseconds bound = std::chrono::milliseconds(milliseconds);
        const steady_clock::duration waitBound = std::max<steady_clock::duration>(bound * 20, 10s);
        const steady_clock::duration slice =
            std::clamp<steady_clock::duration>(bound / 8, 1ms, 50ms);
        const steady_clock::time_point started = steady_clock::now();
        const microseconds usedBefore = clock_.Used();
        thread_ = std::thread([=, this] {
            std::unique_lock<std::mutex> guard(lock_);
            while (!done_.wait_for(guard, slice, [this] { return finished_; })) {
                const steady_clock::duration waited = steady_clock::now() - started;
                const bool overBound =
                    clock_.Known() ? clock_.Used() - usedBefore >= bound : waited >= bound;
                if (overBound || waited >= waitBound) {
                    fired_ = true;
                    for (Pellion::PLContext* ctx : contexts_)
                        ctx->RequestStop();
                    return;
                }
            }
        });
    }
    // Ends the watch; the stop requests it made are withdrawn, so the
    // contexts can be used again.
    ~StopWatchdog() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
        for (Pellion::PLContext* ctx : contexts_)
            ctx->ClearStopRequest();
    }
    // Whether the bound passed and the stop was requested.
    bool Fired() {
        std::lock_guard<std::mutex> guard(lock_);
        return fired_;
    }
    StopWatchdog(const StopWatchdog&) = delete;
    StopWatchdog& operator=(const StopWatchdog&) = delete;

private:
    std::vector<Pellion::PLContext*> contexts_;
    nbx_test::ThreadProcessorClock clock_;  // of the thread that runs the script
    std::mutex lock_;
    std::condition_variable done_;
    bool finished_ = false;
    bool fired_ = false;
    std::thread thread_;
};

}  // namespace script_test
