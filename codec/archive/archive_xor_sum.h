// The XOR sum that follows the data of the older class's TAVIK-N and
// bit-shuffle entries: four bytes s0-s3, plaintext byte i XORed into
// s(i mod 4). Both archive classes compute it, the newer one to check the
// TAVIK-N entries the older class wrote (and to write its own unchecked
// ones the same way).
#pragma once

#include <cstring>

#include "base/types.h"

namespace TAVIK {

struct ArchiveXorSum {
    static constexpr u32 kSize = 4;

    u8 bytes[kSize] = {};
    u32 index = 0;

    void Reset() { *this = ArchiveXorSum{}; }
    void Add(const void* data, u32 n) {
        const u8* p = static_cast<const u8*>(data);
        for (u32 i = 0; i < n; ++i) {
            bytes[index] ^= p[i];
            index = (index + 1) & 3;
        }
    }
    bool Matches(const u8 stored[kSize]) const { return std::memcmp(stored, bytes, kSize) == 0; }
};

}  // namespace TAVIK
