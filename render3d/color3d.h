// S3DColor: the colour transformation carried by every 3-D transformation
// stack and by per-vertex colours of meshes. A colour c becomes, per colour
// byte, saturate(add + (c * (mul + 1) >> 8)); the alpha byte of the result
// is 0. The identity is {0xFFFFFF, 0}.
#pragma once

#include "base/types.h"

namespace ZerovaGL {

struct S3DColor {
    u32 rgbMul = 0xFFFFFF;  // B, G, R, A bytes; B = G = R = 255 is the identity
    u32 rgbAdd = 0;         // B, G, R, A bytes; 0 is the identity

    // The colour transformed; its alpha byte is 0.
    u32 Apply(u32 colour) const {
        u32 out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const u32 m = (rgbMul >> shift) & 0xFF;
            const u32 a = (rgbAdd >> shift) & 0xFF;
            const u32 c = (colour >> shift) & 0xFF;
            u32 sum = a + ((c * (m + 1)) >> 8);  // at most 510
            if (sum & 0x100)
                sum = 0xFF;
            out |= (sum & 0xFF) << shift;
        }
        return out;
    }

    // This becomes this transformation applied after `other`. The alpha
    // byte of mul is kept; that of add becomes 0.
    S3DColor& Compose(const S3DColor& other) {
        const u32 add = Apply(other.rgbAdd);
        u32 mul = rgbMul & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const u32 m1 = (rgbMul >> shift) & 0xFF;
            const u32 m2 = (other.rgbMul >> shift) & 0xFF;
            mul |= ((m2 * (m1 + 1)) >> 8) << shift;
        }
        rgbMul = mul;
        rgbAdd = add;
        return *this;
    }

    // A copy of this composed with `other`; this is unchanged.
    S3DColor Composed(const S3DColor& other) const {
        S3DColor copy = *this;
        return copy.Compose(other);
    }

    bool operator==(const S3DColor&) const = default;
};
static_assert(sizeof(S3DColor) == 8, "an S3DColor is two colour words");

// A transparency t (0 opaque .. 256 invisible) composed onto a state's:
// 256 - (256 - t)(256 - state) / 256, and 256 for t above 256. A stored
// state above 256 counts as 256.
inline u32 S3DAddTransparency(u32 state, u32 t) {
    if (t > 256)
        return 256;
    const u32 s = state > 256 ? 256 : state;
    return 256 - (((256 - t) * (256 - s)) >> 8);
}

}  // namespace ZerovaGL
