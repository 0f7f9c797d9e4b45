// Image buffers: the description every picture is exchanged with
// (ZGLImageBufferInfo), the buffer record (ZGLImageBuffer) and the pixel
// primitives the codecs write decoded pictures through.
#pragma once

#include "base/types.h"

namespace ZerovaGL {
class ZGLImageBufferInterface;
}

// Pixel format word: the colour type in the low 16 bits, flags above.
inline constexpr u32 formatTypeMask = 0xFFFF;
inline constexpr u32 formatDefaultRGBA = 0;
inline constexpr u32 formatRGB = 1;
inline constexpr u32 formatGray = 2;
inline constexpr u32 formatBGR = 3;
inline constexpr u32 formatYUV = 4;
inline constexpr u32 formatHSB = 6;
inline constexpr u32 formatZ = 0x2005;
inline constexpr u32 formatDepth = 0x12005;
inline constexpr u32 formatARGB = 0x4000001;
inline constexpr u32 formatABGR = 0x4000003;
inline constexpr u32 formatFlagDepth = 0x10000;
inline constexpr u32 formatFlagPalette = 0x1000000;
inline constexpr u32 formatFlagClipping = 0x2000000;
inline constexpr u32 formatFlagAlpha = 0x4000000;
inline constexpr u32 formatFlagNoProductOfAlpha = 0x8000000;
inline constexpr u32 formatFlagSideBySide = 0x10000000;

// A rectangle of pixels: position and size.
struct Rect {
    i32 x = 0;
    i32 y = 0;
    i32 w = 0;
    i32 h = 0;
};

// The description of a buffer: ten 32-bit words.
struct ZGLImageBufferInfo {
    struct Point {
        i32 x = 0;
        i32 y = 0;
    };

    u32 format = 0;
    u32 depth = 0;       // bits per pixel
    i32 width = 0;       // pixels per line
    i32 height = 0;      // lines
    Point ptOrigin;      // hot spot, for whoever draws the picture
    u32 colorClip = 0;   // carried along
    i32 pitchPixel = 0;  // bytes from one pixel to the next
    i32 pitchLine = 0;   // bytes from one line to the next (negative: bottom-up)
    u32 reserved = 0;

    // Copies format .. pitchLine; `reserved` is kept.
    void Assign(const ZGLImageBufferInfo& source);
};

// The buffer record. Only its description, pixels and view fields are used
// by the primitives here; records made on the stack (views, decoder targets)
// hold no references.
struct ZGLImageBuffer : ZGLImageBufferInfo {
    u32* palette = nullptr;  // 256 ARGB entries, or null
    u8* pixels = nullptr;    // first pixel of this record's rectangle, or null
    u64 creationFlags = 0;   // the low 32 bits are used
    ZerovaGL::ZGLImageBufferInterface* interfaces = nullptr;
    ZGLImageBuffer* parent = nullptr;  // the root this record views, null for a root
    Rect viewRect;                     // the rectangle of the parent this view shows
    i32 referenceCount = 0;            // changed only with atomic operations
    i32 frameCount = 1;
    i32 frameWidth = 0;
    i32 frameHeight = 0;

    // A zeroed record (frame count 1).
    ZGLImageBuffer() = default;

    // Takes format .. pitchLine from the description and clears everything
    // else as a fresh record has it.
    void InitFromInfo(const ZGLImageBufferInfo& info);
    // Makes this record a view of `rect` clipped to the source's area: the
    // source's description, palette, pixels, flags and interfaces, with the
    // clipped size, the pixel pointer moved to the rectangle's top-left and
    // the clipped rectangle as the view rectangle. False (width and height
    // 0) when nothing of the rectangle lies inside the source. The parent,
    // reference count and frame fields are left as they are.
    [[nodiscard]] bool InitFromRect(const ZGLImageBuffer& source, const Rect& rect);
};

// Copies the source's pixels (all of it, or the part inside srcClip) into
// the destination at (x, y), clipped to the destination, line by line.
// 0 done; 1 nothing to copy (empty clip); 3 a null record, different bytes
// per pixel, a pixel size below 1, or a record without pixels.
[[nodiscard]] int zglCopyImageBuffer(ZGLImageBuffer* dst, ZGLImageBuffer* src, int x, int y,
                                     const Rect* srcClip);

// Exchanges bytes 0 and 2 of every pixel in place and switches the colour
// type between formatRGB and formatBGR (other bits kept). 3 for a null
// record, another colour type, a depth below 24 bits, a pixel size below 3
// bytes or no pixels; 0 otherwise.
[[nodiscard]] int zglSwapImageBufferRedBlue(ZGLImageBuffer* buffer);
