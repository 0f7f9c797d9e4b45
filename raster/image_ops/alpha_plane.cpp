// Merging a colour image and an 8-bit alpha mask into a 32-bit image with
// alpha, and splitting one into colour and alpha.
#include "pixel/image_buffer.h"
#include "raster/image_ops/image_access.h"
#include "raster/image_ops/image_operations.h"

namespace alpha_plane {
using namespace e3d_image;

namespace {

// c x a / 255: exactly rounded (plain) or (c (a + 1)) >> 8 (SSE form).
u32 Premultiply(u32 c, u32 a, bool sse) {
    // The forms can differ by one: c = 1 with a = 128 rounds to 1 in the plain form and drops to 0
    // in the SSE form. Both return c unchanged at a = 255.
    return sse ? (c * (a + 1)) >> 8 : (c * a * 257 + 0x8000) >> 16;
}

// The top byte of the result is left zero so that the caller can merge the alpha in with an OR.
u32 ScaleColour(u32 pixel, u32 a, bool sse) {
    u32 out = 0;
    for (int k = 0; k < 3; ++k)
        out |= Premultiply(Channel(pixel, k), a, sse) << (8 * k);
    return out;
}

// Divides by 256, not 255, so 255 at a = 255 would come out as 254. The caller handles alpha 255
// before it gets here.
u32 RoundColour(u32 pixel, u32 a) {
    u32 out = 0;
    for (int k = 0; k < 3; ++k)
        out |= ((Channel(pixel, k) * a + 128) >> 8) << (8 * k);
    return out;
}

}  // namespace
}  // namespace alpha_plane

// Works on the area common to the images given, counted from the first pixel of each. The shape
// checks come before any write, so a return of 1 leaves dst untouched.
i32 e3dCombineAlphaMask(E3DImageDescriptor* dst, const E3DImageDescriptor* colour,
                        const E3DImageDescriptor* mask, u32 flags, i32 alphaOffset,
                        i32 alphaScale) {
    using namespace alpha_plane;
    if (!Usable(dst) || dst->depth != 32)
        return 1;
    if (colour != nullptr && (!Usable(colour) || !Depth24Or32(colour)))
        return 1;
    if (mask != nullptr && (!Usable(mask) || mask->depth != 8))
        return 1;
    i64 width = Width(dst), height = Height(dst);
    for (const E3DImageDescriptor* image : {colour, mask})
        if (image != nullptr) {
            width = std::min(width, Width(image));
            height = std::min(height, Height(image));
        }
    dst->format = formatARGB;
    const bool sse = HasFeature(NBX_CPU_SSE);
    // With neither source, dst is premultiplied in place by its own alpha, which is kept. Running
    // it twice darkens the colour twice.
    if (colour == nullptr && mask == nullptr) {
        for (i64 y = 0; y < height; ++y)
            for (i64 x = 0; x < width; ++x) {
                u8* d = At(dst, x, y);
                const u32 v = Load(d, 4);
                Store(d, ScaleColour(v, Channel(v, 3), sse) | (v & 0xFF000000u), 4);
            }
        return 0;
    }
    // Without a colour source the destination's own colour is used; without
    // a mask every mask value is 255.
    const E3DImageDescriptor* from = colour != nullptr ? colour : dst;
    const bool sourceAlpha = colour != nullptr && (colour->format & formatFlagAlpha) != 0;
    // A 24-bit source uses the exactly rounded form even when SSE is enabled.
    const bool vectorForm = sse && from->depth == 32;
    const u32 fromBytes = from->depth / 8;
    const i64 offset = (flags & kE3DAlphaOffset) != 0 ? alphaOffset : 0;
    const i64 scale = (flags & kE3DAlphaScale) != 0 ? alphaScale : 16;
    const bool scaled = sourceAlpha || (flags & (kE3DAlphaOffset | kE3DAlphaScale)) != 0;
    for (i64 y = 0; y < height; ++y)
        for (i64 x = 0; x < width; ++x) {
            const u32 m = mask != nullptr ? *At(mask, x, y) : 255;
            // A 24-bit pixel is given an alpha of 255 so that the paths below can treat it as
            // opaque.
            const u32 c = Load(At(from, x, y), fromBytes) | (fromBytes == 3 ? 0xFF000000u : 0);
            u32 out;
            if (scaled) {
                const u32 a =
                    static_cast<u32>(std::clamp<i64>(((m * scale + 8) >> 4) + offset, 0, 255));
                if (a == 0) {
                    out = 0;
                } else if (a == 255) {
                    out = sourceAlpha ? c : (c | 0xFF000000u);
                } else if (sourceAlpha) {
                    // Multiplies the source's alpha by the mask's and approximates the division by
                    // 255: 128 and 128 give 64.
                    const u32 xa = (fromBytes == 4 ? Channel(c, 3) : 255) * a;
                    out = RoundColour(c, a) | ((xa + (xa >> 8) + 128) >> 8) << 24;
                } else {
                    out = RoundColour(c, a) | a << 24;
                }
            } else if ((flags & kE3DAlphaPremultiply) != 0) {
                out = m == 0     ? 0
                      : m == 255 ? c | 0xFF000000u
                                 : ScaleColour(c, m, vectorForm) | m << 24;
            } else {
                out = (c & 0x00FFFFFFu) | m << 24;
            }
            Store(At(dst, x, y), out, 4);
        }
    return 0;
}

// Either output may be null and is then skipped. The descriptors are const, but the pixels they
// point to are written. With the premultiply flag the colour is divided by its alpha again.
i32 e3dSplitAlphaChannel(const E3DImageDescriptor* colour, const E3DImageDescriptor* alpha,
                         const E3DImageDescriptor* src, u32 flags) {
    using namespace alpha_plane;
    if (!Usable(src) || src->depth != 32)
        return 1;
    if (colour != nullptr && (!Usable(colour) || !Depth24Or32(colour)))
        return 1;
    if (alpha != nullptr && (!Usable(alpha) || alpha->depth != 8))
        return 1;
    i64 width = Width(src), height = Height(src);
    for (const E3DImageDescriptor* image : {colour, alpha})
        if (image != nullptr) {
            width = std::min(width, Width(image));
            height = std::min(height, Height(image));
        }
    for (i64 y = 0; y < height; ++y)
        for (i64 x = 0; x < width; ++x) {
            const u32 v = Load(At(src, x, y), 4);
            const u32 a = Channel(v, 3);
            if (alpha != nullptr)
                *At(alpha, x, y) = static_cast<u8>(a);
            if (colour == nullptr)
                continue;
            u8* d = At(colour, x, y);
            // A 16.16 factor of 256 / a: alpha 128 gives 2.0, which turns 64 into 128. For alpha 0
            // the factor 256 avoids the division and brings every colour byte to 0. Colours larger
            // than their alpha are held at 255 below.
            const u32 factor = a == 0 ? 256 : 0x1000000u / a;
            for (int k = 0; k < 3; ++k) {
                const u32 c = Channel(v, k);
                d[k] = static_cast<u8>((flags & kE3DAlphaPremultiply) != 0
                                           ? std::min<u64>(255, (u64{c} * factor) >> 16)
                                           : c);
            }
        }
    return 0;
}
