#include "raster/texture/colour_models.h"

#include <algorithm>

namespace e3d_detail {
namespace {

int Channel(u32 pixel, int shift) {
    return static_cast<int>((pixel >> shift) & 0xFF);
}

u32 Pack(u32 pixel, int b, int g, int r) {
    return (pixel & 0xFF000000u) | static_cast<u32>(std::clamp(b, 0, 255)) |
           (static_cast<u32>(std::clamp(g, 0, 255)) << 8) |
           (static_cast<u32>(std::clamp(r, 0, 255)) << 16);
}

}  // namespace

u32 ConvertRGBToYUV(u32 pixel) {
    const int b = Channel(pixel, 0), g = Channel(pixel, 8), r = Channel(pixel, 16);
    const int y = (75 * r + 149 * g + 32 * b) >> 8;
    const int u = (128 * b - 43 * r - 85 * g + 0x8000) >> 8;
    const int v = (121 * r - 21 * b - 100 * g + 0x8000) >> 8;
    return Pack(pixel, y, u, v);
}

u32 ConvertYUVToRGB(u32 pixel) {
    const int y = Channel(pixel, 0), u = Channel(pixel, 8), v = Channel(pixel, 16);
    const int c = (3 * v - 384) >> 1;
    const int r = y + c + (v & 1);
    const int e = 3 * u - 384;
    const int g = y - (c >> 1) - (c & 1) - (e >> 3) - ((e >> 2) & 1);
    const int b = y + ((7 * u - 896) >> 2) + ((-u >> 1) & 1);
    return Pack(pixel, b, g, r);
}

}  // namespace e3d_detail
