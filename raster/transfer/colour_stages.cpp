// Colour stages: the colour modes and the transparency pre-scales, applied
// to the work line in place. The plain forms scale through the colour pass
// table; the MMX forms multiply, and some round differently on purpose.
#include "raster/transfer/transfer_lanes.h"
#include "raster/transfer/transfer_pixels.h"
#include "raster/transfer/transfer_stages.h"

using namespace e3d_transfer;

namespace {

u32 ModeColour(const E3DImageDevice* d) {
    return d->colourParameter;
}

template <class F>
void ForEachPixel(E3DImageDevice* d, u32 count, F f) {
    u32* line = WorkLine(d);
    for (u32 i = 0; i < count; ++i)
        line[i] = f(line[i]);
}

void PreScaleTable(E3DImageDevice* d, u32 count) {
    const u8* pass = e3dColourPassTable(d);
    ForEachPixel(d, count, [&](u32 p) {
        return MapBytes(p, 0, 4, [&](u32 b, int) { return u32{pass[b]}; });
    });
}

void PreScaleProduct(E3DImageDevice* d, u32 count) {
    const u32 keep = 256 - Transparency(d);
    u8* line = d->spanBuffer;
    u32 i = 0;
    for (; i + 4 <= count; i += 4)
        Store4(line + 4 * i, ScaleLanes(Load4(line + 4 * i), keep));
    for (; i < count; ++i)
        Store32(line + 4 * i,
                MapBytes(Load32(line + 4 * i), 0, 4, [&](u32 b, int) { return (b * keep) >> 8; }));
}

// The plain colour modes end with the table pre-scale when there is a
// transparency to apply.
void PlainTail(E3DImageDevice* d, u32 count) {
    if (Transparency(d) > 0)
        PreScaleTable(d, count);
}
void ProductTail(E3DImageDevice* d, u32 count) {
    if (Transparency(d) > 0)
        PreScaleProduct(d, count);
}

}  // namespace

extern "C" {

void e3dColourNone(E3DImageDevice*, u32) {}

void e3dPreScale(E3DImageDevice* d, u32 count) {
    PreScaleTable(d, count);
}

void e3dPreScaleMMX(E3DImageDevice* d, u32 count) {
    PreScaleProduct(d, count);
}

void e3dPreScaleWhite(E3DImageDevice* d, u32 count) {
    const u8* pass = e3dColourPassTable(d);
    ForEachPixel(d, count, [&](u32 p) {
        return MapBytes(p, 0, 4, [&](u32 b, int) { return 255u - pass[255 - b]; });
    });
}

void e3dPreScaleWhiteMMX(E3DImageDevice* d, u32 count) {
    const u32 keep = 256 - Transparency(d);
    ForEachPixel(d, count, [&](u32 p) {
        return MapBytes(p, 0, 4, [&](u32 b, int) { return 255u - (((255u - b) * keep) >> 8); });
    });
}

void e3dColourAdd(E3DImageDevice* d, u32 count) {
    const u32 c = ModeColour(d);
    ForEachPixel(d, count, [&](u32 p) {
        const u32 a = ByteOf(p, 3);
        if (a == 0)
            return p;
        return MapBytes(p, 0, 3, [&](u32 b, int k) {
            const u32 add = a == 255 ? ByteOf(c, k) : (ByteOf(c, k) * (a + 1)) >> 8;
            return Saturate(static_cast<i32>(b + add));
        });
    });
    PlainTail(d, count);
}

void e3dColourAddMMX(E3DImageDevice* d, u32 count) {
    const u32 c = ModeColour(d);
    ForEachPixel(d, count, [&](u32 p) {
        const u32 a = ByteOf(p, 3);
        if (a == 0)
            return p;
        return MapBytes(p, 0, 3, [&](u32 b, int k) {
            return Saturate(static_cast<i32>(b + ((a * (ByteOf(c, k) + 1)) >> 8)));
        });
    });
    ProductTail(d, count);
}

void e3dColourMul(E3DImageDevice* d, u32 count) {
    const u32 c = ModeColour(d);
    ForEachPixel(d, count, [&](u32 p) {
        return MapBytes(p, 0, 4, [&](u32 b, int k) { return ((b + 1) * ByteOf(c, k)) >> 8; });
    });
    PlainTail(d, count);
}

void e3dColourMulMMX(E3DImageDevice* d, u32 count) {
    const u32 c = ModeColour(d);
    const u32 keep = 256 - Transparency(d);
    u32 factor[4];
    for (int k = 0; k < 4; ++k)
        factor[k] = ((ByteOf(c, k) * keep) >> 8) + 1;
    ForEachPixel(d, count, [&](u32 p) {
        return MapBytes(p, 0, 4, [&](u32 b, int k) { return (b * factor[k]) >> 8; });
    });
}

void e3dAlphaMul(E3DImageDevice* d, u32 count) {
    ForEachPixel(d, count, [](u32 p) {
        const u32 a = ByteOf(p, 3);
        if (a == 0)
            return 0u;
        if (a == 255)
            return p;
        return MapBytes(p, 0, 3, [&](u32 b, int) { return (b * (a + 1)) >> 8; });
    });
    PlainTail(d, count);
}

void e3dAlphaMulMMX(E3DImageDevice* d, u32 count) {
    const u32 t = Transparency(d);
    if (t == 0) {
        ForEachPixel(d, count, [](u32 p) {
            const u32 a = ByteOf(p, 3);
            if (a == 0)
                return 0u;
            if (a == 255)
                return p;
            return MapBytes(p, 0, 3, [&](u32 b, int) { return (b * (a + 1)) >> 8; });
        });
        return;
    }
    const u32 keep = 256 - t;
    ForEachPixel(d, count, [&](u32 p) {
        const u32 a = ByteOf(p, 3);
        if (a == 0)
            return 0u;
        const u32 q = MapBytes(p, 0, 4, [&](u32 b, int) { return (b * keep) >> 8; });
        return MapBytes(q, 0, 3, [&](u32 b, int) { return (b * (a + 1)) >> 8; });
    });
}

void e3dColourMask(E3DImageDevice* d, u32 count) {
    const u32 c = ModeColour(d);
    ForEachPixel(d, count, [&](u32 p) { return p == c ? 0u : p; });
    PlainTail(d, count);
}

void e3dColourMaskMMX(E3DImageDevice* d, u32 count) {
    const u32 c = ModeColour(d);
    ForEachPixel(d, count, [&](u32 p) { return p == c ? 0u : p; });
    ProductTail(d, count);
}

}  // extern "C"
