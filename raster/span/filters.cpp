// Colour filters: change a source line in place before the blend.
#include <algorithm>

#include "raster/span/span_functions.h"
#include "raster/span/span_pixel.h"

namespace ZerovaGL::span {

// The colour parameter scaled by the pixel's own alpha is added to its
// colour; alpha stays.
void ColourAdd(const ZGLSpanState& s, u32* line, u32 count) {
    const u32 c = s.colourParameter;
    for (u32 i = 0; i < count; ++i) {
        const u32 p = line[i], k = Alpha(p) + 1;
        line[i] = PerColour(p, c, Alpha(p),
                            [k](u32 pc, u32 cc) { return std::min(255u, pc + ((cc * k) >> 8)); });
    }
}

void ColourMultiply(const ZGLSpanState& s, u32* line, u32 count) {
    const u32 c = s.colourParameter;
    for (u32 i = 0; i < count; ++i)
        line[i] = PerChannel(line[i], c, [](u32 pc, u32 cc) { return (pc * (cc + 1)) >> 8; });
}

void Premultiply(const ZGLSpanState&, u32* line, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        const u32 p = line[i], k = Alpha(p) + 1;
        line[i] = PerColour(p, 0, Alpha(p), [k](u32 pc, u32) { return (pc * k) >> 8; });
    }
}

// Pixels of the key colour vanish whatever their alpha.
void ColourKey(const ZGLSpanState& s, u32* line, u32 count) {
    const u32 key = s.colourParameter & 0x00FFFFFFu;
    for (u32 i = 0; i < count; ++i)
        if ((line[i] & 0x00FFFFFFu) == key)
            line[i] = 0;
}

void Opacity(const ZGLSpanState& s, u32* line, u32 count) {
    // The opacity table's entries, (p x (256 - t)) >> 8, on all four channels.
    const u32 m = 256 - s.transparency;
    for (u32 i = 0; i < count; ++i)
        line[i] = Scale(line[i], m);
}

void PaletteLookup(const ZGLSpanState& s, u32* line, u32 count) {
    for (u32 i = 0; i < count; ++i)
        line[i] = s.palette[line[i] & 0xFF];
}

}  // namespace ZerovaGL::span
