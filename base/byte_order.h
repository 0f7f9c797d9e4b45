// Little-endian loads and stores for the engine's file formats, independent
// of the host's byte order and alignment.
#pragma once

#include <bit>

#include "base/types.h"

// Builds every value from single bytes with shifts, so host byte order and pointer alignment play
// no part. The 64-bit forms go through two 32-bit halves, and the floating-point forms carry the
// integer's bits through std::bit_cast without numeric conversion. No function checks its pointer:
// the caller provides 2, 4 or 8 accessible bytes.
inline u16 nbxLoadLE16(const u8* p) {
    return static_cast<u16>(p[0] | (p[1] << 8));
}

inline u32 nbxLoadLE32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

inline u64 nbxLoadLE64(const u8* p) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return nbxLoadLE32(p) | static_cast<u64>(nbxLoadLE32(p + 4)) << 32;
}

inline void nbxStoreLE16(u8* p, u16 value) {
    p[0] = static_cast<u8>(value);
    p[1] = static_cast<u8>(value >> 8);
}

inline void nbxStoreLE32(u8* p, u32 value) {
    p[0] = static_cast<u8>(value);
    p[1] = static_cast<u8>(value >> 8);
    p[2] = static_cast<u8>(value >> 16);
    p[3] = static_cast<u8>(value >> 24);
}

inline void nbxStoreLE64(u8* p, u64 value) {
    nbxStoreLE32(p, static_cast<u32>(value));
    nbxStoreLE32(p + 4, static_cast<u32>(value >> 32));
}

// IEEE floating-point numbers stored in the same byte order.
inline float nbxLoadLEF32(const u8* p) {
    return std::bit_cast<float>(nbxLoadLE32(p));
}

inline double nbxLoadLEF64(const u8* p) {
    return std::bit_cast<double>(nbxLoadLE64(p));
}

inline void nbxStoreLEF32(u8* p, float value) {
    nbxStoreLE32(p, std::bit_cast<u32>(value));
}

inline void nbxStoreLEF64(u8* p, double value) {
    nbxStoreLE64(p, std::bit_cast<u64>(value));
}
