#include "pixel/gaussian_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pixel/image_buffer_internal.h"
#include "runtime/system/platform_utilities.h"
#include "runtime/thread/procedure_parallel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zgl_detail {

u32 MakeBlurKernel(float deviation, unsigned radius, u32 weights[kMaxBlurRadius + 1]) {
    // No spread, or not a number: the one tap of 256 leaves the picture as
    // it is (a weight computed from such a deviation may be infinite or not
    // a number, which no integer holds).
    if (!(deviation > 0.0f)) {
        weights[0] = 256;
        return 0;
    }
    u32 n = std::min<u32>(radius, kMaxBlurRadius);
    u32 sum = 0;
    for (u32 i = 0; i <= n; ++i) {
        const float k = static_cast<float>((2 * i + 1) * (2 * i + 1));
        const float value = 256.0f * std::exp(-k * 0.5f / deviation);
        const u32 w = static_cast<u32>(std::nearbyint(value));
        weights[i] = std::max<u32>(w, 1);
        sum += i == 0 ? weights[i] : 2 * weights[i];
    }
    for (u32 j = 0; j <= n; ++j) {
        weights[j] = weights[j] * 256 / sum;
        if (weights[j] == 0) {
            n = j == 0 ? 0 : j - 1;
            break;
        }
    }
    return n;
}

}  // namespace zgl_detail

namespace {

using zgl_detail::PixelAt;

// One pass over `lines` lines: out = saturate(sum over the taps of
// (in x weight) >> 8) per channel. The pass is described by where tap t of
// output pixel i of line y sits.
struct BlurPass {
    ZGLImageBuffer* out;
    ZGLImageBuffer* in;
    const u32* weights;
    u32 radius;
    bool vertical;
};

// Adds (line x w) >> 8 per channel to the 16-bit accumulators of n pixels
// (no sum exceeds 253 x 255, so nothing overflows).
void AccumulateTap(u16* acc, const u8* line, u32 n, u32 w) {
    u32 i = 0;
#if defined(__SSE2__)
    const __m128i weight = _mm_set1_epi16(static_cast<short>(w));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 4 * i));
        __m128i* a = reinterpret_cast<__m128i*>(acc + 4 * i);
        const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), weight), 8);
        const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), weight), 8);
        _mm_storeu_si128(a, _mm_add_epi16(_mm_loadu_si128(a), lo));
        _mm_storeu_si128(a + 1, _mm_add_epi16(_mm_loadu_si128(a + 1), hi));
    }
#endif
    for (u32 b = 4 * i; b < 4 * n; ++b)
        acc[b] = static_cast<u16>(acc[b] + ((line[b] * w) >> 8));
}

// The accumulators, saturated at 255, into n pixels.
void StoreSaturated(u8* out, const u16* acc, u32 n) {
    for (u32 b = 0; b < 4 * n; ++b)
        out[b] = static_cast<u8>(std::min<u16>(acc[b], 255));
}

// Working memory of one part: a padded line and the accumulators.
struct PartScratch {
    u8* padded = nullptr;
    u16* acc = nullptr;
};

void BlurLine(const BlurPass& pass, i32 y, PartScratch& scratch) {
    const u32 width = static_cast<u32>(pass.out->width);
    const i32 height = pass.out->height;
    const i32 n = static_cast<i32>(pass.radius);
    std::memset(scratch.acc, 0, std::size_t{width} * 4 * sizeof(u16));
    if (pass.vertical) {
        for (i32 t = -n; t <= n; ++t) {
            const i32 row = std::clamp(y + t, 0, height - 1);
            AccumulateTap(scratch.acc, PixelAt(*pass.in, 0, row), width,
                          pass.weights[t < 0 ? -t : t]);
        }
    } else {
        // The line with its first and last pixel repeated n times on each
        // side, so that every tap reads inside it.
        const u8* in = PixelAt(*pass.in, 0, y);
        u8* padded = scratch.padded;
        for (i32 i = 0; i < n; ++i)
            std::memcpy(padded + 4 * i, in, 4);
        std::memcpy(padded + 4 * n, in, std::size_t{width} * 4);
        for (i32 i = 0; i < n; ++i)
            std::memcpy(padded + 4 * (n + width + i), in + 4 * (width - 1), 4);
        for (i32 t = -n; t <= n; ++t)
            AccumulateTap(scratch.acc, padded + 4 * (n + t), width, pass.weights[t < 0 ? -t : t]);
    }
    StoreSaturated(PixelAt(*pass.out, 0, y), scratch.acc, width);
}

