// The SSE set's write stages: each tests the span's fragments against the
// depth row and merges them into the target row, every pixel against its
// own stored colour and depth.
#include <cmath>
#include <cstdlib>

#include "raster/spans/span_access.h"
#include "raster/spans/span_stages.h"

namespace write_stages {
using namespace e3d_span;

namespace {

// Integer test on the bit patterns: the stored depth is greater.
bool Nearer(E3DPolygonDevice* d, i64 x) {
    return static_cast<i32>(StoredDepthBits(d, x)) > static_cast<i32>(DepthBitsOf(d, x));
}
// Float test: the fragment's depth is less than the stored one.
bool NearerFloat(E3DPolygonDevice* d, i64 x) {
    return DepthOf(d, x) < StoredDepth(d, x);
}
bool AlphaPasses(u32 factor) {
    return (factor & 0x808080u) == 0;
}
// A fragment that changes nothing: factor 255 and colour 0 in B, G, R.
bool Neutral(u32 factor, u32 colour) {
    for (int k = 0; k < 3; ++k)
        if ((255 - Channel(factor, k)) + Channel(colour, k) != 0)
            return false;
    return true;
}

u32 Blend(u32 d, u32 f, u32 c, int plusOne) {
    i32 out[4];
    for (int k = 0; k < 4; ++k)
        out[k] =
            ((Channel(d, k) * (Channel(f, k) + plusOne)) >> 8) + static_cast<i32>(Channel(c, k));
    return Pack(out);
}
u32 Translucent(u32 d, u32 c, i32 t) {
    i32 out[4];
    for (int k = 0; k < 4; ++k) {
        const i32 dc = Channel(d, k), cc = Channel(c, k);
        out[k] = cc + (((dc - cc) * (t >> 1)) >> 7);
    }
    return Pack(out);
}
u32 BlendTranslucent(u32 d, u32 f, u32 c, i32 t) {
    i32 out[4];
    for (int k = 0; k < 4; ++k) {
        const i32 dc = Channel(d, k), cc = Channel(c, k), fc = Channel(f, k);
        out[k] = dc + (((cc - ((dc * (255 - fc)) >> 8)) * ((256 - t) >> 1)) >> 7);
    }
    return Pack(out);
}

void WriteBoth(E3DPolygonDevice* d, i64 x, u32 colour) {
    *TargetPixel(d, x) = colour;
    StoreDepthBits(d, x, DepthBitsOf(d, x));
}

}  // namespace
}  // namespace write_stages

i32 e3dWriteDepthTested(E3DPolygonDevice* d) {
    using namespace write_stages;
    return ForSpanPixels(d, FirstPixelOpaque(d), [d](i64 x) {
        if (Nearer(d, x))
            WriteBoth(d, x, ColourOf(d, x));
    });
}

i32 e3dWriteCopy(E3DPolygonDevice* d) {
    using namespace write_stages;
    return ForSpanPixels(d, FirstPixelOpaque(d),
                         [d](i64 x) { *TargetPixel(d, x) = ColourOf(d, x); });
}

i32 e3dWriteAlphaTested(E3DPolygonDevice* d) {
    using namespace write_stages;
    return ForSpanPixels(d, FirstPixelOpaque(d), [d](i64 x) {
        if (Nearer(d, x) && AlphaPasses(FactorOf(d, x)))
            WriteBoth(d, x, ColourOf(d, x));
    });
}

i32 e3dWriteBlendDepthTested(E3DPolygonDevice* d) {
    using namespace write_stages;
    return ForSpanPixels(d, FirstPixelBlended(d), [d](i64 x) {
        if (!Nearer(d, x))
            return;
        const u32 f = FactorOf(d, x), c = ColourOf(d, x);
        *TargetPixel(d, x) = Blend(*TargetPixel(d, x), f, c, 0);
        if (!Neutral(f, c))
            StoreDepthBits(d, x, DepthBitsOf(d, x));
    });
}

i32 e3dWriteBlendDepthReadOnly(E3DPolygonDevice* d) {
    using namespace write_stages;
    return ForSpanPixels(d, FirstPixelBlended(d), [d](i64 x) {
        // Within 128 units in the last place behind the stored depth passes.
        if (static_cast<i64>(static_cast<i32>(StoredDepthBits(d, x))) + 128 >
            static_cast<i32>(DepthBitsOf(d, x)))
            *TargetPixel(d, x) = Blend(*TargetPixel(d, x), FactorOf(d, x), ColourOf(d, x), 0);
    });
}

i32 e3dWriteBlend(E3DPolygonDevice* d) {
    using namespace write_stages;
    return ForSpanPixels(d, FirstPixelBlended(d), [d](i64 x) {
        *TargetPixel(d, x) = Blend(*TargetPixel(d, x), FactorOf(d, x), ColourOf(d, x), 1);
    });
}

i32 e3dWriteTranslucentDepthTested(E3DPolygonDevice* d) {
    using namespace write_stages;
    return ForSpanPixels(d, FirstPixelBlended(d), [d](i64 x) {
        if (NearerFloat(d, x))
            WriteBoth(d, x, Translucent(*TargetPixel(d, x), ColourOf(d, x), d->transparency));
    });
}

i32 e3dWriteTranslucent(E3DPolygonDevice* d) {
    using namespace write_stages;
    return ForSpanPixels(d, FirstPixelBlended(d), [d](i64 x) {
        *TargetPixel(d, x) = Translucent(*TargetPixel(d, x), ColourOf(d, x), d->transparency);
    });
}

i32 e3dWriteTranslucentAlphaTested(E3DPolygonDevice* d) {
    using namespace write_stages;
    return ForSpanPixels(d, FirstPixelBlended(d), [d](i64 x) {
        if (NearerFloat(d, x) && AlphaPasses(FactorOf(d, x)))
            WriteBoth(d, x, Translucent(*TargetPixel(d, x), ColourOf(d, x), d->transparency));
    });
}

i32 e3dWriteBlendTranslucent(E3DPolygonDevice* d) {
    using namespace write_stages;
    return ForSpanPixels(d, FirstPixelBlended(d), [d](i64 x) {
        if (!NearerFloat(d, x))
            return;
        const u32 f = FactorOf(d, x), c = ColourOf(d, x);
        *TargetPixel(d, x) = BlendTranslucent(*TargetPixel(d, x), f, c, d->transparency);
        if (!Neutral(f, c))
            StoreDepthBits(d, x, DepthBitsOf(d, x));
    });
}

i32 e3dWriteDepthTestedEntry(E3DPolygonDevice* d) {
    return e3dWriteDepthTested(d);
}

i32 e3dWriteBlendDepthTestedEntry(E3DPolygonDevice* d) {
    return e3dWriteBlendDepthTested(d);
}

// Each pair's depths a and b become a + |b - a| and b + |a - b| before the
// test: the nearer takes the farther depth, the farther moves back by the
// difference. Every pair the texel stage filled is widened.
i32 e3dWriteDepthTestedConservative(E3DPolygonDevice* d) {
    using namespace write_stages;
    const i64 pairs = PairCount(d);
    for (i64 p = 0; p < pairs; ++p) {
        float* depth = d->fragmentBuffer[p].depth;
        const float a = depth[0], b = depth[1];
        depth[0] = a + std::fabs(b - a);
        depth[1] = b + std::fabs(a - b);
    }
    return e3dWriteDepthTested(d);
}
