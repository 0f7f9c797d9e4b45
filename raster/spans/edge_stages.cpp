// Edge stages: after the write stage, the partly covered pixel beside each
// end of a span is blended toward the colour of the span's end fragment by
// the covered fraction, where the end fragment kept its depth.
#include "raster/spans/span_access.h"
#include "raster/spans/span_stages.h"

namespace edge_stages {
using namespace e3d_span;

namespace {

// d + floor((c - d) x w / scale) per channel, saturated.
void BlendToward(u32* pixel, u32 colour, i32 weight, int shift, int channels) {
    i32 out[4];
    for (int k = 0; k < 4; ++k) {
        const i32 d = Channel(*pixel, k);
        out[k] = k < channels ? d + (((Channel(colour, k) - d) * weight) >> shift) : d;
    }
    *pixel = Pack(out);
}

}  // namespace
}  // namespace edge_stages

i32 e3dSmoothSpanEdges(E3DPolygonDevice* d) {
    using namespace edge_stages;
    const i64 L = d->spanLeft, R = d->spanRight;
    const i64 clipLeft = d->imageDevice.left, clipRight = d->imageDevice.right;
    const i32 leftWeight = static_cast<i32>((0xFFFF - (d->spanLeftFrac & 0xFFFF)) >> 9);
    const i32 rightWeight = static_cast<i32>((d->spanRightFrac & 0xFFFF) >> 9);
    if (L + 1 <= R) {
        if (L + 1 > clipLeft && StoredDepthBits(d, L + 1) == DepthBitsOf(d, L + 1))
            BlendToward(TargetPixel(d, L), ColourOf(d, L + 1), leftWeight, 7, 4);
        if (R < clipRight && StoredDepthBits(d, R) == DepthBitsOf(d, R))
            BlendToward(TargetPixel(d, R + 1), ColourOf(d, R), rightWeight, 7, 4);
        return 0;
    }
    // An empty span starting at an even column has no fragment of R.
    if (R < L && (L & 1) == 0)
        return 0;
    float* depth = d->fragmentBuffer[0].depth;
    const u32 farther = std::max(FloatBits(depth[0]), FloatBits(depth[1]));
    depth[0] = depth[1] = BitsFloat(farther);
    if (L > clipLeft && StoredDepthBits(d, L) > DepthBitsOf(d, L))
        BlendToward(TargetPixel(d, L), ColourOf(d, L), leftWeight, 7, 4);
    if (R < clipRight && StoredDepthBits(d, R + 1) > DepthBitsOf(d, R))
        BlendToward(TargetPixel(d, R + 1), ColourOf(d, R), rightWeight, 7, 4);
    return 0;
}

i32 e3dSmoothSpanEdgesX87(E3DPolygonDevice* d) {
    using namespace edge_stages;
    const i64 L = d->spanLeft, R = d->spanRight;
    if (L + 1 > R)
        return 0;
    if (L + 1 > d->imageDevice.left && StoredDepthBits(d, L + 1) == DepthBitsOf(d, L + 1))
        BlendToward(TargetPixel(d, L), ColourOf(d, L + 1),
                    static_cast<i32>((0xFFFF - (d->spanLeftFrac & 0xFFFF)) >> 8), 8, 3);
    if (R < d->imageDevice.right && StoredDepthBits(d, R) == DepthBitsOf(d, R))
        BlendToward(TargetPixel(d, R + 1), ColourOf(d, R),
                    static_cast<i32>((d->spanRightFrac & 0xFFFF) >> 8), 8, 3);
    return 0;
}
