// Byte access to the pixels the transfer stages read and write: 32-bit
// B, G, R, A words and 24-bit B, G, R triples at any address.
#pragma once

#include <algorithm>
#include <cstring>

#include "base/types.h"
#include "raster/e3d_device.h"

namespace e3d_transfer {

inline u32 Load32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(u8* p, u32 v) {
    std::memcpy(p, &v, 4);
}
inline u32 Load24(const u8* p) {
    return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16;
}
inline void Store24(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
}

inline u32 ByteOf(u32 pixel, int k) {
    return (pixel >> (8 * k)) & 0xFF;
}
inline u32 WithByte(u32 pixel, int k, u32 value) {
    return (pixel & ~(0xFFu << (8 * k))) | (value & 0xFF) << (8 * k);
}
inline u32 Pack(u32 b, u32 g, u32 r, u32 a) {
    return (b & 0xFF) | (g & 0xFF) << 8 | (r & 0xFF) << 16 | (a & 0xFF) << 24;
}
inline u32 Saturate(i32 v) {
    return static_cast<u32>(std::clamp(v, 0, 255));
}
// Applies f to the bytes k in [first, last) of the pixel.
template <class F>
u32 MapBytes(u32 pixel, int first, int last, F f) {
    for (int k = first; k < last; ++k)
        pixel = WithByte(pixel, k, f(ByteOf(pixel, k), k));
    return pixel;
}

inline u32* WorkLine(E3DImageDevice* device) {
    return reinterpret_cast<u32*>(device->spanBuffer);
}
inline u32 DepthBits(const E3DImageDevice* device) {
    u32 bits;
    std::memcpy(&bits, &device->zOrder, 4);
    return bits;
}
inline u32 Transparency(const E3DImageDevice* device) {
    return std::min<u32>(device->opacity, 256);
}
inline const u8* PassTable(const E3DImageDevice* device) {
    return device->toneTables[0];
}
inline const u8* KeepTable(const E3DImageDevice* device) {
    return device->toneTables[1];
}

}  // namespace e3d_transfer
