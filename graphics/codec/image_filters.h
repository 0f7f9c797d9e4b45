// Filters on 32-bit pictures: premultiplication, grey, channel transfer,
// tone tables, half blending and blending with a separate alpha picture.
// Single-buffer filters answer 1 for unsupported pixel sizes, two-buffer
// filters 3; an empty clip is 1 and missing pixels 3.
#pragma once

#include "base/types.h"
#include "pixel/image_buffer.h"

// Tone types of the script class Image.
inline constexpr int toneBrightness = 0;
inline constexpr int toneMultiple = 1;
inline constexpr int toneAdditional = 2;
inline constexpr int toneOffsetMultiple = 3;
inline constexpr int toneGamma = 4;

// B, G, R become (channel x (A + 1)) >> 8.
[[nodiscard]] NBXError zglMultiplyImageRGBAlpha(ZGLImageBuffer* buffer);
// B, G, R become (B x 32 + G x 149 + R x 75) >> 8.
[[nodiscard]] NBXError zglMakeGrayImageFromRGB(ZGLImageBuffer* buffer);
// Byte srcChannel of every source pixel into byte dstChannel of the
// destination pixel it meets.
[[nodiscard]] NBXError zglPutImageChannelTo(ZGLImageBuffer* dst, int dstChannel,
                                            ZGLImageBuffer* src, int srcChannel, int x, int y,
                                            const Rect* srcClip);
// Bytes 0..3 of every pixel through the blue, green, red and alpha tables
// (null: unchanged).
[[nodiscard]] NBXError zglApplyToneImageFilter(ZGLImageBuffer* buffer, const Rect* clip,
                                               const u8* red, const u8* green, const u8* blue,
                                               const u8* alpha);
void zglMakeBrightnessToneTable(u8 table[256], int value);
void zglMakeMultipleToneTable(u8 table[256], int value);
void zglMakeAdditionalToneTable(u8 table[256], int value);
void zglMakeOffsetMultipleToneTable(u8 table[256], int value);
void zglMakeGammaToneTable(u8 table[256], int value);
// Every destination pixel becomes the byte-wise halving average of itself
// and the source pixel.
[[nodiscard]] NBXError zglHalfBlendImageBuffer(ZGLImageBuffer* dst, ZGLImageBuffer* src, int x,
                                               int y, const Rect* srcClip);
// With m the alpha picture's byte: f = m x coefficient + intercept; f <= 0
// clears the pixel, f >= 255 keeps it, otherwise every channel becomes
// (channel x (f + 1)) >> 8.
[[nodiscard]] NBXError zglBlendWithAlphaChannel(ZGLImageBuffer* dst, ZGLImageBuffer* alpha,
                                                int coefficient, int intercept, int x, int y,
                                                const Rect* srcClip);
