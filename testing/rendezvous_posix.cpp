/*
 * A barrier built on a mutex and a condition variable, with a generation number that tells one
 * round from the next.
 */
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "testing/rendezvous.h"

namespace nbx_test {

struct Rendezvous::State {
    std::mutex mutex;
    std::condition_variable changed;
    int parties = 0;
    int arrived = 0;
    std::uint64_t generation = 0;
};

Rendezvous::Rendezvous(int parties) : state_(std::make_unique<State>()) {
    state_->parties = parties;
}

Rendezvous::~Rendezvous() = default;

void Rendezvous::ArriveAndWait() {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    const std::uint64_t generation = s.generation;
    if (++s.arrived == s.parties) {
        // Reset under the lock before waking the others, so a thread that arrives again at once
        // counts towards the new round.
        s.arrived = 0;
        ++s.generation;
        s.changed.notify_all();
        return;
    }
    s.changed.wait(lock, [&] { return s.generation != generation; });
}

}  // namespace nbx_test
