// Image buffers: the description every picture is exchanged with
// (ZGLImageBufferInfo), the reference-counted buffer record (ZGLImageBuffer)
// with its life cycle, and the pixel primitives every graphics component
// uses: fill, copy, three blends, half size and quarter turns.
//
// A record is a root (it owns a pixel block and the palette) or a view of a
// rectangle of a root; views are always made on the root. Pixels are 32-bit
// words B, G, R, A in memory (0xAARRGGBB), premultiplied by alpha unless
// the format says otherwise.
//
// Results: 0 success, 1 nothing could be done (empty clip, unsupported size
// or depth), 3 bad arguments (null record, no pixels, mismatched pixel
// sizes).
#pragma once

#include "base/types.h"

namespace ZerovaGL {
class ZGLImageBufferInterface;
class ZGLImageObject;
}  // namespace ZerovaGL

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

// Stereo sides of a side-by-side buffer.
inline constexpr int stereoBoth = -1;
inline constexpr int stereoRight = 0;  // the first half
inline constexpr int stereoLeft = 1;   // the second half

// Creation flags of a record (`creationFlags`).
inline constexpr u32 kImageCreate32Bits = 0x01;
inline constexpr u32 kImageCreatePowerOf2 = 0x02;
inline constexpr u32 kImageCreateExactPitch = 0x04;
inline constexpr u32 kImageCreateNoPixels = 0x08;
inline constexpr u32 kImageCreateNoReadable = 0x10;
inline constexpr u32 kImageCreateNoWritable = 0x20;
inline constexpr u32 kImageCreateMipmap = 0x100;
inline constexpr u32 kImageCreateCubeFaces = 0x200;
inline constexpr u32 kImageCreateFrameStrip = 0x400;
inline constexpr u32 kImageCreateFaceShift = 12;  // bits 12-14: face index of a view
inline constexpr u32 kImageCreateFaceMask = 0x7000;

// Largest pixel block a record may own. Sizes are worked out in 64 bits and
// anything beyond this (or beyond a 32-bit line pitch) is refused, so an
// absurd description gives a null record instead of a huge allocation.
inline constexpr u64 kMaxPixelBlockBytes = u64{1} << 31;

// A rectangle of pixels: position and size.
struct Rect {
    i32 x = 0;
    i32 y = 0;
    i32 w = 0;
    i32 h = 0;
};

// An inclusive rectangle; the empty one is (0, 0, -1, -1).
struct ZGLRect {
    i32 left = 0;
    i32 top = 0;
    i32 right = -1;
    i32 bottom = -1;

    // Cuts this rectangle to the part it shares with `other`; when they do
    // not overlap it becomes empty and the result is false.
    bool Intersect(const ZGLRect& other);
    // Grows this rectangle to the outer edges of both: the smaller left and
    // top, the larger right and bottom. An empty rectangle takes part like
    // any other (its corners count), as the sprites' dirty areas expect.
    void Union(const ZGLRect& other);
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

// The buffer record. Records made by zglCreateImageBuffer and
// zglCreateImageBufferReference are counted; records on the stack (views
// of the primitives, decoder targets) hold no references.
struct ZGLImageBuffer : ZGLImageBufferInfo {
    u32* palette = nullptr;  // 256 ARGB entries, or null
    u8* pixels = nullptr;    // first pixel of this record's rectangle, or null
    u64 creationFlags = 0;   // the low 32 bits are used
    ZerovaGL::ZGLImageBufferInterface* interfaces = nullptr;  // head of the list
    ZGLImageBuffer* parent = nullptr;  // the root this record views, null for a root
    Rect viewRect;                     // the rectangle of the parent this view shows
    i32 referenceCount = 0;            // changed only with atomic operations
    i32 frameCount = 1;
    i32 frameWidth = 0;
    i32 frameHeight = 0;
    // Counted views made on this root (atomic); a root that views show is
    // never re-laid out under them.
    i32 viewCount = 0;

    // A zeroed record (frame count 1).
    ZGLImageBuffer() = default;

