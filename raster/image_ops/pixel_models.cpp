// Colour models of one pixel in place, and one premultiplied pixel over
// another.
#include "raster/image_ops/image_access.h"
#include "raster/image_ops/image_operations.h"
#include "raster/texture/colour_models.h"

namespace pixel_models {
using namespace e3d_image;

namespace {

// The conversion is a template argument, so the four public converters share one load and store of
// three bytes.
template <u32 (*Convert)(u32)>
void InPlace(u8* pixel) {
    const u32 v = Convert(Load(pixel, 3));
    Store(pixel, v, 3);
}

}  // namespace
}  // namespace pixel_models

void e3dConvertRGBToYUV(u8* pixel) {
    using namespace pixel_models;
    InPlace<e3d_detail::ConvertRGBToYUV>(pixel);
}
void e3dConvertYUVToRGB(u8* pixel) {
    using namespace pixel_models;
    InPlace<e3d_detail::ConvertYUVToRGB>(pixel);
}
void e3dConvertRGBToHSB(u8* pixel) {
    using namespace pixel_models;
    InPlace<e3d_detail::ConvertRGBToHSB>(pixel);
}
void e3dConvertHSBToRGB(u8* pixel) {
    using namespace pixel_models;
    InPlace<e3d_detail::ConvertHSBToRGB>(pixel);
}

// Plain: (x + 128) >> 8 of each product; SSE: (x x 257) >> 16.
u32 e3dBlendPixel(u32 d, u32 s) {
    using namespace pixel_models;
    const bool sse = HasFeature(NBX_CPU_SSE);
    const u32 keep = 255 - Channel(s, 3);
    // The two forms can differ by one: a product of 128 gives 1 in the plain form and 0 in the SSE
    // form.
    auto scale = [sse](u32 x) { return sse ? (x * 257) >> 16 : (x + 128) >> 8; };
    u32 out = 0;
    // The source is already multiplied by its alpha, so only the destination is scaled. Without
    // the clamp a sum above 255 would carry into the next channel.
    for (int k = 0; k < 3; ++k)
        out |= std::min<u32>(255, Channel(s, k) + scale(Channel(d, k) * keep)) << (8 * k);
    // The transparencies multiply, so an opaque source or destination gives alpha 255.
    return out | (255 - scale((255 - Channel(d, 3)) * keep)) << 24;
}
