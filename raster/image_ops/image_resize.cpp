// Doubling and halving the size of an image.
#include "pixel/image_buffer.h"
#include "raster/image_ops/image_access.h"
#include "raster/image_ops/image_operations.h"

using namespace e3d_image;

namespace {

bool ScalableDepth(u32 depth) {
    return depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// Per channel (a + b + 1) >> 1 of two 32-bit pixels.
u32 RoundedAverage(u32 a, u32 b) {
    return (a | b) - (((a ^ b) >> 1) & 0x7F7F7F7Fu);
}

}  // namespace

i32 e3dEnlargeImageDouble(const E3DImageDescriptor* dst, const E3DImageDescriptor* src) {
    if (!Usable(dst) || !Usable(src) || dst->depth != src->depth || !ScalableDepth(dst->depth) ||
        dst->width < 0 || dst->height < 0 || src->width != (dst->width + 1) / 2 ||
        src->height != (dst->height + 1) / 2)
        return 3;
    const u32 bytes = dst->depth / 8;
    const bool blend = dst->depth == 32 && HasFeature(NBX_CPU_SSE);
    const i64 width = Width(dst), height = Height(dst);
    // Even rows from the source row, odd rows from the rows around them.
    for (i64 y = 0; y < height; y += 2) {
        const u8* s = Row(src, y / 2);
        u8* d = Row(dst, y);
        for (i64 x = 0; x < width; ++x) {
            const i64 sx = x / 2;
            u32 v = Load(s + sx * bytes, bytes);
            if (x % 2 == 1 && blend && sx + 1 < Width(src))
                v = RoundedAverage(v, Load(s + (sx + 1) * bytes, 4));
            Store(d + x * bytes, v, bytes);
        }
    }
    for (i64 y = 1; y < height; y += 2) {
        const u8* above = Row(dst, y - 1);
        u8* d = Row(dst, y);
        if (!blend || y + 1 >= height) {
            std::memcpy(d, above, static_cast<std::size_t>(width * bytes));
            continue;
        }
        const u8* below = Row(dst, y + 1);
        for (i64 x = 0; x < width; ++x)
            Store(d + 4 * x, RoundedAverage(Load(above + 4 * x, 4), Load(below + 4 * x, 4)), 4);
    }
    return 0;
}

i32 e3dReduceImageHalf(const E3DImageDescriptor* dst, const E3DImageDescriptor* src) {
    if (!Usable(dst) || !Usable(src) || dst->depth != src->depth || !ScalableDepth(dst->depth) ||
        src->width < 0 || src->height < 0 || dst->width != src->width / 2 ||
        dst->height != src->height / 2)
        return 3;
    const u32 bytes = dst->depth / 8;
    const bool average = dst->depth == 32 && src->format != formatZ && HasFeature(NBX_CPU_SSE);
    for (i64 y = 0; y < Height(dst); ++y)
        for (i64 x = 0; x < Width(dst); ++x) {
            const u8* top = At(src, 2 * x, 2 * y);
            u32 v = Load(top, bytes);
            if (average) {
                const u8* bottom = At(src, 2 * x, 2 * y + 1);
                const u32 p[4] = {v, Load(top + 4, 4), Load(bottom, 4), Load(bottom + 4, 4)};
                v = 0;
                for (int k = 0; k < 4; ++k)
                    v |= ((Channel(p[0], k) + Channel(p[1], k) + Channel(p[2], k) +
                           Channel(p[3], k)) >>
                          2)
                         << (8 * k);
            }
            Store(At(dst, x, y), v, bytes);
        }
    return 0;
}
