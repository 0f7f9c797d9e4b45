/*
 * Runs a 32-bit linear congruential generator whose state is stirred with the high-resolution
 * counter before each step, or now and then with the millisecond clock when the counter cannot be
 * read. Randomize sets the starting state and Next advances it.
 */
#include "codec/cipher/randomizer.h"

#include "runtime/time/time_clock.h"
#include "runtime/time/time_date.h"

namespace ZerovaCL {

namespace {

[[nodiscard]] bool ReadCounter(u32* low, u32* high) {
    i64 count = 0;
    if (!SSystem::time_platform::Counter(&count))
        return false;
    *low = static_cast<u32>(static_cast<u64>(count));
    *high = static_cast<u32>(static_cast<u64>(count) >> 32);
    return true;
}

}  // namespace

void ZCLRandomizer::Randomize() {
    const u64 t = SSystem::GetMillisecondTime();
    const u32 tLow = static_cast<u32>(t);
    const u32 tHigh = static_cast<u32>(t >> 32);
    SSystem::SDateTime now{};
    now.SetToLocalTime();
    // Sums wrap modulo 2^32. At 12:34:56.789 the inner part is (56 + 789) * 256 + 34 + 12 =
    // 216366.
    u32 s = ((u32{now.second} + now.milliseconds) * 256u + now.minute + now.hour) * 256u +
            (tLow ^ tHigh) + now.day + now.month + now.year;
    fallbackCounter = 0;
    u32 low = 0, high = 0;
    if (ReadCounter(&low, &high))
        s ^= high ^ low;
    state = tLow ^ Step(s);
}

u32 ZCLRandomizer::Next(u32 range) {
    u32 low = 0, high = 0;
    if (ReadCounter(&low, &high)) {
        state ^= low;
    } else {
        const u32 tLow = static_cast<u32>(SSystem::GetMillisecondTime());
        if (++fallbackCounter == (tLow & 0xFF)) {
            state += tLow;
            fallbackCounter = 0;
        }
    }
    state = Step(state);
    // Only the returned value is reduced; the state keeps all 32 bits for the next step.
    return Reduce(state, range);
}

}  // namespace ZerovaCL
