// Whole-image operations on image descriptors: copies, averages, blends,
// differences, smoothing, colour models of one pixel, tone tables, grey,
// doubling and halving, and merging and splitting an alpha plane. Images
// are addressed as pixels + y x pitch + x x depth / 8 (pitch may be
// negative). Unless stated, an operation needs images of equal width and
// height and returns 0, or 1 on a size or depth mismatch. Where the
// processor-feature word reports MMX or SSE a vector form is used; the
// results differ between forms only where stated.
#pragma once

#include "raster/e3d_device.h"

// Averages per channel: all four (floor) when all three images are 32-bit,
// else B, G and R.
[[nodiscard]] i32 e3dAverageImages(const E3DImageDescriptor* destination,
                                   const E3DImageDescriptor* source1,
                                   const E3DImageDescriptor* source2);

// d = clamp(s + 2 (d - 128), 0, 255); a source without pixels gives
// max(0, 2 (d - 128)).
[[nodiscard]] i32 e3dBlendLinearLight(const E3DImageDescriptor* destination,
                                      const E3DImageDescriptor* source);

// The sum of |a - b| over B, G, R (and A when image 1 is 32-bit with
// alpha); 0x7FFFFFFF when the images do not match. Saturates at
// 0xFFFFFFFF.
[[nodiscard]] u32 e3dSumOfDifferences(const E3DImageDescriptor* image1,
                                      const E3DImageDescriptor* image2);

// A 3 x 3 smoothing of a 32-bit image (in place without a source); with a
// block mask (one byte per 16 x 16 block) only runs of marked blocks, each
// as an image of its own. The SSE form rounds its averages up, on even
// widths.
[[nodiscard]] i32 e3dSmoothImage(const E3DImageDescriptor* destination,
                                 const E3DImageDescriptor* source, const u8* blockMask);

// Colour models of one pixel: B, G, R bytes in place.
void e3dConvertRGBToYUV(u8* pixel);
void e3dConvertYUVToRGB(u8* pixel);
void e3dConvertRGBToHSB(u8* pixel);
void e3dConvertHSBToRGB(u8* pixel);

// The source pixel over the destination pixel (premultiplied, 32-bit).
[[nodiscard]] u32 e3dBlendPixel(u32 destination, u32 source);

// Per channel lookups (8-bit images use table B only).
[[nodiscard]] i32 e3dApplyToneTables(const E3DImageDescriptor* destination,
                                     const E3DImageDescriptor* source, const u8* tableB,
                                     const u8* tableG, const u8* tableR, const u8* tableA);
[[nodiscard]] i32 e3dApplyTone(const E3DImageDescriptor* destination,
                               const E3DImageDescriptor* source, i32 levelB, i32 levelG, i32 levelR,
                               i32 levelA);

// g = (3 G + 2 R + B) / 6, rounded, into B, G and R.
[[nodiscard]] i32 e3dGrayscaleImage(const E3DImageDescriptor* destination,
                                    const E3DImageDescriptor* source);

// Twice (destination = 2 x source, source = ceil(destination / 2)) and
// half (destination = source / 2) the size; 3 when sizes or depths do not
// fit.
[[nodiscard]] i32 e3dEnlargeImageDouble(const E3DImageDescriptor* destination,
                                        const E3DImageDescriptor* source);
[[nodiscard]] i32 e3dReduceImageHalf(const E3DImageDescriptor* destination,
                                     const E3DImageDescriptor* source);

// Flags of the alpha merge and split.
inline constexpr u32 kE3DAlphaPremultiply = 0x1;  // merge: by the mask; split: undo it
inline constexpr u32 kE3DAlphaOffset = 0x2;
inline constexpr u32 kE3DAlphaScale = 0x4;

// A 32-bit destination from a colour source and an 8-bit alpha mask.
[[nodiscard]] i32 e3dCombineAlphaMask(E3DImageDescriptor* destination,
                                      const E3DImageDescriptor* colour,
                                      const E3DImageDescriptor* mask, u32 flags, i32 alphaOffset,
                                      i32 alphaScale);
// A 32-bit source into a colour image and an 8-bit alpha plane.
[[nodiscard]] i32 e3dSplitAlphaChannel(const E3DImageDescriptor* colour,
                                       const E3DImageDescriptor* alpha,
                                       const E3DImageDescriptor* source, u32 flags);
