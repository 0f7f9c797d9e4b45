// A video sample's pixels into an engine image, as the frame renderer
// draws them: uncompressed RGB rows, bottom-up when the height is positive.
// The line pitch is the sample's length over the row count; a sample
// shorter than its frame converts only the rows it holds whole, and
// nothing is read past its length.
#pragma once

#include "base/types.h"

namespace ZerovaGL {
class ZGLImageObject;
}  // namespace ZerovaGL

namespace ZerovaGL::directshow {

struct VideoFrameFormat {
    i32 width;     // pixels
    i32 height;    // rows; positive: bottom-up
    u32 bitCount;  // 24 or 32
};

// 0 when converted (the whole frame or its whole rows), 1 when nothing
// could be (no rows, no pixels, or the image does not lock).
NBXError ConvertVideoFrame(ZGLImageObject* image, const VideoFrameFormat& format, const u8* data,
                           i64 length);

}  // namespace ZerovaGL::directshow
