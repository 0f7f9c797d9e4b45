// Pixel work of the stereo display methods: the red/green-blue anaglyph,
// line and column interleaving, the stereo surface with its header, and a
// few small routines other subsystems share.
#pragma once

#include "base/types.h"
#include "pixel/image_buffer.h"

namespace ZerovaGL {

// Locked pixels and the description that applies to them.
struct ZGLLockedPixels {
    u8* pixels = nullptr;
    ZGLImageBufferInfo info;
};

// Combines the views into the picture: blue the mean of both blues, green
// the first view's, red from the second view's channels. The views must
// match in size, be 32-bit and match the picture's height; lines are as
// wide as the narrower of picture and views. 0, or 1 with the picture
// unchanged.
[[nodiscard]] NBXError zglComposeAnaglyph(ZGLLockedPixels& picture, const ZGLLockedPixels& first,
                                          const ZGLLockedPixels& second);

// Interleaves the views into the picture. parameter bit 0: columns (else
// lines); (parameter XOR parity) bit 1: the views exchanged. Same checks
// and width rule as the anaglyph.
[[nodiscard]] NBXError zglComposeInterleaved(ZGLLockedPixels& picture, const ZGLLockedPixels& first,
                                             const ZGLLockedPixels& second, u32 parameter,
                                             i32 parity);

// The stereo image header written at the start of the surface's last line.
inline constexpr u32 kStereoImageSignature = 0x4433564E;  // "NV3D" in memory
struct ZGLStereoImageHeader {
    u32 signature;
    u32 width;
    u32 height;
    u32 bitsPerPixel;
    u32 flags;  // bit 0: the eyes swapped
};
// Fills a locked surface of (2 x viewWidth) x (viewHeight + 1) 32-bit
// pixels: the first view in the right half, the second in the left half
// (each converted when it is not 32-bit ARGB; a missing view leaves its
// half alone), then the header on the last line. Bit 1 of the mode
// parameter becomes the header's swap flag. 1 when the surface is too
// small for the views.
[[nodiscard]] NBXError zglFillStereoSurface(u8* surface, i32 pitch, i32 viewWidth, i32 viewHeight,
                                            ZGLImageBuffer* first, ZGLImageBuffer* second,
                                            u32 parameter);

// Scales each channel of a packed colour by factor / 256 (factor 0 to 256).
u32 zglScaleColor(u32 colour, u32 factor);

// Copies a buffer record: the nine description words and every field after
// the reserved word; the copy's reference count is 0.
void zglCopyImageBufferRecord(ZGLImageBuffer* to, const ZGLImageBuffer* from);

// A 56-byte record of three zero words, a float 1.0 and 40 zero bytes.
struct ZGLUnitRecord {
    u32 words[3];
    float scale;
    u8 rest[40];
};
static_assert(sizeof(ZGLUnitRecord) == 56);
void zglInitUnitRecord(ZGLUnitRecord* record);

}  // namespace ZerovaGL
