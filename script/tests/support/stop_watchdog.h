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

class StopWatchdog;

namespace stop_watch_detail {

// One thread watches every watchdog of the program: a thread started per
// run cost more than many of the runs (under wine, where starting and
// ending a thread is a round of calls to the wine server). It sleeps
// while nothing is watched and otherwise looks at each watched run every
// slice (the shortest slice of those watched); arming and disarming take
// only its mutex.
class Watch {
public:
    static Watch& Instance() {
        static Watch watch;
        return watch;
    }

    void Arm(StopWatchdog* dog);
    // After this the watchdog's contexts are never asked to stop again.
    void Disarm(StopWatchdog* dog);
    bool Fired(const StopWatchdog* dog);

    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    Watch() : thread_([this] { Run(); }) {}
    ~Watch() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            quit_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }
    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<StopWatchdog*> watched_;
    std::chrono::steady_clock::duration slice_{};  // of the looks under way
    bool quit_ = false;
    std::thread thread_;  // last: starts once the rest is made
};

}  // namespace stop_watch_detail

class StopWatchdog {
public:
    StopWatchdog(std::initializer_list<Pellion::PLContext*> contexts, int milliseconds)
        : contexts_(contexts),
          bound_(std::chrono::milliseconds(milliseconds)),
          waitBound_(
              std::max<std::chrono::steady_clock::duration>(bound_ * 20, std::chrono::seconds(10))),
          slice_(std::clamp<std::chrono::steady_clock::duration>(
              bound_ / 8, std::chrono::milliseconds(1), std::chrono::milliseconds(50))),
          started_(std::chrono::steady_clock::now()),
          usedBefore_(clock_.Used()) {
        stop_watch_detail::Watch::Instance().Arm(this);
    }
    // Ends the watch; the stop requests it made are withdrawn, so the
    // contexts can be used again.
    ~StopWatchdog() {
        stop_watch_detail::Watch::Instance().Disarm(this);
        for (Pellion::PLContext* ctx : contexts_)
            ctx->ClearStopRequest();
    }
    // Whether the bound passed and the stop was requested.
    bool Fired() const { return stop_watch_detail::Watch::Instance().Fired(this); }
    StopWatchdog(const StopWatchdog&) = delete;
    StopWatchdog& operator=(const StopWatchdog&) = delete;

private:
    friend class stop_watch_detail::Watch;

    // Called by the watch with its mutex held: asks the contexts to stop
    // once the bound has passed.
    void Look(std::chrono::steady_clock::time_point now) {
        if (fired_)
            return;
        const std::chrono::steady_clock::duration waited = now - started_;
        const bool overBound =
            clock_.Known() ? clock_.Used() - usedBefore_ >= bound_ : waited >= bound_;
        if (overBound || waited >= waitBound_) {
            fired_ = true;
            for (Pellion::PLContext* ctx : contexts_)
                ctx->RequestStop();
        }
    }

    std::vector<Pellion::PLContext*> contexts_;
    nbx_test::ThreadProcessorClock clock_;  // of the thread that runs the script
    const std::chrono::microseconds bound_;
    const std::chrono::steady_clock::duration waitBound_;
    const std::chrono::steady_clock::duration slice_;
    const std::chrono::steady_clock::time_point started_;
    const std::chrono::microseconds usedBefore_;
    bool fired_ = false;  // under the watch's mutex
};

namespace stop_watch_detail {

inline void Watch::Arm(StopWatchdog* dog) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        watched_.push_back(dog);
        // Woken only when it sleeps for good or for a longer slice.
        wake = watched_.size() == 1 || dog->slice_ < slice_;
    }
    if (wake)
        changed_.notify_one();
}

inline void Watch::Disarm(StopWatchdog* dog) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::erase(watched_, dog);
}

inline bool Watch::Fired(const StopWatchdog* dog) {
    std::lock_guard<std::mutex> guard(mutex_);
    return dog->fired_;
}

inline void Watch::Run() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> guard(mutex_);
    // Looks are kept to their times however often runs are armed.
    Clock::time_point nextLook = Clock::time_point::max();
    while (!quit_) {
        if (watched_.empty()) {
            nextLook = Clock::time_point::max();
            changed_.wait(guard);
            continue;
        }
        slice_ = watched_.front()->slice_;
        for (const StopWatchdog* dog : watched_)
            slice_ = std::min(slice_, dog->slice_);
        const Clock::duration slice = slice_;
        const Clock::time_point now = Clock::now();
        if (nextLook == Clock::time_point::max() || nextLook - now > slice)
            nextLook = now + slice;
        if (now >= nextLook) {
            for (StopWatchdog* dog : watched_)
                dog->Look(now);
            nextLook = now + slice;
        }
        changed_.wait_until(guard, nextLook);
    }
}

}  // namespace stop_watch_detail
}  // namespace script_test
