/*
 * Scales and adds packed colours per 8-bit channel, so that blends can sum two pairs scaled by
 * complementary weights.
 */
#include "raster/scan/pixel_pair.h"

namespace ZerovaGL {
namespace {

u32 ScaleWord(u32 word, u32 weight) {
    // Two channels share one multiply; 255 * 256 still fits 16 bits, so nothing carries into the
    // neighbour.
    const u32 rb = (((word & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
    // Shifted down beforehand, these products already have their high bytes in place.
    const u32 ag = (((word >> 8) & 0x00FF00FFu) * weight) & 0xFF00FF00u;
    return rb | ag;
}

}  // namespace

void zglAddColorSaturated(u32& colour, u32 other) {
    u32 result = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        const u32 sum = ((colour >> shift) & 0xFF) + ((other >> shift) & 0xFF);
        result |= (sum > 255 ? 255u : sum) << shift;
    }
    colour = result;
}

void zglScalePixelPair(u32* pair, u32 weight) {
    pair[0] = ScaleWord(pair[0], weight);
    pair[1] = ScaleWord(pair[1], weight);
}

u32* zglScalePixelPairTo(const u32* pair, u32* out, u32 weight) {
    out[0] = ScaleWord(pair[0], weight);
    out[1] = ScaleWord(pair[1], weight);
    return out;
}

}  // namespace ZerovaGL
