// Helpers shared by the parts of the KWA sound decoder.
#pragma once

#include <algorithm>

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
[[nodiscard]] bool EnsureLength(SSystem::SArray<T>& array, u64 n) {
    if (n > SSystem::kMaxArrayLength)
        return false;
    return array.GetLength() >= n || array.SetLength(static_cast<u32>(n));
}

// How DecodeGrowing ended.
enum class Decoded { kComplete, kShort, kNoMemory };

// Decodes `total` values into `array` with `decode` (pointer, count ->
// values produced), growing it only with what has been decoded: the first
// piece is at most kFirstDecodePiece values, each later one as large as all
// before it. A count that the data does not bear out therefore costs no
// more memory than the data gave. The decoders keep their state between
// the pieces, so the values are those of one call. `total` must fit an
// array.
inline constexpr u32 kFirstDecodePiece = 0x10000;

template <class T, class Decode>
Decoded DecodeGrowing(SSystem::SArray<T>& array, u32 total, Decode decode) {
    u32 have = 0;
    while (have < total) {
        const u32 piece = std::min(total - have, std::max(kFirstDecodePiece, have));
        if (!EnsureLength(array, u64{have} + piece))
            return Decoded::kNoMemory;
        if (decode(array.GetData() + have, piece) != piece)
            return Decoded::kShort;
        have += piece;
    }
    return Decoded::kComplete;
}

// A 16-bit value from its coded bytes: the high byte is stored XORed with
// the low byte's sign.
inline u16 CombineBytes(u8 high, u8 low) {
    const u8 sign = (low & 0x80) ? 0xFF : 0x00;
    return static_cast<u16>(static_cast<u16>(high ^ sign) << 8 | low);
}

// The next n bits (1-32), MSB first; false when the data ends first.
[[nodiscard]] bool ReadBits(ZGLDecodeBitStream& stream, u32 n, u32& value);

}  // namespace TAVIK::kwa
