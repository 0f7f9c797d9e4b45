// Anaglyph, interleave and stereo-surface pixel work, and the small shared
// pixel routines.
#include "graphics/window/display/display_pixels.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pixel/pixel_convert.h"

namespace ZerovaGL {

namespace {

// Merges two views into one picture, either by mixing their channels or by alternating lines or
// columns, and lays them side by side on a stereo surface. Both merges first pass a common check
// that also fixes the width, then address pixels through the same helpers. The remaining routines
// scale packed colours and prepare records.
bool IsBGR(const ZGLImageBufferInfo& info) {
    return (info.format & formatTypeMask) == formatBGR;
}

// The checks both compositions share; the width is the narrower of picture
// and views, so neither is read or written past its lines.
bool PrepareComposition(const ZGLLockedPixels& picture, const ZGLLockedPixels& first,
                        const ZGLLockedPixels& second, i32& width) {
    if (!picture.pixels || !first.pixels || !second.pixels)
        return false;
    if (first.info.width != second.info.width || first.info.height != second.info.height)
        return false;
    // The loops run over the picture's height and step four bytes per pixel, so equal heights and
    // 32-bit depth are needed to stay inside all three buffers.
    if (picture.info.height != first.info.height || first.info.depth != 32 ||
        second.info.depth != 32 || picture.info.depth != 32)
        return false;
    // A picture 1920 wide with views 1280 wide gets 1280 columns; the rest of each line is left
    // alone.
    width = std::min(picture.info.width, first.info.width);
    return width > 0;
}

const u8* Pixel(const ZGLLockedPixels& view, i32 x, i32 y) {
    // Widened before multiplying, so the offset of a far line cannot overflow 32 bits.
    return view.pixels + static_cast<i64>(y) * view.info.pitchLine + static_cast<i64>(x) * 4;
}

u8* Pixel(ZGLLockedPixels& view, i32 x, i32 y) {
    return view.pixels + static_cast<i64>(y) * view.info.pitchLine + static_cast<i64>(x) * 4;
}

// A 32-bit pixel, red and blue exchanged when asked.
u32 ReadPixel(const u8* p, bool swap) {
    u32 v;
    std::memcpy(&v, p, 4);
    // Alpha and green stay in place: 0x11223344 becomes 0x11443322.
    if (swap)
        v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
    return v;
}

}  // namespace

NBXError zglComposeAnaglyph(ZGLLockedPixels& picture, const ZGLLockedPixels& first,
                            const ZGLLockedPixels& second) {
    i32 width = 0;
    if (!PrepareComposition(picture, first, second, width))
        return NBX_FAILURE;
    // A BGR first view means both views are read R, G, B.
    const int b = IsBGR(first.info) ? 2 : 0;
    const int r = 2 - b;
    for (i32 y = 0; y < picture.info.height; ++y) {
        for (i32 x = 0; x < width; ++x) {
            const u8* f = Pixel(first, x, y);
            const u8* s = Pixel(second, x, y);
            u8* d = Pixel(picture, x, y);
            d[0] = static_cast<u8>((f[b] + s[b]) >> 1);
            d[1] = f[1];
            // Weights of a half, a quarter and a quarter cannot exceed a byte: three channels of
            // 255 give 127 + 63 + 63 = 253. The fourth byte of the picture's pixel is not written.
            d[2] = static_cast<u8>((s[r] >> 1) + (s[1] >> 2) + (s[b] >> 2));
        }
    }
    return NBX_SUCCESS;
}

NBXError zglComposeInterleaved(ZGLLockedPixels& picture, const ZGLLockedPixels& first,
                               const ZGLLockedPixels& second, u32 parameter, i32 parity) {
    i32 width = 0;
    if (!PrepareComposition(picture, first, second, width))
        return NBX_FAILURE;
    const ZGLLockedPixels* a = &first;
    const ZGLLockedPixels* b = &second;
    // Equal bits cancel out: parameter 2 with parity 0 exchanges the views, parameter 2 with
    // parity 2 does not.
    if ((parameter ^ static_cast<u32>(parity)) & 2)
        std::swap(a, b);
    // One test serves both views, so they must share a channel order.
    const bool swap = IsBGR(a->info);
    const bool columns = (parameter & 1) != 0;
    for (i32 y = 0; y < picture.info.height; ++y) {
        for (i32 x = 0; x < width; ++x) {
            // Even lines or columns come from a, odd ones from b.
            const bool fromB = columns ? (x & 1) != 0 : (y & 1) != 0;
            const u32 v = ReadPixel(Pixel(fromB ? *b : *a, x, y), swap);
            std::memcpy(Pixel(picture, x, y), &v, 4);
        }
    }
    return NBX_SUCCESS;
}

NBXError zglFillStereoSurface(u8* surface, i32 pitch, i32 viewWidth, i32 viewHeight,
                              ZGLImageBuffer* first, ZGLImageBuffer* second, u32 parameter) {
    // Two views of four bytes per pixel need eight bytes per view column. The surface's height
    // cannot be checked here; the caller must provide viewHeight + 1 lines.
    if (!surface || viewWidth <= 0 || viewHeight <= 0 || pitch < viewWidth * 8)
        return NBX_FAILURE;
    ZGLImageBuffer target;
    target.format = formatARGB;
    target.depth = 32;
    target.width = viewWidth * 2;
    // The extra line holds the header; the halves below are viewHeight high and never reach it.
    target.height = viewHeight + 1;
    target.pitchPixel = 4;
    target.pitchLine = pitch;
    target.pixels = surface;
    // First view: the right half; second view: the left half.
    ZGLImageBuffer* views[2] = {first, second};
    const i32 at[2] = {viewWidth, 0};
    for (int i = 0; i < 2; ++i) {
        ZGLImageBuffer* view = views[i];
        if (!view)
            continue;
        ZGLImageBuffer half;
        const Rect rect{at[i], 0, viewWidth, viewHeight};
        if (!zglInitImageBufferView(&half, &target, &rect))
            continue;
        // The result is dropped on purpose of the call: a view that cannot be copied does not keep
        // the other view or the header from being written.
        if (view->format == formatARGB && view->depth == 32)
            static_cast<void>(zglCopyImageBuffer(&half, view, 0, 0, nullptr));
        else
            static_cast<void>(zglConvertImageBuffer(&half, view, 0, 0, nullptr));
    }
    const ZGLStereoImageHeader header{kStereoImageSignature, static_cast<u32>(viewWidth) * 2,
                                      static_cast<u32>(viewHeight), 32, (parameter >> 1) & 1};
    // Parameter bit 1 was moved down to bit 0 of the flags, so parameters 2 and 3 set the flag and
    // 1 does not.
    std::memcpy(surface + static_cast<i64>(viewHeight) * pitch, &header, sizeof header);
    return NBX_SUCCESS;
}

u32 zglScaleColor(u32 colour, u32 factor) {
    // Two channels are scaled in one multiplication, with the gap between them taking the carry. A
    // factor above 256 would overflow it.
    const u32 redBlue = ((colour & 0x00FF00FFu) * factor >> 8) & 0x00FF00FFu;
    // These channels were shifted down first, so the product already lies in their final place.
    // With factor 128, 0x80FF4020 becomes 0x407F2010.
    const u32 alphaGreen = (((colour >> 8) & 0x00FF00FFu) * factor) & 0xFF00FF00u;
    return redBlue | alphaGreen;
}

void zglCopyImageBufferRecord(ZGLImageBuffer* to, const ZGLImageBuffer* from) {
    // The assignment overwrites the whole record, so the target's own reserved word is saved
    // around it.
    const u32 reserved = to->reserved;
    *to = *from;
    to->reserved = reserved;
    to->referenceCount = 0;
}

void zglInitUnitRecord(ZGLUnitRecord* record) {
    std::memset(record, 0, sizeof *record);
    // Must follow the clearing, which would wipe it.
    record->scale = 1.0f;
}

}  // namespace ZerovaGL
