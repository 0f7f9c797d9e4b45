// Portable arbitrary maps (PAM, "P7") of 8-bit samples: grey, RGB and
// RGB_ALPHA pictures read into and written from 32-bit B, G, R, A pixels.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"

namespace raster_tool {

struct PamPicture {
    i32 width = 0;
    i32 height = 0;
    bool alpha = false;       // the file had an alpha channel
    std::vector<u32> pixels;  // B, G, R, A; alpha 255 where the file has none
};

// Reads a PAM file's bytes. False, with `error` set, for anything that is
// not a complete P7 picture of 1, 3 or 4 channels with MAXVAL 255, or whose
// size passes kPamMostPixels.
bool ReadPam(const std::vector<u8>& bytes, PamPicture& out, std::string& error);
// Writes a picture as RGB_ALPHA (or RGB when `alpha` is false).
std::vector<u8> WritePam(const PamPicture& picture);

inline constexpr i64 kPamMostPixels = i64{1} << 26;

}  // namespace raster_tool
