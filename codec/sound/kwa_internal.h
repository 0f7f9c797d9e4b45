// Helpers shared by the parts of the KWA sound decoder.
#pragma once

#include "base/types.h"
#include "codec/entropy/bit_stream.h"
#include "runtime/memory/array.h"

namespace TAVIK::kwa {

// Work vectors of the lossy synthesis after the channels' histories, in
// block lengths: the dequantised vector (two channels' worth), the
// overlapped vector, the transform's output and its scratch.
inline constexpr u32 kWorkVectors = 5;

// Grows the array to at least n elements (never shrinks); false when n is
// beyond what an array holds or memory runs out.
template <class T>
bool EnsureLength(SSystem::SArray<T>& array, u64 n) {
    if (n > SSystem::kMaxArrayLength)
        return false;
    return array.GetLength() >= n || array.SetLength(static_cast<u32>(n));
}

// A 16-bit value from its coded bytes: the high byte is stored XORed with
// the low byte's sign.
inline u16 CombineBytes(u8 high, u8 low) {
    const u8 sign = (low & 0x80) ? 0xFF : 0x00;
    return static_cast<u16>(static_cast<u16>(high ^ sign) << 8 | low);
}

// The next n bits (1-32), MSB first; false when the data ends first.
bool ReadBits(ZGLDecodeBitStream& stream, u32 n, u32& value);

}  // namespace TAVIK::kwa
