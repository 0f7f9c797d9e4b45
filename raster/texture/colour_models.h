// Colour-model converters of one pixel (B, G, R bytes of a 32-bit word, in
// place; alpha untouched), in the integer forms of the raster operations.
#pragma once

#include "base/types.h"

namespace e3d_detail {

u32 ConvertRGBToYUV(u32 pixel);  // B <- Y, G <- U, R <- V
u32 ConvertYUVToRGB(u32 pixel);
u32 ConvertRGBToHSB(u32 pixel);  // B <- lightness, G <- saturation, R <- hue
u32 ConvertHSBToRGB(u32 pixel);

}  // namespace e3d_detail
