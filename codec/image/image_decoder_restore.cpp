// The lossless pixel writers: each copies the top-left part of the block
// buffer (its planes) into the destination, or adds it there (difference
// frames), in the destination's pixel layout.
#include "codec/image/image_decoder.h"

namespace TAVIK {

namespace {

using Target = ZGLImageDecoder::RestoreTarget;

// The row number is widened to a signed pointer-sized type first, so the offset is not formed in
// 32 bits.
inline u8* Line(const Target& t, u32 y) {
    return t.destination + static_cast<std::ptrdiff_t>(y) * t.linePitch;
}

// Planes lie t.area bytes apart and rows t.side apart, however few pixels are written: with side 8
// and area 64, row 3 of plane 2 starts at byte 152.
inline const u8* Plane(const Target& t, u32 plane, u32 y) {
    return t.block + plane * t.area + y * t.side;
}

// The sum wraps and does not saturate, which lets a byte carry a negative difference: 255 lowers
// the pixel by 1, and 250 plus 10 gives 4.
inline void Put(u8& to, u8 value, bool add) {
    to = add ? static_cast<u8>(to + value) : value;
}

template <bool Add>
void Restore8(const Target& t) {
    for (u32 y = 0; y < t.height; ++y) {
        u8* d = Line(t, y);
        const u8* p0 = Plane(t, 0, y);
        // Stops at the clipped width, so samples beyond the image's right edge stay in the block.
        for (u32 x = 0; x < t.width; ++x)
            Put(d[x], p0[x], Add);
    }
}

// 15-bit pixels: plane 0 in bits 0-4, plane 1 in 5-9, plane 2 in 10-14.
void Restore15(const Target& t) {
    for (u32 y = 0; y < t.height; ++y) {
        u8* d = Line(t, y);
        const u8 *p0 = Plane(t, 0, y), *p1 = Plane(t, 1, y), *p2 = Plane(t, 2, y);
        for (u32 x = 0; x < t.width; ++x) {
            // Samples keep just their low five bits, and bit 15 stays 0. Planes 31, 1 and 2 give
            // 31 + 32 + 2048 = 0x083F, stored low byte first as 3F 08.
            const u32 v = (p0[x] & 31u) | (p1[x] & 31u) << 5 | (p2[x] & 31u) << 10;
            d[2 * x] = static_cast<u8>(v);
            d[2 * x + 1] = static_cast<u8>(v >> 8);
        }
    }
}

// Three colour bytes a pixel, `step` bytes apart (24-bit destinations, and
// the add form of 32-bit ones, which keeps byte 3).
template <bool Add, bool Reverse>
void RestoreColour(const Target& t, i32 step) {
    for (u32 y = 0; y < t.height; ++y) {
        u8* d = Line(t, y);
        // Reverse swaps planes 0 and 2 at the two ends of the pixel; plane 1 stays in the middle.
        const u8* first = Plane(t, Reverse ? 2 : 0, y);
        const u8* p1 = Plane(t, 1, y);
        const u8* last = Plane(t, Reverse ? 0 : 2, y);
        for (u32 x = 0; x < t.width; ++x, d += step) {
            Put(d[0], first[x], Add);
            Put(d[1], p1[x], Add);
            Put(d[2], last[x], Add);
        }
    }
}

template <bool Add, bool Reverse>
void Restore24(const Target& t) {
    // The pitch may be wider than three bytes; the bytes between pixels are then left untouched.
    RestoreColour<Add, Reverse>(t, t.pixelPitch);
}

template <bool Reverse>
void Restore32Add(const Target& t) {
    RestoreColour<true, Reverse>(t, 4);
}

// Four planes, alpha last.
template <bool Add, bool Reverse>
void Restore32Alpha(const Target& t) {
    for (u32 y = 0; y < t.height; ++y) {
        u8* d = Line(t, y);
        const u8* first = Plane(t, Reverse ? 2 : 0, y);
        const u8* p1 = Plane(t, 1, y);
        const u8* last = Plane(t, Reverse ? 0 : 2, y);
        // Reads a fourth plane, so the frame must have four channels, which DecodeLossless checks
        // through PlanesNeeded before choosing to write.
        const u8* p3 = Plane(t, 3, y);
        for (u32 x = 0; x < t.width; ++x, d += 4) {
            Put(d[0], first[x], Add);
            Put(d[1], p1[x], Add);
            Put(d[2], last[x], Add);
            // Alpha takes part in difference frames here, while Restore32Add leaves the
            // destination's byte 3 as it was.
            Put(d[3], p3[x], Add);
        }
    }
}

// Three planes and an opaque byte 3.
template <bool Reverse>
void Restore32Opaque(const Target& t) {
    // Plain stores are enough, because this writer is chosen only when the frame is not a
    // difference.
    for (u32 y = 0; y < t.height; ++y) {
        u8* d = Line(t, y);
        const u8* first = Plane(t, Reverse ? 2 : 0, y);
        const u8* p1 = Plane(t, 1, y);
        const u8* last = Plane(t, Reverse ? 0 : 2, y);
        for (u32 x = 0; x < t.width; ++x, d += 4) {
            d[0] = first[x];
            d[1] = p1[x];
            d[2] = last[x];
            d[3] = 0xFF;
        }
    }
}

}  // namespace

// The choice is made once a frame, so the writers need no format tests per pixel. A null result
// means the depth has no writer, and DecodeLossless then fails before touching the destination.
ZGLImageDecoder::RestoreFunction ZGLImageDecoder::GetRestoreFunction(u32 format, u32 depth,
                                                                     u32 flags) {
    const bool add = (flags & kFlagDifference) != 0;
    switch (depth) {
        case 8:
            return add ? Restore8<true> : Restore8<false>;
        case 16:
            return Restore15;
        case 24:
            if (format == formatBGR)
                return add ? Restore24<true, true> : Restore24<false, true>;
            return add ? Restore24<true, false> : Restore24<false, false>;
        case 32:
            // The two alpha formats are settled before the difference test, since both their forms
            // need the four-plane writer.
            if (format == formatABGR)
                return add ? Restore32Alpha<true, true> : Restore32Alpha<false, true>;
            if (format == formatARGB)
                return add ? Restore32Alpha<true, false> : Restore32Alpha<false, false>;
            if (add)
                return format == formatBGR ? Restore32Add<true> : Restore32Add<false>;
            return (format & formatTypeMask) == formatBGR ? Restore32Opaque<true>
                                                          : Restore32Opaque<false>;
        default:
            return nullptr;
    }
}

}  // namespace TAVIK
