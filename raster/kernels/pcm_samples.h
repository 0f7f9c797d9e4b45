// Sample access of the sound routines: buffers of any alignment, 8-bit
// samples unsigned around 128, 16-bit samples signed.
#pragma once

#include <cstddef>
#include <cstring>

#include "base/types.h"

namespace pcm {

// A widened frame: two 16-bit samples (every result the conversion stores
// lies within the 16-bit range).
struct StereoFrame {
    i16 left;
    i16 right;
};

inline StereoFrame MakeFrame(i32 left, i32 right) {
    return {static_cast<i16>(left), static_cast<i16>(right)};
}

inline i32 LoadSample16(const u8* buffer, std::size_t index) {
    i16 v;
    std::memcpy(&v, buffer + 2 * index, 2);
    return v;
}

inline void StoreSample16(u8* buffer, std::size_t index, i32 value) {
    i16 v = static_cast<i16>(value);
    std::memcpy(buffer + 2 * index, &v, 2);
}

// 8-bit samples become (b - 128) << 8.
inline i32 LoadSample(const u8* buffer, std::size_t index, u32 bits) {
    return bits == 8 ? (buffer[index] - 128) * 256 : LoadSample16(buffer, index);
}

}  // namespace pcm
