// The tests' and benchmarks' deterministic generator (xorshift32): the same
// numbers on every platform and standard library, which the standard
// distributions do not promise.
#pragma once

#include "base/types.h"

namespace nbx_test {

class Random {
public:
    // A zero seed would give zeros forever: it counts as 1.
    explicit Random(u32 seed) : state_(seed ? seed : 1) {}
    u32 Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    u32 Below(u32 n) { return Next() % n; }

private:
    u32 state_;
};

}  // namespace nbx_test
