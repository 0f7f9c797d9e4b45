// A reusable barrier for tests that run rounds on several threads: a round
// ends when every party has arrived. The waiting threads sleep in the
// system, not in a spin (the machines running the tests are shared). On
// Windows it waits on the system's own lock and condition variable: under
// wine these wait and wake without a call to the wine server, where the
// C++ library's mutex and condition variable make one at every wait and
// every wake.
#pragma once

#include <memory>

namespace nbx_test {

class Rendezvous {
public:
    explicit Rendezvous(int parties);
    ~Rendezvous();
    Rendezvous(const Rendezvous&) = delete;
    Rendezvous& operator=(const Rendezvous&) = delete;

    // Returns once `parties` threads have called it in this round.
    void ArriveAndWait();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace nbx_test
