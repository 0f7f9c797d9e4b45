/*
 * A barrier built on a slim lock and a condition variable; a generation number, changed only under
 * the lock, tells the rounds apart.
 */
#include <windows.h>

#include <cstdint>

#include "testing/rendezvous.h"

namespace nbx_test {

struct Rendezvous::State {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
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
    AcquireSRWLockExclusive(&s.lock);
    const std::uint64_t generation = s.generation;
    if (++s.arrived == s.parties) {
        s.arrived = 0;
        ++s.generation;
        // Released before the wake, so woken threads need not wait for this one to let go of the
        // lock; the new generation is already set.
        ReleaseSRWLockExclusive(&s.lock);
        WakeAllConditionVariable(&s.changed);
        return;
    }
    // A wait may also end without a wake: the round decides.
    while (s.generation == generation)
        SleepConditionVariableSRW(&s.changed, &s.lock, INFINITE, 0);
    ReleaseSRWLockExclusive(&s.lock);
}

}  // namespace nbx_test
