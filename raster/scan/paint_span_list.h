// ZGLPaintSpanList: the rows a polygon or thin line covers, one record per
// row from `top` to `bottom`, each with its left and right edge in 16.16
// fixed point and a colour pair at either end. A row covers pixel x when
// left <= x * 65536 < right, that is the pixels (left + 0xFFFF) >> 16 to
// (right - 1) >> 16.
//
// The list is a byte block owned by the caller: the 16-byte head below,
// then the records, room for one per row of the clip rectangle
// (ZGLPaintSpanList::BytesFor).
#pragma once

#include <cstddef>

#include "base/types.h"

namespace ZerovaGL {

struct ZGLPaintSpanRecord {
    i32 left;            // 16.16
    i32 right;           // 16.16, exclusive
    u32 leftColour[2];   // colour pair at the left end
    u32 rightColour[2];  // colour pair at the right end
};
static_assert(sizeof(ZGLPaintSpanRecord) == 24, "a span record is 24 bytes");

struct ZGLPaintSpanList {
    i32 top;       // first row with a record
    i32 bottom;    // last row with a record
    i32 total;     // pixels covered by all records
    i32 reserved;  // not used

    // Records follow the head; Records()[row - top] is the row's record.
    ZGLPaintSpanRecord* Records() { return reinterpret_cast<ZGLPaintSpanRecord*>(this + 1); }
    const ZGLPaintSpanRecord* Records() const {
        return reinterpret_cast<const ZGLPaintSpanRecord*>(this + 1);
    }
    ZGLPaintSpanRecord& Row(i32 row) { return Records()[row - top]; }
    const ZGLPaintSpanRecord& Row(i32 row) const { return Records()[row - top]; }

    // Bytes a list needs for a clip rectangle of `clipHeight` rows.
    static constexpr std::size_t BytesFor(i32 clipHeight) {
        return sizeof(ZGLPaintSpanList) +
               sizeof(ZGLPaintSpanRecord) *
                   static_cast<std::size_t>(clipHeight > 0 ? clipHeight : 0);
    }
};
static_assert(sizeof(ZGLPaintSpanList) == 16, "the span list's head is 16 bytes");

// The colour pair of rows without vertex colours.
inline constexpr u32 kZGLPlainColourPair[2] = {0x00FFFFFF, 0};

}  // namespace ZerovaGL
