#include "media/directshow/video_frame.h"

#include "graphics/object/image_object.h"
#include "pixel/pixel_convert.h"

namespace ZerovaGL::directshow {

NBXError ConvertVideoFrame(ZGLImageObject* image, const VideoFrameFormat& format, const u8* data,
                           i64 length) {
    const i64 rows = format.height < 0 ? -static_cast<i64>(format.height) : format.height;
    const i64 rowBytes = static_cast<i64>(format.width) * (format.bitCount / 8);
    if (image == nullptr || data == nullptr || rows <= 0 || rowBytes <= 0 || length <= 0)
        return 1;
    const i64 pitch = length / rows;
    // A pitch shorter than a row would read each row into the next one's
    // bytes and the last one past the end: such a sample gives its whole
    // rows only.
    const i64 wholeRows = pitch >= rowBytes ? rows : length / rowBytes;
    const i64 linePitch = pitch >= rowBytes ? pitch : rowBytes;
    if (wholeRows <= 0 || linePitch > 0x7FFFFFFF)
        return 1;

    ZGLImageBufferInfo info;
    info.format = 1;
    info.depth = format.bitCount;
    info.width = format.width;
    info.height = static_cast<i32>(wholeRows);
    info.pitchPixel = static_cast<i32>(format.bitCount / 8);
    info.pitchLine = static_cast<i32>(linePitch);
    ZGLImageBuffer source;
    source.InitFromInfo(info);
    source.pixels = const_cast<u8*>(data);
    int targetRow = 0;
    if (format.height >= 0) {
        // Bottom-up: the first line in memory is the picture's last.
        source.pixels = const_cast<u8*>(data) + linePitch * (wholeRows - 1);
        source.pitchLine = -static_cast<i32>(linePitch);
        targetRow = static_cast<int>(rows - wholeRows);
    }
    ZGLImageBufferInfo targetInfo;
    u8* target = image->LockBuffer(&targetInfo, ZGLImageObject::lockWrite, nullptr);
    if (target == nullptr)
        return 1;
    ZGLImageBuffer destination;
    destination.InitFromInfo(targetInfo);
    destination.pixels = target;
    const NBXError result = zglConvertImageBuffer(&destination, &source, 0, targetRow, nullptr);
    NBX_IGNORE_STATUS(image->UnlockBuffer(ZGLImageObject::lockWrite), "the pixels are written");
    return result == 0 ? 0 : 1;
}

}  // namespace ZerovaGL::directshow
