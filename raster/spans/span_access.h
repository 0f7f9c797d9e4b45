// What every span stage reads and writes of the span state: the fragment of
// a pixel, the target and depth entries of the current row, byte channels
// and the saturating 16-bit colour words.
#pragma once

#include <algorithm>
#include <cstring>

#include "raster/e3d_device.h"

namespace e3d_span {

inline constexpr u32 kClearedDepth = 0x7F000000u;

inline i32 Sat16(i32 v) {
    return std::clamp(v, -32768, 32767);
}
inline u8 SatByte(i32 v) {
    return static_cast<u8>(std::clamp(v, 0, 255));
}
inline u8 Channel(u32 word, int k) {
    return static_cast<u8>(word >> (8 * k));
}
inline u32 Pack(const i32 (&c)[4]) {
    return u32{SatByte(c[0])} | u32{SatByte(c[1])} << 8 | u32{SatByte(c[2])} << 16 |
           u32{SatByte(c[3])} << 24;
}

// Pairs a texel stage fills: (spanEndEven - spanLeftEven) / 2 + 1.
inline i64 PairCount(const E3DPolygonDevice* d) {
    return (i64{d->spanEndEven} - d->spanLeftEven) / 2 + 1;
}

inline E3DFragmentPair& PairOf(E3DPolygonDevice* d, i64 x) {
    return d->fragmentBuffer[(x - d->spanLeftEven) >> 1];
}
inline u32& FactorOf(E3DPolygonDevice* d, i64 x) {
    return PairOf(d, x).factor[x & 1];
}
inline u32& ColourOf(E3DPolygonDevice* d, i64 x) {
    return PairOf(d, x).colour[x & 1];
}
inline u32 DepthBitsOf(E3DPolygonDevice* d, i64 x) {
    u32 bits;
    std::memcpy(&bits, &PairOf(d, x).depth[x & 1], 4);
    return bits;
}
inline float DepthOf(E3DPolygonDevice* d, i64 x) {
    return PairOf(d, x).depth[x & 1];
}

inline u32* TargetPixel(E3DPolygonDevice* d, i64 x) {
    return reinterpret_cast<u32*>(d->targetRow) + x;
}
inline u32 StoredDepthBits(E3DPolygonDevice* d, i64 x) {
    u32 bits;
    std::memcpy(&bits, d->depthRow + 4 * x, 4);
    return bits;
}
inline float StoredDepth(E3DPolygonDevice* d, i64 x) {
    float value;
    std::memcpy(&value, d->depthRow + 4 * x, 4);
    return value;
}
inline void StoreDepthBits(E3DPolygonDevice* d, i64 x, u32 bits) {
    std::memcpy(d->depthRow + 4 * x, &bits, 4);
}
inline u32 FloatBits(float f) {
    u32 bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}
inline float BitsFloat(u32 bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The device's two constant-translucency tables.
inline const u8* KeepTable(const E3DPolygonDevice* d) {
    return d->imageDevice.toneTables[1];
}
inline const u8* PassTable(const E3DPolygonDevice* d) {
    return d->imageDevice.toneTables[0];
}

// Colour words (B, G, R, A, value x 128) with saturating steps.
struct ColourWords {
    i32 a[4];
    i32 b[4];
};

// First pixel of the opaque and alpha-tested write stages: skipped when the
// left end covers less than 255/256 of it.
inline i64 FirstPixelOpaque(const E3DPolygonDevice* d) {
    return i64{d->spanLeft} + (d->spanLeftFrac > 0x100 ? 1 : 0);
}
// First pixel of the blending and translucent write stages: kept only by a
// span starting exactly on the clip rectangle's left column.
inline i64 FirstPixelBlended(const E3DPolygonDevice* d) {
    const bool keep = d->spanLeftFrac == 0 && d->spanLeft <= d->imageDevice.left;
    return i64{d->spanLeft} + (keep ? 0 : 1);
}
// Calls perPixel(x) for the write stages' pixels, first through spanRight.
template <class PerPixel>
i32 ForSpanPixels(E3DPolygonDevice* d, i64 first, PerPixel perPixel) {
    for (i64 x = first; x <= d->spanRight; ++x)
        perPixel(x);
    return 0;
}

// Texel (column, row) through a row address table; 0 when no texture is
// bound (no table, or a size of 0 making the coordinate -1).
inline u32 TexelAt(u8* const* rows, i32 column, i32 row) {
    if (rows == nullptr || column < 0 || row < 0)
        return 0;
    u32 texel;
    std::memcpy(&texel, rows[row] + 4 * i64{column}, 4);
    return texel;
}

inline void StepBack(i16* words, const i16* step) {
    for (int k = 0; k < 4; ++k)
        words[k] = static_cast<i16>(Sat16(words[k] - step[k]));
}

}  // namespace e3d_span
