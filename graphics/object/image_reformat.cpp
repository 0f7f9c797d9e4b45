// Re-formatting one buffer record: another format or depth, and a size
// limit.
#include <algorithm>

#include "graphics/object/smart_image.h"
#include "pixel/pixel_convert.h"

namespace ZerovaGL::zgl_detail {

// Converts first and crops second, so the size limits apply to the converted record. Success with
// *out still null means the record already fits and needs no replacement; the input record itself
// is not released here.
NBXError ReformatImageBuffer(ZGLImageBuffer* record, u32 format, u32 depth, u32 flags, int maxWidth,
                             int maxHeight, ZGLImageBuffer** out) {
    *out = nullptr;
    if (!record)
        return NBX_FAILURE;
    ZGLImageBuffer* current = record;
    ZGLImageBuffer* made = nullptr;
    // Zero means keep the record's own value.
    const u32 newFormat = format ? format : record->format;
    const u32 newDepth = depth ? depth : record->depth;
    if (newFormat != record->format || newDepth != record->depth) {
        ZGLImageBufferInfo info;
        info.Assign(*record);
        info.format = newFormat;
        info.depth = newDepth;
        made = zglCreateImageBuffer(&info, static_cast<u32>(record->creationFlags));
        if (!made)
            return NBX_FAILURE;
        if (record->pixels && made->pixels)
            (void)zglConvertImageBuffer(made, record, 0, 0, nullptr);
        current = made;
    }
    // Without flag 0x02 the limits are ignored.
    if ((flags & 0x02) && (current->width > maxWidth || current->height > maxHeight)) {
        const i32 w = std::max(0, std::min(current->width, maxWidth));
        const i32 h = std::max(0, std::min(current->height, maxHeight));
        // Flag 0x04 keeps the last rows: a height of 300 limited to 200 gives y = 100. Otherwise
        // rows are kept from 0 on.
        const Rect keep = {0, (flags & 0x04) ? current->height - h : 0, w, h};
        ZGLImageBuffer* view = zglCreateImageBufferReference(current, &keep, stereoRight);
        // The converted record is released here even when the view could not be made, so the
        // failure return below does not leak it.
        if (made)
            (void)zglReleaseImageBuffer(made);
        if (!view)
            return NBX_FAILURE;
        made = view;
    }
    *out = made;
    return NBX_SUCCESS;
}

}  // namespace ZerovaGL::zgl_detail
