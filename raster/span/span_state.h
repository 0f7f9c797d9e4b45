// The per-call values every span function of the paint buffer reads, and
// the four kinds of span function. A row of a drawing call passes through a
// span source (colour source or texture sampler) that makes the source
// pixels, up to two filters that change them in place, and a blend that
// combines them with the destination (and the z line). All pixels are
// 32-bit ARGB words, premultiplied unless the source's format says not.
#pragma once

#include <vector>

#include "base/types.h"
#include "pixel/image_buffer.h"
#include "pixel/pixel_convert.h"

namespace ZerovaGL {

struct ZGLSpanState;

// Writes count pixels for (x .. x + count - 1, y); `scratch` is a byte line
// of at least 4 x count bytes that the 8- and 16-bit samplers gather into.
using ZGLSpanSource = void (*)(const ZGLSpanState& state, u32* out, i32 x, i32 y, u32 count,
                               u8* scratch);
// Changes count pixels in place.
using ZGLSpanFilter = void (*)(const ZGLSpanState& state, u32* line, u32 count);
// Combines count source pixels with the destination line (and the z line
// where the function says so).
using ZGLSpanBlend = void (*)(const ZGLSpanState& state, u32* dst, float* z, const u32* src,
                              u32 count);
// Runs `blend` on a copy of the destination (`saved`, count pixels) and keeps
// its result only where the depth test passes, writing the z value there.
using ZGLSpanZStep = void (*)(const ZGLSpanState& state, ZGLSpanBlend blend, u32* dst, float* z,
                              const u32* src, u32 count, u32* saved);

struct ZGLSpanState {
    // Transparency 0 (opaque) .. 256 (invisible) of the current call.
    u32 transparency = 0;
    // Depth of the current call; a pixel passes where zValue <= z entry.
    float zValue = 0;
    // rgbColorParam of the call, or the source's colorClip for keyed formats.
    u32 colourParameter = 0;
    // opacityTable[i] = (i x (256 - t)) >> 8, backdropTable[i] = (i x t) >> 8.
    u8 opacityTable[256] = {};
    u8 backdropTable[256] = {};
    // Palette of an indexed source.
    u32 palette[256] = {};

    // Colour sources.
    u32 currentColour = 0;
    std::vector<u32> gradientColours;
    float gradientOrigin[2] = {0, 0};  // linear: start point; conical: centre
    float gradientStep[2] = {0, 0};    // linear: colour index per pixel in x and y
    float gradientAngleOffset = 0;     // conical: added to the measured angle

    // Samplers: destination-to-source mapping in 16.16, in the affine's
    // order (du/dx, dv/dx, du/dy, dv/dy, origin u, origin v), and the locked
    // (clipped) source.
    i32 inverseMapping[6] = {0, 0, 0, 0, 0, 0};
    ZGLImageBufferInfo source;
    const u8* sourceOrigin = nullptr;
    // Expands gathered 8- and 16-bit texels to 32-bit pixels.
    ZGLPixelLineFunction sourceLineConverter = nullptr;

    // Sets the transparency and builds the opacity and backdrop tables.
    void SetTransparency(u32 t);
};

}  // namespace ZerovaGL
