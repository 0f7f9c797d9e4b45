// Test support: asks contexts to stop when a run takes longer than a bound,
// so fuzz targets and tests that evaluate outside text cannot hang. Script
// code runs while tokenising too (directive conditions and definitions run
// in the parse context), so callers list every context that may evaluate.
#pragma once

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include "script/core/context.h"

namespace script_test {

class StopWatchdog {
public:
    StopWatchdog(std::initializer_list<Pellion::PLContext*> contexts, int milliseconds)
        : contexts_(contexts) {
        thread_ = std::thread([this, milliseconds] {
            std::unique_lock<std::mutex> guard(lock_);
            if (!done_.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                [this] { return finished_; })) {
                fired_ = true;
                for (Pellion::PLContext* ctx : contexts_)
                    ctx->RequestStop();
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
    std::mutex lock_;
    std::condition_variable done_;
    bool finished_ = false;
    bool fired_ = false;
    std::thread thread_;
};

}  // namespace script_test
