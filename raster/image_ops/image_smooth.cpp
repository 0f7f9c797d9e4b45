// Smoothing a 32-bit image: a horizontal then a vertical pass of
// avg(avg(left, right), centre), borders kept, over the whole image or over
// the runs of marked 16 x 16 blocks.
#include <vector>

#include "raster/image_ops/image_access.h"
#include "raster/image_ops/image_operations.h"

namespace image_smooth {
using namespace e3d_image;

namespace {

// Per channel averages of two pixels: floor, or rounding up (SSE form).
u32 Average(u32 a, u32 b, bool up) {
    u32 out = 0;
    for (int k = 0; k < 4; ++k)
        out |= ((Channel(a, k) + Channel(b, k) + (up ? 1 : 0)) >> 1) << (8 * k);
    return out;
}

u32 Smooth(u32 side1, u32 side2, u32 centre, bool up) {
    return Average(Average(side1, side2, up), centre, up);
}

// One rectangle {x0, y0, w, h} of source into destination (the same
// pixels of either, possibly one image).
void SmoothPart(const E3DImageDescriptor* dst, const E3DImageDescriptor* src, i64 x0, i64 y0, i64 w,
                i64 h) {
    if (w < 2 || h < 2) {
        if (dst != src)
            for (i64 y = y0; y < y0 + h; ++y)
                std::memmove(At(dst, x0, y), At(src, x0, y), static_cast<std::size_t>(w) * 4);
        return;
    }
    const bool up = HasFeature(NBX_CPU_SSE) && w % 2 == 0;
    // Horizontally filtered rows y - 1, y and y + 1, computed before the
    // destination row y overwrites anything still to be read.
    std::vector<u32> rows[3];
    for (auto& r : rows)
        r.resize(static_cast<std::size_t>(w));
    auto filter = [&](i64 y, std::vector<u32>& out) {
        const u8* in = At(src, x0, y);
        auto pixel = [&](i64 x) { return Load(in + 4 * x, 4); };
        out[0] = pixel(0);
        for (i64 x = 1; x < w - 1; ++x)
            out[static_cast<std::size_t>(x)] = Smooth(pixel(x - 1), pixel(x + 1), pixel(x), up);
        out[static_cast<std::size_t>(w - 1)] = pixel(w - 1);
    };
    filter(0 + y0, rows[0]);
    filter(1 + y0, rows[1]);
    auto store = [&](i64 y, const std::vector<u32>& r) {
        std::memcpy(At(dst, x0, y0 + y), r.data(), static_cast<std::size_t>(w) * 4);
    };
    store(0, rows[0]);
    for (i64 y = 1; y < h - 1; ++y) {
        std::vector<u32>& above = rows[(y - 1) % 3];
        std::vector<u32>& centre = rows[y % 3];
        std::vector<u32>& below = rows[(y + 1) % 3];
        filter(y0 + y + 1, below);
        std::vector<u32> out(static_cast<std::size_t>(w));
        for (std::size_t x = 0; x < out.size(); ++x)
            out[x] = Smooth(above[x], below[x], centre[x], up);
        store(y, out);
    }
    store(h - 1, rows[(h - 1) % 3]);
}

}  // namespace
}  // namespace image_smooth

i32 e3dSmoothImage(const E3DImageDescriptor* dst, const E3DImageDescriptor* src,
                   const u8* blockMask) {
    using namespace image_smooth;
    if (!Usable(dst))
        return 1;
    const E3DImageDescriptor* from = src != nullptr ? src : dst;
    if (!Usable(from) || !SameSize(dst, from))
        return 1;
    if (dst->depth != 32 || dst->width < 2 || dst->height < 2) {
        if (src == nullptr)
            return dst->depth == 32 ? 0 : 1;
        return e3dCopyImage(dst, src);
    }
    if (from->depth != 32)
        return 1;
    const i64 width = Width(dst), height = Height(dst);
    if (blockMask == nullptr) {
        SmoothPart(dst, from, 0, 0, width, height);
        return 0;
    }
    const i64 across = (width + 15) / 16, down = (height + 15) / 16;
    for (i64 by = 0; by < down; ++by) {
        const u8* marks = blockMask + by * across;
        for (i64 bx = 0; bx < across;) {
            if (marks[bx] == 0) {
                ++bx;
                continue;
            }
            const i64 start = bx;
            while (bx < across && marks[bx] != 0)
                ++bx;
            const i64 x0 = start * 16, y0 = by * 16;
            SmoothPart(dst, from, x0, y0, std::min(bx * 16, width) - x0,
                       std::min<i64>(16, height - y0));
        }
    }
    return 0;
}
