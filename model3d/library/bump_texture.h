// Bump textures as the standard model file keeps them: a 32-bit picture
// whose bytes are, in memory order, the slope across x, the slope across y
// (each 128 + half the signed height difference to the left or upper
// neighbour, wrapping around the picture's edges, modulo 256), the height
// and 255.
#pragma once

#include "graphics/object/image_holder.h"

namespace ZerovaGL {

// Builds the bump picture of a height picture (converted to 8-bit grey
// first). `out` is left as it was when the height picture has no pixels.
ZGLImage& S3DMakeBumpTexture(ZGLImage& out, ZGLImageObject* height);
// The heights (byte 2 of every pixel) of a bump picture as an 8-bit grey
// picture. `out` is left as it was when the bump picture has no pixels or
// fewer than three bytes per pixel.
ZGLImage& S3DExtractBumpHeight(ZGLImage& out, ZGLImageObject* bump);

}  // namespace ZerovaGL
