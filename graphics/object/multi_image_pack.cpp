// Packing the frames of a multi image into texture sheets: frames placed
// left to right in rows with a 1-pixel border, each sheet a power of two in
// both directions, each frame replaced by a view of its place.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/object/multi_image.h"
#include "pixel/pixel_convert.h"

namespace ZerovaGL {

namespace {

i64 NextPowerOfTwo(i64 n) {
    i64 p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

struct Placement {
    u32 frame;
    i32 x, y;
};

// Repeats the outermost pixels of the rectangle into the 1-pixel border
// around it (as far as the sheet reaches).
void RepeatBorder(ZGLImageBuffer* sheet, const Rect& r) {
    const i32 bytes = sheet->pitchPixel;
    auto at = [&](i32 x, i32 y) {
        return sheet->pixels + i64{y} * sheet->pitchLine + i64{x} * bytes;
    };
    const bool left = r.x > 0, right = r.x + r.w < sheet->width;
    for (i32 y = r.y; y < r.y + r.h; ++y) {
        if (left)
            std::memcpy(at(r.x - 1, y), at(r.x, y), static_cast<std::size_t>(bytes));
        if (right)
            std::memcpy(at(r.x + r.w, y), at(r.x + r.w - 1, y), static_cast<std::size_t>(bytes));
    }
    const i32 x0 = left ? r.x - 1 : r.x;
    const i32 x1 = right ? r.x + r.w : r.x + r.w - 1;
    const std::size_t span = static_cast<std::size_t>(x1 - x0 + 1) * bytes;
    if (r.y > 0)
        std::memcpy(at(x0, r.y - 1), at(x0, r.y), span);
    if (r.y + r.h < sheet->height)
        std::memcpy(at(x0, r.y + r.h), at(x0, r.y + r.h - 1), span);
}

}  // namespace

NBXError ZGLMultiImage::PackFrames(u32 format, u32 depth, int maxWidth, int maxHeight) {
    ZGLImageBuffer* first = frames[0];
    const i64 w0 = first->width, h0 = first->height;
    const u32 sheetFormat = format ? format : first->format;
    const u32 sheetDepth = depth ? depth : first->depth;
    const u32 sheetFlags = static_cast<u32>(first->creationFlags);
    const i64 n = frames.GetLength();

    i64 W, H;
    if (maxWidth != 0) {
        W = maxWidth;
        H = maxHeight;
    } else {
        const double area = static_cast<double>((h0 + 2) * (w0 + 2) * n);
        const int k = static_cast<int>(std::nearbyint(std::log2(std::sqrt(area)) + 0.3));
        const i64 perRow = std::max<i64>(1, (i64{1} << std::clamp(k, 0, 30)) / (w0 + 2));
        W = NextPowerOfTwo((w0 + 2) * perRow);
        H = NextPowerOfTwo((n + perRow - 1) / perRow * (h0 + 2));
    }

    NBXError result = NBX_SUCCESS;
    std::vector<Placement> placed;
    i64 cx = 0, cy = 0, ry = 0, rowHeight = 0, widest = 0;

    auto completeSheet = [&]() {
        if (placed.empty())
            return;
        ZGLImageBufferInfo info;
        info.format = sheetFormat;
        info.depth = sheetDepth;
        const i64 sw = NextPowerOfTwo(std::max(widest, cx));
        const i64 sh = NextPowerOfTwo(std::max(ry, cy + rowHeight));
        ZGLImageBuffer* sheet = nullptr;
        if (sw <= 0x7FFFFFFF && sh <= 0x7FFFFFFF) {
            info.width = static_cast<i32>(sw);
            info.height = static_cast<i32>(sh);
            sheet = zglCreateImageBuffer(&info, sheetFlags);
        }
        if (!sheet) {
            result = NBX_FAILURE;
            placed.clear();
            return;
        }
        for (const Placement& p : placed) {
            ZGLImageBuffer* frame = frames[p.frame];
            const Rect place = {p.x, p.y, frame->width, frame->height};
            (void)zglConvertImageBuffer(sheet, frame, p.x, p.y, nullptr);
            if (!(frame->format & formatFlagAlpha) && sheet->pixels)
                RepeatBorder(sheet, place);
            ZGLImageBuffer* view = zglCreateImageBufferReference(sheet, &place, stereoBoth);
            if (!view) {
                result = NBX_FAILURE;
                continue;
            }
            ReplaceFrame(p.frame, view);
        }
        (void)zglReleaseImageBuffer(sheet);
        placed.clear();
    };

    for (u32 i = 0; i < frames.GetLength(); ++i) {
        ZGLImageBuffer* frame = frames[i];
        if (!frame)
            continue;
        const i64 w = frame->width, h = frame->height;
        if (w >= W - 8 || h >= H - 8) {
            // Too big for a sheet: re-formatted alone.
            ZGLImageBuffer* made = nullptr;
            if (zgl_detail::ReformatImageBuffer(frame, format, depth, 0, 0, 0, &made) !=
                NBX_SUCCESS)
                result = NBX_FAILURE;
            else if (made)
                ReplaceFrame(i, made);
            continue;
        }
        if (cx + 2 + w > W) {
            widest = std::max(widest, cx);
            ry += rowHeight;
            rowHeight = 0;
            cx = 0;
            cy = ry;
        }
        if (ry + 2 + h > H) {
            completeSheet();
            cx = cy = ry = rowHeight = widest = 0;
        }
        placed.push_back({i, static_cast<i32>(cx + 1), static_cast<i32>(cy + 1)});
        cx = cx + 1 + w;
        // The row is as high as its highest frame (frames of one animation
        // share one size, where this is the height of every frame).
        rowHeight = std::max(rowHeight, h + 2);
    }
    completeSheet();
    return result;
}

}  // namespace ZerovaGL