bool AllocateScratch(PartScratch& s, u32 width, u32 radius) {
    s.padded = static_cast<u8*>(zgl_detail::AllocateBytes((u64{width} + 2 * radius) * 4));
    s.acc = static_cast<u16*>(zgl_detail::AllocateBytes(u64{width} * 4 * sizeof(u16)));
    return s.padded && s.acc;
}

void FreeScratch(PartScratch& s) {
    zgl_detail::FreeBytes(s.padded);
    zgl_detail::FreeBytes(s.acc);
    s = PartScratch();
}

// Lines are handed out in bands: each work item is a run of lines.
class BlurProcedure : public SSystem::SParallelProcedure {
public:
    static constexpr i32 kBand = 8;

    struct Part {
        PartScratch scratch;
        i32 first = 0;
        i32 count = 0;
    };

    explicit BlurProcedure(const BlurPass& pass) : pass_(pass) {}

    bool NextWork(void* parameter) override {
        if (next_ >= pass_.out->height)
            return false;
        Part* part = static_cast<Part*>(parameter);
        part->first = next_;
        part->count = std::min(kBand, pass_.out->height - next_);
        next_ += part->count;
        return true;
    }

    void DoWork(void* parameter) override {
        Part* part = static_cast<Part*>(parameter);
        for (i32 y = part->first; y < part->first + part->count; ++y)
            BlurLine(pass_, y, part->scratch);
    }

private:
    const BlurPass& pass_;
    i32 next_ = 0;
};

NBXError RunPass(const BlurPass& pass, u32 parts) {
    if (!pass.out || !pass.in)
        return NBX_INVALID_PARAMETER;
    if (pass.out->pitchPixel != 4 || pass.in->pitchPixel != 4)
        return NBX_UNSUPPORTED;
    if (pass.out->width != pass.in->width || pass.out->height != pass.in->height ||
        !pass.out->pixels || !pass.in->pixels)
        return NBX_INVALID_PARAMETER;
    if (pass.out->width <= 0 || pass.out->height <= 0)
        return NBX_SUCCESS;
    const u32 width = static_cast<u32>(pass.out->width);
    parts = std::clamp<u32>(parts, 1, 16);
    BlurProcedure::Part records[16];
    void* slots[16];
    NBXError result = NBX_SUCCESS;
    for (u32 i = 0; i < parts; ++i) {
        if (!AllocateScratch(records[i].scratch, width, pass.radius))
            result = NBX_FAILURE;
        slots[i] = &records[i];
    }
    if (result == NBX_SUCCESS) {
        if (parts == 1) {
            for (i32 y = 0; y < pass.out->height; ++y)
                BlurLine(pass, y, records[0].scratch);
        } else {
            BlurProcedure procedure(pass);
            procedure.Execute(slots, parts);
        }
    }
    for (u32 i = 0; i < parts; ++i)
        FreeScratch(records[i].scratch);
    return result;
}

}  // namespace

NBXError zglGaussianBlurParts(ZGLImageBuffer* dst, ZGLImageBuffer* src, float deviation,
                              ZGLImageBuffer* work, unsigned radius, u32 parts) {
    u32 weights[zgl_detail::kMaxBlurRadius + 1];
    const u32 n = zgl_detail::MakeBlurKernel(deviation, radius, weights);
    const NBXError horizontal = RunPass({work, src, weights, n, false}, parts);
    if (horizontal != NBX_SUCCESS)
        return horizontal;
    return RunPass({dst, work, weights, n, true}, parts);
}

NBXError zglGaussianBlur(ZGLImageBuffer* dst, ZGLImageBuffer* src, float deviation,
                         ZGLImageBuffer* work, unsigned radius) {
    const u32 processors = SSystem::GetProcessorCount();
    return zglGaussianBlurParts(dst, src, deviation, work, radius,
                                processors >= 2 ? std::min<u32>(processors, 16) : 1);
}
