// The half-pel frame: a copy of the decoded frame shifted by half a pixel
// right and down, for players that show intermediate frames.
#include <emmintrin.h>

#include <cstring>

#include "codec/image/lossy_kernels.h"

namespace TAVIK {

namespace lossy {

// Each byte is averaged with the one below it, and that result with the same average one pixel to
// the right, rounding up both times: bytes 0, 0, 0 and a 1 at bottom right give 0, 1 and then 1.
// Both pitches are in bytes, and width must be at least 1 because the last column is addressed as
// width - 1.
void HalfPelFrame(const u8* source, std::ptrdiff_t sourcePitch, u8* target,
                  std::ptrdiff_t targetPitch, i32 width, i32 height) {
    for (i32 y = 0; y < height; ++y) {
        const u8* s0 = source + y * sourcePitch;
        u8* t = target + y * targetPitch;
        if (y == height - 1) {
            std::memcpy(t, s0, static_cast<std::size_t>(width) * 4);
            continue;
        }
        const u8* s1 = s0 + sourcePitch;
        i32 x = 0;
        // Four pixels at a time while the pixel right of them exists.
        for (; x + 4 < width; x += 4) {
            auto load = [](const u8* p) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            };
            const __m128i left = _mm_avg_epu8(load(s0 + 4 * x), load(s1 + 4 * x));
            // Reads pixels x + 1 to x + 4, hence the strict loop bound: at width 8 the vector step
            // runs once, the loop below does pixels 4 to 6, and pixel 7 is copied.
            const __m128i right = _mm_avg_epu8(load(s0 + 4 * x + 4), load(s1 + 4 * x + 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(t + 4 * x), _mm_avg_epu8(left, right));
        }
        for (; x < width - 1; ++x) {
            for (u32 b = 0; b < 4; ++b) {
                // Down first, then across, as in the vector step; the other order can round
                // differently.
                const u32 left = (s0[4 * x + b] + s1[4 * x + b] + 1u) >> 1;
                const u32 right = (s0[4 * x + 4 + b] + s1[4 * x + 4 + b] + 1u) >> 1;
                t[4 * x + b] = static_cast<u8>((left + right + 1) >> 1);
            }
        }
        std::memcpy(t + 4 * (width - 1), s0 + 4 * (width - 1), 4);
    }
}

}  // namespace lossy

// Returns silently when the target cannot take the frame. Only the area common to both images is
// written.
void ZGLImageDecoder::MakeHalfPelFrame(const ZGLImageBufferInfo& destination, const Output& out,
                                       u32 flags) {
    Output target;
    if (!MakeOutput(*halfPelTarget_.info, halfPelTarget_.pixels, flags, &target))
        return;
    if (out.pixelPitch != 4 || target.pixelPitch != 4 ||
        !OutputHolds(target, target.width, target.height, 4, 4))
        return;
    const i32 width = out.width < target.width ? out.width : target.width;
    const i32 height = out.height < target.height ? out.height : target.height;
    lossy::HalfPelFrame(out.pixels, out.linePitch, target.pixels, target.linePitch, width, height);
    // The kernel keeps the byte order of the decoded frame, so a target of the other order is
    // swapped afterwards.
    if ((destination.format & formatTypeMask) != (halfPelTarget_.info->format & formatTypeMask)) {
        // Only the part written here changes its channel order.
        ZGLImageBuffer written;
        written.InitFromInfo(*halfPelTarget_.info);
        written.width = width;
        written.height = height;
        written.pitchLine = static_cast<i32>(target.linePitch);
        written.pixels = target.pixels;
        NBX_IGNORE_STATUS(zglSwapImageBufferRedBlue(&written),
                          "a colour frame of 24 or 32 bits, which the swap always takes");
    }
}

}  // namespace TAVIK
