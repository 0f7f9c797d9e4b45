// The library's time-seeded pseudo-random generator. It is predictable and
// meant only for uses that need no secrecy; key material comes from
// os_random.h instead.
#pragma once

#include "base/types.h"

namespace ZerovaCL {

class ZCLRandomizer {
public:
    u32 state = 0;
    u32 fallbackCounter = 0;

    // Seeds the state from the clock, the local time and, when there is
    // one, the high-resolution counter.
    void Randomize();
    // Mixes in the counter (or, every so often, the clock) and steps the
    // generator. Range 0: the raw state; above 0xFFFFFF: state mod range;
    // otherwise (state >> 8) mod range.
    u32 Next(u32 range);

    // The generator's step and the reduction to a range, on their own.
    static u32 Step(u32 state) { return state * 251u + 9685387u; }
    static u32 Reduce(u32 state, u32 range) {
        if (range == 0)
            return state;
        return range > 0xFFFFFFu ? state % range : (state >> 8) % range;
    }
};

}  // namespace ZerovaCL
