// Deterministic bytes for the checksum, cipher and archive tests.
#pragma once

#include <cstddef>
#include <vector>

#include "base/types.h"
#include "testing/memory_file.h"
#include "testing/xorshift_random.h"

namespace crypt_test {

inline std::vector<u8> PatternBytes(std::size_t n, u32 seed) {
    nbx_test::Random random(seed * 2654435761u + 12345);
    std::vector<u8> bytes(n);
    for (u8& b : bytes)
        b = static_cast<u8>(random.Next() >> 11);
    return bytes;
}

}  // namespace crypt_test
