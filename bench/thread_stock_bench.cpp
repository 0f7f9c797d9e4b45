// Hand-off latency of the thread stock: submit a function to an idle stock
// thread and wait until it has run, against creating and joining a
// std::thread per job and against a hand-off to one parked worker through a
// std::condition_variable.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "bench/bench_check.h"
#include "bench/ratio_summary_reporter.h"
#include "runtime/thread/sync.h"
#include "runtime/thread/thread.h"

namespace {

// Shared by the benchmark thread and the stock thread. The counter needs no atomic because the two
// take turns: the next job is submitted only after the wait for the last one.
struct Job {
    SSystem::SSignalEvent done;
    int counter = 0;
};

// Set comes last, since the waiting thread may read the counter as soon as it is released.
void RunJob(void* raw) {
    auto* job = static_cast<Job*>(raw);
    ++job->counter;
    BenchRequire(job->done.Set(), "Set");
}

void BM_ThreadStockHandOff(benchmark::State& state) {
    Job job;
    BenchRequire(job.done.Create(false, false), "Create");
    for (auto _ : state) {
        if (!SSystem::SThread::RunOnStockThread(RunJob, &job))
            state.SkipWithError("no stock thread");
        BenchRequire(job.done.Wait(SSystem::kInfiniteWait) == NBX_SUCCESS, "Wait");
    }
    if (job.counter != static_cast<int>(state.iterations()))
        state.SkipWithError("a job did not run");
}
// Real time, because the job runs on another thread and the caller's CPU time would leave out the
// wait.
BENCHMARK(BM_ThreadStockHandOff)->UseRealTime();

// join orders the increment before the next round, so a plain int is enough.
void BM_StdThreadCreateJoin(benchmark::State& state) {
    int counter = 0;
    for (auto _ : state) {
        std::thread thread([&counter] { ++counter; });
        thread.join();
    }
    if (counter != static_cast<int>(state.iterations()))
        state.SkipWithError("a job did not run");
}
BENCHMARK(BM_StdThreadCreateJoin)->UseRealTime();

// One worker parked on a condition variable; each job is handed over and
// its completion signalled back through the same mutex.
class ConditionVariableWorker {
public:
    ConditionVariableWorker() : worker([this] { Loop(); }) {}
    // The flag is set under the lock so that the worker cannot miss it between testing its
    // predicate and sleeping. The lock is released before join, or the worker could not wake and
    // leave.
    ~ConditionVariableWorker() {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        wake.notify_one();
        worker.join();
    }
    // Keeps only the function's address, which stays valid because the call returns after the
    // worker has cleared job. Meant for one caller at a time, as there is a single job slot.
    void RunAndWait(const std::function<void()>& function) {
        std::unique_lock<std::mutex> guard(lock);
        job = &function;
        wake.notify_one();
        finished.wait(guard, [this] { return job == nullptr; });
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            // The predicate covers spurious wake-ups and a job stored before the worker first
            // waits.
            wake.wait(guard, [this] { return job || stopping; });
            if (!job)
                return;
            (*job)();
            // Clearing job marks completion, so it must follow the call. The function runs with
            // the lock held and must not call RunAndWait itself.
            job = nullptr;
            finished.notify_one();
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable finished;
    const std::function<void()>* job = nullptr;
    bool stopping = false;
    // Declared last so that the lock, conditions and flags exist before the thread starts using
    // them.
    std::thread worker;
};

void BM_ConditionVariableHandOff(benchmark::State& state) {
    // Created outside the loop, so starting the thread is not timed.
    ConditionVariableWorker worker;
    int counter = 0;
    const std::function<void()> function = [&counter] { ++counter; };
    for (auto _ : state)
        worker.RunAndWait(function);
    if (counter != static_cast<int>(state.iterations()))
        state.SkipWithError("a job did not run");
}
BENCHMARK(BM_ConditionVariableHandOff)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioSummaryReporter reporter(
        "other hand-off's time / thread stock hand-off time (above 1: the stock is faster)",
        {{"std::thread create + join", "BM_ThreadStockHandOff", "BM_StdThreadCreateJoin"},
         {"std::condition_variable hand-off", "BM_ThreadStockHandOff",
          "BM_ConditionVariableHandOff"}},
        34, {}, FastestTimeReporter::Clock::Real);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
