// The portable half of the DIB-section copy of an image: the memory layout
// of a bottom-up DIB for a buffer, and the dirty-rectangle bookkeeping that
// decides what the next commit copies.
#pragma once

#include "base/types.h"
#include "pixel/image_buffer.h"

namespace ZerovaGL {

// How a DIB section for a picture of `depth` bits is described to GDI and
// how its memory is laid out.
struct ZGLDIBLayout {
    i32 width = 0;
    i32 height = 0;
    u32 depth = 0;
    i32 lineBytes = 0;    // each line rounded up to 4 bytes
    u32 compression = 0;  // 0 BI_RGB, 3 BI_BITFIELDS
    u32 masks[3] = {};    // red, green, blue masks with BI_BITFIELDS
    u32 colourCount = 0;  // colour-table entries (256 for 8 bits)
};

// False for an empty or absurd size and for depths other than 8, 16, 24
// and 32 bits. 16 bits are 5-6-5 (or 4-4-4-4 with formatFlagAlpha) given
// as bit fields, since GDI's plain 16-bit layout is 5-5-5.
bool zglMakeDIBLayout(u32 format, u32 depth, i32 width, i32 height, ZGLDIBLayout* out);

// The record that describes DIB memory at `bits` (null: no pixels): the
// buffer's format with formatBGR read as formatRGB (DIB memory stores blue
// first), a negative line pitch and the top line as first pixel.
void zglInitDIBRecord(ZGLImageBuffer* record, u32 format, const ZGLDIBLayout& layout, u8* bits);

// The colour table of an 8-bit DIB: the buffer's palette, or the grey ramp
// (all 256 entries, so that GDI never reads past the table).
void zglMakeDIBColourTable(const ZGLImageBuffer* buffer, u32 table[256]);

// What has been written since the last copy.
class ZGLDIBDirtyRegion {
public:
    // A rectangle (null: everything) was written.
    void Notify(const Rect* rect);
    // Everything must be copied.
    void MarkAll() { allDirty = true; }
    // The rectangle to copy, cut to a width x height picture, and the
    // region is clean again. False when there is nothing to copy.
    bool Take(i32 width, i32 height, Rect* out);

    bool IsAllDirty() const { return allDirty; }
    bool IsRectDirty() const { return rectDirty; }
    const Rect& GetRect() const { return dirtyRect; }

private:
    bool allDirty = true;
    bool rectDirty = false;
    Rect dirtyRect;
};

}  // namespace ZerovaGL
