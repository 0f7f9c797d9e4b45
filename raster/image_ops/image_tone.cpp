// Tone tables applied to images, and grey.
#include "raster/image_ops/image_access.h"
#include "raster/image_ops/image_operations.h"

using namespace e3d_image;

i32 e3dApplyToneTables(const E3DImageDescriptor* dst, const E3DImageDescriptor* src,
                       const u8* tableB, const u8* tableG, const u8* tableR, const u8* tableA) {
    if (!Usable(dst) || !Usable(src) || !SameSize(dst, src) || dst->depth != src->depth)
        return 1;
    const u32 bytes = src->depth / 8;
    if (src->depth != 8 && src->depth != 24 && src->depth != 32)
        return 1;
    const u8* tables[4] = {tableB, tableG, tableR, tableA};
    for (u32 k = 0; k < bytes; ++k)
        if (tables[k] == nullptr)
            return 1;
    for (i64 y = 0; y < Height(dst); ++y) {
        const u8* s = Row(src, y);
        u8* d = Row(dst, y);
        for (i64 i = 0; i < Width(dst) * bytes; ++i)
            d[i] = tables[i % bytes][s[i]];
    }
    return 0;
}

i32 e3dApplyTone(const E3DImageDescriptor* dst, const E3DImageDescriptor* src, i32 levelB,
                 i32 levelG, i32 levelR, i32 levelA) {
    u8 tables[4][256];
    const i32 levels[4] = {levelB, levelG, levelR, levelA};
    for (int k = 0; k < 4; ++k)
        e3dMakeToneTable(tables[k], levels[k], 0);
    return e3dApplyToneTables(dst, src, tables[0], tables[1], tables[2], tables[3]);
}

i32 e3dGrayscaleImage(const E3DImageDescriptor* dst, const E3DImageDescriptor* src) {
    if (!Usable(dst) || !Usable(src) || !SameSize(dst, src) || !Depth24Or32(src) ||
        !Depth24Or32(dst))
        return 1;
    for (i64 y = 0; y < Height(dst); ++y)
        for (i64 x = 0; x < Width(dst); ++x) {
            const u8* s = At(src, x, y);
            const u32 g = ((3u * s[1] + 2u * s[2] + s[0]) * 10922u + 0x8000u) >> 16;
            u8* d = At(dst, x, y);
            d[0] = d[1] = d[2] = static_cast<u8>(g);
        }
    return 0;
}