    // Takes format .. pitchLine from the description and clears everything
    // else as a fresh record has it.
    void InitFromInfo(const ZGLImageBufferInfo& info);
};

// ---- life cycle ----

// A new root (reference count 1) for the description, or, when the
// allocated size differs from the one asked for (side-by-side lines,
// power-of-two rounding), a view of the asked size that holds the root's
// only reference. Null for a negative or absurd size or when memory runs
// out.
[[nodiscard]] ZGLImageBuffer* zglCreateImageBuffer(const ZGLImageBufferInfo* desc,
                                                   u32 creationFlags);
// The bytes of the pixel block zglCreateImageBuffer makes for the
// description and flags; 0 when it would refuse them.
u64 zglImageBufferBlockBytes(const ZGLImageBufferInfo* desc, u32 creationFlags);
// A new view (count 1) of `clip` (null: everything) of the source's root;
// the root gains one reference. `side` selects a half of a side-by-side
// root (-1 both). An empty intersection still gives a view, of size 0.
[[nodiscard]] ZGLImageBuffer* zglCreateImageBufferReference(ZGLImageBuffer* source,
                                                            const Rect* clip, int side);
[[nodiscard]] NBXError zglAddRefImageBuffer(ZGLImageBuffer* buffer);
// At zero: the attached interfaces are deleted, a view releases its root,
// a root frees its palette and drops its pixel block.
[[nodiscard]] NBXError zglReleaseImageBuffer(ZGLImageBuffer* buffer);
// Re-creates the root in another layout (flags 0x01 four bytes per pixel,
// 0x02 power-of-two size, 0x04 exact line pitch; 0x100 and 0x200 are only
// recorded) and makes the record a view of the new root. 0, or 1 when the
// new root cannot be made or when the record is a root that other views
// show (their pixels live in its block); the record is then unchanged.
[[nodiscard]] NBXError zglNormalizeImageBuffer(ZGLImageBuffer* buffer, u32 normalizeFlags);

// The root's pixels with one more block reference, or null when the root
// has no pixel block; zglReleasePixelBlock drops such a reference.
u8* zglReferencePixelBlock(ZGLImageBuffer* buffer);
void zglReleasePixelBlock(u8* pixels);

// The record's first pixel and, through `out`, the description whose
// pitches apply: the record's own, or those of its system-memory copy when
// the record has no pixels (the writable form attaches such a copy when
// there is none). Null when there is nothing to read.
u8* zglGetReadablePixels(ZGLImageBuffer* buffer, ZGLImageBufferInfo* out);
u8* zglGetWritablePixels(ZGLImageBuffer* buffer, ZGLImageBufferInfo* out);

// Fills a caller-owned, uncounted record as a view of `rect` clipped to
// `source`: the source's description, palette, pixels and flags, with the
// clipped size, the pixel pointer moved to the rectangle's top-left and the
// clipped rectangle as `viewRect`. False (width and height 0) when nothing
// of the rectangle lies inside. The source may be the view itself.
bool zglInitImageBufferView(ZGLImageBuffer* view, const ZGLImageBuffer* source, const Rect* rect);

// ---- pixel primitives (Rect null: the whole source) ----

// The clipping step shared by every two-buffer operation: fills two stack
// views (holding no references) of the parts of `dst` at (x, y) and of
// `src` (cut by srcClip) that meet. 0, or 1 when nothing is left.
[[nodiscard]] NBXError zglClipImageBufferPair(ZGLImageBuffer* dstView, ZGLImageBuffer* srcView,
                                              ZGLImageBuffer* dst, ZGLImageBuffer* src, int x,
                                              int y, const Rect* srcClip);

// Writes one pixel value (its first pitchPixel bytes) over the clipped
// area; 1 bytes per pixel below 8 bits write whole bytes.
[[nodiscard]] NBXError zglFillImageBuffer(ZGLImageBuffer* dst, const void* pixel, const Rect* clip);
// Copies width x pitchPixel bytes per line; depths are not compared.
[[nodiscard]] NBXError zglCopyImageBuffer(ZGLImageBuffer* dst, ZGLImageBuffer* src, int x, int y,
                                          const Rect* srcClip);
// The three blends need 4 bytes per pixel on both sides.
[[nodiscard]] NBXError zglBlendImageBuffer(ZGLImageBuffer* dst, ZGLImageBuffer* src, int x, int y,
                                           const Rect* srcClip);
[[nodiscard]] NBXError zglAdditionalBlendImageBuffer(ZGLImageBuffer* dst, ZGLImageBuffer* src,
                                                     int x, int y, const Rect* srcClip);
[[nodiscard]] NBXError zglMultiplierBlendImageBuffer(ZGLImageBuffer* dst, ZGLImageBuffer* src,
                                                     int x, int y, const Rect* srcClip);
// Premultiplied source over destination.
u32 zglAlphaBlendPixel(u32 dst, u32 src);
// Halves the source into the destination (both 1 or both 4 bytes a pixel).
[[nodiscard]] NBXError zglEnlargeHalfImageBuffer(ZGLImageBuffer* dst, ZGLImageBuffer* src);
// Rotates by the quarter turns nearest to `degrees`.
[[nodiscard]] NBXError zglOrthogonalRotateImageBuffer(ZGLImageBuffer* dst, ZGLImageBuffer* src,
                                                      int degrees);

// Exchanges bytes 0 and 2 of every pixel in place and switches the colour
// type between formatRGB and formatBGR (other bits kept). 3 for a null
// record, another colour type, a depth below 24 bits, a pixel size below 3
// bytes or no pixels; 0 otherwise.
[[nodiscard]] NBXError zglSwapImageBufferRedBlue(ZGLImageBuffer* buffer);

// The affine map {a, b, c, d, tx, ty} (X = a x + c y + tx, Y = b x + d y +
// ty) that takes the three source points to the three destination points
// (x, y pairs).
void zglMapTriangle(float affine[6], const float dst[6], const float src[6]);
