// A minimal PNG writer for screenshots: 8-bit RGBA, zlib stream of stored
// (uncompressed) blocks, so no compressor is needed.
#pragma once

#include <cstdint>
#include <vector>

namespace nbx_test {

// rgba: width * height * 4 bytes, top row first. The file's bytes.
std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace nbx_test
