// The gamma code: 1 is the bit 0; larger values are a 1 bit and then
// (data, continuation) pairs: with d = 2 and b = 0 at the start each pair
// sets b = 2b + data; continuation 0 ends with v = d + b, continuation 1
// doubles d. 2-3 take 3 bits, 4-7 take 5, and so on.
#include <array>

#include "codec/entropy/bit_stream.h"

namespace TAVIK {

namespace {

// Decoding of the four pairs in the next 8 bits: the value and the bits
// used, or 0 bits when none of the four continuation bits is 0.
struct GammaEntry {
    u8 value;
    u8 bits;
};

constexpr std::array<GammaEntry, 256> MakeGammaTable() {
    std::array<GammaEntry, 256> table{};
    for (u32 x = 0; x < 256; ++x) {
        u32 d = 2, b = 0;
        for (u32 pair = 0; pair < 4; ++pair) {
            const u32 data = (x >> (7 - 2 * pair)) & 1;
            const u32 more = (x >> (6 - 2 * pair)) & 1;
            b = 2 * b + data;
            if (!more) {
                table[x] = {static_cast<u8>(d + b), static_cast<u8>(2 * pair + 2)};
                break;
            }
            d *= 2;
        }
    }
    return table;
}

constexpr std::array<GammaEntry, 256> kGammaTable = MakeGammaTable();

}  // namespace

u32 ZGLDecodeBitStream::GetGammaPairs() {
    u64 d = 2, b = 0;
    // More than 31 pairs would pass 32 bits: such a code is invalid, and
    // reading stops there rather than letting d overflow.
    for (u32 pair = 0; pair < kMaxGammaPairs; ++pair) {
        const int data = GetBit();
        if (data == 1)
            return 0;
        const int more = GetBit();
        if (more == 1)
            return 0;
        b = 2 * b + (data ? 1 : 0);
        if (!more)
            return static_cast<u32>(d + b);
        d *= 2;
    }
    return 0;
}

u32 ZGLDecodeBitStream::GetGammaCode() {
    const int first = GetBit();
    if (first == 1)
        return 0;  // no data
    if (first == 0)
        return 1;
    if (bitsLeft >= 8) {
        const GammaEntry entry = kGammaTable[currentWord >> 24];
        if (entry.bits) {
            currentWord <<= entry.bits;
            bitsLeft -= entry.bits;
            return entry.value;
        }
    }
    return GetGammaPairs();
}

}  // namespace TAVIK
