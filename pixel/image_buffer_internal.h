// Helpers shared by the pixel layer's files: 64-bit clipping, pixel
// addressing, the root of a record and allocation through the allocator
// words.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "pixel/image_buffer.h"

namespace zgl_detail {

// The part of [start, start + size) that lies in [0, limit), as 64-bit
// numbers so that no sum overflows. False when nothing is left.
inline bool ClipSpan(i64 start, i64 size, i64 limit, i64* clippedStart, i64* clippedSize) {
    const i64 from = std::max<i64>(start, 0);
    const i64 to = std::min<i64>(start + size, limit);
    if (to <= from)
        return false;
    *clippedStart = from;
    *clippedSize = to - from;
    return true;
}

// Address of pixel (x, y) of a record with pixels.
inline u8* PixelAt(const ZGLImageBuffer& buffer, i64 x, i64 y) {
    return buffer.pixels + y * static_cast<i64>(buffer.pitchLine) +
           x * static_cast<i64>(buffer.pitchPixel);
}

// Unaligned 32-bit pixel access.
inline u32 Load32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(u8* p, u32 v) {
    std::memcpy(p, &v, 4);
}

// zglClipImageBufferPair, then both views must have pixels: 0, the clip's
// result, or 3.
[[nodiscard]] inline NBXError ClipPixelPair(ZGLImageBuffer* dstView, ZGLImageBuffer* srcView,
                                            ZGLImageBuffer* dst, ZGLImageBuffer* src, int x, int y,
                                            const Rect* clip) {
    const NBXError clipped = zglClipImageBufferPair(dstView, srcView, dst, src, x, y, clip);
    if (clipped != NBX_SUCCESS)
        return clipped;
    return dstView->pixels && srcView->pixels ? NBX_SUCCESS : NBX_INVALID_PARAMETER;
}

// The byte-wise halving average of two 32-bit pixels.
inline u32 HalvingAverage(u32 a, u32 b) {
    return ((a >> 1) & 0x7F7F7F7Fu) + ((b >> 1) & 0x7F7F7F7Fu) + (a & b & 0x01010101u);
}

// The smallest power of two >= n (n >= 1), in 64 bits.
inline u64 NextPowerOfTwo(u64 n) {
    u64 p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Blocks from the allocator words (null for 0 bytes, beyond the address
// space or when the hook fails).
void* AllocateBytes(u64 bytes);
void FreeBytes(void* block);

// The root a record views (the record itself for a root), read under the
// process-wide critical section.
ZGLImageBuffer* RootOf(ZGLImageBuffer* record);

}  // namespace zgl_detail
