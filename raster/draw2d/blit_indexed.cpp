// Blits of untransformed drawings: byte copies of rows, and 8-bit indexed
// sources expanded through their palette, keyed and faded.
#include <cstring>

#include "raster/e3d_device.h"

namespace {

// Moves a source rectangle to a target rectangle of the same size, using the two views held in the
// device. ForEachRow walks both views by their own pitches and hands a source byte and a target
// address to a lambda, which decides what is written. The palette routines instantiate Expand or
// ExpandBlend, with keying fixed at compile time. Both views must be described before a call, and
// the loop limits come from sourceView, so targetView has to be at least as large.
template <class Pixel>
void ForEachRow(E3DImageDevice* d, Pixel pixel) {
    const i32 width = d->sourceView.width;
    const u32 step = d->targetView.depth / 8;
    const u8* source = d->sourceView.pixels;
    u8* target = d->targetView.pixels;
    for (i32 y = 0; y < d->sourceView.height && width > 0; ++y) {
        for (i32 x = 0; x < width; ++x)
            pixel(source[x], target + i64{x} * step);
        source += d->sourceView.pitch;
        target += d->targetView.pitch;
    }
}

bool Expandable(const E3DImageDevice* d) {
    return d->sourceView.palette != nullptr && d->sourceView.depth == 8 &&
           (d->targetView.depth == 24 || d->targetView.depth == 32);
}

template <bool kKeyed>
i32 Expand(E3DImageDevice* d) {
    if (!Expandable(d))
        return 0;
    const u32* palette = d->sourceView.palette;
    const u32 key = d->sourceView.colorClip;
    const bool wide = d->targetView.depth == 32;
    ForEachRow(d, [&](u8 index, u8* p) {
        // The byte is compared with the full 32-bit key, so a key above 255 matches no pixel.
        if (kKeyed && index == key)
            return;
        // Keyed 32-bit targets take the entry as it is, alpha included.
        const u32 v = wide && !kKeyed ? palette[index] | 0xFF000000u : palette[index];
        // A 24-bit target takes the low three bytes; a fourth would overwrite the start of the
        // next pixel.
        std::memcpy(p, &v, wide ? 4 : 3);
    });
    return 0;
}

template <bool kKeyed>
i32 ExpandBlend(E3DImageDevice* d) {
    if (!Expandable(d))
        return 0;
    const i32 t = static_cast<i32>(d->opacity);
    // Table 0 also holds the backdrop scaling of a blended fill, so a fill prepared before this
    // blit must be prepared again.
    u8* keepTable = d->toneTables[0];
    u8* passTable = d->toneTables[2];
    e3dMakeToneTable(keepTable, t - 256, 0);
    e3dMakeToneTable(passTable, -t, 0);
    const u32* palette = d->sourceView.palette;
    const u32 key = d->sourceView.colorClip;
    ForEachRow(d, [&](u8 index, u8* p) {
        if (kKeyed && index == key)
            return;
        const u32 entry = palette[index];
        // The two table results must add up to at most 255, since the cast wraps. The fourth byte
        // of a 32-bit target stays as it was.
        for (int k = 0; k < 3; ++k)
            p[k] = static_cast<u8>(passTable[(entry >> (8 * k)) & 0xFF] + keepTable[p[k]]);
    });
    return 0;
}

}  // namespace

i32 e3dBlitCopy(E3DImageDevice* d) {
    const i64 bytes = i64{d->sourceView.width} * (d->sourceView.depth / 8);
    const u8* source = d->sourceView.pixels;
    u8* target = d->targetView.pixels;
    for (i32 y = 0; y < d->sourceView.height && bytes > 0; ++y) {
        std::memcpy(target, source, static_cast<size_t>(bytes));
        source += d->sourceView.pitch;
        target += d->targetView.pitch;
    }
    return 0;
}

i32 e3dBlitKeyed8(E3DImageDevice* d) {
    const u32 key = d->sourceView.colorClip;
    ForEachRow(d, [&](u8 index, u8* p) {
        if (index != key)
            *p = index;
    });
    return 0;
}

i32 e3dBlitPalette8(E3DImageDevice* d) {
    return Expand<false>(d);
}

i32 e3dBlitPaletteKeyed8(E3DImageDevice* d) {
    return Expand<true>(d);
}

i32 e3dBlitPaletteBlend8(E3DImageDevice* d) {
    return ExpandBlend<false>(d);
}

i32 e3dBlitPaletteKeyedBlend8(E3DImageDevice* d) {
    return ExpandBlend<true>(d);
}
