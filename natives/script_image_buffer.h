// ZGLScriptImageBuffer: the 56-byte description of a pixel block in script
// memory that the pixel natives take: the nine description words of an
// image buffer, a reserved word, then the script addresses of the palette
// (256 entries of 32 bits) and of the first row of pixels (0 for none).
#pragma once

#include <cstddef>

#include "natives/native_binding.h"
#include "pixel/image_buffer.h"

namespace ULCZerova2 {

// The bytes the rows of a description take: (|height| - 1) x |pitchLine| +
// width x the pixel's bytes (|pitchPixel|, at least the depth's bytes); 0
// for an empty description.
u64 PixelRowsSpan(const ZGLImageBufferInfo& info);
// The bytes that bottom-up rows (a negative pitchLine) lie before the
// first row: (|height| - 1) x |pitchLine|; 0 for top-down rows.
u64 PixelRowsBefore(const ZGLImageBufferInfo& info);
// The host address of the first row at a script address, when every row
// of the description lies inside one block; null otherwise.
u8* MapPixelRows(Context* context, u64 firstRow, const ZGLImageBufferInfo& info);

// An optional 16-byte rectangle {x, y, w, h} at a script address: false
// (none) when it does not translate.
bool ReadOptionalRect(Context* context, u64 address, Rect& out);

struct ZGLScriptImageBuffer {
    u32 format;
    u32 depth;
    i32 width;
    i32 height;
    i32 originX;
    i32 originY;
    u32 colorClip;
    i32 pitchPixel;
    i32 pitchLine;
    u32 reserved;
    u64 palette;
    u64 pixels;

    static constexpr u32 kPaletteBytes = 256 * 4;

    // The description words as an engine description.
    ZGLImageBufferInfo Info() const;
    // The engine record of the description. False when the palette's 1024
    // bytes or the rows (back from the first row when pitchLine is
    // negative) do not lie inside their blocks.
    [[nodiscard]] bool ToImageBuffer(Context* context, ZGLImageBuffer& out) const;
};
static_assert(sizeof(ZGLScriptImageBuffer) == 56);
static_assert(offsetof(ZGLScriptImageBuffer, palette) == 40);

}  // namespace ULCZerova2
