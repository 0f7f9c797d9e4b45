// Separable Gaussian blur of 32-bit pictures: a horizontal pass from the
// source into a work picture, then a vertical pass into the destination,
// each spread over stock threads when the machine has several processors.
#pragma once

#include "base/types.h"
#include "pixel/image_buffer.h"

// 0; -1 when a picture of a pass has not 4 bytes per pixel; 3 for a null
// picture, pictures without pixels or of different sizes. A deviation of 0
// or less (or NaN) blurs nothing: it acts as radius 0.
[[nodiscard]] NBXError zglGaussianBlur(ZGLImageBuffer* dst, ZGLImageBuffer* src, float deviation,
                                       ZGLImageBuffer* work, unsigned radius);
// The same with the number of work parts given (1: everything on the
// calling thread); the result does not depend on it.
[[nodiscard]] NBXError zglGaussianBlurParts(ZGLImageBuffer* dst, ZGLImageBuffer* src,
                                            float deviation, ZGLImageBuffer* work, unsigned radius,
                                            u32 parts);

namespace zgl_detail {

inline constexpr u32 kMaxBlurRadius = 126;

// The normalised kernel: weights[0 .. r] (symmetric), with r returned.
u32 MakeBlurKernel(float deviation, unsigned radius, u32 weights[kMaxBlurRadius + 1]);

}  // namespace zgl_detail
