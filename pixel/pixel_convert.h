// Pixel-format conversion: a reader expands a source line to 32-bit pixels
// (B, G, R, A), a colour converter changes the colour model or the alpha
// treatment, and a writer packs the result into the destination's depth.
// The converters also serve the paint buffer when it draws pictures of
// other formats.
#pragma once

#include "base/types.h"
#include "pixel/image_buffer.h"

// A line routine: (destination line, source line, pixel count). Colour
// converters work 32-bit to 32-bit and may run in place.
using ZGLPixelLineFunction = void (*)(void* dst, const void* src, u32 count);

// The colour converter between two formats (by colour type, alpha and
// premultiplication flags), or null when the pair needs none.
ZGLPixelLineFunction zglSelectPixelConverter(u32 dstFormat, u32 srcFormat);

// Copies count 32-bit pixels.
void zglCopyPixelLine32(void* dst, const void* src, u32 count);

// Reciprocals 256 / (255 - k) in units of 1/64: Q[k] = 16384 / (255 - k)
// for k < 255, Q[255] = 16384 (shared with the dodge blend).
extern const u32 zglReciprocalTable[256];

// Copies the source (all, or the part in srcClip) into the destination at
// (x, y), converting the pixel format line by line. 0; 1 for an empty clip;
// 3 without pixels or when a depth has no reader or writer (1, 2 and 4 bits,
// above 39) and the pixel sizes differ; or the result of zglCopyImageBuffer
// when no conversion is needed.
[[nodiscard]] NBXError zglConvertImageBuffer(ZGLImageBuffer* dst, ZGLImageBuffer* src, int x, int y,
                                             const Rect* srcClip);

namespace zgl_detail {

// The reader that expands a line of `depth` bits (16 bits: 5-6-5, or
// 4-4-4-4 with formatFlagAlpha in `format`) to 32-bit pixels; null for 32
// bits (used as it is) and for depths without one.
ZGLPixelLineFunction SelectPixelReader(u32 depth, u32 format);
ZGLPixelLineFunction SelectPixelWriter(u32 depth, u32 format);
// True for the depths that have a reader and a writer or need none.
bool IsConvertibleDepth(u32 depth);

// What a converter does, for the reader and converter pairs that run as
// one line routine (a reader already sets alpha to 255, so a following
// swap with or without setting alpha is one fused step).
enum class ConverterKind { kSetAlpha, kSwapRedBlue, kOther };
ConverterKind KindOfConverter(ZGLPixelLineFunction converter);

// The per-pixel colour models.
u32 RGBToYUV(u32 pixel);
u32 YUVToRGB(u32 pixel);
u32 RGBToHSB(u32 pixel);
u32 HSBToRGB(u32 pixel);

}  // namespace zgl_detail
