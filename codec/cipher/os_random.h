// Random bytes from the operating system's cryptographic source, for key
// material (cipher multipliers, RSA primes) that must not be guessable from
// the time of day.
#pragma once

#include <cstddef>

#include "base/types.h"

namespace os_random {

// Fills `size` bytes; false (the bytes undefined) when the system source
// cannot be read.
[[nodiscard]] bool FillRandom(void* buffer, std::size_t size);

// One random word, or false as above.
[[nodiscard]] inline bool RandomWord(u32* out) {
    return FillRandom(out, sizeof(*out));
}

}  // namespace os_random
